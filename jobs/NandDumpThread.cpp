// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NandDumpThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"
#include "jobs/FileDigest.h"
#include "jobs/NandChipFiles.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace {

// 0xFF is what erased NAND reads as, so bytes a read does not fill look like blank flash.
QByteArray blankBlock(std::uint32_t size)
{
    return QByteArray(int(size), char(0xFF));
}

} // namespace

NandDumpThread::NandDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name))
{
    setOperation(JobOperation::NandDump);
}

// Both chips are checked before either is reset: with AbortOnError set, one refused geometry ends
// the job before any reset. Without it, the accepted chip is still dumped, alone.
void NandDumpThread::doWork()
{
    bool use[2] = {false, false};
    for (std::uint32_t position = 0; position < 2; ++position) {
        NandChipParams &chip = params.chip[position];
        if (!chip.enabled)
            continue;
        completeGeometry(chip, position);
        use[position] = acceptGeometry(chip);
        if (!use[position] && AbortOnError)
            return;
    }
    for (std::uint32_t position = 0; position < 2; ++position)
        if (use[position])
            resetChip(params.chip[position]);
    if (use[0] && use[1])
        dumpBothChips(params.chip[0], params.chip[1]);
    else if (use[0])
        processChip(params.chip[0]);
    else if (use[1])
        processChip(params.chip[1]);
}

bool NandDumpThread::appendBlock(QFile &file, FileDigest &digest, const QByteArray &block)
{
    // A block may fit the file's write buffer, where a full disk would only
    // show when the file is closed: flush to find out now.
    if (file.write(block) == block.size() && file.flush()) {
        // Added only once the write and the flush have succeeded, so the recorded size and digests
        // count whole blocks that the file took.
        digest.add(block);
        return true;
    }
    reportError(tr("Failed to write file %1: %2").arg(file.fileName(), file.errorString()));
    return false;
}

bool NandDumpThread::openForWriting(QFile &file)
{
    // Truncate drops the old contents, so a shorter dump over a longer file keeps none of its
    // tail.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    reportError(tr("Failed to open %1 for writing: %2").arg(file.fileName(), file.errorString()));
    return false;
}

// Verification here means reading a block from the chip twice and comparing the two; the file is
// not read back. The first read is the one stored. A write error later on is reported but still
// returns true.
bool NandDumpThread::processChip(NandChipParams chip)
{
    const NandChipGeometry target = geometryOf(chip);

    emit statusTextAdded(tr("Dumping NAND %1").arg(chip.chipIndex + 1));
    // One step per read: blocks 10 to 19 make 10 steps, or 20 with Verify.
    const int steps = int(rangeLength(chip)) * (Verify ? 2 : 1);
    emit progressRangeChanged(0, steps);
    int progress = 0;
    emit progressChanged(progress);

    const int number = int(chip.chipIndex) + 1;
    planWork(number, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));
    QFile file(chipFileName(fileName, chip.chipIndex));
    if (!openForWriting(file))
        return false;

    FileDigest digest;
    for (std::uint32_t b = chip.blockStart; b <= chip.blockEnd && !isCanceled(); ++b) {
        emit statusTextAdded(tr("Dumping block %1").arg(b));
        QByteArray first = blankBlock(chip.blockSize);
        // A read cut short by Cancel holds bytes that never arrived: drop it.
        if (!ReadNandBlock(link, target, b, first.data()) || isCanceled())
            break;
        emit progressChanged(++progress);

        if (Verify) {
            QByteArray second = blankBlock(chip.blockSize);
            if (!ReadNandBlock(link, target, b, second.data()) || isCanceled())
                break;
            emit progressChanged(++progress);
            if (first != second) {
                emit statusTextAdded(tr("Verification of block %1 failed").arg(b));
                recordFailure(number, b);
                // Leaving here skips the append, so the file ends just before the block that
                // failed. Without AbortOnError the first read is stored all the same, which keeps
                // later blocks at their offsets in the file.
                if (AbortOnError) {
                    recordAbort();
                    break;
                }
            }
        }
        if (!appendBlock(file, digest, first))
            break;
        addWorkDone(number, chip.blockSize, 1);
    }
    file.close();
    // Each way out of the loop leads here, so a cancelled or broken-off dump is also recorded,
    // with the digests of the blocks it did store.
    addFile(digest.record(file.fileName()));
    return true;
}

// Walks the two ranges in step, one block of each per pass, until the longer one ends. NAND 1
// blocks 0 to 9 with NAND 2 blocks 100 to 103 take 10 passes: four read pairs, then six read NAND
// 1 alone. With Verify that is 20 steps.
bool NandDumpThread::dumpBothChips(NandChipParams nand1, NandChipParams nand2)
{

    emit statusTextAdded(tr("Dumping NAND 1 & 2"));
    const std::uint32_t longest = std::max(rangeLength(nand1), rangeLength(nand2));
    const std::uint32_t steps = longest * (Verify ? 2 : 1);
    emit progressRangeChanged(0, int(steps));
    std::uint32_t s = 0;
    emit progressChanged(0);

    planWork(1, std::uint64_t(rangeLength(nand1)) * nand1.blockSize, rangeLength(nand1));
    planWork(2, std::uint64_t(rangeLength(nand2)) * nand2.blockSize, rangeLength(nand2));
    QFile file1(chipFileName(fileName, nand1.chipIndex));
    QFile file2(chipFileName(fileName, nand2.chipIndex));
    // If NAND 1's file does not open, the second is not tried, so an existing file of that name is
    // not truncated.
    if (!openForWriting(file1) || !openForWriting(file2))
        return false; // QFile closes whatever was opened
    FileDigest digest1;
    FileDigest digest2;
    const NandChipGeometry target1 = geometryOf(nand1);
    const NandChipGeometry target2 = geometryOf(nand2);

    // Reads whichever of the two blocks are in range; false when cancelled.
    auto readStep = [&](bool in1, bool in2, std::uint32_t i, std::uint32_t k, QByteArray &a, QByteArray &b) {
        if (in1 && in2)
            return ReadNandBlockPair(link, target1, i, a.data(), target2, k, b.data());
        if (in1)
            return ReadNandBlock(link, target1, i, a.data());
        // Here in2 must hold: the loop makes only as many passes as the longer range has blocks,
        // so at least one chip is in range.
        return ReadNandBlock(link, target2, k, b.data());
    };

    std::uint32_t i = nand1.blockStart;
    std::uint32_t k = nand2.blockStart;
    while (!isCanceled() && s < steps) {
        const bool in1 = i <= nand1.blockEnd;
        const bool in2 = k <= nand2.blockEnd;
        emit statusTextAdded(tr("Dumping block %1@NAND 1 and %2@NAND 2").arg(i).arg(k));
        QByteArray a = blankBlock(nand1.blockSize);
        QByteArray b = blankBlock(nand2.blockSize);
        if (!readStep(in1, in2, i, k, a, b) || isCanceled())
            break;
        emit progressChanged(int(++s));

        if (Verify) {
            QByteArray a2 = blankBlock(nand1.blockSize);
            QByteArray b2 = blankBlock(nand2.blockSize);
            if (!readStep(in1, in2, i, k, a2, b2) || isCanceled())
                break;
            emit progressChanged(int(++s));
            if (in1 && a != a2) {
                emit statusTextAdded(tr("Verification of block %1@NAND 1 failed").arg(i));
                recordFailure(1, i);
                // This leaves the whole loop before either append, so NAND 2's block of the same
                // pass is not stored either.
                if (AbortOnError) {
                    recordAbort();
                    break;
                }
            }
            if (in2 && b != b2) {
                emit statusTextAdded(tr("Verification of block %1@NAND 2 failed").arg(k));
                recordFailure(2, k);
                if (AbortOnError) {
                    recordAbort();
                    break;
                }
            }
        }
        // NAND 1's block is stored and counted first; if NAND 2's file then fails, NAND 1's file
        // is one pass ahead.
        if (in1 && !appendBlock(file1, digest1, a))
            break;
        if (in1)
            addWorkDone(1, nand1.blockSize, 1);
        if (in2 && !appendBlock(file2, digest2, b))
            break;
        if (in2)
            addWorkDone(2, nand2.blockSize, 1);
        // Both advance even past a finished range; in1 and in2 then keep that chip from being read
        // or stored.
        ++i;
        ++k;
    }
    file1.close();
    file2.close();
    addFile(digest1.record(file1.fileName()));
    addFile(digest2.record(file2.fileName()));
    return true;
}
