// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/NandEccImage.h"

#include "sim/NandChip.h"

#include <random>
#include <vector>

namespace sim {

namespace {

// Fills NAND blocks with repeatable pseudo-random pages whose spare areas carry a Hamming code
// computed straight from parities. fillWithHammingEcc builds each block in memory, gets three code
// bytes from hammingCodeOf for every 256 data bytes, puts them at the spare positions for the page
// size, and stores the finished block through fillBlock, so no bus cycles are needed.
unsigned bitOf(std::uint8_t value, unsigned bit)
{
    return (value >> bit) & 1u;
}

} // namespace

// Example: data all zero but for bit 3 of byte 5 gives AA 99 97. Index 5 is binary 101, so odd[0],
// even[1], odd[2] and even[3] to even[7] become 1, which makes low 0x66 and high 0x55 before they
// are inverted.
void hammingCodeOf(const std::uint8_t *data, std::uint8_t code[3])
{
    // Line parity pairs: for index bit k, the parity of every bit of the
    // bytes whose index has it set (odd) and clear (even).
    unsigned odd[8] = {}, even[8] = {};
    // Column parity of each bit position over all 256 bytes.
    unsigned column[8] = {};
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            const unsigned v = bitOf(data[i], bit);
            column[bit] ^= v;
            for (unsigned k = 0; k < 8; ++k) {
                if ((i >> k) & 1u)
                    odd[k] ^= v;
                else
                    even[k] ^= v;
            }
        }
    }
    auto columns = [&](std::initializer_list<unsigned> bits) {
        unsigned p = 0;
        for (unsigned b : bits)
            p ^= column[b];
        return p;
    };
    unsigned lines[16];
    for (unsigned k = 0; k < 8; ++k) {
        lines[2 * k] = even[k];
        lines[2 * k + 1] = odd[k];
    }
    unsigned high = 0, low = 0;
    for (unsigned b = 0; b < 8; ++b) {
        low |= lines[b] << b;
        high |= lines[8 + b] << b;
    }
    const unsigned cp[6] = {columns({0, 2, 4, 6}), columns({1, 3, 5, 7}), columns({0, 1, 4, 5}),
                            columns({2, 3, 6, 7}), columns({0, 1, 2, 3}), columns({4, 5, 6, 7})};
    // The two lowest bits stay 1 and the column parities are inverted, like the line parities
    // below. Data whose parities are all even, such as 256 bytes of 0xFF, therefore gives FF FF
    // FF, the same as an erased spare area.
    unsigned third = 0x03;
    for (unsigned c = 0; c < 6; ++c)
        third |= (cp[c] ^ 1u) << (c + 2);
    code[0] = static_cast<std::uint8_t>(~high);
    code[1] = static_cast<std::uint8_t>(~low);
    code[2] = static_cast<std::uint8_t>(third);
}

void fillWithHammingEcc(NandChip &chip, std::uint32_t firstBlock, std::uint32_t count, unsigned seed)
{
    const std::uint32_t dataBytes = chip.dataBytesPerPage();
    const std::uint32_t pageSize = chip.fullPageSize();
    std::vector<std::uint32_t> positions;
    if (dataBytes == 512) {
        positions = {0, 1, 2, 3, 6, 7};
    } else {
        for (std::uint32_t p = 40; p < 64; ++p)
            positions.push_back(p);
    }
    // One generator runs on through all blocks, so a block's contents depend on the seed and on
    // how many blocks were filled before it in this call.
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> block(chip.fullBlockSize());
    for (std::uint32_t b = firstBlock; b < firstBlock + count; ++b) {
        for (std::uint32_t page = 0; page < chip.geometry().pagesPerBlock; ++page) {
            std::uint8_t *bytes = block.data() + std::size_t(page) * pageSize;
            for (std::uint32_t i = 0; i < dataBytes; ++i)
                bytes[i] = static_cast<std::uint8_t>(generator());
            for (std::uint32_t i = dataBytes; i < pageSize; ++i)
                bytes[i] = 0xFF;
            // Small pages take 2 steps and big pages 8, which use up exactly the 6 or 24 positions
            // listed above.
            for (std::uint32_t step = 0; step < dataBytes / 256; ++step) {
                std::uint8_t code[3];
                hammingCodeOf(bytes + 256 * step, code);
                for (unsigned k = 0; k < 3; ++k)
                    bytes[dataBytes + positions[3 * step + k]] = code[k];
            }
        }
        chip.fillBlock(b, block.data(), block.size());
    }
}

} // namespace sim
