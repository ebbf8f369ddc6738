// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/NorJobParams.h"
#include "ui/SizeSpinBox.h"

#include <QLineEdit>
#include <QtTest>

#include <climits>

namespace {

// Commits a typed text the way a user does: select all, type, press Enter.
void typeAndCommit(QSpinBox &box, const QString &text)
{
    QLineEdit *edit = box.findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QString shownText(QSpinBox &box)
{
    return box.findChild<QLineEdit *>()->text();
}

// 8 x 8 KiB then 31 x 64 KiB: one 2 MiB chip.
NorRegionTable bootBlockLayout()
{
    NorRegionTable table;
    table.regionCount = 2;
    table.region[0] = {0x2000, 8};
    table.region[1] = {0x10000, 31};
    table.region[2] = {0x99999, 3}; // ignored: beyond regionCount
    return table;
}

} // namespace

class TestSizeSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void sizeBoxShowsAndReadsSizes();
    void sizeBoxRefusesWhatItCannotHold_data();
    void sizeBoxRefusesWhatItCannotHold();
    void binSizeBox_data();
    void binSizeBox();
    void eraseBlockStepping_data();
    void eraseBlockStepping();
    void eraseBlockKeysAndLimits();
    void eraseBlockSeesTableChanges();
};

void TestSizeSpinBox::sizeBoxShowsAndReadsSizes()
{
    SizeSpinBox box;
    box.setRange(0, 16777216);
    box.setKeyboardTracking(false);
    box.setValue(0x20000);
    QCOMPARE(shownText(box), QStringLiteral("128 KiB"));

    QSignalSpy changed(&box, &QSpinBox::valueChanged);
    QLineEdit *edit = box.findChild<QLineEdit *>();
    edit->selectAll();
    QTest::keyClicks(edit, "64 kib");
    // Without keyboard tracking nothing changes until the text is committed.
    QCOMPARE(box.value(), 0x20000);
    QCOMPARE(changed.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(box.value(), 0x10000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(shownText(box), QStringLiteral("64 KiB"));

    typeAndCommit(box, "1536");
    QCOMPARE(box.value(), 1536);
    QCOMPARE(shownText(box), QStringLiteral("1536 bytes"));

    typeAndCommit(box, "0x100");
    QCOMPARE(box.value(), 0x100);
    QCOMPARE(shownText(box), QStringLiteral("256 bytes"));

    // Below the minimum is the minimum, as in any spin box.
    box.setMinimum(0x200);
    typeAndCommit(box, "16");
    QCOMPARE(box.value(), 0x200);
    QVERIFY(box.refusal().isEmpty());
}

// What the box cannot hold is refused where it is typed: the value stays,
// the box says why, and nothing wraps to 0 or slides to a bound.
void TestSizeSpinBox::sizeBoxRefusesWhatItCannotHold_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wraps to 0 in 64 bits") << "16777216 TiB" << 0 << INT_MAX
                                           << "\"16777216 TiB\" is too large; the largest value here is 2147483647 "
                                              "(0x7fffffff).";
    // Low 32 bits of 0: taken as they are they would land on 0.
    QTest::newRow("4 GiB") << "4 GiB" << 0 << INT_MAX << "\"4 GiB\" is too large";
    QTest::newRow("above the box") << "32 MiB" << 0 << 16777216 << "the largest value here is 16777216 (0x1000000)";
    QTest::newRow("negative") << "-4096" << 0 << INT_MAX << "\"-4096\" is not a number";
    QTest::newRow("words") << "sixteen" << 0 << INT_MAX << "\"sixteen\" is not a number";
    QTest::newRow("empty") << "" << 0 << INT_MAX << "No number was entered.";
}

void TestSizeSpinBox::sizeBoxRefusesWhatItCannotHold()
{
    QFETCH(QString, typed);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, reason);
    SizeSpinBox box;
    box.setRange(minimum, maximum);
    box.setKeyboardTracking(false);
    box.setToolTip("own tooltip");
    box.setValue(0x1000);
    QSignalSpy changed(&box, &QSpinBox::valueChanged);
    QSignalSpy refused(&box, &SizeSpinBox::entryRefused);

    typeAndCommit(box, typed);
    QCOMPARE(box.value(), 0x1000);
    QCOMPARE(shownText(box), QStringLiteral("4 KiB"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(refused.count(), 1);
    const QString said = refused.first().first().toString();
    QVERIFY2(said.contains(reason), qPrintable(said));
    QCOMPARE(box.refusal(), said);
    QCOMPARE(box.toolTip(), said);

    // Leaving the box after a refusal refuses again only what is typed anew.
    box.clearFocus();
    QCOMPARE(refused.count(), 1);

    // The next text taken ends the refusal and gives the tooltip back.
    typeAndCommit(box, "0x400");
    QCOMPARE(box.value(), 0x400);
    QCOMPARE(refused.count(), 1);
    QVERIFY(box.refusal().isEmpty());
    QCOMPARE(box.toolTip(), QString("own tooltip"));
}

void TestSizeSpinBox::binSizeBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("exact power") << "1 MiB" << 20 << "1 MiB";
    QTest::newRow("rounded down") << "1000 KiB" << 19 << "512 KiB";
    QTest::newRow("3 MiB") << "3 MiB" << 21 << "2 MiB";
    QTest::newRow("plain bytes") << "32" << 5 << "32 bytes";
    QTest::newRow("one byte") << "1 byte" << 0 << "1 byte";
    QTest::newRow("zero") << "0" << 0 << "1 byte";
    QTest::newRow("hex") << "0x400" << 10 << "1 KiB";
    // Refused: the box keeps 2^10.
    QTest::newRow("above the range") << "32 MiB" << 10 << "1 KiB";
    QTest::newRow("no number") << "0x" << 10 << "1 KiB";
}

void TestSizeSpinBox::binSizeBox()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);

    BinSizeSpinBox box;
    box.setRange(0, 24);
    box.setKeyboardTracking(false);
    box.setValue(10);
    QCOMPARE(shownText(box), QStringLiteral("1 KiB"));
    typeAndCommit(box, typed);
    QCOMPARE(box.value(), value);
    QCOMPARE(shownText(box), shown);
}

void TestSizeSpinBox::eraseBlockStepping_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("allowEnd");
    QTest::addColumn<int>("to");

    QTest::newRow("up from 0") << 0 << 1 << false << 0x2000;
    QTest::newRow("up from inside a block") << 0x1000 << 1 << false << 0x2000;
    QTest::newRow("up into region 2") << 0xE000 << 1 << false << 0x10000;
    QTest::newRow("up three small blocks") << 0x2000 << 3 << false << 0x8000;
    QTest::newRow("up from last block to chip 1") << 0x1F0000 << 1 << false << 0x200000;
    QTest::newRow("up from chip 1 start") << 0x200000 << 1 << false << 0x202000;
    QTest::newRow("up past last chip, start box") << 0x3F0000 << 1 << false << 0x3F0000;
    QTest::newRow("up past last chip, end box") << 0x3F0000 << 1 << true << 0x400000;
    QTest::newRow("up from the array end") << 0x400000 << 1 << true << 0x400000;
    QTest::newRow("page up stops at next chip") << 0x1A0000 << 10 << false << 0x200000;
    QTest::newRow("page up inside a chip") << 0x0 << 10 << false << 0x30000;
    QTest::newRow("down from chip 1 start") << 0x200000 << -1 << false << 0x1F0000;
    QTest::newRow("down into region 1") << 0x10000 << -1 << false << 0xE000;
    QTest::newRow("down from inside a block") << 0x3000 << -1 << false << 0x0;
    QTest::newRow("down across a chip keeps counting") << 0x202000 << -3 << false << 0x1E0000;
    QTest::newRow("down from 0 to the minimum") << 0 << -1 << false << 0;
    QTest::newRow("page down below 0") << 0x8000 << -10 << false << 0;
}

void TestSizeSpinBox::eraseBlockStepping()
{
    QFETCH(int, from);
    QFETCH(int, steps);
    QFETCH(bool, allowEnd);
    QFETCH(int, to);

    const NorRegionTable table = bootBlockLayout();
    EraseBlockSpinBox box;
    box.setRange(0, INT_MAX);
    box.setRegionTable(table);
    box.setChipSizeLog2(21);
    box.setChipCount(2);
    box.setAllowEnd(allowEnd);
    box.setValue(from);
    box.stepBy(steps);
    QCOMPARE(box.value(), to);
}

void TestSizeSpinBox::eraseBlockKeysAndLimits()
{
    const NorRegionTable table = bootBlockLayout();
    EraseBlockSpinBox box;
    QCOMPARE(box.regionTable(), nullptr);
    QCOMPARE(box.allowEnd(), false);
    QCOMPARE(box.chipSizeLog2(), 1);
    QCOMPARE(box.chipCount(), 1);

    box.setRange(0, INT_MAX);
    box.setValue(0x4000);
    // Without a table the box does not step at all.
    box.stepBy(1);
    QCOMPARE(box.value(), 0x4000);

    box.setRegionTable(table);
    box.setChipSizeLog2(21);
    box.setChipCount(2);
    QVERIFY(box.regionTable());
    QCOMPARE(box.regionTable()->region[1].blockSize, table.region[1].blockSize);

    // The keys reach stepBy: arrow up one block, Page Up ten.
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.value(), 0x6000);
    QTest::keyClick(&box, Qt::Key_PageUp);
    QCOMPARE(box.value(), 0x60000);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.value(), 0x50000);

    // Stepping below the first chip lands on the box's minimum, whatever it is.
    box.setMinimum(0x2000);
    box.setValue(0x2000);
    box.stepBy(-1);
    QCOMPARE(box.value(), 0x2000);
    box.setValue(0x4000);
    box.stepBy(-5);
    QCOMPARE(box.value(), 0x2000);

    // A chip count of 0 leaves nothing to step through upwards.
    box.setChipCount(0);
    box.setValue(0x4000);
    box.stepBy(1);
    QCOMPARE(box.value(), 0x4000);

    // A block size of 0 has no next boundary: the box moves on to the next chip.
    NorRegionTable empty;
    empty.regionCount = 1;
    empty.region[0] = {0, 8};
    box.setRegionTable(empty);
    box.setChipCount(2);
    box.setValue(0x4000);
    box.stepBy(1);
    QCOMPARE(box.value(), 0x200000);
}

void TestSizeSpinBox::eraseBlockSeesTableChanges()
{
    // The box keeps its own copy of the table: a change of the layout takes
    // effect on the next step once the owner hands the box the new table,
    // and not before.
    NorRegionTable table;
    table.regionCount = 1;
    table.region[0] = {0x20000, 8};
    EraseBlockSpinBox box;
    box.setRange(0, INT_MAX);
    box.setRegionTable(table);
    box.setChipSizeLog2(20);
    box.stepBy(1);
    QCOMPARE(box.value(), 0x20000);
    table.region[0].blockSize = 0x10000;
    table.region[0].blockCount = 16;
    box.stepBy(1);
    QCOMPARE(box.value(), 0x40000);
    box.setRegionTable(table);
    box.stepBy(1);
    QCOMPARE(box.value(), 0x50000);
    QCOMPARE(shownText(box), QStringLiteral("320 KiB"));
}

QTEST_MAIN(TestSizeSpinBox)
#include "tst_sizespinbox.moc"
