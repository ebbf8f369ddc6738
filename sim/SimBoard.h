// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/BusDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Line numbers for joinLines(): the data lines D0..D15 are 0..15, the general
// purpose lines GP0..GP15 are 16..31.
constexpr unsigned dataLine(unsigned i) { return i; }
constexpr unsigned gpLine(unsigned i) { return 16 + i; }

// A model of the programmer board as seen from its USB side: it reads the
// command stream, keeps the bus state, runs bus cycles against the attached
// devices and holds the answer bytes until the host collects them.
//
// Electrical model of the lines:
//  - The data lines are driven only during a write cycle. Between cycles each
//    line keeps the level it last had (bus hold), so a read cycle with nothing
//    driving returns the value last seen on the bus.
//  - A GP line is driven while its bit is set in the output mask; a released
//    line keeps the level it last had.
//  - Joined lines (test fixtures for shorts) form a wired-AND net: when any
//    member is low, driven or merely held, every member reads low and keeps
//    that level. All members of a net read as one.
//
// Timing: one tick is 1/48 MHz (20.833 ns). A cycle costs (period index + 1)
// ticks, opcode 9 costs its count of ticks, every other command is free.
// The devices' clock runs on these ticks and on idle time the transport adds
// between transfers (idle()); modelledTicks() counts the board's own work only.
//
// The address register is 23 bits wide and wraps from 0x7FFFFF to 0 when it
// auto-increments.
//
// Not thread-safe: one thread feeds it (the link's, through the transport).
class SimBoard
{
public:
    static constexpr double TickSeconds = 1.0 / 48e6;
    static constexpr std::uint32_t AddressMask = 0x7FFFFF;

    SimBoard();
    ~SimBoard();
    SimBoard(const SimBoard &) = delete;
    SimBoard &operator=(const SimBoard &) = delete;

    // Bytes of the OUT endpoint, in stream order; commands may be cut anywhere.
    void receive(const std::uint8_t *data, std::size_t n);

    // Answer bytes of the IN endpoint (opcodes 1 and 4), held until read.
    std::size_t answerBytesAvailable() const { return m_answerTail - m_answerHead; }
    std::size_t takeAnswers(std::uint8_t *out, std::size_t max);

    // Devices on the bus; each is told the current configuration and GP levels
    // when attached.
    void attach(std::shared_ptr<BusDevice> device);
    void detach(const std::shared_ptr<BusDevice> &device);

    // Joins two lines (see dataLine()/gpLine()); joins are transitive.
    void joinLines(unsigned lineA, unsigned lineB);
    void clearJoinedLines();
    // Data lines held at a level whatever drives them (a line shorted to
    // ground or to the supply): the bits of mask read, and reach the chips,
    // as the bits of levels.
    void setStuckDataLines(std::uint16_t mask, std::uint16_t levels)
    {
        m_stuckMask = mask;
        m_stuckLevels = std::uint16_t(levels & mask);
    }

    // Address lines that do not reach the chips (an open contact): the
    // devices see those bits of the address register as 0, so the places
    // that differ only in them read and write the same cells.
    void setOpenAddressLines(std::uint32_t mask) { m_openAddress = mask & AddressMask; }

    // --- state, for tests ---
    std::uint8_t busConfig() const { return m_config; }
    std::uint32_t addressRegister() const { return m_address; }
    bool autoIncrement() const { return m_autoIncrement; }
    std::uint16_t gpOutputMask() const { return m_gpMask; }
    std::uint16_t gpOutputLevels() const { return m_gpLevels; }
    // What the GP lines read now.
    std::uint16_t gpLines() const { return static_cast<std::uint16_t>(m_lines >> 16); }
    // What the data lines hold now (the value a read cycle returns when no
    // device drives the bus).
    std::uint16_t dataLines() const { return static_cast<std::uint16_t>(m_lines); }

    // True while a command has begun but not all its bytes have arrived: the
    // next byte the board takes continues it.
    bool insideCommand() const { return m_parse != Parse::Opcode; }
    // What a restart of the board's firmware does to the stream: the command
    // it was inside and the answers it held are gone, the next byte is an
    // opcode. The lines and the bus state are kept.
    void restartCommandReader();

    bool hasProtocolError() const { return !m_error.empty(); }
    std::string protocolError() const { return m_error; }

    std::uint64_t bytesReceived() const { return m_received; }
    std::uint64_t commandsExecuted() const { return m_commands; }
    std::uint64_t writeCyclesRun() const { return m_writeCycles; }
    std::uint64_t readCyclesRun() const { return m_readCycles; }
    std::uint64_t modelledTicks() const { return m_ticks; }
    // The part of modelledTicks() spent in bus cycles (the rest is waits).
    std::uint64_t busCycleTicks() const { return m_cycleTicks; }
    // Time passes on the board without commands (the host is busy with USB).
    void idle(double seconds);
    std::uint64_t clockTicks() const { return m_clock; }
    double modelledSeconds() const { return double(m_ticks) * TickSeconds; }

private:
    enum class Parse { Opcode, Header, WriteData };

    void startCommand(std::uint8_t opcode);
    void execute();
    std::size_t consumeWriteData(const std::uint8_t *data, std::size_t n);
    void runWrites(const std::uint16_t *words, std::uint32_t n);
    void runReads(std::uint32_t cycles);
    void readBatch(std::uint16_t *words, std::uint32_t n);
    void readLines(std::uint16_t *words, std::uint32_t n);
    void deliverWrites(const std::uint16_t *words, std::uint32_t n);
    void deliverRun(const std::uint16_t *words, std::uint32_t n);
    void advanceAddress(std::uint32_t n);
    // What the devices see of the address register.
    std::uint32_t busAddress() const { return m_address & ~m_openAddress; }
    // The cycles of n that the devices may take as one auto-incrementing run.
    std::uint32_t runLength(std::uint32_t n) const;
    std::uint8_t *appendAnswer(std::size_t n);
    void setGp(std::uint16_t mask, std::uint16_t levels);
    std::uint32_t settle(std::uint32_t driveMask, std::uint32_t driveLevels);
    void notifyGpChange(std::uint16_t before);
    void protocolFault(const std::string &what);

    bool wide() const { return (m_config & 0x10) != 0; }
    bool upperLane() const { return (m_config & 0x80) != 0; }
    std::uint32_t cycleTicks() const { return (m_config & 0x0F) + 1u; }

    // Parser state.
    Parse m_parse = Parse::Opcode;
    std::uint8_t m_opcode = 0;
    std::uint8_t m_header[3] = {};
    std::uint8_t m_headerHave = 0;
    std::uint8_t m_headerNeed = 0;
    std::uint32_t m_writeCyclesLeft = 0;
    bool m_haveHalfWord = false;
    std::uint8_t m_halfWord = 0;

    // Board state.
    std::uint8_t m_config = 0;
    std::uint32_t m_address = 0;
    bool m_autoIncrement = false;
    std::uint16_t m_gpMask = 0;
    std::uint16_t m_gpLevels = 0;
    std::uint32_t m_lines = 0; // D0..D15 in bits 0-15, GP0..GP15 in bits 16-31
    std::vector<std::uint32_t> m_nets; // masks of joined lines
    bool m_joined = false;
    std::uint16_t m_stuckMask = 0;
    std::uint16_t m_stuckLevels = 0;
    std::uint32_t m_openAddress = 0;

    std::vector<std::shared_ptr<BusDevice>> m_devices;
    std::vector<BusDevice *> m_bus; // raw view for the data path
    std::vector<std::uint16_t> m_scratch;

    std::unique_ptr<std::uint8_t[]> m_answers;
    std::size_t m_answerCapacity = 0;
    std::size_t m_answerHead = 0;
    std::size_t m_answerTail = 0;

    std::string m_error;
    std::uint64_t m_received = 0;
    std::uint64_t m_commands = 0;
    std::uint64_t m_writeCycles = 0;
    std::uint64_t m_readCycles = 0;
    std::uint64_t m_ticks = 0;
    std::uint64_t m_cycleTicks = 0;
    // m_ticks plus idle time: what the devices see.
    std::uint64_t m_clock = 0;
};

} // namespace sim
