// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/ChipMapView.h"

#include "files/ChipMapPicture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

// Draws a chip map as a scrolling grid of cells and keeps the legend and the save button around it
// in step with a job. ChipMapView owns the map; ChipMapArea holds a reference to it and paints
// through a grid that is built anew when the chips or the view's size change. A job arms the page
// with startJob(), feeds it through applyUpdate() and ends with finishJob(), whose map replaces
// the collected one.
ChipMapArea::ChipMapArea(const ChipMap &map, QWidget *parent)
    : QAbstractScrollArea(parent), m_map(map), m_grid(std::make_unique<ChipMapGrid>(map, 8, CellSize, 0))
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setMouseTracking(true);
    // Replaces the eight-column grid of the initialiser by one that fits the view.
    relayout();
}

// Defined here because the header only declares ChipMapGrid, and the unique_ptr needs the whole
// type to delete it.
ChipMapArea::~ChipMapArea() = default;

void ChipMapArea::relayout()
{
    // As many columns as let every chip stand side by side in the view, in
    // steps of eight so rows start at round block numbers.
    const auto chips = std::max<int>(1, int(m_map.chips().size()));
    const int room = (viewport()->width() - (chips - 1) * ChipMapGrid::ChipGap) / chips;
    // One chip in a view 700 pixels wide: 700 / 8 is 87 cells, rounded down to 80 columns. A view
    // too narrow for eight columns still gets eight and scrolls sideways.
    const int columns = std::max(8, room / CellSize / 8 * 8);
    const int header = fontMetrics().height() + 4;
    m_grid = std::make_unique<ChipMapGrid>(m_map, columns, CellSize, header);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(CellSize * 3);
    // The height is worked out in 64 bits and clamped, since a scroll bar takes an int; a map that
    // fits gives the range 0 to 0.
    verticalScrollBar()->setRange(
        0, int(std::clamp<std::int64_t>(m_grid->height() - viewport()->height(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CellSize * 3);
    horizontalScrollBar()->setRange(0, std::max(0, m_grid->width() - viewport()->width()));
    viewport()->update();
}

void ChipMapArea::refresh()
{
    viewport()->update();
}

void ChipMapArea::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // Sideways scrolling moves the painter; the vertical offset goes to the grid instead, which
    // picks the rows to draw from it.
    painter.translate(-horizontalScrollBar()->value(), 0);
    m_grid->paint(painter, verticalScrollBar()->value(), viewport()->height());
}

void ChipMapArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

bool ChipMapArea::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        std::size_t index = 0;
        std::uint32_t cell = 0;
        // The pointer's position is relative to the viewport, so the scroll offsets are added: y
        // 20 scrolled down by 400 looks up 420.
        if (m_grid->cellAt(help->pos().x() + horizontalScrollBar()->value(),
                           std::int64_t(help->pos().y()) + verticalScrollBar()->value(), &index, &cell)) {
            const ChipMap::Chip &chip = m_map.chips()[index];
            QToolTip::showText(help->globalPos(), chipMapCellText(chip.layout, cell, chip.states[cell]), viewport());
        } else {
            // Between the cells a tooltip left from the last block must go.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

ChipMapView::ChipMapView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabChipMap"));
    m_area = new ChipMapArea(m_map, this);
    m_area->setObjectName(QStringLiteral("frmMapCells"));
    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("lblMapLegend"));
    m_legend->setWordWrap(true);
    m_legend->setTextFormat(Qt::RichText);
    m_save = new QPushButton(tr("Save as PNG…"), this);
    m_save->setObjectName(QStringLiteral("btnMapSave"));
    m_save->setEnabled(false);
    connect(m_save, &QPushButton::clicked, this, &ChipMapView::saveRequested);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_legend, 1);
    bottom->addWidget(m_save, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_area, 1);
    layout->addLayout(bottom);
    updateLegend();
}

QString ChipMapView::title()
{
    return tr("Chip Map");
}

void ChipMapView::applyUpdate(const ChipMapUpdate &update)
{
    // The old map and its job name go together, so a running job's picture never carries the name
    // of the one before.
    if (m_fresh && !update.chips.empty()) {
        m_fresh = false;
        m_map.clear();
        m_jobName.clear();
    }
    m_map.apply(update);
    if (update.chips.empty())
        m_area->refresh();
    else
        m_area->relayout();
    updateLegend();
}

void ChipMapView::finishJob(const ChipMap &map, const QString &jobName)
{
    // Cleared even when the result has no map; the map, name and legend in view then stay as they
    // are.
    m_fresh = false;
    if (map.isEmpty())
        return;
    m_jobName = jobName;
    // Assigned in place: the area refers to this very object.
    m_map = map;
    m_area->relayout();
    updateLegend();
}

QString ChipMapView::pictureTitle() const
{
    // The name is empty until a job with a map has finished; the caption then stands alone.
    return m_jobName.isEmpty() ? title() : tr("%1: %2").arg(title(), m_jobName);
}

void ChipMapView::updateLegend()
{
    m_save->setEnabled(!m_map.isEmpty());
    if (m_map.isEmpty()) {
        m_legend->setText(tr("The map fills while a NAND or NOR job reads, verifies, checks, flashes or erases "
                             "blocks."));
        return;
    }
    const auto counts = m_map.counts();
    QStringList entries;
    // A state's number is also its index in the counts, so the entries follow the order of the
    // enum.
    for (int s = 0; s < BlockStateCount; ++s) {
        const auto state = BlockState(s);
        // The states the job found, and "good" always, so the legend does
        // not jump while a job runs.
        if (counts[std::size_t(s)] == 0 && state != BlockState::Good)
            continue;
        // Non-breaking spaces hold colour, name and count together. The text is escaped before
        // they are put in, or their own "&" would be escaped too.
        entries << QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;</span>&nbsp;%2:&nbsp;%3")
                       .arg(blockStateColor(state).name(), blockStateText(state).toHtmlEscaped().replace(
                                                              QLatin1Char(' '), QStringLiteral("&nbsp;")))
                       .arg(counts[std::size_t(s)]);
    }
    // The plain spaces around the separator are where the legend may wrap.
    m_legend->setText(entries.join(QStringLiteral(" &nbsp; ")));
}
