// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/LinkRecords.h"

#include <cstdint>

class ProgrammerLink;

// NAND chip operations built from board commands. The board knows nothing of
// NAND: the link drives each chip's latch and enable lines as GP lines and
// sends command, address and data bytes as plain 8-bit bus cycles. NAND 2 sits
// on the exchanged byte lane, so every NAND 2 configuration sets UpperLane.
//
// All of these run on the job's thread. Each names the chip it addresses and
// its geometry, from which the address bytes are derived.

// Number of row (page) address bytes a chip takes: 2, 3 or 4 by its total pages.
unsigned NandRowAddressBytes(const NandChipGeometry &chip);

// Reads every page of a block; page i lands at destination + i * pageSize.
// Returns false when the transfer was cancelled: the destination then holds
// bytes that never arrived and must not be used.
bool ReadNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block, void *destination);

// Reads a block of NAND 1 and a block of NAND 2 in one pass with their commands
// interleaved, so the answers of both chips travel in shared read-backs.
// Returns false when cancelled, as ReadNandBlock.
bool ReadNandBlockPair(ProgrammerLink &link, const NandChipGeometry &nand1, std::uint32_t block1,
                       void *destination1, const NandChipGeometry &nand2, std::uint32_t block2,
                       void *destination2);

// Erases a block; returns the chip's status byte (bit 0 set = failure).
std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block);

// What programming a block came to.
struct NandProgramResult
{
    // The OR of the status bytes of the pages written (0 when none was).
    std::uint8_t status = 0;
    // False when the statuses did not all arrive (the transfer was cancelled
    // or the board was lost): the block may be half-written.
    bool complete = true;
    bool failed() const { return !complete || (status & 1) != 0; }
};

// Programs every page of a block that holds a byte other than 0xFF.
NandProgramResult ProgramNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block,
                                   const void *source);

// Sends one page program without waiting for its status. Only the run from the
// first to the last byte other than 0xFF travels: the page buffer is 0xFF after
// the program setup command. Must not be called for an all-0xFF page.
void ProgramNandPage(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t page, const void *source);

// Queues a status read; the byte is valid after the next read-back.
void ReadNandStatus(ProgrammerLink &link, std::uint8_t *destination);

// --- factory bad-block marks ---

// The spare-area byte in which makers mark a block bad, on its first and
// second page: byte 0 of the spare area on 2048-byte pages, byte 5 on
// 512-byte pages. A byte other than 0xFF there marks the block.
std::uint32_t NandBadBlockMarkerColumn(const NandChipGeometry &chip);

// Reads the marker bytes of `count` blocks from firstBlock on, and nothing
// else: each page read addresses the marker's column in the spare area (the
// 0x50 pointer on small-page chips) and takes one byte. Block i's bytes land
// at markers[2 * i] (first page) and markers[2 * i + 1] (second page; 0xFF
// for a chip of one page per block). Returns false when the transfer was cut
// short: the bytes must not be used then.
bool ReadNandBadBlockMarkers(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t firstBlock,
                             std::uint32_t count, std::uint8_t *markers);

// --- identification ---

// Resets the chip (0xFF) and waits out the longest reset time, so a chip
// that just got power, or was left in the middle of a command, takes the
// next one.
void ResetNandChip(ProgrammerLink &link, NandChipSelect chip);

// READ ID (0x90) with one address byte: 0x00 gives the manufacturer and
// device codes and the bytes after them, 0x20 the ONFI signature. Reads count
// bytes into destination. Returns false when the answer was cut short.
bool ReadNandId(ProgrammerLink &link, NandChipSelect chip, std::uint8_t address, std::uint8_t *destination,
                std::uint32_t count);

// READ PARAMETER PAGE (0xEC, address 0x00): the ONFI parameter page and its
// redundant copies, back to back, length bytes in all. Returns false when the
// answer was cut short.
bool ReadNandParameterPage(ProgrammerLink &link, NandChipSelect chip, std::uint8_t *destination,
                           std::uint32_t length);
