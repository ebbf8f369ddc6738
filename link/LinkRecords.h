// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>

// The options of the Common tab, copied by value into every job.
struct CommonOptions
{
    std::uint32_t Double = 0;       // 16-bit data bus; also the NOR address shift
    std::uint32_t Differential = 0; // flash only blocks that differ
    std::uint32_t Verify = 0;       // read back and compare
    std::uint32_t ByteSwap = 0;     // NOR data on the exchanged byte lane
    std::uint32_t AbortOnError = 0; // stop at the first failure
    std::uint32_t Period = 0;       // bus cycle period index 0..15
    std::uint32_t Reads = 1;        // reads of each chunk by dumps and verify, 1..9
};

// GP masks of the NAND chip being driven; chosen by the UpperLane bit of the
// last bus configuration.
struct NandLineMasks
{
    std::uint16_t CLE;
    std::uint16_t ALE;
    std::uint16_t WP;
    std::uint16_t CE;
};

inline constexpr NandLineMasks Nand1LineMasks{0x0001, 0x0002, 0x0004, 0x0008};
inline constexpr NandLineMasks Nand2LineMasks{0x1000, 0x0800, 0x0400, 0x0200};
// GP4 belongs to neither chip: driven low by NAND block operations.
inline constexpr std::uint16_t NandSpareLineMask = 0x0010;

// The NOR write methods, as the NOR tab lists them.
enum class NorWrite : std::uint32_t {
    Buffered = 0,   // write-to-buffer programming
    SingleWord = 1, // one word per program command
    DoubleWord = 2, // an aligned pair of words per program command
};

// How long a NOR chip takes to program and erase, typical and longest, as its
// CFI table states them. The defaults stand in for chips that state nothing:
// longer than the typical times of common parts, so that a chip without a
// table is not driven faster than it can go.
struct NorChipTiming
{
    std::uint32_t wordProgramUs = 32;
    std::uint32_t wordProgramMaxUs = 1024;
    std::uint32_t bufferProgramUs = 512;
    std::uint32_t bufferProgramMaxUs = 8192;
    std::uint32_t blockEraseMs = 1024;
    std::uint32_t blockEraseMaxMs = 16384;
};

// What the NOR chip operations need of a job: its bus width, lane and timing
// and how it programs. Built once per job and handed to every operation.
struct NorBusConfig
{
    std::uint32_t Double = 0;   // 16-bit bus; also the byte-to-bus address shift
    std::uint32_t ByteSwap = 0; // data on the exchanged byte lane
    std::uint32_t Period = 0;
    NorWrite NorWriteMethod = NorWrite::Buffered;
    std::uint32_t NorBufferedMaxBytes = 0;
    // The chip's own pace; the job fills it from the chip's CFI table.
    NorChipTiming timing;
};

// Which NAND chip an operation addresses: NAND 1 on D0-D7 and GP0..GP3, NAND 2
// on the exchanged byte lane and GP9..GP12.
enum class NandChipSelect { Nand1, Nand2 };

inline constexpr NandChipSelect nandChipAt(std::uint32_t index)
{
    return index == 0 ? NandChipSelect::Nand1 : NandChipSelect::Nand2;
}

inline constexpr const NandLineMasks &nandLineMasks(NandChipSelect chip)
{
    return chip == NandChipSelect::Nand2 ? Nand2LineMasks : Nand1LineMasks;
}

// One NAND chip as the chip operations address it: which chip, and the
// geometry the address bytes are derived from.
struct NandChipGeometry
{
    NandChipSelect chip = NandChipSelect::Nand1;
    std::uint16_t pageSize = 0;
    std::uint32_t pagesPerBlock = 0;
    std::uint32_t blockCount = 0;
    bool bigBlock = false;
};

// Bits of the bus configuration byte (opcode 5).
namespace BusConfigBits {
inline constexpr std::uint8_t PeriodMask = 0x0F;
inline constexpr std::uint8_t Wide = 0x10;
inline constexpr std::uint8_t Park = 0x20;
inline constexpr std::uint8_t ArrayRead = 0x40;
inline constexpr std::uint8_t UpperLane = 0x80;
}

// The bus configuration (opcode 5) by its named parts. Each with*() returns a
// copy with one part changed, so a call site reads as what it asks for:
// BusConfig(period).withWide().withArrayRead().
struct BusConfig
{
    std::uint8_t period = 0; // cycle period index 0..15
    bool wide = false;       // 16-bit data bus
    bool park = false;       // park the bus between commands
    bool arrayRead = false;  // the chips are in array read mode
    bool upperLane = false;  // 8-bit data on D8..D15

    constexpr explicit BusConfig(std::uint8_t periodIndex = 0) : period(periodIndex) {}
    constexpr BusConfig withWide(bool on = true) const { BusConfig c = *this; c.wide = on; return c; }
    constexpr BusConfig withPark(bool on = true) const { BusConfig c = *this; c.park = on; return c; }
    constexpr BusConfig withArrayRead(bool on = true) const { BusConfig c = *this; c.arrayRead = on; return c; }
    constexpr BusConfig withUpperLane(bool on = true) const { BusConfig c = *this; c.upperLane = on; return c; }

    constexpr std::uint8_t toByte() const
    {
        return std::uint8_t((period & BusConfigBits::PeriodMask) | (wide ? BusConfigBits::Wide : 0)
                            | (park ? BusConfigBits::Park : 0) | (arrayRead ? BusConfigBits::ArrayRead : 0)
                            | (upperLane ? BusConfigBits::UpperLane : 0));
    }
};

// Board opcodes.
namespace BoardOpcode {
inline constexpr std::uint8_t ReadGpLines = 1;
inline constexpr std::uint8_t SetAddress = 2;
inline constexpr std::uint8_t WriteCycles = 3;
inline constexpr std::uint8_t ReadCycles = 4;
inline constexpr std::uint8_t SetBusConfig = 5;
inline constexpr std::uint8_t SetGpLevels = 6;
inline constexpr std::uint8_t SetGpOutputs = 7;
inline constexpr std::uint8_t WaitTicks = 9;
}
