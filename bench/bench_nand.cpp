// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND job figures against the simulated board:
//   bench_nand flash [MiB]  flash an image of MiB (default 128) into a 1 Gbit
//                           big-block chip; run under /usr/bin/time -v for the
//                           peak resident memory
//   bench_nand flashverify [MiB]  the same with Verify
//   bench_nand dump         dump a whole 1 Gbit chip, single-chip reads
//   bench_nand dump2        dump two 1 Gbit chips side by side (pair read)
// Prints modelled board time, the bus-cycle minimum and host CPU time, and
// the modelled time against its bound (BoardFigures.h) with the chips' busy
// times (tR, tPROG, tBERS) counted in.
#include "jobs/NandDumpThread.h"
#include "jobs/NandFlashThread.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include "bench/BoardFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

// The board connection the measured jobs work on, as the window would hand it.
ProgrammerLink &benchLink()
{
    static ProgrammerLink link;
    return link;
}

constexpr std::uint32_t Pages = 64;
constexpr std::uint32_t Blocks = 1024;
constexpr std::uint32_t PageBytes = 2048;
constexpr double TickSeconds = 1.0 / 48e6;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

NandChipParams chip1Gbit(std::uint32_t lastBlock)
{
    NandChipParams c;
    c.enabled = 1;
    c.pagesPerBlock = Pages;
    c.blockCount = Blocks;
    c.blockStart = 0;
    c.blockEnd = lastBlock;
    c.bigBlock = 1;
    return c;
}

// The chip's busy times that no transfer can hide, at its typical values.
double chipSeconds(const sim::NandChip &chip)
{
    const auto &g = chip.geometry();
    return double(chip.pageLoads()) * g.readBusyUs * 1e-6 + double(chip.programCommands()) * g.programBusyUs * 1e-6
           + double(chip.eraseCommands()) * g.eraseBusyUs * 1e-6;
}

void runJob(FlasherThread *job)
{
    QObject::connect(job, &FlasherThread::statusTextAdded, [](const QString &s) {
        if (!s.startsWith(QLatin1String("Dumping block")) && !s.startsWith(QLatin1String("Erasing block"))
            && !s.startsWith(QLatin1String("Flashing block")) && !s.startsWith(QLatin1String("Verifying block")))
            std::printf("  job: %s\n", qPrintable(s));
    });
    job->start();
    job->wait();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("flash");
    QTemporaryDir dir;

    auto board = std::make_shared<sim::SimBoard>();
    const sim::NandChip::Geometry g{Pages, Blocks, true};
    auto nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, g);
    auto nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, g);
    board->attach(nand1);
    board->attach(nand2);
    auto transport = std::make_shared<sim::SimTransport>(board);
    ProgrammerLink &link = benchLink();
    transport->setStallHandler([&link] { link.CancelTransfers(); });
    link.setTransport(transport);

    if (mode == QLatin1String("flash") || mode == QLatin1String("flashverify")) {
        const std::uint32_t mib = argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 128;
        const std::uint32_t blocks = std::min<std::uint32_t>(Blocks, mib * 8); // 128 KiB blocks
        const QString name = dir.filePath(QStringLiteral("image.bin"));
        {
            QFile f(name);
            f.open(QIODevice::WriteOnly);
            std::mt19937 gen(1);
            std::vector<char> block(Pages * PageBytes);
            for (std::uint32_t b = 0; b < blocks; ++b) {
                for (auto &c : block)
                    c = char(gen());
                f.write(block.data(), qint64(block.size()));
            }
        }
        const long rssBefore = peakRssKiB();
        NandJobParams p;
        p.chip[0] = chip1Gbit(blocks - 1);
        CommonOptions options;
        options.Verify = mode == QLatin1String("flashverify") ? 1 : 0;
        const BoardSnapshot start = BoardSnapshot::of(*transport);
        const double cpu0 = cpuSeconds();
        runJob(new NandFlashThread(benchLink(), name, options, p));
        const double cpu = cpuSeconds() - cpu0;
        printBoardFigures(options.Verify ? "NAND flash, verify" : "NAND flash", start, BoardSnapshot::of(*transport),
                          chipSeconds(*nand1), double(blocks) * Pages * PageBytes / 1048576.0);
        const double chipMiB = double(nand1->storedBlocks()) * nand1->fullBlockSize() / 1048576.0;
        std::printf("flash %u MiB into 1 Gbit: modelled %.1f s, host CPU %.2f s\n", mib,
                    transport->modelledSeconds(), cpu);
        std::printf("peak RSS before job %.1f MiB, after %.1f MiB; simulated chip holds %.1f MiB of it\n",
                    rssBefore / 1024.0, peakRssKiB() / 1024.0, chipMiB);
        std::printf("failed reads %llu, writes %llu\n", (unsigned long long)transport->failedReads(),
                    (unsigned long long)transport->failedWrites());
        return 0;
    }

    const bool both = mode == QLatin1String("dump2");
    NandJobParams p;
    p.chip[0] = chip1Gbit(Blocks - 1);
    if (both)
        p.chip[1] = chip1Gbit(Blocks - 1);
    const BoardSnapshot start = BoardSnapshot::of(*transport);
    const double cpu0 = cpuSeconds();
    runJob(new NandDumpThread(benchLink(), dir.filePath(QStringLiteral("dump.bin")), CommonOptions{}, p));
    const double cpu = cpuSeconds() - cpu0;
    // The two chips load their pages at the same time: one chip's tR counts.
    printBoardFigures(both ? "NAND dump 1 Gbit, both chips" : "NAND dump 1 Gbit, one chip", start, BoardSnapshot::of(*transport),
                      chipSeconds(*nand1), double(Blocks) * Pages * PageBytes * (both ? 2 : 1) / 1048576.0);
    // Every data byte is one read cycle of (5 + 1) ticks.
    const double minimum = double(Blocks) * Pages * PageBytes * 6 * TickSeconds * (both ? 2 : 1);
    std::printf("dump %s of 1 Gbit: modelled %.2f s (board %.2f s, USB %.2f s), bus-cycle minimum %.2f s, "
                "host CPU %.2f s\n",
                both ? "both chips" : "one chip", transport->modelledSeconds(), board->modelledSeconds(),
                transport->usbSeconds(), minimum, cpu);
    std::printf("transfers: %llu writes, %llu reads, %llu failed reads\n",
                (unsigned long long)transport->writeCalls(), (unsigned long long)transport->readCalls(),
                (unsigned long long)transport->failedReads());
    return 0;
}
