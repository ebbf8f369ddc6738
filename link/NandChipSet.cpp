// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NandChipSet.h"

#include "link/NandCycles.h"
#include "link/ProgrammerLink.h"

#include <algorithm>
#include <vector>

using namespace nandcycles;

namespace {

// Lines of both chips at once, for the interleaved pair read.
constexpr std::uint16_t PairOutputs = 0x1E1F;
constexpr std::uint16_t PairNand1Command = 0x0605;
constexpr std::uint16_t PairNand1Address = 0x0606;
constexpr std::uint16_t PairNand1Data = 0x0604;
constexpr std::uint16_t PairNand2Command = 0x140C;
constexpr std::uint16_t PairNand2Address = 0x0C0C;
constexpr std::uint16_t PairNand2Data = 0x040C;
constexpr std::uint16_t PairBothDeselected = 0x060C;

// Lets the chip move the page into its data register before the transfer:
// the same 255 ticks plus 30 us the single-chip read waits, sent as plain
// waits so that the answers of the pair read keep travelling in batches.
void pairReadWait(ProgrammerLink &link)
{
    for (int i = 0; i < 7; ++i)
        link.WaitTicks(255);
}


// Both chips load their pages together and give them in shared 16-bit
// cycles, NAND 1's byte in the low half; the block's words are then split.
bool readBlockPairInLockstep(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block1,
                             std::uint8_t *target1, std::uint32_t block2, std::uint8_t *target2)
{
    const std::size_t pageBytes = g.pageSize;
    std::vector<std::uint8_t> words(2 * pageBytes * g.pagesPerBlock);
    const std::uint32_t row1 = block1 * g.pagesPerBlock;
    const std::uint32_t row2 = block2 * g.pagesPerBlock;
    const std::uint16_t release = 0x0404;  // both selected, nothing latched
    const std::uint16_t command = 0x1405;  // and both command latches
    const std::uint16_t address = 0x0C06;  // and both address latches
    link.SetBusConfig(BusConfig(ReadPeriod).withWide());
    link.SetGpOutputs(PairOutputs);
    link.SetGpLevels(PairBothDeselected);
    link.SetGpLevels(release);
    for (std::uint32_t j = 0; j < g.pagesPerBlock; ++j) {
        link.SetGpLevels(command);
        link.WriteWord(std::uint16_t(CmdRead | CmdRead << 8));
        link.SetGpLevels(address);
        link.WriteWord(0x0000);
        if (g.bigBlock)
            link.WriteWord(0x0000);
        for (unsigned i = 0; i < NandRowAddressBytes(g); ++i)
            link.WriteWord(std::uint16_t((((row1 + j) >> (8 * i)) & 0xFF) | (((row2 + j) >> (8 * i)) & 0xFF) << 8));
        if (g.bigBlock) {
            link.SetGpLevels(command);
            link.WriteWord(std::uint16_t(CmdReadConfirm | CmdReadConfirm << 8));
        }
        link.SetGpLevels(release);
        link.WaitTicks(255);
        link.WaitUs(PageLoadWaitUs);
        link.ReadCycles(g.pageSize, words.data() + 2 * pageBytes * j);
        if (link.cancelFlag())
            break;
    }
    link.SetGpLevels(PairBothDeselected);
    link.SetBusConfig(BusConfig(ReadPeriod).withPark());
    // An auto-flush read-back that was cut short leaves the flag set; the
    // final read-back clears it, so look before it does.
    const bool cutShort = link.cancelFlag();
    if (!link.ReadBack() || cutShort)
        return false;
    const std::size_t n = pageBytes * g.pagesPerBlock;
    for (std::size_t i = 0; i < n; ++i) {
        target1[i] = words[2 * i];
        target2[i] = words[2 * i + 1];
    }
    return true;
}

// Chips that differ take their commands in turn in one pass: each chip's
// page load overlaps the other's, and the answers of both travel in shared
// read-backs.
bool readBlockPairInTurn(ProgrammerLink &link, const NandChipGeometry &g1, std::uint32_t block1,
                         void *destination1, const NandChipGeometry &g2, std::uint32_t block2,
                         void *destination2)
{
    auto *target1 = static_cast<std::uint8_t *>(destination1);
    auto *target2 = static_cast<std::uint8_t *>(destination2);
    const std::uint32_t row1 = block1 * g1.pagesPerBlock;
    const std::uint32_t row2 = block2 * g2.pagesPerBlock;

    const BusConfig lane1 = BusConfig(ReadPeriod);
    const BusConfig lane2 = BusConfig(ReadPeriod).withUpperLane();
    link.SetBusConfig(lane1);
    link.SetGpOutputs(PairOutputs);

    for (std::uint32_t j = 0; j < g1.pagesPerBlock || j < g2.pagesPerBlock; ++j) {
        const bool on1 = j < g1.pagesPerBlock;
        const bool on2 = j < g2.pagesPerBlock;
        if (on1) {
            link.SetBusConfig(lane1);
            link.SetGpLevels(PairNand1Command);
            link.WriteByte(CmdRead);
            link.SetGpLevels(PairNand1Address);
            pageReadAddress(link, g1, row1 + j);
            if (g1.bigBlock) {
                link.SetGpLevels(PairNand1Command);
                link.WriteByte(CmdReadConfirm);
            }
        }
        if (on2) {
            link.SetBusConfig(lane2);
            link.SetGpLevels(PairNand2Command);
            link.WriteByte(CmdRead);
            link.SetGpLevels(PairNand2Address);
            pageReadAddress(link, g2, row2 + j);
            if (g2.bigBlock) {
                link.SetGpLevels(PairNand2Command);
                link.WriteByte(CmdReadConfirm);
            }
        }
        pairReadWait(link);
        if (on1) {
            link.SetBusConfig(lane1);
            link.SetGpLevels(PairNand1Data);
            link.ReadCycles(g1.pageSize, target1 + std::size_t(j) * g1.pageSize);
        }
        if (on2) {
            link.SetBusConfig(lane2);
            link.SetGpLevels(PairNand2Data);
            link.ReadCycles(g2.pageSize, target2 + std::size_t(j) * g2.pageSize);
        }
        if (link.cancelFlag())
            break;
    }

    link.SetGpLevels(PairBothDeselected);
    link.SetBusConfig(lane1.withPark());
    // An auto-flush read-back that was cut short leaves the flag set; the
    // final read-back clears it, so look before it does.
    const bool cutShort = link.cancelFlag();
    return link.ReadBack() && !cutShort;
}

// Lines of both chips: WP held high, CE low for the chips taking part.
constexpr std::uint16_t PairWp = 0x0404;
constexpr std::uint16_t PairCle = 0x1001;
constexpr std::uint16_t PairAle = 0x0802;
constexpr std::uint16_t Nand1Ce = 0x0008;
constexpr std::uint16_t Nand2Ce = 0x0200;

struct PairLines
{
    std::uint16_t off; // CE of the chips not taking part

    PairLines(bool on1, bool on2) : off(std::uint16_t((on1 ? 0 : Nand1Ce) | (on2 ? 0 : Nand2Ce))) {}
    std::uint16_t release() const { return std::uint16_t(PairWp | off); }
    std::uint16_t command() const { return std::uint16_t(PairWp | PairCle | off); }
    std::uint16_t address() const { return std::uint16_t(PairWp | PairAle | off); }
};

std::uint16_t both(std::uint32_t value1, std::uint32_t value2)
{
    return std::uint16_t((value1 & 0xFF) | ((value2 & 0xFF) << 8));
}

void pairCommand(ProgrammerLink &link, const PairLines &lines, std::uint8_t value)
{
    link.SetGpLevels(lines.command());
    link.WriteWord(both(value, value));
}

void pairRows(ProgrammerLink &link, std::uint32_t row1, std::uint32_t row2, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        link.WriteWord(both(row1 >> (8 * i), row2 >> (8 * i)));
}

// Both chips' status in one 16-bit read: NAND 1's byte first.
void readPairStatus(ProgrammerLink &link, const PairLines &lines, std::uint8_t *two)
{
    pairCommand(link, lines, CmdStatus);
    link.ReadCycles(1, two);
}

// Both chips' lines driven, both deselected, 16-bit cycles at `period`.
void preparePair(ProgrammerLink &link, std::uint8_t period)
{
    link.SetBusConfig(BusConfig(period).withWide());
    link.SetGpOutputs(PairOutputs);
    link.SetGpLevels(PairBothDeselected);
}

NandChipGeometry chipOf(const NandChipGeometry &g1, const NandChipGeometry &g2, int i)
{
    return i == 0 ? g1 : g2;
}

bool alike(const NandChipGeometry &g1, const NandChipGeometry &g2)
{
    return g1.chip != g2.chip && g1.pageSize == g2.pageSize && g1.pagesPerBlock == g2.pagesPerBlock
           && g1.bigBlock == g2.bigBlock && NandRowAddressBytes(g1) == NandRowAddressBytes(g2);
}

// Erases a block of each chip at once (chips in lockstep); status[i] as
// EraseNandBlock returns it for chip i.
void eraseBlockPairInLockstep(ProgrammerLink &link, const NandChipGeometry &g1, std::uint32_t block1,
                              const NandChipGeometry &g2, std::uint32_t block2, NandBusyTimes times[2],
                              std::uint8_t status[2])
{
    // A chip whose erase time is still being learned has it learned alone.
    if (times[0].erase.polling() || times[1].erase.polling()) {
        status[0] = EraseNandBlock(link, g1, block1, times[0]);
        status[1] = EraseNandBlock(link, g2, block2, times[1]);
        return;
    }
    const PairLines lines(true, true);
    preparePair(link, WritePeriod);
    link.SetGpLevels(lines.release());
    pairCommand(link, lines, CmdErase);
    link.SetGpLevels(lines.address());
    pairRows(link, block1 * g1.pagesPerBlock, block2 * g2.pagesPerBlock, NandRowAddressBytes(g1));
    pairCommand(link, lines, CmdEraseConfirm);
    link.SetGpLevels(lines.release());
    const std::uint32_t waitUs = std::max(times[0].erase.waitUs(), times[1].erase.waitUs());
    link.WaitUs(waitUs);
    std::uint8_t two[2] = {0, 0};
    readPairStatus(link, lines, two);
    link.SetGpLevels(PairBothDeselected);
    status[0] = status[1] = 0;
    if (!link.ReadBack())
        return;
    for (int i = 0; i < 2; ++i) {
        status[i] = two[i];
        if (two[i] & StatusReady)
            continue;
        // That chip alone waits out its longest time.
        selectChip(link, chipOf(g1, g2, i));
        if (!settleBusyChip(link, times[i].erase, waitUs, status[i]))
            status[0] = status[1] = 0;
        deselectChip(link);
    }
}

// One page of the pair's program: the chips whose page holds a byte other
// than 0xFF (a blank page leaves its chip deselected).
struct PairPage
{
    std::uint32_t page;
    bool on[2];
};

std::vector<PairPage> pairPagesToProgram(const std::uint8_t *const bytes[2], const NandChipGeometry &g)
{
    std::vector<PairPage> steps;
    for (std::uint32_t i = 0; i < g.pagesPerBlock; ++i) {
        const PairPage step{i,
                            {!blankPage(bytes[0] + std::size_t(i) * g.pageSize, g.pageSize),
                             !blankPage(bytes[1] + std::size_t(i) * g.pageSize, g.pageSize)}};
        if (step.on[0] || step.on[1])
            steps.push_back(step);
    }
    return steps;
}

// Sends one page program to the chips of the step in shared 16-bit cycles,
// waits and queues both statuses into two[0..1]. Only the run from the first
// to the last byte other than 0xFF of either page travels; a chip's lane
// carries 0xFF outside its own run.
void sendPairPage(ProgrammerLink &link, const NandChipGeometry &g, const std::uint32_t rows[2],
                  const PairPage &step, const std::uint8_t *const page[2], std::uint32_t waitUs,
                  std::vector<std::uint16_t> &words, std::uint8_t *two)
{
    const std::uint32_t pageSize = g.pageSize;
    const PairLines lines(step.on[0], step.on[1]);
    std::uint32_t first = pageSize, last = 0;
    for (int c = 0; c < 2; ++c) {
        if (!step.on[c])
            continue;
        std::uint32_t f = 0;
        while (page[c][f] == 0xFF)
            ++f;
        std::uint32_t l = pageSize - 1;
        while (page[c][l] == 0xFF)
            --l;
        first = std::min(first, f);
        last = std::max(last, l);
    }
    if (!g.bigBlock && first > 0xFF)
        first = 0;
    const std::uint32_t count = last - first + 1;
    const std::uint8_t *from1 = step.on[0] ? page[0] + first : nullptr;
    const std::uint8_t *from2 = step.on[1] ? page[1] + first : nullptr;
    for (std::uint32_t i = 0; i < count; ++i)
        words[i] = std::uint16_t((from1 ? from1[i] : 0xFF) | (from2 ? from2[i] : 0xFF) << 8);

    link.SetGpLevels(lines.release());
    pairCommand(link, lines, CmdProgram);
    link.SetGpLevels(lines.address());
    link.WriteWord(both(first, first));
    if (g.bigBlock)
        link.WriteWord(both(first >> 8, first >> 8));
    pairRows(link, rows[0] + step.page, rows[1] + step.page, NandRowAddressBytes(g));
    link.SetGpLevels(lines.release());
    link.WriteCycles(count, words.data());
    pairCommand(link, lines, CmdProgramConfirm);
    link.SetGpLevels(lines.release());
    link.WaitUs(waitUs);
    readPairStatus(link, lines, two);
}

// Chip c's statuses of the pair's program by its own ready bit; a chip
// found busy goes on alone from the page it was busy with.
NandProgramResult settlePairProgram(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t row,
                                    const std::uint8_t *bytes, const std::vector<PairPage> &steps,
                                    const std::vector<std::uint8_t> &status, int c, std::uint32_t waitUs,
                                    NandBusyTimes::Kind &times)
{
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> own;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k].on[c]) {
            pages.push_back(steps[k].page);
            own.push_back(status[2 * k + std::size_t(c)]);
        }
    }
    const std::size_t slow = firstNotReady(own, 0);
    if (slow < own.size()) {
        selectChip(link, g);
        const bool arrived = settleBusyChip(link, times, waitUs, own[slow])
                             && ((own[slow] & StatusFail) || programPages(link, g, row, bytes, pages, own, slow + 1, times));
        deselectChip(link);
        if (!arrived)
            return NandProgramResult{0, false};
    }
    return resultOf(own);
}

// Programs a block of each chip at once (chips in lockstep), as
// ProgramNandBlock does for one; result[i] is chip i's.
void programBlockPairInLockstep(ProgrammerLink &link, const NandChipGeometry &g1, std::uint32_t block1,
                                const void *source1, const NandChipGeometry &g2, std::uint32_t block2,
                                const void *source2, NandBusyTimes times[2], NandProgramResult result[2])
{
    // A chip whose program time is still being learned has it learned alone.
    if (times[0].program.polling() || times[1].program.polling()) {
        result[0] = ProgramNandBlock(link, g1, block1, source1, times[0]);
        result[1] = ProgramNandBlock(link, g2, block2, source2, times[1]);
        return;
    }
    const std::uint8_t *bytes[2] = {static_cast<const std::uint8_t *>(source1),
                                    static_cast<const std::uint8_t *>(source2)};
    const std::uint32_t rows[2] = {block1 * g1.pagesPerBlock, block2 * g2.pagesPerBlock};
    const std::vector<PairPage> steps = pairPagesToProgram(bytes, g1);
    result[0] = result[1] = NandProgramResult{};
    if (steps.empty())
        return;

    const std::uint32_t waitUs = std::max(times[0].program.waitUs(), times[1].program.waitUs());
    std::vector<std::uint8_t> status(2 * steps.size(), 0);
    std::vector<std::uint16_t> words(g1.pageSize);
    ProgrammerLink::AnswerBatch batch(link);
    preparePair(link, WritePeriod);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::uint8_t *page[2] = {bytes[0] + std::size_t(steps[k].page) * g1.pageSize,
                                       bytes[1] + std::size_t(steps[k].page) * g1.pageSize};
        sendPairPage(link, g1, rows, steps[k], page, waitUs, words, &status[2 * k]);
    }
    link.SetGpLevels(PairBothDeselected);
    if (!link.ReadBack()) {
        result[0] = result[1] = NandProgramResult{0, false};
        return;
    }
    for (int c = 0; c < 2; ++c)
        result[c] = settlePairProgram(link, chipOf(g1, g2, c), rows[c], bytes[c], steps, status, c, waitUs,
                                      times[c].program);
}

} // namespace

NandChipSet::NandChipSet(const std::vector<NandChipGeometry> &chips)
    : m_size(std::min<std::size_t>(chips.size(), 2))
{
    for (std::size_t i = 0; i < m_size; ++i)
        m_chips[i] = chips[i];
    m_sideBySide = m_size == 2 && alike(m_chips[0], m_chips[1]);
}

std::size_t NandChipSet::positionOf(NandChipSelect chip) const
{
    for (std::size_t i = 0; i < m_size; ++i) {
        if (m_chips[i].chip == chip)
            return i;
    }
    return m_size;
}

bool NandChipSet::read(ProgrammerLink &link, const NandSetStep &step, std::uint8_t *const destination[2])
{
    if (m_size == 2 && step.on[0] && step.on[1]) {
        if (m_sideBySide)
            return readBlockPairInLockstep(link, m_chips[0], step.block[0], destination[0], step.block[1],
                                           destination[1]);
        return readBlockPairInTurn(link, m_chips[0], step.block[0], destination[0], m_chips[1], step.block[1],
                                   destination[1]);
    }
    for (std::size_t i = 0; i < m_size; ++i) {
        if (step.on[i] && !ReadNandBlock(link, m_chips[i], step.block[i], destination[i]))
            return false;
    }
    return true;
}

void NandChipSet::erase(ProgrammerLink &link, const NandSetStep &step, std::uint8_t status[2])
{
    if (m_sideBySide && step.on[0] && step.on[1]) {
        eraseBlockPairInLockstep(link, m_chips[0], step.block[0], m_chips[1], step.block[1], m_times, status);
        return;
    }
    for (std::size_t i = 0; i < m_size; ++i) {
        if (step.on[i])
            status[i] = EraseNandBlock(link, m_chips[i], step.block[i], m_times[i]);
    }
}

void NandChipSet::program(ProgrammerLink &link, const NandSetStep &step, const std::uint8_t *const source[2],
                          NandProgramResult result[2])
{
    if (m_sideBySide && step.on[0] && step.on[1]) {
        programBlockPairInLockstep(link, m_chips[0], step.block[0], source[0], m_chips[1], step.block[1],
                                   source[1], m_times, result);
        return;
    }
    for (std::size_t i = 0; i < m_size; ++i) {
        if (step.on[i])
            result[i] = ProgramNandBlock(link, m_chips[i], step.block[i], source[i], m_times[i]);
    }
}

bool NandChipSet::readMarkers(ProgrammerLink &link, std::size_t i, std::uint32_t firstBlock, std::uint32_t count,
                              std::uint8_t *markers)
{
    return ReadNandBadBlockMarkers(link, m_chips[i], firstBlock, count, markers);
}
