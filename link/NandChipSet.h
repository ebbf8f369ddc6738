// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/NandOperations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The blocks one step of a job works on: block[i] of the set's chip i, for
// the chips with on[i] set.
struct NandSetStep
{
    bool on[2] = {false, false};
    std::uint32_t block[2] = {0, 0};

    bool any() const { return on[0] || on[1]; }
    // The same blocks, of chip i alone.
    NandSetStep only(std::size_t i) const
    {
        NandSetStep step;
        step.on[i] = on[i];
        step.block[i] = block[i];
        return step;
    }
};

// The NAND chips a job works on: NAND 1, NAND 2, or both. Every per-block
// operation of a job goes through here, for every chip of the set at once,
// so that there is one place that decides how two chips go together:
//
// NAND 1 rides D0-D7 and NAND 2 D8-D15 of one bus, and every bus cycle
// strobes both chips: with both selected, one 16-bit cycle carries a byte to
// (or from) each. Two chips of the same page size, pages per block, page type
// and address length are so driven side by side, in lockstep, each with its
// own rows, data and status; their busy times overlap. Chips that differ
// cannot share cycles: their reads take turns in one pass (a read leaves no
// chip busy), their erases and programs go one after the other.
//
// Each chip keeps its own busy times (NandBusyTimes), learned as the job goes.
class NandChipSet
{
public:
    NandChipSet() = default;
    // One or two chips, NAND 1 first.
    explicit NandChipSet(const std::vector<NandChipGeometry> &chips);

    std::size_t size() const { return m_size; }
    const NandChipGeometry &chip(std::size_t i) const { return m_chips[i]; }
    NandBusyTimes &times(std::size_t i) { return m_times[i]; }
    // The set's position of a chip, or size() when it is not in the set.
    std::size_t positionOf(NandChipSelect chip) const;

    // The rule: two chips alike go side by side, in lockstep.
    bool sideBySide() const { return m_sideBySide; }

    // Reads the step's blocks, each into its destination (a whole block as
    // the chip's geometry transfers it). False when the transfer was
    // cancelled or cut short: the destinations must not be used then.
    bool read(ProgrammerLink &link, const NandSetStep &step, std::uint8_t *const destination[2]);

    // Erases the step's blocks; status[i] as EraseNandBlock returns it.
    void erase(ProgrammerLink &link, const NandSetStep &step, std::uint8_t status[2]);

    // Programs the step's blocks from source[i]; result[i] as
    // ProgramNandBlock returns it.
    void program(ProgrammerLink &link, const NandSetStep &step, const std::uint8_t *const source[2],
                 NandProgramResult result[2]);

    // The bad-block marks of chip i, as ReadNandBadBlockMarkers reads them.
    bool readMarkers(ProgrammerLink &link, std::size_t i, std::uint32_t firstBlock, std::uint32_t count,
                     std::uint8_t *markers);

private:
    NandChipGeometry m_chips[2];
    NandBusyTimes m_times[2];
    std::size_t m_size = 0;
    bool m_sideBySide = false;
};
