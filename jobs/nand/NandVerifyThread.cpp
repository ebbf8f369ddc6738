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

// Compares the block ranges of NAND chips with image files. prepare() refuses unusable files and
// settings, openFiles() works out how many blocks each file reaches, and verifySteps() then reads
// file and chip in step, leaving each block to compareBlockRead() and the closing warnings and
// digest to finishChip(). VerifyFiles carries the open files, the chips going and the block counts
// between them. The helpers at the top find bad-block marks and apply the ECC to a block already
// in memory.
bool nandBlockMarkedBad(const char *block, const NandChipParams &chip)
{
    // Only a raw read includes the spare area where the mark lies; without it the bytes are plain
    // data and no block can be judged.
    if (!chip.raw || chip.pagesPerBlock == 0)
        return false;
    const std::uint32_t pageData = chip.bigBlock ? 2048 : 512;
    // The mark is the first spare byte of a large page (offset 2048) and the sixth of a small one
    // (512 + 5 = 517).
    const std::uint32_t marker = pageData + (chip.bigBlock ? 0 : 5);
    // A page size that leaves no room for the marker byte would make the loop look into the next
    // page.
    if (marker >= chip.pageSize)
        return false;
    // The mark may stand in either of the first two pages. With 2112-byte pages the bytes tested
    // are 2048 and 2112 + 2048 = 4160.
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
        // Pages equal to the file's are not checked at all, so they add to neither count, whatever
        // their ECC bytes say.
        if (std::memcmp(actual + at, expected + at, chip.pageSize) == 0)
            continue;
        // The same pointer goes in as source and as target, so a correction lands in `actual`
        // itself, where the caller compares again.
        auto *bytes = reinterpret_cast<std::uint8_t *>(actual + at);
        const PageEcc::State state = checkPage(layout, bytes, bytes).state;
        pages.corrected += state == PageEcc::State::Corrected ? 1 : 0;
        pages.uncorrectable += state == PageEcc::State::Uncorrectable ? 1 : 0;
    }
    return pages;
}

} // namespace

NandVerifyThread::NandVerifyThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name))
{
    setOperation(JobOperation::NandVerify);
}

bool NandVerifyThread::prepare()
{
    // Both chips' files and settings are checked here, and the first refusal ends the loop.
    for (const NandChipParams &chip : enabledChips()) {
        if (!checkImageFile(fileOf(chip)) || !checkVerifyImage(fileOf(chip), chip.pageSize))
            return false;
        // compareBlockRead() would pass over the ECC without a word if there were no layout, so a
        // chip that has none is refused here when the check was asked for.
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
    // With fileAsGiven the name is used unchanged for whichever chip is verified; otherwise
    // chipFileName() derives it from the chip's index.
    return fileAsGiven ? fileName : chipFileName(fileName, chip.chipIndex);
}

bool NandVerifyThread::openFiles(const std::vector<NandChipParams> &chips, VerifyFiles &files)
{
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const NandChipParams &chip = chips[i];
        files.file[i].setFileName(fileOf(chip));
        // Without AbortOnError a file that does not open only leaves its chip out: going[i] is not
        // set, and the other chip is still verified.
        if (!openImage(files.file[i])) {
            // As a chip loop would: the job ends here under AbortOnError.
            if (AbortOnError) {
                recordAbort();
                return false;
            }
            continue;
        }
        files.going[i] = true;
        // The blocks the file reaches; those past its end are not compared.
        const auto fileBlocks = std::uint64_t((files.file[i].size() + chip.blockSize - 1) / chip.blockSize);
        // The division rounds up, so a block the file only begins is compared too: 40000 bytes in
        // 16384-byte blocks make 3. The smaller of this and the range wins, so a range of 2 blocks
        // compares 2.
        files.compared[i] = std::uint32_t(std::min<std::uint64_t>(rangeLength(chip), fileBlocks));
        planWork(int(chip.chipIndex) + 1, std::uint64_t(files.compared[i]) * chip.blockSize, files.compared[i]);
    }
    return true;
}

void NandVerifyThread::processChips(const std::vector<NandChipParams> &chips)
{
    VerifyFiles files;
    if (openFiles(chips, files) && (files.going[0] || files.going[1]))
        verifySteps(chips, files);
    // Both chips ride the same eight data lines.
    for (const QString &hint : dataLineHints(verifyReport(), 8))
        addWarning(hint);
}

void NandVerifyThread::verifySteps(const std::vector<NandChipParams> &chips, VerifyFiles &files)
{
    const bool pair = files.going[0] && files.going[1];
    if (pair)
        emit statusTextAdded(tr("Verifying NAND 1 & 2"));
    else
        emit statusTextAdded(tr("Verifying NAND %1").arg(chips[files.going[0] ? 0 : 1].chipIndex + 1));
    // Progress counts blocks per chip, so a paired step moves it by two and the range is the sum
    // of both counts.
    emit progressRangeChanged(0, int(files.compared[0] + files.compared[1]));
    int progress = 0;
    emit progressChanged(0);

    FileDigest digest[2];
    QByteArray expected[2], actual[2];
    for (std::size_t i = 0; i < chips.size(); ++i) {
        expected[i] = QByteArray(int(chips[i].blockSize), char(0xFF));
        actual[i] = expected[i];
    }
    RepeatedReader readers[2] = {RepeatedReader(Reads, false), RepeatedReader(Reads, false)};
    bool cut = false; // a file or the board gave out
    // Blocks follow each other without gaps from blockStart. The file is read without seeking, so
    // step k has to meet the file's k-th block.
    const auto blockAt = [&](std::size_t i, std::uint64_t k, std::uint32_t &block) {
        block = chips[i].blockStart + std::uint32_t(k);
        return k < files.compared[i];
    };
    runSteps(std::max(files.compared[0], files.compared[1]), files.going, blockAt,
             [&](const NandSetStep &step, StepOutcome outcome[2]) {
        for (std::size_t i = 0; i < chips.size(); ++i) {
            if (!step.on[i])
                continue;
            const NandChipParams &chip = chips[i];
            const std::uint32_t b = step.block[i];
            QFile &file = files.file[i];
            // The padding stands in for what a file ending inside the block lacks; NandFlashThread
            // pads such a block with 0xFF in the same way when writing it.
            expected[i].fill(char(0xFF));
            const qint64 got = file.read(expected[i].data(), chip.blockSize);
            // Nothing read is an error here too, not a normal end: `compared` covers only blocks
            // the file reached when it was opened.
            if (got <= 0) {
                reportFileError(tr("Failed to read block %1 from %2: %3").arg(b).arg(file.fileName(), file.errorString()),
                                FileError{file.fileName(), file.errorString()});
                cut = true;
                return false;
            }
            // Only the bytes that came from the file enter the digest, not the 0xFF padding behind
            // them.
            digest[i].add(expected[i].constData(), std::uint64_t(got));
            reachPlace(int(chip.chipIndex) + 1, b);
            emit statusTextAdded(pair ? tr("Verifying block %1@NAND %2").arg(b).arg(chip.chipIndex + 1)
                                      : tr("Verifying block %1").arg(b));
        }
        char *const into[2] = {actual[0].data(), actual[1].data()};
        // `cut` outlives the lambda and keeps finishChip() from reporting on a walk that did not
        // get through.
        if (readStep(step, chips, into, readers) == RepeatedReader::Outcome::Stopped) {
            cut = true;
            return false;
        }
        for (std::size_t i = 0; i < chips.size(); ++i) {
            if (!step.on[i])
                continue;
            emit progressChanged(++progress);
            addWorkDone(int(chips[i].chipIndex) + 1, chips[i].blockSize, 1);
            outcome[i] = compareBlockRead(chips[i], step.block[i], expected[i], actual[i]);
        }
        return true;
    });
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // After a walk cut short the file position and the digest cover only part of the
        // comparison, so neither the length warnings nor the file record may be drawn from them.
        if (files.going[i] && !cut && !mustStop())
            finishChip(chips[i], files.file[i], files.compared[i], digest[i]);
    }
}

StepOutcome NandVerifyThread::compareBlockRead(const NandChipParams &chip, std::uint32_t b, const QByteArray &expected,
                                               QByteArray &actual)
{
    const int number = int(chip.chipIndex) + 1;
    // The mark is looked for before the ECC step, which may change `actual`. A marked block is
    // listed and counts as done, not as a failure.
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
    const EccLayout *ecc = m_checkEcc ? dumpEccLayout(chip) : nullptr;
    // The ECC is used only where the block differs. Take two differing pages, one corrected to the
    // file's bytes and one beyond correction: both counts are 1, the state ends as Uncorrectable,
    // and the comparison below finds only the second page's bytes.
    if (ecc && actual != expected) {
        const EccPages pages = correctByEcc(*ecc, chip, actual.data(), expected.constData());
        verifyReport().pagesCorrectable += pages.corrected;
        if (pages.corrected > 0)
            readState = BlockState::Corrected;
        if (pages.uncorrectable > 0)
            readState = BlockState::Uncorrectable;
        // A corrected page can still differ from the file, when the chip holds other data with
        // valid ECC. The block counts as correctable only if the whole of it now matches.
        if (pages.corrected > 0 && actual == expected) {
            ++verifyReport().blocksCorrectable;
            emit statusTextAdded(tr("Block %1@NAND %2 is correctable: its %3 differing pages hold bits the ECC "
                                    "corrects")
                                     .arg(b)
                                     .arg(number)
                                     .arg(pages.corrected));
        }
    }
    // This sees `actual` after the correction, so bits the ECC set right are not counted as
    // differences.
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
}

void NandVerifyThread::finishChip(const NandChipParams &chip, QFile &file, std::uint32_t compared,
                                  const FileDigest &digest)
{
    const int number = int(chip.chipIndex) + 1;
    const QString name = file.fileName();
    // For blocks 100 to 199 with 3 compared, the warning names 100 + 3 = 103 as the first block
    // not compared. Otherwise the whole range was compared and the file can only be too long.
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
    // The digest covers the bytes read during the walk; what a longer file holds past the range is
    // not part of it.
    addFile(digest.record(name));
}
