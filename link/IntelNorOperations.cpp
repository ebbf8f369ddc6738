// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/IntelNorOperations.h"

#include "link/ProgrammerLink.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::uint8_t CommandPeriod = 10;

namespace IntelCommand {
constexpr std::uint16_t ReadArray = 0xFF;
constexpr std::uint16_t ReadIdentifier = 0x90;
constexpr std::uint16_t ClearStatus = 0x50;
constexpr std::uint16_t WordProgram = 0x40;
constexpr std::uint16_t BufferedProgram = 0xE8;
constexpr std::uint16_t Confirm = 0xD0;
constexpr std::uint16_t BlockErase = 0x20;
constexpr std::uint16_t LockSetup = 0x60;
} // namespace IntelCommand

// Read identifier puts a block's lock state at its base + 2.
constexpr std::uint32_t LockStateOffset = 2;
// Times the buffered program asks for the buffer before it gives up.
constexpr int BufferRequests = 8;

BusConfig commandBus(bool wide)
{
    return BusConfig(CommandPeriod).withWide(wide);
}

void leaveForArrayRead(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t busAddress)
{
    link.WriteWordAt(busAddress, IntelCommand::ReadArray);
    link.SetBusConfig(commandBus(bus.Double != 0).withArrayRead());
}

// Reads the status at busAddress until bit 7 says ready: first after the
// operation's typical time, then after pauses of an eighth of it, until
// limitUs of board time has passed (or the host's deadline, or the caller
// cancels). Only reads reach the chip meanwhile.
struct StatusPoll
{
    std::uint32_t typicalUs = 1;
    std::uint64_t limitUs = 1;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> canceled;
};

IntelNorOutcome pollReady(ProgrammerLink &link, std::uint32_t busAddress, const StatusPoll &poll)
{
    IntelNorOutcome outcome;
    const std::uint32_t pauseUs = std::max<std::uint32_t>(poll.typicalUs / 8, 1);
    link.WaitUs(static_cast<std::uint32_t>(std::min<std::uint64_t>(poll.typicalUs, poll.limitUs)));
    std::uint64_t waitedUs = poll.typicalUs;
    for (;;) {
        std::uint8_t status[2] = {0, 0};
        link.SetAddress(busAddress, false);
        link.ReadCycles(1, status);
        if (!link.ReadBack()) {
            outcome.result = IntelNorResult::Canceled;
            return outcome;
        }
        outcome.status = status[0];
        if (status[0] & IntelStatus::Ready) {
            outcome.result = (status[0] & IntelStatus::Errors) ? IntelNorResult::Failed : IntelNorResult::Done;
            return outcome;
        }
        if (poll.canceled && poll.canceled()) {
            outcome.result = IntelNorResult::Canceled;
            return outcome;
        }
        if (waitedUs >= poll.limitUs || std::chrono::steady_clock::now() >= poll.deadline) {
            // The chip takes no command while busy: only RP# stops it. The
            // reset also locks every block again.
            link.SetGpLevels(0x0008);
            link.DelayMs(1);
            link.SetGpLevels(0x000A);
            link.DelayMs(1);
            outcome.result = IntelNorResult::TimedOut;
            return outcome;
        }
        link.WaitUs(pauseUs);
        waitedUs += pauseUs;
    }
}

// Ends an operation: after an error the status is cleared, so the next
// operation starts afresh; then back to array read.
IntelNorOutcome finish(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t busAddress,
                       IntelNorOutcome outcome)
{
    if (outcome.result == IntelNorResult::Canceled || outcome.result == IntelNorResult::TimedOut) {
        link.SetBusConfig(commandBus(bus.Double != 0).withArrayRead());
        return outcome;
    }
    if (outcome.result == IntelNorResult::Failed)
        link.WriteWordAt(busAddress, IntelCommand::ClearStatus);
    leaveForArrayRead(link, bus, busAddress);
    link.FlushCommands();
    return outcome;
}

StatusPoll programPoll(const NorBusConfig &bus, bool buffered)
{
    StatusPoll poll;
    poll.typicalUs = std::max<std::uint32_t>(buffered ? bus.timing.bufferProgramUs : bus.timing.wordProgramUs, 1);
    const std::uint32_t longest = buffered ? bus.timing.bufferProgramMaxUs : bus.timing.wordProgramMaxUs;
    poll.limitUs = 4 * std::uint64_t(std::max(longest, poll.typicalUs));
    return poll;
}

// Asks for the write buffer: E8, then the extended status says whether the
// buffer is free (bit 7); asked again while it is not.
bool requestBuffer(ProgrammerLink &link, std::uint32_t w, IntelNorOutcome &outcome)
{
    for (int request = 0; request < BufferRequests; ++request) {
        std::uint8_t status[2] = {0, 0};
        link.WriteWordAt(w, IntelCommand::BufferedProgram);
        link.SetAddress(w, false);
        link.ReadCycles(1, status);
        if (!link.ReadBack()) {
            outcome.result = IntelNorResult::Canceled;
            return false;
        }
        outcome.status = status[0];
        if (status[0] & IntelStatus::Ready)
            return true;
    }
    outcome.result = IntelNorResult::TimedOut;
    return false;
}

std::uint16_t wordAt(const std::uint8_t *data, std::uint32_t unit)
{
    return unit == 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : data[0];
}

// Every block command begins alike: the block within reach, the command
// bus, and the status of the last command cleared, which a chip would
// otherwise carry into this one. False (outcome OutOfReach) when the block
// is out of the board's reach; `busAddress` is the block's bus address.
bool startBlockCommand(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                       IntelNorOutcome &outcome, std::uint32_t &busAddress)
{
    outcome.address = address;
    if (!norRangeReachable(bus.Double, address, 1)) {
        outcome.result = IntelNorResult::OutOfReach;
        return false;
    }
    busAddress = address >> bus.Double;
    link.SetBusConfig(commandBus(bus.Double != 0));
    link.WriteWordAt(busAddress, IntelCommand::ClearStatus);
    return true;
}

} // namespace

bool ReadIntelIdentifier(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                         const std::vector<std::uint32_t> &blockByteAddresses, IntelNorIdentifier &identifier)
{
    identifier = IntelNorIdentifier();
    const std::uint32_t shift = bus.Double;
    if (!norRangeReachable(shift, chipByteAddress, 0x10u << shift))
        return false;
    for (std::uint32_t block : blockByteAddresses)
        if (!norRangeReachable(shift, block, (LockStateOffset + 1) << shift))
            return false;
    const bool wide = shift != 0;
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t base = chipByteAddress >> shift;
    std::vector<std::uint8_t> raw(unit * (16 + blockByteAddresses.size()), 0);

    link.SetBusConfig(commandBus(wide));
    link.WriteWordAt(base, IntelCommand::ReadIdentifier);
    link.SetAddress(base, true);
    link.ReadCycles(16, raw.data());
    for (std::size_t i = 0; i < blockByteAddresses.size(); ++i) {
        link.SetAddress((blockByteAddresses[i] >> shift) + LockStateOffset, false);
        link.ReadCycles(1, raw.data() + unit * (16 + i));
    }
    leaveForArrayRead(link, bus, base);
    if (!link.ReadBack())
        return false;
    for (int i = 0; i < 16; ++i)
        identifier.codes.word[i] = wordAt(raw.data() + unit * i, unit);
    for (std::size_t i = 0; i < blockByteAddresses.size(); ++i)
        identifier.lockStates.push_back(raw[unit * (16 + i)] & 0x03);
    return true;
}

bool ReadIntelProtectionRegisters(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                                  std::uint32_t lockAddress, std::uint32_t words,
                                  std::vector<std::uint16_t> &registers)
{
    registers.clear();
    const std::uint32_t shift = bus.Double;
    if (words == 0 || !norRangeReachable(shift, chipByteAddress + (std::uint64_t(lockAddress) << shift),
                                         std::uint64_t(words) << shift))
        return false;
    const bool wide = shift != 0;
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t base = chipByteAddress >> shift;
    std::vector<std::uint8_t> raw(std::size_t(unit) * words, 0);

    link.SetBusConfig(commandBus(wide));
    link.WriteWordAt(base, IntelCommand::ReadIdentifier);
    link.SetAddress(base + lockAddress, true);
    link.ReadCycles(words, raw.data());
    leaveForArrayRead(link, bus, base);
    if (!link.ReadBack())
        return false;
    for (std::uint32_t i = 0; i < words; ++i)
        registers.push_back(wordAt(raw.data() + unit * i, unit));
    return true;
}

IntelNorOutcome EraseIntelBlock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                                const NorErasePolling &polling)
{
    IntelNorOutcome outcome;
    std::uint32_t b = 0;
    if (!startBlockCommand(link, bus, address, outcome, b))
        return outcome;
    link.WriteWordAt(b, IntelCommand::BlockErase);
    link.WriteWordAt(b, IntelCommand::Confirm);

    StatusPoll poll;
    poll.typicalUs = std::max<std::uint32_t>(bus.timing.blockEraseMs, 1) * 1000;
    poll.limitUs = std::uint64_t(std::max<std::int64_t>(polling.limit.count(), 0)) * 1000;
    poll.deadline = std::chrono::steady_clock::now() + polling.limit;
    poll.canceled = polling.canceled;
    IntelNorOutcome polled = pollReady(link, b, poll);
    polled.address = address;
    return finish(link, bus, b, polled);
}

IntelNorOutcome ProgramIntel(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                             const void *source, std::uint32_t length)
{
    IntelNorOutcome outcome;
    outcome.address = address;
    if (!norRangeReachable(bus.Double, address, length)) {
        outcome.result = IntelNorResult::OutOfReach;
        return outcome;
    }
    const bool wide = bus.Double != 0;
    const bool swap = bus.ByteSwap != 0;
    const std::uint32_t unit = wide ? 2 : 1;
    const bool buffered = bus.NorWriteMethod == NorWrite::Buffered;
    const std::uint32_t piece = buffered ? std::max<std::uint32_t>(bus.NorBufferedMaxBytes, unit) : unit;
    const StatusPoll poll = programPoll(bus, buffered);
    const auto *data = static_cast<const std::uint8_t *>(source);
    const std::uint32_t end = address + (length & ~(unit - 1));

    link.SetBusConfig(commandBus(wide));
    link.WriteWordAt(address >> bus.Double, IntelCommand::ClearStatus);
    for (std::uint32_t at = address; at < end;) {
        // Up to the next multiple of the piece: a buffer never spans two
        // of the chip's buffer pages.
        const std::uint32_t next = std::min<std::uint32_t>(end, (at / piece + 1) * piece);
        const std::uint32_t words = (next - at) / unit;
        const std::uint32_t w = at >> bus.Double;
        const std::uint8_t *from = data + (at - address);
        outcome.address = at;
        if (buffered) {
            if (!requestBuffer(link, w, outcome))
                return finish(link, bus, w, outcome);
            link.WriteWordAt(w, static_cast<std::uint16_t>(words - 1));
            link.SetAddress(w, true);
            link.SetBusConfig(commandBus(wide).withUpperLane(swap));
            link.WriteCycles(words, from);
            link.SetBusConfig(commandBus(wide));
            link.WriteWordAt(w, IntelCommand::Confirm);
        } else {
            link.WriteWordAt(w, IntelCommand::WordProgram);
            link.SetBusConfig(commandBus(wide).withUpperLane(swap));
            link.WriteWordAt(w, wordAt(from, unit));
            link.SetBusConfig(commandBus(wide));
        }
        const IntelNorOutcome polled = pollReady(link, w, poll);
        outcome.result = polled.result;
        outcome.status = polled.status;
        if (!polled.ok())
            return finish(link, bus, w, outcome);
        at = next;
    }
    return finish(link, bus, address >> bus.Double, outcome);
}

IntelNorOutcome SetIntelBlockLock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                                  IntelLock lock)
{
    IntelNorOutcome outcome;
    std::uint32_t b = 0;
    if (!startBlockCommand(link, bus, address, outcome, b))
        return outcome;
    link.WriteWordAt(b, IntelCommand::LockSetup);
    link.WriteWordAt(b, static_cast<std::uint16_t>(lock));
    // Volatile locks take effect at once; chips whose lock bits are cells
    // take about a program time, and clearing them an erase time.
    StatusPoll poll;
    poll.typicalUs = std::max<std::uint32_t>(bus.timing.wordProgramUs, 1);
    poll.limitUs = 2 * std::uint64_t(std::max<std::uint32_t>(bus.timing.blockEraseMaxMs, 1)) * 1000;
    IntelNorOutcome polled = pollReady(link, b, poll);
    polled.address = address;
    return finish(link, bus, b, polled);
}
