#include "link/NorOperations.h"

#include "link/ProgrammerLink.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t CommandPeriod = 10;

// Chips decode A10..A0 of an unlock cycle; the bits above only choose which
// chip of the array (and which of its blocks) sees it.
constexpr std::uint32_t UnlockWindowMask = ~std::uint32_t(0x7FF);

std::uint16_t wordAt(const std::uint8_t *data, std::uint32_t unit)
{
    return unit == 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : data[0];
}

void unlock(ProgrammerLink &link, std::uint32_t base)
{
    link.WriteWordAt(base | 0x555, 0xAA);
    link.WriteWordAt(base | 0x2AA, 0x55);
}

} // namespace

bool norRangeReachable(std::uint32_t doubleShift, std::uint64_t address, std::uint64_t length)
{
    if (length == 0)
        return (address >> doubleShift) <= NorBusAddressLimit;
    return ((address + length - 1) >> doubleShift) < NorBusAddressLimit;
}

void SetNorBusConfig(ProgrammerLink &link, CommonOptions options, NorJobParams params)
{
    link.norBus.Double = options.Double ? 1 : 0;
    link.norBus.ByteSwap = options.ByteSwap;
    link.norBus.Period = options.Period;
    link.norBus.NorWriteMethod = static_cast<std::uint32_t>(params.writeMethod);
    link.norBus.NorBufferedMaxBytes = static_cast<std::uint32_t>(params.bufferedMaxBytes);
}

void PrepareNorBus(ProgrammerLink &link)
{
    link.SetBusConfig(CommandPeriod, true, false, false, false);
    link.SetGpOutputs(0x000F);
    link.SetGpLevels(0x000B);
    link.WaitTicks(255);
    link.SetGpLevels(0x000A);
    link.WaitTicks(255);
    link.SetGpLevels(0x0008);
    link.DelayMs(2);
    link.SetGpLevels(0x000A);
    link.DelayMs(2);
    link.SetBusConfig(CommandPeriod, true, false, true, false);
    link.FlushCommands();
}

int QueryCfi(ProgrammerLink &link, std::uint8_t *buffer, std::uint32_t length)
{
    if (length < 128)
        return 1;
    std::memset(buffer, 0, length);
    const std::uint32_t shift = link.norBus.Double;
    link.SetBusConfig(CommandPeriod, false, false, true, false);
    link.WriteWordAt(0x00, 0x0F);
    link.WriteWordAt(0x55, 0x98);
    link.WaitTicks(255);
    link.SetAddress(0x20 >> shift, true);
    link.ReadCycles(0x100 >> shift, buffer);
    link.ReadBack();
    return 0;
}

bool ReadNorRange(ProgrammerLink &link, void *destination, std::uint32_t address, std::uint32_t length)
{
    const NorBusConfig &bus = link.norBus;
    if (!norRangeReachable(bus.Double, address, length))
        return false;
    const auto period = static_cast<std::uint8_t>(bus.Period);
    link.SetBusConfig(period, bus.Double != 0, false, true, bus.ByteSwap != 0);
    link.SetAddress(address >> bus.Double, true);
    link.WaitTicks(255);
    link.ReadCycles(length >> bus.Double, destination);
    link.SetBusConfig(period, bus.Double != 0, false, true, false);
    return link.ReadBack();
}

NorEraseResult EraseNorBlock(ProgrammerLink &link, std::uint32_t address, const NorErasePolling &polling)
{
    const NorBusConfig &bus = link.norBus;
    if (!norRangeReachable(bus.Double, address, 1))
        return NorEraseResult::OutOfReach;
    const std::uint32_t b = address >> bus.Double;

    unlock(link, b);
    link.WriteWordAt(b | 0x555, 0x80);
    unlock(link, b);
    link.WriteWordAt(b, 0x30);
    link.WaitTicks(255);
    link.FlushCommands();

    // While the chip erases, DQ6 toggles on every read; two equal reads in a
    // row mean it is done. A chip that never settles (a failed erase keeps
    // toggling) must not hold the job forever.
    link.SetBusConfig(CommandPeriod, false, false, false, false);
    const auto deadline = std::chrono::steady_clock::now() + polling.limit;
    NorEraseResult result = NorEraseResult::Done;
    std::uint8_t poll[2];
    for (;;) {
        link.ReadCycles(2, poll);
        if (!link.ReadBack()) {
            result = NorEraseResult::Canceled;
            break;
        }
        if (poll[0] == poll[1])
            break;
        if (polling.canceled && polling.canceled()) {
            result = NorEraseResult::Canceled;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result = NorEraseResult::TimedOut;
            break;
        }
    }
    // A chip whose erase failed stays busy until reset; the reset is ignored by
    // one that is still genuinely erasing.
    if (result == NorEraseResult::TimedOut)
        link.WriteWordAt(b, 0xF0);
    link.SetBusConfig(CommandPeriod, bus.Double != 0, false, true, false);
    return result;
}

void ProgramNorBuffer(ProgrammerLink &link, std::uint32_t address, const void *source, std::uint32_t count)
{
    const NorBusConfig &bus = link.norBus;
    const std::uint32_t w = address >> bus.Double;
    const std::uint32_t n = count >> bus.Double;
    if (n == 0)
        return;
    const std::uint32_t s = w & ~std::uint32_t(0x1F);
    const bool wide = bus.Double != 0;

    // The unlock cycles go to the chip that holds the buffer: with several
    // chips in the array, plain 0x555/0x2AA would only reach the first one.
    unlock(link, w & UnlockWindowMask);
    link.WriteWordAt(s, 0x25);
    link.WriteWordAt(s, static_cast<std::uint16_t>((n - 1) & 0xFFFF));
    link.SetAddress(w, true);
    link.WaitTicks(255);
    link.SetBusConfig(CommandPeriod, wide, false, false, bus.ByteSwap != 0);
    link.WriteCycles(n, source);
    link.SetBusConfig(CommandPeriod, wide, false, false, false);
    link.WriteWordAt(w, 0x29);
    link.WaitTicks(255);
    link.FlushCommands();
}

bool ProgramNor(ProgrammerLink &link, std::uint32_t address, const void *source, std::uint32_t length)
{
    const NorBusConfig &bus = link.norBus;
    if (!norRangeReachable(bus.Double, address, length))
        return false;
    const auto *data = static_cast<const std::uint8_t *>(source);
    const bool wide = bus.Double != 0;
    const bool swap = bus.ByteSwap != 0;
    // Bytes per bus word: on an 8-bit bus every byte is a word of its own, so
    // the word methods step one byte at a time and write every byte.
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t b = address >> bus.Double;

    link.SetBusConfig(CommandPeriod, wide, false, false, false);
    switch (bus.NorWriteMethod) {
    case 0: {
        // At least one bus word per buffer: a smaller setting would announce
        // a count of zero words minus one, i.e. 0xFFFF.
        const std::uint32_t most = std::max<std::uint32_t>(bus.NorBufferedMaxBytes, unit);
        std::uint32_t done = 0;
        while (length - done >= most) {
            ProgramNorBuffer(link, address + done, data + done, most);
            done += most;
        }
        if (length - done >= unit)
            ProgramNorBuffer(link, address + done, data + done, length - done);
        break;
    }
    case 1:
        for (std::uint32_t i = 0; length - i >= unit; i += unit) {
            unlock(link, b);
            link.WriteWordAt(b | 0x555, 0xA0);
            link.SetBusConfig(CommandPeriod, wide, false, false, swap);
            link.WriteWordAt((address + i) >> bus.Double, wordAt(data + i, unit));
            link.SetBusConfig(CommandPeriod, wide, false, false, false);
            link.WaitTicks(255);
        }
        break;
    case 2:
        for (std::uint32_t i = 0; length - i >= 2 * unit; i += 2 * unit) {
            link.WriteWordAt(b | 0x555, 0x50);
            link.SetBusConfig(CommandPeriod, wide, false, false, swap);
            const std::uint32_t w = (address + i) >> bus.Double;
            link.WriteWordAt(w, wordAt(data + i, unit));
            link.WriteWordAt(w + 1, wordAt(data + i + unit, unit));
            link.SetBusConfig(CommandPeriod, wide, false, false, false);
            link.WaitTicks(255);
        }
        break;
    default:
        break;
    }
    link.SetBusConfig(CommandPeriod, wide, false, true, false);
    link.FlushCommands();
    return true;
}
