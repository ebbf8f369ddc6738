// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/HammingEcc.h"

#include <algorithm>
#include <array>

namespace {

// 1 for a byte with an odd number of set bits.
constexpr std::array<std::uint8_t, 256> makeParityTable()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned bits = 0;
        for (unsigned b = v; b; b >>= 1)
            bits ^= b & 1;
        table[v] = std::uint8_t(bits);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> Parity = makeParityTable();

// Bits 0-3 of odd and even interleaved into a byte: odd bit j at 2j + 1,
// even bit j at 2j. Odd and even are the line parities of the bytes whose
// index has bit j set and clear.
std::uint8_t interleave(unsigned odd, unsigned even)
{
    unsigned out = 0;
    for (unsigned j = 0; j < 4; ++j)
        out |= ((odd >> j) & 1u) << (2 * j + 1) | ((even >> j) & 1u) << (2 * j);
    return std::uint8_t(out);
}

unsigned bitCount(unsigned v)
{
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace

namespace hamming {

void compute(const std::uint8_t *data, std::uint8_t code[CodeBytes])
{
    // columns: every byte XORed, whose bit parities give the column
    // parities. oddLines: the indices of the bytes of odd parity XORed,
    // whose bit k is the parity of all bytes with index bit k set.
    unsigned columns = 0;
    unsigned oddLines = 0;
    for (unsigned i = 0; i < StepBytes; i += 4) {
        const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2], b3 = data[i + 3];
        columns ^= b0 ^ b1 ^ b2 ^ b3;
        oddLines ^= (i & (0u - Parity[b0])) ^ ((i + 1) & (0u - Parity[b1])) ^ ((i + 2) & (0u - Parity[b2]))
                    ^ ((i + 3) & (0u - Parity[b3]));
    }
    // The bytes with index bit k clear hold the rest of the total parity.
    const unsigned evenLines = oddLines ^ (Parity[columns] ? 0xFFu : 0u);
    code[0] = std::uint8_t(~interleave(oddLines >> 4, evenLines >> 4));
    code[1] = std::uint8_t(~interleave(oddLines, evenLines));
    const unsigned cp = unsigned(Parity[columns & 0x55]) << 2 | unsigned(Parity[columns & 0xAA]) << 3
                        | unsigned(Parity[columns & 0x33]) << 4 | unsigned(Parity[columns & 0xCC]) << 5
                        | unsigned(Parity[columns & 0x0F]) << 6 | unsigned(Parity[columns & 0xF0]) << 7;
    code[2] = std::uint8_t(~cp | 0x03);
}

Verdict check(const std::uint8_t *data, const std::uint8_t stored[CodeBytes])
{
    std::uint8_t calculated[CodeBytes];
    compute(data, calculated);
    const unsigned d0 = stored[0] ^ calculated[0];
    const unsigned d1 = stored[1] ^ calculated[1];
    const unsigned d2 = stored[2] ^ calculated[2];
    if ((d0 | d1 | d2) == 0)
        return {};
    // One flipped data bit changes exactly one parity of every pair: the
    // odd one of each pair names a set bit of its address.
    if (((d0 ^ (d0 >> 1)) & 0x55) == 0x55 && ((d1 ^ (d1 >> 1)) & 0x55) == 0x55
        && ((d2 ^ (d2 >> 1)) & 0x54) == 0x54) {
        unsigned byte = 0;
        for (unsigned j = 0; j < 4; ++j) {
            byte |= ((d1 >> (2 * j + 1)) & 1u) << j;
            byte |= ((d0 >> (2 * j + 1)) & 1u) << (j + 4);
        }
        const unsigned bit = ((d2 >> 3) & 1u) | ((d2 >> 5) & 1u) << 1 | ((d2 >> 7) & 1u) << 2;
        return {Check::Corrected, std::uint8_t(byte), std::uint8_t(bit)};
    }
    if (bitCount(d0) + bitCount(d1) + bitCount(d2) == 1)
        return {Check::CodeBitFlipped, 0, 0};
    return {Check::Uncorrectable, 0, 0};
}

} // namespace hamming
