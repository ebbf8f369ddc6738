// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/ChipMap.h"

#include <algorithm>

// Keeps a state for each mapped block and converts between blocks or addresses and cells.
// ChipMapBatch gathers marks into runs and take() hands them out as a ChipMapUpdate, which
// ChipMap::apply unpacks into addChip and mark. A chip must be laid out before its marks arrive,
// as marks for an unknown chip are dropped. The per-chip counts change together with the states,
// so counts() need not walk the cells.
const char *blockStateName(BlockState state)
{
    switch (state) {
    case BlockState::NotReached:
        return "not-reached";
    case BlockState::Good:
        return "good";
    case BlockState::Erased:
        return "erased";
    case BlockState::FactoryBad:
        return "factory-bad";
    case BlockState::Corrected:
        return "corrected";
    case BlockState::Unstable:
        return "unstable";
    case BlockState::Differs:
        return "differs";
    case BlockState::Failed:
        return "failed";
    case BlockState::Uncorrectable:
        return "uncorrectable";
    }
    return "";
}

std::int64_t ChipMapLayout::cellOf(std::uint32_t where) const
{
    if (!isNor()) {
        // The first test also guards the subtraction, which would wrap for a block before
        // firstBlock.
        if (where < firstBlock || where - firstBlock >= cellCount)
            return -1;
        return std::int64_t(where - firstBlock);
    }
    // Finds the first block that starts beyond the address, so the one before it is the only
    // candidate. This relies on ascending addresses.
    const auto after = std::upper_bound(addresses.begin(), addresses.end(), where);
    if (after == addresses.begin())
        return -1;
    const auto cell = std::size_t(after - addresses.begin() - 1);
    // The candidate may end before the address: with a block at 0 of size 0x8000 and the next at
    // 0x10000, 0x9000 lies in neither. The sum is 64-bit because a block at 0xFFFF0000 of 0x10000
    // bytes ends at 2^32.
    if (std::uint64_t(where) >= std::uint64_t(addresses[cell]) + sizes[cell])
        return -1;
    return std::int64_t(cell);
}

// The cell must be below cellCount; neither this nor the two lookups after it check the index.
std::uint32_t ChipMapLayout::placeOf(std::uint32_t cell) const
{
    return isNor() ? addresses[cell] : firstBlock + cell;
}

std::uint64_t ChipMapLayout::offsetOf(std::uint32_t cell) const
{
    // Widened before multiplying: block 40000 of 131072 bytes starts at 5242880000, beyond 32
    // bits.
    return isNor() ? addresses[cell] : std::uint64_t(firstBlock + cell) * blockBytes;
}

std::uint32_t ChipMapLayout::bytesOf(std::uint32_t cell) const
{
    return isNor() ? sizes[cell] : blockBytes;
}

ChipMapLayout nandMapLayout(int chip, std::uint32_t blockCount, std::uint32_t rangeStart, std::uint32_t blockBytes,
                            std::uint32_t pagesPerBlock)
{
    ChipMapLayout layout;
    layout.chip = chip;
    layout.blockBytes = blockBytes;
    layout.pagesPerBlock = pagesPerBlock;
    // A chip that fits is mapped from block 0, and rangeStart plays no part.
    if (blockCount <= ChipMap::MaxCells) {
        layout.cellCount = blockCount;
    } else {
        layout.firstBlock = rangeStart;
        // The inner min keeps the subtraction from wrapping; a range that starts past the chip
        // gets no cells. With 20000000 blocks and a start of 10000000, the remaining 10000000
        // cells are mapped.
        layout.cellCount = std::min(ChipMap::MaxCells, blockCount - std::min(rangeStart, blockCount));
    }
    return layout;
}

const ChipMap::Chip *ChipMap::find(int chip) const
{
    for (const Chip &c : m_chips)
        if (c.layout.chip == chip)
            return &c;
    return nullptr;
}

ChipMap::Chip *ChipMap::findChip(int chip)
{
    // Shares the const lookup; casting const away is allowed because this object is not const
    // here.
    return const_cast<Chip *>(static_cast<const ChipMap *>(this)->find(chip));
}

void ChipMap::addChip(const ChipMapLayout &layout)
{
    Chip fresh;
    fresh.layout = layout;
    if (fresh.layout.isNor()) {
        // A NOR list that disagrees with its count is held to the shorter.
        const std::size_t listed = std::min(layout.addresses.size(), layout.sizes.size());
        fresh.layout.cellCount = std::uint32_t(std::min<std::size_t>(listed, layout.cellCount));
        fresh.layout.addresses.resize(fresh.layout.cellCount);
        fresh.layout.sizes.resize(fresh.layout.cellCount);
    }
    fresh.layout.cellCount = std::min(fresh.layout.cellCount, MaxCells);
    fresh.states.assign(fresh.layout.cellCount, BlockState::NotReached);
    // Starts the rule that mark() keeps: a chip's counts add up to its number of cells.
    fresh.counts[std::size_t(BlockState::NotReached)] = fresh.layout.cellCount;
    // Laying out a known chip again discards its marks.
    if (Chip *old = findChip(layout.chip)) {
        *old = std::move(fresh);
        return;
    }
    // Inserting before the first higher number keeps the order. It may move the chips, so pointers
    // from find() do not outlive this call.
    const auto at = std::find_if(m_chips.begin(), m_chips.end(),
                                 [&](const Chip &c) { return c.layout.chip > layout.chip; });
    m_chips.insert(at, std::move(fresh));
}

void ChipMap::mark(int chip, std::uint32_t firstCell, std::uint32_t cellCount, BlockState state)
{
    Chip *c = findChip(chip);
    if (!c || firstCell >= c->states.size())
        return;
    // The sum is taken in size_t so that, where that is 64 bits wide, a large cellCount cannot
    // wrap past the clamp.
    const std::size_t end = std::min<std::size_t>(c->states.size(), std::size_t(firstCell) + cellCount);
    for (std::size_t i = firstCell; i < end; ++i) {
        const BlockState old = c->states[i];
        const BlockState now = strongerState(old, state);
        if (now == old)
            continue;
        --c->counts[std::size_t(old)];
        ++c->counts[std::size_t(now)];
        c->states[i] = now;
    }
}

void ChipMap::apply(const ChipMapUpdate &update)
{
    // Layouts come first, since a run needs its chip and a later layout would wipe the marks.
    for (const ChipMapLayout &layout : update.chips)
        addChip(layout);
    for (const BlockMarkRun &run : update.runs)
        mark(run.chip, run.firstCell, run.cellCount, run.state);
}

void ChipMap::merge(const ChipMap &other)
{
    for (const Chip &theirs : other.m_chips) {
        Chip *ours = findChip(theirs.layout.chip);
        // Cells can be combined one by one only if both maps number them alike. Otherwise this
        // chip's own states are given up for the other map's.
        if (!ours || ours->layout.firstBlock != theirs.layout.firstBlock
            || ours->layout.cellCount != theirs.layout.cellCount || ours->layout.addresses != theirs.layout.addresses) {
            addChip(theirs.layout);
            ours = findChip(theirs.layout.chip);
        }
        for (std::uint32_t i = 0; i < theirs.layout.cellCount; ++i)
            if (theirs.states[i] != BlockState::NotReached)
                mark(theirs.layout.chip, i, 1, theirs.states[i]);
    }
}

std::array<std::uint64_t, BlockStateCount> ChipMap::counts() const
{
    std::array<std::uint64_t, BlockStateCount> sum{};
    for (const Chip &c : m_chips)
        for (std::size_t s = 0; s < sum.size(); ++s)
            sum[s] += c.counts[s];
    return sum;
}

void ChipMapBatch::mark(int chip, std::uint32_t firstCell, std::uint32_t cellCount, BlockState state)
{
    // An empty run would make the batch look non-empty without marking a cell.
    if (cellCount == 0)
        return;
    // A job marks block after block: one more of the same state extends the
    // last run.
    if (!m_pending.runs.empty()) {
        BlockMarkRun &last = m_pending.runs.back();
        // Only the last run is tried, and only for cells directly after it: Good at cell 5, then
        // at 6, becomes one run of two from 5. The 64-bit sums keep a wrapped end from matching
        // and the count within 32 bits.
        if (last.chip == chip && last.state == state && std::uint64_t(last.firstCell) + last.cellCount == firstCell
            && std::uint64_t(last.cellCount) + cellCount <= 0xFFFFFFFFu) {
            last.cellCount += cellCount;
            return;
        }
    }
    m_pending.runs.push_back(BlockMarkRun{chip, firstCell, cellCount, state});
}

ChipMapUpdate ChipMapBatch::take()
{
    ChipMapUpdate update = std::move(m_pending);
    // A moved-from update has no guaranteed content, so the batch is emptied explicitly.
    m_pending = ChipMapUpdate();
    return update;
}
