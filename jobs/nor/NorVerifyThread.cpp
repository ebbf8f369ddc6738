// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorVerifyThread.h"

#include "chips/AddressAlias.h"
#include "results/BlockCompare.h"
#include "files/FileDigest.h"
#include "results/LineHints.h"
#include "jobs/core/PhaseRunner.h"
#include "options/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

// Walks the range once, reading each block from the file and from the chip and comparing the two.
// A Pass carries the digest, the buffers and the address line evidence from block to block, and
// the closing warnings are drawn from it after the walk. Without rangeSync the file is read
// straight through, so the blocks must be visited in the order rangeBlocks() gives them.
NorVerifyThread::NorVerifyThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorVerify);
}

bool NorVerifyThread::prepare()
{
    if (!checkImageFile(fileName))
        return false;
    const std::vector<NorBlock> blocks = rangeBlocks();
    // An empty range has no front() to look at, so it passes here.
    if (blocks.empty())
        return true;
    const NorBlock &first = blocks.front();
    // The file offset where the first block ends. For a block of 0x10000 bytes at 0x20000 that is
    // 0x30000 with rangeSync and 0x10000 without. The sum is made in 64 bits, so a block at the
    // top of a 32-bit address space does not wrap.
    return checkVerifyImage(fileName, std::uint64_t(params.rangeSync ? first.address : 0) + first.size);
}

// One pass over the range: what it carries from block to block.
struct NorVerifyThread::Pass
{
    Pass(std::uint32_t reads, bool wide, std::uint64_t chipSize) : reader(reads, wide), aliases(chipSize, wide) {}

    FileDigest digest;
    QByteArray expected;
    QByteArray chip;
    RepeatedReader reader;
    AddressAliasFinder aliases;
    // Set once a read finds no bytes left; an image that ends inside the last block leaves it
    // false.
    bool imageEnded = false;
};

void NorVerifyThread::doWork()
{
    const std::vector<NorBlock> blocks = rangeBlocks();
    emit progressRangeChanged(0, int(blocks.size()));
    emit progressChanged(0);
    if (refuseBeyondAddressLimit(walkEnd()))
        return;

    QFile file(fileName);
    if (!openImage(file))
        return;
    const std::uint64_t rangeBytes = planComparison(blocks, std::uint64_t(file.size()));

    reportLayoutMismatch(walkStart(), walkEnd());
    mapBlocks(blocks);
    handOver();

    // A size exponent of 23 gives 8 MiB. One outside 0 to 39 gives 0 instead of an undefined or
    // absurd shift.
    const std::uint64_t chipSize =
        params.deviceSizeLog2 >= 0 && params.deviceSizeLog2 < 40 ? std::uint64_t(1) << params.deviceSizeLog2 : 0;
    Pass pass(Reads, Double != 0, chipSize);
    int progress = 0;
    PhaseRunner phase(*this, AbortOnError != 0, progress);
    const bool wentThrough =
        phase.run(blocks, [&](const NorBlock &block) { return compareWithImage(file, block, pass); });
    // An open address line garbles every line's bits: its own hint says more.
    const QStringList aliasHints = pass.aliases.hints();
    for (const QString &hint : aliasHints.isEmpty() ? dataLineHints(verifyReport(), Double ? 16 : 8) : aliasHints)
        addWarning(hint);
    // The hints above are given even for a walk cut short. What follows needs a whole one, since
    // the digest would otherwise cover only part of the image.
    if (!wentThrough)
        return;
    // The digest counts file bytes without padding: a 100 KiB image over three 64 KiB blocks
    // leaves 100 of 192 KiB.
    if (pass.digest.size() < rangeBytes)
        addWarning(tr("The image covers %1 of the range's %2; the rest was not compared")
                       .arg(formatSize(pass.digest.size()), formatSize(rangeBytes)));
    // With rangeSync the digest holds only what was read at the range's addresses, so its size
    // says nothing about the file's tail.
    if (!pass.imageEnded && !params.rangeSync && std::uint64_t(file.size()) > pass.digest.size())
        addWarning(tr("The image is longer than the range: its last %1 were not compared")
                       .arg(formatSize(std::uint64_t(file.size()) - pass.digest.size())));
    addFile(pass.digest.record(fileName));
}

std::uint64_t NorVerifyThread::planComparison(const std::vector<NorBlock> &blocks, std::uint64_t fileSize)
{
    // The blocks the image reaches: those past its end are not compared.
    std::uint64_t planned = 0;
    std::uint64_t plannedBlocks = 0;
    std::uint64_t rangeBytes = 0;
    std::uint64_t fileOffset = 0;
    for (const NorBlock &block : blocks) {
        const std::uint64_t at = params.rangeSync ? block.address : fileOffset;
        // A block the image only partly fills counts whole, because the chip is read for all of
        // it. With 64 KiB blocks and a 100 KiB file, the blocks at 0 and 64 KiB count and the one
        // at 128 KiB does not, so 128 KiB are planned.
        if (at < fileSize) {
            planned += block.size;
            ++plannedBlocks;
        }
        fileOffset += block.size;
        rangeBytes += block.size;
    }
    planWork(0, planned, plannedBlocks);
    return rangeBytes;
}

StepOutcome NorVerifyThread::compareWithImage(QFile &file, const NorBlock &block, Pass &pass)
{
    if (params.rangeSync)
        file.seek(block.address);
    QByteArray &expected = pass.expected;
    expected = file.read(block.size);
    // A read error would otherwise pass for the end of the file.
    if (file.error() != QFileDevice::NoError) {
        reportFileError(tr("Failed to read file %1: %2").arg(fileName, file.errorString()),
                        FileError{fileName, file.errorString()});
        return StepOutcome::Stopped;
    }
    // Past the image's end there is nothing to compare: the block counts as done and the chip is
    // not read.
    if (expected.isEmpty()) {
        pass.imageEnded = true;
        return StepOutcome::Done;
    }
    // Added before the padding below, so the recorded digest is that of the file's own bytes.
    pass.digest.add(expected);
    // In the 100 KiB example the second block gets 36 KiB from the file and 28 KiB of 0xFF, the
    // value of erased flash.
    if (std::uint32_t(expected.size()) < block.size)
        expected.append(QByteArray(int(block.size - std::uint32_t(expected.size())), char(0xFF)));

    reachPlace(0, block.address);
    emit statusTextAdded(tr("Verifying address 0x%1 (%2)").arg(block.address, 0, 16).arg(formatSize(block.size)));
    if (readBlock(pass.reader, block, pass.chip) == RepeatedReader::Outcome::Stopped)
        return StepOutcome::Stopped;
    // Fed with what the chip returned, before the comparison, so matching blocks count as evidence
    // too.
    pass.aliases.feed(block.address, pass.chip.constData(), block.size);
    const BlockDifference difference = compareBlock(verifyReport(), 0, block.address, expected.constData(),
                                                    pass.chip.constData(), block.size, block.address, Double != 0);
    if (difference.bytes == 0) {
        markBlock(0, block.address, BlockState::Good);
        return StepOutcome::Done;
    }
    markBlock(0, block.address, BlockState::Differs);
    emit statusTextAdded(tr("Verification of address 0x%1 failed: %2 bytes differ, the first at 0x%3")
                             .arg(block.address, 0, 16)
                             .arg(difference.bytes)
                             .arg(difference.firstAddress, 0, 16));
    recordFailure(0, difference.firstAddress);
    // A difference is Failed; Stopped is kept for an unreadable file or an interrupted chip read.
    return StepOutcome::Failed;
}
