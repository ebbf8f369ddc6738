// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorEraseThread.h"

#include "jobs/core/PhaseRunner.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Erases the blocks of the work range one by one and, with Verify, reads a block back before
// counting it as done. doWork() settles the layout first, because the block list follows from it,
// and checks the address limit before handOver() starts the bus. The polling limits and the lock
// release come ahead of the first erase. A PhaseRunner then walks the blocks, with eraseOne()
// turning the chip's result into the outcome of the step.
NorEraseThread::NorEraseThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams)
{
    setOperation(JobOperation::NorErase);
}

StepOutcome NorEraseThread::eraseOne(const NorBlock &block, const NorErasePolling &polling)
{
    if (commandSet() == NorCommandSet::Intel)
        return reportIntelOutcome(EraseIntelBlock(link, bus, block.address, polling), JobFailureKind::Erase);
    const NorEraseResult result = EraseNorBlock(link, bus, block.address, polling);
    // A cancelled erase leaves no failure record: the block is unfinished, not bad.
    if (result == NorEraseResult::Canceled)
        return StepOutcome::Stopped;
    if (result != NorEraseResult::Done) {
        emit statusTextAdded(tr("Erase of address 0x%1 did not finish").arg(block.address, 0, 16));
        recordFailure(0, block.address, JobFailureKind::Erase);
        return StepOutcome::Failed;
    }
    return StepOutcome::Done;
}

void NorEraseThread::doWork()
{
    if (!settleChipLayout())
        return;
    // The bar runs over chip addresses here, not over block counts, so it starts at rangeStart.
    emit progressRangeChanged(int(params.rangeStart), int(params.rangeEnd));
    emit progressChanged(int(params.rangeStart));

    const std::vector<NorBlock> blocks = rangeBlocks();
    std::uint64_t bytes = 0;
    for (const NorBlock &block : blocks)
        bytes += block.size;
    planWork(0, bytes, blocks.size());

    if (refuseBeyondAddressLimit(walkEnd()))
        return;

    reportLayoutMismatch(walkStart(), walkEnd());
    mapBlocks(blocks);
    handOver();

    // Keeps its default when the range holds no block; the walk below then has nothing to use it
    // on.
    NorErasePolling polling;
    if (!blocks.empty()) {
        polling = erasePolling();
        std::vector<std::uint32_t> addresses;
        for (const NorBlock &block : blocks)
            addresses.push_back(block.address);
        if (!releaseBlocksForWriting(addresses))
            return;
    }
    QByteArray chip;
    // The first block not done: where the bar stops when the walk does.
    std::uint64_t reached = walkEnd();
    PhaseRunner phase(*this, AbortOnError != 0);
    const bool wentThrough = phase.run(blocks, [&](NorBlock block) {
        // Set to the block's start on entry and moved to its end by the progress function below:
        // for a 0x10000-byte block at 0x20000, first 0x20000, then 0x30000.
        reached = block.address;
        reachPlace(0, block.address);
        emit statusTextAdded(tr("Erasing address 0x%1 (0x%2 bytes)").arg(block.address, 0, 16).arg(block.size, 0, 16));
        const StepOutcome erased = eraseOne(block, polling);
        if (erased != StepOutcome::Done)
            return erased;
        if (Verify) {
            // Filled with 0x00 so that a byte the read did not deliver cannot pass for an erased
            // 0xFF.
            chip.fill(char(0x00), int(block.size));
            if (!readDone(ReadNorRange(link, bus, chip.data(), block.address, block.size), 0, block.address))
                return StepOutcome::Stopped;
            if (!std::all_of(chip.cbegin(), chip.cend(), [](char c) { return c == char(0xFF); })) {
                emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(block.address, 0, 16));
                recordFailure(0, block.address);
                // The erase did not take, whatever the chip said.
                markBlock(0, block.address, BlockState::Failed);
                return StepOutcome::Failed;
            }
        }
        addWorkDone(0, block.size, 1);
        markBlock(0, block.address, BlockState::Erased);
        return StepOutcome::Done;
    }, [&](NorBlock block) {
        reached = std::uint64_t(block.address) + block.size;
        return int(block.address);
    });
    emit progressChanged(int(wentThrough ? walkEnd() : reached));
}
