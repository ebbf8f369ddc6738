// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <cstdint>

// Compares a block of the chip with the file's bytes for it and adds what
// differs to the report: the block's counts (kept up to KeptDifferences) and
// the per-line tally. Equal blocks cost one memcmp, so a verify runs at the
// speed of the reads. `wide`: a 16-bit bus, where odd bytes ride lines
// D8-D15. `firstAddress` is the address (NOR) or offset (NAND) of the
// block's first byte. Returns the block's difference: no bytes when equal.
BlockDifference compareBlock(VerifyReport &report, int chip, std::uint32_t block, const char *expected, const char *actual,
                  std::uint32_t length, std::uint32_t firstAddress, bool wide);

// Where a stretch read from the chip is not erased: the first byte other
// than 0xFF, its value, and how many such bytes there are (none: blank).
struct BlankScan
{
    std::uint32_t first = 0;
    std::uint32_t bytes = 0;
    std::uint8_t value = 0xFF;
    bool blank() const { return bytes == 0; }
};
BlankScan scanBlank(const char *data, std::uint32_t length);
