// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>

// One erase-block region of a NOR chip: blockCount blocks of blockSize bytes.
struct NorRegion
{
    std::uint32_t blockSize = 0;
    std::int32_t blockCount = 0;
};

// The erase-block layout of one chip: regions 1..regionCount lie back to back
// from address 0. Regions beyond regionCount keep whatever their boxes hold
// and are ignored.
struct NorRegionTable
{
    std::int32_t regionCount = 0;
    NorRegion region[4];
};

// The NOR parameter set of the NOR tab: eighteen 32-bit words in a fixed order.
// Addresses are byte addresses into the whole array of chips.
struct NorJobParams
{
    std::int32_t deviceSizeLog2 = 0;      // one chip is 1 << deviceSizeLog2 bytes
    std::int32_t chipCount = 0;           // chips placed one after another
    NorRegionTable regions;               // words 3..11
    std::int32_t rangeStartEnabled = 0;   // custom start in force (tab only)
    std::uint32_t rangeStart = 0;         // first byte of the work range
    std::int32_t rangeEndEnabled = 0;     // custom end in force (tab only)
    std::uint32_t rangeEnd = 0;           // one past the last byte of the range
    std::uint32_t rangeSync = 0;          // 0 or 1: file offset equals chip address
    std::int32_t writeMethod = 0;         // 0 buffered, 1 single word, 2 double word
    std::int32_t bufferedMaxBytes = 0;    // largest buffered write in bytes
};

static_assert(sizeof(NorRegionTable) == 9 * 4, "the region table is nine 32-bit words");
static_assert(sizeof(NorJobParams) == 18 * 4, "the NOR parameter set is eighteen 32-bit words");

// Regions actually in use (regionCount clamped to 0..4).
int norRegionsInUse(const NorRegionTable &table);

// Bytes covered by one region (block size times block count, 0 for a
// non-positive count).
std::uint64_t norRegionBytes(const NorRegion &region);

// Bytes covered by the regions in use: one chip as the block walk sees it.
std::uint64_t norLayoutBytes(const NorRegionTable &table);

// chipCount chips of 1 << deviceSizeLog2 bytes, as the NOR tab counts them.
std::uint64_t norArrayBytes(const NorJobParams &params);

// The end of the erase block holding address: the next block boundary above
// it. Past the end of the table the last region's block size keeps stepping
// on; the result wraps at 32 bits. 0xFFFFFFFF when that block size is 0.
std::uint32_t nextBlockBoundary(const NorRegionTable &table, std::uint32_t address);

// The start of the block before the one holding address, or 0xFFFFFFFF when
// there is none. A region whose block size is 0 holds no blocks: the answer is
// then the last block of the region before it.
std::uint32_t previousBlockStart(const NorRegionTable &table, std::uint32_t address);

// One erase block as the block walk hands it out.
struct NorBlock
{
    std::uint32_t address;
    std::uint32_t size;
};

// Walks the erase blocks of the work range: chips one after another, each laid
// out by the region table, blocks below rangeStart passed over, the first block
// at or past rangeEnd ending the walk. canceled() is asked before every chip,
// region and block; visit(block) returns false to stop the walk at that block.
// Returns the running address when the walk ended: the first address not
// visited (or, when visit stopped it, the address of that block). Blocks of
// size 0 hold nothing and are passed over.
template <typename Canceled, typename Visit>
std::uint64_t walkNorBlocks(const NorJobParams &params, Canceled &&canceled, Visit &&visit)
{
    const int regionCount = norRegionsInUse(params.regions);
    std::uint64_t address = 0;
    for (std::int32_t chip = 0; chip < params.chipCount; ++chip) {
        if (canceled())
            return address;
        for (int r = 0; r < regionCount; ++r) {
            if (canceled())
                return address;
            const NorRegion &region = params.regions.region[r];
            for (std::int32_t block = 0; block < region.blockCount; ++block) {
                if (canceled())
                    return address;
                if (address >= params.rangeEnd)
                    return address;
                if (region.blockSize != 0 && address >= params.rangeStart) {
                    if (!visit(NorBlock{static_cast<std::uint32_t>(address), region.blockSize}))
                        return address;
                }
                address += region.blockSize;
            }
        }
    }
    return address;
}

// Number of blocks in the whole array as the walk lays it out (every chip,
// every region in use), whatever the range.
std::uint64_t norTotalBlocks(const NorJobParams &params);
