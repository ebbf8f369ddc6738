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
    void sizeBoxOutOfRangeClamps();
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

    // Unreadable text reads as 0 rather than being refused.
    typeAndCommit(box, "0x100");
    QCOMPARE(box.value(), 0);
    QCOMPARE(shownText(box), QStringLiteral("0 bytes"));
}

void TestSizeSpinBox::sizeBoxOutOfRangeClamps()
{
    // 4 GiB and 6 GiB have low 32 bits of 0 and 0x80000000: taken as they
    // are they would land on 0 or a negative value. They are too large, so
    // the box goes to its maximum instead.
    SizeSpinBox box;
    box.setRange(0, INT_MAX);
    for (const char *text : {"4 GiB", "6 GiB", "1 PiB"}) {
        box.setValue(0x1000);
        typeAndCommit(box, text);
        QCOMPARE(box.value(), INT_MAX);
    }
    box.setRange(0, 16777216);
    typeAndCommit(box, "5 GiB");
    QCOMPARE(box.value(), 16777216);

    // A negative number is below any size: the minimum.
    box.setRange(0x100, 16777216);
    box.setValue(0x1000);
    typeAndCommit(box, "-4096");
    QCOMPARE(box.value(), 0x100);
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
    QTest::newRow("above the range") << "1 GiB" << 24 << "16 MiB";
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
