// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/LinkRecords.h"
#include "link/NorOperations.h"

#include <cstdint>
#include <functional>
#include <vector>

class ProgrammerLink;

// NOR chip operations for the Intel/Sharp command sets (CFI primary command
// set 0x0001 and 0x0003), beside the AMD/JEDEC ones of NorOperations.h and on
// the same bus record. Addresses are byte addresses into the chip array.
//
// These chips report through a status register rather than toggle bits.
// After a program, erase or lock command the chip answers every read with
// status, and while it works it takes no command at all: a write that reaches
// it then is lost or, worse, read as a suspend. So every operation here waits
// until a status read shows the chip ready (bit 7) before it sends the next
// byte, at the cost of a USB round trip per program operation. Each operation
// clears the status first and leaves the chip reading its array.

// The status register.
namespace IntelStatus {
inline constexpr std::uint8_t Ready = 0x80;
inline constexpr std::uint8_t EraseFailed = 0x20;
inline constexpr std::uint8_t ProgramFailed = 0x10;
inline constexpr std::uint8_t VppLow = 0x08;
inline constexpr std::uint8_t BlockLocked = 0x02;
inline constexpr std::uint8_t Errors = EraseFailed | ProgramFailed | VppLow | BlockLocked;
} // namespace IntelStatus

enum class IntelNorResult {
    Done,       // the chip finished and its status shows no error
    Failed,     // the chip finished with an error in its status
    TimedOut,   // still busy at the limit; the chip was reset through RP# (GP1)
    Canceled,   // the transfers were cut short or the caller asked to stop
    OutOfReach, // beyond the reach of the address field; nothing sent
};

struct IntelNorOutcome
{
    IntelNorResult result = IntelNorResult::Done;
    std::uint8_t status = IntelStatus::Ready; // the last status read
    std::uint32_t address = 0;                // where the failing operation began

    bool ok() const { return result == IntelNorResult::Done; }
};

// What read identifier gives: the codes at the chip's first sixteen bus
// addresses (manufacturer at 0, device at 1), and the lock state of each
// block asked for (bit 0 locked, bit 1 locked down).
struct IntelNorIdentifier
{
    NorAutoselectAnswer codes;
    std::vector<std::uint8_t> lockStates;
};

// Reads the identifier of the chip at chipByteAddress and the lock state of
// the blocks at blockByteAddresses (each inside that chip). False when the
// answer was cut short or an address is out of reach (nothing sent).
bool ReadIntelIdentifier(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                         const std::vector<std::uint32_t> &blockByteAddresses, IntelNorIdentifier &identifier);

// Reads words bus words of the protection registers of the chip at
// chipByteAddress, from its lock word at lockAddress (bus units, as the CFI
// table states it). False when the answer was cut short or out of reach.
bool ReadIntelProtectionRegisters(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                                  std::uint32_t lockAddress, std::uint32_t words,
                                  std::vector<std::uint16_t> &registers);

// Erases the block at address, polling the status until the chip is ready
// (within polling.limit, honouring polling.canceled between polls).
IntelNorOutcome EraseIntelBlock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                                const NorErasePolling &polling = NorErasePolling());

// Programs length bytes from source at address: buffered program in pieces
// of at most bus.NorBufferedMaxBytes that never cross a multiple of it (the
// chip's buffer pages), or word program for the other write methods (these
// chips have no double-word program). A trailing part shorter than one bus
// word is not written. Stops at the first operation whose status shows an
// error.
IntelNorOutcome ProgramIntel(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                             const void *source, std::uint32_t length);

enum class IntelLock : std::uint8_t {
    Lock = 0x01,
    Unlock = 0xD0,
    LockDown = 0x2F, // stays locked until the chip is reset
};

// Locks, unlocks or locks down the block at address. A locked-down block
// ignores an unlock; read the identifier to see what took.
IntelNorOutcome SetIntelBlockLock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                                  IntelLock lock);
