// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NandOperations.h"

#include "link/ProgrammerLink.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t CmdRead = 0x00;
constexpr std::uint8_t CmdReadSpare = 0x50;
constexpr std::uint8_t CmdReadConfirm = 0x30;
constexpr std::uint8_t CmdProgram = 0x80;
constexpr std::uint8_t CmdProgramConfirm = 0x10;
constexpr std::uint8_t CmdErase = 0x60;
constexpr std::uint8_t CmdEraseConfirm = 0xD0;
constexpr std::uint8_t CmdStatus = 0x70;
constexpr std::uint8_t CmdReadId = 0x90;
constexpr std::uint8_t CmdReadParameterPage = 0xEC;
constexpr std::uint8_t CmdReset = 0xFF;

// The chips' busy times. Nothing watches the ready/busy line, so the board
// waits: a page load (tR) is at most 25 us on common parts, an erase (tBERS)
// at most 3 ms; a page program (tPROG) is typically 200-250 us and at most
// 700 us. Programs wait the typical time and have the ready bit of their
// status checked (see ProgramNandBlock).
constexpr std::uint32_t PageLoadWaitUs = 30;
constexpr std::uint32_t ProgramWaitUs = 250;
constexpr std::uint32_t ProgramLongestUs = 700;
constexpr std::uint32_t EraseRecheckUs = 1000;
constexpr std::uint8_t StatusFail = 0x01;
constexpr std::uint8_t StatusReady = 0x40;

constexpr std::uint8_t ReadPeriod = 5;
constexpr std::uint8_t WritePeriod = 10;

// Lines of both chips at once, for the interleaved pair read.
constexpr std::uint16_t PairOutputs = 0x1E1F;
constexpr std::uint16_t PairNand1Command = 0x0605;
constexpr std::uint16_t PairNand1Address = 0x0606;
constexpr std::uint16_t PairNand1Data = 0x0604;
constexpr std::uint16_t PairNand2Command = 0x140C;
constexpr std::uint16_t PairNand2Address = 0x0C0C;
constexpr std::uint16_t PairNand2Data = 0x040C;
constexpr std::uint16_t PairBothDeselected = 0x060C;

// The bus of a chip's cycles: 8 bits, on the lane of the chip.
BusConfig chipBus(std::uint8_t period, const NandChipGeometry &chip)
{
    return BusConfig(period).withUpperLane(chip.chip == NandChipSelect::Nand2);
}

std::uint16_t blockOutputs(const NandLineMasks &m)
{
    return m.CLE | m.ALE | NandSpareLineMask | m.WP | m.CE;
}

void command(ProgrammerLink &link, std::uint8_t value)
{
    const NandLineMasks &m = link.lineMasks();
    link.SetGpLevels(m.CLE | m.WP);
    link.WriteByte(value);
}

void addressLatch(ProgrammerLink &link)
{
    const NandLineMasks &m = link.lineMasks();
    link.SetGpLevels(m.ALE | m.WP);
}

void release(ProgrammerLink &link)
{
    link.SetGpLevels(link.lineMasks().WP);
}

void rowBytes(ProgrammerLink &link, std::uint32_t row, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        link.WriteByte(static_cast<std::uint8_t>(row >> (8 * i)));
}

// Column and row of a page read. Small-block chips take a single column byte
// and no confirm command; the row takes as many bytes as the chip's size needs.
void pageReadAddress(ProgrammerLink &link, const NandChipGeometry &chip, std::uint32_t row)
{
    link.WriteByte(0x00);
    if (chip.bigBlock)
        link.WriteByte(0x00);
    rowBytes(link, row, NandRowAddressBytes(chip));
}

// Lets the chip move the page into its data register before the transfer:
// the same 255 ticks plus 30 us the single-chip read waits, sent as plain
// waits so that the answers of the pair read keep travelling in batches.
void pairReadWait(ProgrammerLink &link)
{
    for (int i = 0; i < 7; ++i)
        link.WaitTicks(255);
}

} // namespace

unsigned NandRowAddressBytes(const NandChipGeometry &g)
{
    const std::uint32_t totalPages = g.pagesPerBlock * g.blockCount;
    if (totalPages <= 0xFFFF)
        return 2;
    if (totalPages <= 0xFFFFFF)
        return 3;
    return 4;
}

bool ReadNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block, void *destination)
{
    auto *target = static_cast<std::uint8_t *>(destination);

    link.SetBusConfig(chipBus(ReadPeriod, g));
    const NandLineMasks &m = link.lineMasks();
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);

    // The pages' reads pile up in the stream and their answers come home
    // several pages at a time, whenever the auto-flush rule fires.
    const std::uint32_t firstRow = block * g.pagesPerBlock;
    for (std::uint32_t i = 0; i < g.pagesPerBlock; ++i) {
        command(link, CmdRead);
        addressLatch(link);
        pageReadAddress(link, g, firstRow + i);
        if (g.bigBlock)
            command(link, CmdReadConfirm);
        release(link);
        link.WaitTicks(255);
        link.WaitUs(PageLoadWaitUs);
        link.ReadCycles(g.pageSize, target + std::size_t(i) * g.pageSize);
        if (link.cancelFlag())
            break;
    }

    // Leave the chip deselected also after a cancel. An auto-flush read-back
    // that was cut short leaves the flag set; look before the last read-back
    // clears it.
    link.SetGpLevels(m.WP | m.CE);
    const bool cutShort = link.cancelFlag();
    return link.ReadBack() && !cutShort;
}

bool ReadNandBlockPair(ProgrammerLink &link, const NandChipGeometry &g1, std::uint32_t block1,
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

void ReadNandStatus(ProgrammerLink &link, std::uint8_t *destination)
{
    command(link, CmdStatus);
    link.ReadCycles(1, destination);
}

std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block)
{
    link.SetBusConfig(chipBus(WritePeriod, g));
    const NandLineMasks &m = link.lineMasks();
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);

    command(link, CmdErase);
    addressLatch(link);
    rowBytes(link, block * g.pagesPerBlock, NandRowAddressBytes(g));
    command(link, CmdEraseConfirm);
    release(link);

    link.WaitTicks(255);
    link.DelayMs(3);

    // A status without the ready bit is not the erase's result yet: a slow
    // chip gets a few more milliseconds before it counts as failed.
    std::uint8_t status = 0;
    for (int round = 0; round < 8; ++round) {
        status = 0;
        ReadNandStatus(link, &status);
        if (!link.ReadBack())
            return 0;
        if (status & StatusReady)
            return status;
        link.WaitUs(EraseRecheckUs);
    }
    return status | StatusFail;
}

void ProgramNandPage(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t page, const void *source)
{
    const auto *bytes = static_cast<const std::uint8_t *>(source);

    link.SetBusConfig(chipBus(WritePeriod, g));

    std::uint16_t first = 0;
    while (first < g.pageSize && bytes[first] == 0xFF)
        ++first;
    std::uint16_t last = g.pageSize - 1;
    while (last > first && bytes[last] == 0xFF)
        --last;
    // A small-block chip takes one column byte, which reaches only the first
    // half of the page; a run starting beyond it is sent from column 0 (the
    // leading 0xFF bytes leave the page unchanged) rather than landing 256 or
    // 512 bytes early.
    if (!g.bigBlock && first > 0xFF)
        first = 0;

    release(link);
    command(link, CmdProgram);
    addressLatch(link);
    link.WriteByte(static_cast<std::uint8_t>(first & 0xFF));
    if (g.bigBlock)
        link.WriteByte(static_cast<std::uint8_t>(first >> 8));
    rowBytes(link, page, NandRowAddressBytes(g));
    release(link);
    link.WriteCycles(std::uint32_t(last) - first + 1, bytes + first);
    command(link, CmdProgramConfirm);
    release(link);
}

namespace {

bool blankPage(const std::uint8_t *page, std::uint32_t size)
{
    for (std::uint32_t k = 0; k < size; ++k) {
        if (page[k] != 0xFF)
            return false;
    }
    return true;
}

// Sends the programs of pages[first..] of a block, each followed by the given
// wait and a status read into status[k]; the caller reads back.
void sendPagePrograms(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t firstRow,
                      const std::uint8_t *bytes, const std::vector<std::uint32_t> &pages, std::size_t first,
                      std::uint32_t waitUs, std::vector<std::uint8_t> &status)
{
    for (std::size_t k = first; k < pages.size(); ++k) {
        ProgramNandPage(link, g, firstRow + pages[k], bytes + std::size_t(pages[k]) * g.pageSize);
        link.WaitUs(waitUs);
        status[k] = 0;
        ReadNandStatus(link, &status[k]);
    }
}

std::size_t firstNotReady(const std::vector<std::uint8_t> &status, std::size_t first)
{
    for (std::size_t k = first; k < status.size(); ++k) {
        if (!(status[k] & StatusReady))
            return k;
    }
    return status.size();
}

} // namespace

NandProgramResult ProgramNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block,
                                   const void *source)
{
    const auto *bytes = static_cast<const std::uint8_t *>(source);

    // The lines of the chip being programmed; in a flash job these are also
    // the masks of the last configuration (the erase of the same chip).
    const NandLineMasks &m = nandLineMasks(g.chip);
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);

    std::vector<std::uint32_t> pages;
    for (std::uint32_t i = 0; i < g.pagesPerBlock; ++i) {
        if (!blankPage(bytes + std::size_t(i) * g.pageSize, g.pageSize))
            pages.push_back(i);
    }
    if (pages.empty())
        return {};

    // Each page waits the chip's typical program time on the board and then
    // has its status read; the block's commands leave in large transfers and
    // its status bytes come back in one read-back. A status without the ready
    // bit means the chip was still programming that page when the next one's
    // commands came, and ignored them: the board waits the longest program
    // time and the pages after it are sent again, waiting that long each
    // (pages that did get programmed take the same bytes again, which leaves
    // them as they are). A chip not ready even then counts as failed.
    const std::uint32_t firstRow = block * g.pagesPerBlock;
    std::vector<std::uint8_t> status(pages.size(), 0);
    ProgrammerLink::AnswerBatch batch(link);
    sendPagePrograms(link, g, firstRow, bytes, pages, 0, ProgramWaitUs, status);
    if (!link.ReadBack())
        return {0, false}; // the statuses never arrived
    const std::size_t slow = firstNotReady(status, 0);
    if (slow < pages.size()) {
        link.WaitUs(ProgramLongestUs);
        std::uint8_t settled = 0;
        ReadNandStatus(link, &settled);
        sendPagePrograms(link, g, firstRow, bytes, pages, slow + 1, ProgramLongestUs, status);
        if (!link.ReadBack())
            return {0, false};
        status[slow] = settled;
        if (firstNotReady(status, slow) < pages.size())
            return {std::uint8_t(StatusFail | StatusReady), true};
    }

    NandProgramResult result;
    for (std::uint8_t s : status)
        result.status |= s;
    return result;
}

namespace {

// Selects one chip for a short command: its lane at the slow period, its lines
// driven, CE pulled low with nothing latched.
void selectForCommand(ProgrammerLink &link, NandChipSelect chip)
{
    link.SetBusConfig(BusConfig(WritePeriod).withUpperLane(chip == NandChipSelect::Nand2));
    const NandLineMasks &m = link.lineMasks();
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);
}

void deselect(ProgrammerLink &link)
{
    const NandLineMasks &m = link.lineMasks();
    link.SetGpLevels(m.WP | m.CE);
}

// A command with one address byte, then count bytes read after the wait.
bool commandAndRead(ProgrammerLink &link, NandChipSelect chip, std::uint8_t value, std::uint8_t address,
                    std::uint16_t waitUs, std::uint8_t *destination, std::uint32_t count)
{
    selectForCommand(link, chip);
    command(link, value);
    addressLatch(link);
    link.WriteByte(address);
    release(link);
    link.WaitTicks(255);
    if (waitUs)
        link.DelayUs(waitUs);
    link.ReadCycles(count, destination);
    deselect(link);
    return link.ReadBack();
}

} // namespace

void ResetNandChip(ProgrammerLink &link, NandChipSelect chip)
{
    selectForCommand(link, chip);
    command(link, CmdReset);
    release(link);
    // Up to 1 ms for the first reset after power-on.
    link.DelayMs(1);
    deselect(link);
    link.FlushCommands();
}

bool ReadNandId(ProgrammerLink &link, NandChipSelect chip, std::uint8_t address, std::uint8_t *destination,
                std::uint32_t count)
{
    return commandAndRead(link, chip, CmdReadId, address, 0, destination, count);
}

bool ReadNandParameterPage(ProgrammerLink &link, NandChipSelect chip, std::uint8_t *destination,
                           std::uint32_t length)
{
    // Nothing watches the chip's ready/busy line: wait longer than any chip
    // takes to load its parameter page.
    return commandAndRead(link, chip, CmdReadParameterPage, 0x00, 200, destination, length);
}

std::uint32_t NandBadBlockMarkerColumn(const NandChipGeometry &g)
{
    return g.bigBlock ? 2048 : 512 + 5;
}

bool ReadNandBadBlockMarkers(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t firstBlock,
                             std::uint32_t count, std::uint8_t *markers)
{
    const std::uint32_t column = NandBadBlockMarkerColumn(g);
    const std::uint32_t pages = g.pagesPerBlock < 2 ? g.pagesPerBlock : 2;

    link.SetBusConfig(chipBus(ReadPeriod, g));
    const NandLineMasks &m = link.lineMasks();
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);

    // One byte per page: the answers are collected over many blocks and come
    // home in few read-backs.
    ProgrammerLink::AnswerBatch batch(link);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t firstRow = (firstBlock + i) * g.pagesPerBlock;
        markers[2 * i + 1] = 0xFF;
        for (std::uint32_t page = 0; page < pages; ++page) {
            if (g.bigBlock) {
                command(link, CmdRead);
                addressLatch(link);
                link.WriteByte(static_cast<std::uint8_t>(column & 0xFF));
                link.WriteByte(static_cast<std::uint8_t>(column >> 8));
                rowBytes(link, firstRow + page, NandRowAddressBytes(g));
                command(link, CmdReadConfirm);
            } else {
                // The spare-area pointer takes the column within the spare area.
                command(link, CmdReadSpare);
                addressLatch(link);
                link.WriteByte(static_cast<std::uint8_t>(column - 512));
                rowBytes(link, firstRow + page, NandRowAddressBytes(g));
            }
            release(link);
            link.WaitTicks(255);
            link.WaitUs(PageLoadWaitUs);
            link.ReadCycles(1, markers + 2 * i + page);
        }
        if (link.cancelFlag())
            break;
    }
    // A small-page chip keeps the spare-area pointer for later reads and
    // programs: point it back at the start of the page.
    if (!g.bigBlock)
        command(link, CmdRead);
    link.SetGpLevels(m.WP | m.CE);
    const bool cutShort = link.cancelFlag();
    return link.ReadBack() && !cutShort;
}
