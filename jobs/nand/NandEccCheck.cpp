// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandEccCheck.h"

#include "files/JobFiles.h"

#include <QFile>

#include <algorithm>
#include <cstring>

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

} // namespace

bool checkDumpEcc(const QString &path, NandChipParams chip, EccReport &report, QString *error, ChipMap *map,
                  const std::function<void(std::uint64_t)> &progress)
{
    const EccLayout *layout = dumpEccLayout(chip);
    if (!layout) {
        *error = chip.raw ? QStringLiteral("no ECC layout is known for these pages")
                          : QStringLiteral("the dump must hold the spare areas (Raw), where the ECC is kept");
        return false;
    }
    if (chip.pagesPerBlock == 0) {
        *error = QStringLiteral("pages per block must not be 0");
        return false;
    }
    QFile file(path);
    FileError openError;
    if (!openRegularFile(file, &openError)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, openError.reason);
        return false;
    }
    report = EccReport();
    report.layout = QLatin1String(layout->name);
    const int mapChip = int(chip.chipIndex) + 1;
    if (map)
        map->addChip(nandMapLayout(mapChip, chip.blockCount, chip.blockStart, chip.blockSize, chip.pagesPerBlock));
    // The maker's mark: a spare byte of a block's first two pages.
    const std::uint32_t markerAt = layout->dataBytes + (chip.bigBlock ? 0 : 5);
    BlockTally tally;

    const std::uint32_t pageSize = layout->dataBytes + layout->spareBytes;
    // Whole pages per read: large reads keep the disk out of the way.
    const std::uint32_t pagesPerRead = std::max<std::uint32_t>(1, (4u << 20) / pageSize);
    QByteArray buffer(int(pagesPerRead * pageSize), Qt::Uninitialized);
    std::uint64_t pageIndex = 0;
    std::uint64_t bytesChecked = 0;
    qint64 carried = 0; // bytes of an unfinished page kept at the buffer's start
    for (;;) {
        const qint64 got = file.read(buffer.data() + carried, buffer.size() - carried);
        if (got < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        const qint64 have = carried + got;
        const qint64 whole = have / pageSize;
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer.constData());
        for (qint64 p = 0; p < whole; ++p, ++pageIndex) {
            const PageEcc ecc = checkPage(*layout, bytes + p * pageSize);
            ++report.pages;
            const auto block = std::uint32_t(chip.blockStart + pageIndex / chip.pagesPerBlock);
            const auto page = std::uint32_t(pageIndex % chip.pagesPerBlock);
            if (map) {
                ++tally.pages;
                tally.erased += ecc.erased ? 1 : 0;
                tally.corrected = tally.corrected || ecc.state == PageEcc::State::Corrected;
                tally.uncorrectable = tally.uncorrectable || ecc.state == PageEcc::State::Uncorrectable;
                tally.marked = tally.marked || (page < 2 && bytes[p * pageSize + markerAt] != 0xFF);
                if (tally.pages == chip.pagesPerBlock) {
                    if (const std::int64_t cell = map->find(mapChip)->layout.cellOf(block); cell >= 0)
                        map->mark(mapChip, std::uint32_t(cell), 1, tally.state(chip.pagesPerBlock));
                    tally = BlockTally();
                }
            }
            if (ecc.state == PageEcc::State::Clean) {
                ++report.clean;
                report.erased += ecc.erased ? 1 : 0;
                continue;
            }
            const bool corrected = ecc.state == PageEcc::State::Corrected;
            (corrected ? report.corrected : report.uncorrectable) += 1;
            if (report.listed.size() < EccReport::KeptPages)
                report.listed.push_back(EccPage{block, page, ecc});
            if (report.blocks.empty() || report.blocks.back().block != block) {
                ++report.blocksNotClean;
                if (report.blocks.size() < EccReport::KeptBlocks)
                    report.blocks.push_back(EccBlock{block, 0, 0});
            }
            if (report.blocks.back().block == block)
                (corrected ? report.blocks.back().corrected : report.blocks.back().uncorrectable) += 1;
        }
        bytesChecked += std::uint64_t(whole) * pageSize;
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
