// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorCommonThread.h"

#include "chips/CfiDecoder.h"
#include "jobs/core/ChipIdJson.h"
#include "jobs/core/ChipLayoutOptions.h"
#include "jobs/nor/NorArrayReading.h"
#include "options/OptionKeys.h"
#include "options/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Holds what the NOR jobs share: settling the job's layout against the chips', walking and reading
// the blocks of the range, learning the chip's timing, and describing chip and job for the
// manifest. Nearly everything works from params and from bus, which is built from it, so a change
// of layout must renew both before blocks are listed or work is planned. settleChipLayout() may
// make that change through takeChipLayout(). The timing is learned later, at the first need, and
// kept in bus.
bool sameLayout(const NorLayout &chips, const NorJobParams &p)
{
    // A chip count of 0 means the reading could not tell, and then the job's own count is not held
    // against it.
    if (chips.deviceSizeLog2 != p.deviceSizeLog2 || (chips.chipCount > 0 && chips.chipCount != p.chipCount))
        return false;
    const int regions = norRegionsInUse(p.regions);
    if (regions != chips.regions.regionCount)
        return false;
    // Regions are compared place by place, so the same regions in another order are another
    // layout: small blocks at the bottom of a chip are not small blocks at its top.
    for (int k = 0; k < regions; ++k) {
        if (p.regions.region[k].blockSize != chips.regions.region[k].blockSize
            || p.regions.region[k].blockCount != chips.regions.region[k].blockCount)
            return false;
    }
    return true;
}

std::uint64_t rangeBytesOf(const NorJobParams &p)
{
    // A range that is empty or reversed counts as 0 bytes; the unsigned difference would otherwise
    // wrap to nearly 4 GiB.
    return p.rangeEnd > p.rangeStart ? std::uint64_t(p.rangeEnd - p.rangeStart) : 0;
}

// The parameter set with the chips' layout, through the rules the NOR tab
// follows: a range the user set stays, one that was the whole array becomes
// the chips' whole array.
NorJobParams withLayout(const NorJobParams &p, CommonOptions common, const NorLayout &layout)
{
    // The layout rules work on a whole option set, so one is built from defaults around the job's
    // own values, and only its NOR part is taken back.
    OptionSet set = defaultOptionSet();
    set.common = common;
    set.nor = p;
    applyNorLayout(set, layout);
    return set.nor;
}

} // namespace

NorCommonThread::NorCommonThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : FlasherThread(link, options), params(norParams), bus(makeNorBusConfig(options, norParams))
{
    // Signals carry these types, and Qt can queue them to a receiver in another thread only once
    // they are registered.
    qRegisterMetaType<NorLayout>();
    qRegisterMetaType<NorLayoutDifference>();
}

void NorCommonThread::setLayoutPolicy(NorLayoutPolicy policy, const QString &hint)
{
    m_layoutPolicy = policy;
    m_layoutHint = hint;
}

// Returns true also where nothing could be compared (no answer, no CFI table, a layout that cannot
// be expressed): the job then keeps its own layout. A cancel, in the reading or as the answer to
// the question, does not let it go on.
bool NorCommonThread::settleChipLayout()
{
    if (m_layoutPolicy == NorLayoutPolicy::Skip)
        return true;
    handOver();
    // The limit is the largest count the option allows, not the job's own count, so chips beyond
    // those the job names are found too.
    const NorArrayReading reading =
        readNorArray(link, bus, optionKeyInfo(OptionKey::NorChipCount).maximum, [this] { return mustStop(); });
    if (reading.end == NorArrayReading::End::Stopped)
        return readDone(false, 0, 0);
    // Kept before the early returns, so that manifestChip() can list the chips even when the
    // layouts were not compared.
    m_chipsRead = reading.chips;
    if (reading.chips.isEmpty()) {
        addWarning(tr("NOR: no chip answered, so the job's layout could not be compared with the chips'"));
        return true;
    }
    if (!reading.chips.front().cfi) {
        emit statusTextAdded(tr("NOR: the chip describes no layout (no CFI table), so the job's layout was not "
                                "compared with it"));
        return true;
    }
    // A count that cannot be told stays the job's; the line says why.
    const int count = reading.countKnown() ? reading.count : 0;
    if (count == 0) {
        const QString why = norArrayEndText(reading, Double != 0);
        if (!why.isEmpty())
            emit statusTextAdded(why);
    }
    // With an unknown count the job's own stands in, at least 1: chips of 8 MiB and a job of two
    // chips give 16 MiB.
    m_boardBytes = reading.chipBytes() * std::uint64_t(count > 0 ? count : std::max(1, int(params.chipCount)));
    setCoverage(rangeBytesOf(params), m_boardBytes);

    QString whyNot;
    NorLayout chips = norLayoutOf(reading.chips.front(), &whyNot);
    if (!whyNot.isEmpty()) {
        addWarning(tr("NOR: the chips' layout cannot be compared with the job's: %1").arg(whyNot));
        return true;
    }
    chips.chipCount = count;
    if (sameLayout(chips, params))
        return true;

    const QString text = tr("NOR: the chips describe a layout other than the job's. On the board: %1; in the job: "
                            "%2. The job's range spans %3, the chips hold %4")
                             .arg(describeNorArray(count, chips.deviceSizeLog2, chips.regions),
                                  describeNorArray(params.chipCount, params.deviceSizeLog2, params.regions),
                                  formatSize(rangeBytesOf(params)), formatSize(m_boardBytes));
    // Reached only when the layouts differ. Skip has already returned at the top and stands here
    // just to complete the cases.
    switch (m_layoutPolicy) {
    case NorLayoutPolicy::Skip:
    case NorLayoutPolicy::Warn:
        addWarning(m_layoutHint.isEmpty() ? text : tr("%1 (%2)").arg(text, m_layoutHint));
        return true;
    case NorLayoutPolicy::UseChip:
        takeChipLayout(chips);
        return true;
    case NorLayoutPolicy::Ask:
        break;
    }
    // Reset before the question goes out; done afterwards, it could wipe an answer that came at
    // once. Any value from 0 up ends the wait below.
    m_layoutAnswer.store(-1);
    emit layoutQuestion(
        NorLayoutDifference{text, chips, formatSize(rangeBytesOf(withLayout(params, commonOptions(), chips)))});
    // The board waits between two commands; Cancel ends the wait.
    int answer = -1;
    while ((answer = m_layoutAnswer.load()) < 0) {
        if (isCanceled())
            return false;
        QThread::msleep(10);
    }
    switch (NorLayoutAnswer(answer)) {
    case NorLayoutAnswer::UseChip:
        takeChipLayout(chips);
        return true;
    case NorLayoutAnswer::Keep:
        addWarning(text);
        return true;
    case NorLayoutAnswer::Cancel:
        break;
    }
    onCanceled();
    return false;
}

// params comes first, as the bus configuration and the coverage are worked out from it. Blocks
// listed before this call belong to the old layout.
void NorCommonThread::takeChipLayout(const NorLayout &layout)
{
    params = withLayout(params, commonOptions(), layout);
    // The new configuration would drop a timing already learned, and timingKnown would keep
    // learnChipTiming() from reading it again.
    const NorChipTiming timing = bus.timing;
    bus = makeNorBusConfig(commonOptions(), params);
    bus.timing = timing;
    m_tookChipLayout = true;
    setCoverage(rangeBytesOf(params), m_boardBytes);
    emit statusTextAdded(tr("NOR: the job takes the chips' layout: %1")
                             .arg(describeNorArray(params.chipCount, params.deviceSizeLog2, params.regions)));
    emit layoutTaken(layout);
}

void NorCommonThread::handOver()
{
    PrepareNorBus(link);
}

std::vector<NorBlock> NorCommonThread::rangeBlocks() const
{
    std::vector<NorBlock> blocks;
    // The first function is the walk's stop test and never stops it here; returning true from the
    // second asks for the next block.
    walkNorBlocks(params, [] { return false; }, [&blocks](NorBlock block) {
        blocks.push_back(block);
        return true;
    });
    return blocks;
}

void NorCommonThread::mapBlocks(const std::vector<NorBlock> &blocks)
{
    ChipMapLayout layout;
    layout.chip = 0;
    // The map holds at most MaxCells cells, so of a longer list only the first blocks are drawn.
    layout.cellCount = std::uint32_t(std::min<std::size_t>(blocks.size(), ChipMap::MaxCells));
    layout.addresses.reserve(layout.cellCount);
    layout.sizes.reserve(layout.cellCount);
    for (std::uint32_t i = 0; i < layout.cellCount; ++i) {
        layout.addresses.push_back(blocks[i].address);
        layout.sizes.push_back(blocks[i].size);
    }
    mapChip(layout);
}

// Reads one block through the repeated reader into a buffer resized to fit. The block counts once
// as work done, however many times it was read, and not at all when the reading was stopped.
RepeatedReader::Outcome NorCommonThread::readBlock(RepeatedReader &reader, const NorBlock &block, QByteArray &into)
{
    into.resize(int(block.size));
    const RepeatedReader::Outcome read =
        readChunk(reader, 0, block.address, block.address, into.data(), block.size, [&](char *to) {
            // Callers reuse the buffer from block to block; filling it before each read keeps
            // bytes of an earlier block from passing as this one's.
            std::fill(to, to + block.size, char(0xFF));
            return ReadNorRange(link, bus, to, block.address, block.size);
        });
    if (read != RepeatedReader::Outcome::Stopped)
        addWorkDone(0, block.size, 1);
    return read;
}

std::uint64_t NorCommonThread::walkEnd() const
{
    std::uint64_t end = 0;
    walkNorBlocks(params, [] { return false; }, [&end](NorBlock block) {
        // Summed in 64 bits: a block of 0x20000 at 0xFFFE0000 ends at 0x100000000, which 32 bits
        // would turn into 0. With no blocks the end stays 0.
        end = std::max(end, std::uint64_t(block.address) + block.size);
        return true;
    });
    return end;
}

void NorCommonThread::learnChipTiming()
{
    // One query serves the whole job. Later calls leave bus.timing alone, so the longer times set
    // by slowDownProgramming() stay in force.
    if (timingKnown)
        return;
    std::uint8_t cfi[CfiBufferSize];
    QueryCfi(link, bus, cfi, sizeof cfi);
    const CfiTable table(cfi, sizeof cfi);
    // Timing, erase limit and command set all come from the same table, so they describe the same
    // chip, the one at address 0.
    bus.timing = cfiChipTiming(table);
    eraseLimit = cfiEraseTimeLimit(table);
    m_commandSet = norCommandSetOf(table);
    if (m_commandSet != NorCommandSet::Amd)
        emit statusTextAdded(tr("Command set: %1").arg(describeNorCommandSet(table.primaryCommandSet)));
    // The query leaves the bus 8 bits wide, and the erase cycles go out
    // under the configuration in force: start the bus afresh.
    PrepareNorBus(link);
    timingKnown = true;
}

std::uint64_t NorCommonThread::walkStart() const
{
    std::uint64_t start = 0;
    walkNorBlocks(params, [] { return false; }, [&start](NorBlock block) {
        start = block.address;
        // Returning false ends the walk after its first block, whose address is the start.
        return false;
    });
    return start;
}

// Only warns; the job still follows the regions. 64 blocks of 128 KiB make 8 MiB and agree with
// deviceSizeLog2 23, while 24 would bring the warning.
void NorCommonThread::reportLayoutMismatch(std::uint64_t from, std::uint64_t to)
{
    // Outside this range the shift below could be undefined, and the size would mean nothing to
    // compare with.
    if (params.deviceSizeLog2 < 0 || params.deviceSizeLog2 > 40)
        return;
    const std::uint64_t chipSize = std::uint64_t(1) << params.deviceSizeLog2;
    const std::uint64_t layout = norLayoutBytes(params.regions);
    if (layout == chipSize)
        return;
    addWarning(tr("The erase-block regions add up to %1 per chip, the chip holds %2: "
                            "this job works on 0x%3 to 0x%4 as the regions lay it out")
                             .arg(formatSize(layout), formatSize(chipSize))
                             .arg(from, 0, 16)
                             .arg(to, 0, 16));
}

bool NorCommonThread::refuseBeyondAddressLimit(std::uint64_t end)
{
    // The end is exclusive, so a range that ends exactly at the limit is accepted.
    if (end <= addressLimit())
        return false;
    reportRefusal(tr("The range reaches past address 0x%1, the end of what the programmer can address")
                    .arg(addressLimit(), 0, 16));
    return true;
}

NorErasePolling NorCommonThread::erasePolling()
{
    // Must come first: eraseLimit is taken from the chip's CFI table there.
    learnChipTiming();
    NorErasePolling polling;
    polling.limit = eraseLimit;
    // The function holds this object's pointer, so the polling must not be used after the thread
    // object is gone.
    polling.canceled = [this] { return mustStop(); };
    return polling;
}

void NorCommonThread::slowDownProgramming()
{
    // The larger value wins, so a stated maximum below the typical time never shortens it: 16 and
    // 128 give 128, 16 and 0 stay 16.
    bus.timing.wordProgramUs = std::max(bus.timing.wordProgramUs, bus.timing.wordProgramMaxUs);
    bus.timing.bufferProgramUs = std::max(bus.timing.bufferProgramUs, bus.timing.bufferProgramMaxUs);
}

// Describes params as they are at the time of the call, so after takeChipLayout() the manifest
// shows the chips' layout instead of the one the job began with.
QJsonObject NorCommonThread::manifestChip() const
{
    QJsonArray regions;
    for (int i = 0; i < norRegionsInUse(params.regions); ++i)
        regions.append(QJsonObject{{QStringLiteral("block_size"), qint64(params.regions.region[i].blockSize)},
                                   {QStringLiteral("blocks"), params.regions.region[i].blockCount}});
    QJsonObject chip{{QStringLiteral("type"), QStringLiteral("nor")},
                     {QStringLiteral("chip_size"), qint64(std::uint64_t(1) << qBound(0, params.deviceSizeLog2, 40))},
                     {QStringLiteral("chips"), params.chipCount},
                     {QStringLiteral("regions"), regions},
                     {QStringLiteral("bus_width"), Double ? 16 : 8}};
    // The identification is left out altogether when no chips were read, instead of standing there
    // as an empty list.
    if (!m_chipsRead.isEmpty()) {
        QJsonArray read;
        for (const NorIdentity &identity : m_chipsRead)
            read.append(norIdentityJson(identity, Double != 0));
        chip.insert(QStringLiteral("identification"), read);
    }
    return chip;
}

QJsonObject NorCommonThread::manifestJob() const
{
    // The range addresses are written as hexadecimal text, the counts as numbers and the switches
    // as true or false.
    return QJsonObject{{QStringLiteral("range_start"), QStringLiteral("0x%1").arg(params.rangeStart, 0, 16)},
                       {QStringLiteral("range_end"), QStringLiteral("0x%1").arg(params.rangeEnd, 0, 16)},
                       {QStringLiteral("range_sync"), params.rangeSync != 0},
                       {QStringLiteral("byte_swap"), ByteSwap != 0},
                       {QStringLiteral("verify"), Verify != 0},
                       {QStringLiteral("period"), qint64(Period)},
                       {QStringLiteral("reads"), qint64(Reads)}};
}
