// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/BlockCompare.h"

#include <bitset>
#include <cstring>

// Checks chip data byte by byte, with a quick path for equal or erased stretches. compareBlock
// counts the block in the report at once and returns if memcmp finds no difference; otherwise it
// tallies each flipped bit by line and direction, then adds the block's sums to the report's
// totals. scanBlank touches no report and only describes the stretch it is given.
BlockDifference compareBlock(VerifyReport &report, int chip, std::uint32_t block, const char *expected, const char *actual,
                  std::uint32_t length, std::uint32_t firstAddress, bool wide)
{
    report.ran = true;
    ++report.blocksCompared;
    BlockDifference difference;
    difference.chip = chip;
    difference.block = block;
    difference.size = length;
    if (std::memcmp(expected, actual, length) == 0)
        return difference;

    bool first = true;
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto want = std::uint8_t(expected[i]);
        const auto got = std::uint8_t(actual[i]);
        // With want 0xF0 and got 0xE1, flipped is 0x11: bit 0 read high, bit 4 read low, so bytes
        // grows by 1 and bits by 2.
        const std::uint8_t flipped = want ^ got;
        if (flipped == 0)
            continue;
        ++difference.bytes;
        difference.bits += std::uint32_t(std::bitset<8>(flipped).count());
        if (first) {
            first = false;
            difference.firstAddress = firstAddress + i;
            difference.expected = want;
            difference.actual = got;
        }
        // The line a bit rode on: the upper byte of a 16-bit word goes over D8-D15.
        const int lane = wide && ((firstAddress + i) & 1) ? 8 : 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (!(flipped & (1u << bit)))
                continue;
            if (got & (1u << bit))
                ++report.readHigh[std::size_t(lane + bit)];
            else
                ++report.readLow[std::size_t(lane + bit)];
        }
    }
    ++report.blocksDiffering;
    report.bytesDiffering += difference.bytes;
    report.bitsDiffering += difference.bits;
    // Beyond the cap only the block's details are dropped; the totals above have already counted
    // it.
    if (report.blocks.size() < VerifyReport::KeptDifferences)
        report.blocks.push_back(difference);
    return difference;
}

BlankScan scanBlank(const char *data, std::uint32_t length)
{
    BlankScan scan;
    std::uint32_t at = 0;
    // Erased stretches go by eight bytes at a time.
    while (at + 8 <= length) {
        std::uint64_t word;
        // Copying the word lets data start at any alignment.
        std::memcpy(&word, data + at, 8);
        if (word != ~std::uint64_t(0))
            break;
        at += 8;
    }
    // Resumes at the group that stopped the loop above, or at a tail under eight bytes. For 20
    // bytes with only a 0x7F at 10, at is 8 here and the result is first 10, bytes 1.
    for (; at < length; ++at) {
        const auto byte = std::uint8_t(data[at]);
        if (byte == 0xFF)
            continue;
        if (scan.bytes++ == 0) {
            scan.first = at;
            scan.value = byte;
        }
    }
    return scan;
}
