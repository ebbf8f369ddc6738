// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND health figures:
//   bench_nandhealth scan [BLOCKS]  modelled time of a bad-block scan of a
//                                   big-block chip of BLOCKS blocks (default
//                                   1024 and 4096), one chip and a pair
//   bench_nandhealth ecc [MiB]      host throughput of the software ECC check
//                                   of a raw dump (default 256 MiB of 2112-byte
//                                   pages), on one core: the page check in
//                                   memory, then the whole check of the dump
//                                   as a file (nand ecc FILE; from the page
//                                   cache, after a first pass that fills it)
//   bench_nandhealth picture FILE.png
//                                   draws the chip map of a verify with the
//                                   ECC and three reads of a simulated pair
//                                   with factory-bad, ECC-corrected,
//                                   uncorrectable and unstable blocks: the
//                                   picture the README shows
#include "bench/MapPicture.h"
#include "chips/HammingEcc.h"
#include "jobs/nand/NandEccCheck.h"
#include "jobs/nand/NandScanThread.h"
#include "jobs/nand/NandVerifyThread.h"
#include "link/NandJobParams.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/NandEccImage.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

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
    const double dumpMiB = double(dump.size()) / 1048576.0;
    std::printf("ECC check of %zu pages (%.0f MiB of dump) in memory: %.3f s, %.0f MiB/s, %llu steps corrected\n",
                pages, dumpMiB, seconds, dumpMiB / seconds, (unsigned long long)corrected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dump.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(dump.data()), qint64(dump.size())) != qint64(dump.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    file.close();
    dump = {};
    NandChipParams chip;
    chip.enabled = 1;
    chip.pagesPerBlock = 64;
    chip.bigBlock = 1;
    chip.raw = 1;
    chip.blockCount = std::uint32_t(pages / 64 + 1);
    chip.blockEnd = chip.blockCount - 1;
    completeGeometry(chip, 0);
    for (const bool withMap : {false, true}) {
        for (int pass = 0; pass < 2; ++pass) {
            EccReport report;
            QString error;
            ChipMap map;
            const auto begin = std::chrono::steady_clock::now();
            if (!checkDumpEcc(path, chip, report, &error, withMap ? &map : nullptr)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return;
            }
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (pass == 1)
                std::printf("ECC check of the dump as a file%s: %.3f s, %.0f MiB/s, %llu pages corrected\n",
                            withMap ? ", with the map" : "", took, dumpMiB / took,
                            (unsigned long long)report.corrected);
        }
    }
}

// A pair of 512 blocks of 32 small pages, written as Linux's software ECC
// leaves them, verified against the image the chips were written with, with
// the ECC and three reads of each block.
int drawPicture(const QString &path)
{
    constexpr std::uint32_t Blocks = 512;
    constexpr std::uint32_t Pages = 32;
    const sim::NandChip::Geometry geometry{Pages, Blocks, false};
    auto board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NandChip> chips[2] = {std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, geometry),
                                               std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, geometry)};
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    for (int c = 0; c < 2; ++c) {
        sim::NandChip &chip = *chips[c];
        board->attach(chips[c]);
        // Written up to block 448; the rest is erased.
        sim::fillWithHammingEcc(chip, 0, 448, 11 + unsigned(c));
        QFile file(c == 0 ? image : image + QStringLiteral(".1"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (std::uint32_t b = 0; b < Blocks; ++b) {
            const std::vector<std::uint8_t> bytes = chip.block(b);
            file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        }
    }
    // What the chips went through since: marks, worn cells, weak blocks.
    for (std::uint32_t b : {37u, 301u, 302u})
        chips[0]->setFactoryBad(b);
    for (std::uint32_t b : {5u, 444u})
        chips[1]->setFactoryBad(b);
    const std::uint32_t pageBytes = chips[0]->fullPageSize();
    for (std::uint32_t b : {64u, 65u, 66u, 210u, 411u})
        chips[0]->flipStoredBit(b * Pages + 7, 100, 3);
    for (std::uint32_t b : {90u, 300u, 301u})
        chips[1]->flipStoredBit(b * Pages + 1, 400, 5);
    chips[0]->flipStoredBit(250 * Pages + 2, 20, 0); // two bits in one 256-byte step
    chips[0]->flipStoredBit(250 * Pages + 2, 21, 0);
    chips[1]->flipStoredBit(128 * Pages, pageBytes - 16 + 6, 1); // a bit of the stored code
    for (std::uint32_t b : {120u, 121u, 390u})
        chips[0]->setUnstable(b);
    chips[1]->setUnstable(200);

    ProgrammerLink link;
    link.setTransport(std::make_shared<sim::SimTransport>(board));
    NandJobParams params = rawPair(Pages, Blocks);
    CommonOptions options;
    options.Reads = 3;
    auto *job = new NandVerifyThread(link, image, options, params);
    job->checkEcc(true);
    return saveMapPicture(runToEnd(job), path);
}

} // namespace

int main(int argc, char **argv)
{
    // The picture's legend needs fonts, with no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("scan");
    if (mode == QLatin1String("picture") && argc == 3)
        return drawPicture(QString::fromLocal8Bit(argv[2]));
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
