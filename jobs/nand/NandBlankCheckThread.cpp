// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandBlankCheckThread.h"

#include "results/BlockCompare.h"
#include "jobs/nand/NandVerifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Walks the block ranges of one or two NAND chips in common steps, reads each block into a buffer
// of its chip and looks for bytes other than 0xFF. checkSteps drives the loop and passes each
// block it read to checkBlock, which files it as marked bad, blank or written. Both results and
// counts gather in the shared blank report, from which processChips draws the closing line, also
// after a run that ended early.
NandBlankCheckThread::NandBlankCheckThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandBlankCheck);
}

void NandBlankCheckThread::processChips(const std::vector<NandChipParams> &chips)
{
    // Set before the first read, so a run cancelled at once still leaves a report that says the
    // check took place.
    blankReport().ran = true;
    checkSteps(chips);
    const BlankReport &report = blankReport();
    // Blocks marked bad are not in blocksChecked; when nothing else was read, the line is left out
    // instead of saying "0 of 0".
    if (report.blocksChecked > 0)
        emit statusTextAdded(tr("%1 of %2 blocks blank").arg(report.blankBlocks).arg(report.blocksChecked));
}

// Step k stands for block blockStart + k of each chip, and a chip drops out once k passes its
// range. Ranges of 10 and 4 blocks give longest = 10 and units = 14: steps 0 to 3 read both chips,
// steps 4 to 9 the longer one alone.
void NandBlankCheckThread::checkSteps(const std::vector<NandChipParams> &chips)
{
    const bool pair = chips.size() == 2;
    bool going[2] = {false, false};
    std::uint32_t longest = 0, units = 0;
    QByteArray blocks[2];
    RepeatedReader readers[2] = {RepeatedReader(Reads, false), RepeatedReader(Reads, false)};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const NandChipParams &chip = chips[i];
        going[i] = true;
        longest = std::max(longest, rangeLength(chip));
        units += rangeLength(chip);
        blocks[i] = QByteArray(int(chip.blockSize), char(0xFF));
        // The cast makes the product 64 bits wide: 32768 blocks of 131072 bytes are 2^32 bytes,
        // which would wrap to 0 in 32 bits.
        planWork(int(chip.chipIndex) + 1, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));
    }
    if (pair)
        emit statusTextAdded(tr("Checking NAND 1 & 2"));
    else
        emit statusTextAdded(tr("Checking NAND %1").arg(chips[0].chipIndex + 1));
    emit progressRangeChanged(0, int(units));
    int progress = 0;
    emit progressChanged(0);

    const auto blockAt = [&](std::size_t i, std::uint64_t k, std::uint32_t &block) {
        block = chips[i].blockStart + std::uint32_t(k);
        return k < rangeLength(chips[i]);
    };
    runSteps(longest, going, blockAt, [&](const NandSetStep &step, StepOutcome outcome[2]) {
        for (std::size_t i = 0; i < chips.size(); ++i) {
            if (step.on[i])
                emit statusTextAdded(pair ? tr("Checking block %1@NAND %2").arg(step.block[i]).arg(chips[i].chipIndex + 1)
                                          : tr("Checking block %1").arg(step.block[i]));
        }
        char *const into[2] = {blocks[0].data(), blocks[1].data()};
        // Unstable does not end the run: a block whose repeated reads differed is still judged by
        // the bytes left in its buffer.
        if (readStep(step, chips, into, readers) == RepeatedReader::Outcome::Stopped)
            return false;
        for (std::size_t i = 0; i < chips.size(); ++i) {
            if (!step.on[i])
                continue;
            addWorkDone(int(chips[i].chipIndex) + 1, chips[i].blockSize, 1);
            outcome[i] = checkBlock(chips[i], step.block[i], blocks[i]);
            // A failure that aborts the job does not count as progress, the same rule
            // PhaseRunner::run follows.
            if (outcome[i] != StepOutcome::Failed || !AbortOnError)
                emit progressChanged(++progress);
        }
        return true;
    });
}

StepOutcome NandBlankCheckThread::checkBlock(const NandChipParams &chip, std::uint32_t b, const QByteArray &block)
{
    const int number = int(chip.chipIndex) + 1;
    BlankReport &report = blankReport();
    // Tested before any counting, so a marked block touches neither the blank ratio nor the
    // failures, and Done lets the run go on even with AbortOnError.
    if (nandBlockMarkedBad(block.constData(), chip)) {
        emit statusTextAdded(tr("Block %1@NAND %2 carries a bad-block mark and was not checked").arg(b).arg(number));
        report.badBlocks.push_back(JobFailure{number, b, JobFailureKind::NotBlank});
        markBlock(number, b, BlockState::FactoryBad);
        return StepOutcome::Done;
    }
    ++report.blocksChecked;
    std::uint32_t pagesWritten = 0;
    for (std::uint32_t page = 0; page < chip.pagesPerBlock; ++page) {
        const BlankScan scan = scanBlank(block.constData() + std::size_t(page) * chip.pageSize, chip.pageSize);
        if (scan.blank())
            continue;
        // The post-increment lets the first written page of a block through to the status text;
        // later ones are just counted.
        if (pagesWritten++ == 0)
            emit statusTextAdded(tr("Block %1@NAND %2 is not blank: page %3 holds %4 bytes other than 0xFF, "
                                    "the first at offset 0x%5 (0x%6)")
                                     .arg(b)
                                     .arg(number)
                                     .arg(page)
                                     .arg(scan.bytes)
                                     .arg(scan.first, 0, 16)
                                     .arg(scan.value, 2, 16, QLatin1Char('0')));
        // Counts every written page, while the list below stops growing at KeptPlaces, so this
        // number can exceed the list's size.
        ++report.placesNotBlank;
        if (report.notBlank.size() < BlankReport::KeptPlaces)
            report.notBlank.push_back(NonBlankPlace{number, b, page, scan.first, scan.value, scan.bytes});
    }
    if (pagesWritten == 0) {
        ++report.blankBlocks;
        markBlock(number, b, BlockState::Erased);
        return StepOutcome::Done;
    }
    // Written: readable, only not blank.
    markBlock(number, b, BlockState::Good);
    // One failure per block, however many of its pages are written.
    recordFailure(number, b, JobFailureKind::NotBlank);
    return StepOutcome::Failed;
}
