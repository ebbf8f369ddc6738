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

// Writes image files into the block ranges of NAND chips. prepare() checks each file and makes its
// manifest; processChips() then takes the groups of writeGroups() in turn. For a group,
// startChip() opens each file and collectBlocks() fills a BlockImageMap, after which flashPasses()
// runs erase, program and, with Verify, verify over the mapped blocks. The map holds block numbers
// and no bytes, so loadBlock() reads the data again and the files in m_files must stay open
// through the passes. m_work, m_files, m_image and m_fromChip share one index, the chip's position
// in the set.
void BlockImageMap::add(std::uint32_t block, std::uint32_t length)
{
    m_blocks.push_back(block);
    // A single short block is enough, since a file can end inside one block at most. With
    // 16384-byte blocks and a 40000-byte file, blocks 0 and 1 of the range are full and block 2 is
    // added with 40000 - 32768 = 7232 bytes.
    if (length != m_blockSize) {
        m_shortBlock = block;
        m_shortLength = length;
        m_hasShort = true;
    }
}

bool BlockImageMap::contains(std::uint32_t block) const
{
    // The binary search relies on the ascending order add() asks for; collectBlocks() keeps it by
    // walking the range upwards.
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

    // From here the file is read strictly in sequence, one block per block of the range, so the
    // read position has to start at 0 to agree with map.fileOffset(b). With blockStart 100 and
    // 16384-byte blocks, block 102 is read at offset 32768.
    file.seek(0);
    const int number = int(chip.chipIndex) + 1;
    for (std::uint32_t b = chip.blockStart; b <= chip.blockEnd && !mustStop(); ++b) {
        // The read comes before the skip test below, so a skipped block still moves the file on by
        // one block. The buffer is not refilled between reads: behind a short read lie bytes of
        // the block before, which is why only the first `length` bytes are used and a match also
        // demands the full length.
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
            // The offset comes from the map rather than from the file position, so the manifest
            // names the same place loadBlock() later seeks to.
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

        // Without Differential the chip is not read, so progress stands still here; flashGroup()
        // counts this pass in its units only with Differential.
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
        // All three conditions must hold before a block is left out of the map. Leaving out a
        // block that differs would keep old data on the chip, while writing an equal one costs
        // only time.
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
    // The length is the one noted while collecting, not what the file holds now, so a file that
    // has shrunk since then shows up as a short read.
    const std::uint32_t length = map.fileLength(block);
    // The fill has to come before the read: it removes the previous block's bytes and pads a short
    // one. A block of which the file holds 7232 of 16384 bytes keeps 9152 bytes of 0xFF behind
    // them.
    buffer.fill(char(0xFF));
    if (file.seek(map.fileOffset(block)) && file.read(buffer.data(), length) == qint64(length))
        return true;
    reportFileError(tr("Failed to read block %1 from %2: %3").arg(block).arg(file.fileName(), file.errorString()),
                    FileError{file.fileName(), file.errorString()});
    return false;
}

std::uint64_t nandImageBytesTaken(NandChipParams chip, std::uint32_t chipPosition)
{
    // `chip` is a copy, so completing its geometry leaves the caller's parameters as they were.
    completeGeometry(chip, chipPosition);
    // The test must precede the subtraction below, which is unsigned and would wrap to a huge
    // count for a reversed range.
    if (chip.blockEnd < chip.blockStart)
        return 0;
    // Both ends of the range count: blocks 10 to 13 of 16384 bytes take 4 * 16384 = 65536 bytes.
    // The cast widens the product, as 4096 blocks of 1 MiB already exceed 32 bits.
    return std::uint64_t(chip.blockEnd + 1 - chip.blockStart) * chip.blockSize;
}

bool NandFlashThread::prepare()
{
    // The loop covers all enabled chips and stops at the first file refused. It also sets the
    // m_manifests entries that startChip() dereferences without a test, so this has to run before
    // any chip is started.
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
    // The QFile belongs to m_files and outlives this call; work.file only points at it, for
    // loadBlock() to use during the passes.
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
    // The job object is taken out, extended and set again, which keeps the entries it already has.
    QJsonObject job = manifest.job();
    job.insert(QStringLiteral("differential"), Differential != 0);
    manifest.setJob(job);

    FileDigest digest;
    work.map = collectBlocks(file, chip, progress, &digest, &manifest);
    outcome = StepOutcome::Done;
    // A stop leaves the map covering only part of the range, so the passes must not start from it.
    // The test comes before those that return Nothing, because only Stop makes flashGroup() end
    // the job.
    if (mustStop()) {
        outcome = StepOutcome::Stopped;
        return Start::Stop;
    }
    // The file could not be read: this chip is left as it is.
    if (file.error() != QFileDevice::NoError)
        return Start::Nothing;
    // For a 70000-byte file and a range taking 65536 bytes, the warning speaks of the last 4464
    // bytes.
    const std::uint64_t taken = nandImageBytesTaken(chip, chip.chipIndex);
    if (std::uint64_t(file.size()) > taken)
        addWarning(tr("The image is longer than the range: its last %1 are left out")
                       .arg(formatSize(std::uint64_t(file.size()) - taken)));
    addImageFile(file, digest, true);
    // Blocks are planned at their full size, the short one too, because its padding is programmed
    // along with its data.
    planWork(number, std::uint64_t(work.map.size()) * chip.blockSize, work.map.size());
    // The map is empty when the file held nothing, when the blocks it reached were all skipped, or
    // when Differential found them equal to the chip's.
    if (work.map.isEmpty()) {
        emit statusTextAdded(tr("Nothing to flash!"));
        emit progressRangeChanged(0, n);
        emit progressChanged(n);
        return Start::Nothing;
    }
    return Start::Go;
}

void NandFlashThread::processChips(const std::vector<NandChipParams> &chips)
{
    // flashGroup() answers false only for trouble while starting a chip. Passes that end early do
    // not show in its answer, so mustStop() is asked before the next group begins.
    for (const std::array<bool, 2> &group : writeGroups()) {
        if (!flashGroup(chips, group) || mustStop())
            return;
    }
}

bool NandFlashThread::flashGroup(const std::vector<NandChipParams> &chips, const std::array<bool, 2> &group)
{
    const bool pair = group[0] && group[1];
    int units = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const int n = int(rangeLength(chips[i]));
        // The maps do not exist yet, so this assumes that every block of the range gets written:
        // erase and program take 2 * n, the Differential read and the verify n each. A range of
        // 100 blocks with both options gives 400.
        units += group[i] ? 2 * n + (Differential ? n : 0) + (Verify ? n : 0) : 0;
    }
    if (pair)
        emit statusTextAdded(tr("Flashing NAND 1 & 2"));
    else
        emit statusTextAdded(tr("Flashing NAND %1").arg(chips[group[0] ? 0 : 1].chipIndex + 1));
    emit progressRangeChanged(0, units);
    m_progress = 0;
    emit progressChanged(0);

    bool going[2] = {false, false};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (!group[i])
            continue;
        StepOutcome outcome = StepOutcome::Done;
        const Start start = startChip(chips[i], m_work[i], m_files[i], m_progress, outcome);
        // A chip whose file cannot be used is left as it is; under
        // AbortOnError it ends the job, as it ends the chip loop.
        if (start == Start::Stop && (outcome == StepOutcome::Stopped || AbortOnError)) {
            // Only a failure is recorded as an abort; a stopped job comes through here as well.
            if (outcome == StepOutcome::Failed)
                recordAbort();
            return false;
        }
        going[i] = start == Start::Go;
    }
    // With nothing to write in this group the answer is still true, so that the next group gets
    // its turn.
    if (!going[0] && !going[1])
        return true;
    // When each chip of the group goes on, the estimate gives way to the sizes of the maps. One
    // chip with 100 blocks in range and 30 to write, with Differential and Verify, gets 100 + 30 +
    // 30 + 30 = 190 units: the reads already made, then erase, program and verify.
    if (going[0] == group[0] && going[1] == group[1]) {
        units = 0;
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const int n = int(rangeLength(chips[i]));
            const int m = going[i] ? int(m_work[i].map.size()) : 0;
            units += !going[i] ? 0 : pair ? (Differential ? n : 0) + 2 * m + (Verify ? m : 0)
                                          : n + m + (Differential ? m : 0) + (Verify ? m : 0);
        }
        emit progressRangeChanged(0, units);
        // m_progress already holds the blocks collectBlocks() read from the chip, so the bar goes
        // on from there instead of from 0.
        emit progressChanged(m_progress);
    }
    flashPasses(chips, going);
    return true;
}

void NandFlashThread::flashPasses(const std::vector<NandChipParams> &chips, bool going[2])
{
    // The pair's lines name each block's chip.
    const bool pair = going[0] && going[1];
    // A pass takes as many steps as the longer map has blocks.
    std::size_t steps = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (going[i])
            steps = std::max(steps, m_work[i].map.size());
        // Both buffers need their full block size before the passes, since flashStep() hands raw
        // pointers into them to the chip set.
        m_image[i] = QByteArray(int(chips[i].blockSize), char(0xFF));
        m_fromChip[i] = m_image[i];
    }
    // Step k of a pass works on the k-th block of each chip's map.
    const auto blockAt = [&](std::size_t i, std::uint64_t k, std::uint32_t &block) {
        // Past the end of its map a chip has no block for the step. With maps {5, 7, 9} and {2},
        // step 0 has blocks 5 and 2, and steps 1 and 2 have only the first chip's 7 and 9.
        if (k >= m_work[i].map.size())
            return false;
        block = m_work[i].map.blocks()[std::size_t(k)];
        return true;
    };
    const auto pass = [&](Pass which) {
        return runSteps(steps, going, blockAt, [&](const NandSetStep &step, StepOutcome outcome[2]) {
            announce(which, step, pair);
            if (!flashStep(which, step, pair, outcome))
                return false;
            // Each chip working in the step adds one unit, so a paired step can add two. A failed
            // block counts as well, except under AbortOnError.
            for (std::size_t i = 0; i < chips.size(); ++i)
                m_progress += step.on[i] && !(outcome[i] == StepOutcome::Failed && AbortOnError) ? 1 : 0;
            emit progressChanged(m_progress);
            return true;
        });
    };
    // Each pass covers all mapped blocks before the next one begins, and the chain ends at the
    // first pass that answers false. Programming has to follow erasing, because a NAND program can
    // only turn 1 bits into 0.
    if (pass(Pass::Erase) && pass(Pass::Program) && Verify)
        pass(Pass::Verify);
}

void NandFlashThread::announce(Pass pass, const NandSetStep &step, bool pair)
{
    // The lines of both chips go out ahead of the step, since a pair's two blocks are then handled
    // by a single call.
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        if (!step.on[i])
            continue;
        const int number = m_work[i].number;
        const std::uint32_t b = step.block[i];
        reachPlace(number, b);
        switch (pass) {
        case Pass::Erase:
            emit statusTextAdded(pair ? tr("Erasing block %1@NAND %2").arg(b).arg(number)
                                      : tr("Erasing block %1").arg(b));
            break;
        case Pass::Program:
            emit statusTextAdded(pair ? tr("Flashing block %1@NAND %2").arg(b).arg(number)
                                      : tr("Flashing block %1").arg(b));
            break;
        case Pass::Verify:
            emit statusTextAdded(pair ? tr("Verifying block %1@NAND %2").arg(b).arg(number)
                                      : tr("Verifying block %1").arg(b));
            break;
        }
    }
}

bool NandFlashThread::flashStep(Pass pass, const NandSetStep &step, bool pair, StepOutcome outcome[2])
{
    // Erasing needs nothing from the file, so it is done and judged before any image is loaded.
    if (pass == Pass::Erase) {
        std::uint8_t status[2] = {0, 0};
        chipSet.erase(link, step, status);
        for (std::size_t i = 0; i < chipSet.size(); ++i) {
            if (step.on[i])
                outcome[i] = erased(m_work[i], step.block[i], status[i], pair);
        }
        return true;
    }
    // The images of both chips are loaded before either is used. If one cannot be read, the step
    // ends with neither chip programmed.
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        if (step.on[i] && !loadBlock(*m_work[i].file, m_work[i].map, step.block[i], m_image[i]))
            return false;
    }
    if (pass == Pass::Program) {
        const std::uint8_t *const from[2] = {reinterpret_cast<const std::uint8_t *>(m_image[0].constData()),
                                             reinterpret_cast<const std::uint8_t *>(m_image[1].constData())};
        NandProgramResult result[2];
        chipSet.program(link, step, from, result);
        for (std::size_t i = 0; i < chipSet.size(); ++i) {
            if (step.on[i])
                outcome[i] = programmed(m_work[i], step.block[i], result[i], pair);
        }
        return true;
    }
    // The list is rebuilt by set position, so that index i means the same chip in `step`, `chips`
    // and `into`.
    std::vector<NandChipParams> chips;
    for (std::size_t i = 0; i < chipSet.size(); ++i)
        chips.push_back(m_work[i].chip);
    // data() matters here: flashPasses() made m_fromChip a copy that shares its bytes with
    // m_image, and the non-const call detaches it. Otherwise the read-back would land in the image
    // it is to be compared with.
    char *const into[2] = {m_fromChip[0].data(), m_fromChip[1].data()};
    if (!readOnce(step, chips, into))
        return false;
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        if (step.on[i])
            outcome[i] = verified(m_work[i], step.block[i], m_fromChip[i] == m_image[i], pair);
    }
    return true;
}

StepOutcome NandFlashThread::erased(const ChipWork &work, std::uint32_t b, std::uint8_t status, bool pair)
{
    const int number = work.number;
    // This comes before the test of bit 0, which means nothing when no status arrived. The block
    // is recorded as failed but not as bad, because the chip has not said so.
    if (!NandStatusArrived(status)) {
        emit statusTextAdded(pair ? tr("Block %1@NAND %2 may be half-erased: its status did not arrive").arg(b).arg(number)
                                  : tr("Block %1 may be half-erased: its status did not arrive").arg(b));
        recordFailure(number, b);
        markBlock(number, b, BlockState::Failed);
        return StepOutcome::Failed;
    }
    // Bit 0 of a NAND status byte is the fail flag: 0xE0 passes, 0xE1 makes the block bad. A block
    // that passes gets no mark yet; the later passes give it one.
    if (status & 1) {
        emit statusTextAdded(pair ? tr("Found bad block %1@NAND %2").arg(b).arg(number)
                                  : tr("Found bad block %1").arg(b));
        recordFailure(number, b, JobFailureKind::Erase);
        recordBadBlock(number, b, JobFailureKind::Erase);
        return StepOutcome::Failed;
    }
    return StepOutcome::Done;
}

StepOutcome NandFlashThread::programmed(const ChipWork &work, std::uint32_t b, const NandProgramResult &result,
                                        bool pair)
{
    const int number = work.number;
    if (!result.complete) {
        // The block may be half-written: it failed, whatever cut the answer.
        emit statusTextAdded(pair ? tr("Block %1@NAND %2 may be half-written: its status did not arrive").arg(b).arg(number)
                                  : tr("Block %1 may be half-written: its status did not arrive").arg(b));
        recordFailure(number, b);
        markBlock(number, b, BlockState::Failed);
        return StepOutcome::Failed;
    }
    // Work is counted once a complete answer is in, even if it reports a failure; a cut answer
    // counts for nothing.
    addWorkDone(number, work.chip.blockSize, 1);
    if (result.failed()) {
        emit statusTextAdded(pair ? tr("Found bad block %1@NAND %2").arg(b).arg(number)
                                  : tr("Found bad block %1").arg(b));
        recordFailure(number, b, JobFailureKind::Program);
        recordBadBlock(number, b, JobFailureKind::Program);
        return StepOutcome::Failed;
    }
    // Verified blocks are marked by what the read-back finds.
    if (!Verify)
        markBlock(number, b, BlockState::Good);
    return StepOutcome::Done;
}

StepOutcome NandFlashThread::verified(const ChipWork &work, std::uint32_t b, bool same, bool pair)
{
    const int number = work.number;
    // A block the file ends inside was written padded with 0xFF, and is
    // compared so.
    if (!same) {
        emit statusTextAdded(pair ? tr("Verification of block %1@NAND %2 failed").arg(b).arg(number)
                                  : tr("Verification of block %1 failed").arg(b));
        // A mismatch is recorded as a plain failure and not as a bad block, unlike a program
        // failure the chip itself reports.
        recordFailure(number, b);
        markBlock(number, b, BlockState::Differs);
        return StepOutcome::Failed;
    }
    markBlock(number, b, BlockState::Good);
    return StepOutcome::Done;
}
