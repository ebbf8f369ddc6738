// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>

namespace sim {

// A chip (or anything else) wired to the simulated board's buses. The board
// hands it whole runs of cycles so that a bulk transfer costs a few
// instructions per byte rather than a virtual call per cycle.
//
// Data is seen as the 16-bit value on D0..D15: the board has already applied
// the bus width and the byte-lane exchange of its configuration.
class BusDevice
{
public:
    virtual ~BusDevice() = default;

    // The board's clock in ticks of 1/48 MHz: bus cycles, waits and, unless
    // the transport models a board without them, the gaps between USB
    // transfers. Devices with busy times measure them on it. Set when the
    // device is attached; a device on no board stands at tick 0.
    void setClock(const std::uint64_t *ticks) { m_clock = ticks; }
    std::uint64_t now() const { return m_clock ? *m_clock : 0; }

    // A new bus configuration byte took effect.
    virtual void busConfigured(std::uint8_t /*config*/) {}

    // The levels on GP0..GP15 changed (bit i = GPi), as the lines read.
    virtual void gpLinesChanged(std::uint16_t /*levels*/) {}

    // n write cycles; words[i] is on D0..D15 during cycle i. The address of
    // cycle i is address + i with auto-increment, address otherwise.
    virtual void writeCycles(std::uint32_t address, bool autoIncrement,
                             const std::uint16_t *words, std::uint32_t n) = 0;

    // n read cycles. words[] arrives holding what the lines would read without
    // this device; the device overwrites the bits of the lanes it drives.
    virtual void readCycles(std::uint32_t address, bool autoIncrement,
                            std::uint16_t *words, std::uint32_t n) = 0;

private:
    const std::uint64_t *m_clock = nullptr;
};

} // namespace sim
