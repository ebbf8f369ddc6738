#include "link/NorOperations.h"

#include "link/ProgrammerLink.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t CommandPeriod = 10;

// Command bytes and addresses of the AMD/JEDEC command set.
namespace NorCommand {
constexpr std::uint32_t UnlockAddress1 = 0x555;
constexpr std::uint32_t UnlockAddress2 = 0x2AA;
constexpr std::uint16_t Unlock1 = 0xAA;
constexpr std::uint16_t Unlock2 = 0x55;
constexpr std::uint16_t Reset = 0xF0;
constexpr std::uint16_t Autoselect = 0x90;
constexpr std::uint16_t WordProgram = 0xA0;
constexpr std::uint16_t DoubleWordProgram = 0x50;
constexpr std::uint16_t WriteToBuffer = 0x25;
constexpr std::uint16_t ProgramBufferToFlash = 0x29;
constexpr std::uint16_t EraseSetup = 0x80;
constexpr std::uint16_t BlockErase = 0x30;
// The query is entered by 0x98 at 0x55, after a 0x0F at 0 that chips ignore.
constexpr std::uint32_t QueryAddress = 0x55;
constexpr std::uint16_t Query = 0x98;
constexpr std::uint16_t QueryPrelude = 0x0F;
} // namespace NorCommand

// The bus as the command cycles use it: the job's width, lower lane, no
// array read.
BusConfig commandBus(bool wide)
{
    return BusConfig(CommandPeriod).withWide(wide);
}

// Chips decode A10..A0 of an unlock cycle; the bits above only choose which
// chip of the array (and which of its blocks) sees it.
constexpr std::uint32_t UnlockWindowMask = ~std::uint32_t(0x7FF);

std::uint16_t wordAt(const std::uint8_t *data, std::uint32_t unit)
{
    return unit == 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : data[0];
}

void unlock(ProgrammerLink &link, std::uint32_t base)
{
    link.WriteWordAt(base | NorCommand::UnlockAddress1, NorCommand::Unlock1);
    link.WriteWordAt(base | NorCommand::UnlockAddress2, NorCommand::Unlock2);
}

} // namespace

bool norRangeReachable(std::uint32_t doubleShift, std::uint64_t address, std::uint64_t length)
{
    if (length == 0)
        return (address >> doubleShift) <= NorBusAddressLimit;
    return ((address + length - 1) >> doubleShift) < NorBusAddressLimit;
}

NorBusConfig makeNorBusConfig(CommonOptions options, NorJobParams params)
{
    NorBusConfig bus;
    bus.Double = options.Double ? 1 : 0;
    bus.ByteSwap = options.ByteSwap;
    bus.Period = options.Period;
    bus.NorWriteMethod = static_cast<NorWrite>(params.writeMethod);
    bus.NorBufferedMaxBytes = static_cast<std::uint32_t>(params.bufferedMaxBytes);
    return bus;
}

void PrepareNorBus(ProgrammerLink &link)
{
    link.SetBusConfig(commandBus(true));
    link.SetGpOutputs(0x000F);
    link.SetGpLevels(0x000B);
    link.WaitTicks(255);
    link.SetGpLevels(0x000A);
    link.WaitTicks(255);
    link.SetGpLevels(0x0008);
    link.DelayMs(2);
    link.SetGpLevels(0x000A);
    link.DelayMs(2);
    link.SetBusConfig(commandBus(true).withArrayRead());
    link.FlushCommands();
}

int QueryCfi(ProgrammerLink &link, const NorBusConfig &bus, std::uint8_t *buffer, std::uint32_t length,
             std::uint32_t chipByteAddress)
{
    if (length < 128)
        return 1;
    std::memset(buffer, 0, length);
    const std::uint32_t shift = bus.Double;
    const std::uint32_t base = chipByteAddress >> shift;
    link.SetBusConfig(commandBus(false).withArrayRead());
    link.WriteWordAt(base, NorCommand::QueryPrelude);
    link.WriteWordAt(base | NorCommand::QueryAddress, NorCommand::Query);
    link.WaitTicks(255);
    link.SetAddress(base | (0x20 >> shift), true);
    link.ReadCycles(0x100 >> shift, buffer);
    link.WriteWordAt(base, NorCommand::Reset);
    link.ReadBack();
    return 0;
}

bool ReadNorAutoselect(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                       NorAutoselectAnswer &answer)
{
    answer = NorAutoselectAnswer();
    if (!norRangeReachable(bus.Double, chipByteAddress, 0x10u << bus.Double))
        return false;
    const bool wide = bus.Double != 0;
    const std::uint32_t base = chipByteAddress >> bus.Double;
    std::uint8_t raw[2 * 16] = {};

    link.SetBusConfig(commandBus(wide));
    unlock(link, base);
    link.WriteWordAt(base | NorCommand::UnlockAddress1, NorCommand::Autoselect);
    link.WaitTicks(255);
    link.SetAddress(base, true);
    link.ReadCycles(16, raw);
    link.WriteWordAt(base, NorCommand::Reset);
    link.SetBusConfig(commandBus(wide).withArrayRead());
    if (!link.ReadBack())
        return false;
    for (int i = 0; i < 16; ++i)
        answer.word[i] = wide ? static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)) : raw[i];
    return true;
}

bool ReadNorRange(ProgrammerLink &link, const NorBusConfig &bus, void *destination, std::uint32_t address,
                  std::uint32_t length)
{
    if (!norRangeReachable(bus.Double, address, length))
        return false;
    const BusConfig arrayRead =
        BusConfig(static_cast<std::uint8_t>(bus.Period)).withWide(bus.Double != 0).withArrayRead();
    link.SetBusConfig(arrayRead.withUpperLane(bus.ByteSwap != 0));
    link.SetAddress(address >> bus.Double, true);
    link.WaitTicks(255);
    link.ReadCycles(length >> bus.Double, destination);
    link.SetBusConfig(arrayRead);
    return link.ReadBack();
}

NorEraseResult EraseNorBlock(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                             const NorErasePolling &polling)
{
    if (!norRangeReachable(bus.Double, address, 1))
        return NorEraseResult::OutOfReach;
    const std::uint32_t b = address >> bus.Double;

    unlock(link, b);
    link.WriteWordAt(b | NorCommand::UnlockAddress1, NorCommand::EraseSetup);
    unlock(link, b);
    link.WriteWordAt(b, NorCommand::BlockErase);
    link.WaitTicks(255);
    link.FlushCommands();

    // While the chip erases, DQ6 toggles on every read; two equal reads in a
    // row mean it is done. A chip that never settles (a failed erase keeps
    // toggling) must not hold the job forever.
    link.SetBusConfig(commandBus(false));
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
        link.WriteWordAt(b, NorCommand::Reset);
    link.SetBusConfig(commandBus(bus.Double != 0).withArrayRead());
    return result;
}

void ProgramNorBuffer(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address, const void *source,
                      std::uint32_t count)
{
    const std::uint32_t w = address >> bus.Double;
    const std::uint32_t n = count >> bus.Double;
    if (n == 0)
        return;
    const std::uint32_t s = w & ~std::uint32_t(0x1F);
    const bool wide = bus.Double != 0;

    // The unlock cycles go to the chip that holds the buffer: with several
    // chips in the array, plain 0x555/0x2AA would only reach the first one.
    unlock(link, w & UnlockWindowMask);
    link.WriteWordAt(s, NorCommand::WriteToBuffer);
    link.WriteWordAt(s, static_cast<std::uint16_t>((n - 1) & 0xFFFF));
    link.SetAddress(w, true);
    link.WaitTicks(255);
    link.SetBusConfig(commandBus(wide).withUpperLane(bus.ByteSwap != 0));
    link.WriteCycles(n, source);
    link.SetBusConfig(commandBus(wide));
    link.WriteWordAt(w, NorCommand::ProgramBufferToFlash);
    link.WaitTicks(255);
    link.FlushCommands();
}

bool ProgramNor(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address, const void *source,
                std::uint32_t length)
{
    if (!norRangeReachable(bus.Double, address, length))
        return false;
    const auto *data = static_cast<const std::uint8_t *>(source);
    const bool wide = bus.Double != 0;
    const bool swap = bus.ByteSwap != 0;
    // Bytes per bus word: on an 8-bit bus every byte is a word of its own, so
    // the word methods step one byte at a time and write every byte.
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t b = address >> bus.Double;

    link.SetBusConfig(commandBus(wide));
    switch (bus.NorWriteMethod) {
    case NorWrite::Buffered: {
        // At least one bus word per buffer: a smaller setting would announce
        // a count of zero words minus one, i.e. 0xFFFF.
        const std::uint32_t most = std::max<std::uint32_t>(bus.NorBufferedMaxBytes, unit);
        std::uint32_t done = 0;
        while (length - done >= most) {
            ProgramNorBuffer(link, bus, address + done, data + done, most);
            done += most;
        }
        if (length - done >= unit)
            ProgramNorBuffer(link, bus, address + done, data + done, length - done);
        break;
    }
    case NorWrite::SingleWord:
        for (std::uint32_t i = 0; length - i >= unit; i += unit) {
            unlock(link, b);
            link.WriteWordAt(b | NorCommand::UnlockAddress1, NorCommand::WordProgram);
            link.SetBusConfig(commandBus(wide).withUpperLane(swap));
            link.WriteWordAt((address + i) >> bus.Double, wordAt(data + i, unit));
            link.SetBusConfig(commandBus(wide));
            link.WaitTicks(255);
        }
        break;
    case NorWrite::DoubleWord:
        for (std::uint32_t i = 0; length - i >= 2 * unit; i += 2 * unit) {
            link.WriteWordAt(b | NorCommand::UnlockAddress1, NorCommand::DoubleWordProgram);
            link.SetBusConfig(commandBus(wide).withUpperLane(swap));
            const std::uint32_t w = (address + i) >> bus.Double;
            link.WriteWordAt(w, wordAt(data + i, unit));
            link.WriteWordAt(w + 1, wordAt(data + i + unit, unit));
            link.SetBusConfig(commandBus(wide));
            link.WaitTicks(255);
        }
        break;
    default:
        break;
    }
    link.SetBusConfig(commandBus(wide).withArrayRead());
    link.FlushCommands();
    return true;
}
