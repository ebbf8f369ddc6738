// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TabsTestRig.h"

#include "ui/SizeSpinBox.h"

namespace {

// Commits a typed text in a spin box the way a user does.
void type(QSpinBox *box, const QString &text)
{
    QLineEdit *edit = box->findChild<QLineEdit *>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A chip array of count chips of 2^log2 bytes, one region of blocks.
void setLayout(TabsTestRig &rig, int log2, int count, int blockSize, int blocks)
{
    rig.check("cboxNorRegion2")->setChecked(false);
    rig.spin("spNorDeviceSize")->setValue(log2);
    rig.spin("spNorChipCount")->setValue(count);
    rig.spin("spNorRegion1BlockSize")->setValue(blockSize);
    rig.spin("spNorRegion1BlockCount")->setValue(blocks);
    rig.check("cboxNorRangeStart")->setChecked(false);
    rig.check("cboxNorRangeEnd")->setChecked(false);
}

} // namespace

class TestNorTab : public QObject
{
    Q_OBJECT

private slots:
    void oneMegabyteChip();
    void typedSizesReachRecordAndBoxes();
    void regionCascade();
    void regionValuesAndLabels();
    void endMinimumFollowsStart();
    void rangeSettlesThroughNestedUpdates();
    void chipCountZero();
    void rangeBoxesStepAcrossChips();
    void optionsGroup();
};

void TestNorTab::oneMegabyteChip()
{
    TabsTestRig rig;
    setLayout(rig, 20, 1, 0x20000, 8);

    QCOMPARE(rig.label("lblNorDeviceSizeTotal"), QStringLiteral("1 MiB total"));
    QCOMPARE(rig.label("lblNorRegion1Size"), QStringLiteral("1 MiB total"));
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("1 MiB total"));
    QVERIFY(!rig.spin("spNorRangeStart")->isEnabled());
    QVERIFY(!rig.spin("spNorRangeEnd")->isEnabled());
    QCOMPARE(rig.shown("spNorRangeEnd"), QStringLiteral("1 MiB"));

    const NorJobParams &p = rig.nor();
    QCOMPARE(p.deviceSizeLog2, 20);
    QCOMPARE(p.chipCount, 1);
    QCOMPARE(p.regions.regionCount, 1);
    QCOMPARE(p.regions.region[0].blockSize, 0x20000u);
    QCOMPARE(p.regions.region[0].blockCount, 8);
    QCOMPARE(p.rangeStartEnabled, 0);
    QCOMPARE(p.rangeEndEnabled, 0);
    QCOMPARE(p.rangeStart, 0u);
    QCOMPARE(p.rangeEnd, 0x100000u);

    // Without a custom end, the end follows the array size.
    rig.spin("spNorChipCount")->setValue(4);
    QCOMPARE(rig.nor().rangeEnd, 0x400000u);
    QCOMPARE(rig.label("lblNorDeviceSizeTotal"), QStringLiteral("4 MiB total"));
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("4 MiB total"));
    rig.spin("spNorDeviceSize")->setValue(24);
    QCOMPARE(rig.nor().rangeEnd, 0x4000000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("64 MiB total"));
}

void TestNorTab::typedSizesReachRecordAndBoxes()
{
    TabsTestRig rig;
    setLayout(rig, 10, 1, 0x1000, 1);

    type(rig.spin("spNorDeviceSize"), "16 MiB");
    QCOMPARE(rig.nor().deviceSizeLog2, 24);
    QCOMPARE(rig.shown("spNorDeviceSize"), QStringLiteral("16 MiB"));
    auto *start = rig.widget<EraseBlockSpinBox>("spNorRangeStart");
    auto *end = rig.widget<EraseBlockSpinBox>("spNorRangeEnd");
    QCOMPARE(start->chipSizeLog2(), 24);
    QCOMPARE(end->chipSizeLog2(), 24);

    type(rig.spin("spNorRegion1BlockSize"), "64 KiB");
    QCOMPARE(rig.nor().regions.region[0].blockSize, 0x10000u);
    QCOMPARE(rig.label("lblNorRegion1Size"), QStringLiteral("64 KiB total"));

    rig.spin("spNorChipCount")->setValue(3);
    QCOMPARE(start->chipCount(), 3);
    QCOMPARE(end->chipCount(), 3);

    // Both range boxes step through a copy of the layout as it is now; only
    // the end box may step onto the end of the array.
    for (EraseBlockSpinBox *box : {start, end}) {
        QVERIFY(box->regionTable());
        QVERIFY(box->regionTable() != &rig.nor().regions);
        QCOMPARE(box->regionTable()->regionCount, rig.nor().regions.regionCount);
        QCOMPARE(box->regionTable()->region[0].blockSize, 0x10000u);
    }
    QVERIFY(!start->allowEnd());
    QVERIFY(end->allowEnd());
}

void TestNorTab::regionCascade()
{
    TabsTestRig rig;
    setLayout(rig, 20, 1, 0x20000, 8);
    QCheckBox *r2 = rig.check("cboxNorRegion2");
    QCheckBox *r3 = rig.check("cboxNorRegion3");
    QCheckBox *r4 = rig.check("cboxNorRegion4");

    QVERIFY(!r3->isEnabled());
    r2->click();
    QVERIFY(r3->isEnabled());
    QVERIFY(!r4->isEnabled());
    QCOMPARE(rig.nor().regions.regionCount, 2);
    r3->click();
    r4->click();
    QCOMPARE(rig.nor().regions.regionCount, 4);
    for (const char *name : {"spNorRegion4BlockSize", "spNorRegion4BlockCount"})
        QVERIFY(rig.spin(name)->isEnabled());
    QVERIFY(rig.widget<QLabel>("lblNorRegion4X")->isEnabled());
    QVERIFY(rig.widget<QLabel>("lblNorRegion4Size")->isEnabled());

    // Unchecking region 2 takes regions 3 and 4 with it.
    r2->click();
    QVERIFY(!r3->isChecked());
    QVERIFY(!r4->isChecked());
    QVERIFY(!r3->isEnabled());
    QVERIFY(!r4->isEnabled());
    QCOMPARE(rig.nor().regions.regionCount, 1);
    for (int n = 2; n <= 4; ++n) {
        const QByteArray region = QByteArray::number(n);
        QVERIFY(!rig.spin("spNorRegion" + region + "BlockSize")->isEnabled());
        QVERIFY(!rig.spin("spNorRegion" + region + "BlockCount")->isEnabled());
        QVERIFY(!rig.widget<QLabel>("lblNorRegion" + region + "X")->isEnabled());
        QVERIFY(!rig.widget<QLabel>("lblNorRegion" + region + "Size")->isEnabled());
    }

    // Unchecking the middle one keeps region 2.
    r2->click();
    r3->click();
    r4->click();
    r3->click();
    QVERIFY(r2->isChecked());
    QVERIFY(!r4->isChecked());
    QVERIFY(!r4->isEnabled());
    QCOMPARE(rig.nor().regions.regionCount, 2);
}

void TestNorTab::regionValuesAndLabels()
{
    TabsTestRig rig;
    // At start every total is in size text, also for regions no slot touched.
    for (const char *label : {"lblNorRegion2Size", "lblNorRegion3Size", "lblNorRegion4Size"})
        QCOMPARE(rig.label(label), QStringLiteral("0 bytes total"));
    QCOMPARE(rig.label("lblNorRegion1Size"), QStringLiteral("1 MiB total"));
    QCOMPARE(rig.label("lblNorDeviceSizeTotal"), QStringLiteral("1 MiB total"));

    setLayout(rig, 21, 1, 0x2000, 8);

    // A disabled region still shows and stores what its boxes hold.
    rig.spin("spNorRegion2BlockSize")->setValue(0x10000);
    rig.spin("spNorRegion2BlockCount")->setValue(31);
    QCOMPARE(rig.label("lblNorRegion2Size"), QStringLiteral("1984 KiB total"));
    QCOMPARE(rig.nor().regions.regionCount, 1);

    rig.check("cboxNorRegion2")->setChecked(true);
    const NorRegionTable &t = rig.nor().regions;
    QCOMPARE(t.regionCount, 2);
    QCOMPARE(t.region[0].blockSize, 0x2000u);
    QCOMPARE(t.region[0].blockCount, 8);
    QCOMPARE(t.region[1].blockSize, 0x10000u);
    QCOMPARE(t.region[1].blockCount, 31);
    QCOMPARE(rig.label("lblNorRegion1Size"), QStringLiteral("64 KiB total"));

    // The largest region: 16 MiB blocks times 65536 does not fit in 32 bits.
    rig.spin("spNorRegion1BlockSize")->setValue(16777216);
    rig.spin("spNorRegion1BlockCount")->setValue(65536);
    QCOMPARE(rig.label("lblNorRegion1Size"), QStringLiteral("1 TiB total"));
    QCOMPARE(rig.nor().regions.region[0].blockSize, 16777216u);
    QCOMPARE(rig.nor().regions.region[0].blockCount, 65536);
}

void TestNorTab::endMinimumFollowsStart()
{
    TabsTestRig rig;
    setLayout(rig, 24, 1, 0x20000, 128);
    QSpinBox *start = rig.spin("spNorRangeStart");
    QSpinBox *end = rig.spin("spNorRangeEnd");

    rig.check("cboxNorRangeStart")->click();
    rig.check("cboxNorRangeEnd")->click();
    QVERIFY(start->isEnabled());
    QVERIFY(end->isEnabled());
    QCOMPARE(rig.nor().rangeStartEnabled, 1);
    QCOMPARE(rig.nor().rangeEndEnabled, 1);
    QCOMPARE(end->minimum(), 0x20000);

    // Lowest end allowed: one block after the start.
    type(end, "0");
    QCOMPARE(end->value(), 0x20000);
    QCOMPARE(rig.nor().rangeEnd, 0x20000u);

    // Stepping the start up one block raises the end's minimum and the end.
    QTest::keyClick(start, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeStart, 0x20000u);
    QCOMPARE(end->minimum(), 0x40000);
    QCOMPARE(end->value(), 0x40000);
    QCOMPARE(rig.nor().rangeEnd, 0x40000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("128 KiB total"));

    // A start inside a block: the end must still cover that block.
    type(start, "200 KiB");
    QCOMPARE(rig.nor().rangeStart, 200u * 1024);
    QCOMPARE(end->minimum(), 0x40000);
    QCOMPARE(rig.nor().rangeEnd, 0x40000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("56 KiB total"));

    // An end above the minimum is left alone when the start moves down.
    type(end, "1 MiB");
    type(start, "0");
    QCOMPARE(end->minimum(), 0x20000);
    QCOMPARE(rig.nor().rangeEnd, 0x100000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("1 MiB total"));
    QCOMPARE(rig.shown("spNorRangeEnd"), QStringLiteral("1 MiB"));
}

void TestNorTab::rangeSettlesThroughNestedUpdates()
{
    TabsTestRig rig;
    setLayout(rig, 20, 1, 0x20000, 8);
    QSpinBox *start = rig.spin("spNorRangeStart");
    QSpinBox *end = rig.spin("spNorRangeEnd");

    // A custom start at the end of the array: its block ends past the array,
    // so the uncustomised end is held at that boundary, not at the array end.
    rig.check("cboxNorRangeStart")->setChecked(true);
    type(start, "1 MiB");
    QCOMPARE(rig.nor().rangeStart, 0x100000u);
    QCOMPARE(end->minimum(), 0x120000);
    QCOMPARE(rig.nor().rangeEnd, 0x120000u);
    QCOMPARE(end->value(), 0x120000);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("128 KiB total"));

    // Dropping the custom start puts start back to 0 and, through the end's
    // minimum, the end back to the array end.
    rig.check("cboxNorRangeStart")->setChecked(false);
    QVERIFY(!start->isEnabled());
    QCOMPARE(rig.nor().rangeStartEnabled, 0);
    QCOMPARE(start->value(), 0);
    QCOMPARE(rig.nor().rangeStart, 0u);
    QCOMPARE(end->minimum(), 0x20000);
    QCOMPARE(rig.nor().rangeEnd, 0x100000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("1 MiB total"));

    // A custom end survives layout changes; dropping it returns to the array end.
    rig.check("cboxNorRangeEnd")->setChecked(true);
    type(end, "512 KiB");
    rig.spin("spNorChipCount")->setValue(2);
    QCOMPARE(rig.nor().rangeEnd, 0x80000u);
    rig.check("cboxNorRangeEnd")->setChecked(false);
    QCOMPARE(rig.nor().rangeEnd, 0x200000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("2 MiB total"));

    // A larger block size moves the end's minimum with the layout.
    rig.check("cboxNorRangeEnd")->setChecked(true);
    type(end, "0");
    QCOMPARE(rig.nor().rangeEnd, 0x20000u);
    rig.spin("spNorRegion1BlockSize")->setValue(0x40000);
    QCOMPARE(end->minimum(), 0x40000);
    QCOMPARE(rig.nor().rangeEnd, 0x40000u);
}

void TestNorTab::chipCountZero()
{
    TabsTestRig rig;
    setLayout(rig, 20, 0, 0x20000, 8);
    QCOMPARE(rig.label("lblNorDeviceSizeTotal"), QStringLiteral("0 bytes total"));
    // The array end is 0, but the end never goes below the first boundary.
    QCOMPARE(rig.nor().rangeEnd, 0x20000u);
    QCOMPARE(rig.spin("spNorRangeEnd")->value(), 0x20000);

    // A layout without block sizes sets no minimum for the end.
    rig.spin("spNorRegion1BlockSize")->setValue(0);
    QCOMPARE(rig.spin("spNorRangeEnd")->minimum(), 0);
    QCOMPARE(rig.nor().rangeEnd, 0u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("0 bytes total"));
}

void TestNorTab::rangeBoxesStepAcrossChips()
{
    // Two 2 MiB chips of 8 x 8 KiB then 31 x 64 KiB.
    TabsTestRig rig;
    setLayout(rig, 21, 2, 0x2000, 8);
    rig.spin("spNorRegion2BlockSize")->setValue(0x10000);
    rig.spin("spNorRegion2BlockCount")->setValue(31);
    rig.check("cboxNorRegion2")->setChecked(true);
    rig.check("cboxNorRangeStart")->setChecked(true);
    rig.check("cboxNorRangeEnd")->setChecked(true);
    QSpinBox *start = rig.spin("spNorRangeStart");
    QSpinBox *end = rig.spin("spNorRangeEnd");

    QTest::keyClick(start, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeStart, 0x2000u);
    type(start, "1984 KiB");
    QTest::keyClick(start, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeStart, 0x200000u);
    QCOMPARE(rig.shown("spNorRangeStart"), QStringLiteral("2 MiB"));
    QCOMPARE(end->minimum(), 0x202000);

    // Each chip has the whole layout: a start in chip 1's first small block
    // lets the range end after that block, not after a large one.
    type(end, "0");
    QCOMPARE(rig.nor().rangeEnd, 0x202000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("8 KiB total"));

    // The start box cannot step past its last chip; the end box may reach the
    // end of the array.
    type(start, "4032 KiB");
    QTest::keyClick(start, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeStart, 0x3F0000u);
    QCOMPARE(rig.nor().rangeEnd, 0x400000u);
    type(start, "0");
    type(end, "4032 KiB");
    QCOMPARE(rig.nor().rangeEnd, 0x3F0000u);
    QTest::keyClick(end, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeEnd, 0x400000u);
    QTest::keyClick(end, Qt::Key_Up);
    QCOMPARE(rig.nor().rangeEnd, 0x400000u);
    QCOMPARE(rig.label("lblNorRangeSize"), QStringLiteral("4 MiB total"));

    // Down from chip 1's start lands on chip 0's last block.
    type(start, "2 MiB");
    QTest::keyClick(start, Qt::Key_Down);
    QCOMPARE(rig.nor().rangeStart, 0x1F0000u);
}

void TestNorTab::optionsGroup()
{
    TabsTestRig rig;
    QComboBox *method = rig.combo("cbNorWriteMethod");
    QSpinBox *maxBytes = rig.spin("spNorBufferedMaxBytes");
    QCOMPARE(method->count(), 3);
    QCOMPARE(method->itemText(0), QStringLiteral("Buffered write (default)"));

    method->setCurrentIndex(1);
    QCOMPARE(rig.nor().writeMethod, 1);
    QVERIFY(!maxBytes->isEnabled());
    method->setCurrentIndex(2);
    QCOMPARE(rig.nor().writeMethod, 2);
    QVERIFY(!maxBytes->isEnabled());
    method->setCurrentIndex(0);
    QCOMPARE(rig.nor().writeMethod, 0);
    QVERIFY(maxBytes->isEnabled());

    maxBytes->setValue(10);
    QCOMPARE(rig.nor().bufferedMaxBytes, 1024);
    QCOMPARE(rig.shown("spNorBufferedMaxBytes"), QStringLiteral("1 KiB"));
    maxBytes->setValue(5);
    QCOMPARE(rig.nor().bufferedMaxBytes, 32);
    QCOMPARE(rig.shown("spNorBufferedMaxBytes"), QStringLiteral("32 bytes"));
    maxBytes->setValue(0);
    QCOMPARE(rig.nor().bufferedMaxBytes, 1);

    QCheckBox *sync = rig.check("cboxNorRangeSync");
    sync->setChecked(true);
    QCOMPARE(rig.nor().rangeSync, 1u);
    sync->click();
    QCOMPARE(rig.nor().rangeSync, 0u);
}

QTEST_MAIN(TestNorTab)
#include "tst_nortab.moc"
