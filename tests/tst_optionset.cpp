// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/OptionSet.h"

#include <QtTest>

namespace {

// "Key=value" steps, applied in order to the default set.
struct Applied
{
    OptionSet set = defaultOptionSet();
    QStringList refused; // the steps whose value did not hold
};

// Replays the steps on a fresh default set, so later steps see the effects of earlier ones. A
// refused step is recorded and the replay goes on. Refused does not mean unchanged:
// NorDeviceSize=99 is listed as refused, yet leaves the size at 24.
Applied apply(const QStringList &steps)
{
    Applied result;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char('='));
        const std::optional<OptionKey> key = optionKeyNamed(parts.value(0));
        // A misspelt key or unparsable value is a mistake in the test table, so it aborts the run
        // instead of counting as a refusal.
        if (!key)
            qFatal("unknown key in %s", qPrintable(step));
        const std::optional<int> value = parseOptionValue(optionKeyInfo(*key), parts.value(1));
        if (!value)
            qFatal("bad value in %s", qPrintable(step));
        if (!setOption(result.set, *key, *value))
            result.refused << step;
    }
    return result;
}

// Writes a value in the one spelling the expected column uses: true or false for check boxes,
// otherwise lower-case hex without leading zeros. The step NorRangeStart=204800 therefore reads
// back as 0x32000. The name must be a known key.
QString valueOf(const OptionSet &set, const QString &name)
{
    const OptionKey key = *optionKeyNamed(name);
    const int value = optionValue(set, key);
    if (optionKeyInfo(key).kind == OptionKind::Check)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("0x") + QString::number(quint32(value), 16);
}

} // namespace

// Tests the option rules through their text form. The rule rows replay steps with apply() and
// compare the resulting set with valueOf(), while the user value rows look at parsing alone,
// without a set to change.
class TestOptionSet : public QObject
{
    Q_OBJECT

private slots:
    void defaultsDescribeOneMegabyteChip();
    void rules_data();
    void rules();
    void userValues_data();
    void userValues();
};

void TestOptionSet::defaultsDescribeOneMegabyteChip()
{
    const OptionSet set = defaultOptionSet();
    QCOMPARE(set.common.Double, 1u);
    QCOMPARE(set.common.Differential, 1u);
    QCOMPARE(set.common.Verify, 1u);
    QCOMPARE(set.common.ByteSwap, 0u);
    QCOMPARE(set.common.Period, 5u);
    // The size is a power of two: 1 << 20 is 0x100000 bytes, which with one chip is also the range
    // end checked below. The NOR end is thus one past the last byte.
    QCOMPARE(set.nor.deviceSizeLog2, 20);
    QCOMPARE(set.nor.chipCount, 1);
    QCOMPARE(set.nor.regions.regionCount, 1);
    QCOMPARE(set.nor.regions.region[0].blockSize, 0x20000u);
    QCOMPARE(set.nor.regions.region[1].blockCount, 1);
    QCOMPARE(set.nor.rangeStart, 0u);
    QCOMPARE(set.nor.rangeEnd, 0x100000u);
    QCOMPARE(set.nor.bufferedMaxBytes, 64);
    for (const NandChipParams &chip : set.nand.chip) {
        QCOMPARE(chip.enabled, 0u);
        QCOMPARE(chip.pagesPerBlock, 1u);
        QCOMPARE(chip.blockCount, 1u);
        // Unlike the NOR range end, a NAND end names the last block itself, so a chip of one block
        // ends at 0.
        QCOMPARE(chip.blockEnd, 0u);
    }
    // Every key reads back as its default, except the range end, which
    // follows the array without a custom end.
    for (const OptionKeyInfo &info : OptionKeyTable) {
        if (info.key != OptionKey::NorRangeEnd)
            QCOMPARE(optionValue(set, info.key), info.defaultValue);
    }
}

void TestOptionSet::rules_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // "Key=value" as valueOf() writes it
    QTest::addColumn<QStringList>("refused");

    // A row without a fourth argument claims that no step was refused, since rules() compares that
    // list too.
    auto row = [](const char *name, const QStringList &steps, const QStringList &expected,
                  const QStringList &refused = {}) { QTest::newRow(name) << steps << expected << refused; };

    // Common options
    row("byte swap needs a 16-bit bus", {"Double=false", "ByteSwap=true"}, {"ByteSwap=false", "Double=false"},
        {"ByteSwap=true"});
    // ByteSwap is accepted first and then lost as a side effect of changing Double. Going back to
    // the 16-bit bus does not restore it, and no step counts as refused.
    row("a new bus width ends byte swapping", {"ByteSwap=true", "Double=false", "Double=true"},
        {"ByteSwap=false", "Double=true"});
    row("the same bus width keeps it", {"ByteSwap=true", "Double=true"}, {"ByteSwap=true"});
    // Period is set to 3 first, so that the result 5 proves a return to the default and not the
    // keeping of the previous value.
    row("period beyond the list takes the default", {"Period=3", "Period=16"}, {"Period=0x5"}, {"Period=16"});

    // NOR layout
    row("regions stay consecutive", {"NorRegion2Enabled=1", "NorRegion3Enabled=1", "NorRegion4Enabled=1",
                                     "NorRegion2Enabled=0"},
        {"NorRegion2Enabled=false", "NorRegion3Enabled=false", "NorRegion4Enabled=false"});
    row("no region after one that is off", {"NorRegion3Enabled=1"}, {"NorRegion3Enabled=false"},
        {"NorRegion3Enabled=1"});
    row("unused region words equal their boxes", {"NorRegion2BlockSize=0x10000", "NorRegion2BlockCount=31"},
        {"NorRegion2Enabled=false", "NorRegion2BlockSize=0x10000", "NorRegion2BlockCount=0x1f"});
    // Out of range values go to the nearest limit here, 99 to 24 (0x18) and 0 to 1, whereas Period
    // falls back to its default. Both steps still count as refused.
    row("sizes are clamped to the boxes", {"NorDeviceSize=99", "NorRegion1BlockCount=0"},
        {"NorDeviceSize=0x18", "NorRegion1BlockCount=0x1"}, {"NorDeviceSize=99", "NorRegion1BlockCount=0"});

    // NOR range
    row("without a custom end the range ends at the array end", {"NorChipCount=4"},
        {"NorRangeStart=0x0", "NorRangeEnd=0x400000"});
    row("a start without its box stays 0", {"NorRangeStart=0x40000"}, {"NorRangeStart=0x0"},
        {"NorRangeStart=0x40000"});
    // With blocks of 0x20000 bytes, a start of 0x20000 needs an end of at least 0x40000, so 0 is
    // raised to that.
    row("the end covers the start's block", {"NorRangeStartEnabled=1", "NorRangeStart=0x20000",
                                              "NorRangeEndEnabled=1", "NorRangeEnd=0"},
        {"NorRangeEnd=0x40000"}, {"NorRangeEnd=0"});
    // The end 0x20000 is valid when set, as the start is still 0. The later start 0x32000 lies in
    // the block from 0x20000 to 0x3FFFF and pushes the end to 0x40000, so nothing is refused.
    row("a start inside a block", {"NorRangeStartEnabled=1", "NorRangeEndEnabled=1", "NorRangeEnd=0x20000",
                                    "NorRangeStart=204800"},
        {"NorRangeStart=0x32000", "NorRangeEnd=0x40000"});
    // Each chip has 0x200000 bytes: 8 blocks of 0x2000 followed by 31 of 0x10000. The start
    // 0x200000 is offset 0 of the second chip, where the small blocks begin again, so the smallest
    // end is 0x202000.
    row("the start's block is found in its own chip",
        {"NorDeviceSize=21", "NorChipCount=2", "NorRegion1BlockSize=0x2000", "NorRegion1BlockCount=8",
         "NorRegion2BlockSize=0x10000", "NorRegion2BlockCount=31", "NorRegion2Enabled=1",
         "NorRangeStartEnabled=1", "NorRangeStart=0x200000", "NorRangeEndEnabled=1", "NorRangeEnd=0"},
        {"NorRangeEnd=0x202000"}, {"NorRangeEnd=0"});
    row("no chips: the end still covers one block", {"NorChipCount=0"}, {"NorRangeEnd=0x20000"});
    row("no block sizes: no minimum", {"NorChipCount=0", "NorRegion1BlockSize=0"}, {"NorRangeEnd=0x0"});
    // The array end is worked out afresh, 2 * 0x100000, and the earlier 0x80000 is forgotten.
    row("dropping the custom end returns to the array end",
        {"NorRangeEndEnabled=1", "NorRangeEnd=0x80000", "NorChipCount=2", "NorRangeEndEnabled=0"},
        {"NorRangeEnd=0x200000"});

    // NAND ranges
    row("custom range off means the whole chip",
        {"Nand1BlockCount=11", "Nand1BlockStart=100"},
        {"Nand1CustomRange=false", "Nand1BlockStart=0x0", "Nand1BlockEnd=0x7ff"}, {"Nand1BlockStart=100"});
    // The bound set last wins: start 300 lifts the end from 200 to 300, then end 50 pulls both
    // down to 50 (0x32). Neither step is refused.
    row("start pulls the end up, end pulls the start down",
        {"Nand2BlockCount=11", "Nand2CustomRange=1", "Nand2BlockStart=100", "Nand2BlockEnd=200",
         "Nand2BlockStart=300", "Nand2BlockEnd=50"},
        {"Nand2BlockStart=0x32", "Nand2BlockEnd=0x32"});
    // The count 4 means 1 << 4 blocks, numbered 0 to 15, so 9 holds and 16 does not. The start
    // becomes 0 and is not clamped to 15.
    row("a block beyond the chip takes the default",
        {"Nand1BlockCount=4", "Nand1CustomRange=1", "Nand1BlockEnd=9", "Nand1BlockStart=16"},
        {"Nand1BlockStart=0x0", "Nand1BlockEnd=0x9"}, {"Nand1BlockStart=16"});
    // After the change the chip has 1 << 9 blocks, so the whole range ends at 0x1ff.
    row("a new block count ends the custom range",
        {"Nand1BlockCount=11", "Nand1CustomRange=1", "Nand1BlockStart=10", "Nand1BlockCount=9"},
        {"Nand1CustomRange=false", "Nand1BlockStart=0x0", "Nand1BlockEnd=0x1ff"});
    row("the same block count keeps it",
        {"Nand1BlockCount=11", "Nand1CustomRange=1", "Nand1BlockStart=10", "Nand1BlockCount=11"},
        {"Nand1CustomRange=true", "Nand1BlockStart=0xa", "Nand1BlockEnd=0x7ff"});
    row("turning the custom range off and on starts from the whole chip",
        {"Nand1BlockCount=11", "Nand1CustomRange=1", "Nand1BlockStart=10", "Nand1BlockEnd=20",
         "Nand1CustomRange=0", "Nand1CustomRange=1"},
        {"Nand1BlockStart=0x0", "Nand1BlockEnd=0x7ff"});
}

void TestOptionSet::rules()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, refused);

    const Applied applied = apply(steps);
    for (const QString &pair : expected) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        // The key is put on both sides so that a failure message shows which option differs.
        QCOMPARE(name + QLatin1Char('=') + valueOf(applied.set, name), pair);
    }
    QCOMPARE(applied.refused, refused);
}

void TestOptionSet::userValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("true") << "Verify" << "true" << true << 1;
    QTest::newRow("0") << "Verify" << "0" << true << 0;
    QTest::newRow("yes is no boolean") << "Verify" << "yes" << false << 0;
    QTest::newRow("2 is no boolean") << "Verify" << "2" << false << 0;
    QTest::newRow("decimal") << "NorRangeStart" << "131072" << true << 131072;
    QTest::newRow("hex") << "NorRangeStart" << "0x20000" << true << 0x20000;
    // The prefix and the digits may both be in upper case.
    QTest::newRow("upper-case hex") << "NorRangeStart" << "0X1F" << true << 31;
    QTest::newRow("bare prefix") << "NorRangeStart" << "0x" << false << 0;
    QTest::newRow("signed hex") << "NorRangeStart" << "0x-1" << false << 0;
    QTest::newRow("trailing text") << "NorChipCount" << "2x" << false << 0;
    // This is 1 << 32, which must be rejected and not wrapped round to 0.
    QTest::newRow("beyond int") << "NorRangeEnd" << "4294967296" << false << 0;
    QTest::newRow("empty") << "Period" << "" << false << 0;
    // The key's kind decides what is accepted: the same text is valid for Verify above.
    QTest::newRow("boolean for a number") << "Period" << "true" << false << 0;
}

void TestOptionSet::userValues()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    const std::optional<int> parsed = parseOptionValue(optionKeyInfo(*optionKeyNamed(key)), text);
    QCOMPARE(parsed.has_value(), valid);
    // The value column of an invalid row is only a filler and is not compared.
    if (valid)
        QCOMPARE(*parsed, value);
}

QTEST_MAIN(TestOptionSet)
#include "tst_optionset.moc"
