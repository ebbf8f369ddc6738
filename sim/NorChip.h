// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace sim {

// A parallel NOR flash chip with the AMD/JEDEC command set on the simulated
// board's bus.
//
// Width: an x16 chip has one 16-bit word per bus address and drives D0..D15;
// an x8 chip has one byte per bus address and drives D0..D7 only (the board
// has already exchanged the lanes when its configuration asks for it).
// Storage is little-endian: word w of an x16 chip is bytes 2w (D0..D7) and
// 2w + 1 (D8..D15), so a chip's bytes equal the image file a dump produces.
//
// Commands (only D0..D7 of a command cycle count; unlock and command addresses
// are decoded on A10..A0, the CFI query on A7..A0):
//   AA@555 55@2AA F0          reset          F0 anywhere also resets
//   AA@555 55@2AA A0, a/d     word program   (one byte on an x8 chip)
//   50@555, a/d, a+1/d        double program (an aligned pair of bus words)
//   AA@555 55@2AA 25@SA, (n-1)@SA, n words, 29@SA
//                             write to buffer; n words within one buffer page
//   AA@555 55@2AA 80@555 AA@555 55@2AA 30@SA     block erase
//   98@55                     CFI query; CFI byte k at bus address k
//   AA@555 55@2AA 90@555      autoselect: manufacturer at 0, device codes at
//                             1, 0x0E and 0x0F (A7..A0); at sector base + 2
//                             the sector's protection (1 protected, 0 not)
//   AA@555 55@2AA 88@555      secured silicon region: the first bytes of the
//                             chip read the one-time region instead of the
//                             array, until AA@555 55@2AA 90@555 00@any (or a
//                             hardware reset)
// Programming only clears bits; an erase sets its block to 0xFF. A protected
// sector takes neither: the chip is busy for a moment and then reads its
// array unchanged, as real parts do.
//
// Time: a program or erase keeps the chip busy for the typical time its CFI
// table states (word, write-buffer or block erase), on the board's clock.
// While busy the chip answers every read with status (DQ6 and DQ2 toggle on
// each read, DQ7 is the complement of bit 7 of the data being programmed,
// DQ3 set while erasing) and ignores every write, as a real chip does; such
// writes are counted, since a correct host never sends one.
// A wrong write-buffer sequence aborts: the chip then shows status (DQ1 set)
// until AA 55 F0 or a hardware reset. GP1 is wired to RESET#: while it reads
// low the chip returns to array read and forgets any command in progress.
//
// Several chips are placed one after another by giving each a base address:
// a chip answers bus addresses base .. base + size in bus units - 1 only.
class NorChip : public BusDevice
{
public:
    enum class Width { X8, X16 };

    struct Region
    {
        std::uint32_t blockSize;  // bytes
        std::uint32_t blockCount;
    };

    struct Geometry
    {
        Width width = Width::X16;
        std::vector<Region> regions{{0x20000, 128}};
        std::uint32_t writeBufferBytes = 64;     // 0: no write buffer
        std::uint8_t typicalWordProgramLog2Us = 4;   // CFI: typical 2^n us per word
        std::uint8_t typicalBufferProgramLog2Us = 6; // CFI: typical 2^n us per buffer
        std::uint8_t maxProgramLog2Factor = 4;       // CFI: maximum = typical * 2^n
        std::uint8_t typicalBlockEraseLog2Ms = 9;    // CFI: typical 2^n ms per block
        std::uint8_t maxBlockEraseLog2Factor = 4;    // CFI: maximum = typical * 2^n
        // Autoselect codes; the device code 0x7E announces the two extended
        // codes at 0x0E and 0x0F.
        std::uint16_t manufacturerCode = 0x0001;
        std::array<std::uint16_t, 3> deviceCodes{0x227E, 0x2221, 0x2201};
    };

    enum class EraseFault {
        None,
        Hang,   // the erase never finishes: DQ6 keeps toggling, DQ5 is set
        Ignore, // the erase reports success but the cells keep their content
    };

    explicit NorChip(Geometry geometry, std::uint32_t baseAddress = 0);

    const Geometry &geometry() const { return m_geometry; }
    std::uint32_t baseAddress() const { return m_base; }
    std::uint32_t sizeBytes() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    // Size in bus addresses (words for x16, bytes for x8).
    std::uint32_t sizeUnits() const { return sizeBytes() / unitBytes(); }

    // Contents, by byte offset into the chip.
    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }
    void fill(std::uint8_t value);
    void setBytes(std::uint32_t offset, const void *data, std::uint32_t length);

    // The CFI table: byte k answers a query read of bus address k. Built from
    // the geometry; tests may patch it.
    const std::array<std::uint8_t, 256> &cfi() const { return m_cfi; }
    void setCfiByte(std::uint32_t offset, std::uint8_t value) { m_cfi.at(offset) = value; }

    // Sector protection, by the byte offset of a block inside the chip: set
    // through the autoselect word at the sector's base + 2 and honoured by
    // erase and program. Nothing a host sends changes it.
    void setSectorProtected(std::uint32_t blockOffset, bool on);
    bool sectorProtected(std::uint32_t blockOffset) const;
    // The secured silicon region's bytes (256 bytes of 0xFF unless set).
    void setSecuredSilicon(std::vector<std::uint8_t> bytes) { m_securedSilicon = std::move(bytes); }
    const std::vector<std::uint8_t> &securedSilicon() const { return m_securedSilicon; }

    // Faults, by the byte offset of a block inside the chip.
    void setEraseFault(std::uint32_t blockOffset, EraseFault fault);
    // The chip takes `factor` times the typical times its CFI table states
    // (a part slower than it says; still within the stated maximum for a
    // factor up to 2^maxProgramLog2Factor). 1 is the stated pace.
    void setSlowdown(std::uint32_t factor) { m_slowdown = factor == 0 ? 1 : factor; }
    // Ends every program operation right after it has answered this many
    // reads with status, however much of its time is left (0, the default:
    // by its time only). With 1, a chip still busy at the first read of a
    // host's status sample has finished by the second.
    void setProgramEndsAfterStatusReads(std::uint32_t reads) { m_programEndsAfterStatusReads = reads; }
    // Array reads of these bytes alternate between the true data and data with
    // bit 0 of each word flipped: two reads in a row never agree.
    void setUnstable(std::uint32_t offset, std::uint32_t length);
    // A weak cell: every array read of the byte at offset gives each bit of
    // mask flipped with the probability (0..1). The flips come from a
    // generator seeded by seedWeakBits(), so a test sees the same ones on
    // every run.
    void setWeakBits(std::uint32_t offset, std::uint8_t mask, double probability);
    void seedWeakBits(std::uint32_t seed) { m_weakRandom.seed(seed); }

    // --- what the chip has been asked to do ---
    bool busy() const;
    bool inQueryMode() const { return m_mode == Mode::Query; }
    bool inAutoselectMode() const { return m_mode == Mode::Autoselect; }
    bool aborted() const { return m_mode == Mode::BufferAbort; }
    bool inSecuredSilicon() const { return m_securedMode; }
    // Program words and erases a protected sector refused.
    std::uint64_t protectedRefusals() const { return m_protectedRefusals; }
    std::uint64_t eraseCommands() const { return m_eraseCommands; }
    std::uint64_t programCommands() const { return m_programCommands; }
    std::uint64_t bufferAborts() const { return m_bufferAborts; }
    std::uint64_t resets() const { return m_resets; }
    // Reads answered with status (busy, or a write-buffer abort).
    std::uint64_t statusReads() const { return m_statusReads; }
    // Write cycles that reached the chip while it was busy and were ignored.
    std::uint64_t writesWhileBusy() const { return m_writesWhileBusy; }
    // Byte offsets of the blocks erase commands were given for, in order.
    const std::vector<std::uint32_t> &erasedBlocks() const { return m_erasedBlocks; }
    void clearCounters();

    void gpLinesChanged(std::uint16_t levels) override;
    void writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                     std::uint32_t n) override;
    void readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words,
                    std::uint32_t n) override;

private:
    enum class Mode { Array, Query, Autoselect, Erasing, Programming, BufferAbort };
    enum class Step {
        Idle,
        Unlock1,
        Unlock2,
        EraseSetup,
        EraseUnlock1,
        EraseUnlock2,
        WordProgram,
        DoubleFirst,
        DoubleSecond,
        BufferCount,
        BufferLoad,
        BufferConfirm,
    };

    std::uint32_t unitBytes() const { return m_geometry.width == Width::X16 ? 2 : 1; }
    // Start and size of the block holding a byte offset.
    void blockOf(std::uint32_t byteOffset, std::uint32_t &start, std::uint32_t &size) const;
    void buildCfi();
    void reset();
    void command(std::uint32_t unit, std::uint16_t word);
    void program(std::uint32_t unit, std::uint16_t word);
    void abortBuffer();
    void finishErase();
    // Ends a program or erase whose time is up.
    void catchUp();
    void startBusy(Mode mode, std::uint64_t typicalTicks);
    std::uint64_t stateTicks(std::uint8_t log2, std::uint64_t ticksPerUnit) const;
    std::uint16_t statusWord();
    std::uint16_t autoselectWord(std::uint32_t unit) const;
    void readArray(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement);

    Geometry m_geometry;
    std::uint32_t m_base;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint32_t> m_blockStarts; // byte offsets, ascending, plus the end
    mutable std::uint32_t m_lastBlockStart = 0;
    mutable std::uint32_t m_lastBlockSize = 0;
    std::array<std::uint8_t, 256> m_cfi{};

    Mode m_mode = Mode::Array;
    Step m_step = Step::Idle;
    std::uint8_t m_toggle = 0;
    // Erase in progress.
    std::uint32_t m_eraseStart = 0;
    std::uint32_t m_eraseSize = 0;
    std::uint64_t m_busyUntil = 0;
    bool m_eraseHung = false;
    std::uint16_t m_busyData = 0xFFFF; // the last word programmed, for DQ7
    std::uint32_t m_slowdown = 1;
    std::uint32_t m_programEndsAfterStatusReads = 0;
    std::uint32_t m_statusReadsOfThisProgram = 0;
    // Double program and write buffer in progress.
    std::uint32_t m_pendingUnit = 0;
    std::uint16_t m_pendingWord = 0;
    std::uint32_t m_bufferSector = 0;
    std::uint32_t m_bufferPage = 0;
    std::uint32_t m_bufferLeft = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> m_buffer;

    std::map<std::uint32_t, EraseFault> m_eraseFaults;
    std::vector<std::uint32_t> m_protectedBlocks; // block starts, sorted
    std::vector<std::uint8_t> m_securedSilicon = std::vector<std::uint8_t>(256, 0xFF);
    bool m_securedMode = false;
    std::uint64_t m_protectedRefusals = 0;
    void readSecured(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement);
    std::uint32_t m_unstableStart = 0;
    std::uint32_t m_unstableEnd = 0;
    std::uint64_t m_unstableReads = 0;
    struct WeakBits
    {
        std::uint8_t mask;
        double probability;
    };
    std::map<std::uint32_t, WeakBits> m_weakBits; // by byte offset
    std::mt19937 m_weakRandom{1};
    void flipWeakBits(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement);

    std::uint64_t m_eraseCommands = 0;
    std::uint64_t m_programCommands = 0;
    std::uint64_t m_bufferAborts = 0;
    std::uint64_t m_resets = 0;
    std::uint64_t m_writesWhileBusy = 0;
    std::uint64_t m_statusReads = 0;
    std::vector<std::uint32_t> m_erasedBlocks;
};

// The CFI table of an AMD/JEDEC chip of this geometry and size; other chip
// models start from it and change what their command set states differently.
std::array<std::uint8_t, 256> norCfiTable(const NorChip::Geometry &geometry, std::uint64_t bytes);

} // namespace sim
