// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/NandOperations.h"

#include <cstdint>
#include <vector>

// The bus cycles the NAND operations are made of, shared by the one-chip
// operations (NandOperations.cpp) and the chip set's side-by-side ones
// (NandChipSet.cpp). Internal to link/: jobs use NandOperations.h and
// NandChipSet.h.
namespace nandcycles {

inline constexpr std::uint8_t CmdRead = 0x00;
inline constexpr std::uint8_t CmdReadSpare = 0x50;
inline constexpr std::uint8_t CmdReadConfirm = 0x30;
inline constexpr std::uint8_t CmdProgram = 0x80;
inline constexpr std::uint8_t CmdProgramConfirm = 0x10;
inline constexpr std::uint8_t CmdErase = 0x60;
inline constexpr std::uint8_t CmdEraseConfirm = 0xD0;
inline constexpr std::uint8_t CmdStatus = 0x70;
inline constexpr std::uint8_t CmdReadId = 0x90;
inline constexpr std::uint8_t CmdReadParameterPage = 0xEC;
inline constexpr std::uint8_t CmdReset = 0xFF;

// A page load (tR) is at most 25 us on common parts; nothing watches the
// ready/busy line, so a page read waits that long and more. Programs and
// erases wait as NandBusyTimes learns the chip and have their status read.
inline constexpr std::uint32_t PageLoadWaitUs = 30;
// The status command and its one read cycle, at period 10.
inline constexpr std::uint32_t StatusSampleTicks = 2 * 11;
// The longest a reset takes, also in the middle of an erase.
inline constexpr std::uint32_t ResetWaitUs = 1000;
inline constexpr std::uint8_t StatusFail = 0x01;
inline constexpr std::uint8_t StatusReady = 0x40;

inline constexpr std::uint8_t ReadPeriod = 5;
inline constexpr std::uint8_t WritePeriod = 10;

// The bus of a chip's cycles: 8 bits, on the lane of the chip.
BusConfig chipBus(std::uint8_t period, const NandChipGeometry &chip);
// The GP lines a block operation drives for the chip of these masks.
std::uint16_t blockOutputs(const NandLineMasks &m);
// A command byte, an address latch, nothing latched: on the chip the link's
// last configuration selects.
void command(ProgrammerLink &link, std::uint8_t value);
void addressLatch(ProgrammerLink &link);
void release(ProgrammerLink &link);
void rowBytes(ProgrammerLink &link, std::uint32_t row, unsigned count);
// Column and row of a page read.
void pageReadAddress(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t row);

// Selects one chip alone on its lane at the program and erase period.
void selectChip(ProgrammerLink &link, const NandChipGeometry &g);
// Leaves the chip of the last configuration deselected with nothing latched.
void deselectChip(ProgrammerLink &link);
// A chip whose status was busy `elapsedUs` after its confirm: waits out the
// rest of its longest time and reads the status again (the chip must be the
// one the link's lines select). False when the status did not arrive.
bool settleBusyChip(ProgrammerLink &link, NandBusyTimes::Kind &t, std::uint32_t elapsedUs, std::uint8_t &status);

bool blankPage(const std::uint8_t *page, std::uint32_t size);
// The first status from `first` on without the ready bit, or status.size().
std::size_t firstNotReady(const std::vector<std::uint8_t> &status, std::size_t first);
// Programs pages[from..] of a block of the selected chip by the rule of
// NandBusyTimes; status[k] receives page k's. False when statuses did not
// arrive.
bool programPages(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t firstRow, const std::uint8_t *bytes,
                  const std::vector<std::uint32_t> &pages, std::vector<std::uint8_t> &status, std::size_t from,
                  NandBusyTimes::Kind &t);
NandProgramResult resultOf(const std::vector<std::uint8_t> &status);

} // namespace nandcycles
