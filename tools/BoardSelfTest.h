// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class ProgrammerLink;

// The line tools run on the window's thread, where no Cancel button can reach
// a transfer that never ends: they give each transfer this long.
inline constexpr unsigned LineToolTransferLimitMs = 5000;

// Drives every data line (DQ0-DQ15) and every general-purpose line (GP0-GP15)
// in turn and returns the lines that did not read back as driven: bit i for
// DQi, bit 16 + i for GPi. Needs an open board with nothing attached.
// *complete (when given) tells whether every answer arrived; without them the
// result means nothing.
std::uint32_t TestShorts(ProgrammerLink &link, bool *complete = nullptr);

// "DQ3", "DQ4", "GP1", ... for the set bits of a self-test result, data lines
// first, each group in ascending order.
QStringList ShortedLineNames(std::uint32_t result);

// Puts a value on the address lines (bits 0-23 of the value, bit 23 sharing
// its place with the board's auto-increment flag) or on the data lines (low 16
// bits), where the board keeps it for probing after the connection closes.
// Opens and closes the board; false when there is none or it stopped taking
// commands.
bool SetAddressLines(ProgrammerLink &link, std::uint32_t value);
// The largest values the two take: the board's address register holds 23
// bits (bit 23 would turn on auto-increment), the data lines are 16.
inline constexpr std::uint32_t AddressLinesMaximum = 0x7FFFFF;
inline constexpr std::uint32_t DataLinesMaximum = 0xFFFF;
bool SetDataLines(ProgrammerLink &link, std::uint32_t value);
