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

// What the link keeps of a NOR job for its chip operations.
struct NorBusConfig
{
    std::uint32_t Double = 0;
    std::uint32_t ByteSwap = 0;
    std::uint32_t Period = 0;
    std::uint32_t NorWriteMethod = 0; // 0 buffered, 1 single word, 2 double word
    std::uint32_t NorBufferedMaxBytes = 0;
};

// What the link keeps of one NAND chip for its chip operations.
struct NandChipGeometry
{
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
