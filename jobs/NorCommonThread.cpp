// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NorCommonThread.h"

#include "jobs/CfiDecoder.h"
#include "jobs/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QJsonArray>

#include <algorithm>

// Holds the parameters and bus configuration that the NOR jobs work with, and the steps they share
// around the programmer link. A job can measure its range with the walk helpers, then refuse or
// warn, before handOver() starts the bus. Later chip operations take bus, whose timing
// learnChipTiming() fills in from the chip. slowDownProgramming() raises those same times, so it
// must follow the learning step, which would otherwise overwrite the longer values.
NorCommonThread::NorCommonThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : FlasherThread(link, options), params(norParams), bus(makeNorBusConfig(options, norParams))
{
}

void NorCommonThread::handOver()
{
    PrepareNorBus(link);
}

std::vector<NorBlock> NorCommonThread::rangeBlocks() const
{
    std::vector<NorBlock> blocks;
    walkNorBlocks(params, [] { return false; }, [&blocks](NorBlock block) {
        blocks.push_back(block);
        return true;
    });
    return blocks;
}

std::uint64_t NorCommonThread::walkEnd() const
{
    std::uint64_t end = 0;
    walkNorBlocks(params, [] { return false; }, [&end](NorBlock block) {
        // The sum is made in 64 bits: a block of 0x10000 bytes at 0xFFFF0000 ends at 0x100000000,
        // which 32 bits would wrap to 0 and so pass any limit check.
        end = std::max(end, std::uint64_t(block.address) + block.size);
        return true;
    });
    return end;
}

void NorCommonThread::learnChipTiming()
{
    // The flag keeps a second call from querying again, which would restart the bus in mid-job and
    // undo slowDownProgramming().
    if (timingKnown)
        return;
    std::uint8_t cfi[CfiBufferSize];
    QueryCfi(link, bus, cfi, sizeof cfi);
    const CfiTable table(cfi, sizeof cfi);
    bus.timing = cfiChipTiming(table);
    eraseLimit = cfiEraseTimeLimit(table);
    // The query leaves the bus 8 bits wide, and the erase cycles go out
    // under the configuration in force: start the bus afresh.
    PrepareNorBus(link);
    timingKnown = true;
}

std::uint64_t NorCommonThread::walkStart() const
{
    std::uint64_t start = 0;
    walkNorBlocks(params, [] { return false; }, [&start](NorBlock block) {
        // Returning false ends the walk at its first block; with no block the lambda never runs
        // and start stays 0.
        start = block.address;
        return false;
    });
    return start;
}

void NorCommonThread::reportLayoutMismatch(std::uint64_t from, std::uint64_t to)
{
    // Bounds the shift below; a size outside 0 to 40 gives nothing to compare with, so no warning
    // is added.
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
    // The end is exclusive, so a range may end exactly at the limit: on a 16-bit bus 0x1000000
    // passes and 0x1000001 is refused.
    if (end <= addressLimit())
        return false;
    reportRefusal(tr("The range reaches past address 0x%1, the end of what the programmer can address")
                    .arg(addressLimit(), 0, 16));
    return true;
}

NorErasePolling NorCommonThread::erasePolling()
{
    learnChipTiming();
    NorErasePolling polling;
    polling.limit = eraseLimit;
    // The callback keeps a pointer to this job, so the returned polling must not outlive it.
    polling.canceled = [this] { return isCanceled(); };
    return polling;
}

void NorCommonThread::slowDownProgramming()
{
    // Taking the larger value means a longest time below the typical one cannot speed programming
    // up, and a repeated call changes nothing.
    bus.timing.wordProgramUs = std::max(bus.timing.wordProgramUs, bus.timing.wordProgramMaxUs);
    bus.timing.bufferProgramUs = std::max(bus.timing.bufferProgramUs, bus.timing.bufferProgramMaxUs);
}

QJsonObject NorCommonThread::manifestChip() const
{
    QJsonArray regions;
    for (int i = 0; i < norRegionsInUse(params.regions); ++i)
        regions.append(QJsonObject{{QStringLiteral("block_size"), qint64(params.regions.region[i].blockSize)},
                                   {QStringLiteral("blocks"), params.regions.region[i].blockCount}});
    // The exponent is clamped so that the shift stays defined; 23 is recorded as 8388608 bytes.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("nor")},
                       {QStringLiteral("chip_size"), qint64(std::uint64_t(1) << qBound(0, params.deviceSizeLog2, 40))},
                       {QStringLiteral("chips"), params.chipCount},
                       {QStringLiteral("regions"), regions},
                       {QStringLiteral("bus_width"), Double ? 16 : 8}};
}

QJsonObject NorCommonThread::manifestJob() const
{
    return QJsonObject{{QStringLiteral("range_start"), QStringLiteral("0x%1").arg(params.rangeStart, 0, 16)},
                       {QStringLiteral("range_end"), QStringLiteral("0x%1").arg(params.rangeEnd, 0, 16)},
                       {QStringLiteral("range_sync"), params.rangeSync != 0},
                       {QStringLiteral("byte_swap"), ByteSwap != 0},
                       {QStringLiteral("verify"), Verify != 0},
                       {QStringLiteral("period"), qint64(Period)},
                       {QStringLiteral("reads"), qint64(Reads)}};
}
