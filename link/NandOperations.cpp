// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NandOperations.h"

#include "link/ProgrammerLink.h"

#include "link/NandCycles.h"

#include <cstring>
#include <vector>

using namespace nandcycles;

namespace nandcycles {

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

} // namespace nandcycles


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

void ReadNandStatus(ProgrammerLink &link, std::uint8_t *destination)
{
    command(link, CmdStatus);
    link.ReadCycles(1, destination);
}

void NandBusyTimes::Kind::seenReady(std::uint32_t offsetUs)
{
    learnedUs = std::max(learnedUs, offsetUs);
    if (learning > 0)
        --learning;
}

void NandBusyTimes::Kind::seenBusy()
{
    learning = 4;
}

void NandBusyTimes::setLongest(std::uint32_t programUs, std::uint32_t eraseUs)
{
    if (programUs)
        program.longestUs = std::max(programUs, program.typicalUs);
    if (eraseUs)
        erase.longestUs = std::max(eraseUs, erase.typicalUs);
}

namespace nandcycles {

// The status samples an operation reads after its confirm: one after the
// learned wait, or while learning a ladder from half the typical time to
// twice the typical (or learned) time, at most the longest time.
struct StatusPlan
{
    std::uint32_t firstUs = 0;
    std::uint32_t stepUs = 0;
    unsigned samples = 1;

    explicit StatusPlan(const NandBusyTimes::Kind &t)
    {
        if (!t.polling()) {
            firstUs = t.waitUs();
            return;
        }
        firstUs = t.typicalUs / 2;
        stepUs = t.stepUs();
        const std::uint32_t last =
            std::max(firstUs, std::min(t.longestUs, 2 * std::max(t.typicalUs, t.learnedUs)));
        samples = (last - firstUs) / stepUs + 1;
    }
    // When sample i is read, counted from the confirm: the waits and the
    // samples' own cycles before it.
    std::uint32_t offsetUs(unsigned i) const
    {
        return firstUs + i * stepUs + (i * StatusSampleTicks + 47) / 48;
    }
    std::uint32_t endUs() const { return offsetUs(samples - 1); }
};

// Sends the plan's waits and status reads; `bytesPerSample` answer bytes of
// sample i land at samples + i * bytesPerSample. `status` reads one status.
template <typename ReadStatus>
void sendStatusPlan(ProgrammerLink &link, const StatusPlan &plan, std::uint8_t *samples, unsigned bytesPerSample,
                    ReadStatus &&status)
{
    link.WaitUs(plan.firstUs);
    for (unsigned i = 0; i < plan.samples; ++i) {
        if (i > 0)
            link.WaitUs(plan.stepUs);
        samples[i * bytesPerSample] = 0;
        if (bytesPerSample > 1)
            samples[i * bytesPerSample + 1] = 0;
        status(samples + i * bytesPerSample);
    }
}

// The first sample with the ready bit on byte `lane` of each sample, or
// plan.samples when none has it.
unsigned firstReadySample(const StatusPlan &plan, const std::uint8_t *samples, unsigned bytesPerSample,
                          unsigned lane)
{
    for (unsigned i = 0; i < plan.samples; ++i) {
        if (samples[i * bytesPerSample + lane] & StatusReady)
            return i;
    }
    return plan.samples;
}

// Leaves the chip of the last configuration deselected with nothing
// latched, before every read-back that ends a program or erase: the lines of
// a chip that is not being driven keep their levels, and a chip left
// selected with its command latch high would take the other chip's cycles
// for commands of its own. Its next status read selects it again.
void deselectChip(ProgrammerLink &link)
{
    const NandLineMasks &m = link.lineMasks();
    link.SetGpLevels(m.WP | m.CE);
}

// A chip whose status was busy `elapsedUs` after its confirm: waits out the
// rest of its longest time and reads the status again. The chip must be the
// one the link's lines select. False when the status did not arrive; a chip
// still busy gets a failed status.
bool settleBusyChip(ProgrammerLink &link, NandBusyTimes::Kind &t, std::uint32_t elapsedUs, std::uint8_t &status)
{
    const bool polled = t.polling();
    if (!polled)
        t.seenBusy();
    if (t.longestUs > elapsedUs)
        link.WaitUs(t.longestUs - elapsedUs);
    status = 0;
    ReadNandStatus(link, &status);
    deselectChip(link);
    if (!link.ReadBack())
        return false;
    if (!(status & StatusReady)) {
        status = StatusReady | StatusFail;
        // It has failed, but may still be busy, and a busy chip takes no
        // command but status and reset: a reset ends the operation, so the
        // next command reaches a chip that takes it. Sent with that command.
        link.SetGpLevels(link.lineMasks().WP);
        command(link, CmdReset);
        release(link);
        link.WaitUs(ResetWaitUs);
        deselectChip(link);
    } else if (polled) {
        t.seenReady(std::max(elapsedUs, t.longestUs)); // slower than the samples reached
    }
    return true;
}

// Selects one chip alone on its lane at the program and erase period.
void selectChip(ProgrammerLink &link, const NandChipGeometry &g)
{
    link.SetBusConfig(chipBus(WritePeriod, g));
    const NandLineMasks &m = link.lineMasks();
    link.SetGpOutputs(blockOutputs(m));
    link.SetGpLevels(m.WP | m.CE);
    link.SetGpLevels(m.WP);
}

// The erase's status once the chip was seen ready (or failed); 0 when it
// never arrived. The erase's commands have gone to the selected chip.
std::uint8_t eraseStatus(ProgrammerLink &link, NandBusyTimes::Kind &t)
{
    const StatusPlan plan(t);
    std::vector<std::uint8_t> samples(plan.samples);
    ProgrammerLink::AnswerBatch batch(link);
    sendStatusPlan(link, plan, samples.data(), 1, [&](std::uint8_t *at) { ReadNandStatus(link, at); });
    deselectChip(link);
    if (!link.ReadBack())
        return 0;
    const unsigned ready = firstReadySample(plan, samples.data(), 1, 0);
    if (ready < plan.samples) {
        if (plan.samples > 1)
            t.seenReady(plan.offsetUs(ready));
        return samples[ready];
    }
    std::uint8_t status = 0;
    if (!settleBusyChip(link, t, plan.endUs(), status))
        return 0;
    return status;
}

} // namespace nandcycles

std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block)
{
    NandBusyTimes times;
    return EraseNandBlock(link, g, block, times);
}

std::uint8_t EraseNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block,
                            NandBusyTimes &times)
{
    selectChip(link, g);
    command(link, CmdErase);
    addressLatch(link);
    rowBytes(link, block * g.pagesPerBlock, NandRowAddressBytes(g));
    command(link, CmdEraseConfirm);
    release(link);
    return eraseStatus(link, times.erase);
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

namespace nandcycles {

bool blankPage(const std::uint8_t *page, std::uint32_t size)
{
    for (std::uint32_t k = 0; k < size; ++k) {
        if (page[k] != 0xFF)
            return false;
    }
    return true;
}

std::size_t firstNotReady(const std::vector<std::uint8_t> &status, std::size_t first)
{
    for (std::size_t k = first; k < status.size(); ++k) {
        if (!(status[k] & StatusReady))
            return k;
    }
    return status.size();
}

// Programs pages[from..] of a block of the selected chip, status[k] receiving
// page k's status, by the rule of NandBusyTimes: while the chip's time is
// being learned one page at a time with its status polled, otherwise all of
// them with the learned wait and one status each, collected in one
// read-back. A page whose status shows the chip still busy has the chip
// waited out (it fails when busy past its longest time); the pages after it
// may have been ignored and are sent again. False when statuses did not
// arrive.
bool programPages(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t firstRow, const std::uint8_t *bytes,
                  const std::vector<std::uint32_t> &pages, std::vector<std::uint8_t> &status, std::size_t from,
                  NandBusyTimes::Kind &t)
{
    ProgrammerLink::AnswerBatch batch(link);
    std::size_t k = from;
    while (k < pages.size()) {
        const StatusPlan plan(t);
        if (plan.samples > 1) {
            std::vector<std::uint8_t> samples(plan.samples);
            ProgramNandPage(link, g, firstRow + pages[k], bytes + std::size_t(pages[k]) * g.pageSize);
            sendStatusPlan(link, plan, samples.data(), 1, [&](std::uint8_t *at) { ReadNandStatus(link, at); });
            deselectChip(link);
            if (!link.ReadBack())
                return false;
            const unsigned ready = firstReadySample(plan, samples.data(), 1, 0);
            if (ready < plan.samples) {
                t.seenReady(plan.offsetUs(ready));
                status[k] = samples[ready];
            } else if (!settleBusyChip(link, t, plan.endUs(), status[k])) {
                return false;
            } else if (status[k] & StatusFail) {
                return true;
            }
            ++k;
            continue;
        }
        for (std::size_t j = k; j < pages.size(); ++j) {
            ProgramNandPage(link, g, firstRow + pages[j], bytes + std::size_t(pages[j]) * g.pageSize);
            link.WaitUs(plan.firstUs);
            status[j] = 0;
            ReadNandStatus(link, &status[j]);
        }
        deselectChip(link);
        if (!link.ReadBack())
            return false;
        const std::size_t slow = firstNotReady(status, k);
        if (slow == pages.size())
            return true;
        if (!settleBusyChip(link, t, plan.firstUs, status[slow]))
            return false;
        if (status[slow] & StatusFail)
            return true;
        k = slow + 1;
    }
    return true;
}

NandProgramResult resultOf(const std::vector<std::uint8_t> &status)
{
    NandProgramResult result;
    for (std::uint8_t s : status)
        result.status |= s;
    return result;
}

} // namespace nandcycles

NandProgramResult ProgramNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block,
                                   const void *source)
{
    NandBusyTimes times;
    return ProgramNandBlock(link, g, block, source, times);
}

NandProgramResult ProgramNandBlock(ProgrammerLink &link, const NandChipGeometry &g, std::uint32_t block,
                                   const void *source, NandBusyTimes &times)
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

    std::vector<std::uint8_t> status(pages.size(), 0);
    const bool arrived = programPages(link, g, block * g.pagesPerBlock, bytes, pages, status, 0, times.program);
    if (!arrived)
        return {0, false}; // the statuses never arrived
    return resultOf(status);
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
    deselectChip(link);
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
    deselectChip(link);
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
