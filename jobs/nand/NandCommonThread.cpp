// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandCommonThread.h"

#include "jobs/core/ChipIdJson.h"
#include "chips/NandIdentity.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QJsonObject>

#include <algorithm>

// Provides the frame and the block access that NAND jobs share. doWork completes and checks the
// enabled chips, builds chipSet from the accepted ones, resets them, reads their bad-block marks
// if asked to, and then hands them to processChips. The read helpers go through chipSet, so they
// need that set built first. Two numberings run side by side: a chip's position in chipSet, which
// is also its index in the list given to processChips, and its chipIndex, which selects its list
// of marked blocks and, plus one, is the number shown to the user.
NandCommonThread::NandCommonThread(ProgrammerLink &link, CommonOptions options, NandJobParams nandParams)
    : FlasherThread(link, options), params(nandParams)
{
}

// Works on copies, so the derived geometry goes into the returned chips and params stays as it was
// given. The result keeps the order of the positions and is empty when no chip is enabled.
std::vector<NandChipParams> NandCommonThread::enabledChips() const
{
    std::vector<NandChipParams> chips;
    for (std::uint32_t position = 0; position < 2; ++position) {
        NandChipParams chip = params.chip[position];
        if (!chip.enabled)
            continue;
        completeGeometry(chip, position);
        chips.push_back(chip);
    }
    return chips;
}

void NandCommonThread::doWork()
{
    std::vector<NandChipParams> accepted;
    // With AbortOnError one refused chip ends the job before any chip is reset; without it the
    // refused chip is left out and the others go on.
    PhaseRunner checks(*this, AbortOnError != 0);
    const bool allChecked = checks.run(enabledChips(), [&](const NandChipParams &chip) {
        if (!acceptGeometry(chip))
            return StepOutcome::Failed;
        accepted.push_back(chip);
        return StepOutcome::Done;
    });
    if (!allChecked)
        return;
    std::vector<NandChipGeometry> geometries;
    for (const NandChipParams &chip : accepted)
        geometries.push_back(geometryOf(chip));
    // Built in the order of accepted, so index i means the same chip in both. If NAND 2 alone was
    // accepted, it sits at position 0 with chipIndex 1.
    chipSet = NandChipSet(geometries);
    for (const NandChipParams &chip : accepted) {
        mapChip(nandMapLayout(int(chip.chipIndex) + 1, chip.blockCount, chip.blockStart, chip.blockSize,
                              chip.pagesPerBlock));
        resetChip(chip);
    }
    // Has to come before processChips, which may ask which blocks to skip. A scan cut short ends
    // the job, because a block whose mark was not read would pass for an unmarked one.
    if (m_skipMarked) {
        for (const NandChipParams &chip : accepted) {
            const int number = int(chip.chipIndex) + 1;
            emit statusTextAdded(tr("Reading the bad-block marks of NAND %1").arg(number));
            if (!scanBadBlocks(chip))
                return;
            if (!markedBlocks(chip).empty())
                emit statusTextAdded(tr("NAND %1: %2 blocks marked bad are skipped and keep their place")
                                         .arg(number)
                                         .arg(markedBlocks(chip).size()));
        }
    }
    processChips(accepted);
}

// The default handles one chip after the other through processChip; a job that works on both chips
// in the same step overrides this. The result of run is dropped since nothing follows it.
void NandCommonThread::processChips(const std::vector<NandChipParams> &chips)
{
    PhaseRunner phase(*this, AbortOnError != 0);
    phase.run(chips, [this](const NandChipParams &chip) { return processChip(chip); });
}

// Reports the reason for a refusal itself, so the caller just has to leave the chip out. Each
// fault breaks out of the switch to the one return false at the end.
bool NandCommonThread::acceptGeometry(const NandChipParams &chip)
{
    const int number = int(chip.chipIndex) + 1;
    switch (checkNandGeometry(chip)) {
    case NandGeometryFault::None:
        return true;
    case NandGeometryFault::EmptyGeometry:
        reportRefusal(tr("NAND %1 not processed: pages per block and block count must not be 0")
                                 .arg(number));
        break;
    case NandGeometryFault::BlockTooLarge:
        reportRefusal(tr("NAND %1 not processed: a block of %2 pages of %3 bytes is larger than %4 bytes")
                                 .arg(number)
                                 .arg(chip.pagesPerBlock)
                                 .arg(nandPageSize(chip.bigBlock, chip.raw))
                                 .arg(quint64(MaxNandBlockBytes)));
        break;
    case NandGeometryFault::TooManyPages:
        reportRefusal(tr("NAND %1 not processed: %2 blocks of %3 pages exceed 32-bit page addresses")
                                 .arg(number)
                                 .arg(chip.blockCount)
                                 .arg(chip.pagesPerBlock));
        break;
    case NandGeometryFault::RangeOutside:
        reportRefusal(tr("NAND %1 not processed: block range %2 to %3 is not within the chip's %4 blocks")
                                 .arg(number)
                                 .arg(chip.blockStart)
                                 .arg(chip.blockEnd)
                                 .arg(chip.blockCount));
        break;
    }
    return false;
}

void NandCommonThread::resetChip(const NandChipParams &chip)
{
    ResetNandChip(link, nandChipAt(chip.chipIndex));
}

NandSetStep NandCommonThread::stepOf(const NandChipParams &chip, std::uint32_t block) const
{
    NandSetStep step;
    const std::size_t i = positionOf(chip);
    step.on[i] = true;
    step.block[i] = block;
    return step;
}

// Fills into with the whole block, so it needs room for blockSize bytes. The skip list is not
// consulted here; readStep does that before it calls.
bool NandCommonThread::readBlock(const NandChipParams &chip, std::uint32_t block, char *into)
{
    std::uint8_t *into2[2] = {nullptr, nullptr};
    into2[positionOf(chip)] = reinterpret_cast<std::uint8_t *>(into);
    return chipSet.read(link, stepOf(chip, block), into2);
}

// Reads the blocks of one step in a single call on the chip set. At least one entry of which must
// be on, as the first one that is gives the chip and block passed to readDone.
bool NandCommonThread::readOnce(const NandSetStep &which, const std::vector<NandChipParams> &chips,
                                char *const into[2])
{
    NandSetStep read;
    std::uint8_t *bytes[2] = {nullptr, nullptr};
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        if (!which.on[i])
            continue;
        // A skipped block is not read, so this fill is what makes it appear as all 0xFF instead of
        // keeping the previous block's bytes.
        std::fill(into[i], into[i] + chips[i].blockSize, char(0xFF));
        bytes[i] = reinterpret_cast<std::uint8_t *>(into[i]);
        read.on[i] = !skipsBlock(chips[i], which.block[i]);
        read.block[i] = which.block[i];
    }
    const std::size_t first = which.on[0] ? 0 : 1;
    // When every block of the step is skipped, there is nothing to ask the link for and the read
    // counts as whole.
    const bool whole = !read.any() || chipSet.read(link, read, bytes);
    return readDone(whole, int(chips[first].chipIndex) + 1, which.block[first]);
}

// With fewer than two reads, the chips are read together and readers is not used. Otherwise each
// chip is read on its own with its own reader, so readers must hold one per chip in chipSet. The
// outcome is the worst one: Stopped returns at once, and Unstable on the first chip survives a
// Stable second one.
RepeatedReader::Outcome NandCommonThread::readStep(const NandSetStep &which, const std::vector<NandChipParams> &chips,
                                                   char *const into[2], RepeatedReader *readers)
{
    if (Reads < 2)
        return readOnce(which, chips, into) ? RepeatedReader::Outcome::Stable : RepeatedReader::Outcome::Stopped;
    RepeatedReader::Outcome outcome = RepeatedReader::Outcome::Stable;
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        if (!which.on[i])
            continue;
        const NandChipParams &chip = chips[i];
        const std::uint32_t block = which.block[i];
        const RepeatedReader::Outcome read = readChunk(
            readers[i], int(chip.chipIndex) + 1, block, 0, into[i], chip.blockSize, [&](char *copy) {
                // Every repeat starts from 0xFF, so the copies of a skipped block are all alike,
                // and the || below counts it as read without a link call.
                std::fill(copy, copy + chip.blockSize, char(0xFF));
                return skipsBlock(chip, block) || readBlock(chip, block, copy);
            });
        if (read == RepeatedReader::Outcome::Stopped)
            return read;
        if (read == RepeatedReader::Outcome::Unstable)
            outcome = read;
    }
    return outcome;
}

// Gives the sets of chips to be written together, by position: {true, true} when the set works
// side by side, else {true, false} followed, with two chips, by {false, true}.
std::vector<std::array<bool, 2>> NandCommonThread::writeGroups() const
{
    if (chipSet.sideBySide())
        return {{true, true}};
    std::vector<std::array<bool, 2>> groups;
    for (std::size_t i = 0; i < chipSet.size(); ++i) {
        std::array<bool, 2> group = {false, false};
        group[i] = true;
        groups.push_back(group);
    }
    return groups;
}

NandChipGeometry NandCommonThread::geometryOf(const NandChipParams &chip)
{
    NandChipGeometry g;
    g.chip = nandChipAt(chip.chipIndex);
    // The page size is narrowed to 16 bits, so it has to be below 65536.
    g.pageSize = static_cast<std::uint16_t>(chip.pageSize);
    g.pagesPerBlock = chip.pagesPerBlock;
    g.blockCount = chip.blockCount;
    g.bigBlock = chip.bigBlock != 0;
    return g;
}

// Besides filling identity, this stores the chip's longest program and erase times in chipSet, so
// the set must be built already. A failed read leaves those times as they were.
bool NandCommonThread::identifyChip(const NandChipParams &chip, NandIdentity &identity)
{
    if (!readNandIdentity(link, nandChipAt(chip.chipIndex), identity))
        return false;
    chipSet.times(positionOf(chip)).setLongest(identity.programLongestUs, identity.eraseLongestUs);
    return true;
}

void NandCommonThread::describeForManifest(DumpManifest &manifest, const NandChipParams &chip, bool withBlocks)
{
    const int number = int(chip.chipIndex) + 1;
    QJsonObject described{{QStringLiteral("type"), QStringLiteral("nand")},
                          {QStringLiteral("nand"), number},
                          {QStringLiteral("pages_per_block"), qint64(chip.pagesPerBlock)},
                          {QStringLiteral("block_count"), qint64(chip.blockCount)},
                          {QStringLiteral("page_size"), qint64(chip.pageSize)},
                          {QStringLiteral("big_block"), chip.bigBlock != 0}};
    // A read cut short leaves the identification out; the job's own next
    // read meets the same Cancel or lost board and says so.
    NandIdentity identity;
    if (identifyChip(chip, identity))
        described.insert(QStringLiteral("identification"), nandIdentityJson(identity));
    manifest.setChip(described);
    manifest.setJob(QJsonObject{{QStringLiteral("block_start"), qint64(chip.blockStart)},
                                {QStringLiteral("block_end"), qint64(chip.blockEnd)},
                                {QStringLiteral("raw"), chip.raw != 0},
                                {QStringLiteral("verify"), Verify != 0},
                                {QStringLiteral("reads"), qint64(Reads)}});
    // Offsets count from the start of the range, not of the chip: with blockStart 10 and blocks of
    // 131072 bytes, block 12 lies at 262144. blockEnd itself is included.
    for (std::uint32_t b = chip.blockStart; withBlocks && b <= chip.blockEnd; ++b)
        manifest.addBlock(number, b, std::uint64_t(b - chip.blockStart) * chip.blockSize, chip.blockSize);
}

// Rebuilds the chip's list of marked blocks over its range. False means that a read failed or the
// job must stop; the list then holds just what was found so far.
bool NandCommonThread::scanBadBlocks(const NandChipParams &chip, int *progress, bool markUnmarkedGood)
{
    // Blocks per link call: a Cancel is seen and progress shown this often,
    // while the answers of many blocks still share a read-back.
    constexpr std::uint32_t BlocksPerRead = 256;

    const int number = int(chip.chipIndex) + 1;
    std::vector<std::uint32_t> &marked = m_marked[chip.chipIndex];
    marked.clear();
    std::vector<std::uint8_t> markers(2 * BlocksPerRead, 0xFF);
    // One past the last block, in 64 bits so that neither this sum nor the steps of the loop can
    // wrap. Blocks 0 to 599 give end = 600 and reads of 256, 256 and 88 blocks.
    const std::uint64_t end = std::uint64_t(chip.blockEnd) + 1;
    for (std::uint64_t at = chip.blockStart; at < end; at += BlocksPerRead) {
        if (mustStop())
            return false;
        const auto first = std::uint32_t(at);
        const auto count = std::uint32_t(std::min<std::uint64_t>(BlocksPerRead, end - at));
        reachPlace(number, first);
        if (!readDone(chipSet.readMarkers(link, positionOf(chip), first, count, markers.data()), number, first))
            return false;
        // The whole batch is set to Good first; the loop below then overwrites the marked blocks
        // with FactoryBad, so this order matters.
        if (markUnmarkedGood)
            markRange(number, first, std::uint64_t(first) + count, BlockState::Good);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each block has two marker bytes, and one that is not 0xFF is enough: block first + 3
            // is judged by markers[6] and markers[7].
            if (markers[2 * i] == 0xFF && markers[2 * i + 1] == 0xFF)
                continue;
            // Blocks are added in ascending order, which the binary search in markedBad depends
            // on.
            marked.push_back(first + i);
            recordBadBlock(number, first + i, JobFailureKind::Marked);
            markBlock(number, first + i, BlockState::FactoryBad);
            emit statusTextAdded(tr("Block %1@NAND %2 carries a bad-block mark").arg(first + i).arg(number));
        }
        // The counter belongs to the caller and is advanced, not reset, so the scan can be one
        // part of a longer progress range.
        if (progress) {
            *progress += int(count);
            emit progressChanged(*progress);
        }
    }
    // A Cancel during the last batch is caught here, since the check in the loop does not run
    // again.
    return !mustStop();
}

// Takes the block's number on the chip, not its offset in the range. A block outside the scanned
// range is reported as not marked.
bool NandCommonThread::markedBad(const NandChipParams &chip, std::uint32_t block) const
{
    const std::vector<std::uint32_t> &marked = m_marked[chip.chipIndex];
    return std::binary_search(marked.begin(), marked.end(), block);
}
