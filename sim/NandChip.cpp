// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/NandChip.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Simulates a NAND flash chip on one byte lane of the bus, as a state machine steered by the
// control lines that gpLinesChanged() samples. A write cycle becomes a command, an address byte or
// page data by the CLE and ALE levels, and m_mode holds the step the sequence has reached. Page
// data passes through m_register: loadPage() fills it from the stored blocks and finishProgram()
// merges it into them. A block without storage reads as 0xFF. Operations take simulated time;
// accesses that come too early count in m_busyAccesses, and out-of-sequence ones in
// m_protocolErrors.
constexpr std::uint8_t StatusFail = 0x01;
// The status values assigned below carry this bit from the start. readCycles() masks it while the
// chip is busy, so nothing has to run when the busy time ends.
constexpr std::uint8_t StatusReady = 0x40;
constexpr std::uint8_t StatusNotProtected = 0x80;

// 16 spare bytes per 512 data bytes: 64 for a 2048-byte page, 16 for a 512-byte page.
std::uint32_t spareBytes(std::uint32_t dataBytes)
{
    return dataBytes / 32;
}

// Rounds up when v is not a power of two: 5 gives 3. Both 0 and 1 give 0, and v must not exceed
// 2^63 or the shift would run out of range.
unsigned log2Of(std::uint64_t v)
{
    unsigned n = 0;
    while ((std::uint64_t(1) << n) < v)
        ++n;
    return n;
}

// Samsung-style codes of an 8-bit 3.3 V chip: the device code by size, and for
// big-block chips a fourth byte with page, spare and block size fields.
std::vector<std::uint8_t> classicId(const NandChip::Geometry &g)
{
    const std::uint32_t page = g.bigBlock ? 2048 : 512;
    // Counts data bytes only, without the spare area: 2048 * 64 pages * 1024 blocks is 128 MiB,
    // which selects 0xF1 below. A size that has no case leaves the device code 0.
    const unsigned sizeMiB = unsigned((std::uint64_t(page) * g.pagesPerBlock * g.blockCount) >> 20);
    std::uint8_t device = 0;
    if (g.bigBlock) {
        switch (sizeMiB) {
        case 128: device = 0xF1; break;
        case 256: device = 0xDA; break;
        case 512: device = 0xDC; break;
        case 1024: device = 0xD3; break;
        case 2048: device = 0xD5; break;
        default: break;
        }
        // The field is 0 for 64 KiB blocks and grows by one per doubling, up to 3. A 128 KiB block
        // is 2^17 bytes, so the field is 1 and the fourth byte becomes 0x15.
        const unsigned blockField = std::min(3u, log2Of(std::uint64_t(page) * g.pagesPerBlock) - 16);
        // 2 KiB pages, 16 spare bytes per 512, x8.
        const auto fourth = static_cast<std::uint8_t>(0x01 | 0x04 | (blockField << 4));
        return {0xEC, device, 0x00, fourth, 0x40};
    }
    switch (sizeMiB) {
    case 8: device = 0xE6; break;
    case 16: device = 0x73; break;
    case 32: device = 0x75; break;
    case 64: device = 0x76; break;
    case 128: device = 0x79; break;
    default: break;
    }
    return {0xEC, device, 0xA5, 0xC0};
}

// Stores the low bytes first whatever the host's byte order; value bits above the given width are
// dropped.
void putLe(std::uint8_t *at, std::uint32_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The field is padded with spaces and has no terminating zero; longer text is cut to the width.
void putText(std::uint8_t *at, const char *text, unsigned width)
{
    std::memset(at, ' ', width);
    std::memcpy(at, text, std::min<std::size_t>(std::strlen(text), width));
}

// CRC-16 of the parameter page: polynomial 0x8005, seed 0x4F4E, bits taken
// most significant first, no final inversion.
std::uint16_t onfiCrc(const std::uint8_t *bytes, std::size_t n)
{
    std::uint16_t crc = 0x4F4E;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

constexpr unsigned ParameterPageCopies = 3;

} // namespace

NandChip::NandChip(Lane lane, const Geometry &geometry)
    : m_lane(lane)
    , m_geometry(geometry)
    , m_pageSize((geometry.bigBlock ? 2048u : 512u) + spareBytes(geometry.bigBlock ? 2048u : 512u))
    , m_totalPages(geometry.pagesPerBlock * geometry.blockCount)
{
    if (lane == Lane::Nand1) {
        m_cle = 0x0001;
        m_ale = 0x0002;
        m_wp = 0x0004;
        m_ce = 0x0008;
    } else {
        m_cle = 0x1000;
        m_ale = 0x0800;
        m_wp = 0x0400;
        m_ce = 0x0200;
    }
    // The register must have its full page size before any cycle arrives, since the read and write
    // paths index it directly.
    m_register.assign(m_pageSize, 0xFF);
    m_id = geometry.id.empty() ? classicId(geometry) : geometry.id;
    // Has to come last, because the parameter page takes its maker byte from m_id and its sizes
    // from the geometry and m_totalPages.
    if (geometry.onfi)
        buildParameterPage();
}

void NandChip::buildParameterPage()
{
    m_parameterPage.assign(256, 0);
    std::uint8_t *p = m_parameterPage.data();
    const std::uint32_t data = dataBytesPerPage();
    std::memcpy(p, "ONFI", 4);
    putLe(p + 4, 0x0002, 2); // ONFI 1.0
    putText(p + 32, "SAMSUNG", 12);
    putText(p + 44, "K9F1G08U0E", 20);
    p[64] = m_id.empty() ? 0 : m_id[0];
    putLe(p + 80, data, 4);
    putLe(p + 84, spareBytes(data), 2);
    putLe(p + 86, 512, 4);
    putLe(p + 90, 16, 2);
    putLe(p + 92, m_geometry.pagesPerBlock, 4);
    putLe(p + 96, m_geometry.blockCount, 4);
    p[100] = 1; // one unit (LUN)
    // Finds how many bytes name the last page, with a minimum of two; decodeAddress() demands the
    // same number. 65536 pages need 2 row bytes, 131072 need 3.
    unsigned rowBytes = 2;
    while (rowBytes < 4 && ((m_totalPages - 1) >> (8 * rowBytes)) != 0)
        ++rowBytes;
    // Column cycles go in the high nibble and row cycles in the low one: a big-block chip with
    // 65536 pages gives 0x22.
    p[101] = static_cast<std::uint8_t>(((m_geometry.bigBlock ? 2 : 1) << 4) | rowBytes);
    p[102] = 1; // bits per cell
    putLe(p + 103, 20, 2);
    putLe(p + 133, m_geometry.programLongestUs, 2); // in microseconds
    putLe(p + 135, m_geometry.eraseLongestUs, 2);
    putLe(p + 137, m_geometry.readLongestUs, 2);
    // The CRC covers the 254 bytes before it, so it must be written after every other field.
    putLe(p + 254, onfiCrc(p, 254), 2);
}

void NandChip::gpLinesChanged(std::uint16_t levels)
{
    m_cleHigh = (levels & m_cle) != 0;
    m_aleHigh = (levels & m_ale) != 0;
    m_wpHigh = (levels & m_wp) != 0;
    // Chip enable is active low, unlike the other three lines. While the chip is deselected,
    // m_mode and the address bytes collected so far are kept, so a sequence can go on after
    // reselection.
    m_selected = (levels & m_ce) == 0;
}

// The bus address plays no part: the latch lines alone decide what a cycle means. The levels hold
// for the whole run, so all n words are of one kind.
void NandChip::writeCycles(std::uint32_t, bool, const std::uint16_t *words, std::uint32_t n)
{
    if (!m_selected)
        return;
    const unsigned shift = m_lane == Lane::Nand1 ? 0 : 8;

    if (m_cleHigh && m_aleHigh)
        return; // not a valid latch state; the chip ignores the cycle
    if (busy()) {
        // Only status and reset reach a busy chip.
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto value = static_cast<std::uint8_t>(words[i] >> shift);
            if (m_cleHigh && (value == 0x70 || value == 0xFF))
                command(value);
            else
                ++m_busyAccesses;
        }
        return;
    }
    if (m_cleHigh) {
        for (std::uint32_t i = 0; i < n; ++i)
            command(static_cast<std::uint8_t>(words[i] >> shift));
        return;
    }
    if (m_aleHigh) {
        for (std::uint32_t i = 0; i < n; ++i)
            addressByte(static_cast<std::uint8_t>(words[i] >> shift));
        return;
    }
    std::uint32_t i = 0;
    // The first data byte goes through dataByte(), which decodes the address and opens the
    // program. If the address is bad the mode becomes Idle, and the check below drops the rest of
    // the run.
    if (m_mode == Mode::ProgramAddress && n > 0) {
        dataByte(static_cast<std::uint8_t>(words[0] >> shift));
        i = 1;
    }
    if (m_mode != Mode::ProgramData)
        return; // data cycles outside a program go nowhere
    // The page register fills sequentially; a run past its end is a host error.
    const std::uint32_t room = m_column < m_pageSize ? m_pageSize - m_column : 0;
    const std::uint32_t fit = std::min(room, n - i);
    std::uint8_t *reg = m_register.data() + m_column;
    for (std::uint32_t k = 0; k < fit; ++k)
        reg[k] = static_cast<std::uint8_t>(words[i + k] >> shift);
    m_column += fit;
    // Counts one error per overlong run, however many bytes did not fit. The bytes that did fit
    // stay in the register and can still be programmed.
    if (fit < n - i)
        ++m_protocolErrors;
}

// Only this chip's lane of each word is replaced. When the chip is deselected, busy outside status
// mode, or has nothing to output, the words stay as the caller passed them.
void NandChip::readCycles(std::uint32_t, bool, std::uint16_t *words, std::uint32_t n)
{
    if (!m_selected)
        return;
    if (m_mode == Mode::ReadAddress) {
        // A small-block chip starts its page load after the last address byte;
        // a big-block chip waits for 0x30 and has nothing valid to give before.
        if (m_geometry.bigBlock || m_addressCount == 0) {
            ++m_protocolErrors;
            return;
        }
        // A small-block chip gets no command that ends its address, so the wait runs from the
        // latest address byte. At 48 ticks per microsecond, a read time of 10 with a slowdown of 1
        // takes 480 ticks. An early read leaves the mode alone, so a later one can still load the
        // page.
        if (now() < m_lastAddressTick + std::uint64_t(m_geometry.readBusyUs) * m_slowdown * 48) {
            m_busyAccesses += n;
            return;
        }
        loadPage();
    }
    // Checked after the small-block load above and exempting status mode, so that a host can poll
    // status during a program or erase.
    if (busy() && m_mode != Mode::Status) {
        m_busyAccesses += n;
        return;
    }

    const unsigned shift = m_lane == Lane::Nand1 ? 0 : 8;
    const std::uint16_t keep = m_lane == Lane::Nand1 ? 0xFF00 : 0x00FF;
    if (m_mode == Mode::Status) {
        const std::uint8_t status = busy() ? static_cast<std::uint8_t>(m_status & ~StatusReady) : m_status;
        const std::uint16_t value = static_cast<std::uint16_t>(status << shift);
        for (std::uint32_t i = 0; i < n; ++i)
            words[i] = static_cast<std::uint16_t>((words[i] & keep) | value);
        return;
    }
    if (m_mode == Mode::Output) {
        if (m_output.empty())
            return;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t v = m_output[m_outputAt];
            // Wraps to the start, so ID bytes and parameter pages repeat for as long as the host
            // reads.
            m_outputAt = (m_outputAt + 1) % m_output.size();
            words[i] = static_cast<std::uint16_t>((words[i] & keep) | (std::uint16_t(v) << shift));
        }
        return;
    }
    if (m_mode != Mode::ReadData)
        return; // nothing to output: the chip leaves the lane alone

    const std::uint32_t avail = m_column < m_pageSize ? m_pageSize - m_column : 0;
    const std::uint32_t fit = std::min(avail, n);
    const std::uint8_t *reg = m_register.data() + m_column;
    for (std::uint32_t i = 0; i < fit; ++i)
        words[i] = static_cast<std::uint16_t>((words[i] & keep) | (std::uint16_t(reg[i]) << shift));
    // Reads past the end of the page give 0xFF and do not count as an error; the column stays at
    // the page end.
    for (std::uint32_t i = fit; i < n; ++i)
        words[i] = static_cast<std::uint16_t>((words[i] & keep) | (std::uint16_t(0xFF) << shift));
    m_column += fit;
}

void NandChip::command(std::uint8_t value)
{
    switch (value) {
    case 0xFF: // reset; it also ends what the chip is busy with
        // Cell contents change as soon as a program or erase is confirmed, so ending the busy time
        // here does not undo them.
        m_busyUntil = 0;
        m_mode = Mode::Idle;
        m_pointer = 0;
        m_status = StatusReady | (m_wpHigh ? StatusNotProtected : 0);
        return;
    case 0x00:
    case 0x01:
    case 0x50:
        if (m_geometry.bigBlock && value != 0x00) {
            ++m_protocolErrors;
            return;
        }
        // The pointer picks the part of a small-block page that the one column byte counts from:
        // first half, second half or spare. It outlives the command, so 0x50 followed by 0x80
        // programs the spare area.
        m_pointer = value == 0x00 ? 0 : value == 0x01 ? 256 : 512;
        m_mode = Mode::ReadAddress;
        m_addressCount = 0;
        return;
    case 0x30:
        if (!m_geometry.bigBlock || m_mode != Mode::ReadAddress || m_addressCount == 0) {
            ++m_protocolErrors;
            return;
        }
        loadPage();
        return;
    case 0x80:
        m_mode = Mode::ProgramAddress;
        m_addressCount = 0;
        // Bytes the host does not send remain 0xFF, and programming 0xFF leaves the cells as they
        // are. That is what makes partial page programs work.
        std::fill(m_register.begin(), m_register.end(), 0xFF);
        return;
    case 0x10:
        // ProgramData is reached only once a first data byte has arrived and its address has been
        // accepted, so m_programRow is valid when finishProgram() runs.
        if (m_mode != Mode::ProgramData) {
            ++m_protocolErrors;
            m_mode = Mode::Idle;
            return;
        }
        finishProgram();
        return;
    case 0x60:
        m_mode = Mode::EraseAddress;
        m_addressCount = 0;
        return;
    case 0xD0:
        if (m_mode != Mode::EraseAddress || m_addressCount == 0) {
            ++m_protocolErrors;
            m_mode = Mode::Idle;
            return;
        }
        finishErase();
        return;
    case 0x70:
        // Replaces the current mode, so a command sequence that was still collecting address or
        // data bytes is abandoned.
        m_mode = Mode::Status;
        return;
    case 0x90:
        // Output starts only after an address byte, which chooses between the ID and the ONFI
        // signature.
        m_mode = Mode::IdAddress;
        return;
    case 0xEC:
        if (m_parameterPage.empty()) {
            ++m_protocolErrors; // not an ONFI chip
            m_mode = Mode::Idle;
            return;
        }
        m_mode = Mode::ParameterAddress;
        return;
    default:
        ++m_protocolErrors;
        m_mode = Mode::Idle;
        return;
    }
}

void NandChip::addressByte(std::uint8_t value)
{
    if (m_mode == Mode::IdAddress) {
        // Address 0x20 of an ONFI chip gives its signature; the ID bytes
        // stand in for whatever a chip answers elsewhere.
        if (value == 0x20 && !m_parameterPage.empty())
            m_output.assign({'O', 'N', 'F', 'I'});
        else
            m_output = m_id;
        m_outputAt = 0;
        m_mode = Mode::Output;
        return;
    }
    if (m_mode == Mode::ParameterAddress) {
        if (value != 0x00) {
            ++m_protocolErrors;
            m_mode = Mode::Idle;
            return;
        }
        m_output.clear();
        for (unsigned copy = 0; copy < ParameterPageCopies; ++copy) {
            m_output.insert(m_output.end(), m_parameterPage.begin(), m_parameterPage.end());
            // Flips a bit of the low size byte, so 2048 reads as 2064 while the stored CRC stays
            // the same and no longer matches. Copies are damaged from the first one on.
            if (copy < m_damagedCopies)
                m_output[copy * 256 + 80] ^= 0x10; // the page size, so a missed check shows
        }
        m_outputAt = 0;
        m_mode = Mode::Output;
        // The page is loaded like any other: the chip is busy for tR.
        startBusy(m_geometry.readBusyUs);
        return;
    }
    // Stamped on each address byte, so the small-block wait in readCycles() counts from the last
    // one.
    m_lastAddressTick = now();
    const bool taking = m_mode == Mode::ReadAddress || m_mode == Mode::ProgramAddress
                        || m_mode == Mode::EraseAddress;
    if (!taking || m_addressCount >= sizeof m_address) {
        ++m_protocolErrors;
        return;
    }
    m_address[m_addressCount++] = value;
}

void NandChip::dataByte(std::uint8_t value)
{
    // The first data cycle after a program's address closes the address phase.
    std::uint32_t column = 0, row = 0;
    if (!decodeAddress(column, row)) {
        m_mode = Mode::Idle;
        return;
    }
    m_programRow = row;
    m_column = column;
    m_mode = Mode::ProgramData;
    if (m_column < m_pageSize)
        m_register[m_column++] = value;
    else
        ++m_protocolErrors;
}

// Column bytes come first, then row bytes, low byte first. On a big-block chip 00 08 05 01 gives
// column 2048, the first spare byte, and row 261, which is page 5 of block 4 with 64 pages per
// block. Extra row bytes are accepted but take part in the range check, so a nonzero one can push
// the row past the last page. The outputs are ready for use only when this returns true.
bool NandChip::decodeAddress(std::uint32_t &column, std::uint32_t &row)
{
    const unsigned columnBytes = m_geometry.bigBlock ? 2 : 1;
    // The chip needs enough row bytes to name its last page, and at least two.
    unsigned needed = 2;
    while (needed < 4 && ((m_totalPages - 1) >> (8 * needed)) != 0)
        ++needed;
    if (m_addressCount < columnBytes + needed) {
        ++m_protocolErrors;
        return false;
    }
    column = m_address[0];
    if (m_geometry.bigBlock)
        column |= std::uint32_t(m_address[1]) << 8;
    else
        column += m_pointer;
    std::uint64_t r = 0;
    for (unsigned i = columnBytes; i < m_addressCount; ++i)
        r |= std::uint64_t(m_address[i]) << (8 * (i - columnBytes));
    if (r >= m_totalPages || column >= m_pageSize) {
        ++m_protocolErrors;
        return false;
    }
    row = static_cast<std::uint32_t>(r);
    return true;
}

void NandChip::startBusy(std::uint32_t micros)
{
    // Sets the end time afresh from now, replacing any earlier one.
    m_busyUntil = now() + std::uint64_t(micros) * m_slowdown * 48;
}

void NandChip::loadPage()
{
    std::uint32_t column = 0, row = 0;
    if (!decodeAddress(column, row)) {
        m_mode = Mode::Idle;
        return;
    }
    ++m_pageLoads;
    const std::uint32_t block = row / m_geometry.pagesPerBlock;
    const std::uint32_t pageInBlock = row % m_geometry.pagesPerBlock;
    // Copies the whole page, spare area included, because the host may start at any column and
    // read on to the end.
    if (const std::uint8_t *stored = storedBlockOrNull(block))
        std::memcpy(m_register.data(), stored + std::size_t(pageInBlock) * m_pageSize, m_pageSize);
    else
        std::fill(m_register.begin(), m_register.end(), 0xFF);
    // An unstable block gets one wrong bit per load, in the register only; the stored cells stay
    // intact. The place follows from the load counter, so runs are repeatable while successive
    // loads differ: at count 1 a 2112-byte page has bit 1 of byte 1583 flipped.
    if (m_unstable.count(block)) {
        const std::uint32_t at = (m_pageLoads * 7919u) % m_pageSize;
        m_register[at] ^= static_cast<std::uint8_t>(1u << (m_pageLoads % 8));
    }
    m_column = column;
    // The half or spare selection of a small-block chip lasts for one page load; the next sequence
    // starts from the first half again.
    m_pointer = 0;
    m_mode = Mode::ReadData;
    // A small-block chip has spent its tR before the first read cycle asks
    // for the page (see readCycles).
    if (m_geometry.bigBlock)
        startBusy(m_geometry.readBusyUs);
}

void NandChip::finishProgram()
{
    ++m_programCommands;
    // The chip goes busy even when the program is refused or fails, so the host learns the outcome
    // from status after the usual wait.
    startBusy(m_geometry.programBusyUs);
    m_mode = Mode::Idle;
    m_pointer = 0;
    if (!m_wpHigh) {
        // Write protected: the chip refuses silently, as a real one does.
        ++m_protocolErrors;
        // The status lacks the 0x80 bit, which tells the host about the protection; the fail bit
        // stays clear.
        m_status = StatusReady;
        return;
    }
    const std::uint32_t block = m_programRow / m_geometry.pagesPerBlock;
    if (m_programFails.count(block)) {
        m_status = StatusReady | StatusNotProtected | StatusFail;
        return;
    }
    // An all-0xFF register would change no cell, so no storage is allocated for the block.
    const bool blank = std::all_of(m_register.begin(), m_register.end(),
                                   [](std::uint8_t b) { return b == 0xFF; });
    if (!blank) {
        std::uint8_t *page = storedBlock(block)
                             + std::size_t(m_programRow % m_geometry.pagesPerBlock) * m_pageSize;
        // Programming only clears bits.
        for (std::uint32_t i = 0; i < m_pageSize; ++i)
            page[i] &= m_register[i];
    }
    m_status = StatusReady | StatusNotProtected;
}

void NandChip::finishErase()
{
    ++m_eraseCommands;
    startBusy(m_geometry.eraseBusyUs);
    m_mode = Mode::Idle;
    std::uint64_t r = 0;
    // An erase address has row bytes only, with no column in front. The division below discards
    // the page part, so with 64 pages per block row 130 erases block 2.
    for (unsigned i = 0; i < m_addressCount; ++i)
        r |= std::uint64_t(m_address[i]) << (8 * i);
    if (r >= m_totalPages) {
        ++m_protocolErrors;
        m_status = StatusReady | StatusNotProtected | StatusFail;
        return;
    }
    if (!m_wpHigh) {
        ++m_protocolErrors;
        m_status = StatusReady;
        return;
    }
    const std::uint32_t block = static_cast<std::uint32_t>(r) / m_geometry.pagesPerBlock;
    if (m_eraseFails.count(block)) {
        m_status = StatusReady | StatusNotProtected | StatusFail;
        return;
    }
    // For an ineffective block the old contents stay while the status still reports success, so
    // only reading back reveals it. Otherwise dropping the storage is the whole erase, since a
    // missing block reads as 0xFF.
    if (!m_eraseIneffective.count(block))
        m_blocks.erase(block);
    m_status = StatusReady | StatusNotProtected;
}

// Creates the block in the erased state on first use, so callers may AND data into it at once. The
// memory belongs to m_blocks and the pointer is valid only until the block is erased. The block
// number is not checked here; callers keep it below blockCount.
std::uint8_t *NandChip::storedBlock(std::uint32_t block)
{
    auto &slot = m_blocks[block];
    if (!slot) {
        slot.reset(new std::uint8_t[fullBlockSize()]);
        std::memset(slot.get(), 0xFF, fullBlockSize());
    }
    return slot.get();
}

// Never allocates, so looking at an erased block costs no memory.
const std::uint8_t *NandChip::storedBlockOrNull(std::uint32_t block) const
{
    const auto it = m_blocks.find(block);
    return it == m_blocks.end() ? nullptr : it->second.get();
}

// Returns a copy of the stored cells, spare bytes included, without touching the register, the
// mode or the counters. A row out of range gives an erased page.
std::vector<std::uint8_t> NandChip::page(std::uint32_t row) const
{
    std::vector<std::uint8_t> bytes(m_pageSize, 0xFF);
    if (row >= m_totalPages)
        return bytes;
    if (const std::uint8_t *stored = storedBlockOrNull(row / m_geometry.pagesPerBlock))
        std::memcpy(bytes.data(), stored + std::size_t(row % m_geometry.pagesPerBlock) * m_pageSize,
                    m_pageSize);
    return bytes;
}

std::vector<std::uint8_t> NandChip::block(std::uint32_t block) const
{
    std::vector<std::uint8_t> bytes(fullBlockSize(), 0xFF);
    if (const std::uint8_t *stored = storedBlockOrNull(block))
        std::memcpy(bytes.data(), stored, bytes.size());
    return bytes;
}

void NandChip::setFactoryBad(std::uint32_t block)
{
    if (block >= m_geometry.blockCount)
        return;
    std::uint8_t *stored = storedBlock(block);
    // The marker byte is the first spare byte of a big-block page (offset 2048) and the sixth of a
    // small-block page (offset 517). It sits in ordinary cells of the first two pages, so an erase
    // that drops the block's storage removes it too.
    const std::uint32_t marker = dataBytesPerPage() + (m_geometry.bigBlock ? 0 : 5);
    for (std::uint32_t page = 0; page < 2 && page < m_geometry.pagesPerBlock; ++page)
        stored[std::size_t(page) * m_pageSize + marker] = 0x00;
}

// The change is in the stored cells, so every later load sees it until the block is erased; a
// second call with the same arguments restores the bit.
void NandChip::flipStoredBit(std::uint32_t row, std::uint32_t offset, unsigned bit)
{
    if (row >= m_totalPages || offset >= m_pageSize || bit > 7)
        return;
    std::uint8_t *stored = storedBlock(row / m_geometry.pagesPerBlock);
    stored[std::size_t(row % m_geometry.pagesPerBlock) * m_pageSize + offset] ^= std::uint8_t(1u << bit);
}

void NandChip::fillBlock(std::uint32_t block, const std::uint8_t *bytes, std::size_t length)
{
    if (block >= m_geometry.blockCount)
        return;
    std::uint8_t *stored = storedBlock(block);
    const std::size_t n = std::min<std::size_t>(length, fullBlockSize());
    // Bits are only cleared, as in a program: an erased block takes the bytes exactly, a used one
    // keeps its existing zeros. The bytes are laid out page after page with each page's spare
    // area, and anything beyond the block is ignored.
    for (std::size_t i = 0; i < n; ++i)
        stored[i] &= bytes[i];
}

} // namespace sim
