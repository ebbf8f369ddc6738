// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/CfiTable.h"
#include "link/IntelNorOperations.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Which command set a NOR chip speaks, chosen from the primary command set of
// its CFI table, and what the Intel/Sharp status register says. Texts are
// translated in the context "NorIdentifyThread".

enum class NorCommandSet {
    Amd,     // AMD/Fujitsu (0x0002, 0x0004): unlock cycles, toggle polling
    Intel,   // Intel/Sharp (0x0001 extended, 0x0003 standard): status register
    Unknown, // a table that names another command set
};

// A chip without a valid table keeps the AMD/JEDEC set the program has
// always used.
NorCommandSet norCommandSetOf(const CfiTable &table);

// "Intel/Sharp extended (0x0001)", "AMD/Fujitsu standard (0x0002)", ...,
// "unknown (0x0100)".
QString describeNorCommandSet(std::uint16_t primaryCommandSet);

// The errors a status value reports, most telling first: "programming voltage
// (VPP) low", "block locked", "command sequence error" (erase and program
// failure together), "erase failure", "program failure". Empty when there is
// none.
QStringList intelStatusErrors(std::uint8_t status);

// The lock state of a block as read identifier gives it (bit 0 locked, bit 1
// locked down): "unlocked", "locked", "locked down".
QString describeIntelLockState(std::uint8_t state);
