// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/ChipMap.h"
#include "chips/HammingEcc.h"

#include "link/NandJobParams.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// A page the ECC check of a raw dump did not find clean.
struct EccPage
{
    std::uint32_t block = 0; // the chip's block number
    std::uint32_t page = 0;  // the page in the block
    PageEcc ecc;
};

// The pages of one block that the ECC corrected or could not correct.
struct EccBlock
{
    std::uint32_t block = 0;
    std::uint32_t corrected = 0;     // pages
    std::uint32_t uncorrectable = 0; // pages
};

// What the ECC check of a raw NAND dump found.
struct EccReport
{
    QString layout; // the layout's name
    std::uint64_t pages = 0;
    std::uint64_t clean = 0;
    std::uint64_t erased = 0; // among the clean ones
    std::uint64_t corrected = 0;
    std::uint64_t uncorrectable = 0;
    std::uint32_t strength = 1; // bits the layout's code corrects in a step
    std::uint32_t maxFlips = 0; // the most flipped bits found in one step
    // Bytes at the file's end that make no whole page (not checked).
    std::uint64_t trailingBytes = 0;
    // The first KeptPages pages that were not clean, in file order.
    std::vector<EccPage> listed;
    // Every block with a page that was not clean, in file order (at most
    // KeptBlocks).
    std::vector<EccBlock> blocks;
    std::uint64_t blocksNotClean = 0;

    static constexpr std::size_t KeptPages = 1000;
    static constexpr std::size_t KeptBlocks = 100000;
};

// The Hamming layout of a chip's pages as a raw dump holds them, or null
// when the dump has no spare area (Raw off) or no layout is known for its
// page size.
const EccLayout *dumpEccLayout(const NandChipParams &chip);

// Checks every page of a raw dump of `chip`'s block range (the file's first
// page is page 0 of chip.blockStart) against its ECC. False with *error set
// when the file cannot be read, or the chip's dump has no layout.
// With `map`, the chip is laid out in it and every whole block of the file
// takes its state: uncorrectable, corrected, factory bad (the maker's mark
// in the dump), erased (every page), else good.
// `progress` (when given) hears the bytes checked now and then. `layout`
// (when given) is used instead of the Hamming layout of the chip's pages; it
// must describe pages of the same size.
bool checkDumpEcc(const QString &path, NandChipParams chip, EccReport &report, QString *error,
                  ChipMap *map = nullptr, const std::function<void(std::uint64_t)> &progress = {},
                  const EccLayout *layout = nullptr);
