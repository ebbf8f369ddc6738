// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandScanThread.h"

#include <algorithm>

// Counts the blocks of a chip's range that carry a bad-block mark. scanBadBlocks() does the
// reading and moves `progress` on; markedBlocks() gives the result, and is asked only after a
// complete walk.
NandScanThread::NandScanThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandScan);
}

StepOutcome NandScanThread::processChip(NandChipParams chip)
{
    const int number = int(chip.chipIndex) + 1;
    // For 1024 blocks of 64 pages the plan is 2048 bytes; blocks of a single page count one byte
    // each.
    const std::uint32_t blocks = rangeLength(chip);
    // The marker bytes read: one of each of the first two pages.
    const std::uint32_t bytesPerBlock = std::min<std::uint32_t>(chip.pagesPerBlock, 2);
    planWork(number, std::uint64_t(blocks) * bytesPerBlock, blocks);
    emit statusTextAdded(tr("Scanning NAND %1 for bad blocks").arg(number));
    emit progressRangeChanged(0, int(blocks));
    int progress = 0;
    emit progressChanged(0);

    const bool wentThrough = scanBadBlocks(chip, &progress, true);
    // Booked before the early return, so an interrupted scan still counts what it read: 300 blocks
    // make 600 bytes.
    addWorkDone(number, std::uint64_t(progress) * bytesPerBlock, std::uint64_t(progress));
    if (!wentThrough)
        return chipEnded(false);
    const std::size_t marked = markedBlocks(chip).size();
    if (marked == 0)
        emit statusTextAdded(tr("NAND %1: none of %2 blocks carries a bad-block mark").arg(number).arg(blocks));
    else
        emit statusTextAdded(tr("NAND %1: %2 of %3 blocks carry a bad-block mark").arg(number).arg(marked).arg(blocks));
    return StepOutcome::Done;
}
