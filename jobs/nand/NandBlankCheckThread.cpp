// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandBlankCheckThread.h"

#include "results/BlockCompare.h"
#include "jobs/nand/NandVerifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

NandBlankCheckThread::NandBlankCheckThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams)
{
    setOperation(JobOperation::NandBlankCheck);
}

void NandBlankCheckThread::processChips(const std::vector<NandChipParams> &chips)
{
    blankReport().ran = true;
    NandCommonThread::processChips(chips);
    const BlankReport &report = blankReport();
    if (report.blocksChecked > 0)
        emit statusTextAdded(tr("%1 of %2 blocks blank").arg(report.blankBlocks).arg(report.blocksChecked));
}

StepOutcome NandBlankCheckThread::processChip(NandChipParams chip)
{
    const int number = int(chip.chipIndex) + 1;
    planWork(number, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));
    emit statusTextAdded(tr("Checking NAND %1").arg(number));
    emit progressRangeChanged(0, int(rangeLength(chip)));
    int progress = 0;
    emit progressChanged(0);

    BlankReport &report = blankReport();
    const NandChipGeometry target = geometryOf(chip);
    QByteArray block(int(chip.blockSize), char(0xFF));
    RepeatedReader reader(Reads, false);
    const ChunkAddresses blocks(chip.blockStart, std::uint64_t(chip.blockEnd) + 1, 1);
    PhaseRunner phase(*this, AbortOnError != 0, progress);
    const bool wentThrough = phase.run(blocks, [&](std::uint64_t at) {
        const auto b = static_cast<std::uint32_t>(at);
        emit statusTextAdded(tr("Checking block %1").arg(b));
        const RepeatedReader::Outcome read =
            readChunk(reader, number, b, 0, block.data(), chip.blockSize, [&](char *into) {
                std::fill(into, into + chip.blockSize, char(0xFF));
                return ReadNandBlock(link, target, b, into);
            });
        if (read == RepeatedReader::Outcome::Stopped)
            return StepOutcome::Stopped;
        addWorkDone(number, chip.blockSize, 1);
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
            if (pagesWritten++ == 0)
                emit statusTextAdded(tr("Block %1@NAND %2 is not blank: page %3 holds %4 bytes other than 0xFF, "
                                        "the first at offset 0x%5 (0x%6)")
                                         .arg(b)
                                         .arg(number)
                                         .arg(page)
                                         .arg(scan.bytes)
                                         .arg(scan.first, 0, 16)
                                         .arg(scan.value, 2, 16, QLatin1Char('0')));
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
        recordFailure(number, b, JobFailureKind::NotBlank);
        return StepOutcome::Failed;
    });
    return chipEnded(wentThrough);
}
