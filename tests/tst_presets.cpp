// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/DialogService.h"
#include "tests/support/ScriptedDialogService.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The 44 option keys, written here from the store's documented layout rather
// than taken from the program's own table.
const QStringList OptionKeys = {
    "Differential", "Verify", "AbortOnError", "Double", "ByteSwap", "Period", "Reads",
    "NorDeviceSize", "NorChipCount", "NorRegion1BlockSize", "NorRegion1BlockCount",
    "NorRegion2Enabled", "NorRegion2BlockSize", "NorRegion2BlockCount",
    "NorRegion3Enabled", "NorRegion3BlockSize", "NorRegion3BlockCount",
    "NorRegion4Enabled", "NorRegion4BlockSize", "NorRegion4BlockCount",
    "NorRangeStartEnabled", "NorRangeStart", "NorRangeEndEnabled", "NorRangeEnd", "NorRangeSync",
    "NorWriteMethod", "NorBufferedMaxBytes",
    "Nand1", "Nand1BlockSize", "Nand1BlockCount", "Nand1CustomRange", "Nand1BlockStart", "Nand1BlockEnd",
    "Nand1BigBlock", "Nand1Raw",
    "Nand2", "Nand2BlockSize", "Nand2BlockCount", "Nand2CustomRange", "Nand2BlockStart", "Nand2BlockEnd",
    "Nand2BigBlock", "Nand2Raw",
    "NandSkipBadBlocks", "NandVerifyEcc",
};

// Rows of the preset list, in the order the window fills it. Row 0 is the "Predefined" heading,
// row 8 the "User defined" heading and row 9 a separator, which is why the user's own entries
// begin at 10. The tests cast these to int because QCOMPARE wants the same type on both sides.
enum PresetIndex {
    DefaultSettings = 1,
    S29GL128N = 2,
    S29GL128P = 3,
    MX29GL128 = 4,
    K8Q2815 = 5,
    DualK9F1G08 = 6,
    HY27US08281A = 7,
    FirstUserEntry = 10,
};

} // namespace

// Drives the real main window through its widgets and checks three things against each other: what
// the widgets show, what the job records hold and what lies in the settings store. A test that
// needs a prepared store fills it before openWindow(), since the list is read from the store when
// the window is built. Answers to dialogs are queued before the click or switch that asks for
// them.
class PresetsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings files of one test. Each test gets a new directory, so presets stored by
    // one test cannot show up in the next.
    std::unique_ptr<QTemporaryDir> settingsDir;
    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    ScriptedDialogService dialogs;
    std::unique_ptr<MainWindow> window;

    // A store of the program's own organisation and application names.
    static std::unique_ptr<QSettings> store() { return std::make_unique<QSettings>("Tindrow", "Tindrow"); }

    // The new window is built before the old one held here is destroyed. A test that wants a
    // second run of the program therefore resets the window first.
    void openWindow() { window = std::make_unique<MainWindow>(nullptr, &dialogs); }

    // Finds a widget by object name anywhere below the window. A wrong name ends the whole test
    // program with a message, so callers can use the result without a null check.
    template <typename T>
    T *w(const char *name) const
    {
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QCheckBox *check(const char *name) const { return w<QCheckBox>(name); }
    QComboBox *combo(const char *name) const { return w<QComboBox>(name); }
    QSpinBox *spin(const char *name) const { return w<QSpinBox>(name); }
    QComboBox *presets() const { return combo("cbPresets"); }
    bool saveEnabled() const { return w<QPushButton>("btnPresetSave")->isEnabled(); }
    bool deleteEnabled() const { return w<QPushButton>("btnPresetDelete")->isEnabled(); }
    // The records are read straight from the window, to show that a change made in a widget also
    // reached the data a job works with.
    const CommonOptions &common() const { return window->commonOptionsRecord(); }
    const NorJobParams &nor() const { return window->norParamsRecord(); }
    // Chips count from 0 here but from 1 in the widget names: nand(0) belongs to "cboxNand1".
    const NandChipParams &nand(int chip) const { return window->nandParamsRecord().chip[chip]; }

    // The name has to be queued first, because the click asks for it and finishes storing before
    // it returns. The window must already be open.
    void newPreset(const QString &name)
    {
        dialogs.texts << name;
        w<QPushButton>("btnPresetNew")->click();
    }

    // Picks an entry by its text and so loads it. An unknown name gives -1, which leaves the list
    // with nothing selected.
    int selectEntry(const QString &text)
    {
        const int index = presets()->findText(text);
        presets()->setCurrentIndex(index);
        return index;
    }

    // Checks the default settings in the widgets first and then in the records. A failed check
    // returns from this helper alone and not from the test that called it, so a caller runs on,
    // though the test still counts as failed.
    void verifyDefaults()
    {
        QVERIFY(check("cboxDifferential")->isChecked());
        QVERIFY(check("cboxVerify")->isChecked());
        QVERIFY(!check("cboxAbortOnError")->isChecked());
        QVERIFY(check("cboxDouble")->isChecked());
        QVERIFY(!check("cboxByteSwap")->isChecked());
        QCOMPARE(combo("cbPeriod")->currentIndex(), 5);
        QCOMPARE(spin("spNorDeviceSize")->value(), 20);
        QCOMPARE(spin("spNorChipCount")->value(), 1);
        QCOMPARE(spin("spNorRegion1BlockSize")->value(), 131072);
        QCOMPARE(spin("spNorRegion1BlockCount")->value(), 8);
        QVERIFY(!check("cboxNorRegion2")->isChecked());
        QCOMPARE(combo("cbNorWriteMethod")->currentIndex(), 0);
        // The box holds a power of two, not a byte count: 6 here is the 64 found in the record
        // below.
        QCOMPARE(spin("spNorBufferedMaxBytes")->value(), 6);
        QVERIFY(!check("cboxNand1")->isChecked());
        QVERIFY(!check("cboxNand2")->isChecked());

        // The records followed through the widgets' slots.
        QCOMPARE(common().Double, 1u);
        QCOMPARE(common().Differential, 1u);
        QCOMPARE(common().Verify, 1u);
        QCOMPARE(common().ByteSwap, 0u);
        QCOMPARE(common().AbortOnError, 0u);
        QCOMPARE(common().Period, 5u);
        QCOMPARE(nor().deviceSizeLog2, 20);
        QCOMPARE(nor().chipCount, 1);
        QCOMPARE(nor().regions.regionCount, 1);
        QCOMPARE(nor().regions.region[0].blockSize, 131072u);
        QCOMPARE(nor().regions.region[0].blockCount, 8);
        QCOMPARE(nor().rangeStart, 0u);
        // The range ends where the chip ends: a device size of 20 means 2^20 = 0x100000 bytes, the
        // same as 8 blocks of 131072.
        QCOMPARE(nor().rangeEnd, 0x100000u);
        QCOMPARE(nor().writeMethod, 0);
        QCOMPARE(nor().bufferedMaxBytes, 64);
        QCOMPARE(nand(0).enabled, 0u);
        QCOMPARE(nand(1).enabled, 0u);
    }

private slots:
    // Runs before each test and each data row. The paths apply to QSettings objects made
    // afterwards, so they have to be set before a window or a store() exists; otherwise the test
    // would work on the settings of whoever runs it.
    void init()
    {
        settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(settingsDir->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir->path());
        // Assigned in place, which drops the answers and the shown dialogs of the test before
        // while the object keeps its address.
        dialogs = ScriptedDialogService();
    }

    // The window goes before the directory, so the settings path still exists while the window is
    // being destroyed.
    void cleanup()
    {
        window.reset();
        settingsDir.reset();
    }

    // With an empty store the list holds the fixed rows alone, "Default settings" is chosen and
    // the widgets match it.
    void firstRunStartsFromTheDefaults()
    {
        openWindow();
        // Nine fixed texts and one separator.
        QCOMPARE(presets()->count(), 10);
        const QStringList fixed = {"--- Predefined ---", "Default settings", "NOR Spansion S29GL128N90TFIR2",
                                   "NOR Spansion S29GL128P90TFIR2", "NOR Macronix MX29GL128ELT2I-90G",
                                   "NOR Samsung K8Q2815UQB-PI4B", "Dual NAND Samsung K9F1G08U0A/B-PIB0",
                                   "NAND HYNIX HY27US08281A", "--- User defined ---"};
        for (int i = 0; i < fixed.size(); ++i) {
            QCOMPARE(presets()->itemText(i), fixed[i]);
            // The item data of a user entry is its group number in the store. Fixed rows need an
            // explicit -1, because missing data would read as 0, which is a valid preset number.
            QCOMPARE(presets()->itemData(i).toInt(), -1);
        }
        // Qt marks a combo box separator by this role, so it can be told from an ordinary row
        // without text.
        QCOMPARE(presets()->itemData(9, Qt::AccessibleDescriptionRole).toString(), QString("separator"));
        QCOMPARE(presets()->currentIndex(), int(DefaultSettings));
        QVERIFY(!saveEnabled());
        QVERIFY(!deleteEnabled());
        verifyDefaults();
        // Starting writes nothing.
        QVERIFY(store()->allKeys().isEmpty());
    }

    // Creating a preset writes the complete set of options at once, even those still at their
    // defaults, and selects the new entry.
    void newStoresEveryKeyUnderTheFirstNumber()
    {
        openWindow();
        newPreset("A");

        QCOMPARE(dialogs.last().kind, ScriptedDialogService::TextInput);
        QCOMPARE(dialogs.last().title, QString("Ostwand"));
        QCOMPARE(dialogs.last().text, QString("Name for preset:"));
        // The prompt starts out empty and does not suggest a name.
        QCOMPARE(dialogs.last().initial, QString());

        auto s = store();
        s->beginGroup("presets");
        QCOMPARE(s->childGroups(), QStringList{"0"});
        s->beginGroup("0");
        QStringList keys = s->childKeys();
        keys.sort();
        // Both lists are sorted because the order of keys does not matter here. Comparing them
        // whole catches a key too many as well as one missing.
        QStringList expected = OptionKeys + QStringList{"Name"};
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(s->value("Name").toString(), QString("A"));
        QCOMPARE(s->value("Differential").toBool(), true);
        QCOMPARE(s->value("AbortOnError").toBool(), false);
        QCOMPARE(s->value("Period").toInt(), 5);
        QCOMPARE(s->value("NorRegion1BlockSize").toInt(), 131072);
        // The store keeps what the widget shows, the exponent 6, and not the 64 bytes of the
        // record. The range end below is stored as a full address.
        QCOMPARE(s->value("NorBufferedMaxBytes").toInt(), 6);
        QCOMPARE(s->value("NorRangeEnd").toInt(), 0x100000);

        QCOMPARE(presets()->count(), 11);
        QCOMPARE(presets()->currentIndex(), int(FirstUserEntry));
        QCOMPARE(presets()->itemText(FirstUserEntry), QString("A"));
        // The first free number is 0, so the entry carries 0 and its group is "presets/0".
        QCOMPARE(presets()->itemData(FirstUserEntry).toInt(), 0);
        QVERIFY(saveEnabled());
        QVERIFY(deleteEnabled());
    }

    // Cancelling the prompt and confirming it with no text must end the same way: no new row, no
    // change of selection, nothing stored.
    void cancelledOrEmptyNameChangesNothing()
    {
        openWindow();
        w<QPushButton>("btnPresetNew")->click(); // no answer: cancelled
        newPreset("");
        // Both clicks did ask, so it is the answer that stopped them and not a dead button.
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(presets()->count(), 10);
        QCOMPARE(presets()->currentIndex(), int(DefaultSettings));
        QVERIFY(!saveEnabled());
        QVERIFY(store()->allKeys().isEmpty());
    }

    // Entries appear in the order the store lists its groups, and a new preset takes the lowest
    // free number, also when that is a gap left by a deletion.
    void listFollowsTheStoreAndNumbersAreReused()
    {
        {
            // The inner scope ends this store object, and so writes it out, before the window
            // reads the groups.
            auto s = store();
            for (int n = 0; n <= 10; ++n)
                s->setValue(QString("presets/%1/Name").arg(n), QString("P%1").arg(n));
        }
        openWindow();
        // The store's text order: "10" comes before "2".
        QList<int> numbers;
        for (int i = FirstUserEntry; i < presets()->count(); ++i)
            numbers << presets()->itemData(i).toInt();
        QCOMPARE(numbers, (QList<int>{0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Row 12 is the third user entry. The groups sort as "0", "1", "10", so it shows P10 and
        // not P2.
        QCOMPARE(presets()->itemText(FirstUserEntry + 2), QString("P10"));

        newPreset("eleven");
        // Numbers 0 to 10 are taken, so the next one is 11.
        QVERIFY(store()->contains("presets/11/Name"));

        selectEntry("P2");
        // The Yes for the question that the delete button is about to ask.
        dialogs.answers << true;
        w<QPushButton>("btnPresetDelete")->click();
        // Checked so that a deletion wiping all the presets would not pass the two checks that
        // follow.
        QVERIFY(!store()->childGroups().isEmpty());
        QVERIFY(!store()->contains("presets/2/Name"));
        QVERIFY(!store()->contains("presets/2/Period"));
        QCOMPARE(presets()->findText("P2"), -1);

        newPreset("again");
        // Deleting P2 left a gap at 2. It is filled before 12 would be used, and the new entry is
        // the selected one.
        QCOMPARE(store()->value("presets/2/Name").toString(), QString("again"));
        QCOMPARE(presets()->currentData().toInt(), 2);
    }

    // Delete asks first, naming the preset; No keeps it where it was.
    void deleteAsksNamingThePreset()
    {
        openWindow();
        newPreset("keep me");
        dialogs.answers << false;
        w<QPushButton>("btnPresetDelete")->click();
        QCOMPARE(dialogs.last().kind, ScriptedDialogService::Question);
        QCOMPARE(dialogs.last().title, QString("Ostwand"));
        QCOMPARE(dialogs.last().text, QString("Delete the preset \"keep me\"?"));
        QCOMPARE(presets()->currentText(), QString("keep me"));
        // The group number is taken from the selected row, so the check holds whatever number the
        // preset was given.
        QVERIFY(store()->contains(QString("presets/%1/Name").arg(presets()->currentData().toInt())));

        dialogs.answers << true;
        w<QPushButton>("btnPresetDelete")->click();
        QCOMPARE(presets()->findText("keep me"), -1);
    }

    // With the last user entry gone, the list is back to its ten fixed rows. Save and Delete must
    // be off then, since no stored preset is left for them to act on.
    void deletingTheLastEntryLeavesNoPresetSelected()
    {
        openWindow();
        newPreset("only");
        dialogs.answers << true;
        w<QPushButton>("btnPresetDelete")->click();
        QCOMPARE(presets()->count(), 10);
        QVERIFY(!saveEnabled());
        QVERIFY(!deleteEnabled());
        auto s = store();
        s->beginGroup("presets");
        // The whole group has to go. A key left behind would keep "0" among the child groups.
        QVERIFY(s->childGroups().isEmpty());
    }

    // Follows one option through saving, switching away, loading again and a restart. The preset
    // is created with the box off, so the stored true can only come from the Save button.
    void savedAbortOnErrorComesBack()
    {
        openWindow();
        newPreset("careful");
        check("cboxAbortOnError")->click();
        QCOMPARE(common().AbortOnError, 1u);
        // A second edit, to index 0, shows further down that Save stored more than the one check
        // box.
        combo("cbPeriod")->setCurrentIndex(0);
        w<QPushButton>("btnPresetSave")->click();
        QCOMPARE(store()->value("presets/0/AbortOnError").toBool(), true);
        // Saving over a preset must leave its name in place.
        QCOMPARE(store()->value("presets/0/Name").toString(), QString("careful"));

        // Save has just stored the edits, so this switch has nothing to drop and no answer is
        // queued for it.
        presets()->setCurrentIndex(DefaultSettings);
        QVERIFY(!check("cboxAbortOnError")->isChecked());
        QCOMPARE(common().AbortOnError, 0u);

        selectEntry("careful");
        QVERIFY(check("cboxAbortOnError")->isChecked());
        QCOMPARE(common().AbortOnError, 1u);
        QCOMPARE(common().Period, 0u);

        // And in a later run of the program.
        window.reset();
        openWindow();
        // A new window starts from the defaults and not from the preset chosen last, so the box is
        // off until the entry is selected.
        QVERIFY(!check("cboxAbortOnError")->isChecked());
        selectEntry("careful");
        QVERIFY(check("cboxAbortOnError")->isChecked());
        QCOMPARE(common().AbortOnError, 1u);
    }

    // A name names one preset: a predefined name is refused, a stored one is
    // saved over only once the user agreed.
    void presetNamesAreUnique()
    {
        openWindow();
        newPreset("Default settings");
        QCOMPARE(dialogs.messages(ScriptedDialogService::Critical),
                 QStringList{"\"Default settings\" is the name of a predefined preset; choose another name."});
        // The refusal came before anything was written: not even the first number was used.
        QVERIFY(!store()->contains("presets/0/Name"));

        newPreset("mine");
        // Makes the widgets differ from the stored preset, where the option is off. The stored
        // value then tells whether the old preset was kept or overwritten.
        check("cboxAbortOnError")->click();
        dialogs.answers << false;
        newPreset("mine");
        QCOMPARE(dialogs.messages(ScriptedDialogService::Question).last(),
                 QString("A preset named \"mine\" exists already. Save the current settings over it?"));
        // After No the store still holds the value from when the preset was created.
        QCOMPARE(store()->value("presets/0/AbortOnError").toBool(), false);
        dialogs.answers << true;
        newPreset("mine");
        QCOMPARE(store()->value("presets/0/AbortOnError").toBool(), true);
        // Saving over the old preset reuses its number 0 and does not add a second group.
        QVERIFY(!store()->contains("presets/1/Name"));
        // findText() returns the first match. If that is the last row, no earlier row has the same
        // name, so the list shows "mine" once.
        QCOMPARE(presets()->findText("mine"), presets()->count() - 1);
    }

    // Edits not saved are dropped by a switch only once the user agreed.
    void switchingWithUnsavedEditsAsks()
    {
        openWindow();
        newPreset("mine");
        const int mine = presets()->currentIndex();
        // No edit: no question.
        presets()->setCurrentIndex(DefaultSettings);
        QVERIFY(dialogs.messages(ScriptedDialogService::Question).isEmpty());
        selectEntry("mine");

        check("cboxAbortOnError")->click();
        dialogs.answers << false;
        // The list has already moved to the new row when the question comes. After No the window
        // has to put the old row back and leave the edited widgets as they are.
        presets()->setCurrentIndex(DefaultSettings);
        // The whole list is compared, so putting the old row back must not ask a second time.
        QCOMPARE(dialogs.messages(ScriptedDialogService::Question),
                 QStringList{"The settings were changed since the preset \"mine\" was chosen or saved. Switch to "
                             "\"Default settings\" and drop the changes?"});
        QCOMPARE(presets()->currentIndex(), mine);
        QCOMPARE(common().AbortOnError, 1u);

        // Now the switch goes through, and loading the defaults turns the edited option off again.
        dialogs.answers << true;
        presets()->setCurrentIndex(DefaultSettings);
        QCOMPARE(presets()->currentIndex(), int(DefaultSettings));
        QCOMPARE(common().AbortOnError, 0u);
    }

    // A NOR chip preset sets the bus and NOR widgets it knows about. Whatever it has no value for,
    // such as the period or NAND 1, keeps what the user chose.
    void norChipPresetSetsOnlyItsWidgets()
    {
        openWindow();
        // Non-default values the preset must leave alone.
        check("cboxDifferential")->setChecked(false);
        combo("cbPeriod")->setCurrentIndex(2);
        spin("spNorBufferedMaxBytes")->setValue(3);
        check("cboxNorRangeSync")->setChecked(true);
        check("cboxNand1")->setChecked(true);
        combo("cbNand1BlockCount")->setCurrentIndex(4);

        presets()->setCurrentIndex(K8Q2815);
        // Predefined presets can be neither overwritten nor deleted.
        QVERIFY(!saveEnabled());
        QVERIFY(!deleteEnabled());
        QVERIFY(check("cboxDouble")->isChecked());
        QVERIFY(check("cboxByteSwap")->isChecked());
        // The three regions add up to the device size: 8 x 8192 + 126 x 65536 + 8 x 8192 = 8388608
        // = 2^23 bytes.
        QCOMPARE(spin("spNorDeviceSize")->value(), 23);
        QCOMPARE(spin("spNorChipCount")->value(), 2);
        QCOMPARE(spin("spNorRegion1BlockSize")->value(), 8192);
        QCOMPARE(spin("spNorRegion1BlockCount")->value(), 8);
        QVERIFY(check("cboxNorRegion2")->isChecked());
        QCOMPARE(spin("spNorRegion2BlockSize")->value(), 65536);
        QCOMPARE(spin("spNorRegion2BlockCount")->value(), 126);
        QVERIFY(check("cboxNorRegion3")->isChecked());
        QCOMPARE(spin("spNorRegion3BlockSize")->value(), 8192);
        QCOMPARE(spin("spNorRegion3BlockCount")->value(), 8);
        QVERIFY(!check("cboxNorRegion4")->isChecked());
        QCOMPARE(combo("cbNorWriteMethod")->currentIndex(), 1);
        // Still the value set above: this preset brings no maximum of its own.
        QCOMPARE(spin("spNorBufferedMaxBytes")->value(), 3);

        QVERIFY(!check("cboxDifferential")->isChecked());
        QCOMPARE(combo("cbPeriod")->currentIndex(), 2);
        QVERIFY(check("cboxNorRangeSync")->isChecked());
        QVERIFY(check("cboxNand1")->isChecked());
        QCOMPARE(combo("cbNand1BlockCount")->currentIndex(), 4);

        QCOMPARE(common().ByteSwap, 1u);
        QCOMPARE(common().Differential, 0u);
        QCOMPARE(nor().deviceSizeLog2, 23);
        QCOMPARE(nor().chipCount, 2);
        QCOMPARE(nor().regions.regionCount, 3);
        // Regions count from 0 in the record, so index 1 is the region 2 of the widgets.
        QCOMPARE(nor().regions.region[1].blockSize, 65536u);
        QCOMPARE(nor().regions.region[1].blockCount, 126);
        QCOMPARE(nor().writeMethod, 1);
        // From the untouched box value 3: 2^3 = 8 bytes.
        QCOMPARE(nor().bufferedMaxBytes, 8);
        // Both chips count towards the range: 2 x 2^23 = 0x1000000.
        QCOMPARE(nor().rangeEnd, 0x1000000u);
    }

    // These presets share one layout and differ in the largest buffered write, given as the
    // exponent shown in the box: 5 for 32 bytes, 6 for 64.
    void uniformNorPresets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("S29GL128N") << int(S29GL128N) << 5;
        QTest::newRow("S29GL128P") << int(S29GL128P) << 6;
        QTest::newRow("MX29GL128") << int(MX29GL128) << 6;
    }

    void uniformNorPresets()
    {
        QFETCH(int, index);
        QFETCH(int, maxBytes);
        openWindow();
        // Start from the layout with three regions, which these presets undo.
        presets()->setCurrentIndex(K8Q2815);
        presets()->setCurrentIndex(index);
        QVERIFY(check("cboxByteSwap")->isChecked());
        QCOMPARE(spin("spNorDeviceSize")->value(), 24);
        QCOMPARE(spin("spNorChipCount")->value(), 1);
        QCOMPARE(spin("spNorRegion1BlockSize")->value(), 131072);
        // 128 blocks of 131072 bytes make 2^24 = 0x1000000 bytes, in line with the device size 24
        // and the range end below.
        QCOMPARE(spin("spNorRegion1BlockCount")->value(), 128);
        QVERIFY(!check("cboxNorRegion2")->isChecked());
        QVERIFY(!check("cboxNorRegion3")->isChecked());
        QCOMPARE(combo("cbNorWriteMethod")->currentIndex(), 0);
        QCOMPARE(spin("spNorBufferedMaxBytes")->value(), maxBytes);
        QCOMPARE(nor().regions.regionCount, 1);
        QCOMPARE(nor().bufferedMaxBytes, 1 << maxBytes);
        QCOMPARE(nor().rangeEnd, 0x1000000u);
    }

    // Selects the dual chip preset and then the single chip one, to show what the second changes
    // and what it leaves of the first.
    void nandPresetsSetOnlyTheirWidgets()
    {
        openWindow();
        // Neither this nor the Verify box belongs to a NAND preset. Both are given values other
        // than the defaults, so a reset would show at the end.
        spin("spNorDeviceSize")->setValue(22);
        check("cboxVerify")->setChecked(false);

        presets()->setCurrentIndex(DualK9F1G08);
        QVERIFY(!check("cboxDouble")->isChecked());
        QVERIFY(!check("cboxByteSwap")->isChecked());
        for (const char *chip : {"1", "2"}) {
            const QByteArray n(chip);
            QVERIFY(check("cboxNand" + n)->isChecked());
            QVERIFY(check("cboxNand" + n + "BigBlock")->isChecked());
            QVERIFY(check("cboxNand" + n + "Raw")->isChecked());
            // The list positions are powers of two: position 6 is 64 pages per block and position
            // 10 is 1024 blocks, as the records confirm below.
            QCOMPARE(combo("cbNand" + n + "PagesPerBlock")->currentIndex(), 6);
            QCOMPARE(combo("cbNand" + n + "BlockCount")->currentIndex(), 10);
        }
        for (int chip = 0; chip < 2; ++chip) {
            QCOMPARE(nand(chip).enabled, 1u);
            QCOMPARE(nand(chip).pagesPerBlock, 64u);
            QCOMPARE(nand(chip).blockCount, 1024u);
            // The end is the last block itself, not one past it: 1024 blocks run from 0 to 1023.
            QCOMPARE(nand(chip).blockEnd, 1023u);
            QCOMPARE(nand(chip).bigBlock, 1u);
            QCOMPARE(nand(chip).raw, 1u);
        }
        QCOMPARE(common().Double, 0u);

        presets()->setCurrentIndex(HY27US08281A);
        QVERIFY(check("cboxNand1")->isChecked());
        QVERIFY(!check("cboxNand1BigBlock")->isChecked());
        QVERIFY(check("cboxNand1Raw")->isChecked());
        QCOMPARE(combo("cbNand1PagesPerBlock")->currentIndex(), 5);
        QCOMPARE(combo("cbNand1BlockCount")->currentIndex(), 10);
        QCOMPARE(nand(0).pagesPerBlock, 32u);
        QCOMPARE(nand(0).bigBlock, 0u);
        // NAND 2 is switched off and otherwise keeps what the dual preset set.
        QVERIFY(!check("cboxNand2")->isChecked());
        QCOMPARE(nand(1).enabled, 0u);
        QVERIFY(check("cboxNand2BigBlock")->isChecked());
        QVERIFY(check("cboxNand2Raw")->isChecked());
        QCOMPARE(combo("cbNand2PagesPerBlock")->currentIndex(), 6);
        QCOMPARE(combo("cbNand2BlockCount")->currentIndex(), 10);

        // NOR widgets and the other Common options are untouched.
        QCOMPARE(spin("spNorDeviceSize")->value(), 22);
        QVERIFY(!check("cboxVerify")->isChecked());
        QVERIFY(check("cboxDifferential")->isChecked());
    }

    // Setting some widgets changes others, so a preset has to be loaded in a fixed order. The
    // stored values here survive only if each key is applied after those whose widgets would reset
    // it.
    void loadOrderLetsLaterKeysWin()
    {
        {
            auto s = store();
            s->setValue("presets/0/Name", "ordered");
            s->setValue("presets/0/Double", true);
            s->setValue("presets/0/ByteSwap", true);
            s->setValue("presets/0/Nand1", true);
            // Position 11 stands for 2048 blocks, which leaves room for the range from 100 to 200.
            s->setValue("presets/0/Nand1BlockCount", 11);
            s->setValue("presets/0/Nand1CustomRange", true);
            s->setValue("presets/0/Nand1BlockStart", 100);
            s->setValue("presets/0/Nand1BlockEnd", 200);
        }
        openWindow();
        // 8-bit first, so loading "16 Bit" changes it and clears "Swap Bytes"
        // before the stored ByteSwap is applied.
        presets()->setCurrentIndex(HY27US08281A);
        QVERIFY(!check("cboxDouble")->isChecked());

        selectEntry("ordered");
        QVERIFY(check("cboxDouble")->isChecked());
        QVERIFY(check("cboxByteSwap")->isChecked());
        QCOMPARE(common().ByteSwap, 1u);
        // The block count is loaded before the custom range, which it resets.
        QVERIFY(check("cboxNand1CustomRange")->isChecked());
        // The lists of start and end blocks begin at block 0, so the position is the block number.
        QCOMPARE(combo("cbNand1BlockStart")->currentIndex(), 100);
        QCOMPARE(combo("cbNand1BlockEnd")->currentIndex(), 200);
        QCOMPARE(nand(0).blockCount, 2048u);
        QCOMPARE(nand(0).blockStart, 100u);
        QCOMPARE(nand(0).blockEnd, 200u);
        // Keys missing from the group take their defaults.
        QVERIFY(check("cboxDifferential")->isChecked());
        // The group holds no NOR keys at all, and loading it still gives the NOR defaults.
        QCOMPARE(spin("spNorDeviceSize")->value(), 20);
        QVERIFY(!check("cboxNand2")->isChecked());
    }

    // Each row stores one bad or unusual value and names the widget and the value it must end up
    // with; check boxes use 1 and 0. Text that is no number and list positions out of range fall
    // back to the default, while a number outside a spin box's limits goes to the nearest limit.
    void damagedStoreValuesAreTamed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("widget");
        QTest::addColumn<int>("expected");
        QTest::newRow("bool as text") << "Verify" << QVariant("maybe") << QByteArray("cboxVerify") << 1;
        QTest::newRow("bool as number") << "Verify" << QVariant(0) << QByteArray("cboxVerify") << 0;
        QTest::newRow("index not a number") << "Period" << QVariant("fast") << QByteArray("cbPeriod") << 5;
        // Goes to the default 5 and not to the last position, because a position out of range says
        // nothing about which entry was meant.
        QTest::newRow("index beyond the list") << "Period" << QVariant(16) << QByteArray("cbPeriod") << 5;
        QTest::newRow("negative index") << "NorWriteMethod" << QVariant(-1) << QByteArray("cbNorWriteMethod") << 0;
        QTest::newRow("index as a list") << "Nand1BlockCount" << QVariant(QStringList{"1", "2"})
                                         << QByteArray("cbNand1BlockCount") << 0;
        QTest::newRow("value above the box") << "NorDeviceSize" << QVariant(99) << QByteArray("spNorDeviceSize")
                                             << 24;
        QTest::newRow("value below the box") << "NorRegion1BlockCount" << QVariant(-7)
                                             << QByteArray("spNorRegion1BlockCount") << 1;
        // Larger than an int can hold (2147483647), and still taken to the upper limit of the box,
        // not wrapped round to some other number.
        QTest::newRow("value beyond int") << "NorRegion1BlockSize" << QVariant("99999999999")
                                          << QByteArray("spNorRegion1BlockSize") << 16777216;
        QTest::newRow("value not a number") << "NorChipCount" << QVariant("two") << QByteArray("spNorChipCount")
                                            << 1;
    }

    void damagedStoreValuesAreTamed()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, widget);
        QFETCH(int, expected);
        {
            auto s = store();
            s->setValue("presets/0/Name", "damaged");
            // Apart from the name this is the only key in the group, so the other options load as
            // their defaults.
            s->setValue("presets/0/" + key, stored);
        }
        openWindow();
        selectEntry("damaged");
        QWidget *target = window->findChild<QWidget *>(QString::fromLatin1(widget));
        // One test serves three kinds of widget; the cast that succeeds decides which property is
        // compared.
        if (auto *box = qobject_cast<QCheckBox *>(target))
            QCOMPARE(int(box->isChecked()), expected);
        else if (auto *list = qobject_cast<QComboBox *>(target))
            QCOMPARE(list->currentIndex(), expected);
        else
            QCOMPARE(qobject_cast<QSpinBox *>(target)->value(), expected);
        // The damaged preset is still a normal user entry, so the user can save over it with good
        // values.
        QVERIFY(saveEnabled());
    }

    // Only a plain number in the form the program writes itself counts as a preset. Other groups
    // are not listed and are not removed either.
    void groupsThatAreNoPresetNumbersAreLeftAlone()
    {
        {
            auto s = store();
            s->setValue("presets/0/Name", "zero");
            s->setValue("presets/abc/Name", "letters");
            s->setValue("presets/007/Name", "padded");
            // Never written by the program; must not replace the defaults.
            s->setValue("presets/-1/Name", "minus one");
            // The fixed rows carry -1 as their item data, so a group of that name could be taken
            // for theirs. The period 0 would show if it were loaded.
            s->setValue("presets/-1/Period", 0);
        }
        openWindow();
        // Ten fixed rows and "zero"; the groups "abc", "007" and "-1" add none.
        QCOMPARE(presets()->count(), 11);
        QCOMPARE(presets()->itemText(FirstUserEntry), QString("zero"));
        QCOMPARE(combo("cbPeriod")->currentIndex(), 5);

        // Deleting "zero" removes only its own group.
        selectEntry("zero");
        dialogs.answers << true;
        w<QPushButton>("btnPresetDelete")->click();
        auto s = store();
        QCOMPARE(s->value("presets/abc/Name").toString(), QString("letters"));
        QCOMPARE(s->value("presets/007/Name").toString(), QString("padded"));
        QVERIFY(!s->contains("presets/0/Name"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PresetsTest)
#include "tst_presets.moc"
