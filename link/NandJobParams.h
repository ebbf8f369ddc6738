// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>

// One NAND chip as the NAND tab describes it and a job completes it. The
// fields are plain 32-bit values in a fixed order; block numbers are unsigned.
struct NandChipParams
{
    std::uint32_t enabled = 0;       // 0 or 1: the chip takes part in the job
    std::uint32_t pagesPerBlock = 0; // pages in one erase block (power of two)
    std::uint32_t blockCount = 0;    // blocks on the chip (power of two)
    std::uint32_t blockStart = 0;    // first block to work on
    std::uint32_t blockEnd = 0;      // last block to work on, inclusive
    std::uint32_t bigBlock = 0;      // 0 or 1: 2048-byte pages instead of 512
    std::uint32_t raw = 0;           // 0 or 1: pages travel with their spare area
    // Filled by the job (completeGeometry); 0 in the set the tab hands over.
    std::uint32_t pageSize = 0;      // bytes per page as transferred
    std::uint32_t blockSize = 0;     // bytes per block as transferred
    std::uint32_t chipIndex = 0;     // 0 for NAND 1, 1 for NAND 2
};

// The NAND parameter set: chip[0] is NAND 1, chip[1] is NAND 2.
struct NandJobParams
{
    NandChipParams chip[2];
    // 0 or 1: dump and flash read each chip's bad-block marks first and keep
    // the marked blocks in place (0xFF in a dump, left alone by a flash).
    std::uint32_t skipBadBlocks = 0;
};

// Fills pageSize, blockSize and chipIndex of one record. A block size that does
// not fit in 32 bits is stored as 0; checkNandGeometry() refuses such a chip.
void completeGeometry(NandChipParams &record, std::uint32_t chipPosition);

// Why a chip's geometry cannot be worked on, if it cannot.
enum class NandGeometryFault {
    None,
    EmptyGeometry,  // pages per block or block count is 0
    BlockTooLarge,  // a block would exceed MaxNandBlockBytes
    TooManyPages,   // total pages do not fit in a 32-bit row address
    RangeOutside,   // the block range is reversed or reaches past the chip
};

// The largest block a job accepts. A job holds a handful of block buffers at a
// time, so this bounds its memory; real chips stay far below it.
inline constexpr std::uint64_t MaxNandBlockBytes = 16u << 20;

// Checks the tab's fields of one record (completed or not) against what the
// link and the jobs can address and hold.
NandGeometryFault checkNandGeometry(const NandChipParams &record);

// Bytes per page as transferred for the given page kind.
std::uint32_t nandPageSize(bool bigBlock, bool raw);
