// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/ChipMapPicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>

namespace {

// Looks a text up in the "ChipMap" context, the one the QT_TRANSLATE_NOOP marks in this code name.
QString translated(const char *source)
{
    return QCoreApplication::translate("ChipMap", source);
}

// Fonts exist only under a QGuiApplication (the command line may have none).
bool canDrawText()
{
    // The cast gives null for a plain QCoreApplication and when there is no application at all.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The strongest state among `count` cells from `first`.
BlockState strongestOf(const std::vector<BlockState> &states, std::uint64_t first, std::uint32_t count)
{
    // NotReached is the starting value and also the answer for a range that begins past the last
    // state.
    BlockState s = BlockState::NotReached;
    // The last drawn cell may stand for fewer blocks than the others, so the range is cut at the
    // end of the states.
    const std::uint64_t end = std::min<std::uint64_t>(states.size(), first + count);
    for (std::uint64_t i = first; i < end; ++i)
        s = strongerState(s, states[i]);
    return s;
}

} // namespace

// One colour for each state, shared by the grid and the legend. The switch has no default, so a
// compiler can warn when a state is added without a colour; a value outside the enum comes out
// black.
QColor blockStateColor(BlockState state)
{
    switch (state) {
    case BlockState::NotReached:
        return QColor(0xd8, 0xd8, 0xd8);
    case BlockState::Good:
        return QColor(0x43, 0xa0, 0x47);
    case BlockState::Erased:
        return QColor(0xbb, 0xde, 0xfb);
    case BlockState::FactoryBad:
        return QColor(0x42, 0x42, 0x42);
    case BlockState::Corrected:
        return QColor(0xfd, 0xd8, 0x35);
    case BlockState::Unstable:
        return QColor(0xfb, 0x8c, 0x00);
    case BlockState::Differs:
        return QColor(0x8e, 0x24, 0xaa);
    case BlockState::Failed:
        return QColor(0xe5, 0x39, 0x35);
    case BlockState::Uncorrectable:
        return QColor(0x7f, 0x00, 0x00);
    }
    return Qt::black;
}

// The name of a state, as the legend and the cell texts show it. A value outside the enum gives an
// empty string.
QString blockStateText(BlockState state)
{
    switch (state) {
    case BlockState::NotReached:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "not reached"));
    case BlockState::Good:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "good"));
    case BlockState::Erased:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "erased"));
    case BlockState::FactoryBad:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "factory bad"));
    case BlockState::Corrected:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "ECC-corrected"));
    case BlockState::Unstable:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "unstable"));
    case BlockState::Differs:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "differs from the file"));
    case BlockState::Failed:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "failed during this job"));
    case BlockState::Uncorrectable:
        return translated(QT_TRANSLATE_NOOP("ChipMap", "uncorrectable"));
    }
    return QString();
}

// Chip number 0 stands for the NOR; other numbers are shown as the NAND's number.
QString chipMapChipName(int chip)
{
    return chip == 0 ? QStringLiteral("NOR") : QStringLiteral("NAND %1").arg(chip);
}

// Describes one cell of the layout, not a group of them: when a drawn cell covers several blocks,
// the caller chooses the block and the state to name. Offsets are written in hexadecimal, sizes
// and block numbers in decimal.
QString chipMapCellText(const ChipMapLayout &layout, std::uint32_t cell, BlockState state)
{
    if (layout.isNor())
        return translated(QT_TRANSLATE_NOOP("ChipMap", "NOR block at 0x%1 (%2 bytes): %3"))
            .arg(layout.offsetOf(cell), 0, 16)
            .arg(layout.bytesOf(cell))
            .arg(blockStateText(state));
    return translated(QT_TRANSLATE_NOOP("ChipMap", "NAND %1, block %2 at 0x%3: %4"))
        .arg(layout.chip)
        .arg(layout.placeOf(cell))
        .arg(layout.offsetOf(cell), 0, 16)
        .arg(blockStateText(state));
}

// Columns, cell size and blocks per cell are raised to at least 1 because the methods divide by
// them; a negative header counts as none.
ChipMapGrid::ChipMapGrid(const ChipMap &map, int columns, int cellSize, int headerHeight, std::uint32_t blocksPerCell)
    : m_map(map),
      m_columns(std::max(1, columns)),
      m_cellSize(std::max(1, cellSize)),
      m_blocksPerCell(std::max<std::uint32_t>(1, blocksPerCell)),
      m_header(std::max(0, headerHeight))
{
}

// The chips stand side by side with a gap between neighbours but none after the last. Two chips of
// 64 columns at 10 pixels take 1280 pixels plus one gap.
int ChipMapGrid::width() const
{
    const auto chips = int(m_map.chips().size());
    return chips == 0 ? 0 : chips * m_columns * m_cellSize + (chips - 1) * ChipGap;
}

// Two divisions, both rounded up: blocks into drawn cells, then cells into rows. 1000 blocks at 3
// a cell make 334 cells, and at 64 columns those make 6 rows.
std::uint64_t ChipMapGrid::rowsOf(std::size_t index) const
{
    // Widened before the addition, so a large cell count cannot wrap around.
    const std::uint64_t drawn = (std::uint64_t(m_map.chips()[index].layout.cellCount) + m_blocksPerCell - 1) / m_blocksPerCell;
    return (drawn + std::uint64_t(m_columns) - 1) / std::uint64_t(m_columns);
}

// The chip with the most rows sets the height; shorter ones leave space below. It is 64-bit
// because a map of many rows can be taller than an int holds.
std::int64_t ChipMapGrid::height() const
{
    std::uint64_t rows = 0;
    for (std::size_t i = 0; i < m_map.chips().size(); ++i)
        rows = std::max(rows, rowsOf(i));
    return m_header + std::int64_t(rows) * m_cellSize;
}

int ChipMapGrid::chipLeft(std::size_t index) const
{
    return int(index) * (m_columns * m_cellSize + ChipGap);
}

// The way back from a point to a block, the inverse of what paint() lays out. The outputs are
// written only when it returns true.
bool ChipMapGrid::cellAt(int x, std::int64_t y, std::size_t *chipIndex, std::uint32_t *cell) const
{
    if (x < 0 || y < m_header)
        return false;
    const int stride = m_columns * m_cellSize + ChipGap;
    const auto index = std::size_t(x / stride);
    const int inChip = x % stride;
    // The remainder of the stride can fall into the gap between two chips, which belongs to
    // neither.
    if (index >= m_map.chips().size() || inChip >= m_columns * m_cellSize)
        return false;
    const std::uint64_t row = std::uint64_t(y - m_header) / std::uint64_t(m_cellSize);
    // With 64 columns of 10 pixels and no header, x 25 and y 13 are column 2 of row 1, so drawn
    // cell 66; at 3 blocks a cell that is block 198.
    const std::uint64_t drawn = row * std::uint64_t(m_columns) + std::uint64_t(inChip / m_cellSize);
    // A drawn cell answers with its first block, even when the colour shown comes from another
    // block of the group.
    const std::uint64_t first = drawn * m_blocksPerCell;
    // The places after the last cell in a chip's final row are empty.
    if (first >= m_map.chips()[index].layout.cellCount)
        return false;
    *chipIndex = index;
    *cell = std::uint32_t(first);
    return true;
}

// Paints the slice of the grid from `top` on, `height` pixels tall, with `top` at the painter's y
// 0. Only rows that touch the slice are visited, so a long map costs no more than what is seen.
void ChipMapGrid::paint(QPainter &painter, std::int64_t top, int height) const
{
    const std::int64_t bottom = top + height;
    // Cells of 4 pixels and more keep a pixel's gap, so neighbours of one
    // state still read as blocks.
    const int gap = m_cellSize >= 4 ? 1 : 0;
    // The names scroll with the grid: they are drawn at -top and left out once the header has
    // moved out of the slice.
    if (m_header > 0 && top < m_header && canDrawText()) {
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < m_map.chips().size(); ++i)
            painter.drawText(QRect(chipLeft(i), int(0 - top), m_columns * m_cellSize, m_header),
                             Qt::AlignLeft | Qt::AlignVCenter, chipMapChipName(m_map.chips()[i].layout.chip));
    }
    // Without a pen, drawRect fills exactly the given size; an outline would add a pixel and close
    // the gaps.
    painter.setPen(Qt::NoPen);
    // The first row is rounded down and the end rounded up, so rows cut by an edge are still
    // drawn. With a header of 14, cells of 10, top 40 and height 30, these are rows 2 to 5, and
    // row 2 starts at y -6.
    const std::int64_t firstRow = std::max<std::int64_t>(0, (top - m_header) / m_cellSize);
    const std::int64_t endRow = std::max<std::int64_t>(0, (bottom - m_header + m_cellSize - 1) / m_cellSize);
    for (std::size_t i = 0; i < m_map.chips().size(); ++i) {
        const ChipMap::Chip &chip = m_map.chips()[i];
        const std::uint64_t drawnCells = (std::uint64_t(chip.layout.cellCount) + m_blocksPerCell - 1) / m_blocksPerCell;
        // Each chip ends at its own last row, though a neighbour may go on further down.
        const std::int64_t rows = std::min<std::int64_t>(endRow, std::int64_t(rowsOf(i)));
        const int left = chipLeft(i);
        for (std::int64_t row = firstRow; row < rows; ++row) {
            const int y = int(m_header + row * m_cellSize - top);
            // Neighbouring cells of one state are one rectangle.
            int column = 0;
            while (column < m_columns) {
                const std::uint64_t drawn = std::uint64_t(row) * std::uint64_t(m_columns) + std::uint64_t(column);
                if (drawn >= drawnCells)
                    break;
                // The direct lookup relies on states holding an entry for each of the layout's
                // cells; grouped cells show their strongest state.
                const BlockState state = m_blocksPerCell == 1
                                             ? chip.states[drawn]
                                             : strongestOf(chip.states, drawn * m_blocksPerCell, m_blocksPerCell);
                int run = 1;
                // A run stops at the end of the row and at the chip's last cell, so it never wraps
                // around or reads past the states.
                while (column + run < m_columns && drawn + std::uint64_t(run) < drawnCells) {
                    const std::uint64_t next = drawn + std::uint64_t(run);
                    const BlockState other = m_blocksPerCell == 1
                                                 ? chip.states[next]
                                                 : strongestOf(chip.states, next * m_blocksPerCell, m_blocksPerCell);
                    if (other != state)
                        break;
                    ++run;
                }
                painter.setBrush(blockStateColor(state));
                if (gap == 0) {
                    painter.drawRect(left + column * m_cellSize, y, run * m_cellSize, m_cellSize);
                } else {
                    // With a gap the cells are drawn one by one to keep it visible; the run then
                    // only saves setting the brush again.
                    for (int k = 0; k < run; ++k)
                        painter.drawRect(left + (column + k) * m_cellSize, y, m_cellSize - gap, m_cellSize - gap);
                }
                column += run;
            }
        }
    }
}

// Picks columns, blocks per cell and cell size from the largest chip, so all chips share one
// scale, then stacks title, grid and legend on a white image. Without fonts the grid and the
// swatches are still drawn, without their texts.
QImage renderChipMap(const ChipMap &map, const QString &title)
{
    // A picture a person opens: at most about 4096 rows of cells, as large
    // as that allows and no larger than 10 pixels a cell.
    constexpr std::uint64_t MaxRows = 4096;
    std::uint64_t most = 0;
    for (const ChipMap::Chip &chip : map.chips())
        most = std::max<std::uint64_t>(most, chip.layout.cellCount);
    // More than 16384 cells switch from 64 to 256 columns.
    const int columns = most > 64 * 256 ? 256 : 64;
    // Rounded up, so that the rows stay within the limit: 3000000 cells against 256 * 4096 =
    // 1048576 give 3 blocks a cell. An empty map still gets 1.
    const auto blocksPerCell = std::uint32_t(std::max<std::uint64_t>(1, (most + columns * MaxRows - 1) / (columns * MaxRows)));
    const std::uint64_t rows = (most / blocksPerCell + columns - 1) / columns;
    // Aims at about 2048 pixels of rows: 256 rows give 8 pixels a cell, 128 rows would give 16 and
    // are held at 10, and beyond 2048 rows the quotient 0 is raised to 1. No rows at all must not
    // reach the division.
    const int cellSize = int(std::clamp<std::uint64_t>(rows == 0 ? 10 : 2048 / rows, 1, 10));

    const bool text = canDrawText();
    const QFont font = text ? QGuiApplication::font() : QFont();
    // One line height serves the title, the chip names and the legend; 14 stands in when there is
    // no font to measure.
    const int line = text ? QFontMetrics(font).height() + 4 : 14;
    constexpr int margin = 12;
    const ChipMapGrid grid(map, columns, cellSize, line, blocksPerCell);

    // The legend: a swatch, the state's name and its count, one a line.
    const auto counts = map.counts();
    int legendWidth = 0;
    if (text)
        for (int s = 0; s < BlockStateCount; ++s)
            legendWidth = std::max(legendWidth, QFontMetrics(font).horizontalAdvance(
                                                    QStringLiteral("%1: %2").arg(blockStateText(BlockState(s))).arg(counts[std::size_t(s)])));
    const int legendHeight = BlockStateCount * line;
    QString subtitle;
    if (blocksPerCell > 1)
        subtitle = translated(QT_TRANSLATE_NOOP("ChipMap", "one cell for %1 blocks, the most urgent state shown"))
                       .arg(blocksPerCell);
    const int titleHeight = line * (subtitle.isEmpty() ? 1 : 2);
    // The legend needs its swatch column of line + 4 besides the widest text; 200 is the least
    // width for the content.
    const int width = margin * 2 + std::max({grid.width(), line + 4 + legendWidth, 200});
    // Three margins: above the title, between grid and legend, and at the bottom. The drawing
    // positions below must add up to the same sum.
    const auto height = std::int64_t(margin * 3 + titleHeight + grid.height() + legendHeight);

    QImage image(width, int(height), QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    if (text) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(margin, margin, width - 2 * margin, line), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (!subtitle.isEmpty())
            painter.drawText(QRect(margin, margin + line, width - 2 * margin, line), Qt::AlignLeft | Qt::AlignVCenter,
                             subtitle);
    }
    // The grid paints from its own origin, so the painter is moved for it; restore() takes back
    // the shift as well as the pen and brush.
    painter.save();
    painter.translate(margin, margin + titleHeight);
    grid.paint(painter, 0, int(grid.height()));
    painter.restore();
    const int legendTop = int(margin * 2 + titleHeight + grid.height());
    for (int s = 0; s < BlockStateCount; ++s) {
        const int y = legendTop + s * line;
        painter.setPen(Qt::NoPen);
        painter.setBrush(blockStateColor(BlockState(s)));
        painter.drawRect(margin, y + 2, line - 4, line - 4);
        if (text) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(margin + line + 4, y, legendWidth + 4, line), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("%1: %2").arg(blockStateText(BlockState(s))).arg(counts[std::size_t(s)]));
        }
    }
    // The painter must let go of the image before it is handed out.
    painter.end();
    return image;
}

// Makes the whole PNG in memory before it opens the output, so a picture that cannot be made
// leaves no file behind. `error` must point to an object, as it is written without a test.
bool saveChipMapPicture(const ChipMap &map, const QString &title, const QString &path, FileError *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // This also catches an image that could not be allocated: it is null, and saving a null image
    // fails.
    if (!renderChipMap(map, title).save(&buffer, "PNG")) {
        *error = FileError{path, translated(QT_TRANSLATE_NOOP("ChipMap", "the picture could not be made"))};
        return false;
    }
    OutputFile file(path);
    // The steps run in this order and stop at the first failure, whose reason is the one in
    // `error`; success needs the commit as well.
    if (file.open(error) && file.write(png, error) && file.commit(error))
        return true;
    // A part of a picture is of no use to anyone.
    file.keepPartial();
    QFile::remove(OutputFile::partPathOf(path));
    return false;
}
