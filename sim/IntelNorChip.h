// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"
#include "sim/NorChip.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace sim {

// A parallel NOR flash chip with the Intel/Sharp command set (CFI primary
// command set 0x0001 extended or 0x0003 standard) on the simulated board's
// bus. Width, storage and placement are those of NorChip: one word per bus
// address on an x16 chip, one byte on an x8 chip; commands are read from
// D0..D7 and may go to any address of the chip unless said otherwise.
//
//   FF                 read array
//   90                 read identifier: manufacturer at 0, device at 1, each
//                      block's lock state at its base + 2 (bit 0 locked, bit 1
//                      locked down), the protection registers from 0x80
//   70                 read status
//   50                 clear status
//   98                 CFI query; CFI byte k at bus address k
//   40 or 10, a/d      word program (one byte on an x8 chip)
//   E8@BA, (n-1)@BA, n words, D0@BA
//                      buffered program; the chip reads status while it takes
//                      the buffer (bit 7 set: the buffer is free); the n words
//                      lie within one write-buffer page of the block
//   20@BA, D0@BA       block erase
//   60@BA, 01/D0/2F@BA lock, unlock, lock down the block
//   C0, a/d            protection register program (a from 0x80)
//
// Status register: bit 7 ready, bit 5 erase failure, bit 4 program failure
// (bits 5 and 4 together: command sequence error), bit 3 programming voltage
// low, bit 1 block locked. The error bits stay until 50; while any is set the
// chip starts no program or erase (it sets the failure bit again), so a host
// that does not clear them finds out.
//
// A program or erase keeps the chip busy for the typical time of its CFI
// table; meanwhile every read answers status with bit 7 clear and every
// write is ignored and counted. After a program, erase or lock command the
// chip reads status until FF. Blocks power up locked (volatile locks); a
// locked-down block cannot be unlocked. GP1 is wired to RP#: while it reads
// low the chip reads its array, forgets any command, and every block comes
// back locked and no longer locked down.
//
// Protection registers (the identifier words from 0x80): word 0x80 is the
// lock word (bit 0 clear: the factory words are locked, bit 1 clear: the user
// words are locked), 0x81..0x84 hold the factory number, 0x85..0x88 the
// user's. Programming a locked word sets bits 4 and 1.
struct IntelNorOptions
{
    std::uint16_t commandSet = 0x0001; // 0x0001 extended, 0x0003 standard
    std::uint16_t manufacturerCode = 0x0089;
    std::uint16_t deviceCode = 0x8918;
};

class IntelNorChip : public BusDevice
{
public:
    using Options = IntelNorOptions;

    IntelNorChip(NorChip::Geometry geometry, std::uint32_t baseAddress = 0, Options options = Options());

    const NorChip::Geometry &geometry() const { return m_geometry; }
    std::uint32_t baseAddress() const { return m_base; }
    std::uint32_t sizeBytes() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::uint32_t sizeUnits() const { return sizeBytes() / unitBytes(); }

    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }
    void fill(std::uint8_t value);
    void setBytes(std::uint32_t offset, const void *data, std::uint32_t length);
    const std::array<std::uint8_t, 256> &cfi() const { return m_cfi; }

    // Lock state of the block holding a byte offset: bit 0 locked, bit 1
    // locked down.
    std::uint8_t lockState(std::uint32_t byteOffset) const;
    void setLockState(std::uint32_t byteOffset, std::uint8_t state);
    // VPP below its programming level: every program and erase fails.
    void setVppLow(bool low) { m_vppLow = low; }
    // Blocks (by byte offset) whose program or erase fails.
    void setProgramFault(std::uint32_t blockOffset) { m_programFaults.insert(blockStartOf(blockOffset)); }
    void setEraseFault(std::uint32_t blockOffset) { m_eraseFaults.insert(blockStartOf(blockOffset)); }
    // Protection register words 0x80..0x88 (index 0 is the lock word).
    std::array<std::uint16_t, 9> &protectionRegisters() { return m_protection; }

    // --- what the chip has been asked to do ---
    bool busy() const { return now() < m_busyUntil; }
    std::uint8_t status() const { return m_status; }
    std::uint64_t eraseCommands() const { return m_eraseCommands; }
    std::uint64_t programCommands() const { return m_programCommands; }
    std::uint64_t writesWhileBusy() const { return m_writesWhileBusy; }
    std::uint64_t statusReads() const { return m_statusReads; }
    // Byte offsets of the blocks erased and unlocked, in order.
    const std::vector<std::uint32_t> &erasedBlocks() const { return m_erasedBlocks; }
    const std::vector<std::uint32_t> &unlockedBlocks() const { return m_unlockedBlocks; }
    void clearCounters();

    void gpLinesChanged(std::uint16_t levels) override;
    void writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                     std::uint32_t n) override;
    void readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words,
                    std::uint32_t n) override;

private:
    enum class Read { Array, Identifier, Status, Query };
    enum class Pending {
        None,
        WordProgram,
        Erase,
        Lock,
        Protection,
        BufferCount,
        BufferLoad,
        BufferConfirm,
    };

    std::uint32_t unitBytes() const { return m_geometry.width == NorChip::Width::X16 ? 2 : 1; }
    std::size_t blockIndex(std::uint32_t byteOffset) const;
    std::uint32_t blockStartOf(std::uint32_t byteOffset) const { return m_blockStarts[blockIndex(byteOffset)]; }
    void hardwareReset();
    void command(std::uint32_t unit, std::uint16_t word);
    void firstCycle(std::uint32_t unit, std::uint8_t c);
    void secondCycle(std::uint32_t unit, std::uint16_t word);
    void bufferCycle(std::uint32_t unit, std::uint16_t word);
    // Starts a program or erase; false (with the status bits set) when the
    // chip refuses it.
    bool mayWrite(std::uint32_t unit, std::uint8_t failBit);
    void program(std::uint32_t unit, std::uint16_t word);
    void programProtection(std::uint32_t unit, std::uint16_t word);
    void startBusy(std::uint8_t log2, std::uint64_t ticksPerUnit);
    void sequenceError();
    void catchUp();
    std::uint16_t identifierWord(std::uint32_t unit) const;
    std::uint16_t readWord(std::uint32_t unit);

    NorChip::Geometry m_geometry;
    Options m_options;
    std::uint32_t m_base;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint32_t> m_blockStarts; // byte offsets, ascending, plus the end
    std::vector<std::uint8_t> m_locks;        // per block
    std::array<std::uint8_t, 256> m_cfi{};
    std::array<std::uint16_t, 9> m_protection{};

    Read m_read = Read::Array;
    Pending m_pending = Pending::None;
    std::uint8_t m_status = 0x80;
    std::uint64_t m_busyUntil = 0;
    // An erase in progress, done when its time is up.
    bool m_erasing = false;
    std::uint32_t m_eraseStart = 0;
    std::uint32_t m_eraseSize = 0;
    // Buffered program in progress.
    std::uint32_t m_bufferBlock = 0;
    std::uint32_t m_bufferLeft = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> m_buffer;

    bool m_vppLow = false;
    std::set<std::uint32_t> m_programFaults;
    std::set<std::uint32_t> m_eraseFaults;

    std::uint64_t m_eraseCommands = 0;
    std::uint64_t m_programCommands = 0;
    std::uint64_t m_writesWhileBusy = 0;
    std::uint64_t m_statusReads = 0;
    std::vector<std::uint32_t> m_erasedBlocks;
    std::vector<std::uint32_t> m_unlockedBlocks;
};

} // namespace sim
