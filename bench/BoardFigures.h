// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// A job's modelled time on the simulated board next to its bound: the larger
// of the time its bytes need on USB at high speed and the time of its bus
// cycles plus the chip time that cannot overlap them (programs, erases, page
// loads, as the caller counts them). Also the transfers per MiB of image.
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

struct BoardSnapshot
{
    double modelled = 0;
    std::uint64_t bytes = 0;
    std::uint64_t transfers = 0;
    std::uint64_t cycleTicks = 0;

    static BoardSnapshot of(const sim::SimTransport &t)
    {
        return {t.modelledSeconds(), t.bytesWritten() + t.bytesRead(), t.writeCalls() + t.readCalls(),
                t.board()->busCycleTicks()};
    }
};

inline void printBoardFigures(const char *what, const BoardSnapshot &before, const BoardSnapshot &after,
                              double chipSeconds, double imageMiB)
{
    const double modelled = after.modelled - before.modelled;
    const double usb = double(after.bytes - before.bytes) / sim::SimTransport::BytesPerSecond;
    const double busAndChip = double(after.cycleTicks - before.cycleTicks) * sim::SimBoard::TickSeconds + chipSeconds;
    const double bound = std::max(usb, busAndChip);
    std::printf("%-30s modelled %8.2f s  bound %8.2f s (USB %6.2f s, bus cycles + chip %8.2f s)  ratio %5.2f  "
                "transfers %5.1f per MiB\n",
                what, modelled, bound, usb, busAndChip, modelled / bound,
                double(after.transfers - before.transfers) / imageMiB);
    // The same figures for the benchmark table (bench/table.sh), with the
    // process's peak memory so far.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("row\t%s\tmodelled=%.2f\tbound=%.2f\tratio=%.2f\ttransfers=%.1f\tpeak=%ld\n", what, modelled,
                bound, modelled / bound, double(after.transfers - before.transfers) / imageMiB, usage.ru_maxrss);
}
