// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"

#include <cstdint>
#include <memory>

// A device on the simulated board that does not see some of the board's
// address lines: they are left open on its way, so it answers wherever those
// lines point. A board that does not decode its upper address line shows its
// one chip again at the place of a second chip.
class OpenAddressLines : public sim::BusDevice
{
public:
    // openLines: the bus address bits the device never sees (they read 0).
    OpenAddressLines(std::shared_ptr<sim::BusDevice> device, std::uint32_t openLines)
        : m_device(std::move(device)), m_open(openLines)
    {
        m_device->setClock(&m_time);
    }

    void busConfigured(std::uint8_t config) override
    {
        m_time = now();
        m_device->busConfigured(config);
    }
    void gpLinesChanged(std::uint16_t levels) override
    {
        m_time = now();
        m_device->gpLinesChanged(levels);
    }
    void writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words, std::uint32_t n) override
    {
        forEachRun(address, autoIncrement, n, [&](std::uint32_t at, std::uint32_t first, std::uint32_t count) {
            m_device->writeCycles(at, autoIncrement, words + first, count);
        });
    }
    void readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words, std::uint32_t n) override
    {
        forEachRun(address, autoIncrement, n, [&](std::uint32_t at, std::uint32_t first, std::uint32_t count) {
            m_device->readCycles(at, autoIncrement, words + first, count);
        });
    }

private:
    // Splits a run of cycles where the address, counting up, steps across a
    // boundary of the lowest open line: each part reaches the device at its
    // own address as the device sees it.
    template <typename Visit>
    void forEachRun(std::uint32_t address, bool autoIncrement, std::uint32_t n, Visit &&visit)
    {
        m_time = now();
        const std::uint32_t step = m_open & (~m_open + 1); // the lowest open line
        std::uint32_t done = 0;
        while (done < n) {
            const std::uint32_t at = address + (autoIncrement ? done : 0);
            std::uint32_t count = n - done;
            if (autoIncrement && step != 0)
                count = std::min<std::uint32_t>(count, step - (at & (step - 1)));
            visit(at & ~m_open, done, count);
            done += count;
        }
    }

    std::shared_ptr<sim::BusDevice> m_device;
    std::uint32_t m_open;
    std::uint64_t m_time = 0;
};
