// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/CfiTable.h"
#include "link/NorJobParams.h"
#include "link/NorOperations.h"

#include <QMetaType>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// What one NOR chip says about itself: its autoselect codes and, from its CFI
// table, its size, bus width, erase-block regions, write buffer and times.
// Texts are translated in the context "NorIdentifyThread".

struct NorIdentity
{
    // Something on the bus answered like a chip (see decodeNorIdentity).
    bool answered = false;
    std::uint16_t manufacturer = 0;
    // The device code, followed by the two extended codes when the device
    // code announces them (0x7E).
    std::vector<std::uint16_t> deviceCodes;

    // The rest comes from the CFI table and is only valid when cfi is set.
    bool cfi = false;
    std::uint32_t deviceSizeLog2 = 0;
    std::uint16_t interfaceCode = 0; // 0 x8, 1 x16, 2 x8/x16, 3 x32, 4 x16/x32
    std::vector<NorRegion> regions;
    std::uint32_t writeBufferBytes = 0; // 0: no buffered write stated
    // Typical and maximum times; 0 where the chip states none.
    std::uint64_t wordProgramUs = 0, wordProgramMaxUs = 0;
    std::uint64_t bufferWriteUs = 0, bufferWriteMaxUs = 0;
    std::uint64_t blockEraseMs = 0, blockEraseMaxMs = 0;
    std::uint64_t chipEraseMs = 0, chipEraseMaxMs = 0;

    std::uint64_t deviceBytes() const { return cfiPower(deviceSizeLog2); }
};
Q_DECLARE_METATYPE(NorIdentity)

// Decodes the autoselect answer and the CFI table of one chip. Nothing
// answered when the table is not valid and all sixteen autoselect words are
// the same: a socket without a chip reads all ones, all zeros, or the last
// value the board drove.
NorIdentity decodeNorIdentity(const NorAutoselectAnswer &autoselect, const CfiTable &table);

// True when two chips are the same part with the same layout.
bool sameNorChip(const NorIdentity &a, const NorIdentity &b);

// "manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, 16 MiB x16,
// 128 × 128 KiB, buffer 64 bytes". wideBus says how the chip is used, for
// chips that work either way; codes are written with two hexadecimal digits
// on an 8-bit bus and four on a 16-bit bus.
QString describeNorIdentity(const NorIdentity &chip, bool wideBus);

// "word program 16 us (max 256 us), buffer write ..., block erase ... ".
QString describeNorTimes(const NorIdentity &chip);

// What the NOR tab takes over from the chips: device size, regions, the
// largest buffered write and, where it is known, how many chips there are.
struct NorLayout
{
    std::int32_t deviceSizeLog2 = 0;
    NorRegionTable regions;
    std::int32_t bufferedMaxBytes = 0; // 0: the chip states none; keep the tab's
    std::int32_t chipCount = 0;        // chips alike one after another; 0: not known, keep the tab's
};
Q_DECLARE_METATYPE(NorLayout)

// The tab's layout for the chip, or the reason the tab cannot hold it (an
// empty reason means it fits): up to four regions, and sizes within the
// ranges of the option fields.
NorLayout norLayoutOf(const NorIdentity &chip, QString *whyNot);
