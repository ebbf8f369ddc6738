// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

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

// Where a page keeps its ECC: one entry of the table of known layouts.
struct EccLayout
{
    const char *name;        // "hamming" and the page it is for
    std::uint32_t dataBytes; // data bytes of a page
    std::uint32_t spareBytes;
    // Spare-area offsets of the code bytes, 3 per 256 data bytes in data
    // order: positions[3 * i .. 3 * i + 2] hold the code of data bytes
    // 256 * i .. 256 * i + 255.
    std::vector<std::uint32_t> positions;
};

// The layouts known: Linux MTD's default software-ECC placement for 512-byte
// pages with 16 spare bytes and 2048-byte pages with 64.
const std::vector<EccLayout> &eccLayouts();

// The Hamming layout for pages of that many data and spare bytes, or null.
const EccLayout *hammingLayoutFor(std::uint32_t dataBytes, std::uint32_t spareBytes);

// What the ECC says about one page (data followed by its spare area).
struct PageEcc
{
    enum class State {
        Clean,         // every step agrees with its code (an erased page too)
        Corrected,     // at least one step had one flipped bit, none worse
        Uncorrectable, // at least one step cannot be corrected
    };
    State state = State::Clean;
    bool erased = false;          // every byte, code included, is 0xFF
    std::uint32_t corrected = 0;  // steps with one flipped bit (data or code)
    std::uint32_t uncorrectable = 0;
    // The first flipped data bit found: its offset in the page and bit.
    bool hasFlip = false;
    std::uint32_t flipOffset = 0;
    std::uint8_t flipBit = 0;
};

// Checks a page against its layout; with `repair` (a copy of the page) the
// flipped bits are set right in it, data and code alike.
PageEcc checkPage(const EccLayout &layout, const std::uint8_t *page, std::uint8_t *repair = nullptr);
