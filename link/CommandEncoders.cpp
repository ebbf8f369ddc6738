// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The board command encoders: each appends its bytes straight into the command
// stream and then lets the auto-flush rule decide whether the stream leaves.
#include "link/ProgrammerLink.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

void ProgrammerLink::ReadGpLines(std::uint16_t *destination)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "answers are copied as little-endian words");
    if (appendBytes({BoardOpcode::ReadGpLines}))
        expectAnswer(destination, 2);
    autoFlushCheck();
}

void ProgrammerLink::SetAddress(std::uint32_t address, bool autoIncrement)
{
    const auto high = static_cast<std::uint8_t>(((address >> 16) & 0xFF) | (autoIncrement ? 0x80 : 0x00));
    appendBytes({BoardOpcode::SetAddress, static_cast<std::uint8_t>(address & 0xFF),
                 static_cast<std::uint8_t>((address >> 8) & 0xFF), high});
    autoFlushCheck();
}

void ProgrammerLink::WriteWord(std::uint16_t value)
{
    if (wide())
        appendBytes({BoardOpcode::WriteCycles, 0x01, 0x00, static_cast<std::uint8_t>(value & 0xFF),
                     static_cast<std::uint8_t>(value >> 8)});
    else
        appendBytes({BoardOpcode::WriteCycles, 0x01, 0x00, static_cast<std::uint8_t>(value & 0xFF)});
    autoFlushCheck();
}

void ProgrammerLink::WriteByte(std::uint8_t value)
{
    if (wide())
        appendBytes({BoardOpcode::WriteCycles, 0x01, 0x00, value, 0x00});
    else
        appendBytes({BoardOpcode::WriteCycles, 0x01, 0x00, value});
    autoFlushCheck();
}

void ProgrammerLink::WriteCycles(std::uint32_t cycles, const void *source)
{
    const std::uint32_t unit = bytesPerCycle();
    const auto *data = static_cast<const std::uint8_t *>(source);
    do {
        const std::uint32_t chunk = std::min(cycles, MaxCyclesPerCommand);
        const std::uint32_t size = 3 + chunk * unit;
        // Callers append at most a page or a write buffer at a time, which always
        // fits; a longer run sends what is already queued rather than overrun.
        if (m_stream && size > CommandStreamSize - m_pending && size <= CommandStreamSize)
            FlushCommands();
        std::uint8_t *at = reserve(size);
        if (!at)
            return;
        at[0] = BoardOpcode::WriteCycles;
        at[1] = static_cast<std::uint8_t>(chunk & 0xFF);
        at[2] = static_cast<std::uint8_t>(chunk >> 8);
        std::memcpy(at + 3, data, chunk * unit);
        commit(size);
        data += chunk * unit;
        cycles -= chunk;
    } while (cycles > 0);
    autoFlushCheck();
}

void ProgrammerLink::ReadCycles(std::uint32_t cycles, void *destination)
{
    const std::uint32_t unit = bytesPerCycle();
    auto *target = static_cast<std::uint8_t *>(destination);
    autoFlushCheck();
    if (m_readMark == 0)
        m_readMark = m_pending;
    // Each chunk queues its own share of the destination: an auto-flush between
    // chunks then collects exactly the answers of the chunks already sent.
    while (cycles > MaxCyclesPerCommand) {
        if (appendBytes({BoardOpcode::ReadCycles, 0xFF, 0xFF}))
            expectAnswer(target, MaxCyclesPerCommand * unit);
        target += MaxCyclesPerCommand * unit;
        cycles -= MaxCyclesPerCommand;
        autoFlushCheck();
    }
    if (appendBytes({BoardOpcode::ReadCycles, static_cast<std::uint8_t>(cycles & 0xFF),
                     static_cast<std::uint8_t>(cycles >> 8)}))
        expectAnswer(target, cycles * unit);
    autoFlushCheck();
}

void ProgrammerLink::SetBusConfig(BusConfig config)
{
    const std::uint8_t byte = config.toByte();
    appendBytes({BoardOpcode::SetBusConfig, byte});
    m_lastConfig = byte;
    m_lineMasks = config.upperLane ? Nand2LineMasks : Nand1LineMasks;
    autoFlushCheck();
}

void ProgrammerLink::SetGpLevels(std::uint16_t levels)
{
    appendBytes({BoardOpcode::SetGpLevels, static_cast<std::uint8_t>(levels & 0xFF),
                 static_cast<std::uint8_t>(levels >> 8)});
    autoFlushCheck();
}

void ProgrammerLink::SetGpOutputs(std::uint16_t mask)
{
    appendBytes({BoardOpcode::SetGpOutputs, static_cast<std::uint8_t>(mask & 0xFF),
                 static_cast<std::uint8_t>(mask >> 8)});
    autoFlushCheck();
}

void ProgrammerLink::WaitTicks(std::uint8_t ticks)
{
    appendBytes({BoardOpcode::WaitTicks, ticks});
    autoFlushCheck();
}

void ProgrammerLink::DelayUs(std::uint16_t micros)
{
    for (std::uint32_t i = 0; i < micros; ++i)
        WaitTicks(48);
    FlushCommands();
}

void ProgrammerLink::DelayMs(std::uint16_t millis)
{
    const std::uint32_t waits = std::uint32_t(millis) * 188;
    for (std::uint32_t i = 0; i < waits; ++i)
        WaitTicks(255);
    FlushCommands();
}

namespace {

// Full waits, ready to be copied into the stream by the run.
struct FullWaits
{
    static constexpr std::uint32_t Count = 2048;
    std::uint8_t bytes[2 * Count];
    FullWaits()
    {
        for (std::uint32_t i = 0; i < Count; ++i) {
            bytes[2 * i] = BoardOpcode::WaitTicks;
            bytes[2 * i + 1] = 255;
        }
    }
};

const FullWaits &fullWaits()
{
    static const FullWaits waits;
    return waits;
}

} // namespace

void ProgrammerLink::WaitUs(std::uint32_t micros)
{
    const std::uint64_t ticks = std::uint64_t(micros) * 48;
    // An erase waits hundreds of milliseconds and every program operation
    // tens of microseconds: the full waits are copied into the stream in
    // runs rather than appended one encoder call each, each run ending where
    // the auto-flush rule would have fired, so the stream leaves exactly as
    // if they had been appended one by one.
    std::uint64_t full = ticks / 255;
    const std::uint8_t *pattern = fullWaits().bytes;
    while (full > 0) {
        const std::uint32_t threshold =
            m_expected > 0 && !m_batching ? AutoFlushThreshold : LargeFlushThreshold;
        const std::uint32_t piled = m_pending - m_readMark;
        const std::uint32_t untilFlush = piled < threshold ? (threshold - piled + 1) / 2 : 1;
        const std::uint32_t room = m_stream ? std::max<std::uint32_t>((CommandStreamSize - m_pending) / 2, 1) : 1;
        const auto run = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({full, untilFlush, room, FullWaits::Count}));
        std::uint8_t *at = reserve(2 * run);
        if (!at)
            return;
        std::memcpy(at, pattern, 2 * std::size_t(run));
        commit(2 * run);
        full -= run;
        if (full == 0 || run == untilFlush)
            autoFlushCheck();
    }
    if (ticks % 255)
        WaitTicks(static_cast<std::uint8_t>(ticks % 255));
}

void ProgrammerLink::WriteWordAt(std::uint32_t address, std::uint16_t value)
{
    // The commonest pair of all (every command cycle of a chip operation):
    // both commands in one go, checked against the auto-flush rule once.
    const auto a0 = static_cast<std::uint8_t>(address & 0xFF);
    const auto a1 = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    const auto a2 = static_cast<std::uint8_t>((address >> 16) & 0xFF);
    const auto lo = static_cast<std::uint8_t>(value & 0xFF);
    if (wide())
        appendBytes({BoardOpcode::SetAddress, a0, a1, a2, BoardOpcode::WriteCycles, 0x01, 0x00, lo,
                     static_cast<std::uint8_t>(value >> 8)});
    else
        appendBytes({BoardOpcode::SetAddress, a0, a1, a2, BoardOpcode::WriteCycles, 0x01, 0x00, lo});
    autoFlushCheck();
}
