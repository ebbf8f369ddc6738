// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"

#include <cstdint>
#include <vector>

namespace sim {

// Plain read/write memory on the simulated bus, for testing the board and the
// link without flash semantics: a write cycle stores, a read cycle returns.
//
// An x16 device sits on D0..D15; an x8 device on one byte lane (D0..D7 or
// D8..D15) and leaves the other lane alone. It answers bus addresses
// base .. base + size - 1 and ignores every other cycle.
class MemoryDevice : public BusDevice
{
public:
    enum class Width { X8, X16 };
    enum class Lane { Lower, Upper };

    MemoryDevice(Width width, std::uint32_t size, std::uint32_t baseAddress = 0, Lane lane = Lane::Lower);

    Width width() const { return m_width; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_cells.size()); }
    std::uint32_t baseAddress() const { return m_base; }

    // Cell i holds bus address base + i (a byte for x8, a word for x16).
    std::uint16_t cell(std::uint32_t i) const { return m_cells.at(i); }
    void setCell(std::uint32_t i, std::uint16_t value);
    void fill(std::uint16_t value);
    const std::vector<std::uint16_t> &cells() const { return m_cells; }
    // Direct access for fixtures that preload large contents; x8 cells must
    // stay below 0x100.
    std::uint16_t *data() { return m_cells.data(); }

    std::uint64_t cyclesWritten() const { return m_written; }
    std::uint64_t cyclesRead() const { return m_read; }

    void writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                     std::uint32_t n) override;
    void readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words,
                    std::uint32_t n) override;

private:
    // The part of a run that falls inside this device: first cycle index and
    // count; count 0 when none does.
    void overlap(std::uint32_t address, bool autoIncrement, std::uint32_t n, std::uint32_t &first,
                 std::uint32_t &count) const;
    std::uint16_t narrow(std::uint16_t word) const;

    Width m_width;
    Lane m_lane;
    std::uint32_t m_base;
    std::vector<std::uint16_t> m_cells;
    std::uint64_t m_written = 0;
    std::uint64_t m_read = 0;
};

} // namespace sim
