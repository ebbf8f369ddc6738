// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/CfiTable.h"
#include "link/LinkRecords.h"

#include <QStringList>

#include <chrono>

// What the NOR jobs make of a chip's CFI table (see CfiTable): the readable
// listing, the erase time limit and the pace of programming.

// The log lines describing the table (texts of the context
// "NorDumpCFIThread"). A table that is not valid gives one line saying so.
QStringList decodeCfi(const CfiTable &table);

// How long a block erase may take before the chip is given up on: twice the
// maximum block erase time the chip states, plus room for the USB round trips
// of the polling, but never more than MaxCfiEraseTimeLimit. Chips that state
// nothing get NorErasePolling's default.
// Parallel NOR chips state seconds per block at most; a damaged table can
// claim hours, which would leave a failed erase polled for as long.
inline constexpr std::chrono::milliseconds MaxCfiEraseTimeLimit{3 * 60 * 1000};
std::chrono::milliseconds cfiEraseTimeLimit(const CfiTable &table);

// The chip's program and erase times as its table states them. What the
// table leaves at 0, or a table that is not valid, keeps NorChipTiming's
// defaults. The board waits out each program operation's time without a
// way to cancel it, so no program time beyond MaxCfiProgramTimeUs is taken:
// parallel NOR chips program a buffer in milliseconds, and a table that
// claims more is damaged.
inline constexpr std::uint32_t MaxCfiProgramTimeUs = std::uint32_t(1) << 20;
NorChipTiming cfiChipTiming(const CfiTable &table);
