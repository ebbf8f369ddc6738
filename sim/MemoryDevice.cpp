// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/MemoryDevice.h"

#include <algorithm>
#include <cstring>

namespace sim {

// Keeps one 16-bit cell per bus address, zero at the start, and serves the runs of bus cycles that
// touch its range. Both writeCycles() and readCycles() first pass the run through overlap(), which
// cuts it to the cycles inside the device; the other cycles are neither stored nor answered. An x8
// device holds a byte in each cell, taken from its own lane on a write and merged back into that
// lane on a read.
MemoryDevice::MemoryDevice(Width width, std::uint32_t size, std::uint32_t baseAddress, Lane lane)
    : m_width(width)
    , m_lane(lane)
    , m_base(baseAddress)
    , m_cells(size, 0)
{
}

void MemoryDevice::setCell(std::uint32_t i, std::uint16_t value)
{
    // The mask keeps x8 cells below 0x100, which the lower-lane merge in readCycles() relies on.
    // An index past the end throws std::out_of_range.
    m_cells.at(i) = m_width == Width::X8 ? static_cast<std::uint16_t>(value & 0xFF) : value;
}

void MemoryDevice::fill(std::uint16_t value)
{
    std::fill(m_cells.begin(), m_cells.end(),
              m_width == Width::X8 ? static_cast<std::uint16_t>(value & 0xFF) : value);
}

std::uint16_t MemoryDevice::narrow(std::uint16_t word) const
{
    return static_cast<std::uint16_t>(m_lane == Lane::Upper ? word >> 8 : word & 0xFF);
}

// With base 100 and size 10, eight incrementing cycles from address 96 give first 4 and count 4.
// At a fixed address the whole run falls inside or outside, so first stays 0. The 64-bit sums keep
// a run or a device at the top of the address space from wrapping to 0.
void MemoryDevice::overlap(std::uint32_t address, bool autoIncrement, std::uint32_t n, std::uint32_t &first,
                           std::uint32_t &count) const
{
    first = 0;
    count = 0;
    const std::uint64_t lo = m_base;
    const std::uint64_t hi = lo + m_cells.size();
    if (!autoIncrement) {
        if (address >= lo && address < hi)
            count = n;
        return;
    }
    const std::uint64_t start = std::max<std::uint64_t>(address, lo);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(address) + n, hi);
    if (start < end) {
        first = static_cast<std::uint32_t>(start - address);
        count = static_cast<std::uint32_t>(end - start);
    }
}

void MemoryDevice::writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                               std::uint32_t n)
{
    std::uint32_t first, count;
    overlap(address, autoIncrement, n, first, count);
    if (count == 0)
        return;
    m_written += count;
    words += first;
    if (!autoIncrement) {
        // Only the last cycle at a fixed address leaves its value behind.
        const std::uint16_t last = words[count - 1];
        m_cells[address - m_base] = m_width == Width::X16 ? last : narrow(last);
        return;
    }
    std::uint16_t *cells = m_cells.data() + (address + first - m_base);
    if (m_width == Width::X16) {
        std::memcpy(cells, words, std::size_t(count) * sizeof(std::uint16_t));
    } else if (m_lane == Lane::Upper) {
        for (std::uint32_t i = 0; i < count; ++i)
            cells[i] = static_cast<std::uint16_t>(words[i] >> 8);
    } else {
        for (std::uint32_t i = 0; i < count; ++i)
            cells[i] = static_cast<std::uint16_t>(words[i] & 0xFF);
    }
}

void MemoryDevice::readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words, std::uint32_t n)
{
    std::uint32_t first, count;
    overlap(address, autoIncrement, n, first, count);
    if (count == 0)
        return;
    m_read += count;
    words += first;
    const std::uint16_t *cells = m_cells.data() + (address + (autoIncrement ? first : 0) - m_base);
    // Step 0 makes the x8 loops read the same cell again for a fixed address.
    const std::size_t step = autoIncrement ? 1 : 0;
    if (m_width == Width::X16) {
        if (autoIncrement)
            std::memcpy(words, cells, std::size_t(count) * sizeof(std::uint16_t));
        else
            std::fill(words, words + count, cells[0]);
    } else if (m_lane == Lane::Upper) {
        for (std::uint32_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint16_t>((words[i] & 0x00FF) | (cells[i * step] << 8));
    } else {
        // The cell is ORed in unmasked, so a value of 0x100 or more would spill into the other
        // lane.
        for (std::uint32_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint16_t>((words[i] & 0xFF00) | cells[i * step]);
    }
}

} // namespace sim
