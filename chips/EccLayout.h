// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BchCodec;

// Where and how a NAND page of one geometry keeps its ECC: the code, the
// size of the steps it protects, and where each step's data and code sit in
// the raw page (data area followed by the spare area, as a raw dump holds
// it). Built in for Linux's software Hamming and BCH; a SoC's layout comes
// from a small JSON file (layoutFromJson()).
struct EccLayout
{
    enum class Codec { Hamming, Bch };

    QByteArray name;         // "hamming-2048", "bch:4", or the file's own name
    std::uint32_t dataBytes = 0; // data bytes of a page
    std::uint32_t spareBytes = 0;
    // Raw-page offsets of every code byte, step after step (codeBytes each).
    // For the layouts that keep their codes in the spare area they are spare
    // offsets (dataBytes is added); see codesInRawPage.
    std::vector<std::uint32_t> positions;

    Codec codec = Codec::Hamming;
    std::uint32_t stepBytes = 256;
    std::uint32_t codeBytes = 3;
    std::uint32_t strength = 1;
    // Data and code interleaved per step (data, code, data, code ...) rather
    // than all data first: then positions are raw-page offsets and the
    // step's data starts at stepOffsets.
    bool codesInRawPage = false;
    std::vector<std::uint32_t> stepOffsets; // raw-page offset of each step's data; empty: s * stepBytes
    // XORed into every stored code, so that an erased step (data and code
    // all 0xFF) reads as a valid codeword, as Linux's software BCH does.
    std::vector<std::uint8_t> erasedMask;
    // Bits of every data and code byte in reverse order (some controllers
    // shift the least significant bit first).
    bool lsbFirst = false;
    // Raw-page offset of the bad-block marker of a block's first page.
    std::uint32_t badBlockOffset = 0;
    std::shared_ptr<const BchCodec> bch;

    std::uint32_t steps() const { return stepBytes ? dataBytes / stepBytes : 0; }
    std::uint32_t rawPageBytes() const { return dataBytes + spareBytes; }
    std::uint32_t stepOffset(std::uint32_t step) const
    {
        return stepOffsets.empty() ? step * stepBytes : stepOffsets[step];
    }
    std::uint32_t codeOffset(std::uint32_t step, std::uint32_t byte) const
    {
        const std::uint32_t p = positions[step * codeBytes + byte];
        return codesInRawPage ? p : dataBytes + p;
    }
};

// The Hamming layouts known: Linux MTD's default software-ECC placement for
// 512-byte pages with 16 spare bytes and 2048-byte pages with 64.
const std::vector<EccLayout> &eccLayouts();

// The Hamming layout for pages of that many data and spare bytes, or null.
const EccLayout *hammingLayoutFor(std::uint32_t dataBytes, std::uint32_t spareBytes);

// Linux's software BCH on a page: `strength` bits per `stepBytes` (512 by
// default; the field is the smallest that holds the step, as Linux picks
// it), codes one step after another at the end of the spare area (large
// pages) or around the bad-block mark (16-byte spare areas), each masked so
// an erased step reads 0xFF. False with *error when the codes do not fit.
bool linuxBchLayout(std::uint32_t strength, std::uint32_t stepBytes, std::uint32_t dataBytes,
                    std::uint32_t spareBytes, EccLayout &layout, QString *error);

// A layout by its name for a page geometry: "hamming", "bch:T" or
// "bch:T:STEP". False with *error for a name not known or a geometry the
// layout does not fit.
bool eccLayoutByName(const QString &name, std::uint32_t dataBytes, std::uint32_t spareBytes, EccLayout &layout,
                     QString *error);

// A layout from a JSON layout file's contents for a page geometry (see the
// README, "ECC layouts"). False with *error naming the first problem.
bool layoutFromJson(const QByteArray &json, std::uint32_t dataBytes, std::uint32_t spareBytes, EccLayout &layout,
                    QString *error);

// Every built-in layout that fits the geometry, strongest first within each
// code: the candidates of "--ecc auto".
std::vector<EccLayout> builtInLayoutsFor(std::uint32_t dataBytes, std::uint32_t spareBytes);

// What the ECC says about one page (data followed by its spare area).
struct PageEcc
{
    enum class State {
        Clean,         // every step agrees with its code (an erased page too)
        Corrected,     // at least one step had flipped bits it could correct, none worse
        Uncorrectable, // at least one step cannot be corrected
    };
    State state = State::Clean;
    bool erased = false;          // every byte, code included, is 0xFF
    std::uint32_t corrected = 0;  // steps with flipped bits (data or code) set right
    std::uint32_t uncorrectable = 0;
    std::uint32_t flippedBits = 0; // in the corrected steps
    std::uint32_t maxFlips = 0;    // the most flipped bits of one step: the margin left is strength - maxFlips
    // The first flipped data bit found: its offset in the page and bit.
    bool hasFlip = false;
    std::uint32_t flipOffset = 0;
    std::uint8_t flipBit = 0;
};

// Checks a raw page against its layout; with `repair` (a copy of the page)
// the flipped bits are set right in it, data and code alike. A step that
// reads 0xFF but for at most `strength` bits is an erased step with flips.
PageEcc checkPage(const EccLayout &layout, const std::uint8_t *page, std::uint8_t *repair = nullptr);

// The raw page a device writes for `data` (layout.dataBytes bytes): the data
// in its steps, each step's code, 0xFF in every other spare byte.
void encodePage(const EccLayout &layout, const std::uint8_t *data, std::uint8_t *rawPage);

// The data of a raw page without its codes and spare area, in step order.
void extractPageData(const EccLayout &layout, const std::uint8_t *rawPage, std::uint8_t *data);

// How well a layout's codes agree with a dump's programmed pages.
struct LayoutScore
{
    EccLayout layout;
    std::uint64_t pages = 0;  // programmed (not erased) pages looked at
    std::uint64_t clean = 0;  // of them, every step clean
    std::uint64_t agreed = 0; // clean or corrected
};

// Scores each candidate on `pageCount` raw pages (each candidate's raw page
// size apart), skipping erased pages; best first: the most pages clean,
// then the most agreed, then the strongest code.
std::vector<LayoutScore> scoreLayouts(const std::vector<EccLayout> &candidates, const std::uint8_t *pages,
                                      std::size_t pageCount);
