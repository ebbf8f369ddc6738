// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "options/OptionKeys.h"
#include "link/LinkRecords.h"
#include "link/NandJobParams.h"
#include "link/NorJobParams.h"

#include <cstdint>

// Every option field of the Common, NOR and NAND tabs, held as the records the
// jobs take. This is the one truth of those tabs: the window shows it, a
// preset or a command line changes it through setOption(), and a job gets a
// copy of its parts. The rules that tie fields together live here, so every
// front end applies them alike.
struct OptionSet
{
    CommonOptions common;
    NorJobParams nor;
    NandJobParams nand;
    // 0 or 1: a NAND verify reads each differing page through the 1-bit
    // Hamming ECC of the spare area (Raw), so what the ECC corrects fails
    // nothing. The verify job's own choice, handed to it apart from the
    // chips' records.
    std::uint32_t nandVerifyEcc = 0;
    // "Custom Range" of NAND 1 and NAND 2; while off the chip's range is the
    // whole chip.
    bool nandCustomRange[2] = {false, false};
};

// The set "Default settings" describes: every key at its default.
OptionSet defaultOptionSet();

// The field of a key as a preset stores it (check state, list index or box
// value).
int optionValue(const OptionSet &set, OptionKey key);

// Sets one field as its widget would take the value, then runs the rules that
// follow from it. A value outside the field's range is clamped for numbers
// and replaced by the key's default for list indexes. Returns true when the
// field then holds the value asked for; false when the range or a rule
// refused it (see the rules below).
bool setOption(OptionSet &set, OptionKey key, int value);

// The largest and smallest value the field can take now: the NAND block range
// follows the chip's block count and is empty without a custom range.
int optionMinimum(const OptionSet &set, OptionKey key);
int optionMaximum(const OptionSet &set, OptionKey key);

// --- The rules, each usable on its own ---

// The lowest end the NOR range may have: the end of the erase block that holds
// the start, looked up in the start's chip (the region table describes one
// chip). 0 when the layout has no block sizes.
std::uint32_t norRangeEndMinimum(const NorJobParams &params);

// The work range after a layout or range change: without a custom start it
// starts at 0, without a custom end it ends at the array end, and it never
// ends below norRangeEndMinimum().
void settleNorRange(NorJobParams &params);

// Region n (2..4) on or off. Regions in use stay consecutive: turning one off
// turns every later one off, and one cannot be turned on while the region
// before it is off. The region's own sizes stay as they were.
void setNorRegionInUse(NorJobParams &params, int n, bool on);

// "16 Bit" on or off. Any change of the bus width turns byte swapping off;
// byte swapping exists only on a 16-bit bus.
void setBusWidth(CommonOptions &options, bool wide);
void setByteSwap(CommonOptions &options, bool swap);

// A new block count of a NAND chip (2^index blocks) ends its custom range.
void setNandBlockCount(OptionSet &set, int chip, std::uint32_t blockCount);
// Custom range on or off: either way the range starts as the whole chip.
void setNandCustomRange(OptionSet &set, int chip, bool on);
// A new start pulls the end up to it, a new end pulls the start down to it.
void setNandBlockStart(NandChipParams &chip, std::uint32_t block);
void setNandBlockEnd(NandChipParams &chip, std::uint32_t block);
