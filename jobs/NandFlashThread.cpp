// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NandFlashThread.h"
#include "jobs/SizeText.h"
#include "jobs/PhaseRunner.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"
#include "jobs/FileDigest.h"
#include "jobs/NandChipFiles.h"

#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

// Blocks must be added in ascending order, since contains does a binary search on m_blocks. One
// short block is enough to remember: only the last block of a file can come up short.
void BlockImageMap::add(std::uint32_t block, std::uint32_t length)
{
    m_blocks.push_back(block);
    if (length != m_blockSize) {
        m_shortBlock = block;
        m_shortLength = length;
        m_hasShort = true;
    }
}

bool BlockImageMap::contains(std::uint32_t block) const
{
    return std::binary_search(m_blocks.begin(), m_blocks.end(), block);
}

NandFlashThread::NandFlashThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name))
{
    setOperation(JobOperation::NandFlash);
}

// The image's first byte belongs to blockStart, not to block 0: with blocks of 131072 bytes from
// block 100 on, block 102 starts at offset 262144. Without Differential, each block the file
// reaches goes into the map and the chip is not read; with it, only those whose chip contents
// differ or could not be read. A cancel or read error leaves the map partial, which the caller
// must check for.
BlockImageMap NandFlashThread::collectBlocks(QFile &file, const NandChipParams &chip, int &progress,
                                             FileDigest *digest, DumpManifest *manifest)
{
    const NandChipGeometry target = geometryOf(chip);
    BlockImageMap map(chip.blockStart, chip.blockSize);
    QByteArray fromFile(int(chip.blockSize), char(0xFF));
    QByteArray fromChip(int(chip.blockSize), char(0xFF));

    file.seek(0);
    const int number = int(chip.chipIndex) + 1;
    for (std::uint32_t b = chip.blockStart; b <= chip.blockEnd && !mustStop(); ++b) {
        // An image of two and a half blocks gives two full reads, a half one, then 0, which ends
        // the walk.
        const qint64 got = file.read(fromFile.data(), chip.blockSize);
        // A read error is not the end of the file: the walk stops with the
        // error left on the file, and processChip touches nothing.
        if (got < 0) {
            reportFileError(tr("Failed to read block %1 from %2: %3").arg(b).arg(file.fileName(), file.errorString()),
                            FileError{file.fileName(), file.errorString()});
            break;
        }
        if (got == 0) {
            // Blocks the image does not reach are left as they are rather than
            // erased.
            emit statusTextAdded(tr("The file ends before block %1; blocks %1 to %2 are left unchanged")
                                     .arg(b)
                                     .arg(chip.blockEnd));
            break;
        }
        const auto length = std::uint32_t(got);
        // Only the length just read is digested: after a short read the buffer's tail still holds
        // the previous block. Blocks that Differential leaves out are digested too.
        if (digest)
            digest->add(fromFile.constData(), length);
        if (manifest) {
            const auto offset = std::uint64_t(map.fileOffset(b));
            manifest->addBlock(number, b, offset, length);
            manifest->feed(offset, fromFile.constData(), length);
        }
        if (length < chip.blockSize)
            emit statusTextAdded(tr("The file ends inside block %1; the rest of it is written as 0xFF").arg(b));

        if (!Differential) {
            map.add(b, length);
            continue;
        }
        reachPlace(number, b);
        emit statusTextAdded(tr("Reading block %1").arg(b));
        fromChip.fill(char(0xFF));
        // A read the link gave up on says nothing about the chip: the block is
        // written. A short block never equals the chip's: the lengths differ.
        const bool read = ReadNandBlock(link, target, b, fromChip.data());
        const bool same = read && length == chip.blockSize && fromChip == fromFile;
        if (!same)
            map.add(b, length);
        else
            markBlock(number, b, BlockState::Good);
        emit progressChanged(++progress);
    }
    return map;
}

// Blocks are read from the file again when needed, so the job does not hold the whole image.
// Filling first gives a short block its 0xFF tail: with a length of 1000, the bytes from 1000 on
// stay 0xFF. Getting fewer bytes than collectBlocks saw is an error, not a shorter block.
bool NandFlashThread::loadBlock(QFile &file, const BlockImageMap &map, std::uint32_t block, QByteArray &buffer)
{
    const std::uint32_t length = map.fileLength(block);
    buffer.fill(char(0xFF));
    if (file.seek(map.fileOffset(block)) && file.read(buffer.data(), length) == qint64(length))
        return true;
    reportFileError(tr("Failed to read block %1 from %2: %3").arg(block).arg(file.fileName(), file.errorString()),
                    FileError{file.fileName(), file.errorString()});
    return false;
}

// Completes its own copy of the record, so the caller's stays unchanged. Blocks 5 to 7 of 131072
// bytes take 393216.
std::uint64_t nandImageBytesTaken(NandChipParams chip, std::uint32_t chipPosition)
{
    completeGeometry(chip, chipPosition);
    // A reversed range would wrap the unsigned subtraction into a huge count; it takes nothing.
    if (chip.blockEnd < chip.blockStart)
        return 0;
    return std::uint64_t(chip.blockEnd + 1 - chip.blockStart) * chip.blockSize;
}

// Has to run before processChip, which follows the m_manifests pointer set here without a check.
// It goes through the enabled chips and ends at the first unusable image.
bool NandFlashThread::prepare()
{
    for (const NandChipParams &chip : enabledChips()) {
        const QString path = chipFileName(fileName, chip.chipIndex);
        if (!checkImageFile(path) || !checkImageLength(path, nandImageBytesTaken(chip, chip.chipIndex)))
            return false;
        m_manifests[chip.chipIndex] = &addImageManifest(path, int(chip.chipIndex) + 1);
    }
    return true;
}

// Works in passes over the map: collect, erase, program, and with Verify read back. Nothing is
// erased until the image has been read through once, and no block is programmed before the erase
// pass has ended.
StepOutcome NandFlashThread::processChip(NandChipParams chip)
{
    const NandChipGeometry target = geometryOf(chip);

    emit statusTextAdded(tr("Flashing NAND %1").arg(chip.chipIndex + 1));
    const int n = int(rangeLength(chip));
    emit progressRangeChanged(0, 2 * n + (Differential ? n : 0) + (Verify ? n : 0));
    int progress = 0;
    emit progressChanged(progress);

    const int number = int(chip.chipIndex) + 1;
    QFile file(chipFileName(fileName, chip.chipIndex));
    if (!file.open(QIODevice::ReadOnly)) {
        const FileError error{file.fileName(), file.errorString()};
        if (chip.chipIndex == 0)
            reportFileError(tr("Failed to open %1 for reading: %2").arg(error.path, error.reason), error);
        else
            reportFileError(tr("Failed to open %1 for reading: %2 (NAND %3 reads the chosen file's name with \".%4\" "
                               "appended)")
                                .arg(error.path, error.reason)
                                .arg(number)
                                .arg(chip.chipIndex),
                            error);
        return StepOutcome::Failed;
    }

    DumpManifest &manifest = *m_manifests[chip.chipIndex];
    describeForManifest(manifest, chip, false);
    // This is a copy, so the new entry reaches the manifest only through setJob.
    QJsonObject job = manifest.job();
    job.insert(QStringLiteral("differential"), Differential != 0);
    manifest.setJob(job);

    FileDigest digest;
    const BlockImageMap map = collectBlocks(file, chip, progress, &digest, &manifest);
    // A stopped walk leaves a partial map, which must not be flashed.
    if (mustStop())
        return StepOutcome::Stopped;
    // The file could not be read: this chip is left as it is.
    if (file.error() != QFileDevice::NoError)
        return StepOutcome::Done;
    const std::uint64_t taken = nandImageBytesTaken(chip, chip.chipIndex);
    // The test also keeps the unsigned subtraction from wrapping for a shorter file. A 400000-byte
    // image for a range of 393216 leaves out 6784 bytes.
    if (std::uint64_t(file.size()) > taken)
        addWarning(tr("The image is longer than the range: its last %1 are left out")
                       .arg(formatSize(std::uint64_t(file.size()) - taken)));
    addImageFile(file, digest, true);
    // Plans the blocks to be written, not the range, and whole blocks even where the file ends
    // inside one.
    planWork(number, std::uint64_t(map.size()) * chip.blockSize, map.size());
    if (map.isEmpty()) {
        emit statusTextAdded(tr("Nothing to flash!"));
        emit progressRangeChanged(0, n);
        emit progressChanged(n);
        return StepOutcome::Done;
    }

    const int m = int(map.size());
    // Replaces the first estimate now that the map is known. With Differential the n compare steps
    // come first, and erase, program and Verify get m each: n = 10 and m = 3 make 19 with Verify,
    // where the estimate was 40.
    emit progressRangeChanged(0, n + m + (Differential ? m : 0) + (Verify ? m : 0));
    emit progressChanged(progress);

    PhaseRunner phases(*this, AbortOnError != 0, progress);
    const bool erased = phases.run(map.blocks(), [&](std::uint32_t b) {
        reachPlace(number, b);
        emit statusTextAdded(tr("Erasing block %1").arg(b));
        // Bit 0 of the NAND status byte reports a failed operation.
        if (EraseNandBlock(link, target, b) & 1) {
            emit statusTextAdded(tr("Found bad block %1").arg(b));
            recordFailure(number, b, JobFailureKind::Erase);
            recordBadBlock(number, b, JobFailureKind::Erase);
            return StepOutcome::Failed;
        }
        return StepOutcome::Done;
    });
    if (!erased)
        return chipEnded(false);

    QByteArray image(int(chip.blockSize), char(0xFF));
    const bool programmed = phases.run(map.blocks(), [&](std::uint32_t b) {
        reachPlace(number, b);
        emit statusTextAdded(tr("Flashing block %1").arg(b));
        // The erase pass is already over, so a file error here leaves this block unprogrammed.
        if (!loadBlock(file, map, b, image))
            return StepOutcome::Stopped;
        // This result hides the outer variable of the same name, which is the verdict on the whole
        // pass.
        const NandProgramResult programmed = ProgramNandBlock(link, target, b, image.constData());
        if (!programmed.complete) {
            // The block may be half-written: it failed, whatever cut the answer.
            emit statusTextAdded(tr("Block %1 may be half-written: its status did not arrive").arg(b));
            recordFailure(number, b);
            markBlock(number, b, BlockState::Failed);
            return StepOutcome::Failed;
        }
        // Reached only with a status in hand; a block the chip calls failed counts as done and as
        // a failure.
        addWorkDone(number, chip.blockSize, 1);
        if (programmed.failed()) {
            emit statusTextAdded(tr("Found bad block %1").arg(b));
            recordFailure(number, b, JobFailureKind::Program);
            recordBadBlock(number, b, JobFailureKind::Program);
            return StepOutcome::Failed;
        }
        // Verified blocks are marked by what the read-back finds.
        if (!Verify)
            markBlock(number, b, BlockState::Good);
        return StepOutcome::Done;
    });
    if (!programmed)
        return chipEnded(false);
    if (!Verify)
        return StepOutcome::Done;

    QByteArray fromChip(int(chip.blockSize), char(0xFF));
    const bool verified = phases.run(map.blocks(), [&](std::uint32_t b) {
        reachPlace(number, b);
        emit statusTextAdded(tr("Verifying block %1").arg(b));
        // The expected bytes come from the file again through loadBlock, with the same padding as
        // when they were programmed.
        if (!loadBlock(file, map, b, image))
            return StepOutcome::Stopped;
        fromChip.fill(char(0xFF));
        if (!readDone(ReadNandBlock(link, target, b, fromChip.data()), number, b))
            return StepOutcome::Stopped;
        // A block the file ends inside was written padded with 0xFF, and is
        // compared so.
        const bool same = fromChip == image;
        if (!same) {
            emit statusTextAdded(tr("Verification of block %1 failed").arg(b));
            recordFailure(number, b);
            markBlock(number, b, BlockState::Differs);
            return StepOutcome::Failed;
        }
        markBlock(number, b, BlockState::Good);
        return StepOutcome::Done;
    });
    return chipEnded(verified);
}
