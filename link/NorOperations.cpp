// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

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
constexpr std::uint16_t SecuredSiliconEnter = 0x88;
constexpr std::uint16_t SecuredSiliconExit = 0x00; // after Autoselect
constexpr std::uint32_t ProtectionOffset = 2;       // from a sector's base, in autoselect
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
    ReadNorQuery(link, bus, chipByteAddress, chipByteAddress, buffer, length);
    return 0;
}

bool ReadNorQuery(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t queryByteAddress,
                  std::uint32_t readByteAddress, std::uint8_t *buffer, std::uint32_t length)
{
    const std::uint32_t shift = bus.Double;
    if (length < (0x100u >> shift) || !norRangeReachable(shift, queryByteAddress, 0x100)
        || !norRangeReachable(shift, readByteAddress, 0x100))
        return false;
    std::memset(buffer, 0, length);
    const std::uint32_t queryBase = queryByteAddress >> shift;
    link.SetBusConfig(commandBus(false).withArrayRead());
    link.WriteWordAt(queryBase, NorCommand::QueryPrelude);
    link.WriteWordAt(queryBase | NorCommand::QueryAddress, NorCommand::Query);
    link.WaitTicks(255);
    link.SetAddress((readByteAddress >> shift) | (0x20 >> shift), true);
    link.ReadCycles(0x100 >> shift, buffer);
    link.WriteWordAt(queryBase, NorCommand::Reset);
    return link.ReadBack();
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

bool ReadNorSectorProtection(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                             const std::vector<std::uint32_t> &sectorByteAddresses,
                             std::vector<bool> &sectorProtected)
{
    sectorProtected.clear();
    const std::uint32_t shift = bus.Double;
    if (!norRangeReachable(shift, chipByteAddress, 1))
        return false;
    for (std::uint32_t sector : sectorByteAddresses)
        if (!norRangeReachable(shift, sector, (NorCommand::ProtectionOffset + 1) << shift))
            return false;
    const bool wide = shift != 0;
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t base = chipByteAddress >> shift;
    std::vector<std::uint8_t> raw(std::size_t(unit) * sectorByteAddresses.size(), 0);

    link.SetBusConfig(commandBus(wide));
    unlock(link, base);
    link.WriteWordAt(base | NorCommand::UnlockAddress1, NorCommand::Autoselect);
    link.WaitTicks(255);
    for (std::size_t i = 0; i < sectorByteAddresses.size(); ++i) {
        link.SetAddress((sectorByteAddresses[i] >> shift) + NorCommand::ProtectionOffset, false);
        link.ReadCycles(1, raw.data() + unit * i);
    }
    link.WriteWordAt(base, NorCommand::Reset);
    link.SetBusConfig(commandBus(wide).withArrayRead());
    if (!link.ReadBack())
        return false;
    for (std::size_t i = 0; i < sectorByteAddresses.size(); ++i)
        sectorProtected.push_back((raw[unit * i] & 0x01) != 0);
    return true;
}

bool ReadNorSecuredSilicon(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t chipByteAddress,
                           void *destination, std::uint32_t length)
{
    const std::uint32_t shift = bus.Double;
    if (!norRangeReachable(shift, chipByteAddress, length))
        return false;
    const bool wide = shift != 0;
    const std::uint32_t base = chipByteAddress >> shift;

    link.SetBusConfig(commandBus(wide));
    unlock(link, base);
    link.WriteWordAt(base | NorCommand::UnlockAddress1, NorCommand::SecuredSiliconEnter);
    link.WaitTicks(255);
    link.SetBusConfig(commandBus(wide).withUpperLane(bus.ByteSwap != 0));
    link.SetAddress(base, true);
    link.ReadCycles(length >> shift, destination);
    link.SetBusConfig(commandBus(wide));
    unlock(link, base);
    link.WriteWordAt(base | NorCommand::UnlockAddress1, NorCommand::Autoselect);
    link.WriteWordAt(base, NorCommand::SecuredSiliconExit);
    link.SetBusConfig(commandBus(wide).withArrayRead());
    return link.ReadBack();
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

    // The board sits out the chip's typical erase time before the first poll,
    // so a chip at its stated pace is asked once. While the chip erases, DQ6
    // toggles on every read; two equal reads in a row mean it is done. A
    // slower chip is asked again after short board-side pauses; one that
    // never settles (a failed erase keeps toggling) must not hold the job
    // forever. The pauses count towards the limit: they are time the board
    // spends, however fast the host sees the answers come back.
    const std::uint64_t typicalUs = std::uint64_t(std::max<std::uint32_t>(bus.timing.blockEraseMs, 1)) * 1000;
    const std::uint32_t pauseUs = static_cast<std::uint32_t>(std::max<std::uint64_t>(typicalUs / 8, 1000));
    const std::uint64_t limitUs = std::uint64_t(std::max<std::int64_t>(polling.limit.count(), 0)) * 1000;
    link.WaitUs(static_cast<std::uint32_t>(std::min<std::uint64_t>(typicalUs, limitUs + 1000)));
    std::uint64_t waitedUs = typicalUs;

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
        if (waitedUs >= limitUs || std::chrono::steady_clock::now() >= deadline) {
            result = NorEraseResult::TimedOut;
            break;
        }
        link.WaitUs(pauseUs);
        waitedUs += pauseUs;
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
}

namespace {

// Pacing of NOR programming.
//
// Every program operation (one write buffer, one word, one pair of words) is
// followed on the board by a pause of the chip's typical time for it and by a
// status sample: two reads of the operation's last word. The stream goes on
// with the next operation without waiting for the sample: the samples of a
// whole call are collected in one read-back at its end, so a block's commands
// leave in a few large transfers and the host never waits per operation.
//
// A sample says the chip was still busy when the next operation's commands
// reached it (and ignored them) if DQ6 toggled between the two reads and the
// second read is not the data just programmed (a finished chip reads its
// array; a busy one shows DQ7 inverted, so status never equals the data).
// Operations before the first busy sample are known to be done. From that
// operation on, the rest is sent again at the chip's longest times after the
// board waited out the slow operation and reset any write-buffer abort;
// programming a word again with the data it already holds changes nothing.
// A chip still busy after that is given up on.
struct ProgramStep
{
    std::uint32_t offset; // into the caller's bytes
    std::uint32_t bytes;
};

class PacedProgram
{
public:
    PacedProgram(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address, const std::uint8_t *data)
        : m_link(link), m_bus(bus), m_address(address), m_data(data), m_unit(bus.Double ? 2 : 1)
    {
    }

    std::vector<ProgramStep> steps(std::uint32_t length) const
    {
        std::vector<ProgramStep> out;
        switch (m_bus.NorWriteMethod) {
        case NorWrite::Buffered: {
            // At least one bus word per buffer: a smaller setting would
            // announce a count of zero words minus one, i.e. 0xFFFF.
            const std::uint32_t most = std::max<std::uint32_t>(m_bus.NorBufferedMaxBytes, m_unit);
            std::uint32_t done = 0;
            for (; length - done >= most; done += most)
                out.push_back({done, most});
            if (length - done >= m_unit)
                out.push_back({done, (length - done) & ~(m_unit - 1)});
            break;
        }
        case NorWrite::SingleWord:
            for (std::uint32_t i = 0; length - i >= m_unit; i += m_unit)
                out.push_back({i, m_unit});
            break;
        case NorWrite::DoubleWord:
            for (std::uint32_t i = 0; length - i >= 2 * m_unit; i += 2 * m_unit)
                out.push_back({i, 2 * m_unit});
            break;
        default:
            break;
        }
        return out;
    }

    std::uint32_t typicalUs() const
    {
        return m_bus.NorWriteMethod == NorWrite::Buffered ? m_bus.timing.bufferProgramUs : m_bus.timing.wordProgramUs;
    }
    std::uint32_t longestUs() const
    {
        const std::uint32_t longest = m_bus.NorWriteMethod == NorWrite::Buffered ? m_bus.timing.bufferProgramMaxUs
                                                                                 : m_bus.timing.wordProgramMaxUs;
        return std::max(longest, typicalUs());
    }

    // Sends steps [first, end) with the given pause after each and queues
    // their samples (2 reads of one bus word each).
    void send(const std::vector<ProgramStep> &steps, std::size_t first, std::uint32_t pauseUs,
              std::vector<std::uint8_t> &samples)
    {
        const bool wide = m_bus.Double != 0;
        const bool swap = m_bus.ByteSwap != 0;
        const std::uint32_t b = m_address >> m_bus.Double;
        samples.assign(steps.size() * 2 * m_unit, 0);
        for (std::size_t k = first; k < steps.size(); ++k) {
            const ProgramStep &step = steps[k];
            const std::uint32_t at = m_address + step.offset;
            switch (m_bus.NorWriteMethod) {
            case NorWrite::Buffered:
                ProgramNorBuffer(m_link, m_bus, at, m_data + step.offset, step.bytes);
                break;
            case NorWrite::SingleWord:
                // The unlock addresses come from the start of the whole call.
                unlock(m_link, b);
                m_link.WriteWordAt(b | NorCommand::UnlockAddress1, NorCommand::WordProgram);
                m_link.SetBusConfig(commandBus(wide).withUpperLane(swap));
                m_link.WriteWordAt(at >> m_bus.Double, wordAt(m_data + step.offset, m_unit));
                m_link.SetBusConfig(commandBus(wide));
                break;
            default: {
                m_link.WriteWordAt(b | NorCommand::UnlockAddress1, NorCommand::DoubleWordProgram);
                m_link.SetBusConfig(commandBus(wide).withUpperLane(swap));
                const std::uint32_t w = at >> m_bus.Double;
                m_link.WriteWordAt(w, wordAt(m_data + step.offset, m_unit));
                m_link.WriteWordAt(w + 1, wordAt(m_data + step.offset + m_unit, m_unit));
                m_link.SetBusConfig(commandBus(wide));
                break;
            }
            }
            m_link.WaitUs(pauseUs);
            sample(lastWord(step), samples.data() + k * 2 * m_unit);
        }
    }

    // The index of the first step whose sample shows a busy chip, or the
    // number of steps when none does.
    std::size_t firstBusy(const std::vector<ProgramStep> &steps, std::size_t first,
                          const std::vector<std::uint8_t> &samples) const
    {
        for (std::size_t k = first; k < steps.size(); ++k) {
            if (busy(samples.data() + k * 2 * m_unit, expectedWord(steps[k])))
                return k;
        }
        return steps.size();
    }

    // Waits for the chip after step k, then leaves any write-buffer abort.
    // False when it is still busy after several of its longest times.
    bool settle(const ProgramStep &step)
    {
        const std::uint32_t word = lastWord(step);
        for (int round = 0; round < 4; ++round) {
            m_link.WaitUs(longestUs());
            std::uint8_t reads[4] = {};
            sample(word, reads);
            if (!m_link.ReadBack())
                return false;
            if (!toggled(reads))
                break;
            if (round == 3)
                return false;
        }
        // Leaves the write-buffer abort state a half-taken buffer sequence
        // may have caused; a chip reading its array takes it as a reset.
        const std::uint32_t base = word & UnlockWindowMask;
        unlock(m_link, base);
        m_link.WriteWordAt(base, NorCommand::Reset);
        return true;
    }

private:
    std::uint32_t lastWord(const ProgramStep &step) const
    {
        return (m_address + step.offset + step.bytes - m_unit) >> m_bus.Double;
    }

    void sample(std::uint32_t word, std::uint8_t *into)
    {
        m_link.SetAddress(word, false);
        m_link.ReadCycles(2, into);
    }

    // The last bus word of the step as the chip holds it: the board exchanged
    // the lanes on the way in when the job swaps bytes.
    std::uint16_t expectedWord(const ProgramStep &step) const
    {
        const std::uint8_t *last = m_data + step.offset + step.bytes - m_unit;
        if (m_unit == 1)
            return last[0];
        return m_bus.ByteSwap ? std::uint16_t((last[0] << 8) | last[1]) : std::uint16_t(last[0] | (last[1] << 8));
    }

    bool toggled(const std::uint8_t *reads) const
    {
        // DQ6 is bit 6 of the low byte of both reads.
        return ((reads[0] ^ reads[m_unit]) & 0x40) != 0;
    }

    bool busy(const std::uint8_t *reads, std::uint16_t expected) const
    {
        const std::uint16_t second =
            m_unit == 2 ? std::uint16_t(reads[2] | (reads[3] << 8)) : std::uint16_t(reads[1]);
        return toggled(reads) && second != expected;
    }

    ProgrammerLink &m_link;
    const NorBusConfig &m_bus;
    const std::uint32_t m_address;
    const std::uint8_t *m_data;
    const std::uint32_t m_unit;
};

} // namespace

NorProgramResult ProgramNor(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address,
                            const void *source, std::uint32_t length)
{
    if (!norRangeReachable(bus.Double, address, length))
        return NorProgramResult::OutOfReach;
    const bool wide = bus.Double != 0;
    PacedProgram program(link, bus, address, static_cast<const std::uint8_t *>(source));
    const std::vector<ProgramStep> steps = program.steps(length);

    NorProgramResult result = NorProgramResult::Done;
    {
        ProgrammerLink::AnswerBatch batch(link);
        link.SetBusConfig(commandBus(wide));
        std::vector<std::uint8_t> samples;
        program.send(steps, 0, program.typicalUs(), samples);
        if (!link.ReadBack())
            return NorProgramResult::Canceled;
        const std::size_t slow = program.firstBusy(steps, 0, samples);
        if (slow < steps.size()) {
            if (!program.settle(steps[slow]))
                return link.cancelFlag() ? NorProgramResult::Canceled : NorProgramResult::Failed;
            link.SetBusConfig(commandBus(wide));
            program.send(steps, slow, program.longestUs(), samples);
            if (!link.ReadBack())
                return NorProgramResult::Canceled;
            result = program.firstBusy(steps, slow, samples) < steps.size() ? NorProgramResult::Failed
                                                                             : NorProgramResult::Recovered;
        }
    }
    link.SetBusConfig(commandBus(wide).withArrayRead());
    link.FlushCommands();
    return result;
}
