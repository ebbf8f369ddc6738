// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/SimBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Decodes a command stream, runs the resulting bus cycles against the attached devices and queues
// the bytes they answer. receive() feeds a three-state parser: an opcode fixes the header length,
// execute() acts once the header is complete, and a write command then stays in WriteData until
// its count is used up. Reads and writes share the address register, the held line levels in
// m_lines and the clock, and both are split into runs the devices can count through alone. The
// first protocol fault stops the parser, and later bytes are left unread.
static_assert(sizeof(std::uint16_t) == 2, "bus words are 16 bits");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the data path copies little-endian stream words directly"
#endif

// Largest run handed to the devices in one call; also the most cycles one
// command can carry, so a command never needs more than one scratch fill.
constexpr std::size_t ScratchWords = 0x10000;

// The accepted opcodes are not contiguous: 8 has no entry, so startCommand() rejects it like any
// other unknown value.
constexpr std::uint8_t OpReadGpLines = 1;
constexpr std::uint8_t OpSetAddress = 2;
constexpr std::uint8_t OpWriteCycles = 3;
constexpr std::uint8_t OpReadCycles = 4;
constexpr std::uint8_t OpSetBusConfig = 5;
constexpr std::uint8_t OpSetGpLevels = 6;
constexpr std::uint8_t OpSetGpOutputs = 7;
constexpr std::uint8_t OpWaitTicks = 9;

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

} // namespace

// The scratch buffer gets its full size once, so the data path never reallocates it and pointers
// into it stay valid during a batch.
SimBoard::SimBoard()
    : m_scratch(ScratchWords)
{
}

SimBoard::~SimBoard() = default;

void SimBoard::receive(const std::uint8_t *data, std::size_t n)
{
    while (n > 0 && m_error.empty()) {
        switch (m_parse) {
        case Parse::Opcode:
            // m_received is raised only after this call, so a fault reports the zero-based stream
            // position of the bad opcode itself.
            startCommand(*data);
            ++m_received;
            ++data;
            --n;
            break;
        case Parse::Header: {
            // Takes no more than the header still lacks. If an address command's three bytes
            // arrive as two and then one, the first call leaves m_headerHave at 2 and the next one
            // completes it.
            const std::size_t take = std::min<std::size_t>(n, m_headerNeed - m_headerHave);
            std::memcpy(m_header + m_headerHave, data, take);
            m_headerHave = static_cast<std::uint8_t>(m_headerHave + take);
            m_received += take;
            data += take;
            n -= take;
            if (m_headerHave == m_headerNeed)
                execute();
            break;
        }
        case Parse::WriteData: {
            // With data present this uses at least one byte, which keeps the loop moving. Bytes
            // beyond the write count are left for the opcode state.
            const std::size_t used = consumeWriteData(data, n);
            m_received += used;
            data += used;
            n -= used;
            break;
        }
        }
    }
}

void SimBoard::startCommand(std::uint8_t opcode)
{
    std::uint8_t need;
    switch (opcode) {
    case OpReadGpLines: need = 0; break;
    case OpSetAddress: need = 3; break;
    case OpWriteCycles: need = 2; break;
    case OpReadCycles: need = 2; break;
    case OpSetBusConfig: need = 1; break;
    case OpSetGpLevels: need = 2; break;
    case OpSetGpOutputs: need = 2; break;
    case OpWaitTicks: need = 1; break;
    default:
        protocolFault("unknown opcode " + hex(opcode, 2));
        return;
    }
    m_opcode = opcode;
    m_headerHave = 0;
    m_headerNeed = need;
    // A command without a header must run at once; waiting in Header would hold its answer back
    // until another byte arrived.
    if (need == 0)
        execute();
    else
        m_parse = Parse::Header;
}

void SimBoard::execute()
{
    ++m_commands;
    // Set before the switch so that the write case can override it with WriteData.
    m_parse = Parse::Opcode;
    // Low byte first: 0x34, 0x12 gives 0x1234. Commands with a one-byte header use m_header[0]
    // instead, since m_header[1] may still hold a byte of an earlier command.
    const std::uint16_t field = static_cast<std::uint16_t>(m_header[0] | (m_header[1] << 8));
    switch (m_opcode) {
    case OpReadGpLines: {
        std::uint8_t *out = appendAnswer(2);
        out[0] = static_cast<std::uint8_t>(gpLines() & 0xFF);
        out[1] = static_cast<std::uint8_t>(gpLines() >> 8);
        break;
    }
    case OpSetAddress:
        // The top bit of the third byte is the auto-increment flag, not address. Bytes 0x56, 0x34,
        // 0x92 select address 0x123456 with auto-increment on.
        m_address = (m_header[0] | (m_header[1] << 8) | ((m_header[2] & 0x7Fu) << 16)) & AddressMask;
        m_autoIncrement = (m_header[2] & 0x80) != 0;
        break;
    case OpWriteCycles:
        // A count of zero carries no data, so the byte that follows is already the next opcode.
        if (field > 0) {
            m_writeCyclesLeft = field;
            m_haveHalfWord = false;
            m_parse = Parse::WriteData;
        }
        break;
    case OpReadCycles:
        runReads(field);
        break;
    case OpSetBusConfig:
        // Lane, width and cycle time are all derived from this byte. For example 0x13 means 16-bit
        // cycles, low byte first, at 4 ticks each.
        m_config = m_header[0];
        for (BusDevice *device : m_bus)
            device->busConfigured(m_config);
        break;
    case OpSetGpLevels:
        // Levels are remembered for released lines too, so a host can choose a level first and
        // enable the output afterwards.
        setGp(m_gpMask, field);
        break;
    case OpSetGpOutputs:
        setGp(field, m_gpLevels);
        break;
    case OpWaitTicks:
        m_ticks += m_header[0];
        m_clock += m_header[0];
        break;
    }
}

// Runs as many write cycles as the data allows and returns the bytes used. It may stop early for
// lack of data; m_writeCyclesLeft and the saved half word carry the state into the next call.
std::size_t SimBoard::consumeWriteData(const std::uint8_t *data, std::size_t n)
{
    const bool isWide = wide();
    const bool upper = upperLane();
    std::size_t used = 0;

    // A word cut in two by the transfer boundary.
    if (isWide && m_haveHalfWord) {
        // The saved byte came first in the stream. Bytes 0x12 then 0x34 form 0x1234 with the upper
        // lane selected and 0x3412 otherwise.
        const std::uint8_t first = m_halfWord;
        const std::uint8_t second = data[0];
        const std::uint16_t word = upper ? static_cast<std::uint16_t>((first << 8) | second)
                                         : static_cast<std::uint16_t>(first | (second << 8));
        m_haveHalfWord = false;
        used = 1;
        --m_writeCyclesLeft;
        runWrites(&word, 1);
    }

    const std::size_t unit = isWide ? 2 : 1;
    std::uint16_t *words = m_scratch.data();
    while (m_writeCyclesLeft > 0) {
        const std::size_t whole = (n - used) / unit;
        if (whole == 0)
            break;
        const auto batch = static_cast<std::uint32_t>(
            std::min<std::size_t>({whole, m_writeCyclesLeft, m_scratch.size()}));
        const std::uint8_t *in = data + used;
        if (isWide) {
            if (upper) {
                for (std::uint32_t i = 0; i < batch; ++i)
                    words[i] = static_cast<std::uint16_t>((in[2 * i] << 8) | in[2 * i + 1]);
            } else {
                // Stream order equals memory order here, which is what the little-endian check at
                // the top guarantees.
                std::memcpy(words, in, std::size_t(batch) * 2);
            }
        } else {
            // The lane that is not driven keeps the level it holds.
            const std::uint16_t dataHeld = dataLines();
            // One sample serves the whole batch because these cycles do not drive the other lane.
            // With 0xAB00 held, the byte 0x5C on the lower lane becomes the bus word 0xAB5C.
            if (upper) {
                const std::uint16_t keep = dataHeld & 0x00FF;
                for (std::uint32_t i = 0; i < batch; ++i)
                    words[i] = static_cast<std::uint16_t>(keep | (in[i] << 8));
            } else {
                const std::uint16_t keep = dataHeld & 0xFF00;
                for (std::uint32_t i = 0; i < batch; ++i)
                    words[i] = static_cast<std::uint16_t>(keep | in[i]);
            }
        }
        used += batch * unit;
        m_writeCyclesLeft -= batch;
        runWrites(words, batch);
    }

    // Fewer than two bytes remain at this point, so an odd last byte is kept as the first half of
    // the next word.
    if (m_writeCyclesLeft > 0 && isWide && used < n) {
        m_halfWord = data[used];
        m_haveHalfWord = true;
        ++used;
    }
    if (m_writeCyclesLeft == 0)
        m_parse = Parse::Opcode;
    return used;
}

// Needs n of at least 1, since the last word is read back as the held level. Time for the whole
// batch is added first, so devices see the clock as it stands after the batch.
void SimBoard::runWrites(const std::uint16_t *words, std::uint32_t n)
{
    m_writeCycles += n;
    m_cycleTicks += std::uint64_t(n) * cycleTicks();
    m_ticks += std::uint64_t(n) * cycleTicks();
    m_clock += std::uint64_t(n) * cycleTicks();
    if (!m_joined) {
        deliverWrites(words, n);
        m_lines = (m_lines & 0xFFFF0000u) | words[n - 1];
        return;
    }

    // Joined lines: every cycle settles the nets, which may also move GP lines.
    const std::uint32_t lanes = wide() ? 0xFFFFu : (upperLane() ? 0xFF00u : 0x00FFu);
    const std::uint32_t gpDrive = std::uint32_t(m_gpMask) << 16;
    const std::uint32_t gpLevels = std::uint32_t(m_gpLevels) << 16;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint16_t gpBefore = gpLines();
        // Settling comes before delivery so that the devices receive the word as the joined nets
        // shape it. Only the selected lanes count as driven; the others enter with the level they
        // hold.
        const auto word = static_cast<std::uint16_t>(settle(gpDrive | lanes, gpLevels | words[i]));
        deliverWrites(&word, 1);
        notifyGpChange(gpBefore);
    }
}

void SimBoard::deliverWrites(const std::uint16_t *words, std::uint32_t n)
{
    // Forces the stuck bits in a copy, because the caller's words are const. With mask 0x0003 and
    // levels 0x0001, the word 0xFFFE reaches the devices as 0xFFFD.
    if (m_stuckMask != 0) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto word = std::uint16_t((words[i] & ~m_stuckMask) | m_stuckLevels);
            deliverRun(&word, 1);
        }
        return;
    }
    deliverRun(words, n);
}

void SimBoard::deliverRun(const std::uint16_t *words, std::uint32_t n)
{
    while (n > 0) {
        const std::uint32_t run = runLength(n);
        // Every device gets the same start address; the register moves on only after all of them
        // have had the run.
        for (BusDevice *device : m_bus)
            device->writeCycles(busAddress(), m_autoIncrement, words, run);
        advanceAddress(run);
        words += run;
        n -= run;
    }
}

std::uint32_t SimBoard::runLength(std::uint32_t n) const
{
    if (!m_autoIncrement)
        return n;
    // Stops a run at the wrap. From 0x7FFFFE with 5 cycles wanted, the first run is 2 long and the
    // next one starts at 0.
    std::uint32_t run = std::min(n, AddressMask + 1 - m_address);
    if (m_openAddress != 0) {
        // The devices count on by themselves only up to the next change of
        // the lowest open line, which they never see.
        const std::uint32_t step = m_openAddress & (~m_openAddress + 1);
        run = std::min(run, step - (m_address & (step - 1)));
    }
    return run;
}

void SimBoard::advanceAddress(std::uint32_t n)
{
    if (m_autoIncrement)
        m_address = (m_address + n) & AddressMask;
}

void SimBoard::runReads(std::uint32_t cycles)
{
    m_readCycles += cycles;
    m_cycleTicks += std::uint64_t(cycles) * cycleTicks();
    m_ticks += std::uint64_t(cycles) * cycleTicks();
    m_clock += std::uint64_t(cycles) * cycleTicks();
    const bool isWide = wide();
    const bool upper = upperLane();
    std::uint16_t *words = m_scratch.data();
    while (cycles > 0) {
        const auto batch = static_cast<std::uint32_t>(std::min<std::size_t>(cycles, m_scratch.size()));
        readBatch(words, batch);
        // The pointer is filled before the next append, which could move or replace the answer
        // buffer.
        std::uint8_t *out = appendAnswer(std::size_t(batch) * (isWide ? 2 : 1));
        if (isWide) {
            if (upper) {
                for (std::uint32_t i = 0; i < batch; ++i) {
                    out[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
                    out[2 * i + 1] = static_cast<std::uint8_t>(words[i]);
                }
            } else {
                std::memcpy(out, words, std::size_t(batch) * 2);
            }
        } else if (upper) {
            for (std::uint32_t i = 0; i < batch; ++i)
                out[i] = static_cast<std::uint8_t>(words[i] >> 8);
        } else {
            for (std::uint32_t i = 0; i < batch; ++i)
                out[i] = static_cast<std::uint8_t>(words[i]);
        }
        cycles -= batch;
    }
}

// Applies stuck lines after the devices have answered. readLines() has already stored the unforced
// word as the held level, so m_lines is written again with the forced one.
void SimBoard::readBatch(std::uint16_t *words, std::uint32_t n)
{
    readLines(words, n);
    if (m_stuckMask == 0)
        return;
    for (std::uint32_t i = 0; i < n; ++i)
        words[i] = std::uint16_t((words[i] & ~m_stuckMask) | m_stuckLevels);
    m_lines = (m_lines & 0xFFFF0000u) | words[n - 1];
}

void SimBoard::readLines(std::uint16_t *words, std::uint32_t n)
{
    if (!m_joined) {
        // Starting from the held level makes a word that no device writes return what the bus last
        // carried.
        std::fill(words, words + n, dataLines());
        std::uint16_t *at = words;
        std::uint32_t left = n;
        while (left > 0) {
            const std::uint32_t run = runLength(left);
            for (BusDevice *device : m_bus)
                device->readCycles(busAddress(), m_autoIncrement, at, run);
            advanceAddress(run);
            at += run;
            left -= run;
        }
        // Whatever the devices put on the bus is what the lines now hold.
        m_lines = (m_lines & 0xFFFF0000u) | words[n - 1];
        return;
    }

    const std::uint32_t gpDrive = std::uint32_t(m_gpMask) << 16;
    const std::uint32_t gpLevels = std::uint32_t(m_gpLevels) << 16;
    // Goes one cycle at a time because each settled word becomes the held level that the next
    // cycle starts from.
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t word = dataLines();
        for (BusDevice *device : m_bus)
            device->readCycles(busAddress(), m_autoIncrement, &word, 1);
        advanceAddress(1);
        const std::uint16_t gpBefore = gpLines();
        words[i] = static_cast<std::uint16_t>(settle(gpDrive | 0xFFFFu, gpLevels | word));
        notifyGpChange(gpBefore);
    }
}

// Reserves n bytes at the tail and returns them for the caller to fill completely; new storage is
// not initialised.
std::uint8_t *SimBoard::appendAnswer(std::size_t n)
{
    if (m_answerTail + n > m_answerCapacity) {
        const std::size_t live = m_answerTail - m_answerHead;
        // Reclaims the space of collected answers before growing. With capacity 4096, head 4000
        // and tail 4096, a request for 100 bytes moves the 96 live ones to the front and needs no
        // allocation.
        if (m_answerHead > 0) {
            std::memmove(m_answers.get(), m_answers.get() + m_answerHead, live);
            m_answerHead = 0;
            m_answerTail = live;
        }
        if (live + n > m_answerCapacity) {
            const std::size_t capacity = std::max({m_answerCapacity * 2, live + n, std::size_t(4096)});
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
            if (live > 0)
                std::memcpy(grown.get(), m_answers.get(), live);
            m_answers = std::move(grown);
            m_answerCapacity = capacity;
        }
    }
    std::uint8_t *at = m_answers.get() + m_answerTail;
    m_answerTail += n;
    return at;
}

// The stream position, the counters and any recorded protocol error survive, so after a fault
// receive() still takes nothing.
void SimBoard::restartCommandReader()
{
    m_parse = Parse::Opcode;
    m_headerHave = 0;
    m_headerNeed = 0;
    m_writeCyclesLeft = 0;
    m_haveHalfWord = false;
    m_answerHead = m_answerTail = 0;
}

std::size_t SimBoard::takeAnswers(std::uint8_t *out, std::size_t max)
{
    const std::size_t n = std::min(max, answerBytesAvailable());
    if (n > 0)
        std::memcpy(out, m_answers.get() + m_answerHead, n);
    m_answerHead += n;
    // Rewinding once everything is collected lets the next answers start at the front without a
    // move.
    if (m_answerHead == m_answerTail)
        m_answerHead = m_answerTail = 0;
    return n;
}

void SimBoard::attach(std::shared_ptr<BusDevice> device)
{
    if (!device)
        return;
    // m_bus and m_devices must stay in the same order, since detach() uses an index found in one
    // to erase from the other. m_devices holds the ownership that keeps the raw pointer valid.
    m_bus.push_back(device.get());
    device->setClock(&m_clock);
    m_devices.push_back(std::move(device));
    m_devices.back()->busConfigured(m_config);
    m_devices.back()->gpLinesChanged(gpLines());
}

void SimBoard::detach(const std::shared_ptr<BusDevice> &device)
{
    const auto found = std::find(m_devices.begin(), m_devices.end(), device);
    if (found == m_devices.end())
        return;
    m_bus.erase(m_bus.begin() + (found - m_devices.begin()));
    device->setClock(nullptr);
    m_devices.erase(found);
}

void SimBoard::idle(double seconds)
{
    // Rounds to the nearest tick, so one microsecond adds 48. Zero or negative times add nothing.
    if (seconds > 0)
        m_clock += static_cast<std::uint64_t>(seconds / TickSeconds + 0.5);
}

void SimBoard::joinLines(unsigned lineA, unsigned lineB)
{
    if (lineA >= 32 || lineB >= 32 || lineA == lineB)
        return;
    std::uint32_t net = (1u << lineA) | (1u << lineB);
    // Merge every net that shares a line with the new one.
    for (auto it = m_nets.begin(); it != m_nets.end();) {
        // One pass is enough because stored nets never overlap. With nets {0,1} and {2,3}, joining
        // 1 and 2 absorbs both into {0,1,2,3}.
        if (*it & net) {
            net |= *it;
            it = m_nets.erase(it);
        } else {
            ++it;
        }
    }
    m_nets.push_back(net);
    m_joined = true;
    const std::uint16_t gpBefore = gpLines();
    // Settles at once, so a low member pulls the new net down without waiting for the next bus
    // cycle.
    settle(std::uint32_t(m_gpMask) << 16, std::uint32_t(m_gpLevels) << 16);
    notifyGpChange(gpBefore);
}

void SimBoard::clearJoinedLines()
{
    // Levels are left alone: a GP line that a net pulled low stays low until a later GP command
    // drives it again.
    m_nets.clear();
    m_joined = false;
}

void SimBoard::setGp(std::uint16_t mask, std::uint16_t levels)
{
    // Taken before settle() overwrites the lines, so that only a real change is passed on to the
    // devices.
    const std::uint16_t before = gpLines();
    m_gpMask = mask;
    m_gpLevels = levels;
    settle(std::uint32_t(mask) << 16, std::uint32_t(levels) << 16);
    notifyGpChange(before);
}

std::uint32_t SimBoard::settle(std::uint32_t driveMask, std::uint32_t driveLevels)
{
    // Driven lines take their drive level, released ones keep what they hold;
    // on a joined net one low member pulls every member low.
    std::uint32_t lines = (m_lines & ~driveMask) | (driveLevels & driveMask);
    // Nets do not overlap, so their order does not matter. If GP0 is driven high while joined to a
    // released GP1 that holds low, both end low.
    for (const std::uint32_t net : m_nets) {
        if ((lines & net) != net)
            lines &= ~net;
    }
    m_lines = lines;
    return lines;
}

void SimBoard::notifyGpChange(std::uint16_t before)
{
    // Compares actual line levels, not the requested ones, so a GP command that a joined net
    // cancels out notifies nobody.
    const std::uint16_t now = gpLines();
    if (now == before)
        return;
    for (BusDevice *device : m_bus)
        device->gpLinesChanged(now);
}

void SimBoard::protocolFault(const std::string &what)
{
    m_error = what + " at stream byte " + std::to_string(m_received);
}

} // namespace sim
