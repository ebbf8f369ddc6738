// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// A job's modelled time on the simulated board next to its lower bound, and
// the transfers per MiB of image.
//
// The bound is what no correct program could beat, worked out from the job's
// size and the chips' own times alone (never from what the program did):
//
//   bound = max(USB, chip 1, chip 2, ...)
//   USB    = the data bytes that must cross the cable / 40 MB/s
//   chip i = the cycles that chip must see, each at the period the board
//            requires for it, plus its busy times, which cannot overlap its
//            own cycles: NAND reads (their command, address and data cycles)
//            at period 5, NAND programs and erases at period 10, NOR at the
//            user's period; tR, tPROG and tBERS at 25 us / 200 us / 2 ms
//            unless the chip states shorter ones, NOR programs and erases at
//            the typical times of the chip's CFI table.
//
// Two NAND chips sit on the two byte lanes of one 16-bit bus, so one cycle
// can carry a byte of each and either chip can be busy while the other takes
// its cycles: a pair's bound is that of its slower chip, not the sum.
//
// The modelled time is the board's own clock with no gaps between transfers
// (SimTransport::setTransferGaps(false): the board never waits for the host),
// or the USB time where that is longer.
#include "link/LinkRecords.h"
#include "link/NandOperations.h"
#include "sim/NandChip.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

struct BoardSnapshot
{
    double board = 0;
    double usb = 0;
    std::uint64_t transfers = 0;

    static BoardSnapshot of(const sim::SimTransport &t)
    {
        return {t.board()->modelledSeconds(), t.usbSeconds(), t.writeCalls() + t.readCalls()};
    }
};

namespace bound {

constexpr double Tick = sim::SimBoard::TickSeconds;
constexpr double ReadCycle = 6 * Tick;   // period 5
constexpr double WriteCycle = 11 * Tick; // period 10

// A NAND chip as the bound sees it: its page transfer, its address bytes and
// its busy times.
struct Nand
{
    std::uint32_t pageBytes = 2048;
    unsigned columnBytes = 2;
    unsigned rowBytes = 3;
    bool bigBlock = true;
    double tR = 25e-6;
    double tPROG = 200e-6;
    double tBERS = 2e-3;

    static Nand of(const sim::NandChip &chip, std::uint32_t pageBytes)
    {
        const auto &g = chip.geometry();
        NandChipGeometry link;
        link.pagesPerBlock = g.pagesPerBlock;
        link.blockCount = g.blockCount;
        Nand n;
        n.pageBytes = pageBytes;
        n.bigBlock = g.bigBlock;
        n.columnBytes = g.bigBlock ? 2 : 1;
        n.rowBytes = NandRowAddressBytes(link);
        n.tR = std::min(n.tR, g.readBusyUs * 1e-6);
        n.tPROG = std::min(n.tPROG, g.programBusyUs * 1e-6);
        n.tBERS = std::min(n.tBERS, g.eraseBusyUs * 1e-6);
        return n;
    }

    // 0x00, the address, 0x30 on big-block chips, tR, the page's bytes.
    double readPage() const
    {
        return (1 + columnBytes + rowBytes + (bigBlock ? 1 : 0) + pageBytes) * ReadCycle + tR;
    }
    // 0x80, the address, the page's bytes, 0x10, tPROG, one status read.
    double programPage() const
    {
        return (1 + columnBytes + rowBytes + pageBytes + 1 + 1) * WriteCycle + tPROG + ReadCycle;
    }
    // 0x60, the row, 0xD0, tBERS, one status read.
    double eraseBlock() const { return (1 + rowBytes + 1 + 1) * WriteCycle + tBERS + ReadCycle; }
};

// A NOR chip: its data cycles at the user's period, its buffer and its
// typical CFI times.
struct Nor
{
    double cycle = 6 * Tick;
    std::uint32_t bytesPerCycle = 2;
    std::uint32_t bufferBytes = 64;
    double bufferProgram = 64e-6;
    double blockErase = 0.512;

    static Nor of(const sim::NorChip &chip, unsigned periodIndex, std::uint32_t bytesPerCycle)
    {
        const auto &g = chip.geometry();
        Nor n;
        n.cycle = (periodIndex + 1) * Tick;
        n.bytesPerCycle = bytesPerCycle;
        n.bufferBytes = g.writeBufferBytes;
        n.bufferProgram = double(1u << g.typicalBufferProgramLog2Us) * 1e-6;
        n.blockErase = double(1u << g.typicalBlockEraseLog2Ms) * 1e-3;
        return n;
    }

    double read(std::uint64_t bytes) const { return double(bytes / bytesPerCycle) * cycle; }
    // Every buffer: two unlock cycles, the command, the count, its data and
    // the confirm, then the buffer's program time.
    double program(std::uint64_t bytes) const
    {
        const std::uint64_t buffers = (bytes + bufferBytes - 1) / bufferBytes;
        return double(buffers) * (4 * cycle + bufferProgram) + read(bytes) + double(buffers) * cycle;
    }
    // Six command cycles and the typical erase time per block.
    double erase(std::uint64_t blocks) const { return double(blocks) * (6 * cycle + blockErase); }
};

} // namespace bound

// The bound of one job: the bytes that must cross USB and, per chip, the
// time its cycles and busy times take one after another.
struct JobBound
{
    double usbBytes = 0;
    std::vector<double> chips;

    double usb() const { return usbBytes / sim::SimTransport::BytesPerSecond; }
    double chip() const { return chips.empty() ? 0 : *std::max_element(chips.begin(), chips.end()); }
    double seconds() const { return std::max(usb(), chip()); }
};

inline void printBoardFigures(const char *what, const BoardSnapshot &before, const BoardSnapshot &after,
                              const JobBound &bound, double imageMiB)
{
    const double board = after.board - before.board;
    const double usb = after.usb - before.usb;
    const double modelled = std::max(board, usb);
    const double limit = bound.seconds();
    const double transfers = double(after.transfers - before.transfers) / imageMiB;
    std::printf("%-34s modelled %8.2f s (board %8.2f s, USB %6.2f s)  bound %8.2f s (USB %6.2f s, chips %8.2f s)"
                "  ratio %5.2f  transfers %5.1f per MiB\n",
                what, modelled, board, usb, limit, bound.usb(), bound.chip(), modelled / limit, transfers);
    // The same figures for the benchmark table (bench/table.sh), with the
    // process's peak memory so far.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("row\t%s\tmodelled=%.2f\tbound=%.2f\tratio=%.2f\ttransfers=%.1f\tpeak=%ld\n", what, modelled, limit,
                modelled / limit, transfers, usage.ru_maxrss);
}
