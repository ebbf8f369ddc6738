// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace sim {

// An 8-bit NAND flash chip wired to the board's GP lines and one data lane.
//
// NAND 1 sits on D0-D7 with CLE, ALE, WP, CE on GP0..GP3; NAND 2 on D8-D15
// with CLE GP12, ALE GP11, WP GP10, CE GP9. A write cycle latches a command
// while CLE is high, an address byte while ALE is high, and data otherwise; a
// read cycle drives the chip's lane while CE is low. The chip understands the
// standard commands: 0x00 (+0x30 on big-block chips) read, 0x80/0x10 program,
// 0x60/0xD0 block erase, 0x70 status, 0xFF reset, 0x90 read ID (address 0x00:
// the ID bytes, over and over; 0x20: the ONFI signature on ONFI chips), on
// ONFI chips 0xEC read parameter page (three copies, then again from the
// first), and on small-block chips the pointer commands 0x01 and 0x50.
//
// Time: a page load keeps the chip busy for tR (from the confirm 0x30, or on
// small-block chips from the last address byte), a program for tPROG, an
// erase for tBERS, on the board's clock. While busy the status register has
// its ready bit (0x40) clear, and the chip takes only 0x70 and 0xFF: every
// other cycle, and any data read, is ignored and counted, as a correct host
// never sends one.
//
// Storage is sparse: only blocks that were programmed hold memory; an erased
// block is dropped again.
class NandChip : public BusDevice
{
public:
    enum class Lane { Nand1, Nand2 };

    struct Geometry
    {
        Geometry() = default;
        Geometry(std::uint32_t pages, std::uint32_t blocks, bool big)
            : pagesPerBlock(pages), blockCount(blocks), bigBlock(big)
        {
        }

        std::uint32_t pagesPerBlock = 32;
        std::uint32_t blockCount = 1024;
        bool bigBlock = false; // 2048 + 64 bytes per page instead of 512 + 16
        // READ ID bytes; empty: Samsung codes that describe this geometry.
        std::vector<std::uint8_t> id;
        // Carries an ONFI parameter page describing this geometry.
        bool onfi = false;
        // Busy times: page load (tR), page program (tPROG), block erase (tBERS).
        std::uint32_t readBusyUs = 25;
        std::uint32_t programBusyUs = 200;
        std::uint32_t eraseBusyUs = 2000;
        // The longest times the ONFI parameter page states for them.
        std::uint32_t readLongestUs = 25;
        std::uint32_t programLongestUs = 700;
        std::uint32_t eraseLongestUs = 10000;
    };

    NandChip(Lane lane, const Geometry &geometry);

    // --- BusDevice ---
    void gpLinesChanged(std::uint16_t levels) override;
    void writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                     std::uint32_t n) override;
    void readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words,
                    std::uint32_t n) override;

    // --- geometry ---
    const Geometry &geometry() const { return m_geometry; }
    std::uint32_t dataBytesPerPage() const { return m_geometry.bigBlock ? 2048 : 512; }
    // Data plus spare area: what one page holds.
    std::uint32_t fullPageSize() const { return m_pageSize; }
    std::uint32_t fullBlockSize() const { return m_pageSize * m_geometry.pagesPerBlock; }

    // --- contents, bypassing the bus ---
    // A whole page (data and spare) of the given row; 0xFF where never written.
    std::vector<std::uint8_t> page(std::uint32_t row) const;
    // A whole block, pages one after another with their spare areas.
    std::vector<std::uint8_t> block(std::uint32_t block) const;
    // Stores bytes at the start of a block as if programmed on an erased chip.
    void fillBlock(std::uint32_t block, const std::uint8_t *bytes, std::size_t length);
    // Blocks that currently hold memory.
    std::size_t storedBlocks() const { return m_blocks.size(); }

    // --- fault injection ---
    // Erase (or program) commands on the block fail: status bit 0 is set and
    // the contents stay as they were.
    void setEraseFails(std::uint32_t block) { m_eraseFails.insert(block); }
    void setProgramFails(std::uint32_t block) { m_programFails.insert(block); }
    // Erase commands on the block report success but leave it as it was.
    void setEraseIneffective(std::uint32_t block) { m_eraseIneffective.insert(block); }
    // Every page load of the block flips one bit, at a different place each time.
    void setUnstable(std::uint32_t block) { m_unstable.insert(block); }
    // Marks the block bad as its maker does: 0x00 in the marker byte of the
    // spare area (byte 0 on big pages, byte 5 on small pages) of its first
    // and second page. An erase clears the mark, as it may on a real chip:
    // a careful host never erases a marked block.
    void setFactoryBad(std::uint32_t block);
    // Flips one stored bit of a page (offset into data and spare), as a worn
    // or disturbed cell does: every later read returns it so.
    void flipStoredBit(std::uint32_t row, std::uint32_t offset, unsigned bit);

    // The ID bytes and (ONFI chips) one copy of the parameter page.
    const std::vector<std::uint8_t> &idBytes() const { return m_id; }
    const std::vector<std::uint8_t> &parameterPage() const { return m_parameterPage; }
    // The first `copies` copies of the parameter page read back with a byte
    // changed, so their CRC fails.
    void setDamagedParameterPages(unsigned copies) { m_damagedCopies = copies; }

    // --- counters ---
    std::uint32_t eraseCommands() const { return m_eraseCommands; }
    std::uint32_t programCommands() const { return m_programCommands; }
    std::uint32_t pageLoads() const { return m_pageLoads; }
    // Sequences the chip could not make sense of (an address outside the chip,
    // a confirm without its setup, data outside a program or a read outside a
    // read): a correct host never causes one.
    std::uint32_t protocolErrors() const { return m_protocolErrors; }
    // Cycles that reached the chip while it was busy and were ignored.
    std::uint32_t busyAccesses() const { return m_busyAccesses; }
    bool busy() const { return now() < m_busyUntil; }
    // The chip takes `factor` times its busy times.
    void setSlowdown(std::uint32_t factor) { m_slowdown = factor == 0 ? 1 : factor; }

private:
    enum class Mode {
        Idle,
        ReadAddress,
        ReadData,
        ProgramAddress,
        ProgramData,
        EraseAddress,
        Status,
        IdAddress,
        ParameterAddress,
        Output, // ID or parameter bytes from m_output
    };

    void command(std::uint8_t value);
    void addressByte(std::uint8_t value);
    void dataByte(std::uint8_t value);
    void loadPage();
    void finishProgram();
    void finishErase();
    void buildParameterPage();
    // Column and row from the latched address bytes of a read or program.
    bool decodeAddress(std::uint32_t &column, std::uint32_t &row);
    std::uint8_t *storedBlock(std::uint32_t block);
    const std::uint8_t *storedBlockOrNull(std::uint32_t block) const;

    const Lane m_lane;
    const Geometry m_geometry;
    const std::uint32_t m_pageSize;
    const std::uint32_t m_totalPages;
    // Line masks of this chip.
    std::uint16_t m_cle, m_ale, m_wp, m_ce;
    bool m_cleHigh = false, m_aleHigh = false, m_wpHigh = false, m_selected = false;

    void startBusy(std::uint32_t micros);

    Mode m_mode = Mode::Idle;
    std::uint64_t m_busyUntil = 0;
    std::uint64_t m_lastAddressTick = 0;
    std::uint32_t m_busyAccesses = 0;
    std::uint32_t m_slowdown = 1;
    std::uint32_t m_pointer = 0; // small-block half-page / spare pointer
    std::uint8_t m_address[8] = {};
    unsigned m_addressCount = 0;
    std::vector<std::uint8_t> m_register; // the page (data/cache) register
    std::uint32_t m_column = 0;
    std::uint32_t m_programRow = 0;
    std::uint8_t m_status = 0xC0;
    std::vector<std::uint8_t> m_id;
    std::vector<std::uint8_t> m_parameterPage;
    unsigned m_damagedCopies = 0;
    std::vector<std::uint8_t> m_output; // repeats while read
    std::size_t m_outputAt = 0;

    std::unordered_map<std::uint32_t, std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::set<std::uint32_t> m_eraseFails, m_programFails, m_eraseIneffective, m_unstable;
    std::uint32_t m_eraseCommands = 0, m_programCommands = 0, m_pageLoads = 0;
    std::uint32_t m_protocolErrors = 0;
};

} // namespace sim
