// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND job figures against the simulated board (1 Gbit big-block chips,
// 2048-byte pages without the spare area, no gaps between transfers):
//   bench_nand flash [MiB]        flash an image of MiB (default 128) into NAND 1
//   bench_nand flashverify [MiB]  the same with Verify
//   bench_nand flash2 [MiB]       flash an image of MiB into each of both chips
//   bench_nand erase [blocks]     erase blocks (default 1024) of NAND 1
//   bench_nand erase2 [blocks]    the same on both chips
//   bench_nand dump               dump a whole chip
//   bench_nand dump2              dump both chips
//   bench_nand verify             compare a whole chip with its image
//   bench_nand verify2            the same on both chips
// Prints the modelled board time against its bound (BoardFigures.h), host CPU
// time and peak memory, and checks that the chips hold what was flashed.
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nand/NandVerifyThread.h"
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
constexpr std::uint32_t BlockBytes = Pages * PageBytes;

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

// An image of random bytes (no page of it blank), one per seed.
void writeImage(const QString &name, std::uint32_t blocks, unsigned seed)
{
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    std::mt19937 gen(seed);
    std::vector<char> block(BlockBytes);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        for (auto &c : block)
            c = char(gen());
        f.write(block.data(), qint64(block.size()));
    }
}

// True when the chip's first blocks hold the image's bytes.
bool chipHolds(const sim::NandChip &chip, const QString &name, std::uint32_t blocks)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const QByteArray expected = f.read(BlockBytes);
        const std::vector<std::uint8_t> stored = chip.block(b);
        for (std::uint32_t p = 0; p < Pages; ++p) {
            if (std::memcmp(stored.data() + std::size_t(p) * chip.fullPageSize(),
                            expected.constData() + std::size_t(p) * PageBytes, PageBytes) != 0)
                return false;
        }
    }
    return true;
}

// Puts the image into the chip's first blocks, bypassing the bus.
void loadChip(sim::NandChip &chip, const QString &name, std::uint32_t blocks)
{
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    std::vector<std::uint8_t> full(chip.fullBlockSize());
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const QByteArray bytes = f.read(BlockBytes);
        std::fill(full.begin(), full.end(), 0xFF);
        for (std::uint32_t p = 0; p < Pages; ++p)
            std::memcpy(full.data() + std::size_t(p) * chip.fullPageSize(), bytes.constData() + std::size_t(p) * PageBytes,
                        PageBytes);
        chip.fillBlock(b, full.data(), full.size());
    }
}

void runJob(FlasherThread *job)
{
    QObject::connect(job, &FlasherThread::statusTextAdded, [](const QString &s) {
        if (!s.contains(QLatin1String(" block ")))
            std::printf("  job: %s\n", qPrintable(s));
    });
    job->start();
    job->wait();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_nand flash|flashverify|flash2 [MiB] | erase|erase2 [blocks] | "
                             "dump|dump2|verify|verify2\n");
        return 2;
    }
    const QString mode = QString::fromLatin1(argv[1]);
    const bool both = mode.endsWith(QLatin1Char('2'));
    QTemporaryDir dir;

    auto board = std::make_shared<sim::SimBoard>();
    const sim::NandChip::Geometry g{Pages, Blocks, true};
    auto nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, g);
    auto nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, g);
    board->attach(nand1);
    board->attach(nand2);
    auto transport = std::make_shared<sim::SimTransport>(board);
    transport->setTransferGaps(false);
    ProgrammerLink &link = benchLink();
    transport->setStallHandler([&link] { link.CancelTransfers(); });
    link.setTransport(transport);

    const bound::Nand chip = bound::Nand::of(*nand1, PageBytes);
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    const QString image2 = image + QStringLiteral(".1");
    std::vector<std::shared_ptr<sim::NandChip>> chips{nand1};
    if (both)
        chips.push_back(nand2);

    std::uint32_t blocks = Blocks;
    if (mode.startsWith(QLatin1String("flash")))
        blocks = std::min<std::uint32_t>(Blocks, (argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 128) * 8);
    else if (mode.startsWith(QLatin1String("erase")) && argc > 2)
        blocks = std::min<std::uint32_t>(Blocks, std::uint32_t(std::atoi(argv[2])));
    const double pages = double(blocks) * Pages;
    const double bytes = double(blocks) * BlockBytes;

    NandJobParams p;
    p.chip[0] = chip1Gbit(blocks - 1);
    if (both)
        p.chip[1] = chip1Gbit(blocks - 1);
    CommonOptions options;
    FlasherThread *job = nullptr;
    JobBound limit;
    QString label;
    if (mode.startsWith(QLatin1String("flash"))) {
        writeImage(image, blocks, 1);
        if (both)
            writeImage(image2, blocks, 2);
        options.Verify = mode == QLatin1String("flashverify") ? 1 : 0;
        job = new NandFlashThread(benchLink(), image, options, p);
        // Erase, program every page, and with Verify read every page back.
        const double perChip = double(blocks) * chip.eraseBlock() + pages * chip.programPage()
                               + (options.Verify ? pages * chip.readPage() : 0);
        limit.usbBytes = bytes * double(chips.size()) * (options.Verify ? 2 : 1);
        limit.chips.assign(chips.size(), perChip);
        label = both ? QStringLiteral("NAND flash, both chips") : options.Verify ? QStringLiteral("NAND flash, verify")
                                                                                : QStringLiteral("NAND flash");
    } else if (mode.startsWith(QLatin1String("erase"))) {
        job = new NandEraseThread(benchLink(), options, p);
        limit.chips.assign(chips.size(), double(blocks) * chip.eraseBlock());
        label = QStringLiteral("NAND erase %1 blocks%2").arg(blocks).arg(both ? QStringLiteral(", both chips") : QString());
    } else if (mode.startsWith(QLatin1String("verify"))) {
        writeImage(image, blocks, 1);
        writeImage(image2, blocks, 2);
        loadChip(*nand1, image, blocks);
        if (both)
            loadChip(*nand2, image2, blocks);
        job = new NandVerifyThread(benchLink(), image, options, p);
        limit.usbBytes = bytes * double(chips.size());
        limit.chips.assign(chips.size(), pages * chip.readPage());
        label = both ? QStringLiteral("NAND verify, both chips") : QStringLiteral("NAND verify");
    } else {
        job = new NandDumpThread(benchLink(), dir.filePath(QStringLiteral("dump.bin")), options, p);
        limit.usbBytes = bytes * double(chips.size());
        limit.chips.assign(chips.size(), pages * chip.readPage());
        label = both ? QStringLiteral("NAND dump 1 Gbit, both chips") : QStringLiteral("NAND dump 1 Gbit, one chip");
    }

    const long rssBefore = peakRssKiB();
    const BoardSnapshot start = BoardSnapshot::of(*transport);
    const double cpu0 = cpuSeconds();
    runJob(job);
    const double cpu = cpuSeconds() - cpu0;
    printBoardFigures(qPrintable(label), start, BoardSnapshot::of(*transport), limit,
                      bytes * double(chips.size()) / 1048576.0);
    std::printf("host CPU %.2f s; peak RSS before job %.1f MiB, after %.1f MiB (the simulated chips hold %.1f MiB)\n",
                cpu, rssBefore / 1024.0, peakRssKiB() / 1024.0,
                double(nand1->storedBlocks() + nand2->storedBlocks()) * nand1->fullBlockSize() / 1048576.0);
    std::printf("failed reads %llu, writes %llu; cycles that reached a busy chip: NAND 1 %u, NAND 2 %u\n",
                (unsigned long long)transport->failedReads(), (unsigned long long)transport->failedWrites(),
                nand1->busyAccesses(), nand2->busyAccesses());
    if (mode.startsWith(QLatin1String("flash"))) {
        const bool good = chipHolds(*nand1, image, blocks) && (!both || chipHolds(*nand2, image2, blocks));
        std::printf("chips hold the images: %s\n", good ? "yes" : "NO");
        return good ? 0 : 1;
    }
    return 0;
}
