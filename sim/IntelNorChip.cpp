// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/IntelNorChip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// Simulates a NOR flash chip with the Intel/Sharp command set on the simulated board's bus. Write
// cycles pass through command(), where m_pending says whether a word is a new command or a later
// cycle of one already begun; the outcome lands in the cells, the lock bits and the status
// register. Read cycles return array, identifier, status or query data as m_read selects. Busy
// times run on the board's clock, and there is no timer: an erase takes effect in catchUp(), which
// both bus directions call before anything else depends on the chip's state.
constexpr std::uint8_t Ready = 0x80;
constexpr std::uint8_t EraseFailed = 0x20;
constexpr std::uint8_t ProgramFailed = 0x10;
constexpr std::uint8_t VppLow = 0x08;
constexpr std::uint8_t BlockLocked = 0x02;
// These bits stay set until command 0x50 or a reset, and while one is set mayWrite() and
// programProtection() refuse new work.
constexpr std::uint8_t ErrorBits = EraseFailed | ProgramFailed | VppLow | BlockLocked;
// The board's clock counts ticks of 1/48 MHz, so 48 of them make a microsecond.
constexpr std::uint64_t TicksPerUs = 48;
// Counted in bus units, not bytes: the lock word is here and the register's words follow it.
constexpr std::uint32_t ProtectionBase = 0x80;

// The primary extended table of the Intel/Sharp command sets, at 0x31.
void writeIntelPrimaryTable(std::array<std::uint8_t, 256> &q)
{
    // Cleared beyond the table's end too: its 19 bytes fill 0x31 to 0x43, and the rest up to 0x4F
    // reads as zero.
    std::fill(q.begin() + 0x31, q.begin() + 0x50, 0);
    const std::uint8_t table[] = {
        'P', 'R', 'I', '1', '3',
        0x66, 0x00, 0x00, 0x00, // erase and program suspend, block locking, protection registers
        0x01,                   // program after erase suspend
        0x03, 0x00,             // block status: lock and lock-down bits
        0x33, 0xC0,             // best VCC 3.3 V, VPP 12 V
        0x01,                   // one protection register field
        0x80, 0x00,             // its lock word at 0x80
        0x03, 0x03,             // 2^3 factory bytes, 2^3 user bytes
    };
    std::copy(std::begin(table), std::end(table), q.begin() + 0x31);
}

} // namespace

IntelNorChip::IntelNorChip(NorChip::Geometry geometry, std::uint32_t baseAddress, Options options)
    : m_geometry(std::move(geometry)), m_options(options), m_base(baseAddress)
{
    std::uint64_t total = 0;
    for (const NorChip::Region &r : m_geometry.regions) {
        for (std::uint32_t b = 0; b < r.blockCount; ++b) {
            m_blockStarts.push_back(static_cast<std::uint32_t>(total));
            total += r.blockSize;
        }
    }
    // Within 2^30 bytes the offsets fit the 32-bit block starts. The sum is kept in 64 bits so
    // that an oversized geometry is caught here rather than wrapping to a small total.
    if (total == 0 || total > (std::uint64_t(1) << 30) || total % unitBytes() != 0)
        throw std::invalid_argument("IntelNorChip: unsupported geometry");
    // Sized before the end marker is appended, so there is one lock per block. The marker then
    // gives the last block an end: a block's size is the next start minus its own.
    m_locks.assign(m_blockStarts.size(), 0x01);
    m_blockStarts.push_back(static_cast<std::uint32_t>(total));
    m_bytes.assign(total, 0xFF);
    m_cfi = norCfiTable(m_geometry, total);
    // The command set's number goes in low byte first, followed by the address of the primary
    // table that writeIntelPrimaryTable() fills in.
    m_cfi[0x13] = static_cast<std::uint8_t>(m_options.commandSet);
    m_cfi[0x14] = static_cast<std::uint8_t>(m_options.commandSet >> 8);
    m_cfi[0x15] = 0x31;
    writeIntelPrimaryTable(m_cfi);
    // In the lock word 0xFFFE bit 0 is clear, which closes words 1 to 4, and bit 1 is set, which
    // leaves words 5 to 8 programmable.
    m_protection = {0xFFFE, 0x1A2B, 0x3C4D, 0x5E6F, 0x7081, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
}

void IntelNorChip::fill(std::uint8_t value)
{
    std::fill(m_bytes.begin(), m_bytes.end(), value);
}

void IntelNorChip::setBytes(std::uint32_t offset, const void *data, std::uint32_t length)
{
    // Added in 64 bits, as a large offset plus length could wrap in 32 and pass the check.
    if (std::uint64_t(offset) + length > m_bytes.size())
        throw std::out_of_range("IntelNorChip::setBytes");
    std::memcpy(m_bytes.data() + offset, data, length);
}

std::size_t IntelNorChip::blockIndex(std::uint32_t byteOffset) const
{
    // Finds the first start beyond the offset and steps back one. With starts 0, 0x2000 and
    // 0x4000, offset 0x2000 finds index 2 and gives block 1. The end marker is left out of the
    // search, so an offset past the end gives the last block instead of an index without a lock.
    auto it = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end() - 1, byteOffset);
    return std::size_t(it - m_blockStarts.begin()) - 1;
}

std::uint8_t IntelNorChip::lockState(std::uint32_t byteOffset) const
{
    return m_locks[blockIndex(byteOffset)];
}

void IntelNorChip::setLockState(std::uint32_t byteOffset, std::uint8_t state)
{
    // Bit 0 is locked, bit 1 locked down; no other bits are kept.
    m_locks[blockIndex(byteOffset)] = state & 0x03;
}

void IntelNorChip::clearCounters()
{
    m_eraseCommands = 0;
    m_programCommands = 0;
    m_writesWhileBusy = 0;
    m_statusReads = 0;
    m_erasedBlocks.clear();
    m_unlockedBlocks.clear();
}

void IntelNorChip::hardwareReset()
{
    // An erase cut short leaves its cells as they were.
    m_erasing = false;
    // Programmed data is already in the cells when its busy time starts, so ending that time early
    // loses none of it.
    m_busyUntil = 0;
    m_pending = Pending::None;
    m_read = Read::Array;
    m_status = Ready;
    m_buffer.clear();
    // Lock-down ends here as well, but the blocks come back locked, so each has to be unlocked
    // again before an erase or program.
    std::fill(m_locks.begin(), m_locks.end(), 0x01);
}

void IntelNorChip::gpLinesChanged(std::uint16_t levels)
{
    // GP1 is the reset line, active low. Each call that finds it low resets again.
    if ((levels & 0x0002) == 0)
        hardwareReset();
}

void IntelNorChip::catchUp()
{
    if (!m_erasing || now() < m_busyUntil)
        return;
    m_erasing = false;
    // Faults are keyed by the block's start offset. A failing block keeps its contents and only
    // reports the error.
    if (m_eraseFaults.count(m_eraseStart))
        m_status |= EraseFailed;
    else
        std::fill_n(m_bytes.begin() + m_eraseStart, m_eraseSize, 0xFF);
}

void IntelNorChip::startBusy(std::uint8_t log2, std::uint64_t ticksPerUnit)
{
    // The duration is a power of two of the unit: log2 = 10 with 48000 ticks per millisecond gives
    // 1024 ms, or 49,152,000 ticks. The cap at 30 keeps the shift and the product within 64 bits.
    m_busyUntil = now() + (std::uint64_t(1) << std::min<std::uint8_t>(log2, 30)) * ticksPerUnit;
}

void IntelNorChip::sequenceError()
{
    // Both failure bits together are how this command set reports a wrong command sequence. Reads
    // switch to the status register, so the host sees it at once.
    m_status |= EraseFailed | ProgramFailed;
    m_pending = Pending::None;
    m_read = Read::Status;
    m_buffer.clear();
}

bool IntelNorChip::mayWrite(std::uint32_t unit, std::uint8_t failBit)
{
    if (m_status & ErrorBits) {
        // Errors of an earlier operation not cleared: nothing starts.
        m_status |= failBit;
        return false;
    }
    if (m_vppLow) {
        m_status |= VppLow | failBit;
        return false;
    }
    // Each refusal sets its cause along with failBit. Programming a locked block turns status 0x80
    // into 0x92, erasing it into 0xA2. No busy time starts, so the error can be read immediately.
    if (lockState(unit * unitBytes()) & 0x01) {
        m_status |= BlockLocked | failBit;
        return false;
    }
    return true;
}

void IntelNorChip::writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                               std::uint32_t n)
{
    const std::uint32_t units = sizeUnits();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = autoIncrement ? address + i : address;
        // Addresses are in bus units. Subtracting the base, once it is known not to exceed the
        // address, avoids the overflow that m_base + units could have.
        if (at < m_base || at - m_base >= units)
            continue;
        const std::uint16_t word =
            m_geometry.width == NorChip::Width::X16 ? words[i] : std::uint16_t(words[i] & 0x00FF);
        command(at - m_base, word);
    }
}

void IntelNorChip::command(std::uint32_t unit, std::uint16_t word)
{
    // Has to come before the busy test, so that an erase whose time is up is in the cells before
    // this cycle acts on them.
    catchUp();
    // The cycle is dropped, not queued, and m_pending stays as it was.
    if (busy()) {
        ++m_writesWhileBusy;
        return;
    }
    switch (m_pending) {
    case Pending::None:
        firstCycle(unit, static_cast<std::uint8_t>(word));
        break;
    case Pending::WordProgram:
        m_pending = Pending::None;
        // Counted before the checks, so refused and failing programs are included.
        ++m_programCommands;
        if (!mayWrite(unit, ProgramFailed))
            break;
        if (m_programFaults.count(blockStartOf(unit * unitBytes())))
            m_status |= ProgramFailed;
        else
            program(unit, word);
        // The cells have already changed; until the time is up, readWord() hides them. An injected
        // fault takes just as long as a success.
        startBusy(m_geometry.typicalWordProgramLog2Us, TicksPerUs);
        break;
    case Pending::Protection:
        m_pending = Pending::None;
        programProtection(unit, word);
        break;
    case Pending::Erase:
    case Pending::Lock:
        secondCycle(unit, word);
        break;
    case Pending::BufferCount:
    case Pending::BufferLoad:
    case Pending::BufferConfirm:
        bufferCycle(unit, word);
        break;
    }
}

void IntelNorChip::firstCycle(std::uint32_t unit, std::uint8_t c)
{
    switch (c) {
    case 0xFF:
        m_read = Read::Array;
        break;
    case 0x90:
        m_read = Read::Identifier;
        break;
    case 0x70:
        m_read = Read::Status;
        break;
    case 0x50:
        // Besides a reset, the only way to clear the error bits; the read mode stays as it is.
        m_status = Ready;
        break;
    case 0x98:
        m_read = Read::Query;
        break;
    case 0x40:
    case 0x10:
        m_pending = Pending::WordProgram;
        m_read = Read::Status;
        break;
    case 0x20:
        m_pending = Pending::Erase;
        m_read = Read::Status;
        break;
    case 0x60:
        m_pending = Pending::Lock;
        m_read = Read::Status;
        break;
    case 0xC0:
        m_pending = Pending::Protection;
        m_read = Read::Status;
        break;
    case 0xE8:
        if (m_geometry.writeBufferBytes == 0) {
            sequenceError();
            break;
        }
        m_pending = Pending::BufferCount;
        // The later cycles are compared with this block, and one that addresses another block
        // aborts the sequence.
        m_bufferBlock = blockStartOf(unit * unitBytes());
        m_read = Read::Status; // bit 7 set: the buffer is free
        break;
    default:
        break; // not a command of this set: ignored
    }
}

void IntelNorChip::secondCycle(std::uint32_t unit, std::uint16_t word)
{
    const std::uint8_t c = static_cast<std::uint8_t>(word);
    const Pending pending = m_pending;
    m_pending = Pending::None;
    // The block comes from this second cycle's address; that of the first cycle was not kept.
    const std::size_t block = blockIndex(unit * unitBytes());
    if (pending == Pending::Erase) {
        if (c != 0xD0) {
            sequenceError();
            return;
        }
        ++m_eraseCommands;
        if (!mayWrite(unit, EraseFailed))
            return;
        // Only accepted erases are listed, whereas m_eraseCommands also counts refused ones. A
        // block with an injected fault is listed too.
        m_erasedBlocks.push_back(m_blockStarts[block]);
        m_erasing = true;
        m_eraseStart = m_blockStarts[block];
        m_eraseSize = m_blockStarts[block + 1] - m_blockStarts[block];
        startBusy(m_geometry.typicalBlockEraseLog2Ms, 1000 * TicksPerUs);
        return;
    }
    // Lock changes take effect at once, with no busy time, and neither error bits nor low VPP hold
    // them back.
    switch (c) {
    case 0x01:
        // Sets the bit rather than assigning it, so a lock-down survives.
        m_locks[block] |= 0x01;
        break;
    case 0xD0:
        // A locked-down block stays locked until the next reset.
        if ((m_locks[block] & 0x02) == 0) {
            m_locks[block] = 0;
            m_unlockedBlocks.push_back(m_blockStarts[block]);
        }
        break;
    case 0x2F:
        m_locks[block] = 0x03;
        break;
    default:
        sequenceError();
        break;
    }
}

void IntelNorChip::bufferCycle(std::uint32_t unit, std::uint16_t word)
{
    const std::uint32_t pageUnits = m_geometry.writeBufferBytes / unitBytes();
    const bool sameBlock = blockStartOf(unit * unitBytes()) == m_bufferBlock;
    switch (m_pending) {
    case Pending::BufferCount:
        // The host sends the count less one: with a 64-byte buffer on a 16-bit chip, 31 announces
        // 32 words and passes, 32 announces 33 and fails. Widening first keeps 0xFFFF + 1 from
        // becoming 0.
        if (!sameBlock || std::uint32_t(word) + 1 > pageUnits) {
            sequenceError();
            return;
        }
        m_bufferLeft = std::uint32_t(word) + 1;
        m_buffer.clear();
        m_pending = Pending::BufferLoad;
        return;
    case Pending::BufferLoad:
        // The units have to share the aligned buffer page of the first one: with 32 units to a
        // page, 0x1F and 0x20 do not go together. Their order within the page is free.
        if (!sameBlock || (!m_buffer.empty() && unit / pageUnits != m_buffer.front().first / pageUnits)) {
            sequenceError();
            return;
        }
        m_buffer.emplace_back(unit, word);
        if (--m_bufferLeft == 0)
            m_pending = Pending::BufferConfirm;
        return;
    default:
        break;
    }
    // Reached only in BufferConfirm, after the announced number of words has been loaded. Nothing
    // has touched the cells up to here.
    if (static_cast<std::uint8_t>(word) != 0xD0 || !sameBlock) {
        sequenceError();
        return;
    }
    m_pending = Pending::None;
    ++m_programCommands;
    // One check covers the whole buffer, since each loaded unit was held to m_bufferBlock.
    if (!mayWrite(m_bufferBlock / unitBytes(), ProgramFailed)) {
        m_buffer.clear();
        return;
    }
    if (m_programFaults.count(m_bufferBlock))
        m_status |= ProgramFailed;
    else
        for (const auto &entry : m_buffer)
            program(entry.first, entry.second);
    m_buffer.clear();
    startBusy(m_geometry.typicalBufferProgramLog2Us, TicksPerUs);
}

void IntelNorChip::program(std::uint32_t unit, std::uint16_t word)
{
    if (m_geometry.width == NorChip::Width::X16) {
        // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30, and only an erase brings
        // ones back. The low byte sits at the even offset.
        m_bytes[2 * unit] &= static_cast<std::uint8_t>(word);
        m_bytes[2 * unit + 1] &= static_cast<std::uint8_t>(word >> 8);
    } else {
        m_bytes[unit] &= static_cast<std::uint8_t>(word);
    }
}

void IntelNorChip::programProtection(std::uint32_t unit, std::uint16_t word)
{
    ++m_programCommands;
    if (m_status & ErrorBits) {
        m_status |= ProgramFailed;
        return;
    }
    if (m_vppLow) {
        m_status |= VppLow | ProgramFailed;
        return;
    }
    // Wraps to a huge number for a unit below the base, which the first test below rejects before
    // the index is used.
    const std::uint32_t index = unit - ProtectionBase;
    const std::uint16_t lock = m_protection[0];
    const bool locked = unit < ProtectionBase || index >= m_protection.size()
        || (index >= 1 && index <= 4 && !(lock & 0x01)) || (index >= 5 && !(lock & 0x02));
    if (locked) {
        m_status |= BlockLocked | ProgramFailed;
        return;
    }
    // Index 0, the lock word, is always open. Writing 0xFFFD to it clears bit 1 and closes words 5
    // to 8 for good, as the AND cannot set a bit again and a reset leaves the register alone.
    m_protection[index] &= word;
    startBusy(m_geometry.typicalWordProgramLog2Us, TicksPerUs);
}

std::uint16_t IntelNorChip::identifierWord(std::uint32_t unit) const
{
    const std::size_t block = blockIndex(unit * unitBytes());
    // The third unit of each block gives that block's lock state; the two codes are found only at
    // the start of the chip.
    if (unit - m_blockStarts[block] / unitBytes() == 2)
        return m_locks[block];
    if (unit == 0)
        return m_options.manufacturerCode;
    if (unit == 1)
        return m_options.deviceCode;
    if (unit >= ProtectionBase && unit - ProtectionBase < m_protection.size())
        return m_protection[unit - ProtectionBase];
    return 0;
}

std::uint16_t IntelNorChip::readWord(std::uint32_t unit)
{
    // Comes before the read mode: a busy chip answers with status even if the host had chosen
    // array or identifier data.
    if (busy()) {
        ++m_statusReads;
        return 0x00; // bit 7 clear; the other bits mean nothing yet
    }
    switch (m_read) {
    case Read::Array:
        if (m_geometry.width == NorChip::Width::X16)
            return static_cast<std::uint16_t>(m_bytes[2 * unit] | (m_bytes[2 * unit + 1] << 8));
        return m_bytes[unit];
    case Read::Identifier:
        return identifierWord(unit);
    case Read::Status:
        ++m_statusReads;
        return m_status;
    case Read::Query:
        return unit < m_cfi.size() ? m_cfi[unit] : 0;
    }
    return 0;
}

void IntelNorChip::readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words, std::uint32_t n)
{
    const std::uint32_t units = sizeUnits();
    catchUp();
    const bool x16 = m_geometry.width == NorChip::Width::X16;
    // Gives what the loop below would on a little-endian host, as m_bytes holds the low byte
    // first. Nothing is left uncounted, because array reads are not status reads. A run that
    // crosses either end of the chip takes the loop.
    if (x16 && autoIncrement && m_read == Read::Array && !busy() && address >= m_base
        && std::uint64_t(address - m_base) + n <= units) {
        // A dump: the whole run from the array at once.
        std::memcpy(words, m_bytes.data() + 2 * std::size_t(address - m_base), std::size_t(n) * 2);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = autoIncrement ? address + i : address;
        // Cycles outside the chip leave the word as it came, which is what the lines read without
        // this device.
        if (at < m_base || at - m_base >= units)
            continue;
        const std::uint16_t v = readWord(at - m_base);
        // An 8-bit chip drives only D0 to D7, so the upper byte already in the word is kept.
        words[i] = x16 ? v : static_cast<std::uint16_t>((words[i] & 0xFF00) | (v & 0xFF));
    }
}

} // namespace sim
