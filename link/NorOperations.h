// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/LinkRecords.h"
#include "link/NorJobParams.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class ProgrammerLink;

// NOR chip operations (AMD/JEDEC command set) built from the board commands of
// ProgrammerLink. Addresses and lengths are byte addresses into the chip array;
// the job's bus record (NorBusConfig, built by makeNorBusConfig) turns them
// into bus addresses (>> Double) and says how to program.

// The board's address field has 23 bits: bus addresses from 2^23 on cannot be
// sent and would wrap round onto the start of the array.
inline constexpr std::uint32_t NorBusAddressLimit = 1u << 23;

// True when every byte of [address, address + length) has a bus address below
// NorBusAddressLimit under the given bus width.
bool norRangeReachable(std::uint32_t doubleShift, std::uint64_t address, std::uint64_t length);

// What the chip operations need of a NOR job.
NorBusConfig makeNorBusConfig(CommonOptions options, NorJobParams params);

// Start-up of GP0..GP3 (GP1 pulses the chips' reset); leaves the bus in array
// read mode.
void PrepareNorBus(ProgrammerLink &link);

// Reads the CFI query answer, starting at CFI offset 0x10, into buffer. Returns
// 1 (nothing sent, buffer untouched) when length is below 128, else 0. The
// chip at chipByteAddress (the start of one chip of the array) is asked, and
// a reset ends the query, so the chip reads its array again afterwards even
// where GP1 does not reach its reset input.
int QueryCfi(ProgrammerLink &link, const NorBusConfig &bus, std::uint8_t *buffer, std::uint32_t length,
             std::uint32_t chipByteAddress = 0);

// Puts the chip at queryByteAddress into CFI query mode and reads the answer
// (from CFI offset 0x10, as QueryCfi does) at readByteAddress instead, then
// resets the chip. Another chip there answers from its array; the same chip
// answers there only when the board does not tell the two places apart.
// Reads 0x100 >> Double bytes into buffer. Returns false when length cannot
// hold them, a place is beyond the reach of the address field (nothing sent)
// or the answer was cut short.
bool ReadNorQuery(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t queryByteAddress,
                  std::uint32_t readByteAddress, std::uint8_t *buffer, std::uint32_t length);

// What a chip answers in autoselect mode: the bus words at offsets 0x00..0x0F
// of the chip (bytes on an 8-bit bus, in the low half of each word).
struct NorAutoselectAnswer
{
    std::uint16_t word[16] = {};

    std::uint16_t manufacturer() const { return word[0x00]; }
    std::uint16_t device() const { return word[0x01]; }
    // The second and third device codes of chips whose device code is 0x7E.
    std::uint16_t extendedDevice1() const { return word[0x0E]; }
    std::uint16_t extendedDevice2() const { return word[0x0F]; }
};

// Reads the autoselect codes of the chip at chipByteAddress (unlock, 0x90,
// the sixteen words from the chip's start, reset 0xF0). Returns false when the
// answer was cut short (the answer then holds undefined words) or the address
// is beyond the reach of the address field (nothing sent).
bool ReadNorAutoselect(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                       NorAutoselectAnswer &answer);

// Reads the protection word (autoselect, at each sector's base + 2) of the
// sectors at sectorByteAddresses, all inside the chip at chipByteAddress:
// bit 0 set means the sector is protected. False when the answer was cut
// short or an address is out of reach (nothing sent).
bool ReadNorSectorProtection(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                             const std::vector<std::uint32_t> &sectorByteAddresses,
                             std::vector<bool> &sectorProtected);

// Reads length bytes of the secured silicon region of the chip at
// chipByteAddress (enter with the unlock cycles and 0x88, read from the
// chip's start, leave with the unlock cycles, 0x90 and 0x00) into
// destination, on the job's byte lane as ReadNorRange reads. False when cut
// short or out of reach (nothing sent).
bool ReadNorSecuredSilicon(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                           void *destination, std::uint32_t length);

// Reads length bytes at address into destination. Returns false when the read
// was cancelled (the destination then holds undefined bytes) or when the range
// lies beyond the reach of the address field (nothing sent).
bool ReadNorRange(ProgrammerLink &link, const NorBusConfig &bus, void *destination, std::uint32_t address,
                  std::uint32_t length);

enum class NorEraseResult {
    Done,       // the chip reported the erase finished
    TimedOut,   // still busy when the time limit ran out (the chip was reset)
    Canceled,   // the caller asked to stop while polling
    OutOfReach, // block address beyond the address field; nothing sent
};

// How long EraseNorBlock waits for the chip, and how the caller stops it.
struct NorErasePolling
{
    // Generous for chips that do not describe themselves: the slowest parallel
    // NOR parts take a few seconds per block.
    static constexpr std::chrono::milliseconds DefaultLimit{60000};

    std::chrono::milliseconds limit = DefaultLimit;
    std::function<bool()> canceled; // asked between polls; may be empty
};

// Erases the block at address: the board waits the chip's typical erase time
// (bus.timing), then the toggle bit is polled, with board-side pauses in
// between, until the chip is done, the limit runs out (counted both in time
// on the host and in the pauses sent to the board) or the caller cancels.
NorEraseResult EraseNorBlock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                             const NorErasePolling &polling = NorErasePolling());

enum class NorProgramResult {
    Done,       // every program operation was seen finished
    Recovered,  // the chip was still busy after its typical time; what followed
                // was programmed again at its longest times and finished
    Failed,     // still busy after its longest time: the range holds unknown data
    Canceled,   // the transfers were cut short
    OutOfReach, // the range lies beyond the address field; nothing sent
};

// Programs length bytes from source at address with the configured write
// method, paced by the chip (bus.timing). A trailing part shorter than one
// bus word is not written. Meant for one erase block (or less) per call: the
// commands leave in large transfers and the chip's status samples of the
// whole call come back in one read-back, before it returns.
NorProgramResult ProgramNor(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                            const void *source, std::uint32_t length);

// The commands of one write-to-buffer program of count bytes at address,
// without any pause after the confirm: the caller waits for the chip. Sends
// nothing when count is shorter than one bus word.
void ProgramNorBuffer(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address, const void *source,
                      std::uint32_t count);
