// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The command line and the window build the same job records: each row sets
// fields once through ostwand-cli's options and once through the window's
// widgets, as a user would, and the records must agree field for field.
#include "tests/support/TabsTestRig.h"

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "options/PresetStore.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Flattens the three records into "name=value" strings, so a failed comparison of the lists prints
// the name and both values of the first entry that differs. A member missing from this list is not
// compared at all: a new record field has to be added here before the rows can catch a mismatch in
// it.
QStringList fields(const CommonOptions &c, const NorJobParams &n, const NandJobParams &d)
{
    QStringList out = {
        QString("Double=%1").arg(c.Double), QString("Differential=%1").arg(c.Differential),
        QString("Verify=%1").arg(c.Verify), QString("ByteSwap=%1").arg(c.ByteSwap),
        QString("AbortOnError=%1").arg(c.AbortOnError), QString("Period=%1").arg(c.Period),
        QString("deviceSizeLog2=%1").arg(n.deviceSizeLog2), QString("chipCount=%1").arg(n.chipCount),
        QString("regionCount=%1").arg(n.regions.regionCount),
        QString("rangeStartEnabled=%1").arg(n.rangeStartEnabled), QString("rangeStart=%1").arg(n.rangeStart),
        QString("rangeEndEnabled=%1").arg(n.rangeEndEnabled), QString("rangeEnd=%1").arg(n.rangeEnd),
        QString("rangeSync=%1").arg(n.rangeSync), QString("writeMethod=%1").arg(n.writeMethod),
        QString("bufferedMaxBytes=%1").arg(n.bufferedMaxBytes),
    };
    // All four regions are listed, whatever regionCount says, so a stale size left in an unused
    // region counts as a difference too.
    for (int r = 0; r < 4; ++r)
        out << QString("region%1=%2x%3").arg(r + 1).arg(n.regions.region[r].blockSize).arg(n.regions.region[r].blockCount);
    for (int i = 0; i < 2; ++i) {
        const NandChipParams &p = d.chip[i];
        // QString::arg fills the lowest-numbered marker still open, so the order of the arguments
        // must follow the markers; %10 and %11 are read as two-digit markers, not as %1 and a
        // digit.
        out << QString("nand%1=%2 %3 %4 %5..%6 %7 %8 %9 %10 %11")
                   .arg(i + 1)
                   .arg(p.enabled)
                   .arg(p.pagesPerBlock)
                   .arg(p.blockCount)
                   .arg(p.blockStart)
                   .arg(p.blockEnd)
                   .arg(p.bigBlock)
                   .arg(p.raw)
                   .arg(p.pageSize)
                   .arg(p.blockSize)
                   .arg(p.chipIndex);
    }
    return out;
}

// Sets the widget a key names the way a user would change it; "Key~text"
// types the text into the key's spin box and presses Enter.
void setWidget(TabsTestRig &rig, const QString &assignment)
{
    // Typed assignments are told apart by '~': "NorRangeEnd~2 mb" gives the key NorRangeEnd and
    // the text "2 mb", blanks included, because what is typed matters here and not just its
    // number.
    if (assignment.contains('~')) {
        const QString name = assignment.section('~', 0, 0);
        auto *spin = rig.window->findChild<QSpinBox *>(QLatin1String(optionKeyInfo(*optionKeyNamed(name)).widget));
        // QVERIFY2 returns from this helper only. The test is marked failed, but the caller's loop
        // goes on with the next assignment.
        QVERIFY2(spin, qPrintable(name));
        // The editor is a child of the spin box. Its old text is selected first so that the typed
        // text replaces it rather than joining it.
        QLineEdit *edit = spin->findChild<QLineEdit *>();
        edit->selectAll();
        QTest::keyClicks(edit, assignment.section('~', 1));
        // Enter makes the spin box interpret the finished text, so the value arrives even if the
        // box does not report each keystroke.
        QTest::keyClick(edit, Qt::Key_Return);
        return;
    }
    const QString name = assignment.section('=', 0, 0);
    // Base 0 lets a row write 0x20000 or 131072 for the same value; a leading zero alone would
    // mean octal. Text that is not a number becomes 0.
    const int value = int(assignment.section('=', 1).toLongLong(nullptr, 0));
    // The lookup is dereferenced unchecked, so a row may name only keys that the key table knows.
    const OptionKeyInfo &info = optionKeyInfo(*optionKeyNamed(name));
    QWidget *widget = rig.window->findChild<QWidget *>(QLatin1String(info.widget));
    // The widget's type decides what the number means: on or off for a check box, the value itself
    // for a spin box, the position in the list for a combo box. A spin box silently clamps a value
    // outside its range, which would then show up as a difference in the records.
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(value != 0);
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(value);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(value);
    else
        qFatal("no widget for %s", qPrintable(name));
}

} // namespace

class TestCliRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRecordsAsTheWindow_data();
    void sameRecordsAsTheWindow();
    void keyRangesAreTheWidgets();
    void everyCatalogJobRunsAndHasItsButton();

private:
    // A member, so that the folder outlives all the tests that open settings in it; it is deleted
    // together with the test object.
    QTemporaryDir settingsDir;
};

void TestCliRecords::initTestCase()
{
    // Runs before the tests because setPath affects only QSettings objects made afterwards. Both
    // formats are redirected so that settings stored in the user's home neither influence the rows
    // nor get changed by them, on systems where Qt lets the path be set.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

// The order inside a widget list matters. Switches come before the values they govern, and a range
// start comes before its end, since the end box takes its minimum from the start.
void TestCliRecords::sameRecordsAsTheWindow_data()
{
    QTest::addColumn<QStringList>("options"); // ostwand-cli options
    QTest::addColumn<int>("preset");          // window: preset list index, or 0
    QTest::addColumn<QStringList>("widgets"); // window: "Key=value" through the key's widget

    QTest::newRow("defaults") << QStringList{} << 0 << QStringList{};
    // The options use several spellings on purpose: "false", "1", "true" and 0xf must give the
    // same fields as 0, 1, 1 and 15 set in the window.
    QTest::newRow("common options")
        << QStringList{"--set", "Differential=false", "--set", "AbortOnError=1", "--set", "Double=true", "--set",
                       "ByteSwap=true", "--set", "Period=0xf"}
        << 0 << QStringList{"Differential=0", "AbortOnError=1", "Double=1", "ByteSwap=1", "Period=15"};
    // Region 1's block count is set on neither side, so both must also agree on the one they come
    // up with.
    QTest::newRow("NOR layout with three regions")
        << QStringList{"--set", "NorDeviceSize=23", "--set", "NorChipCount=2", "--set", "NorRegion1BlockSize=8192",
                       "--set", "NorRegion2Enabled=1", "--set", "NorRegion2BlockSize=0x10000", "--set",
                       "NorRegion2BlockCount=126", "--set", "NorRegion3Enabled=true", "--set",
                       "NorRegion3BlockSize=8192", "--set", "NorRegion3BlockCount=8", "--set",
                       "NorBufferedMaxBytes=4", "--set", "NorRangeSync=1"}
        << 0
        << QStringList{"NorDeviceSize=23", "NorChipCount=2", "NorRegion1BlockSize=8192", "NorRegion2Enabled=1",
                       "NorRegion2BlockSize=65536", "NorRegion2BlockCount=126", "NorRegion3Enabled=1",
                       "NorRegion3BlockSize=8192", "NorRegion3BlockCount=8", "NorBufferedMaxBytes=4",
                       "NorRangeSync=1"};
    // The short options stand for several keys at once: 16MiB is 2^24 and so NorDeviceSize 24, and
    // --range sets both ends and both of their switches, with 128KiB being 0x20000.
    QTest::newRow("friendly NOR options")
        << QStringList{"--nor-size", "16MiB", "--nor-chips", "3", "--method", "word", "--range", "128KiB:0x60000"}
        << 0
        << QStringList{"NorDeviceSize=24", "NorChipCount=3", "NorWriteMethod=1", "NorRangeStartEnabled=1",
                       "NorRangeEndEnabled=1", "NorRangeStart=0x20000", "NorRangeEnd=0x60000"};
    // A number means the same typed into the window as given to an option:
    // KB and MB are powers of 1000 on both sides, KiB and MiB of 1024.
    QTest::newRow("units typed like options")
        << QStringList{"--range", "1MB:2MB", "--set", "NorRegion1BlockSize=64KiB", "--set", "NorRegion1BlockCount=0x10"}
        << 0
        << QStringList{"NorRangeStartEnabled=1", "NorRangeEndEnabled=1", "NorRangeStart~1MB", "NorRangeEnd~2 mb",
                       "NorRegion1BlockSize~64 KiB", "NorRegion1BlockCount=16"};
    // The option picks the preset by name and the window by its place in the list, so the index
    // here has to change if the list is reordered.
    QTest::newRow("predefined NOR preset and an override")
        << QStringList{"--preset", "NOR Samsung K8Q2815UQB-PI4B", "--set", "NorRegion3BlockCount=4"} << 5
        << QStringList{"NorRegion3BlockCount=4"};
    QTest::newRow("dual NAND preset with ranges")
        << QStringList{"--preset", "Dual NAND Samsung K9F1G08U0A/B-PIB0", "--set", "Nand1CustomRange=1", "--set",
                       "Nand1BlockStart=100", "--set", "Nand1BlockEnd=200", "--set", "Nand2Raw=false"}
        << 6 << QStringList{"Nand1CustomRange=1", "Nand1BlockStart=100", "Nand1BlockEnd=200", "Nand2Raw=0"};
    // List keys take the list position on the command line as well: Nand2BlockSize=5 means entry
    // 5, not a size of 5.
    QTest::newRow("NAND chip by keys")
        << QStringList{"--set", "Nand2=1", "--set", "Nand2BlockSize=5", "--set", "Nand2BlockCount=12", "--set",
                       "Nand2BigBlock=1"}
        << 0 << QStringList{"Nand2=1", "Nand2BlockSize=5", "Nand2BlockCount=12", "Nand2BigBlock=1"};
}

void TestCliRecords::sameRecordsAsTheWindow()
{
    QFETCH(QStringList, options);
    QFETCH(int, preset);
    QFETCH(QStringList, widgets);

    QSettings store(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    Invocation invocation;
    // The job's words are appended because a row holds options only. The job is parsed but not run
    // here.
    const QString error =
        parseCommandLine(options + QStringList{"nor", "detect"}, "simulator", store, invocation);
    QCOMPARE(error, QString());

    TabsTestRig rig;
    // The preset goes in before the single widgets; the other way round it could overwrite the
    // values that a row sets on top of it.
    if (preset)
        rig.combo("cbPresets")->setCurrentIndex(preset);
    for (const QString &assignment : widgets)
        setWidget(rig, assignment);

    const OptionSet &cli = invocation.options;
    // Agreement alone would also hold if both sides read MB as 2^20. The fixed numbers pin 1MB to
    // 1000000 and not 1048576.
    if (QTest::currentDataTag() == QByteArray("units typed like options")) {
        QCOMPARE(cli.nor.rangeStart, 1000000u);
        QCOMPARE(cli.nor.rangeEnd, 2000000u);
    }
    QCOMPARE(fields(cli.common, cli.nor, cli.nand), fields(rig.common(), rig.nor(), rig.nand()));
}

void TestCliRecords::keyRangesAreTheWidgets()
{
    // The command line checks values against the key table; the window's
    // boxes and lists must take exactly those values.
    TabsTestRig rig;
    // Walks the whole key table, so a new key is checked without a change here. The widget's type
    // is tried in turn and must match the kind the table gives, as that kind and the widget have
    // to treat a number alike.
    for (const OptionKeyInfo &info : OptionKeyTable) {
        QWidget *widget = rig.window->findChild<QWidget *>(QLatin1String(info.widget));
        QVERIFY2(widget, info.widget);
        if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            QCOMPARE(info.kind, OptionKind::Value);
            QCOMPARE(spin->maximum(), info.maximum);
            // The end box's minimum follows the range start at run time.
            if (info.key != OptionKey::NorRangeEnd)
                QCOMPARE(spin->minimum(), info.minimum);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            QCOMPARE(info.kind, OptionKind::Index);
            // The block range lists hold the chip's blocks, at most 2^22.
            const bool rangeList = QByteArray(info.widget).endsWith("BlockStart")
                                   || QByteArray(info.widget).endsWith("BlockEnd");
            // Positions count from 0, so a list with 8 entries must have a maximum of 7. The block
            // range lists change length with the chip, so for them the table is held to the fixed
            // limit of 4194303 instead.
            if (!rangeList)
                QCOMPARE(combo->count() - 1, info.maximum);
            else
                QCOMPARE(info.maximum, (1 << 22) - 1);
        } else {
            QVERIFY2(qobject_cast<QCheckBox *>(widget), info.widget);
            QCOMPARE(info.kind, OptionKind::Check);
        }
    }
}

// A catalog entry without a runner would vanish from the command line, and
// a button name the form lacks would leave a button enabled under a job.
void TestCliRecords::everyCatalogJobRunsAndHasItsButton()
{
    QStringList catalog;
    for (const JobDescriptor &job : jobCatalog())
        catalog << job.name();
    QStringList commands;
    for (const CliCommand &command : cliCommands())
        commands << command.name();
    // The lists are compared in order, so a command that is missing, extra or in another place
    // fails.
    QCOMPARE(commands, catalog);

    TabsTestRig rig;
    for (const JobDescriptor &job : jobCatalog())
        for (const QString &name : job.buttonNames())
            QVERIFY2(rig.window->findChild<QPushButton *>(name), qPrintable(job.name() + ": " + name));
    // The loop above would pass for a job that names no buttons at all. This fixed sample shows
    // that names do come back, and that one job can have a button for each chip.
    QCOMPARE(findJob(QStringLiteral("nand scan"))->buttonNames(), (QStringList{"btnNand1Scan", "btnNand2Scan"}));
}

// The rig builds real widgets, which need the QApplication that this macro creates.
QTEST_MAIN(TestCliRecords)
#include "tst_clirecords.moc"
