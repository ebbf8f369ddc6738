// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TabsTestRig.h"

// Each test builds its own rig, changes a widget and reads the record back right after, so the
// fields must follow at once and not on some later apply step.
class TestCommonTab : public QObject
{
    Q_OBJECT

private slots:
    void cyclePeriodList();
    void checkBoxesFollowEveryChange_data();
    void checkBoxesFollowEveryChange();
    void swapBytesOnlyOnSixteenBitBus();
};

void TestCommonTab::cyclePeriodList()
{
    TabsTestRig rig;
    QComboBox *period = rig.combo("cbPeriod");
    // The steps are multiples of 1000/48 ns: entry i is (i + 1) * 20.8333ns, so entry 5 is 6 *
    // 20.8333 = 125ns.
    const QStringList expected = {
        "20.8333ns", "41.6667ns", "62.5ns",    "83.3333ns", "104.167ns", "125ns",
        "145.833ns", "166.667ns", "187.5ns",   "208.333ns", "229.167ns", "250ns",
        "270.833ns", "291.667ns", "312.5ns",   "333.333ns",
    };
    QStringList items;
    for (int i = 0; i < period->count(); ++i)
        items << period->itemText(i);
    QCOMPARE(items, expected);

    // The record holds the list position, not the nanoseconds. The last, first and a middle entry
    // are tried, each different from the one before so that the list really changes.
    for (int index : {15, 0, 5}) {
        period->setCurrentIndex(index);
        QCOMPARE(rig.common().Period, quint32(index));
    }
}

void TestCommonTab::checkBoxesFollowEveryChange_data()
{
    QTest::addColumn<QString>("box");
    // The number must match the order of the array in the test below. The 16-bit and swap boxes
    // are left out because they act on each other and have their own test.
    QTest::addColumn<int>("field"); // index into CommonOptions

    QTest::newRow("Differential Flash") << "cboxDifferential" << 1;
    QTest::newRow("Verify") << "cboxVerify" << 2;
    QTest::newRow("Abort on error") << "cboxAbortOnError" << 4;
}

void TestCommonTab::checkBoxesFollowEveryChange()
{
    QFETCH(QString, box);
    QFETCH(int, field);

    TabsTestRig rig;
    QCheckBox *check = rig.check(box.toLatin1().constData());
    // Fetches the record again on each call, so it sees the state after the latest change.
    auto value = [&] {
        const CommonOptions &o = rig.common();
        const quint32 fields[] = {o.Double, o.Differential, o.Verify, o.ByteSwap, o.AbortOnError, o.Period};
        return fields[field];
    };

    // Set from code, as a preset does.
    check->setChecked(false);
    QCOMPARE(value(), 0u);
    // The box was switched off first, so this is a real change whatever its default was; setting
    // the state it already has would send no signal.
    check->setChecked(true);
    QCOMPARE(value(), 1u);
    check->setChecked(false);
    QCOMPARE(value(), 0u);

    // Clicked by the user.
    check->click();
    QCOMPARE(value(), 1u);
    check->click();
    QCOMPARE(value(), 0u);
}

void TestCommonTab::swapBytesOnlyOnSixteenBitBus()
{
    TabsTestRig rig;
    QCheckBox *wide = rig.check("cboxDouble");
    QCheckBox *swap = rig.check("cboxByteSwap");

    wide->setChecked(true);
    QCOMPARE(rig.common().Double, 1u);
    QVERIFY(swap->isEnabled());
    QVERIFY(!swap->isChecked());

    // Swapping must be on before the width changes, or the clearing checked next would prove
    // nothing.
    swap->click();
    QCOMPARE(rig.common().ByteSwap, 1u);

    // Unchecking "16 Bit" clears and disables "Swap Bytes".
    wide->click();
    QCOMPARE(rig.common().Double, 0u);
    QVERIFY(!swap->isChecked());
    QVERIFY(!swap->isEnabled());
    QCOMPARE(rig.common().ByteSwap, 0u);

    // A click on the disabled box changes nothing.
    swap->click();
    QCOMPARE(rig.common().ByteSwap, 0u);

    // Back to 16 bits: offered again, but off.
    wide->click();
    QVERIFY(swap->isEnabled());
    QVERIFY(!swap->isChecked());
    QCOMPARE(rig.common().ByteSwap, 0u);

    // Any change of the bus width starts swapping off, also from code.
    swap->setChecked(true);
    QCOMPARE(rig.common().ByteSwap, 1u);
    // The swap box was set just before, so the 0 below comes from the width change itself and not
    // from an earlier state.
    wide->setChecked(false);
    QCOMPARE(rig.common().ByteSwap, 0u);
}

QTEST_MAIN(TestCommonTab)
#include "tst_commontab.moc"
