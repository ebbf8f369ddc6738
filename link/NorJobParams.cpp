// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NorJobParams.h"

#include <algorithm>

namespace {

// Does the block arithmetic for a flash layout given as a table of regions, each a run of
// equal-sized blocks laid end to end from address 0. Sizes and block counts are summed over the
// regions in use, in 64 bits. The two boundary functions first find the region holding an address,
// then divide the offset within it by that region's block size. Nothing here keeps state.
struct RegionHit
{
    int index;           // 0-based region number
    std::uint64_t start; // first byte of the region
};

// The region holding address: the first whose end lies above it, or the last
// region in use when the address is past the table. The window zeroes its
// record before the tab fills it, so a count of 0 is read as one region.
RegionHit regionHolding(const NorRegionTable &table, std::uint32_t address)
{
    const int count = std::max(1, norRegionsInUse(table));
    std::uint64_t start = 0;
    for (int r = 0; r < count; ++r) {
        const std::uint64_t end = start + norRegionBytes(table.region[r]);
        // An empty region ends where it starts, so it is passed over unless it is the last.
        if (end > address || r == count - 1)
            return {r, start};
        start = end;
    }
    return {count - 1, start}; // not reached
}

std::uint64_t regionStart(const NorRegionTable &table, int index)
{
    std::uint64_t start = 0;
    for (int r = 0; r < index; ++r)
        start += norRegionBytes(table.region[r]);
    return start;
}

// A region without blocks is treated as having one, so blocks - 1 cannot wrap and the result is
// the region's own start.
std::uint32_t lastBlockStart(const NorRegionTable &table, int index)
{
    const NorRegion &region = table.region[index];
    const std::uint64_t blocks = region.blockCount > 0 ? std::uint64_t(region.blockCount) : 1;
    return static_cast<std::uint32_t>(regionStart(table, index) + (blocks - 1) * region.blockSize);
}

} // namespace

int norRegionsInUse(const NorRegionTable &table)
{
    // Bounds the loops that index table.region, whatever count the record holds.
    return std::clamp(table.regionCount, 0, 4);
}

std::uint64_t norRegionBytes(const NorRegion &region)
{
    if (region.blockCount <= 0)
        return 0;
    return std::uint64_t(region.blockSize) * std::uint64_t(region.blockCount);
}

std::uint64_t norLayoutBytes(const NorRegionTable &table)
{
    std::uint64_t total = 0;
    for (int r = 0; r < norRegionsInUse(table); ++r)
        total += norRegionBytes(table.region[r]);
    return total;
}

std::uint64_t norArrayBytes(const NorJobParams &params)
{
    if (params.chipCount <= 0 || params.deviceSizeLog2 < 0 || params.deviceSizeLog2 > 31)
        return 0;
    // Widened before the shift: 2 chips at log2 23 give 16 MiB.
    return std::uint64_t(params.chipCount) << params.deviceSizeLog2;
}

std::uint64_t norTotalBlocks(const NorJobParams &params)
{
    if (params.chipCount <= 0)
        return 0;
    std::uint64_t perChip = 0;
    for (int r = 0; r < norRegionsInUse(params.regions); ++r)
        perChip += std::uint64_t(std::max(0, params.regions.region[r].blockCount));
    // The table describes one chip, hence the multiplication.
    return perChip * std::uint64_t(params.chipCount);
}

// The result lies above the address even when that is itself a boundary: with 0x2000-byte blocks
// from 0, both 0x2000 and 0x2345 give 0x4000. A zero block size yields 0xFFFFFFFF instead of a
// division by zero.
std::uint32_t nextBlockBoundary(const NorRegionTable &table, std::uint32_t address)
{
    const RegionHit hit = regionHolding(table, address);
    const std::uint32_t blockSize = table.region[hit.index].blockSize;
    if (blockSize == 0)
        return 0xFFFFFFFFu;
    const auto start = static_cast<std::uint32_t>(hit.start);
    return start + blockSize * ((address - start) / blockSize + 1);
}

std::uint32_t previousBlockStart(const NorRegionTable &table, std::uint32_t address)
{
    const RegionHit hit = regionHolding(table, address);
    const NorRegion &region = table.region[hit.index];
    const auto start = static_cast<std::uint32_t>(hit.start);
    const std::uint32_t q = region.blockSize == 0 ? 0 : (address - start) / region.blockSize;
    if (q >= 1) {
        const std::uint32_t blocks = region.blockCount > 0 ? std::uint32_t(region.blockCount) : 1;
        // Past the table's end, step back to the last real block.
        if (q > blocks)
            return start + (blocks - 1) * region.blockSize;
        return start + (q - 1) * region.blockSize;
    }
    // The first block has no predecessor; 0xFFFFFFFF says so.
    if (hit.index == 0)
        return 0xFFFFFFFFu;
    return lastBlockStart(table, hit.index - 1);
}
