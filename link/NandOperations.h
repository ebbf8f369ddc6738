// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/LinkRecords.h"

#include <algorithm>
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

// How long one chip's programs and erases keep it busy, learned as a job goes.
// A job keeps one per chip and hands it to every program and erase of that
// chip; an operation called without one starts from the typical times.
//
// The rule, for programs and erases alike: the first four operations (and
// the first four after a chip was found still busy) poll the status on the
// board from half the typical time (200 us, 2 ms) to twice the typical or
// learned time, in steps of a fortieth of the typical time, all in one
// stream; the first sample with the ready bit set gives the chip's own time
// (a chip not ready by the last sample is waited for up to its longest time,
// and counts as that slow). The operations after those wait the longest
// time so seen plus a sixteenth, then read the status once. A status without
// the ready bit there leads to the bounded recovery: the board waits out the
// rest of the chip's longest time before the status is read again, a chip
// busy even then has failed (and is reset, which ends the operation, before
// it is sent anything else), and the chip's time is learned again. The
// longest times are those the chip's ONFI parameter page states (the job
// hands them to setLongest()), or else 700 us and 10 ms.
//
// Why a chip is never written while busy: every command to a chip after a
// program or erase follows, in the stream, a status read of that chip, and
// the host takes none of the work that follows as done until it has seen
// that status: a busy status marks the commands after it as not taken (a
// busy chip takes nothing but status and reset, so they changed nothing),
// and they are sent again only after a status with the ready bit. Waits only
// decide how often that happens, never whether a page counts as written.
class NandBusyTimes
{
public:
    struct Kind
    {
        std::uint32_t typicalUs;
        std::uint32_t longestUs;
        std::uint32_t learnedUs = 0; // longest time seen while learning; 0: none yet
        unsigned learning = 4;       // operations left to poll closely
        std::uint32_t stepUs() const { return std::max<std::uint32_t>(1, typicalUs / 40); }
        bool polling() const { return learning > 0 || learnedUs == 0; }
        // The wait before the one status read of an operation that does not poll.
        std::uint32_t waitUs() const { return learnedUs + learnedUs / 16; }
        // A sample with the ready bit `offsetUs` after the confirm.
        void seenReady(std::uint32_t offsetUs);
        // A status without the ready bit after the wait: learn again.
        void seenBusy();
    };

    Kind program{200, 700};
    Kind erase{2000, 10000};

    // The chip states its longest times (its ONFI parameter page); 0 keeps
    // the default.
    void setLongest(std::uint32_t programUs, std::uint32_t eraseUs);
};

// Erases a block; returns the chip's status byte (bit 0 set = failure), or 0
// when it did not arrive.
std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block);
std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block,
                            NandBusyTimes &times);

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
NandProgramResult ProgramNandBlock(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t block,
                                   const void *source, NandBusyTimes &times);

// Every status byte the erases and programs here hand back has the ready bit
// set (a chip still busy after its longest time is given a failed one): one
// without it never arrived, and says nothing of the block.
inline bool NandStatusArrived(std::uint8_t status)
{
    return (status & 0x40) != 0;
}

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
