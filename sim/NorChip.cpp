// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/NorChip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// Simulates a parallel NOR flash chip, with the AMD command set, at a base address on the bus.
// writeCycles passes words to command, which keeps two states: m_mode decides what a read returns,
// and m_step how far a command sequence has come. Programs change m_bytes at once, erases only
// when they end, and reads return status words while either runs. No timer ends an operation:
// catchUp does so at the next access, so command and readCycles call it before they look at
// m_mode. Bus addresses count units, while blocks, faults and protection use byte offsets.
constexpr std::uint16_t DQ1 = 0x02;
constexpr std::uint16_t DQ2 = 0x04;
constexpr std::uint16_t DQ3 = 0x08;
constexpr std::uint16_t DQ5 = 0x20;
constexpr std::uint16_t DQ6 = 0x40;
constexpr std::uint16_t DQ7 = 0x80;
// Board clock ticks in a microsecond; the geometry's times in microseconds and milliseconds are
// turned into ticks with it.
constexpr std::uint64_t TicksPerUs = 48;

// Only the low 11 address bits count, so an unlock cycle works in any sector: unit 0x10555 matches
// 0x555 too.
bool isUnlockAddress(std::uint32_t unit, std::uint32_t low11) { return (unit & 0x7FF) == low11; }

// Smallest n with 2^n >= v: 32 gives 5, 33 gives 6, and both 0 and 1 give 0.
std::uint8_t log2Ceil(std::uint64_t v)
{
    std::uint8_t n = 0;
    while ((std::uint64_t(1) << n) < v)
        ++n;
    return n;
}

} // namespace

// Lays the regions' blocks end to end from offset 0 and starts with every byte erased. buildCfi
// comes last because the table needs the final size of m_bytes.
NorChip::NorChip(Geometry geometry, std::uint32_t baseAddress)
    : m_geometry(std::move(geometry)), m_base(baseAddress)
{
    std::uint64_t total = 0;
    for (const Region &r : m_geometry.regions) {
        for (std::uint32_t b = 0; b < r.blockCount; ++b) {
            m_blockStarts.push_back(static_cast<std::uint32_t>(total));
            total += r.blockSize;
        }
    }
    // The limit of 1 GiB keeps every byte offset, and the end of the chip, within 32 bits.
    if (total == 0 || total > (std::uint64_t(1) << 30) || total % unitBytes() != 0)
        throw std::invalid_argument("NorChip: unsupported geometry");
    // The end of the chip is stored as one extra start, so blockOf can get the last block's size
    // by subtraction as for the others.
    m_blockStarts.push_back(static_cast<std::uint32_t>(total));
    m_bytes.assign(total, 0xFF);
    buildCfi();
}

// Builds the query table with one byte per unit address; entries not set here stay 0. The total
// size is a parameter, since the geometry holds only the regions.
std::array<std::uint8_t, 256> norCfiTable(const NorChip::Geometry &geometry, std::uint64_t bytes)
{
    std::array<std::uint8_t, 256> table{};
    std::uint8_t *q = table.data();
    q[0x10] = 'Q';
    q[0x11] = 'R';
    q[0x12] = 'Y';
    q[0x13] = 0x02; // AMD/Fujitsu standard command set
    q[0x15] = 0x40; // primary extended table at 0x40
    q[0x1B] = 0x27; // VCC 2.7 .. 3.6 V
    q[0x1C] = 0x36;
    q[0x1F] = geometry.typicalWordProgramLog2Us;
    q[0x20] = geometry.writeBufferBytes ? geometry.typicalBufferProgramLog2Us : 0;
    q[0x21] = geometry.typicalBlockEraseLog2Ms;
    q[0x22] = 0; // no chip erase timing
    q[0x23] = geometry.maxProgramLog2Factor;
    q[0x24] = geometry.writeBufferBytes ? geometry.maxProgramLog2Factor : 0;
    q[0x25] = geometry.maxBlockEraseLog2Factor;
    q[0x27] = log2Ceil(bytes);
    q[0x28] = geometry.width == NorChip::Width::X16 ? 0x02 : 0x00;
    q[0x2A] = geometry.writeBufferBytes ? log2Ceil(geometry.writeBufferBytes) : 0;
    // Four region entries of 4 bytes fill 0x2D to 0x3C; a fifth would run into the extended table
    // at 0x40.
    q[0x2C] = static_cast<std::uint8_t>(std::min<std::size_t>(geometry.regions.size(), 4));
    for (std::size_t k = 0; k < geometry.regions.size() && k < 4; ++k) {
        const NorChip::Region &r = geometry.regions[k];
        // A region entry holds the block count less one and the block size in units of 256 bytes,
        // both low byte first. 128 blocks of 64 KiB give 7F 00 00 01.
        const std::uint32_t blocks = r.blockCount - 1;
        const std::uint32_t units = r.blockSize / 256;
        std::uint8_t *at = q + 0x2D + 4 * k;
        at[0] = static_cast<std::uint8_t>(blocks);
        at[1] = static_cast<std::uint8_t>(blocks >> 8);
        at[2] = static_cast<std::uint8_t>(units);
        at[3] = static_cast<std::uint8_t>(units >> 8);
    }
    q[0x40] = 'P';
    q[0x41] = 'R';
    q[0x42] = 'I';
    q[0x43] = '1';
    q[0x44] = '3';
    return table;
}

void NorChip::buildCfi()
{
    m_cfi = norCfiTable(m_geometry, m_bytes.size());
}

void NorChip::fill(std::uint8_t value)
{
    std::fill(m_bytes.begin(), m_bytes.end(), value);
}

// Overwrites the cells directly, so unlike a program it can turn 0 bits back into 1. The sum is
// formed in 64 bits so that a large offset cannot wrap past the check.
void NorChip::setBytes(std::uint32_t offset, const void *data, std::uint32_t length)
{
    if (std::uint64_t(offset) + length > m_bytes.size())
        throw std::out_of_range("NorChip::setBytes");
    std::memcpy(m_bytes.data() + offset, data, length);
}

// Any offset within a block will do: faults are stored under the block's start, which is also the
// key that command and finishErase look up.
void NorChip::setEraseFault(std::uint32_t blockOffset, EraseFault fault)
{
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    blockOf(blockOffset, start, size);
    if (fault == EraseFault::None)
        m_eraseFaults.erase(start);
    else
        m_eraseFaults[start] = fault;
}

// m_protectedBlocks is kept sorted and without duplicates, as the binary search in sectorProtected
// needs; setting the same state twice changes nothing.
void NorChip::setSectorProtected(std::uint32_t blockOffset, bool on)
{
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    blockOf(blockOffset, start, size);
    const auto it = std::lower_bound(m_protectedBlocks.begin(), m_protectedBlocks.end(), start);
    const bool there = it != m_protectedBlocks.end() && *it == start;
    if (on && !there)
        m_protectedBlocks.insert(it, start);
    else if (!on && there)
        m_protectedBlocks.erase(it);
}

bool NorChip::sectorProtected(std::uint32_t blockOffset) const
{
    // Chips without protected sectors skip the block lookup altogether.
    if (m_protectedBlocks.empty())
        return false;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    blockOf(blockOffset, start, size);
    return std::binary_search(m_protectedBlocks.begin(), m_protectedBlocks.end(), start);
}

// The range is half open, and a length of 0 turns the effect off, since readArray acts only when
// the end lies above the start.
void NorChip::setUnstable(std::uint32_t offset, std::uint32_t length)
{
    m_unstableStart = offset;
    m_unstableEnd = offset + length;
}

// Each byte offset has one entry: a new call replaces the old mask and probability, and a zero
// mask or probability removes it.
void NorChip::setWeakBits(std::uint32_t offset, std::uint8_t mask, double probability)
{
    if (mask == 0 || probability <= 0.0)
        m_weakBits.erase(offset);
    else
        m_weakBits[offset] = WeakBits{mask, probability};
}

// Changes only the words handed out, never m_bytes, so the next read may return the right value
// again. Each masked bit takes one draw per word read, which makes the results depend on the order
// of reads.
void NorChip::flipWeakBits(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement)
{
    const std::uint32_t unit = unitBytes();
    const std::uint64_t from = std::uint64_t(first) * unit;
    const std::uint64_t to = from + std::uint64_t(autoIncrement ? n : 1) * unit;
    // The map is ordered by offset, so the walk visits only weak bytes inside the run. With 16-bit
    // units and first = 0x100 the run starts at byte 0x200; a weak byte at 0x205 belongs to word 2
    // and, being odd, to its upper half.
    for (auto it = m_weakBits.lower_bound(std::uint32_t(from)); it != m_weakBits.end() && it->first < to; ++it) {
        const std::uint32_t word = autoIncrement ? std::uint32_t((it->first - from) / unit) : 0;
        const int shift = unit == 2 && (it->first & 1) ? 8 : 0;
        // With a fixed address, all n words come from the same unit, so each of them gets its own
        // draws.
        for (std::uint32_t i = word; i < (autoIncrement ? word + 1 : n); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                if (!(it->second.mask & (1u << bit)))
                    continue;
                // The top 24 bits of the standard's generator: the same
                // sequence on every library.
                const double draw = double(m_weakRandom() >> 8) / double(1u << 24);
                // A draw is at least 0 and below 1, so a probability of 1.0 flips the bit on every
                // read.
                if (draw < it->second.probability)
                    words[i] = std::uint16_t(words[i] ^ (1u << (bit + shift)));
            }
        }
    }
}

// Clears statistics only. The counts that steer behaviour, m_unstableReads and
// m_statusReadsOfThisProgram, keep their values.
void NorChip::clearCounters()
{
    m_eraseCommands = 0;
    m_programCommands = 0;
    m_bufferAborts = 0;
    m_resets = 0;
    m_writesWhileBusy = 0;
    m_statusReads = 0;
    m_protectedRefusals = 0;
    m_erasedBlocks.clear();
}

// Finds the block holding a byte offset and remembers it for the next call. The remembered block
// cannot go stale, as m_blockStarts is filled only in the constructor.
void NorChip::blockOf(std::uint32_t byteOffset, std::uint32_t &start, std::uint32_t &size) const
{
    // A write buffer or a poll asks about the same block word after word.
    if (byteOffset - m_lastBlockStart < m_lastBlockSize) {
        start = m_lastBlockStart;
        size = m_lastBlockSize;
        return;
    }
    // The search leaves out the end marker, so an offset past the chip gives the last block.
    // Stepping back is possible because the first start is 0. With starts 0, 0x2000 and 0x4000,
    // offset 0x2345 finds 0x4000 and steps back to 0x2000.
    auto it = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end() - 1, byteOffset);
    --it;
    start = *it;
    size = *(it + 1) - *it;
    m_lastBlockStart = start;
    m_lastBlockSize = size;
}

// Compares the clock itself, as m_mode can still say Erasing or Programming after the time is
// over, until catchUp runs. A hung erase stays busy whatever the clock says.
bool NorChip::busy() const
{
    if (m_mode == Mode::Erasing)
        return m_eraseHung || now() < m_busyUntil;
    return m_mode == Mode::Programming && now() < m_busyUntil;
}

// Turns a time given as a power of two into ticks: log2 = 10 with 48000 ticks per millisecond is
// 1024 ms, or 49152000 ticks. The exponent is capped at 30 to keep the shift and the product
// within 64 bits.
std::uint64_t NorChip::stateTicks(std::uint8_t log2, std::uint64_t ticksPerUnit) const
{
    return (std::uint64_t(1) << std::min<std::uint8_t>(log2, 30)) * ticksPerUnit;
}

// Each operation starts its own count of status reads, which readCycles compares with
// m_programEndsAfterStatusReads.
void NorChip::startBusy(Mode mode, std::uint64_t typicalTicks)
{
    m_mode = mode;
    m_busyUntil = now() + typicalTicks * m_slowdown;
    m_statusReadsOfThisProgram = 0;
}

// Ends an operation whose time is over. A finished program only has to change the mode, as its
// data is already stored, while an erase clears its cells here; a hung erase is left alone.
void NorChip::catchUp()
{
    if (m_mode == Mode::Programming && now() >= m_busyUntil)
        m_mode = Mode::Array;
    else if (m_mode == Mode::Erasing && !m_eraseHung && now() >= m_busyUntil)
        finishErase();
}

// An erase cut short here leaves its block unchanged, because only finishErase writes to the
// cells. Words of a running program stay stored.
void NorChip::reset()
{
    if (m_mode == Mode::Erasing)
        m_eraseHung = false; // the cells keep whatever the interrupted erase left
    m_mode = Mode::Array;
    m_step = Step::Idle;
    m_securedMode = false;
    m_buffer.clear();
    ++m_resets;
}

void NorChip::gpLinesChanged(std::uint16_t levels)
{
    if ((levels & 0x0002) == 0 && (m_mode != Mode::Array || m_step != Step::Idle || m_securedMode))
        reset();
}

// Words outside the chip are passed over one by one, so a run may begin before the chip or end
// after it. An 8-bit chip sees only the low lane.
void NorChip::writeCycles(std::uint32_t address, bool autoIncrement, const std::uint16_t *words,
                          std::uint32_t n)
{
    const std::uint32_t units = sizeUnits();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = autoIncrement ? address + i : address;
        if (at < m_base || at - m_base >= units)
            continue;
        const std::uint16_t word = m_geometry.width == Width::X16 ? words[i] : (words[i] & 0x00FF);
        command(at - m_base, word);
    }
}

// Takes one write cycle. The first switch deals with modes that restrict what is accepted, and
// only Mode::Array goes on to the command sequences in the second. Command codes are compared by
// their low byte, while program data keeps the full word.
void NorChip::command(std::uint32_t unit, std::uint16_t word)
{
    const std::uint8_t c = static_cast<std::uint8_t>(word);

    // Without this, a command sent just after an operation's time ran out would be counted as a
    // write while busy and lost.
    catchUp();
    switch (m_mode) {
    case Mode::Erasing:
        // A failed erase is left with a reset once its time is over; a running
        // one ignores commands.
        if (m_eraseHung && c == 0xF0 && now() >= m_busyUntil) {
            m_mode = Mode::Array;
            m_step = Step::Idle;
            m_eraseHung = false;
            return;
        }
        ++m_writesWhileBusy;
        return;
    case Mode::Programming:
        ++m_writesWhileBusy;
        return;
    case Mode::Query:
    case Mode::Autoselect:
        // This leaves m_securedMode as it is, so after F0 the chip goes back to reading the
        // secured region if that was open.
        if (c == 0xF0) {
            m_mode = Mode::Array;
            m_step = Step::Idle;
        } else if (c == 0x00 && m_mode == Mode::Autoselect && m_securedMode) {
            // The second half of the secured silicon exit.
            m_securedMode = false;
            m_mode = Mode::Array;
            m_step = Step::Idle;
        }
        return;
    // A plain F0 is not enough here: only AA, 55, F0 leads back to the array. A wrong cycle starts
    // the sequence over, and reads keep returning status meanwhile.
    case Mode::BufferAbort:
        if (m_step == Step::Idle && c == 0xAA && isUnlockAddress(unit, 0x555))
            m_step = Step::Unlock1;
        else if (m_step == Step::Unlock1 && c == 0x55 && isUnlockAddress(unit, 0x2AA))
            m_step = Step::Unlock2;
        else if (m_step == Step::Unlock2 && c == 0xF0) {
            m_mode = Mode::Array;
            m_step = Step::Idle;
        } else
            m_step = Step::Idle;
        return;
    case Mode::Array:
        break;
    }

    std::uint32_t blockStart = 0;
    std::uint32_t blockSize = 0;
    switch (m_step) {
    case Step::Idle:
        if (c == 0xAA && isUnlockAddress(unit, 0x555))
            m_step = Step::Unlock1;
        else if (c == 0x98 && (unit & 0xFF) == 0x55)
            m_mode = Mode::Query;
        else if (c == 0x50 && isUnlockAddress(unit, 0x555))
            m_step = Step::DoubleFirst;
        // Anything else (F0 among it) leaves the chip reading its array.
        break;
    case Step::Unlock1:
        m_step = (c == 0x55 && isUnlockAddress(unit, 0x2AA)) ? Step::Unlock2 : Step::Idle;
        break;
    case Step::Unlock2:
        // Set first, so any code not recognised below drops the sequence.
        m_step = Step::Idle;
        // Tested before the unlock address because this cycle's address names the sector to
        // program, not 0x555.
        if (c == 0x25) {
            if (m_geometry.writeBufferBytes == 0) {
                abortBuffer();
                break;
            }
            blockOf(unit * unitBytes(), blockStart, blockSize);
            m_bufferSector = blockStart;
            m_step = Step::BufferCount;
        } else if (isUnlockAddress(unit, 0x555)) {
            if (c == 0xA0)
                m_step = Step::WordProgram;
            else if (c == 0x80)
                m_step = Step::EraseSetup;
            else if (c == 0x90)
                m_mode = Mode::Autoselect;
            else if (c == 0x88)
                m_securedMode = true;
        }
        break;
    case Step::EraseSetup:
        m_step = (c == 0xAA && isUnlockAddress(unit, 0x555)) ? Step::EraseUnlock1 : Step::Idle;
        break;
    case Step::EraseUnlock1:
        m_step = (c == 0x55 && isUnlockAddress(unit, 0x2AA)) ? Step::EraseUnlock2 : Step::Idle;
        break;
    // The last erase cycle carries the sector address. Erases are counted and listed in
    // m_erasedBlocks when they start, so refused and failing ones appear there too.
    case Step::EraseUnlock2:
        m_step = Step::Idle;
        if (c == 0x30) {
            blockOf(unit * unitBytes(), blockStart, blockSize);
            ++m_eraseCommands;
            m_erasedBlocks.push_back(blockStart);
            m_eraseStart = blockStart;
            m_eraseSize = blockSize;
            // All ones make DQ7 read 0 during the erase, as status shows the complement of the
            // data.
            m_busyData = 0xFFFF;
            if (sectorProtected(blockStart)) {
                // A protected sector: a short busy time, then nothing erased.
                ++m_protectedRefusals;
                // With size 0, finishErase clears nothing when the short busy time ends.
                m_eraseSize = 0;
                m_eraseHung = false;
                startBusy(Mode::Erasing, 100 * TicksPerUs);
                break;
            }
            startBusy(Mode::Erasing, stateTicks(m_geometry.typicalBlockEraseLog2Ms, 1000 * TicksPerUs));
            const auto fault = m_eraseFaults.find(blockStart);
            m_eraseHung = fault != m_eraseFaults.end() && fault->second == EraseFault::Hang;
        }
        break;
    // Here the word is data and the address its target, so neither is checked for a command. The
    // cells change at once, but reads return status until the busy time is over.
    case Step::WordProgram:
        ++m_programCommands;
        program(unit, word);
        m_step = Step::Idle;
        startBusy(Mode::Programming, stateTicks(m_geometry.typicalWordProgramLog2Us, TicksPerUs));
        break;
    case Step::DoubleFirst:
        m_pendingUnit = unit;
        m_pendingWord = word;
        m_step = Step::DoubleSecond;
        break;
    case Step::DoubleSecond:
        ++m_programCommands;
        // The two words must form an aligned pair; anything else is refused.
        m_step = Step::Idle;
        // The two units may differ in the lowest bit only, in either order: 0x100 and 0x101 pass,
        // 0x101 and 0x102 do not. A refused pair is still counted as a command but starts no busy
        // time.
        if ((m_pendingUnit ^ unit) == 1) {
            program(m_pendingUnit, m_pendingWord);
            program(unit, word);
            startBusy(Mode::Programming, stateTicks(m_geometry.typicalWordProgramLog2Us, TicksPerUs));
        }
        break;
    case Step::BufferCount: {
        blockOf(unit * unitBytes(), blockStart, blockSize);
        // The host sends the word count less one. With a 32-byte buffer and 16-bit units, 0x000F
        // means 16 words and is the largest accepted value; 0x0010 aborts.
        const std::uint32_t count = std::uint32_t(word) + 1;
        const std::uint32_t pageUnits = m_geometry.writeBufferBytes / unitBytes();
        if (blockStart != m_bufferSector || count > pageUnits) {
            abortBuffer();
            break;
        }
        m_bufferLeft = count;
        m_buffer.clear();
        m_step = Step::BufferLoad;
        break;
    }
    case Step::BufferLoad: {
        blockOf(unit * unitBytes(), blockStart, blockSize);
        const std::uint32_t pageUnits = m_geometry.writeBufferBytes / unitBytes();
        // The first word loaded picks the buffer page and the rest must stay in it, in any order.
        // With 16 units to a page, a first unit of 0x123 allows 0x120 to 0x12F.
        if (m_buffer.empty())
            m_bufferPage = unit / pageUnits;
        if (blockStart != m_bufferSector || unit / pageUnits != m_bufferPage) {
            abortBuffer();
            break;
        }
        m_buffer.emplace_back(unit, word);
        if (--m_bufferLeft == 0)
            m_step = Step::BufferConfirm;
        break;
    }
    // Nothing has reached the cells up to here, so an abort at any earlier step leaves the array
    // unchanged. Only 0x29 within the same sector starts the program.
    case Step::BufferConfirm:
        blockOf(unit * unitBytes(), blockStart, blockSize);
        if (c != 0x29 || blockStart != m_bufferSector) {
            abortBuffer();
            break;
        }
        ++m_programCommands;
        for (const auto &entry : m_buffer)
            program(entry.first, entry.second);
        m_buffer.clear();
        m_step = Step::Idle;
        startBusy(Mode::Programming, stateTicks(m_geometry.typicalBufferProgramLog2Us, TicksPerUs));
        break;
    }
}

void NorChip::program(std::uint32_t unit, std::uint16_t word)
{
    // Recorded before the protection check, so status reads after a refused program still show DQ7
    // as the complement of the word sent.
    m_busyData = word;
    if (!m_protectedBlocks.empty() && sectorProtected(unit * unitBytes())) {
        ++m_protectedRefusals;
        return;
    }
    // Programming can only clear bits, hence the AND: 0xF0 programmed with 0x3C becomes 0x30. The
    // low byte goes to the even offset.
    if (m_geometry.width == Width::X16) {
        m_bytes[2 * unit] &= static_cast<std::uint8_t>(word);
        m_bytes[2 * unit + 1] &= static_cast<std::uint8_t>(word >> 8);
    } else {
        m_bytes[unit] &= static_cast<std::uint8_t>(word);
    }
}

// Drops the loaded words and enters the mode that only the AA, 55, F0 sequence or a reset leaves.
// Starting again from Step::Idle is needed, as that mode counts its unlock cycles in m_step too.
void NorChip::abortBuffer()
{
    ++m_bufferAborts;
    m_buffer.clear();
    m_mode = Mode::BufferAbort;
    m_step = Step::Idle;
}

// With EraseFault::Ignore the erase ends normally but the cells keep their contents, so only
// reading the block back reveals it.
void NorChip::finishErase()
{
    const auto fault = m_eraseFaults.find(m_eraseStart);
    if (fault == m_eraseFaults.end() || fault->second != EraseFault::Ignore)
        std::fill_n(m_bytes.begin() + m_eraseStart, m_eraseSize, 0xFF);
    m_mode = Mode::Array;
}

// Each call flips DQ6 and DQ2, which is how a polling host sees that the chip is busy, so it must
// be called once for each word read. A running erase alternates between 0x4C and 0x08; a hung one
// past its time adds DQ5, giving 0x6C and 0x28.
std::uint16_t NorChip::statusWord()
{
    m_toggle ^= DQ6 | DQ2;
    std::uint16_t status = m_toggle | (~m_busyData & DQ7);
    if (m_mode == Mode::Erasing) {
        status |= DQ3;
        if (m_eraseHung && now() >= m_busyUntil)
            status |= DQ5;
    } else if (m_mode == Mode::BufferAbort) {
        status |= DQ1;
    }
    return status;
}

std::uint16_t NorChip::autoselectWord(std::uint32_t unit) const
{
    std::uint32_t blockStart = 0;
    std::uint32_t blockSize = 0;
    blockOf(unit * unitBytes(), blockStart, blockSize);
    // Unit 2 of any block reports that block's protection. It is tested before the switch, which
    // looks only at the low 8 address bits.
    if (unit - blockStart / unitBytes() == 2)
        return sectorProtected(blockStart) ? 1 : 0;
    switch (unit & 0xFF) {
    case 0x00:
        return m_geometry.manufacturerCode;
    case 0x01:
        return m_geometry.deviceCodes[0];
    case 0x0E:
        return m_geometry.deviceCodes[1];
    case 0x0F:
        return m_geometry.deviceCodes[2];
    default:
        return 0; // block protection and reserved words: nothing protected
    }
}

// Copies stored data and then applies the two read faults to the copy. The caller must keep the
// run inside the chip, as no range is checked here.
void NorChip::readArray(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement)
{
    const std::uint32_t unit = unitBytes();
    bool flip = false;
    if (m_unstableEnd > m_unstableStart) {
        const std::uint64_t from = std::uint64_t(first) * unit;
        const std::uint64_t to = from + std::uint64_t(autoIncrement ? n : 1) * unit;
        // A run touching the unstable range counts once, however long it is. Every second such run
        // is flipped, so two reads in a row differ.
        if (from < m_unstableEnd && to > m_unstableStart)
            flip = (m_unstableReads++ & 1) != 0;
    }

    if (m_geometry.width == Width::X16) {
        if (autoIncrement) {
            // On a little-endian host this gives the same byte order as the branch below, with the
            // even offset in the low half.
            std::memcpy(words, m_bytes.data() + 2 * std::size_t(first), std::size_t(n) * 2);
        } else {
            const auto w = static_cast<std::uint16_t>(m_bytes[2 * first] | (m_bytes[2 * first + 1] << 8));
            std::fill_n(words, n, w);
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t b = m_bytes[autoIncrement ? first + i : first];
            // The upper lane is kept, as it does not belong to an 8-bit chip.
            words[i] = static_cast<std::uint16_t>((words[i] & 0xFF00) | b);
        }
    }

    if (!m_weakBits.empty())
        flipWeakBits(first, words, n, autoIncrement);

    if (flip) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t at = std::uint64_t(autoIncrement ? first + i : first) * unit;
            if (at >= m_unstableStart && at < m_unstableEnd)
                words[i] ^= 0x0001;
        }
    }
}

// The secured region covers the first units of the chip; addresses beyond it still read the array,
// one word at a time.
void NorChip::readSecured(std::uint32_t first, std::uint16_t *words, std::uint32_t n, bool autoIncrement)
{
    const std::uint32_t unit = unitBytes();
    const std::uint32_t regionUnits = std::uint32_t(m_securedSilicon.size()) / unit;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = autoIncrement ? first + i : first;
        if (at >= regionUnits) {
            readArray(at, words + i, 1, false);
            continue;
        }
        if (unit == 2)
            words[i] = std::uint16_t(m_securedSilicon[2 * at] | (m_securedSilicon[2 * at + 1] << 8));
        else
            words[i] = std::uint16_t((words[i] & 0xFF00) | m_securedSilicon[at]);
    }
}

void NorChip::readCycles(std::uint32_t address, bool autoIncrement, std::uint16_t *words, std::uint32_t n)
{
    // The part of the run that falls inside this chip.
    const std::uint32_t units = sizeUnits();
    std::uint32_t skip = 0;
    std::uint32_t count = n;
    if (autoIncrement) {
        // Cuts the run to the part this chip answers. With the base at 0x100, a run of 0x20 words
        // from 0xF0 has skip = 0x10 and count = 0x10; words outside are left untouched.
        const std::uint64_t from = address;
        const std::uint64_t to = from + n;
        const std::uint64_t lo = std::max<std::uint64_t>(from, m_base);
        const std::uint64_t hi = std::min<std::uint64_t>(to, std::uint64_t(m_base) + units);
        if (lo >= hi)
            return;
        skip = static_cast<std::uint32_t>(lo - from);
        count = static_cast<std::uint32_t>(hi - lo);
    } else if (address < m_base || address - m_base >= units) {
        return;
    }
    std::uint32_t unit = address + skip - m_base;
    std::uint16_t *out = words + skip;
    const std::uint16_t laneKeep = m_geometry.width == Width::X16 ? 0x0000 : 0xFF00;

    catchUp();
    // Goes round again only when a program ends in the middle of the run; every other case returns
    // with the run complete.
    while (count > 0) {
        switch (m_mode) {
        case Mode::Array:
            if (m_securedMode)
                readSecured(unit, out, count, autoIncrement);
            else
                readArray(unit, out, count, autoIncrement);
            return;
        case Mode::Autoselect:
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint16_t v = autoselectWord(autoIncrement ? unit + i : unit);
                out[i] = m_geometry.width == Width::X16 ? v
                                                        : static_cast<std::uint16_t>((out[i] & laneKeep) | (v & 0xFF));
            }
            return;
        case Mode::Query:
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t at = autoIncrement ? unit + i : unit;
                const std::uint8_t v = at < m_cfi.size() ? m_cfi[at] : 0;
                out[i] = static_cast<std::uint16_t>((out[i] & laneKeep) | v);
            }
            return;
        case Mode::BufferAbort:
        case Mode::Erasing:
        case Mode::Programming:
            for (std::uint32_t i = 0; i < count; ++i) {
                out[i] = static_cast<std::uint16_t>((out[i] & laneKeep) | statusWord());
                ++m_statusReads;
                // Ends a program by number of polls instead of time; 0 turns this off. With 3, a
                // run of 5 words returns three status words and then two from the array.
                if (m_mode == Mode::Programming && m_programEndsAfterStatusReads != 0
                    && ++m_statusReadsOfThisProgram >= m_programEndsAfterStatusReads) {
                    // Done between this read and the next: the rest of the
                    // run reads the array.
                    m_mode = Mode::Array;
                    // With a fixed address the unit stays the same, and only the output position
                    // and the remaining count move on.
                    if (autoIncrement)
                        unit += i + 1;
                    out += i + 1;
                    count -= i + 1;
                    break;
                }
            }
            if (m_mode != Mode::Array)
                return;
            break;
        }
    }
}

} // namespace sim
