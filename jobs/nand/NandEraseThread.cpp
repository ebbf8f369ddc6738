// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandEraseThread.h"

#include "chips/NandIdentity.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Erases the block range of each accepted chip and, with Verify, reads every block back to see
// that it holds nothing but 0xFF. processChips() first asks the chips for their times, then takes
// the groups from writeGroups() in turn; eraseGroup() sets up the progress and has runSteps() call
// eraseStep() for each step. There eraseStatus() judges what the chip reported and verifyErased()
// what the block holds. Both report a failed block through outcome, which runSteps() uses to end
// that chip's work under AbortOnError.
NandEraseThread::NandEraseThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandErase);
}

void NandEraseThread::processChips(const std::vector<NandChipParams> &chips)
{
    // A read cut short here leaves the default times; the erase's own
    // transfers meet the same Cancel or lost board and say so.
    for (const NandChipParams &chip : chips) {
        NandIdentity identity;
        // Called for the wait times it sets; the identity itself is not used here. It has to come
        // before the first erase for the times to apply to it.
        identifyChip(chip, identity);
    }
    for (const std::array<bool, 2> &group : writeGroups()) {
        eraseGroup(chips, group);
        // Only a stop of the whole job skips the next group. A chip that ended under AbortOnError
        // does not by itself keep the other from its turn.
        if (mustStop())
            return;
    }
}

// Covers one chip or both; the arrays stay indexed by position in the set, so a group of {false,
// true} works on chips[1] and leaves entry 0 idle.
void NandEraseThread::eraseGroup(const std::vector<NandChipParams> &chips, const std::array<bool, 2> &group)
{
    const bool pair = group[0] && group[1];
    bool going[2] = {group[0], group[1]};
    std::uint32_t longest = 0;
    int units = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (!going[i])
            continue;
        longest = std::max(longest, rangeLength(chips[i]));
        // Counts blocks of each chip, unlike the steps of a run: two chips of 100 blocks with
        // Verify make 400 units, and a step that erases both moves the bar by 2.
        units += int(rangeLength(chips[i])) * (Verify ? 2 : 1);
    }
    if (pair)
        emit statusTextAdded(tr("Erasing NAND 1 & 2"));
    else
        emit statusTextAdded(tr("Erasing NAND %1").arg(chips[going[0] ? 0 : 1].chipIndex + 1));
    emit progressRangeChanged(0, units);
    m_progress = 0;
    emit progressChanged(0);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (going[i])
            planWork(int(chips[i].chipIndex) + 1, std::uint64_t(rangeLength(chips[i])) * chips[i].blockSize,
                     rangeLength(chips[i]));
    }
    // Past the end of a chip's range the answer is false, and runSteps() ignores the block number
    // written; the longer range goes on alone.
    const auto blockAt = [&](std::size_t i, std::uint64_t k, std::uint32_t &block) {
        block = chips[i].blockStart + std::uint32_t(k);
        return k < rangeLength(chips[i]);
    };
    runSteps(longest, going, blockAt, [&](const NandSetStep &step, StepOutcome outcome[2]) {
        return eraseStep(chips, step, pair, outcome);
    });
}

// False ends the whole job, after a stop or a read-back that could not be finished. A failed erase
// alone returns true and is left to outcome.
bool NandEraseThread::eraseStep(const std::vector<NandChipParams> &chips, const NandSetStep &step, bool pair,
                                StepOutcome outcome[2])
{
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (!step.on[i])
            continue;
        const int number = int(chips[i].chipIndex) + 1;
        reachPlace(number, step.block[i]);
        emit statusTextAdded(pair ? tr("Erasing block %1@NAND %2").arg(step.block[i]).arg(number)
                                  : tr("Erasing block %1").arg(step.block[i]));
    }
    std::uint8_t status[2] = {0, 0};
    // One call erases the blocks of both chips in the step, which is why the announcements come in
    // a loop before it and the statuses are judged in a loop after it.
    chipSet.erase(link, step, status);
    m_progress += int(step.on[0]) + int(step.on[1]);
    emit progressChanged(m_progress);
    // A status that never arrived says nothing: the block is not done.
    if (mustStop())
        return false;
    // The blocks read back with Verify: those whose erase was seen through.
    NandSetStep readBack;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (!step.on[i])
            continue;
        outcome[i] = eraseStatus(chips[i], step.block[i], status[i], pair);
        const bool arrived = NandStatusArrived(status[i]);
        // A block whose erase was reported as failed is still read back when the job goes on after
        // errors. It is left out when its status never arrived, or when the failure ends the
        // chip's work.
        readBack.on[i] = Verify && arrived && !(outcome[i] == StepOutcome::Failed && AbortOnError);
        readBack.block[i] = step.block[i];
    }
    if (readBack.any() && !verifyErased(chips, readBack, pair, outcome))
        return false;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (step.on[i] && NandStatusArrived(status[i]) && !(status[i] & 1))
            markBlock(int(chips[i].chipIndex) + 1, step.block[i], BlockState::Erased);
    }
    return true;
}

// Whether the status arrived has to be settled first, since bit 0 means something only in a status
// the chip really sent.
StepOutcome NandEraseThread::eraseStatus(const NandChipParams &chip, std::uint32_t b, std::uint8_t status, bool pair)
{
    const int number = int(chip.chipIndex) + 1;
    if (!NandStatusArrived(status)) {
        emit statusTextAdded(pair ? tr("Block %1@NAND %2 may be half-erased: its status did not arrive").arg(b).arg(number)
                                  : tr("Block %1 may be half-erased: its status did not arrive").arg(b));
        recordFailure(number, b);
        markBlock(number, b, BlockState::Failed);
        return StepOutcome::Failed;
    }
    // Counts as work done even if the chip reports a failure, because the erase ran to its end; a
    // block without a status returned above and is not counted.
    addWorkDone(number, chip.blockSize, 1);
    // A chip that reports the erase as failed is said so, as the flash job
    // does, instead of passing as erased.
    if (status & 1) {
        emit statusTextAdded(pair ? tr("Found bad block %1@NAND %2").arg(b).arg(number)
                                  : tr("Found bad block %1").arg(b));
        recordFailure(number, b, JobFailureKind::Erase);
        return StepOutcome::Failed;
    }
    return StepOutcome::Done;
}

bool NandEraseThread::verifyErased(const std::vector<NandChipParams> &chips, const NandSetStep &blocks, bool pair,
                                   StepOutcome outcome[2])
{
    // Allocates on first use or when the block size changes. Old contents do no harm, as
    // readOnce() fills each buffer it uses with 0xFF before reading.
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (blocks.on[i] && m_readBack[i].size() != int(chips[i].blockSize))
            m_readBack[i] = QByteArray(int(chips[i].blockSize), char(0xFF));
    }
    // Taken after the buffers are sized, since assigning a new array would leave an earlier
    // pointer dangling. A chip not in blocks may have an empty buffer here, which is not read
    // into.
    char *const into[2] = {m_readBack[0].data(), m_readBack[1].data()};
    if (!readOnce(blocks, chips, into))
        return false;
    m_progress += int(blocks.on[0]) + int(blocks.on[1]);
    emit progressChanged(m_progress);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // A single cleared bit is enough to fail: one 0xFE in 131072 bytes gives a count of
        // 131071, which differs from the size.
        if (!blocks.on[i] || m_readBack[i].count(char(0xFF)) == m_readBack[i].size())
            continue;
        const int number = int(chips[i].chipIndex) + 1;
        emit statusTextAdded(pair ? tr("Verification of block %1@NAND %2 failed").arg(blocks.block[i]).arg(number)
                                  : tr("Verification of block %1 failed").arg(blocks.block[i]));
        recordFailure(number, blocks.block[i]);
        // The erase did not take, whatever the chip's status said.
        markBlock(number, blocks.block[i], BlockState::Failed);
        // Overrides a Done from eraseStatus(), so runSteps() ends this chip's work under
        // AbortOnError although the chip reported success.
        outcome[i] = StepOutcome::Failed;
    }
    return true;
}
