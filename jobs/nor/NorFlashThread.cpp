// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorFlashThread.h"
#include "jobs/core/PhaseRunner.h"

#include "files/FileDigest.h"
#include "options/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>

namespace {

// Writes an image file into the erase blocks of the work range. buildPlan() reads the file once,
// block by block, into a plan keyed by block address; with Differential it also reads the chip and
// leaves out the blocks that already match. The whole plan is then erased, programmed and, with
// Verify, read back, in separate phases that need only the bytes the plan holds. The layout has to
// be settled before anything is planned, and the locks released before the first erase. One
// progress counter runs on from planning into the phases.
bool allErased(const QByteArray &data)
{
    return std::all_of(data.cbegin(), data.cend(), [](char c) { return c == char(0xFF); });
}

} // namespace

// Gives exactly length bytes: longer data is cut, shorter data is filled up with 0xFF, the erased
// state. For a block of 0x20000 bytes with 0x5000 bytes of file data, 0x1B000 bytes of 0xFF are
// appended.
QByteArray NorFlashBlock::image() const
{
    if (std::uint32_t(fileData.size()) >= length)
        return fileData.left(int(length));
    QByteArray padded = fileData;
    padded.append(QByteArray(int(length - std::uint32_t(padded.size())), char(0xFF)));
    return padded;
}

// How far into the file the walk reads. For two 0x10000-byte blocks from 0x40000 on, this is
// 0x60000 with rangeSync, where file offsets equal chip addresses, and 0x20000 without it, where
// the blocks are read back to back. A range without blocks gives 0.
std::uint64_t norImageBytesTaken(const NorJobParams &params)
{
    std::uint64_t taken = 0;
    walkNorBlocks(params, [] { return false; }, [&](NorBlock block) {
        // At the range's own addresses the file is read up to the range's end.
        taken = params.rangeSync ? std::uint64_t(block.address) + block.size : taken + block.size;
        return true;
    });
    return taken;
}

bool NorFlashThread::prepare()
{
    // A job that takes the chips' layout learns its range on the board.
    const std::uint64_t taken = layoutPolicy() == NorLayoutPolicy::UseChip ? UINT64_MAX : norImageBytesTaken(params);
    m_manifest = &addImageManifest(fileName, 0);
    return checkImageFile(fileName) && checkImageLength(fileName, taken);
}

NorFlashThread::NorFlashThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorFlash);
}

void NorFlashThread::doWork()
{
    if (!settleChipLayout())
        return;
    // The length check in prepare() used the range known at that time. Once the chips' layout may
    // have replaced it, the blocks can take a different part of the file, so the check is made
    // again before the chip is changed.
    if ((layoutPolicy() == NorLayoutPolicy::UseChip || tookChipLayout())
        && !checkImageLength(fileName, norImageBytesTaken(params)))
        return;
    const int total = int(norTotalBlocks(params));

    // An upper bound until the plan is known: erase and program take one step a block, compare and
    // verify one more each. With 10 blocks and both options this is 40; startPlan() sets the final
    // range.
    emit progressRangeChanged(0, 2 * total + (Differential ? total : 0) + (Verify ? total : 0));
    emit progressChanged(0);

    if (refuseBeyondAddressLimit(walkEnd()))
        return;

    QFile file(fileName);
    if (!openImage(file))
        return;

    reportLayoutMismatch(walkStart(), walkEnd());
    handOver();

    m_manifest->setChip(manifestChip());
    QJsonObject job = manifestJob();
    job.insert(QStringLiteral("differential"), Differential != 0);
    m_manifest->setJob(job);

    NorFlashPlan plan;
    int counter = 0;
    const bool fileRead = buildPlan(file, plan, counter);
    file.close();

    // A stop during planning leaves fileRead true with only part of the blocks planned, so
    // mustStop() is asked first: a partial plan must not be flashed.
    if (mustStop() || !fileRead || !startPlan(plan, total, counter))
        return;

    // Erase and programming are paced by the chip's own times.
    const NorErasePolling polling = erasePolling();
    // Holds the blocks found erased too, since they skip the erase but are still programmed.
    std::vector<std::uint32_t> planned;
    for (const auto &entry : plan)
        planned.push_back(entry.first);
    if (!releaseBlocksForWriting(planned))
        return;
    // Starts at the steps the comparison used up, so the bar goes on from there. A phase that does
    // not go through ends the job before the next one begins.
    PhaseRunner phases(*this, AbortOnError != 0, counter);
    if (!phases.run(plan, [&](const auto &entry) { return eraseBlock(entry.first, entry.second, polling); }))
        return;
    if (!phases.run(plan, [&](const auto &entry) { return programBlock(entry.first, entry.second); }) || !Verify)
        return;
    phases.run(plan, [&](const auto &entry) { return verifyBlock(entry.first, entry.second); });
}

// Fits the work total and the bar to the plan and returns false when there is nothing to do. With
// 10 blocks compared, 3 of them planned and Verify on, the bar's range becomes 10 + 2 * 3 + 3 =
// 19.
bool NorFlashThread::startPlan(const NorFlashPlan &plan, int total, int counter)
{
    std::uint64_t planned = 0;
    for (const auto &entry : plan)
        planned += entry.second.length;
    planWork(0, planned, plan.size());

    // Reached with Differential when the blocks read match the image. The bar is set to full, as
    // no phase will move it.
    if (plan.empty()) {
        emit statusTextAdded(tr("Nothing to flash!"));
        emit progressRangeChanged(0, total);
        emit progressChanged(total);
        return false;
    }

    const int n = int(plan.size());
    emit progressRangeChanged(0, counter + 2 * n + (Verify ? n : 0));
    emit progressChanged(counter);
    return true;
}

StepOutcome NorFlashThread::eraseBlock(std::uint32_t address, const NorFlashBlock &block,
                                       const NorErasePolling &polling)
{
    // Set only by a differential comparison that read the block as all 0xFF. It still counts as a
    // step done, which keeps the bar's total right.
    if (block.erased)
        return StepOutcome::Done;
    reachPlace(0, address);
    emit statusTextAdded(tr("Erasing address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
    if (commandSet() == NorCommandSet::Intel)
        return reportIntelOutcome(EraseIntelBlock(link, bus, address, polling), JobFailureKind::Erase);
    const NorEraseResult result = EraseNorBlock(link, bus, address, polling);
    if (result == NorEraseResult::Canceled)
        return StepOutcome::Stopped;
    if (result != NorEraseResult::Done) {
        emit statusTextAdded(tr("Erase of address 0x%1 did not finish").arg(address, 0, 16));
        recordFailure(0, address, JobFailureKind::Erase);
        return StepOutcome::Failed;
    }
    return StepOutcome::Done;
}

StepOutcome NorFlashThread::programBlock(std::uint32_t address, const NorFlashBlock &block)
{
    reachPlace(0, address);
    emit statusTextAdded(tr("Flashing address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
    // The file may end inside this block: the rest stays erased.
    const QByteArray image = block.image();
    if (commandSet() == NorCommandSet::Intel) {
        const StepOutcome outcome = reportIntelOutcome(
            ProgramIntel(link, bus, address, image.constData(), block.length), JobFailureKind::Program);
        // Work is counted in the program phase, not in the erase phase, so a block's bytes enter
        // the total once.
        if (outcome == StepOutcome::Done)
            addWorkDone(0, block.length, 1);
        return outcome;
    }
    const NorProgramResult result = ProgramNor(link, bus, address, image.constData(), block.length);
    switch (result) {
    case NorProgramResult::Done:
        addWorkDone(0, block.length, 1);
        return StepOutcome::Done;
    // The data did get written on the second attempt, so the block counts as done; the slower pace
    // is for the blocks that follow.
    case NorProgramResult::Recovered:
        addWarning(tr("The chip at address 0x%1 was still busy after its typical program time; "
                      "the block was programmed again at its longest program time, which the "
                      "job keeps from here on")
                       .arg(address, 0, 16));
        slowDownProgramming();
        addWorkDone(0, block.length, 1);
        return StepOutcome::Done;
    case NorProgramResult::Canceled:
        return StepOutcome::Stopped;
    default:
        emit statusTextAdded(tr("Programming of address 0x%1 did not finish").arg(address, 0, 16));
        recordFailure(0, address, JobFailureKind::Program);
        return StepOutcome::Failed;
    }
}

// Compares the full block, including the 0xFF filling behind a short image. A read that did not
// finish returns Stopped and is not reported as a mismatch.
StepOutcome NorFlashThread::verifyBlock(std::uint32_t address, const NorFlashBlock &block)
{
    reachPlace(0, address);
    emit statusTextAdded(tr("Verifying address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
    QByteArray chip(int(block.length), char(0xFF));
    if (!readDone(ReadNorRange(link, bus, chip.data(), address, block.length), 0, address))
        return StepOutcome::Stopped;
    if (chip != block.image()) {
        emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(address, 0, 16));
        recordFailure(0, address);
        return StepOutcome::Failed;
    }
    return StepOutcome::Done;
}

// What reading the image into the plan found.
struct NorFlashThread::ImageReading
{
    // Its size is used as well: as the image bytes taken so far, and without rangeSync as the file
    // offset of the next block.
    FileDigest digest;
    // Goes false only on a read error; a cancelled walk leaves it true.
    bool fileRead = true;
    bool imageEnded = false;          // a block took no byte of the image
    std::uint64_t firstUntouched = 0; // that block's address
    bool hasShortBlock = false;
    std::uint64_t shortBlock = 0;     // the block the image ends inside
};

// Returns false only after a file read error, so the caller has to check for a stop itself. The
// file position found on entry is restored at the end.
bool NorFlashThread::buildPlan(QFile &file, NorFlashPlan &plan, int &counter)
{
    const qint64 position = file.pos();
    file.seek(0);

    ImageReading reading;
    walkNorBlocks(params, [this] { return mustStop(); },
                  [&](NorBlock block) { return planBlock(file, block, reading, plan, counter); });
    // A cancelled walk has taken only part of the image and would be reported as an image too
    // short for the range.
    if (reading.fileRead && !isCanceled())
        reportImageCoverage(file, reading);

    file.seek(position);
    return reading.fileRead;
}

// Returns true to go on to the next block and false to end the walk: after a read error, at the
// end of the image, or on a stop.
bool NorFlashThread::planBlock(QFile &file, NorBlock block, ImageReading &reading, NorFlashPlan &plan, int &counter)
{
    if (params.rangeSync)
        file.seek(block.address);
    const QByteArray data = file.read(block.size);
    // A read error would otherwise pass for the end of the file, and the
    // block would be erased and left blank.
    if (file.error() != QFileDevice::NoError) {
        reportFileError(tr("Failed to read file %1: %2").arg(fileName, file.errorString()),
                        FileError{fileName, file.errorString()});
        reading.fileRead = false;
        return false;
    }
    // The image ends before this block, so it and every block after it
    // keep what they hold: the file's offsets only grow with the address.
    if (data.isEmpty()) {
        reading.imageEnded = true;
        reading.firstUntouched = block.address;
        return false;
    }
    // The image is read at the block's address, or where the blocks
    // before it ended.
    const std::uint64_t offset = params.rangeSync ? block.address : reading.digest.size();
    // The manifest and the digest take the bytes as the file holds them, without the 0xFF filling.
    m_manifest->addBlock(0, block.address, offset, std::uint64_t(data.size()));
    m_manifest->feed(offset, data.constData(), std::uint64_t(data.size()));
    reading.digest.add(data);
    if (std::uint32_t(data.size()) < block.size) {
        reading.hasShortBlock = true;
        reading.shortBlock = block.address;
    }

    // Without a comparison the chip's content is unknown, so the block is planned for erasing, and
    // the counter stays at 0 for the phases.
    if (!Differential) {
        plan[block.address] = NorFlashBlock{data, block.size, false};
        return true;
    }

    reachPlace(0, block.address);
    emit statusTextAdded(tr("Reading address 0x%1 (%2)").arg(block.address, 0, 16).arg(formatSize(block.size)));
    NorFlashBlock entry{data, block.size, false};
    QByteArray chip(int(block.size), char(0xFF));
    const bool read = ReadNorRange(link, bus, chip.data(), block.address, block.size);
    // Asked before the result is judged: a read cut short by a stop would look like a difference.
    if (mustStop())
        return false;
    // A read the link gave up on says nothing about the chip: the block is
    // erased and written as if it differed.
    if (!read || chip != entry.image()) {
        // The buffer was filled with 0xFF beforehand, so after a failed read it could look blank;
        // without the check of read, the erase would be skipped on a block that still holds data.
        entry.erased = read && allErased(chip);
        plan[block.address] = entry;
    }
    // Counts the blocks compared, whether or not they went into the plan.
    emit progressChanged(++counter);
    return true;
}

// Has to run before buildPlan() restores the file position, because the bytes left out are
// measured from where the last block's read ended.
void NorFlashThread::reportImageCoverage(QFile &file, ImageReading &reading)
{
    std::uint64_t rangeBytes = 0;
    walkNorBlocks(params, [] { return false; }, [&rangeBytes](NorBlock block) {
        rangeBytes += block.size;
        return true;
    });
    const std::uint64_t covered = reading.digest.size();
    if (covered < rangeBytes) {
        // A 300 KiB image on four 128 KiB blocks from address 0 ends inside the block at 0x40000
        // and leaves 0x60000 to 0x80000 unchanged. If it ends inside the last block instead, no
        // block is left untouched and the shorter warning is used.
        if (reading.imageEnded)
            addWarning(tr("The image covers %1 of the range's %2; the blocks from 0x%3 to 0x%4 are "
                          "left unchanged")
                           .arg(formatSize(covered), formatSize(rangeBytes))
                           .arg(reading.firstUntouched, 0, 16)
                           .arg(walkEnd(), 0, 16));
        else
            addWarning(tr("The image covers %1 of the range's %2").arg(formatSize(covered), formatSize(rangeBytes)));
    }
    if (reading.hasShortBlock)
        emit statusTextAdded(tr("The image ends inside the block at 0x%1; the rest of that block is written "
                                "as 0xFF")
                                 .arg(reading.shortBlock, 0, 16));
    // Bytes past the last block the range reads are not written anywhere.
    const qint64 leftOut = reading.imageEnded ? 0 : file.size() - file.pos();
    if (leftOut > 0)
        addWarning(tr("The image is longer than the range: its last %1 are left out")
                       .arg(formatSize(quint64(leftOut))));
    addImageFile(file, reading.digest, !params.rangeSync);
}
