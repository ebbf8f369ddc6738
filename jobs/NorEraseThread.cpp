// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NorEraseThread.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Erases the blocks of the work range one at a time and, with Verify, reads each one back to check
// that it is blank. A first walk only adds up bytes and blocks for the work plan; the range check
// and layout warning follow, and only then does the bus start. The second walk does the erasing,
// and its callback ends the job early by returning false.
NorEraseThread::NorEraseThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams)
{
    setOperation(JobOperation::NorErase);
}

void NorEraseThread::doWork()
{

    emit progressRangeChanged(int(params.rangeStart), int(params.rangeEnd));
    emit progressChanged(int(params.rangeStart));

    std::uint64_t bytes = 0;
    std::uint64_t blocks = 0;
    walkNorBlocks(params, [] { return false; }, [&](NorBlock block) {
        bytes += block.size;
        ++blocks;
        return true;
    });
    planWork(0, bytes, blocks);

    if (refuseBeyondAddressLimit(walkEnd()))
        return;

    reportLayoutMismatch(walkStart(), walkEnd());
    handOver();

    // The polling limits are fetched at the first block, not before the walk, so a range without
    // blocks never queries the chip. They are then reused for the later blocks.
    bool pollingReady = false;
    NorErasePolling polling;
    const std::uint64_t end = walkNorBlocks(params, [this] { return isCanceled(); }, [&](NorBlock block) {
        emit statusTextAdded(tr("Erasing address 0x%1 (0x%2 bytes)").arg(block.address, 0, 16).arg(block.size, 0, 16));
        if (!pollingReady) {
            polling = erasePolling();
            pollingReady = true;
        }
        const NorEraseResult result = EraseNorBlock(link, bus, block.address, polling);
        // A cancelled erase ends the walk without being recorded as a failure.
        if (result == NorEraseResult::Canceled)
            return false;
        if (result != NorEraseResult::Done) {
            emit statusTextAdded(tr("Erase of address 0x%1 did not finish").arg(block.address, 0, 16));
            recordFailure(0, block.address);
            if (AbortOnError) {
                recordAbort();
                return false;
            }
        } else if (Verify) {
            // The buffer starts as 0x00, not 0xFF, so bytes that a read did not fill cannot pass
            // for erased ones.
            QByteArray chip(int(block.size), char(0x00));
            if (!ReadNorRange(link, bus, chip.data(), block.address, block.size) || isCanceled())
                return false;
            if (!std::all_of(chip.cbegin(), chip.cend(), [](char c) { return c == char(0xFF); })) {
                emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(block.address, 0, 16));
                recordFailure(0, block.address);
                if (AbortOnError) {
                    recordAbort();
                    return false;
                }
            }
        }
        addWorkDone(0, block.size, 1);
        emit progressChanged(int(block.address));
        return true;
    });
    emit progressChanged(int(end));
}
