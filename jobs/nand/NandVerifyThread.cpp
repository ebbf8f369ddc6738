// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandVerifyThread.h"

#include "results/BlockCompare.h"
#include "files/FileDigest.h"
#include "results/LineHints.h"
#include "jobs/nand/NandEccCheck.h"
#include "files/NandChipFiles.h"
#include "options/SizeText.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstring>

bool nandBlockMarkedBad(const char *block, const NandChipParams &chip)
{
    if (!chip.raw || chip.pagesPerBlock == 0)
        return false;
    const std::uint32_t pageData = chip.bigBlock ? 2048 : 512;
    const std::uint32_t marker = pageData + (chip.bigBlock ? 0 : 5);
    if (marker >= chip.pageSize)
        return false;
    for (std::uint32_t page = 0; page < 2 && page < chip.pagesPerBlock; ++page)
        if (std::uint8_t(block[page * chip.pageSize + marker]) != 0xFF)
            return true;
    return false;
}

namespace {

struct EccPages
{
    std::uint32_t corrected = 0;
    std::uint32_t uncorrectable = 0;
};

// Sets right in `actual` the bits the ECC corrects, on the pages that differ
// from the file's; counts the pages it corrected and those it could not.
EccPages correctByEcc(const EccLayout &layout, const NandChipParams &chip, char *actual, const char *expected)
{
    EccPages pages;
    for (std::uint32_t page = 0; page < chip.pagesPerBlock; ++page) {
        const std::size_t at = std::size_t(page) * chip.pageSize;
        if (std::memcmp(actual + at, expected + at, chip.pageSize) == 0)
            continue;
        auto *bytes = reinterpret_cast<std::uint8_t *>(actual + at);
        const PageEcc::State state = checkPage(layout, bytes, bytes).state;
        pages.corrected += state == PageEcc::State::Corrected ? 1 : 0;
        pages.uncorrectable += state == PageEcc::State::Uncorrectable ? 1 : 0;
    }
    return pages;
}

} // namespace

NandVerifyThread::NandVerifyThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name)), m_checkEcc(nandParams.verifyEcc != 0)
{
    setOperation(JobOperation::NandVerify);
}

bool NandVerifyThread::prepare()
{
    for (const NandChipParams &chip : enabledChips()) {
        if (!checkImageFile(fileOf(chip)) || !checkVerifyImage(fileOf(chip), chip.pageSize))
            return false;
        if (m_checkEcc && !dumpEccLayout(chip)) {
            reportRefusal(tr("NAND %1 not verified: the ECC check needs the spare areas (Raw) of 512- or 2048-byte "
                             "pages")
                              .arg(chip.chipIndex + 1));
            return false;
        }
    }
    return true;
}

QString NandVerifyThread::fileOf(const NandChipParams &chip) const
{
    return fileAsGiven ? fileName : chipFileName(fileName, chip.chipIndex);
}

void NandVerifyThread::processChips(const std::vector<NandChipParams> &chips)
{
    // Repeated reads take one chip at a time: a block's copies then come
    // from one chip's reads alone.
    if (!(inLockstep(chips) && Reads < 2 && verifyBothChips(chips)))
        NandCommonThread::processChips(chips);
    // Both chips ride the same eight data lines.
    for (const QString &hint : dataLineHints(verifyReport(), 8))
        addWarning(hint);
}

StepOutcome NandVerifyThread::processChip(NandChipParams chip)
{
    const int number = int(chip.chipIndex) + 1;
    const QString name = fileOf(chip);
    QFile file(name);
    if (!openImage(file))
        return StepOutcome::Failed;

    // The blocks the file reaches; those past its end are not compared.
    const auto fileBlocks = std::uint64_t((file.size() + chip.blockSize - 1) / chip.blockSize);
    const std::uint32_t compared = std::uint32_t(std::min<std::uint64_t>(rangeLength(chip), fileBlocks));
    planWork(number, std::uint64_t(compared) * chip.blockSize, compared);

    emit statusTextAdded(tr("Verifying NAND %1").arg(number));
    emit progressRangeChanged(0, int(compared));
    int progress = 0;
    emit progressChanged(0);

    const NandChipGeometry target = geometryOf(chip);
    const EccLayout *ecc = m_checkEcc ? dumpEccLayout(chip) : nullptr;
    FileDigest digest;
    QByteArray expected(int(chip.blockSize), char(0xFF));
    QByteArray actual(int(chip.blockSize), char(0xFF));
    RepeatedReader reader(Reads, false);
    const ChunkAddresses blocks(chip.blockStart, std::uint64_t(chip.blockStart) + compared, 1);
    PhaseRunner phase(*this, AbortOnError != 0, progress);
    const bool wentThrough = phase.run(blocks, [&](std::uint64_t block) {
        const auto b = static_cast<std::uint32_t>(block);
        expected.fill(char(0xFF));
        const qint64 got = file.read(expected.data(), chip.blockSize);
        if (got <= 0) {
            reportFileError(tr("Failed to read block %1 from %2: %3").arg(b).arg(name, file.errorString()),
                            FileError{name, file.errorString()});
            return StepOutcome::Stopped;
        }
        digest.add(expected.constData(), std::uint64_t(got));

        reachPlace(number, b);
        emit statusTextAdded(tr("Verifying block %1").arg(b));
        const RepeatedReader::Outcome read =
            readChunk(reader, number, b, 0, actual.data(), chip.blockSize, [&](char *into) {
                std::fill(into, into + chip.blockSize, char(0xFF));
                return ReadNandBlock(link, target, b, into);
            });
        if (read == RepeatedReader::Outcome::Stopped)
            return StepOutcome::Stopped;
        addWorkDone(number, chip.blockSize, 1);
        if (nandBlockMarkedBad(actual.constData(), chip)) {
            emit statusTextAdded(tr("Block %1@NAND %2 carries a bad-block mark and was not compared").arg(b).arg(number));
            verifyReport().badBlocks.push_back(JobFailure{number, b, JobFailureKind::Verify});
            markBlock(number, b, BlockState::FactoryBad);
            return StepOutcome::Done;
        }
        // Pages the chip's ECC corrects to the file's bytes are read as
        // corrected; a block left with no other difference is correctable.
        // In the map a block the ECC set right is corrected, and one with a
        // page it could not is uncorrectable (which outranks differing).
        BlockState readState = BlockState::Good;
        if (ecc && actual != expected) {
            const EccPages pages = correctByEcc(*ecc, chip, actual.data(), expected.constData());
            verifyReport().pagesCorrectable += pages.corrected;
            if (pages.corrected > 0)
                readState = BlockState::Corrected;
            if (pages.uncorrectable > 0)
                readState = BlockState::Uncorrectable;
            if (pages.corrected > 0 && actual == expected) {
                ++verifyReport().blocksCorrectable;
                emit statusTextAdded(tr("Block %1@NAND %2 is correctable: its %3 differing pages hold bits the ECC "
                                        "corrects")
                                         .arg(b)
                                         .arg(number)
                                         .arg(pages.corrected));
            }
        }
        const BlockDifference difference = compareBlock(verifyReport(), number, b, expected.constData(),
                                                        actual.constData(), chip.blockSize, 0, false);
        markBlock(number, b, readState);
        if (difference.bytes == 0)
            return StepOutcome::Done;
        markBlock(number, b, BlockState::Differs);
        emit statusTextAdded(tr("Verification of block %1@NAND %2 failed: %3 bytes differ, the first at offset 0x%4")
                                 .arg(b)
                                 .arg(number)
                                 .arg(difference.bytes)
                                 .arg(difference.firstAddress, 0, 16));
        recordFailure(number, b);
        return StepOutcome::Failed;
    });
    if (wentThrough) {
        if (compared < rangeLength(chip))
            addWarning(tr("%1 ends before block %2 of NAND %3; blocks %2 to %4 were not compared")
                           .arg(name)
                           .arg(chip.blockStart + compared)
                           .arg(number)
                           .arg(chip.blockEnd));
        else if (!file.atEnd())
            addWarning(tr("%1 is longer than the block range of NAND %2: its last %3 were not compared")
                           .arg(name)
                           .arg(number)
                           .arg(formatSize(std::uint64_t(file.size() - file.pos()))));
        addFile(digest.record(name));
    }
    return chipEnded(wentThrough);
}

bool NandVerifyThread::verifyBothChips(const std::vector<NandChipParams> &chips)
{
    QFile files[2];
    for (int c = 0; c < 2; ++c) {
        files[c].setFileName(fileOf(chips[std::size_t(c)]));
        if (!files[c].open(QIODevice::ReadOnly))
            return false;
    }
    std::uint32_t compared[2];
    for (int c = 0; c < 2; ++c) {
        const NandChipParams &chip = chips[std::size_t(c)];
        const auto fileBlocks = std::uint64_t((files[c].size() + chip.blockSize - 1) / chip.blockSize);
        compared[c] = std::uint32_t(std::min<std::uint64_t>(rangeLength(chip), fileBlocks));
        planWork(c + 1, std::uint64_t(compared[c]) * chip.blockSize, compared[c]);
    }

    emit statusTextAdded(tr("Verifying NAND 1 & 2"));
    emit progressRangeChanged(0, int(compared[0] + compared[1]));
    int progress = 0;
    emit progressChanged(0);

    const NandChipGeometry target[2] = {geometryOf(chips[0]), geometryOf(chips[1])};
    FileDigest digest[2];
    QByteArray expected[2], actual[2];
    for (int c = 0; c < 2; ++c) {
        expected[c] = QByteArray(int(chips[std::size_t(c)].blockSize), char(0xFF));
        actual[c] = expected[c];
    }
    // A chip whose failure ends its work (AbortOnError) leaves the other
    // going on, as it would one chip after the other.
    bool going[2] = {true, true};
    bool cut = false; // a file or the board gave out
    const ChunkAddresses steps(0, std::max(compared[0], compared[1]), 1);
    PhaseRunner phase(*this, false);
    phase.run(steps, [&](std::uint64_t step) {
        std::uint32_t block[2];
        bool on[2];
        for (int c = 0; c < 2; ++c) {
            const NandChipParams &chip = chips[std::size_t(c)];
            block[c] = chip.blockStart + std::uint32_t(step);
            on[c] = going[c] && step < compared[c];
            if (!on[c])
                continue;
            expected[c].fill(char(0xFF));
            const qint64 got = files[c].read(expected[c].data(), chip.blockSize);
            if (got <= 0) {
                reportFileError(tr("Failed to read block %1 from %2: %3")
                                    .arg(block[c])
                                    .arg(files[c].fileName(), files[c].errorString()),
                                FileError{files[c].fileName(), files[c].errorString()});
                cut = true;
                return StepOutcome::Stopped;
            }
            digest[c].add(expected[c].constData(), std::uint64_t(got));
            reachPlace(c + 1, block[c]);
            emit statusTextAdded(tr("Verifying block %1@NAND %2").arg(block[c]).arg(c + 1));
        }
        if (!on[0] && !on[1])
            return going[0] || going[1] ? StepOutcome::Done : StepOutcome::Stopped;
        for (int c = 0; c < 2; ++c)
            actual[c].fill(char(0xFF));
        bool whole;
        if (on[0] && on[1]) {
            whole = readDone(ReadNandBlockPair(link, target[0], block[0], actual[0].data(), target[1], block[1],
                                               actual[1].data()),
                             1, block[0]);
        } else {
            const int c = on[0] ? 0 : 1;
            whole = readDone(ReadNandBlock(link, target[c], block[c], actual[c].data()), c + 1, block[c]);
        }
        if (!whole) {
            cut = true;
            return StepOutcome::Stopped;
        }
        for (int c = 0; c < 2; ++c) {
            if (!on[c])
                continue;
            const NandChipParams &chip = chips[std::size_t(c)];
            emit progressChanged(++progress);
            addWorkDone(c + 1, chip.blockSize, 1);
            if (nandBlockMarkedBad(actual[c].constData(), chip)) {
                emit statusTextAdded(
                    tr("Block %1@NAND %2 carries a bad-block mark and was not compared").arg(block[c]).arg(c + 1));
                verifyReport().badBlocks.push_back(JobFailure{c + 1, block[c], JobFailureKind::Verify});
                markBlock(c + 1, block[c], BlockState::FactoryBad);
                continue;
            }
            const BlockDifference difference = compareBlock(verifyReport(), c + 1, block[c], expected[c].constData(),
                                                            actual[c].constData(), chip.blockSize, 0, false);
            if (difference.bytes == 0) {
                markBlock(c + 1, block[c], BlockState::Good);
                continue;
            }
            markBlock(c + 1, block[c], BlockState::Differs);
            emit statusTextAdded(
                tr("Verification of block %1@NAND %2 failed: %3 bytes differ, the first at offset 0x%4")
                    .arg(block[c])
                    .arg(c + 1)
                    .arg(difference.bytes)
                    .arg(difference.firstAddress, 0, 16));
            recordFailure(c + 1, block[c]);
            if (AbortOnError) {
                recordAbort();
                going[c] = false;
            }
        }
        return going[0] || going[1] ? StepOutcome::Done : StepOutcome::Stopped;
    });
    for (int c = 0; c < 2; ++c) {
        const NandChipParams &chip = chips[std::size_t(c)];
        if (!going[c] || cut || mustStop())
            continue;
        const QString name = files[c].fileName();
        if (compared[c] < rangeLength(chip))
            addWarning(tr("%1 ends before block %2 of NAND %3; blocks %2 to %4 were not compared")
                           .arg(name)
                           .arg(chip.blockStart + compared[c])
                           .arg(c + 1)
                           .arg(chip.blockEnd));
        else if (!files[c].atEnd())
            addWarning(tr("%1 is longer than the block range of NAND %2: its last %3 were not compared")
                           .arg(name)
                           .arg(c + 1)
                           .arg(formatSize(std::uint64_t(files[c].size() - files[c].pos()))));
        addFile(digest[c].record(name));
    }
    return true;
}
