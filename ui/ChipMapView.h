// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/ChipMap.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class ChipMapGrid;

// The cells of a chip map, drawn as the grid lays them out. Paints only the
// rows in view, so a chip of millions of blocks scrolls as lightly as a
// small one; a tooltip names the block under the pointer.
class ChipMapArea : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ChipMapArea(const ChipMap &map, QWidget *parent = nullptr);
    ~ChipMapArea() override;

    // The map's chips or size changed: lay the grid out again.
    void relayout();
    // The map's states changed: draw again what is in view.
    void refresh();
    const ChipMapGrid &grid() const { return *m_grid; }

    // The pixels of a cell's side.
    static constexpr int CellSize = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    const ChipMap &m_map;
    std::unique_ptr<ChipMapGrid> m_grid;
};

// The window's "Chip Map" page: what the running or last NAND or NOR job
// found per block, with a legend that counts the blocks in each state and a
// button that saves the whole map as PNG.
class ChipMapView : public QWidget
{
    Q_OBJECT

public:
    explicit ChipMapView(QWidget *parent = nullptr);

    // The page's caption.
    static QString title();

    const ChipMap &map() const { return m_map; }
    const ChipMapArea &area() const { return *m_area; }

    // A new job begins: its first chip replaces the map in view. A job that
    // keeps no map (an identification, a CFI dump) leaves it as it is.
    void startJob() { m_fresh = true; }
    // A batch of the running job's findings.
    void applyUpdate(const ChipMapUpdate &update);
    // The job's end: its result's map is the final word. jobName names the
    // job in the saved picture.
    void finishJob(const ChipMap &map, const QString &jobName);

    // The picture as it would be saved.
    QString pictureTitle() const;

signals:
    // Asks the window for the file to save the picture in.
    void saveRequested();

private:
    void updateLegend();

    ChipMap m_map;
    QString m_jobName;
    bool m_fresh = false;
    ChipMapArea *m_area;
    QLabel *m_legend;
    QPushButton *m_save;
};
