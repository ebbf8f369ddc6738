// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NOR jobs against a simulated 16 MiB x16 chip (128 blocks of 128 KiB) at
// cycle period index 5: host time next to the modelled board time, and the
// modelled time against its bound (BoardFigures.h), the chip's program and
// erase times included.
//
//   bench_nor                    dump, then flash (buffered writes of 64 bytes,
//                                no differential, verify on): wall and CPU time,
//                                modelled board and USB time, the bus-cycle
//                                minimum and the peak memory of the flash
//   bench_nor --reads            then verify of the same range, dump and
//                                verify reading each chunk three times, and the
//                                dump without its manifest: what a verify, the
//                                repeated reads and the manifest cost
//   bench_nor --fixed dump|flash one job only, for instruction counting:
//     valgrind --tool=callgrind --collect-atstart=no bench_nor --fixed dump
//   Only the job itself is collected, so "Collected" / 16 Mi is instructions
//   per image byte.
#include "jobs/nor/NorDumpThread.h"
#include "jobs/nor/NorFlashThread.h"
#include "jobs/nor/NorVerifyThread.h"
#include "link/ProgrammerLink.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include "bench/BoardFigures.h"
#include "bench/CallgrindToggle.h"
#include "tests/support/JobRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t ChipBytes = 16u << 20;
constexpr double TickSeconds = 1.0 / 48e6;
constexpr unsigned PeriodIndex = 5;

struct Bench
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::SimTransport> transport = std::make_shared<sim::SimTransport>(board);
    std::shared_ptr<sim::NorChip> chip;

    Bench()
    {
        sim::NorChip::Geometry g;
        g.width = sim::NorChip::Width::X16;
        g.regions = {{0x20000, 128}};
        g.writeBufferBytes = 64;
        chip = std::make_shared<sim::NorChip>(g);
        board->attach(chip);
        transport->setTransferGaps(false);
        testLink().setTransport(transport);
    }
};

CommonOptions options()
{
    CommonOptions o;
    o.Double = 1;
    o.Verify = 1;
    o.Period = PeriodIndex;
    return o;
}

NorJobParams params()
{
    NorJobParams p;
    p.deviceSizeLog2 = 24;
    p.chipCount = 1;
    p.regions.regionCount = 1;
    p.regions.region[0] = {0x20000, 128};
    p.rangeEnd = ChipBytes;
    p.writeMethod = 0;
    p.bufferedMaxBytes = 64;
    return p;
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray image()
{
    std::mt19937 gen(7);
    QByteArray data(int(ChipBytes), Qt::Uninitialized);
    for (char &c : data)
        c = char(gen());
    return data;
}

struct Figures
{
    double wall;
    double cpu;
    double board;
    double usb;
    std::uint64_t cycles;
};

template <typename Job>
Figures runJob(Bench &bench, Job &job, bool collect)
{
    const double boardBefore = bench.board->modelledSeconds();
    const double usbBefore = bench.transport->usbSeconds();
    const std::uint64_t cyclesBefore = bench.board->readCyclesRun() + bench.board->writeCyclesRun();
    const double cpu = cpuSeconds();
    const auto wall = Clock::now();
    if (collect)
        CALLGRIND_TOGGLE_COLLECT;
    job.runHere();
    if (collect)
        CALLGRIND_TOGGLE_COLLECT;
    return {std::chrono::duration<double>(Clock::now() - wall).count(), cpuSeconds() - cpu,
            bench.board->modelledSeconds() - boardBefore, bench.transport->usbSeconds() - usbBefore,
            bench.board->readCyclesRun() + bench.board->writeCyclesRun() - cyclesBefore};
}

void print(const char *what, const Figures &f)
{
    const double minimum = double(f.cycles) * (PeriodIndex + 1) * TickSeconds;
    std::printf("%-34s wall %7.3f s  cpu %7.3f s  modelled %7.3f s (board %7.3f s, usb %6.3f s)  "
                "bus-cycle minimum %7.3f s  host/modelled %5.1f %%\n",
                what, f.wall, f.cpu, f.board + f.usb, f.board, f.usb, minimum,
                100.0 * f.cpu / (f.board + f.usb));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString imageFile = dir.filePath("image.bin");
    const QString dumpFile = dir.filePath("dump.bin");
    {
        QFile f(imageFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(image()) != qint64(ChipBytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(imageFile));
            return 1;
        }
    }

    const bool fixed = argc >= 3 && std::strcmp(argv[1], "--fixed") == 0;
    const bool doDump = !fixed || std::strcmp(argv[2], "dump") == 0;
    const bool doFlash = !fixed || std::strcmp(argv[2], "flash") == 0;

    Bench bench;
    if (doFlash) {
        const long before = peakKiB();
        CommonOptions o = options();
        Runner<NorFlashThread> job(imageFile, o, params());
        bench.chip->clearCounters();
        const BoardSnapshot start = BoardSnapshot::of(*bench.transport);
        const Figures f = runJob(bench, job, fixed);
        print("flash 16 MiB, buffered 64, verify", f);
        // Erase every block, program every byte, read every byte back.
        const bound::Nor chip = bound::Nor::of(*bench.chip, PeriodIndex, 2);
        JobBound limit;
        limit.usbBytes = 2.0 * ChipBytes;
        limit.chips = {chip.erase(128) + chip.program(ChipBytes) + chip.read(ChipBytes)};
        printBoardFigures("NOR flash 16 MiB, buffered 64, verify", start, BoardSnapshot::of(*bench.transport), limit,
                          16);
        std::printf("%-34s writes to a busy chip: %llu\n", "",
                    static_cast<unsigned long long>(bench.chip->writesWhileBusy()));
        std::printf("%-34s peak RSS %ld KiB before, %ld KiB after (image %u KiB)\n", "", before, peakKiB(),
                    ChipBytes >> 10);
    }
    if (doDump) {
        if (!doFlash) {
            QFile f(imageFile);
            f.open(QIODevice::ReadOnly);
            const QByteArray data = f.readAll();
            bench.chip->setBytes(0, data.constData(), ChipBytes);
        }
        CommonOptions o = options();
        o.Verify = 0;
        Runner<NorDumpThread> job(dumpFile, o, params());
        const BoardSnapshot start = BoardSnapshot::of(*bench.transport);
        const Figures f = runJob(bench, job, fixed);
        print("dump 16 MiB", f);
        JobBound limit;
        limit.usbBytes = ChipBytes;
        limit.chips = {bound::Nor::of(*bench.chip, PeriodIndex, 2).read(ChipBytes)};
        printBoardFigures("NOR dump 16 MiB", start, BoardSnapshot::of(*bench.transport), limit, 16);
        QFile a(imageFile);
        QFile b(dumpFile);
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::ReadOnly);
        if (a.readAll() != b.readAll()) {
            std::fprintf(stderr, "dump differs from the image\n");
            return 1;
        }
    }
    if (!fixed && argc >= 2 && std::strcmp(argv[1], "--reads") == 0) {
        // The chip holds the image now: each job reads the whole range.
        const auto readJob = [&](const char *what, auto &job, std::uint32_t reads) {
            const BoardSnapshot start = BoardSnapshot::of(*bench.transport);
            print(what, runJob(bench, job, false));
            JobBound limit;
            limit.usbBytes = double(ChipBytes) * reads;
            limit.chips = {bound::Nor::of(*bench.chip, PeriodIndex, 2).read(std::uint64_t(ChipBytes) * reads)};
            printBoardFigures(what, start, BoardSnapshot::of(*bench.transport), limit, 16);
        };
        CommonOptions o = options();
        o.Verify = 0;
        {
            Runner<NorVerifyThread> job(imageFile, o, params());
            readJob("NOR verify 16 MiB", job, 1);
        }
        {
            Runner<NorDumpThread> job(dumpFile, o, params());
            job.setWritesManifests(false);
            readJob("NOR dump 16 MiB, no manifest", job, 1);
        }
        o.Reads = 3;
        {
            Runner<NorDumpThread> job(dumpFile, o, params());
            readJob("NOR dump 16 MiB, reads 3", job, 3);
        }
        {
            Runner<NorVerifyThread> job(imageFile, o, params());
            readJob("NOR verify 16 MiB, reads 3", job, 3);
        }
    }
    testLink().setTransport(nullptr);
    return 0;
}
