// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandDumpThread.h"

#include "files/NandChipFiles.h"
#include "jobs/nand/NandVerifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Copies the block range of each accepted chip into a file of its own, one block per chip in a
// step. prepare() opens the files and manifests of the enabled chips; processChips() then sizes
// the buffers and has runSteps() call dumpStep(), which reads, compares and writes. Files and
// manifests are indexed by chipIndex, but buffers and readers by position in the set: with NAND 2
// alone, chips[0] fills m_first[0] and goes to outputs[1].
NandDumpThread::NandDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name))
{
    setOperation(JobOperation::NandDump);
    keepMarkedBlocksInPlace();
}

// processChips() and dumpStep() dereference both pointers unchecked, so each enabled chip needs
// its entries from here. The first file that will not open ends the loop with false.
bool NandDumpThread::prepare()
{
    for (const NandChipParams &chip : enabledChips()) {
        OutputFile &file = addOutput(chipFileName(fileName, chip.chipIndex));
        if (!openOutput(file))
            return false;
        outputs[chip.chipIndex] = &file;
        manifests[chip.chipIndex] = &addManifest(file, int(chip.chipIndex) + 1);
    }
    return true;
}

void NandDumpThread::processChips(const std::vector<NandChipParams> &chips)
{
    const bool pair = chips.size() == 2;
    bool going[2] = {false, false};
    std::uint32_t longest = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        going[i] = true;
        longest = std::max(longest, rangeLength(chips[i]));
        m_first[i] = QByteArray(int(chips[i].blockSize), char(0xFF));
        // Shares the bytes only until data() is called on either array, which detaches it, so the
        // two reads never land in the same memory.
        m_second[i] = m_first[i];
        m_readers[i] = RepeatedReader(Reads, false);
    }
    if (pair)
        emit statusTextAdded(tr("Dumping NAND 1 & 2"));
    else
        emit statusTextAdded(tr("Dumping NAND %1").arg(chips[0].chipIndex + 1));
    // Counts steps, not blocks per chip. Ranges of 100 and 60 blocks give 100 units, or 200 when
    // Verify adds its second read; with Reads of 2 or more that read does not happen.
    emit progressRangeChanged(0, int(longest) * (Verify && Reads < 2 ? 2 : 1));
    m_progress = 0;
    emit progressChanged(0);
    for (const NandChipParams &chip : chips)
        planWork(int(chip.chipIndex) + 1, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));
    for (const NandChipParams &chip : chips)
        describeForManifest(*manifests[chip.chipIndex], chip);

    // The shorter range just runs out: with 100 and 60 blocks, chips[1] answers false from k = 60
    // and runSteps() goes on with chips[0] alone.
    const auto blockAt = [&](std::size_t i, std::uint64_t k, std::uint32_t &block) {
        block = chips[i].blockStart + std::uint32_t(k);
        return k < rangeLength(chips[i]);
    };
    runSteps(longest, going, blockAt, [&](const NandSetStep &step, StepOutcome outcome[2]) {
        return dumpStep(chips, step, outcome);
    });
}

void NandDumpThread::announceStep(const std::vector<NandChipParams> &chips, const NandSetStep &step)
{
    // The lead is a chip that takes part in this step, because runSteps() leaves block unset for
    // one that has stopped going. With starts 0 and 100 and only NAND 2 left at block 105, k is 5
    // and the line names blocks 5 and 105.
    const std::size_t first = step.on[0] ? 0 : 1;
    const NandChipParams &lead = chips[first];
    reachPlace(int(lead.chipIndex) + 1, step.block[first]);
    if (chips.size() < 2) {
        emit statusTextAdded(tr("Dumping block %1").arg(step.block[first]));
        return;
    }
    // Both chips' blocks of the step, also one past its chip's range.
    const std::uint32_t k = step.block[first] - lead.blockStart;
    emit statusTextAdded(
        tr("Dumping block %1@NAND 1 and %2@NAND 2").arg(chips[0].blockStart + k).arg(chips[1].blockStart + k));
}

// False ends the whole job; a block that fails its comparison is reported through outcome instead,
// so that the other chip can go on.
bool NandDumpThread::dumpStep(const std::vector<NandChipParams> &chips, const NandSetStep &step,
                              StepOutcome outcome[2])
{
    const bool pair = chips.size() == 2;
    announceStep(chips, step);
    char *const first[2] = {m_first[0].data(), m_first[1].data()};
    if (readStep(step, chips, first, m_readers) == RepeatedReader::Outcome::Stopped)
        return false;
    emit progressChanged(++m_progress);
    // Several reads compare the block already and keep the majority of one
    // that reads differently (listed, not failed).
    if (Verify && Reads < 2) {
        char *const second[2] = {m_second[0].data(), m_second[1].data()};
        if (!readOnce(step, chips, second))
            return false;
        emit progressChanged(++m_progress);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            // On a mismatch the first read is the one kept: without AbortOnError it still goes
            // into the file below, so the blocks after it stay at their places.
            if (!step.on[i] || m_first[i] == m_second[i])
                continue;
            const int number = int(chips[i].chipIndex) + 1;
            emit statusTextAdded(pair ? tr("Verification of block %1@NAND %2 failed").arg(step.block[i]).arg(number)
                                      : tr("Verification of block %1 failed").arg(step.block[i]));
            recordFailure(number, step.block[i]);
            markBlock(number, step.block[i], BlockState::Unstable);
            outcome[i] = StepOutcome::Failed;
        }
    }
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // A chip whose failure ends its work keeps the block out of its file.
        if (!step.on[i] || (outcome[i] == StepOutcome::Failed && AbortOnError))
            continue;
        const NandChipParams &chip = chips[i];
        const std::uint32_t b = step.block[i];
        if (!writeOutput(*outputs[chip.chipIndex], m_first[i]))
            return false;
        // The manifest takes offsets from the start of the file, not of the chip: with blockStart
        // 16, block 18 is fed at 2 * blockSize.
        manifests[chip.chipIndex]->feed(std::uint64_t(b - chip.blockStart) * chip.blockSize, m_first[i].constData(),
                                        chip.blockSize);
        addWorkDone(int(chip.chipIndex) + 1, chip.blockSize, 1);
        markRead(chip, b, m_first[i]);
    }
    return true;
}

void NandDumpThread::markRead(const NandChipParams &chip, std::uint32_t block, const QByteArray &bytes)
{
    const int number = int(chip.chipIndex) + 1;
    markBlock(number, block, nandBlockMarkedBad(bytes.constData(), chip) ? BlockState::FactoryBad : BlockState::Good);
}
