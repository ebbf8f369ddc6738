// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandFlashThread.h"
#include "options/SizeText.h"
#include "jobs/core/PhaseRunner.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"
#include "files/FileDigest.h"
#include "files/NandChipFiles.h"

#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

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
    keepMarkedBlocksInPlace();
}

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
        if (digest)
            digest->add(fromFile.constData(), length);
        if (manifest) {
            const auto offset = std::uint64_t(map.fileOffset(b));
            manifest->addBlock(number, b, offset, length);
            manifest->feed(offset, fromFile.constData(), length);
        }
        if (length < chip.blockSize)
            emit statusTextAdded(tr("The file ends inside block %1; the rest of it is written as 0xFF").arg(b));
        // A marked block kept in place is neither erased nor written; the
        // image's bytes for it are passed over.
        if (skipsBlock(chip, b))
            continue;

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

std::uint64_t nandImageBytesTaken(NandChipParams chip, std::uint32_t chipPosition)
{
    completeGeometry(chip, chipPosition);
    if (chip.blockEnd < chip.blockStart)
        return 0;
    return std::uint64_t(chip.blockEnd + 1 - chip.blockStart) * chip.blockSize;
}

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

NandFlashThread::Start NandFlashThread::startChip(const NandChipParams &chip, ChipWork &work, QFile &file,
                                                  int &progress, StepOutcome &outcome)
{
    const int n = int(rangeLength(chip));
    const int number = int(chip.chipIndex) + 1;
    work.chip = chip;
    work.target = geometryOf(chip);
    work.file = &file;
    work.number = number;
    file.setFileName(chipFileName(fileName, chip.chipIndex));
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
        outcome = StepOutcome::Failed;
        return Start::Stop;
    }

    DumpManifest &manifest = *m_manifests[chip.chipIndex];
    describeForManifest(manifest, chip, false);
    QJsonObject job = manifest.job();
    job.insert(QStringLiteral("differential"), Differential != 0);
    manifest.setJob(job);

    FileDigest digest;
    work.map = collectBlocks(file, chip, progress, &digest, &manifest);
    outcome = StepOutcome::Done;
    if (mustStop()) {
        outcome = StepOutcome::Stopped;
        return Start::Stop;
    }
    // The file could not be read: this chip is left as it is.
    if (file.error() != QFileDevice::NoError)
        return Start::Nothing;
    const std::uint64_t taken = nandImageBytesTaken(chip, chip.chipIndex);
    if (std::uint64_t(file.size()) > taken)
        addWarning(tr("The image is longer than the range: its last %1 are left out")
                       .arg(formatSize(std::uint64_t(file.size()) - taken)));
    addImageFile(file, digest, true);
    planWork(number, std::uint64_t(work.map.size()) * chip.blockSize, work.map.size());
    if (work.map.isEmpty()) {
        emit statusTextAdded(tr("Nothing to flash!"));
        emit progressRangeChanged(0, n);
        emit progressChanged(n);
        return Start::Nothing;
    }
    return Start::Go;
}

StepOutcome NandFlashThread::processChip(NandChipParams chip)
{
    emit statusTextAdded(tr("Flashing NAND %1").arg(chip.chipIndex + 1));
    const int n = int(rangeLength(chip));
    emit progressRangeChanged(0, 2 * n + (Differential ? n : 0) + (Verify ? n : 0));
    int progress = 0;
    emit progressChanged(progress);

    ChipWork work;
    QFile file;
    StepOutcome outcome = StepOutcome::Done;
    const Start start = startChip(chip, work, file, progress, outcome);
    if (start != Start::Go)
        return start == Start::Stop ? outcome : StepOutcome::Done;

    const int m = int(work.map.size());
    emit progressRangeChanged(0, n + m + (Differential ? m : 0) + (Verify ? m : 0));
    emit progressChanged(progress);
    return flashPhases(work, progress);
}

StepOutcome NandFlashThread::flashPhases(ChipWork &work, int &progress)
{
    const NandChipParams &chip = work.chip;
    const NandChipGeometry &target = work.target;
    const BlockImageMap &map = work.map;
    QFile &file = *work.file;
    const int number = work.number;
    NandBusyTimes &times = chipSet.times(positionOf(chip));

    PhaseRunner phases(*this, AbortOnError != 0, progress);
    const bool erased = phases.run(map.blocks(), [&](std::uint32_t b) {
        reachPlace(number, b);
        emit statusTextAdded(tr("Erasing block %1").arg(b));
        const std::uint8_t status = EraseNandBlock(link, target, b, times);
        if (!NandStatusArrived(status)) {
            emit statusTextAdded(tr("Block %1 may be half-erased: its status did not arrive").arg(b));
            recordFailure(number, b);
            markBlock(number, b, BlockState::Failed);
            return StepOutcome::Failed;
        }
        if (status & 1) {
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
        if (!loadBlock(file, map, b, image))
            return StepOutcome::Stopped;
        const NandProgramResult programmed = ProgramNandBlock(link, target, b, image.constData(), times);
        if (!programmed.complete) {
            // The block may be half-written: it failed, whatever cut the answer.
            emit statusTextAdded(tr("Block %1 may be half-written: its status did not arrive").arg(b));
            recordFailure(number, b);
            markBlock(number, b, BlockState::Failed);
            return StepOutcome::Failed;
        }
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

void NandFlashThread::processChips(const std::vector<NandChipParams> &chips)
{
    if (chipSet.sideBySide())
        flashBothChips(chips);
    else
        NandCommonThread::processChips(chips);
}

void NandFlashThread::flashBothChips(const std::vector<NandChipParams> &chips)
{
    emit statusTextAdded(tr("Flashing NAND 1 & 2"));
    int units = 0;
    for (const NandChipParams &chip : chips) {
        const int n = int(rangeLength(chip));
        units += 2 * n + (Differential ? n : 0) + (Verify ? n : 0);
    }
    emit progressRangeChanged(0, units);
    int progress = 0;
    emit progressChanged(progress);

    ChipWork work[2];
    QFile files[2];
    Start start[2];
    for (int c = 0; c < 2; ++c) {
        StepOutcome outcome = StepOutcome::Done;
        start[c] = startChip(chips[std::size_t(c)], work[c], files[c], progress, outcome);
        // A chip whose file cannot be used is left as it is; under
        // AbortOnError it ends the job, as it ends the chip loop.
        if (start[c] == Start::Stop && (outcome == StepOutcome::Stopped || AbortOnError)) {
            if (outcome == StepOutcome::Failed)
                recordAbort();
            return;
        }
    }
    if (start[0] == Start::Go && start[1] == Start::Go) {
        units = 0;
        for (const ChipWork &w : work) {
            const int m = int(w.map.size());
            units += (Differential ? int(rangeLength(w.chip)) : 0) + 2 * m + (Verify ? m : 0);
        }
        emit progressRangeChanged(0, units);
        emit progressChanged(progress);
        flashPairPhases(work, progress);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        if (start[c] == Start::Go && flashPhases(work[c], progress) == StepOutcome::Stopped)
            return;
    }
}

namespace {

NandSetStep bothBlocks(const std::uint32_t *block)
{
    NandSetStep step;
    step.on[0] = step.on[1] = true;
    step.block[0] = block[0];
    step.block[1] = block[1];
    return step;
}

} // namespace

void NandFlashThread::flashPairPhases(ChipWork (&work)[2], int &progress)
{
    // A chip whose failure ends its work (AbortOnError) leaves the other
    // going on, as it would one chip after the other.
    bool going[2] = {true, true};
    const std::size_t steps = std::max(work[0].map.size(), work[1].map.size());
    QByteArray image[2] = {QByteArray(int(work[0].chip.blockSize), char(0xFF)),
                           QByteArray(int(work[1].chip.blockSize), char(0xFF))};
    QByteArray fromChip[2] = {image[0], image[1]};

    // Runs one pass: `pass(block, on)` works on the blocks of step k of each
    // chip still going and returns the chips that failed.
    auto runPass = [&](const QString &line, auto &&pass) {
        for (std::size_t k = 0; k < steps; ++k) {
            if (mustStop())
                return false;
            std::uint32_t block[2] = {0, 0};
            bool on[2];
            for (int c = 0; c < 2; ++c) {
                on[c] = going[c] && k < work[c].map.size();
                if (!on[c])
                    continue;
                block[c] = work[c].map.blocks()[k];
                reachPlace(work[c].number, block[c]);
                emit statusTextAdded(line.arg(block[c]).arg(work[c].number));
            }
            if (!on[0] && !on[1])
                continue;
            bool failed[2] = {false, false};
            if (!pass(block, on, failed))
                return false;
            progress += int(on[0]) + int(on[1]);
            emit progressChanged(progress);
            for (int c = 0; c < 2; ++c) {
                if (failed[c] && AbortOnError) {
                    recordAbort();
                    going[c] = false;
                }
            }
        }
        return !mustStop();
    };

    const bool erased = runPass(tr("Erasing block %1@NAND %2"), [&](const std::uint32_t *block, const bool *on, bool *failed) {
        std::uint8_t status[2] = {0, 0};
        if (on[0] && on[1]) {
            chipSet.erase(link, bothBlocks(block), status);
        } else {
            const int c = on[0] ? 0 : 1;
            status[c] = EraseNandBlock(link, work[c].target, block[c], chipSet.times(std::size_t(c)));
        }
        for (int c = 0; c < 2; ++c) {
            if (on[c] && !NandStatusArrived(status[c])) {
                emit statusTextAdded(tr("Block %1@NAND %2 may be half-erased: its status did not arrive")
                                         .arg(block[c])
                                         .arg(work[c].number));
                recordFailure(work[c].number, block[c]);
                markBlock(work[c].number, block[c], BlockState::Failed);
                failed[c] = true;
            } else if (on[c] && (status[c] & 1)) {
                emit statusTextAdded(tr("Found bad block %1@NAND %2").arg(block[c]).arg(work[c].number));
                recordFailure(work[c].number, block[c], JobFailureKind::Erase);
                recordBadBlock(work[c].number, block[c], JobFailureKind::Erase);
                failed[c] = true;
            }
        }
        return true;
    });
    if (!erased)
        return;

    auto load = [&](const std::uint32_t *block, const bool *on) {
        for (int c = 0; c < 2; ++c) {
            if (on[c] && !loadBlock(*work[c].file, work[c].map, block[c], image[c]))
                return false;
        }
        return true;
    };

    const bool programmed = runPass(tr("Flashing block %1@NAND %2"), [&](const std::uint32_t *block, const bool *on, bool *failed) {
        if (!load(block, on))
            return false;
        NandProgramResult result[2];
        if (on[0] && on[1]) {
            const std::uint8_t *const from[2] = {reinterpret_cast<const std::uint8_t *>(image[0].constData()),
                                                 reinterpret_cast<const std::uint8_t *>(image[1].constData())};
            chipSet.program(link, bothBlocks(block), from, result);
        } else {
            const int c = on[0] ? 0 : 1;
            result[c] = ProgramNandBlock(link, work[c].target, block[c], image[c].constData(), chipSet.times(std::size_t(c)));
        }
        for (int c = 0; c < 2; ++c) {
            if (!on[c])
                continue;
            if (!result[c].complete) {
                emit statusTextAdded(tr("Block %1@NAND %2 may be half-written: its status did not arrive")
                                         .arg(block[c])
                                         .arg(work[c].number));
                recordFailure(work[c].number, block[c]);
                markBlock(work[c].number, block[c], BlockState::Failed);
                failed[c] = true;
                continue;
            }
            addWorkDone(work[c].number, work[c].chip.blockSize, 1);
            if (result[c].failed()) {
                emit statusTextAdded(tr("Found bad block %1@NAND %2").arg(block[c]).arg(work[c].number));
                recordFailure(work[c].number, block[c], JobFailureKind::Program);
                recordBadBlock(work[c].number, block[c], JobFailureKind::Program);
                failed[c] = true;
            } else if (!Verify) {
                // Verified blocks are marked by what the read-back finds.
                markBlock(work[c].number, block[c], BlockState::Good);
            }
        }
        return true;
    });
    if (!programmed || !Verify)
        return;

    runPass(tr("Verifying block %1@NAND %2"), [&](const std::uint32_t *block, const bool *on, bool *failed) {
        if (!load(block, on))
            return false;
        for (int c = 0; c < 2; ++c)
            fromChip[c].fill(char(0xFF));
        bool whole;
        if (on[0] && on[1]) {
            std::uint8_t *into[2] = {reinterpret_cast<std::uint8_t *>(fromChip[0].data()),
                                     reinterpret_cast<std::uint8_t *>(fromChip[1].data())};
            whole = readDone(chipSet.read(link, bothBlocks(block), into), work[0].number, block[0]);
        } else {
            const int c = on[0] ? 0 : 1;
            whole = readDone(ReadNandBlock(link, work[c].target, block[c], fromChip[c].data()), work[c].number,
                             block[c]);
        }
        if (!whole)
            return false;
        for (int c = 0; c < 2; ++c) {
            // A block the file ends inside was written padded with 0xFF, and
            // is compared so.
            if (!on[c])
                continue;
            if (fromChip[c] != image[c]) {
                emit statusTextAdded(tr("Verification of block %1@NAND %2 failed").arg(block[c]).arg(work[c].number));
                recordFailure(work[c].number, block[c]);
                markBlock(work[c].number, block[c], BlockState::Differs);
                failed[c] = true;
            } else {
                markBlock(work[c].number, block[c], BlockState::Good);
            }
        }
        return true;
    });
}
