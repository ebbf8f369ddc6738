// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/LinkRecords.h"

#include <QMetaType>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class ProgrammerLink;

// What one NAND chip says about itself: its READ ID bytes and, on ONFI chips,
// the parameter page; from either the page geometry. Texts are translated in
// the context "NandIdentifyThread".

// Bytes a parameter page copy takes, and how many copies an ONFI chip keeps.
inline constexpr std::size_t OnfiPageBytes = 256;
inline constexpr std::size_t OnfiPageCopies = 3;

// CRC-16 of a parameter page: polynomial 0x8005, seed 0x4F4E, most
// significant bit first; it covers bytes 0..253 and is stored little endian
// in bytes 254 and 255.
std::uint16_t onfiCrc16(const std::uint8_t *bytes, std::size_t length);

struct NandIdentity
{
    // Something answered like a chip: the ID bytes are not all the same.
    bool answered = false;
    std::vector<std::uint8_t> id;

    bool onfiSignature = false; // "ONFI" at ID address 0x20
    int onfiCopy = -1;          // the parameter page copy that passed its CRC; -1: none
    QString onfiManufacturer;
    QString onfiModel;

    // Geometry, from ONFI or from the ID bytes; valid when geometryKnown.
    bool geometryKnown = false;
    std::uint32_t pageSize = 0;      // data bytes per page
    std::uint32_t spareSize = 0;     // spare bytes per page
    std::uint32_t pagesPerBlock = 0;
    std::uint32_t blocksPerUnit = 0; // ONFI: blocks per LUN; classic: the whole chip
    std::uint32_t units = 0;         // ONFI: LUNs; classic: 1
    bool wideBus = false;            // a 16-bit chip
    // The longest times an ONFI chip states for a page program (tPROG), a
    // block erase (tBERS) and a page load (tR), in microseconds; 0: not stated.
    std::uint32_t programLongestUs = 0;
    std::uint32_t eraseLongestUs = 0;
    std::uint32_t readLongestUs = 0;

    std::uint8_t manufacturer() const { return id.size() > 0 ? id[0] : 0; }
    std::uint8_t device() const { return id.size() > 1 ? id[1] : 0; }
    std::uint64_t blockCount() const { return std::uint64_t(blocksPerUnit) * units; }
};
Q_DECLARE_METATYPE(NandIdentity)

// Decodes one chip. id: the bytes at ID address 0x00; signature: the four
// bytes at ID address 0x20; pages: what READ PARAMETER PAGE gave (empty when
// it was not asked for). The first copy whose CRC holds is used; without one,
// or without ONFI, the ID bytes decide.
NandIdentity decodeNandIdentity(const std::vector<std::uint8_t> &id, const std::vector<std::uint8_t> &signature,
                                const std::vector<std::uint8_t> &pages);

// The geometry the classic ID bytes give, without ONFI: small-page chips by
// their device code, large-page chips by the fields of the fourth byte.
// Returns false for a device code the table does not know.
bool decodeClassicNandId(const std::vector<std::uint8_t> &id, NandIdentity &chip);

// Reads what a chip says of itself: its ID bytes, the ONFI signature and, on
// an ONFI chip, the parameter page. False when a read was cut short (a
// Cancel, a board that stopped answering); the chip should be reset first.
bool readNandIdentity(ProgrammerLink &link, NandChipSelect chip, NandIdentity &identity);

// "manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E, 2048 + 64
// bytes per page, 64 pages per block, 1024 blocks".
QString describeNandIdentity(const NandIdentity &chip);

// What the NAND tab takes over from a chip.
struct NandLayout
{
    std::uint32_t pagesPerBlock = 0;
    std::uint32_t blockCount = 0;
    bool bigBlock = false;
};
Q_DECLARE_METATYPE(NandLayout)

// The tab's layout for the chip, or the reason its lists cannot hold it (an
// empty reason means it fits): 8-bit chips with pages of 512 + 16 or 2048 + 64
// bytes, and the powers of two the pages-per-block and block-count lists offer.
NandLayout nandLayoutOf(const NandIdentity &chip, QString *whyNot);
