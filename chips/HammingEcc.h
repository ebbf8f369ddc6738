// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// The layouts and the page check that use this code.
#include "chips/EccLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The 1-bit Hamming code that Linux MTD's software ECC keeps in the spare
// area of NAND pages: 3 bytes per 256 data bytes, which find and correct one
// flipped bit in the 256 bytes (or tell a flipped bit of the 3 bytes
// themselves) and detect most worse damage.
//
// The 3 bytes of 256 data bytes, in the byte order of the default (not
// SmartMedia) layout, each bit inverted so that erased data (0xFF) has the
// code FF FF FF:
//   byte 0: line parities LP15..LP8 (bit 7..0)
//   byte 1: line parities LP7..LP0
//   byte 2: column parities CP5..CP0 in bits 7..2, bits 1 and 0 set
// LP(2k+1) is the parity of the bytes whose index has bit k set, LP(2k) of
// those whose index has it clear. CP0/CP1 are the parities of data bits
// 0,2,4,6 / 1,3,5,7 over all bytes, CP2/CP3 of bits 0,1,4,5 / 2,3,6,7,
// CP4/CP5 of bits 0-3 / 4-7.
namespace hamming {

inline constexpr std::size_t StepBytes = 256;
inline constexpr std::size_t CodeBytes = 3;

// The code of StepBytes data bytes.
void compute(const std::uint8_t *data, std::uint8_t code[CodeBytes]);

enum class Check {
    Clean,         // data and code agree
    Corrected,     // one data bit was flipped: byte and bit say which
    CodeBitFlipped, // one bit of the stored code was flipped; the data is right
    Uncorrectable, // more than one bit differs
};

struct Verdict
{
    Check check = Check::Clean;
    std::uint8_t byte = 0; // Corrected: the byte's index in the 256
    std::uint8_t bit = 0;  // Corrected: the bit in that byte
};

// Compares the stored code with the code of the data as read.
Verdict check(const std::uint8_t *data, const std::uint8_t stored[CodeBytes]);

} // namespace hamming

