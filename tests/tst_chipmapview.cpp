// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The "Chip Map" page: filled from a job's updates, its legend and
// tooltips, and the picture it saves, on the real window against the
// simulated chips.
#include "tests/support/NandTestRig.h"
#include "tests/support/ScriptedDialogService.h"
#include "tests/support/TestLink.h"
#include "tests/support/WindowDriver.h"

#include "files/ChipMapPicture.h"
#include "ui/ChipMapView.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <map>

using namespace nandtest;

namespace {

// Pixels of each colour in a picture.
std::map<QRgb, int> colourCounts(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    return counts;
}

int pixelsOf(const std::map<QRgb, int> &counts, BlockState state)
{
    const auto at = counts.find(blockStateColor(state).rgb() | 0xff000000u);
    return at == counts.end() ? 0 : at->second;
}

} // namespace

class TestChipMapView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveUpdatesLegendAndTooltip();
    void hugeMapPaintsOnlyWhatIsInView();
    void blankCheckFillsThePageAndSavesItsPicture();
    void pictureThatCannotBeWrittenIsSaid();

private:
    QTemporaryDir settingsDir;
    QTemporaryDir files;
};

void TestChipMapView::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

void TestChipMapView::liveUpdatesLegendAndTooltip()
{
    ChipMapView view;
    view.resize(480, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *save = view.findChild<QPushButton *>(QStringLiteral("btnMapSave"));
    QVERIFY(!save->isEnabled());

    view.startJob();
    ChipMapUpdate update;
    update.chips.push_back(nandMapLayout(1, 100, 0, 0x4200, 32));
    update.chips.push_back(nandMapLayout(2, 100, 0, 0x4200, 32));
    update.runs.push_back(BlockMarkRun{1, 0, 40, BlockState::Good});
    update.runs.push_back(BlockMarkRun{2, 0, 10, BlockState::Good});
    view.applyUpdate(update);
    ChipMapUpdate more;
    more.runs.push_back(BlockMarkRun{1, 3, 1, BlockState::Unstable});
    more.runs.push_back(BlockMarkRun{2, 10, 1, BlockState::FactoryBad});
    view.applyUpdate(more);
    QVERIFY(save->isEnabled());

    const QString legend = view.findChild<QLabel *>(QStringLiteral("lblMapLegend"))->text();
    QVERIFY2(legend.contains(QStringLiteral("good:&nbsp;49")), qPrintable(legend));
    QVERIFY2(legend.contains(QStringLiteral("unstable:&nbsp;1")), qPrintable(legend));
    QVERIFY2(legend.contains(QStringLiteral("factory&nbsp;bad:&nbsp;1")), qPrintable(legend));
    QVERIFY2(legend.contains(QStringLiteral("not&nbsp;reached:&nbsp;149")), qPrintable(legend));

    // The chips stand side by side, each as wide as the view allows.
    const ChipMapArea &area = view.area();
    const ChipMapGrid &grid = area.grid();
    QVERIFY(grid.width() <= area.viewport()->width());
    QCOMPARE(grid.chipLeft(1), grid.columns() * grid.cellSize() + ChipMapGrid::ChipGap);
    // Block 3 of NAND 1, then block 10 of NAND 2 under the pointer.
    struct Probe
    {
        QPoint at;
        QString text;
    };
    const int s = grid.cellSize();
    const int top = grid.headerHeight();
    const Probe probes[] = {
        {QPoint(3 * s + 2, top + 2), QStringLiteral("NAND 1, block 3 at 0xc600: unstable")},
        {QPoint(grid.chipLeft(1) + (10 % grid.columns()) * s + 2, top + (10 / grid.columns()) * s + 2),
         QStringLiteral("NAND 2, block 10 at 0x29400: factory bad")},
    };
    for (const Probe &probe : probes) {
        QHelpEvent help(QEvent::ToolTip, probe.at, area.viewport()->mapToGlobal(probe.at));
        QCoreApplication::sendEvent(area.viewport(), &help);
        QCOMPARE(QToolTip::text(), probe.text);
    }

    // A job that keeps no map leaves this one; the next job's first chip
    // replaces it.
    view.startJob();
    view.finishJob(ChipMap(), QStringLiteral("NAND identification"));
    QCOMPARE(view.map().chips().size(), std::size_t(2));
    view.startJob();
    ChipMapUpdate next;
    next.chips.push_back(nandMapLayout(2, 10, 0, 0x4200, 32));
    view.applyUpdate(next);
    QCOMPARE(view.map().chips().size(), std::size_t(1));
}

void TestChipMapView::hugeMapPaintsOnlyWhatIsInView()
{
    // A pair of 2M blocks each: the page scrolls over all of them and draws
    // the rows in view only.
    ChipMapView view;
    view.resize(480, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.startJob();
    ChipMapUpdate update;
    update.chips.push_back(nandMapLayout(1, 1u << 21, 0, 0x21000, 64));
    update.chips.push_back(nandMapLayout(2, 1u << 21, 0, 0x21000, 64));
    update.runs.push_back(BlockMarkRun{1, 0, 1u << 21, BlockState::Good});
    update.runs.push_back(BlockMarkRun{2, (1u << 21) - 1, 1, BlockState::Failed});
    view.applyUpdate(update);
    const ChipMapArea &area = view.area();
    QScrollBar *bar = area.verticalScrollBar();
    QCOMPARE(qint64(bar->maximum()), area.grid().height() - area.viewport()->height());
    bar->setValue(bar->maximum());
    // The last block of NAND 2 is the last cell in view.
    const std::int64_t lastRow = ((1 << 21) - 1) / area.grid().columns();
    const int y = int(area.grid().headerHeight() + lastRow * area.grid().cellSize() - bar->value() + 2);
    const int x = area.grid().chipLeft(1) + ((1 << 21) - 1) % area.grid().columns() * area.grid().cellSize() + 2;
    const QImage shown = area.viewport()->grab().toImage();
    QCOMPARE(QColor(shown.pixel(x, y)), blockStateColor(BlockState::Failed));
    QCOMPARE(QColor(shown.pixel(2, y)), blockStateColor(BlockState::Good));
}

void TestChipMapView::blankCheckFillsThePageAndSavesItsPicture()
{
    SimRig rig(testLink(), smallChip(8, 4), smallChip(8, 4));
    ScriptedDialogService dialogs;
    MainWindow window(nullptr, &dialogs, &testLink());
    // NAND 2: 8 blocks of 4 pages, block 3 written.
    windowWidget<QCheckBox>(&window, "cboxNand2")->setChecked(true);
    windowWidget<QComboBox>(&window, "cbNand2PagesPerBlock")->setCurrentIndex(2);
    windowWidget<QComboBox>(&window, "cbNand2BlockCount")->setCurrentIndex(3);
    windowWidget<QCheckBox>(&window, "cboxNand2Raw")->setChecked(false);
    const Bytes data(512, 0x5a);
    rig.nand2->fillBlock(3, data.data(), data.size());

    auto *tabs = windowWidget<QTabWidget>(&window, "tabWidget");
    QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Chip Map"));
    auto *view = windowWidget<ChipMapView>(&window, "tabChipMap");
    clickButton(&window, "btnNand2BlankCheck");
    QVERIFY(waitUntilIdle(&window, 10000));
    const ChipMap::Chip *nand2 = view->map().find(2);
    QVERIFY(nand2);
    QVERIFY(!view->map().find(1));
    QCOMPARE(nand2->counts[std::size_t(BlockState::Erased)], 7u);
    QCOMPARE(nand2->states[3], BlockState::Good);

    const QString png = files.filePath(QStringLiteral("map.png"));
    dialogs.fileNames << png;
    clickButton(&window, "btnMapSave");
    QCOMPARE(dialogs.last().title, QStringLiteral("Save chip map..."));
    QVERIFY(QFile::exists(png));
    QVERIFY(!QFile::exists(png + QStringLiteral(".part")));
    const QImage image(png);
    QVERIFY(!image.isNull());
    // Every cell is drawn alike, and the legend shows one swatch of each
    // state: no block differs, so that colour's pixels are the swatch's
    // (grey ones may also edge the text).
    const auto counts = colourCounts(image);
    const int swatch = pixelsOf(counts, BlockState::Differs);
    QVERIFY(swatch > 0);
    const int goodCell = pixelsOf(counts, BlockState::Good) - swatch;
    QVERIFY(goodCell > 0);
    QCOMPARE(pixelsOf(counts, BlockState::Erased) - swatch, 7 * goodCell);
    QCOMPARE(pixelsOf(counts, BlockState::Failed), swatch);
}

void TestChipMapView::pictureThatCannotBeWrittenIsSaid()
{
    ChipMap map;
    map.addChip(nandMapLayout(1, 8, 0, 2048, 4));
    FileError error;
    const QString folder = files.filePath(QStringLiteral("no-such-folder/map.png"));
    QVERIFY(!saveChipMapPicture(map, QStringLiteral("NAND dump"), folder, &error));
    QCOMPARE(error.path, folder);
    QVERIFY(!error.reason.isEmpty());
    // A folder in the picture's place is no file to write.
    const QString taken = files.filePath(QStringLiteral("taken.png"));
    QVERIFY(QDir().mkpath(taken));
    QVERIFY(!saveChipMapPicture(map, QStringLiteral("NAND dump"), taken, &error));
    QVERIFY(!QFile::exists(taken + QStringLiteral(".part")));
}

QTEST_MAIN(TestChipMapView)
#include "tst_chipmapview.moc"
