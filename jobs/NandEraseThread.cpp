// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NandEraseThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

NandEraseThread::NandEraseThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandErase);
}

// Each block is erased and, with Verify, read back in the same step, so a stop leaves the blocks
// not yet reached as they were.
StepOutcome NandEraseThread::processChip(NandChipParams chip)
{
    const NandChipGeometry target = geometryOf(chip);

    emit statusTextAdded(tr("Erasing NAND %1").arg(chip.chipIndex + 1));
    emit progressRangeChanged(0, int(rangeLength(chip)) * (Verify ? 2 : 1));
    int progress = 0;
    emit progressChanged(progress);
    const int number = int(chip.chipIndex) + 1;
    planWork(number, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));

    // An erased block reads as 0xFF throughout, so one constant block serves for the comparisons.
    const QByteArray reference(int(chip.blockSize), char(0xFF));
    QByteArray readBack(int(chip.blockSize), char(0xFF));
    // The end is one past blockEnd. Widening before the addition keeps it from wrapping to 0 when
    // blockEnd is the largest 32-bit value.
    const ChunkAddresses blocks(chip.blockStart, std::uint64_t(chip.blockEnd) + 1, 1);
    PhaseRunner phase(*this, AbortOnError != 0);
    const bool wentThrough = phase.run(blocks, [&](std::uint64_t block) {
        const auto b = static_cast<std::uint32_t>(block);
        reachPlace(number, b);
        emit statusTextAdded(tr("Erasing block %1").arg(b));
        // A chip that reports the erase as failed is said so, as the flash
        // job does, instead of passing as erased.
        const bool bad = (EraseNandBlock(link, target, b) & 1) != 0;
        emit progressChanged(++progress);
        // A status that never arrived says nothing: the block is not done.
        if (mustStop())
            return StepOutcome::Stopped;
        // Counts blocks whose erase was answered, failed ones included: done measures how far the
        // job came, and failures are kept apart.
        addWorkDone(number, chip.blockSize, 1);
        StepOutcome outcome = StepOutcome::Done;
        if (bad) {
            emit statusTextAdded(tr("Found bad block %1").arg(b));
            recordFailure(number, b, JobFailureKind::Erase);
            outcome = StepOutcome::Failed;
            // Without AbortOnError a block the chip reported as failed is still read back, and a
            // mismatch then records a second failure for it.
            if (AbortOnError)
                return outcome;
        }
        if (Verify) {
            // The buffer is shared by the blocks; refilling it removes the previous block's bytes.
            readBack.fill(char(0xFF));
            // A read that did not finish gives nothing to compare, so it ends the step instead of
            // counting as a mismatch.
            if (!readDone(ReadNandBlock(link, target, b, readBack.data()), number, b))
                return StepOutcome::Stopped;
            emit progressChanged(++progress);
            if (readBack != reference) {
                emit statusTextAdded(tr("Verification of block %1 failed").arg(b));
                recordFailure(number, b);
                // The erase did not take, whatever the chip's status said.
                markBlock(number, b, BlockState::Failed);
                outcome = StepOutcome::Failed;
            }
        }
        if (!bad)
            markBlock(number, b, BlockState::Erased);
        return outcome;
    }, [](std::uint64_t) { return -1; });
    return chipEnded(wentThrough);
}
