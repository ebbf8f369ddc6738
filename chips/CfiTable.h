// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/NorJobParams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The CFI query answer of one NOR chip, read once into its fields. The
// pacing times, the erase time limit, the decode listing and the chip's
// identification are all views of this one reading (CfiDecoder.h,
// NorIdentity.h), so they cannot disagree about what the chip said.

// The answer as QueryCfi delivers it: byte i of the buffer is CFI offset
// 0x10 + i, so the buffer starts with "QRY".
inline constexpr std::size_t CfiBufferSize = 256;

// The one rule for the table's exponents: 2^n with n taken up to 31. Every
// power then fits in 32 bits and none wraps to 0; a table that states more
// (no chip does) reads as the largest.
inline constexpr unsigned CfiLargestExponent = 31;
constexpr std::uint32_t cfiPower(unsigned n)
{
    return std::uint32_t(1) << std::min(n, CfiLargestExponent);
}

// A program or erase time: typical 2^n (us or ms), longest typical * 2^m.
struct CfiTime
{
    std::uint8_t typicalLog2 = 0; // 0: the chip states no such time
    std::uint8_t factorLog2 = 0;  // 0: the chip states no longest time

    bool stated() const { return typicalLog2 != 0; }
    std::uint32_t typical() const { return cfiPower(typicalLog2); }
    // typical * 2^factorLog2, under the same rule for the sum of exponents.
    std::uint32_t longest() const { return cfiPower(unsigned(typicalLog2) + factorLog2); }
};

// One protection register field of the Intel/Sharp primary table: the
// address of its lock word (in bus units, in read identifier mode) and the
// factory and user parts that follow it, 2^n bytes each.
struct CfiProtectionField
{
    std::uint16_t lockAddress = 0;
    std::uint8_t factoryBytesLog2 = 0;
    std::uint8_t userBytesLog2 = 0;
};

struct CfiTable
{
    CfiTable() = default;
    // Reads an answer of length bytes (any length: what is missing is not
    // read).
    CfiTable(const std::uint8_t *answer, std::size_t length);

    // "QRY" and the fixed fields up to the region count (offset 0x2C) are
    // there; every other field is 0 without it.
    bool valid = false;

    // 0x13-0x14: the primary command set (0x0001 Intel/Sharp extended,
    // 0x0002 AMD/Fujitsu standard, 0x0003 Intel standard, ...); 0x15-0x16:
    // where its primary extended table begins (a CFI offset, 0: none).
    std::uint16_t primaryCommandSet = 0;
    std::uint16_t primaryTableOffset = 0;
    // The first protection register field of an Intel/Sharp primary table
    // (version 1.1 on), when the answer holds it; absent otherwise.
    bool hasProtectionField = false;
    CfiProtectionField protectionField;

    // 0x1B..0x1E: high nibble volts, low nibble tenths; VPP 0 when none.
    std::uint8_t vccMin = 0, vccMax = 0, vppMin = 0, vppMax = 0;
    // 0x1F/0x23, 0x20/0x24 (us), 0x21/0x25, 0x22/0x26 (ms).
    CfiTime wordProgram, bufferWrite, blockErase, chipErase;
    // 0x27: device size 2^n bytes, n as stated.
    std::uint8_t deviceSizeLog2 = 0;
    // 0x28-0x29: 0 x8, 1 x16, 2 x8/x16, 3 x32, 4 x16/x32.
    std::uint16_t interfaceCode = 0;
    // 0x2A-0x2B: the largest buffered write, 2^n bytes; 0 when the chip has
    // no write buffer. The field is 16 bits, little-endian, like every
    // multi-byte field of the table.
    std::uint16_t writeBufferLog2 = 0;
    // 0x2C: the regions the chip states, and those of them the answer holds
    // (region k at 0x2D + 4k: blocks - 1, then block size / 256, each 16
    // bits little-endian).
    std::uint8_t regionCount = 0;
    std::vector<NorRegion> regions;
    // The answer's length, for saying where regions were cut off.
    std::size_t answerLength = 0;

    std::uint32_t deviceBytes() const { return cfiPower(deviceSizeLog2); }
    std::uint32_t writeBufferBytes() const { return cfiPower(writeBufferLog2); }
};
