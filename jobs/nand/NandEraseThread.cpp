// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandEraseThread.h"

#include "chips/NandIdentity.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

NandEraseThread::NandEraseThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandErase);
}

StepOutcome NandEraseThread::processChip(NandChipParams chip)
{
    const NandChipGeometry target = geometryOf(chip);

    emit statusTextAdded(tr("Erasing NAND %1").arg(chip.chipIndex + 1));
    emit progressRangeChanged(0, int(rangeLength(chip)) * (Verify ? 2 : 1));
    int progress = 0;
    emit progressChanged(progress);
    const int number = int(chip.chipIndex) + 1;
    planWork(number, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));

    const QByteArray reference(int(chip.blockSize), char(0xFF));
    QByteArray readBack(int(chip.blockSize), char(0xFF));
    const ChunkAddresses blocks(chip.blockStart, std::uint64_t(chip.blockEnd) + 1, 1);
    PhaseRunner phase(*this, AbortOnError != 0);
    const bool wentThrough = phase.run(blocks, [&](std::uint64_t block) {
        const auto b = static_cast<std::uint32_t>(block);
        reachPlace(number, b);
        emit statusTextAdded(tr("Erasing block %1").arg(b));
        // A chip that reports the erase as failed is said so, as the flash
        // job does, instead of passing as erased.
        const std::uint8_t status = EraseNandBlock(link, target, b, chipSet.times(positionOf(chip)));
        const bool bad = (status & 1) != 0;
        emit progressChanged(++progress);
        // A status that never arrived says nothing: the block is not done.
        if (mustStop())
            return StepOutcome::Stopped;
        if (!NandStatusArrived(status)) {
            emit statusTextAdded(tr("Block %1 may be half-erased: its status did not arrive").arg(b));
            recordFailure(number, b);
            markBlock(number, b, BlockState::Failed);
            return StepOutcome::Failed;
        }
        addWorkDone(number, chip.blockSize, 1);
        StepOutcome outcome = StepOutcome::Done;
        if (bad) {
            emit statusTextAdded(tr("Found bad block %1").arg(b));
            recordFailure(number, b, JobFailureKind::Erase);
            outcome = StepOutcome::Failed;
            if (AbortOnError)
                return outcome;
        }
        if (Verify) {
            readBack.fill(char(0xFF));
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

void NandEraseThread::processChips(const std::vector<NandChipParams> &chips)
{
    // A read cut short here leaves the default times; the erase's own
    // transfers meet the same Cancel or lost board and say so.
    for (const NandChipParams &chip : chips) {
        NandIdentity identity;
        identifyChip(chip, identity);
    }
    if (chipSet.sideBySide())
        eraseBothChips(chips[0], chips[1]);
    else
        NandCommonThread::processChips(chips);
}

void NandEraseThread::eraseBothChips(const NandChipParams &nand1, const NandChipParams &nand2)
{
    const NandChipParams chip[2] = {nand1, nand2};
    const NandChipGeometry target[2] = {geometryOf(nand1), geometryOf(nand2)};
    emit statusTextAdded(tr("Erasing NAND 1 & 2"));
    const std::uint32_t longest = std::max(rangeLength(nand1), rangeLength(nand2));
    const int units = int(rangeLength(nand1) + rangeLength(nand2)) * (Verify ? 2 : 1);
    emit progressRangeChanged(0, units);
    int progress = 0;
    emit progressChanged(progress);
    for (int c = 0; c < 2; ++c)
        planWork(c + 1, std::uint64_t(rangeLength(chip[c])) * chip[c].blockSize, rangeLength(chip[c]));

    // A chip whose failure ends its work (AbortOnError) leaves the other
    // going on, as it would one chip after the other.
    bool going[2] = {true, true};
    QByteArray readBack[2] = {QByteArray(int(nand1.blockSize), char(0xFF)), QByteArray(int(nand2.blockSize), char(0xFF))};
    const ChunkAddresses steps(0, longest, 1);
    PhaseRunner phase(*this, false);
    phase.run(steps, [&](std::uint64_t step) {
        std::uint32_t block[2];
        bool on[2];
        for (int c = 0; c < 2; ++c) {
            block[c] = chip[c].blockStart + std::uint32_t(step);
            on[c] = going[c] && block[c] <= chip[c].blockEnd;
        }
        if (!on[0] && !on[1])
            return going[0] || going[1] ? StepOutcome::Done : StepOutcome::Stopped;
        for (int c = 0; c < 2; ++c) {
            if (on[c]) {
                reachPlace(c + 1, block[c]);
                emit statusTextAdded(tr("Erasing block %1@NAND %2").arg(block[c]).arg(c + 1));
            }
        }
        std::uint8_t status[2] = {0, 0};
        if (on[0] && on[1]) {
            NandSetStep both;
            both.on[0] = both.on[1] = true;
            both.block[0] = block[0];
            both.block[1] = block[1];
            chipSet.erase(link, both, status);
        } else {
            const int c = on[0] ? 0 : 1;
            status[c] = EraseNandBlock(link, target[c], block[c], chipSet.times(std::size_t(c)));
        }
        progress += int(on[0]) + int(on[1]);
        emit progressChanged(progress);
        // A status that never arrived says nothing: the blocks are not done.
        if (mustStop())
            return StepOutcome::Stopped;
        bool failed[2] = {false, false};
        for (int c = 0; c < 2; ++c) {
            if (!on[c])
                continue;
            if (!NandStatusArrived(status[c])) {
                emit statusTextAdded(
                    tr("Block %1@NAND %2 may be half-erased: its status did not arrive").arg(block[c]).arg(c + 1));
                recordFailure(c + 1, block[c]);
                markBlock(c + 1, block[c], BlockState::Failed);
                failed[c] = true;
                continue;
            }
            addWorkDone(c + 1, chip[c].blockSize, 1);
            if (status[c] & 1) {
                emit statusTextAdded(tr("Found bad block %1@NAND %2").arg(block[c]).arg(c + 1));
                recordFailure(c + 1, block[c], JobFailureKind::Erase);
                failed[c] = true;
            }
        }
        if (Verify) {
            bool read[2] = {on[0] && !(failed[0] && AbortOnError), on[1] && !(failed[1] && AbortOnError)};
            for (int c = 0; c < 2; ++c)
                readBack[c].fill(char(0xFF));
            bool whole = true;
            if (read[0] && read[1])
            {
                NandSetStep both;
                both.on[0] = both.on[1] = true;
                both.block[0] = block[0];
                both.block[1] = block[1];
                std::uint8_t *into[2] = {reinterpret_cast<std::uint8_t *>(readBack[0].data()),
                                         reinterpret_cast<std::uint8_t *>(readBack[1].data())};
                whole = readDone(chipSet.read(link, both, into), 1, block[0]);
            }
            else if (read[0] || read[1]) {
                const int c = read[0] ? 0 : 1;
                whole = readDone(ReadNandBlock(link, target[c], block[c], readBack[c].data()), c + 1, block[c]);
            }
            if (!whole)
                return StepOutcome::Stopped;
            progress += int(on[0]) + int(on[1]);
            emit progressChanged(progress);
            for (int c = 0; c < 2; ++c) {
                if (read[c] && readBack[c].count(char(0xFF)) != readBack[c].size()) {
                    emit statusTextAdded(tr("Verification of block %1@NAND %2 failed").arg(block[c]).arg(c + 1));
                    recordFailure(c + 1, block[c]);
                    // The erase did not take, whatever the chip's status said.
                    markBlock(c + 1, block[c], BlockState::Failed);
                    failed[c] = true;
                }
            }
        }
        for (int c = 0; c < 2; ++c) {
            if (on[c] && !failed[c])
                markBlock(c + 1, block[c], BlockState::Erased);
        }
        for (int c = 0; c < 2; ++c) {
            if (failed[c] && AbortOnError) {
                recordAbort();
                going[c] = false;
            }
        }
        return going[0] || going[1] ? StepOutcome::Done : StepOutcome::Stopped;
    }, [](std::uint64_t) { return -1; });
}
