// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NandJobParams.h"

// Derives a NAND chip's transfer sizes and checks its geometry; both paths take the page size from
// one function, so filling and checking agree.
std::uint32_t nandPageSize(bool bigBlock, bool raw)
{
    // The spare area adds 1/32: 2048 becomes 2112 and 512 becomes 528.
    const std::uint32_t base = bigBlock ? 2048 : 512;
    return raw ? base + base / 32 : base;
}

void completeGeometry(NandChipParams &record, std::uint32_t chipPosition)
{
    record.pageSize = nandPageSize(record.bigBlock != 0, record.raw != 0);
    const std::uint64_t blockSize = std::uint64_t(record.pageSize) * record.pagesPerBlock;
    record.blockSize = blockSize > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(blockSize);
    record.chipIndex = chipPosition;
}

NandGeometryFault checkNandGeometry(const NandChipParams &record)
{
    if (record.pagesPerBlock == 0 || record.blockCount == 0)
        return NandGeometryFault::EmptyGeometry;
    // Recomputed because record.pageSize is still 0 before completion; 64 bits keep the product
    // below from wrapping.
    const std::uint64_t pageSize = nandPageSize(record.bigBlock != 0, record.raw != 0);
    if (pageSize * record.pagesPerBlock > MaxNandBlockBytes)
        return NandGeometryFault::BlockTooLarge;
    // The link derives the number of row bytes from the 32-bit product.
    if (std::uint64_t(record.pagesPerBlock) * record.blockCount > 0xFFFFFFFFu)
        return NandGeometryFault::TooManyPages;
    // blockEnd is inclusive, so with 1024 blocks the highest accepted value is 1023.
    if (record.blockStart > record.blockEnd || record.blockEnd >= record.blockCount)
        return NandGeometryFault::RangeOutside;
    return NandGeometryFault::None;
}
