// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QMetaType>

#include <array>
#include <cstdint>
#include <vector>

// What a job found of one block (a NAND block, a NOR erase block). A block
// may collect several findings in one job (read unstably and then differ from
// the file); it keeps the one that asks most of the user, so the states are
// ordered from least to most urgent and the greater one wins:
//   lost data (uncorrectable) before fresh damage (failed) before a wrong
//   copy (differs) before doubtful reads (unstable) before a repaired read
//   (corrected) before damage known since the factory (factory bad) before
//   the plain findings (erased, good). Not reached: the job never got there.
enum class BlockState : std::uint8_t {
    NotReached = 0,
    Good,
    Erased,
    FactoryBad,
    Corrected,
    Unstable,
    Differs,
    Failed,
    Uncorrectable,
};

inline constexpr int BlockStateCount = int(BlockState::Uncorrectable) + 1;

// The state a block keeps when `a` and `b` both apply to it.
constexpr BlockState strongerState(BlockState a, BlockState b)
{
    return std::uint8_t(a) >= std::uint8_t(b) ? a : b;
}

// Stable ASCII names ("good", "factory-bad", ...) for machine-readable output.
const char *blockStateName(BlockState state);

// One chip as the map lays it out: its cells in address order. A NAND chip
// is a row of equal blocks (cell i is block firstBlock + i); the NOR array
// lists each erase block's address and size, since its regions differ.
struct ChipMapLayout
{
    int chip = 0;                  // 0 for the NOR array, 1 or 2 for NAND 1 or 2
    std::uint32_t cellCount = 0;
    // NAND: the block number of cell 0, and the bytes of a block as the
    // chip's file holds it (with the spare area when raw).
    std::uint32_t firstBlock = 0;
    std::uint32_t blockBytes = 0;
    std::uint32_t pagesPerBlock = 0;
    // NOR: the erase blocks' addresses (ascending) and sizes, one per cell.
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint32_t> sizes;

    bool isNor() const { return chip == 0; }
    // The cell of a place as the jobs name it (a NOR byte address, a NAND
    // block number), or -1 when the map does not hold it.
    std::int64_t cellOf(std::uint32_t where) const;
    // The place a cell stands for: the NAND block number or the NOR block's
    // address, and its first byte's offset in the chip's file (NAND) or
    // address (NOR).
    std::uint32_t placeOf(std::uint32_t cell) const;
    std::uint64_t offsetOf(std::uint32_t cell) const;
    std::uint32_t bytesOf(std::uint32_t cell) const;
};

// Cells that took one state together: cellCount cells from firstCell.
struct BlockMarkRun
{
    int chip = 0;
    std::uint32_t firstCell = 0;
    std::uint32_t cellCount = 0;
    BlockState state = BlockState::Good;
};

// What a job tells the map in one go: chips it lays out, then marks, in
// order. A job sends many blocks per update, never one signal per block.
struct ChipMapUpdate
{
    std::vector<ChipMapLayout> chips;
    std::vector<BlockMarkRun> runs;

    bool isEmpty() const { return chips.empty() && runs.empty(); }
};

// The state of every block of the chips a job worked on: one byte a cell,
// with the count of cells in each state kept as cells change.
class ChipMap
{
public:
    // The most cells a chip is given: a chip with more blocks than this is
    // mapped from the first block of the job's range on, so a geometry that
    // names billions of blocks cannot take gigabytes of memory.
    static constexpr std::uint32_t MaxCells = 1u << 24;

    struct Chip
    {
        ChipMapLayout layout;
        std::vector<BlockState> states;
        std::array<std::uint64_t, BlockStateCount> counts{};
    };

    bool isEmpty() const { return m_chips.empty(); }
    void clear() { m_chips.clear(); }
    const std::vector<Chip> &chips() const { return m_chips; }
    // The chip numbered `chip` (0, 1, 2), or nullptr.
    const Chip *find(int chip) const;

    // Lays out a chip, every cell not reached; replaces a chip of the same
    // number. Chips stay in number order, so a pair stands NAND 1, NAND 2.
    void addChip(const ChipMapLayout &layout);
    // Gives cellCount cells from firstCell the state, unless each already
    // holds a stronger one. Cells the chip does not have are left out.
    void mark(int chip, std::uint32_t firstCell, std::uint32_t cellCount, BlockState state);
    void apply(const ChipMapUpdate &update);
    // Takes in the map of a later job of the same command: its chips where
    // this map has none (or lays them out otherwise), else the stronger
    // state of each cell.
    void merge(const ChipMap &other);

    // Cells in each state over all chips.
    std::array<std::uint64_t, BlockStateCount> counts() const;

private:
    Chip *findChip(int chip);
    std::vector<Chip> m_chips;
};

// The layout of a NAND chip of blockCount blocks: the whole chip where the
// map may hold it, else MaxCells cells from rangeStart.
ChipMapLayout nandMapLayout(int chip, std::uint32_t blockCount, std::uint32_t rangeStart, std::uint32_t blockBytes,
                            std::uint32_t pagesPerBlock);

// Collects a job's marks and lays them out in updates: a run of neighbouring
// cells in one state is one entry, and an update is handed out once it has
// waited long enough or grown large (see take()).
class ChipMapBatch
{
public:
    void addChip(const ChipMapLayout &layout) { m_pending.chips.push_back(layout); }
    void mark(int chip, std::uint32_t firstCell, std::uint32_t cellCount, BlockState state);
    // Runs gathered before an update goes out however recent the last was.
    static constexpr std::size_t MaxRuns = 4096;
    bool isFull() const { return m_pending.runs.size() >= MaxRuns; }
    bool isEmpty() const { return m_pending.isEmpty(); }
    // The gathered update; the batch starts empty again.
    ChipMapUpdate take();

private:
    ChipMapUpdate m_pending;
};

Q_DECLARE_METATYPE(ChipMapUpdate)
