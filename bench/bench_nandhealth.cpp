// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND health figures:
//   bench_nandhealth scan [BLOCKS]  modelled time of a bad-block scan of a
//                                   big-block chip of BLOCKS blocks (default
//                                   1024 and 4096), one chip and a pair
//   bench_nandhealth ecc [MiB]      host throughput of the software ECC check
//                                   of a raw dump (default 256 MiB of 2112-byte
//                                   pages, in memory), on one core
#include "jobs/HammingEcc.h"
#include "jobs/NandScanThread.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/NandEccImage.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

ProgrammerLink &benchLink()
{
    static ProgrammerLink link;
    return link;
}

void scan(std::uint32_t blocks, bool pair)
{
    auto board = std::make_shared<sim::SimBoard>();
    const sim::NandChip::Geometry g{64, blocks, true};
    auto nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, g);
    auto nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, g);
    for (std::uint32_t b = 3; b < blocks; b += 97) {
        nand1->setFactoryBad(b);
        nand2->setFactoryBad(b);
    }
    board->attach(nand1);
    board->attach(nand2);
    auto transport = std::make_shared<sim::SimTransport>(board);
    ProgrammerLink &link = benchLink();
    transport->setStallHandler([&link] { link.CancelTransfers(); });
    link.setTransport(transport);

    NandJobParams p;
    for (int c = 0; c < (pair ? 2 : 1); ++c) {
        NandChipParams &chip = p.chip[c];
        chip.enabled = 1;
        chip.pagesPerBlock = 64;
        chip.blockCount = blocks;
        chip.blockEnd = blocks - 1;
        chip.bigBlock = 1;
    }
    auto *job = new NandScanThread(link, CommonOptions{}, p);
    std::size_t found = 0;
    QObject::connect(job, &FlasherThread::resultReady, [&](const JobResult &r) { found = r.badBlocks.size(); });
    const double before = transport->modelledSeconds();
    const auto start = std::chrono::steady_clock::now();
    job->start();
    job->wait();
    QCoreApplication::processEvents();
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double modelled = transport->modelledSeconds() - before;
    std::printf("scan of %u blocks, %s: modelled %.3f s (%.1f us per block), %zu marked found, "
                "page loads %u, %llu transfers, host %.3f s\n",
                blocks, pair ? "both chips" : "one chip", modelled, modelled * 1e6 / blocks / (pair ? 2 : 1), found,
                nand1->pageLoads() + nand2->pageLoads(),
                (unsigned long long)(transport->writeCalls() + transport->readCalls()), host);
    link.setTransport(nullptr);
}

void ecc(std::uint32_t mib)
{
    const EccLayout *layout = hammingLayoutFor(2048, 64);
    const std::size_t page = 2112;
    const std::size_t pages = (std::size_t(mib) << 20) / page;
    std::vector<std::uint8_t> dump(pages * page, 0xFF);
    std::mt19937 generator(5);
    for (std::size_t p = 0; p < pages; ++p) {
        std::uint8_t *bytes = dump.data() + p * page;
        for (std::size_t i = 0; i < 2048; ++i)
            bytes[i] = std::uint8_t(generator());
        for (std::size_t s = 0; s < 8; ++s)
            hamming::compute(bytes + 256 * s, bytes + 2048 + 40 + 3 * s);
        if (p % 1000 == 7)
            bytes[p % 2048] ^= 0x10;
    }
    std::uint64_t corrected = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t p = 0; p < pages; ++p)
        corrected += checkPage(*layout, dump.data() + p * page).corrected;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ECC check of %zu pages (%.0f MiB of dump): %.3f s, %.0f MiB/s, %llu steps corrected\n", pages,
                double(dump.size()) / 1048576.0, seconds, double(dump.size()) / 1048576.0 / seconds,
                (unsigned long long)corrected);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("scan");
    if (mode == QLatin1String("ecc")) {
        ecc(argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 256);
        return 0;
    }
    std::vector<std::uint32_t> sizes{1024, 4096};
    if (argc > 2)
        sizes = {std::uint32_t(std::atoi(argv[2]))};
    for (std::uint32_t blocks : sizes)
        for (bool pair : {false, true})
            scan(blocks, pair);
    return 0;
}
