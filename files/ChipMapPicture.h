// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/ChipMap.h"
#include "files/JobFiles.h"

#include <QColor>
#include <QPainter>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

// How a chip map is drawn, shared by the window's view and the pictures the
// window and the command line save, so both show a block alike.

// The colour of a state, and its name in the legend (translated in the
// context "ChipMap").
QColor blockStateColor(BlockState state);
QString blockStateText(BlockState state);
// "NAND 1", "NAND 2", "NOR".
QString chipMapChipName(int chip);
// One cell for the tooltip or a listing: "Block 12 at 0x18c00: good".
QString chipMapCellText(const ChipMapLayout &layout, std::uint32_t cell, BlockState state);

// Where the cells of each chip stand: chips side by side, each `columns`
// cells a row, `cellSize` pixels square, with a gap between chips, below a
// header line for their names. Each drawn cell stands for `blocksPerCell`
// cells of the map (more than one only where a whole picture of a huge chip
// would otherwise be too tall), showing the strongest of their states.
class ChipMapGrid
{
public:
    ChipMapGrid(const ChipMap &map, int columns, int cellSize, int headerHeight, std::uint32_t blocksPerCell = 1);

    static constexpr int ChipGap = 16;

    int columns() const { return m_columns; }
    int cellSize() const { return m_cellSize; }
    std::uint32_t blocksPerCell() const { return m_blocksPerCell; }
    int headerHeight() const { return m_header; }
    int width() const;
    std::int64_t height() const;
    // The x of a chip's column (by its place in map.chips()).
    int chipLeft(std::size_t index) const;
    std::uint64_t rowsOf(std::size_t index) const;

    // The map cell under a point: false where there is none.
    bool cellAt(int x, std::int64_t y, std::size_t *chipIndex, std::uint32_t *cell) const;

    // Draws the cells of grid rows [top, top + height) at painter y 0 on,
    // and the chips' names where the header is among them. Only the rows in
    // that band are visited, so a huge map costs no more than a small one.
    void paint(QPainter &painter, std::int64_t top, int height) const;

private:
    const ChipMap &m_map;
    int m_columns;
    int m_cellSize;
    std::uint32_t m_blocksPerCell;
    int m_header;
};

// The whole map as a picture with the chips' names and the legend with the
// count of blocks in each state. Text needs a QGuiApplication; without one
// the picture has the cells and the legend's colours only.
QImage renderChipMap(const ChipMap &map, const QString &title);

// Saves the picture as PNG through NAME.part and a rename. False, with the
// reason in *error, when the file cannot be written.
bool saveChipMapPicture(const ChipMap &map, const QString &title, const QString &path, FileError *error);
