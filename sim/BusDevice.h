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
};

} // namespace sim
