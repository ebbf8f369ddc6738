// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/JobResult.h"

#include <cstdint>

// Compares a block of the chip with the file's bytes for it and adds what
// differs to the report: the block's counts (kept up to KeptDifferences) and
// the per-line tally. Equal blocks cost one memcmp, so a verify runs at the
// speed of the reads. `wide`: a 16-bit bus, where odd bytes ride lines
// D8-D15. `firstAddress` is the address (NOR) or offset (NAND) of the
// block's first byte. Returns the block's difference: no bytes when equal.
BlockDifference compareBlock(VerifyReport &report, int chip, std::uint32_t block, const char *expected, const char *actual,
                  std::uint32_t length, std::uint32_t firstAddress, bool wide);
