// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>

namespace sim {

class NandChip;

// Contents as a device's Linux driver leaves them with software ECC: every
// page of blocks [firstBlock, firstBlock + count) gets pseudo-random data
// and, in the default layout of its page size, 3 bytes of 1-bit Hamming code
// per 256 data bytes (512-byte pages: spare bytes 0-3, 6, 7; 2048-byte pages:
// spare bytes 40-63); the rest of the spare area stays 0xFF. Written here
// from the code's definition, bit by bit, apart from the program's own codec
// so that each checks the other.
void fillWithHammingEcc(NandChip &chip, std::uint32_t firstBlock, std::uint32_t count, unsigned seed);

// The 3 code bytes of 256 data bytes, from the definition.
void hammingCodeOf(const std::uint8_t *data, std::uint8_t code[3]);

} // namespace sim
