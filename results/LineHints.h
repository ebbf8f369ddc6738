// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <QStringList>

// Hints at a faulty data line, read off the pattern of the differences a
// verify found: one line always wrong in the same direction ("data line D3
// stuck at 1?"), or differences on a few lines only. They are guesses, put as
// questions, and end with the advice to run the board self-test; an empty
// list when the pattern points at nothing. `lines`: the bus width, 8 or 16.
// Translated in the context "LineHints".
QStringList dataLineHints(const VerifyReport &report, int lines);

// Hints from bits that changed between reads of the same chunk: when they
// sit on a few data lines only, over many places, the lines are named
// (a loose contact); a cell or two that wear out say nothing about a line.
QStringList unstableLineHints(const ReadStability &stability, int lines);

// The fewest wrong bits on a line before it is named: a bit or two that
// flipped say nothing about a line.
inline constexpr std::uint64_t LineHintMinimumBits = 16;
