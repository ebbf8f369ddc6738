// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorBlankCheckThread.h"

#include "results/BlockCompare.h"
#include "jobs/core/PhaseRunner.h"
#include "options/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

// Reads the work range block by block and records which blocks hold only 0xFF. The range is
// checked against the address limit before the map is drawn or the bus taken over; then
// PhaseRunner calls the step for the blocks. Each step reads through readBlock(), scans the bytes
// and updates the shared BlankReport, the block map and the status lines. A block with other bytes
// ends as Failed, with its first such address recorded.
NorBlankCheckThread::NorBlankCheckThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams)
{
    setOperation(JobOperation::NorBlankCheck);
}

void NorBlankCheckThread::doWork()
{
    const std::vector<NorBlock> blocks = rangeBlocks();
    emit progressRangeChanged(0, int(blocks.size()));
    emit progressChanged(0);
    if (refuseBeyondAddressLimit(walkEnd()))
        return;
    std::uint64_t planned = 0;
    for (const NorBlock &block : blocks)
        planned += block.size;
    planWork(0, planned, blocks.size());

    reportLayoutMismatch(walkStart(), walkEnd());
    mapBlocks(blocks);
    handOver();

    BlankReport &report = blankReport();
    report.ran = true;
    QByteArray chip;
    RepeatedReader reader(Reads, Double != 0);
    int progress = 0;
    PhaseRunner phase(*this, AbortOnError != 0, progress);
    const bool wentThrough = phase.run(blocks, [&](const NorBlock &block) {
        emit statusTextAdded(tr("Checking address 0x%1 (%2)").arg(block.address, 0, 16).arg(formatSize(block.size)));
        // A stopped read leaves before blocksChecked is raised, so the final line counts only
        // blocks that were really scanned.
        if (readBlock(reader, block, chip) == RepeatedReader::Outcome::Stopped)
            return StepOutcome::Stopped;
        ++report.blocksChecked;
        const BlankScan scan = scanBlank(chip.constData(), block.size);
        if (scan.blank()) {
            ++report.blankBlocks;
            markBlock(0, block.address, BlockState::Erased);
            return StepOutcome::Done;
        }
        markBlock(0, block.address, BlockState::Good);
        // The scan gives an offset within the block: block 0x20000 with first 0x10 is reported at
        // 0x20010.
        const std::uint32_t first = block.address + scan.first;
        ++report.placesNotBlank;
        // The list of places is capped at KeptPlaces, while placesNotBlank above goes on counting.
        if (report.notBlank.size() < BlankReport::KeptPlaces)
            report.notBlank.push_back(NonBlankPlace{0, block.address, 0, first, scan.value, scan.bytes});
        emit statusTextAdded(tr("Address 0x%1 is not blank: %2 bytes other than 0xFF, the first at 0x%3 (0x%4)")
                                 .arg(block.address, 0, 16)
                                 .arg(scan.bytes)
                                 .arg(first, 0, 16)
                                 .arg(scan.value, 2, 16, QLatin1Char('0')));
        recordFailure(0, first, JobFailureKind::NotBlank);
        return StepOutcome::Failed;
    });
    // A run that ended early still gets its count, unless it ended before any block was scanned.
    if (wentThrough || report.blocksChecked > 0)
        emit statusTextAdded(tr("%1 of %2 blocks blank").arg(report.blankBlocks).arg(report.blocksChecked));
}
