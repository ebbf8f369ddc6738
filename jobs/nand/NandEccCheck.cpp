// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandEccCheck.h"

#include "files/JobFiles.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// Checks a raw dump page by page against its ECC and gathers the findings in an EccReport and, if
// asked, a ChipMap. checkDumpEcc() settles the layout, reads the file in large pieces and hands
// each whole page to a DumpEccWalk, which numbers the pages by counting them. Pages must therefore
// arrive in file order with none left out, or later findings land on the wrong block. The walk
// keeps references to the layout, chip and report, which have to outlive it.
const EccLayout *dumpEccLayout(const NandChipParams &chip)
{
    if (!chip.raw)
        return nullptr;
    const std::uint32_t data = chip.bigBlock ? 2048 : 512;
    return hammingLayoutFor(data, nandPageSize(chip.bigBlock, true) - data);
}

namespace {

// What the pages of one block showed, for its cell of the map.
struct BlockTally
{
    std::uint32_t pages = 0;
    std::uint32_t erased = 0;
    bool corrected = false;
    bool uncorrectable = false;
    bool marked = false;

    // Erased needs every page of the block erased, so 63 of 64 leaves it Good. The other findings
    // are merged through strongerState(), so the order of these tests does not decide which one
    // shows.
    BlockState state(std::uint32_t pagesPerBlock) const
    {
        BlockState s = BlockState::Good;
        if (erased == pagesPerBlock)
            s = BlockState::Erased;
        if (marked)
            s = strongerState(s, BlockState::FactoryBad);
        if (corrected)
            s = strongerState(s, BlockState::Corrected);
        if (uncorrectable)
            s = strongerState(s, BlockState::Uncorrectable);
        return s;
    }
};

// The walk over a dump's pages in file order: each page's finding goes into
// the report and, a whole block at a time, into the map.
class DumpEccWalk
{
public:
    DumpEccWalk(const EccLayout &layout, const NandChipParams &chip, EccReport &report, ChipMap *map)
        : m_layout(layout), m_chip(chip), m_report(report), m_map(map), m_mapChip(int(chip.chipIndex) + 1),
          // The maker's mark: a spare byte of a block's first two pages.
          m_markerAt(layout.badBlockOffset)
    {
        // The chip has to be in the map before the first page, since tally() uses the result of
        // find() without a null check.
        if (m_map)
            m_map->addChip(nandMapLayout(m_mapChip, chip.blockCount, chip.blockStart, chip.blockSize,
                                         chip.pagesPerBlock));
    }

    void checkNextPage(const std::uint8_t *bytes)
    {
        const PageEcc ecc = checkPage(m_layout, bytes);
        ++m_report.pages;
        m_report.maxFlips = std::max(m_report.maxFlips, ecc.maxFlips);
        // Example: with blockStart 10 and 64 pages per block, page index 130 is page 2 of block
        // 12. The index is 64 bits wide and advances only after both values are taken.
        const auto block = std::uint32_t(m_chip.blockStart + m_pageIndex / m_chip.pagesPerBlock);
        const auto page = std::uint32_t(m_pageIndex % m_chip.pagesPerBlock);
        ++m_pageIndex;
        if (m_map)
            tally(block, page, bytes, ecc);
        record(block, page, ecc);
    }

private:
    // The page's part of its block's cell, marked once the block is whole.
    void tally(std::uint32_t block, std::uint32_t page, const std::uint8_t *bytes, const PageEcc &ecc)
    {
        // Gathers until the block's last page. A block cut off by the end of the file never
        // reaches the full count, so its cell is left unmarked although its pages are in the
        // report.
        ++m_tally.pages;
        m_tally.erased += ecc.erased ? 1 : 0;
        m_tally.corrected = m_tally.corrected || ecc.state == PageEcc::State::Corrected;
        m_tally.uncorrectable = m_tally.uncorrectable || ecc.state == PageEcc::State::Uncorrectable;
        // The marker offset counts from the start of the raw page, data included. Only pages 0 and
        // 1 are looked at, as other pages may hold anything there.
        m_tally.marked = m_tally.marked || (page < 2 && bytes[m_markerAt] != 0xFF);
        if (m_tally.pages < m_chip.pagesPerBlock)
            return;
        // cellOf() is negative for a block the map has no cell for, and such a block is passed
        // over.
        if (const std::int64_t cell = m_map->find(m_mapChip)->layout.cellOf(block); cell >= 0)
            m_map->mark(m_mapChip, std::uint32_t(cell), 1, m_tally.state(m_chip.pagesPerBlock));
        m_tally = BlockTally();
    }

    // Erased pages are a part of the clean count, not a class beside it: clean, corrected and
    // uncorrectable add up to the pages checked.
    void record(std::uint32_t block, std::uint32_t page, const PageEcc &ecc)
    {
        EccReport &report = m_report;
        if (ecc.state == PageEcc::State::Clean) {
            ++report.clean;
            report.erased += ecc.erased ? 1 : 0;
            return;
        }
        const bool corrected = ecc.state == PageEcc::State::Corrected;
        (corrected ? report.corrected : report.uncorrectable) += 1;
        // Only the list is capped; the totals above go on counting past KeptPages.
        if (report.listed.size() < EccReport::KeptPages)
            report.listed.push_back(EccPage{block, page, ecc});
        // Comparing with the last entry is enough because block numbers never go down: bad pages 3
        // and 7 of block 12 share one entry.
        if (report.blocks.empty() || report.blocks.back().block != block) {
            ++report.blocksNotClean;
            if (report.blocks.size() < EccReport::KeptBlocks)
                report.blocks.push_back(EccBlock{block, 0, 0});
        }
        // Tested again because a full list gets no new entry, and its last one then belongs to an
        // earlier block.
        if (report.blocks.back().block == block)
            (corrected ? report.blocks.back().corrected : report.blocks.back().uncorrectable) += 1;
    }

    const EccLayout &m_layout;
    const NandChipParams &m_chip;
    EccReport &m_report;
    ChipMap *m_map;
    const int m_mapChip;
    const std::uint32_t m_markerAt;
    std::uint64_t m_pageIndex = 0;
    BlockTally m_tally;
};

// The layout of a chip's dump, or null with *error set when it has none.
const EccLayout *checkedLayout(const NandChipParams &chip, QString *error)
{
    const EccLayout *layout = dumpEccLayout(chip);
    if (!layout) {
        *error = chip.raw ? QStringLiteral("no ECC layout is known for these pages")
                          : QStringLiteral("the dump must hold the spare areas (Raw), where the ECC is kept");
        return nullptr;
    }
    // checkNextPage() divides by this value, so zero has to be refused before the walk starts.
    if (chip.pagesPerBlock == 0) {
        *error = QStringLiteral("pages per block must not be 0");
        return nullptr;
    }
    return layout;
}

} // namespace

bool checkDumpEcc(const QString &path, NandChipParams chip, EccReport &report, QString *error, ChipMap *map,
                  const std::function<void(std::uint64_t)> &progress, const EccLayout *given)
{
    const EccLayout *layout = checkedLayout(chip, error);
    if (!layout)
        return false;
    // A given layout replaces the chip's own but does not excuse it: a chip without a Hamming
    // layout has already been refused. Only the total page size has to agree, since that is what
    // cuts the file into pages.
    if (given) {
        if (given->rawPageBytes() != layout->rawPageBytes()) {
            *error = QStringLiteral("the layout %1 is for pages of %2 + %3 bytes, the dump's are %4 + %5")
                         .arg(QString::fromUtf8(given->name))
                         .arg(given->dataBytes).arg(given->spareBytes)
                         .arg(layout->dataBytes).arg(layout->spareBytes);
            return false;
        }
        layout = given;
    }
    QFile file(path);
    FileError openError;
    if (!openRegularFile(file, &openError)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, openError.reason);
        return false;
    }
    // Cleared only once the file is open, so an earlier refusal leaves the caller's report as it
    // was. A read error further on leaves it partly filled.
    report = EccReport();
    report.layout = QString::fromUtf8(layout->name);
    report.strength = layout->strength;
    DumpEccWalk walk(*layout, chip, report, map);

    const std::uint32_t pageSize = layout->dataBytes + layout->spareBytes;
    // Whole pages per read: large reads keep the disk out of the way.
    const std::uint32_t pagesPerRead = std::max<std::uint32_t>(1, (4u << 20) / pageSize);
    // With pages of 2048 + 64 bytes, 4194304 / 2112 gives 1985 pages, a buffer of 4192320 bytes. A
    // page larger than 4 MiB would still get room for one.
    QByteArray buffer(int(pagesPerRead * pageSize), Qt::Uninitialized);
    std::uint64_t bytesChecked = 0;
    qint64 carried = 0; // bytes of an unfinished page kept at the buffer's start
    for (;;) {
        // The carried bytes are always less than a page, so there is room left to read into and a
        // result of 0 means the end of the file, not a full buffer.
        const qint64 got = file.read(buffer.data() + carried, buffer.size() - carried);
        if (got < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        const qint64 have = carried + got;
        const qint64 whole = have / pageSize;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer.constData());
        for (qint64 p = 0; p < whole; ++p)
            walk.checkNextPage(bytes + p * pageSize);
        bytesChecked += std::uint64_t(whole) * pageSize;
        // A read may end inside a page: 5000 bytes at 2112 a page give 2 whole pages and carry 776
        // to the front, where the next read completes them.
        carried = have - whole * pageSize;
        if (carried > 0)
            std::memmove(buffer.data(), buffer.constData() + whole * pageSize, std::size_t(carried));
        if (progress)
            progress(bytesChecked);
        if (got == 0)
            break;
    }
    report.trailingBytes = std::uint64_t(carried);
    return true;
}
