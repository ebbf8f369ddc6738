// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NOR tab's five buttons on the real window, against a simulated chip.
#include "tests/support/TestLink.h"
#include "tests/support/NorTestRig.h"
#include "tests/support/ScriptedDialogService.h"

#include "tests/support/WindowDriver.h"

#include "ui/DialogService.h"
#include "ui/MainWindow.h"

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstring>

#include <sys/stat.h>

using namespace nortest;

// Each test queues its file names and answers in the scripted dialogs, clicks a button on the main
// window, waits for the job to end, and then compares the log, the job result and the simulated
// chip. init() and cleanup() renew the rig, the dialogs and the window around every test and data
// row, while the link and the two temporary folders are shared.
class TestNorActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the first window exists, so the tests neither read nor change the
        // settings of the user who runs them. Both formats are redirected, whichever the program
        // uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    void init()
    {
        // The simulated chip exists before the window and, in cleanup(), outlives it.
        rig = std::make_unique<NorRig>(testLink(), smallChip());
        // Assigning a fresh service drops queued answers and recorded dialogs of the previous
        // test, while the object keeps the address that the window is given next.
        dialogs = ScriptedDialogService();
        window = new MainWindow(nullptr, &dialogs, &testLink());
        // One 1 MiB chip of 8 blocks of 128 KiB, the whole chip as the range.
        widget<QCheckBox>("cboxNorRegion2")->setChecked(false);
        widget<QSpinBox>("spNorRegion1BlockSize")->setValue(0x20000);
        widget<QSpinBox>("spNorRegion1BlockCount")->setValue(8);
        // The device size is an exponent: 2^20 bytes are 1 MiB, the same as 8 blocks of 0x20000.
        // Both descriptions have to agree.
        widget<QSpinBox>("spNorDeviceSize")->setValue(20);
        widget<QSpinBox>("spNorChipCount")->setValue(1);
        widget<QCheckBox>("cboxNorRangeStart")->setChecked(false);
        widget<QCheckBox>("cboxNorRangeEnd")->setChecked(false);
        widget<QComboBox>("cbNorWriteMethod")->setCurrentIndex(0);
        widget<QCheckBox>("cboxDouble")->setChecked(true);
        widget<QCheckBox>("cboxByteSwap")->setChecked(false);
        widget<QCheckBox>("cboxDifferential")->setChecked(false);
        // Changing the widgets may have written to the log; several tests expect it to be empty or
        // to begin with their own first line.
        widget<QPushButton>("btnClear")->click();
        // The end is exclusive: 8 × 0x20000 = 0x100000, one past the last byte. A failure here
        // keeps the test itself from running on a wrong layout.
        QCOMPARE(window->norParamsRecord().rangeEnd, 0x100000u);
    }

    void cleanup()
    {
        // The window goes before the rig, so that no part of it is left working with a chip that
        // is gone.
        delete window;
        window = nullptr;
        rig.reset();
    }

    void cancelledFileDialogStartsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("dump") << "btnNorDump" << int(ScriptedDialogService::SaveFile) << "Dump destination..."
                              << "nor-dump.bin";
        // Opening asks for an existing file, so no name is proposed; the two saving dialogs
        // propose one.
        QTest::newRow("flash") << "btnNorFlash" << int(ScriptedDialogService::OpenFile) << "Flash source..."
                               << QString();
        QTest::newRow("cfi") << "btnNorDumpCFI" << int(ScriptedDialogService::SaveFile) << "CFI dump destination..."
                             << "cfi.bin";
    }
    void cancelledFileDialogStartsNothing()
    {
        QFETCH(QString, button);
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QString, proposed);
        // No file name was queued, which the scripted dialog treats as the user cancelling.
        click(button.toLatin1().constData());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(int(dialogs.last().kind), kind);
        QCOMPARE(dialogs.last().title, caption);
        // For a file dialog the recorded text is the name filter; for a question it is the
        // message.
        QCOMPARE(dialogs.last().text, QString("Binary files (*.bin);;All files (*)"));
        // Nothing chosen yet in this run: no folder, a .bin name for new files.
        QCOMPARE(dialogs.last().initial, proposed);
        QCOMPARE(dialogs.last().parent, static_cast<QWidget *>(window));
        QVERIFY(!jobRunning());
        QVERIFY(logLines().isEmpty());
        // Stronger than an empty log: the board was not even opened.
        QCOMPARE(rig->simTransport->openCalls(), 0u);
    }

    void flashThenDumpThroughTheButtons()
    {
        const Bytes image = randomBytes(0x100000, 91);
        const QString source = files.filePath("source.bin");
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size()));
        }
        // Queued before the click, because the dialog opens and takes its answer during the click.
        dialogs.fileNames << source;
        click("btnNorFlash");
        // The click returns while the job is still going, which leaves room to check that the
        // other buttons are locked.
        QVERIFY(jobRunning());
        QVERIFY(!widget<QPushButton>("btnNorDetect")->isEnabled());
        QVERIFY(waitUntilIdle());
        QStringList lines = logLines();
        QCOMPARE(lines.first(), QString("Erasing address 0x0 (128 KiB)"));
        // One line per block: 0x100000 / 0x20000 = 8.
        QCOMPARE(lines.filter("Flashing address").size(), 8);
        QCOMPARE(lines.last(), QString("Finished"));
        QVERIFY(rig->array() == image);
        // A successful job leaves a full bar whatever its steps counted.
        auto *bar = widget<QProgressBar>("progressBar");
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(bar->format(), QString("%p%"));
        QCOMPARE(window->lastJobResult().outcome, JobOutcome::Completed);

        // Without clearing, the first line below would still be the one from the flash job.
        widget<QPushButton>("btnClear")->click();
        const QString dump = files.filePath("dump.bin");
        dialogs.fileNames << dump;
        click("btnNorDump");
        // The next dialog starts in the folder of the last file chosen.
        QCOMPARE(dialogs.last().initial, QDir(files.path()).filePath("nor-dump.bin"));
        QVERIFY(waitUntilIdle());
        lines = logLines();
        QCOMPARE(lines.first(), QString("Dumping address 0x0"));
        QCOMPARE(lines.last(), QString("Finished"));
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray back = f.readAll();
        // Comparing the containers checks the length too, so a short or overlong dump fails as
        // well.
        QVERIFY(Bytes(back.begin(), back.end()) == image);
    }

    // An image longer than the range is flashed only once the user agreed to
    // leave its end out; the file line names the whole file and the part.
    void longerImageAsksFirst_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agreed") << true;
        QTest::newRow("declined") << false;
    }
    void longerImageAsksFirst()
    {
        QFETCH(bool, agree);
        // 0x140000 bytes are 1280 KiB, 256 KiB more than the range of 1 MiB can take.
        const Bytes image = randomBytes(0x140000, 92);
        const QString source = files.filePath("long.bin");
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size()));
        }
        dialogs.fileNames << source;
        dialogs.answers << agree;
        click("btnNorFlash");
        // The whole list is compared, so a second question would fail the test too.
        QCOMPARE(dialogs.messages(ScriptedDialogService::Question),
                 QStringList{QString("The image %1 holds 1280 KiB, the range takes 1 MiB of it: its last 256 KiB would "
                                     "be left out.\n\nFlash only its first 1 MiB?")
                                 .arg(source)});
        if (!agree) {
            QVERIFY(!jobRunning());
            QCOMPARE(rig->simTransport->openCalls(), 0u);
            return;
        }
        QVERIFY(waitUntilIdle());
        // The array has to hold the first 1 MiB of the image and nothing of its tail.
        QVERIFY(rig->array() == Bytes(image.begin(), image.begin() + 0x100000));
        const JobFile file = window->lastJobResult().files.at(0);
        // size keeps the length of the whole file, while chipSize is the part that belongs to the
        // chip.
        QCOMPARE(file.size, quint64(0x140000));
        QVERIFY(file.chipPart);
        QCOMPARE(file.chipSize, quint64(0x100000));
        QVERIFY(logLines().filter("The image is longer than the range: its last 256 KiB are left out").size() == 1);
    }

    // A hexadecimal start typed as a user types it is where the dump starts;
    // what the box cannot hold is refused there, and the start stays.
    void typedRangeStartIsWhereTheDumpStarts()
    {
        const Bytes image = randomBytes(0x100000, 23);
        rig->load(image);
        // init() leaves this box off, which makes the range begin at 0 whatever the spin box
        // holds.
        widget<QCheckBox>("cboxNorRangeStart")->setChecked(true);
        auto *start = widget<QSpinBox>("spNorRangeStart");
        QLineEdit *edit = start->findChild<QLineEdit *>();
        // Types through the inner line edit, as setValue() would skip the parsing under test.
        // Selecting everything first replaces the old text, and Return commits the entry.
        const auto type = [edit](const QString &text) {
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };

        type("0x40000");
        QCOMPARE(window->norParamsRecord().rangeStart, 0x40000u);
        // The accepted value is shown again in the box's own units: 0x40000 = 262144 bytes = 256
        // KiB.
        QCOMPARE(edit->text(), QString("256 KiB"));

        // 2^64 would wrap to 0, the boot block: refused, the start stays.
        for (const QString &typed : {QString("16777216 TiB"), QString("0x"), QString("start")}) {
            // The other two are a prefix without digits and a word without a number.
            type(typed);
            QCOMPARE(window->norParamsRecord().rangeStart, 0x40000u);
            QCOMPARE(edit->text(), QString("256 KiB"));
            // The refused text has to be quoted in the log, and the same sentence serves as the
            // tool tip.
            QVERIFY2(logLines().last().contains('"' + typed + '"'), qPrintable(logLines().last()));
            QCOMPARE(start->toolTip(), logLines().last());
        }

        // Removes the refusals, so that the first line below belongs to the dump.
        widget<QPushButton>("btnClear")->click();
        const QString dump = files.filePath("from-256k.bin");
        dialogs.fileNames << dump;
        click("btnNorDump");
        QVERIFY(waitUntilIdle());
        const QStringList lines = logLines();
        QCOMPARE(lines.first(), QString("Dumping address 0x40000"));
        QCOMPARE(lines.last(), QString("Finished"));
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray back = f.readAll();
        // The file begins with the byte at 0x40000 and runs to the end of the chip, 0xC0000 bytes
        // in all.
        QVERIFY(Bytes(back.begin(), back.end()) == Bytes(image.begin() + 0x40000, image.end()));
    }

    // Erase asks once, naming the chips and the range; No leaves the chip
    // as it was, Yes erases as before.
    void eraseAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("chips");
        QTest::addColumn<QString>("question");
        QTest::newRow("no") << false << 1 << "Erase 0x000000–0x100000 on NOR?";
        QTest::newRow("yes") << true << 1 << "Erase 0x000000–0x100000 on NOR?";
        // Two chips are asked about but not erased: init() builds a rig with a single chip, so
        // only the wording and the refusal can be checked here.
        QTest::newRow("no, two chips") << false << 2 << "Erase 0x000000–0x200000 on NOR (2 chips)?";
    }
    void eraseAsksFirst()
    {
        QFETCH(bool, yes);
        QFETCH(int, chips);
        QFETCH(QString, question);
        widget<QSpinBox>("spNorChipCount")->setValue(chips);
        // Erasing sets every byte to 0xFF, so a chip full of zeros shows any byte that was missed,
        // and equally any that changed after a No.
        rig->chip().fill(0x00);
        dialogs.answers << yes;
        click("btnNorErase");
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.last().kind, ScriptedDialogService::Question);
        QCOMPARE(dialogs.last().title, QString("Ostwand"));
        QCOMPARE(dialogs.last().text, question);
        if (!yes) {
            QVERIFY(!jobRunning());
            QVERIFY(logLines().isEmpty());
            QCOMPARE(rig->simTransport->openCalls(), 0u);
            QVERIFY(rig->array() == Bytes(0x100000, 0x00));
            return;
        }
        QVERIFY(waitUntilIdle());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(7), QString("Erasing address 0xe0000 (0x20000 bytes)"));
        // Only the beginning is compared, because the time taken differs from run to run.
        QVERIFY2(lines.at(8).startsWith("NOR erase completed: 1 MiB in "), qPrintable(lines.at(8)));
        QVERIFY(rig->array() == Bytes(0x100000, 0xFF));
    }

    void cfiDumpThroughTheButton()
    {
        const QString file = files.filePath("cfi.bin");
        dialogs.fileNames << file;
        click("btnNorDumpCFI");
        QVERIFY(waitUntilIdle());
        const QStringList lines = logLines();
        QCOMPARE(lines.first(), QString("Decoding CFI"));
        QVERIFY(lines.contains(" - Device size = 1MiB (1048576)"));
        QCOMPARE(lines.last(), QString("Finished"));
        // The size of the file is checked apart from the log, as the decoded text alone does not
        // prove that the raw data was saved.
        QCOMPARE(QFileInfo(file).size(), qint64(256));
    }

    void detectListsTheBoundariesWithoutTheBoard()
    {
        click("btnNorDetect");
        // The list is worked out from the tab's fields within the click, so there is no job to
        // wait for.
        QVERIFY(!jobRunning());
        // A heading says what the numbers are; the listing ends like a job.
        QStringList expected{"Erase-block boundaries of the layout (byte offsets, decimal):"};
        // Nine numbers for eight blocks: the last, 8 × 0x20000 = 1048576, is the end of the chip.
        for (int i = 0; i <= 8; ++i)
            expected << QString::number(i * 0x20000);
        expected << "Finished";
        QCOMPARE(logLines(), expected);
        QCOMPARE(rig->simTransport->openCalls(), 0u);
        // Every line carries the log's time stamp.
        QVERIFY(widget<QPlainTextEdit>("logBox")->toPlainText().startsWith('['));
    }

    // Two chips of 256 KiB with boot blocks, while the tab describes 1 MiB
    // chips of 128 KiB blocks: both chips are read, the layout is set, and
    // the next dump covers the two chips as they are.
    void readLayoutSetsTheWidgetsAndTheNextDumpUsesThem()
    {
        NorChip::Geometry boot;
        // 8 × 0x2000 + 3 × 0x10000 = 0x40000, the 256 KiB of each chip.
        boot.regions = {{0x2000, 8}, {0x10000, 3}};
        // Needed before the next line: a plain assignment would build the new rig while the old
        // one is still on the shared link, and destroy the old one afterwards.
        rig.reset();
        rig = std::make_unique<NorRig>(testLink(), boot, 2);
        const Bytes image = randomBytes(2 * 0x40000, 17);
        rig->load(image);
        // A value other than the expected 6, so that the check below proves it was set by the job.
        widget<QSpinBox>("spNorBufferedMaxBytes")->setValue(3);

        // The count comes from the chips: both answer alike.
        click("btnNorReadLayout");
        QVERIFY(jobRunning());
        QVERIFY(!widget<QPushButton>("btnNorReadLayout")->isEnabled());
        QVERIFY(waitUntilIdle());
        // The bar's busy animation ends with the job: a full bar at rest.
        auto *bar = widget<QProgressBar>("progressBar");
        QVERIFY(bar->maximum() > bar->minimum());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(withoutSummary(logLines()), (QStringList{"NOR: manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, "
                                          "256 KiB x16, 8 × 8 KiB + 3 × 64 KiB, buffer 64 bytes",
                                          "NOR: word program 16 us (max 256 us), buffer write 64 us (max 1024 us), "
                                          "block erase 512 ms (max 8192 ms), chip erase not stated",
                                          "NOR: chip 2 is the same",
                                          "NOR: the layout the chips describe: 2 chips of 256 KiB, 8 × 8 KiB + 3 × 64 KiB",
                                          "Finished"}));
        // 2^18 bytes are 256 KiB; likewise the 6 in the buffer box is 2^6 = 64 bytes.
        QCOMPARE(widget<QSpinBox>("spNorDeviceSize")->value(), 18);
        QCOMPARE(widget<QSpinBox>("spNorChipCount")->value(), 2);
        QCOMPARE(widget<QSpinBox>("spNorRegion1BlockSize")->value(), 0x2000);
        QCOMPARE(widget<QSpinBox>("spNorRegion1BlockCount")->value(), 8);
        // init() had switched region 2 off, so the job must tick it. The chips have two regions,
        // so region 3 has to stay off.
        QVERIFY(widget<QCheckBox>("cboxNorRegion2")->isChecked());
        QCOMPARE(widget<QSpinBox>("spNorRegion2BlockSize")->value(), 0x10000);
        QCOMPARE(widget<QSpinBox>("spNorRegion2BlockCount")->value(), 3);
        QVERIFY(!widget<QCheckBox>("cboxNorRegion3")->isChecked());
        QCOMPARE(widget<QSpinBox>("spNorBufferedMaxBytes")->value(), 6);
        // 2 chips × 0x40000 = 0x80000, again one past the last byte.
        QCOMPARE(window->norParamsRecord().rangeEnd, 0x80000u);
        // A chip left in one of these modes would answer the following dump with its
        // identification data instead of its contents.
        for (const auto &chip : rig->chips)
            QVERIFY(!chip->inQueryMode() && !chip->inAutoselectMode());

        widget<QPushButton>("btnClear")->click();
        const QString dump = files.filePath("identified.bin");
        dialogs.fileNames << dump;
        click("btnNorDump");
        QVERIFY(waitUntilIdle());
        QCOMPARE(logLines().last(), QString("Finished"));
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray back = f.readAll();
        QVERIFY(Bytes(back.begin(), back.end()) == image);
    }

    // Verify... compares without writing, read as often as Reads says; Blank
    // Check names the first written byte and the blank blocks.
    void verifyAndBlankCheckThroughTheButtons()
    {
        // Only the first block gets data; the other seven stay at 0xFF and count as blank later
        // on.
        Bytes image(0x100000, 0xFF);
        const Bytes head = randomBytes(0x20000, 31);
        std::copy(head.begin(), head.end(), image.begin());
        rig->load(image);
        // Changed after the chip was loaded, so only the file gets it. 0x30001 lies in the block
        // from 0x20000 to 0x3FFFF, which is the address the failure line names.
        image[0x30001] = 0x7F; // the file differs from the chip in one bit
        const QString file = files.filePath("image.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size()));
        }
        widget<QSpinBox>("spReads")->setValue(3);
        QCOMPARE(window->commonOptionsRecord().Reads, 3u);
        dialogs.fileNames << file;
        click("btnNorVerify");
        QCOMPARE(dialogs.last().title, QString("Verify against..."));
        QVERIFY(jobRunning());
        QVERIFY(!widget<QPushButton>("btnNorBlankCheck")->isEnabled());
        QVERIFY(waitUntilIdle());
        QStringList lines = withoutSummary(logLines());
        QVERIFY(lines.contains("Verification of address 0x20000 failed: 1 bytes differ, the first at 0x30001"));
        QVERIFY(lines.contains("Stable over 3 reads"));
        QCOMPARE(window->lastJobResult().outcome, JobOutcome::Failed);
        // Eight chunks, one per block: reading each of them three times does not make it 24.
        QCOMPARE(window->lastJobResult().stability.chunksRead, 8u);
        // The reason to offer verifying at all: it must not have sent a single erase or program
        // command.
        QCOMPARE(rig->eraseCommands() + rig->programCommands(), 0u);

        widget<QPushButton>("btnClear")->click();
        click("btnNorBlankCheck");
        QVERIFY(waitUntilIdle());
        lines = withoutSummary(logLines());
        // The expected count comes from the data itself. The text also relies on head[0] not being
        // 0xFF, since it places the first written byte at 0x0.
        QVERIFY(lines.contains(QString("Address 0x0 is not blank: %1 bytes other than 0xFF, the first at 0x0 (0x%2)")
                                   .arg(std::count_if(head.begin(), head.end(), [](auto b) { return b != 0xFF; }))
                                   .arg(head[0], 2, 16, QLatin1Char('0'))));
        QVERIFY(lines.contains("7 of 8 blocks blank"));
        QCOMPARE(window->lastJobResult().blank.blankBlocks, 7u);
    }

    // A board that does not decode the address line above the chip shows it
    // again where chip 2 would be: counted once, so no later job takes
    // chip 1 for chip 2.
    void readLayoutCountsAChipSeenTwiceOnce()
    {
        // The lowest open line is the one just above the chip's own addresses, so the place at
        // 0x100000 reads the same cells as address 0.
        rig->board->setOpenAddressLines(rig->chip(0).sizeUnits());
        widget<QSpinBox>("spNorChipCount")->setValue(2);
        click("btnNorReadLayout");
        QVERIFY(waitUntilIdle());
        const QStringList lines = logLines();
        QVERIFY(lines.contains("NOR: at 0x100000, where chip 2 would begin, chip 1 answers again: the board does not "
                               "tell the two places apart, so it is counted once"));
        // A mirror answers exactly as a second identical chip would, so this line must not appear.
        QVERIFY(!lines.contains("NOR: chip 2 is the same"));
        QCOMPARE(widget<QSpinBox>("spNorChipCount")->value(), 1);
        QCOMPARE(window->norParamsRecord().rangeEnd, 0x100000u);
    }

    // The chips describe a layout other than the tab's: the dump asks, and
    // goes on as the user answers.
    void dumpAsksWhenTheChipsDescribeAnotherLayout_data()
    {
        // The number is the position of the pressed button, in the order of the labels checked
        // below: use, keep, cancel.
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("bytes");   // dumped
        QTest::addColumn<int>("chips");   // on the tab afterwards
        QTest::addColumn<int>("outcome"); // JobOutcome
        QTest::newRow("use the chips' layout") << 0 << 0x200000 << 2 << int(JobOutcome::Completed);
        QTest::newRow("keep mine") << 1 << 0x100000 << 1 << int(JobOutcome::Completed);
        // The 0 bytes are not compared with anything, because a cancelled dump has no file.
        QTest::newRow("cancel") << 2 << 0 << 1 << int(JobOutcome::Canceled);
    }
    void dumpAsksWhenTheChipsDescribeAnotherLayout()
    {
        QFETCH(int, choice);
        QFETCH(int, bytes);
        QFETCH(int, chips);
        QFETCH(int, outcome);
        rig.reset();
        // The board gets two chips while the tab still says one, which is the difference the job
        // has to notice.
        rig = std::make_unique<NorRig>(testLink(), smallChip(), 2);
        const Bytes image = randomBytes(0x200000, 29);
        rig->load(image);
        // The folder is shared by the rows, so each needs a name of its own: a file left by an
        // earlier row would spoil the check that a cancelled dump leaves none.
        const QString dump = files.filePath(QString("asked-%1.bin").arg(choice));
        dialogs.fileNames << dump;
        dialogs.choices << choice;
        click("btnNorDump");
        QVERIFY(waitUntilIdle());
        QCOMPARE(dialogs.messages(ScriptedDialogService::Choice),
                 QStringList{"NOR: the chips describe a layout other than the job's. On the board: 2 chips of 1 MiB, 8 "
                             "× 128 KiB; in the job: 1 chip of 1 MiB, 8 × 128 KiB. The job's range spans 1 MiB, the "
                             "chips hold 2 MiB.\n\nWith the chips' layout the job's range spans 2 MiB."});
        // For a choice, the recorded initial text holds the button labels joined by bars.
        QCOMPARE(dialogs.last().initial, QString("Use the chips' layout|Keep mine|Cancel"));
        QCOMPARE(int(window->lastJobResult().outcome), outcome);
        QCOMPARE(widget<QSpinBox>("spNorChipCount")->value(), chips);
        // Keeping a layout that the chips contradict is allowed but has to be recorded as a
        // warning.
        QCOMPARE(window->lastJobResult().warnings.size(), choice == 1 ? 1 : 0);
        const QString result = logLines().filter(QRegularExpression("^NOR dump ")).value(0);
        // Compares two truth values: the note must be there for "keep mine" and "cancel", and must
        // be missing once the chips' layout is used.
        QVERIFY2(result.endsWith("; the range covers 1 MiB of the 2 MiB on the board") == (choice != 0),
                 qPrintable(result));
        QFile f(dump);
        QCOMPARE(f.exists(), outcome == int(JobOutcome::Completed));
        if (f.exists()) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray back = f.readAll();
            QVERIFY(Bytes(back.begin(), back.end()) == Bytes(image.begin(), image.begin() + bytes));
        }
    }

    // A FIFO or a device as the image would hold the job at its first read:
    // refused before anything starts.
    void flashRefusesAnImageThatIsNoFile()
    {
        const QString fifo = files.filePath("image.fifo");
        // Nothing writes to this FIFO, so an ordinary open for reading would block and the test
        // would hang rather than fail.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        dialogs.fileNames << fifo;
        click("btnNorFlash");
        QCOMPARE(dialogs.messages(ScriptedDialogService::Critical),
                 QStringList{QString("Failed to open %1 for reading: not a regular file").arg(fifo)});
        QVERIFY(!jobRunning());
        QCOMPARE(rig->simTransport->openCalls(), 0u);
    }

    void readLayoutOfAnEmptySocketChangesNothing()
    {
        rig->board->detach(rig->chips[0]);
        // A copy, since the same function gives a reference to the live record after the job.
        const NorJobParams before = window->norParamsRecord();
        click("btnNorReadLayout");
        QVERIFY(waitUntilIdle());
        QCOMPARE(withoutSummary(logLines()), (QStringList{"No chip answered on NOR", "Finished"}));
        const NorJobParams &after = window->norParamsRecord();
        // Compares the whole record rather than chosen fields, so a change to any of them is
        // noticed.
        QVERIFY(std::memcmp(&before, &after, sizeof before) == 0);
        QCOMPARE(widget<QSpinBox>("spNorDeviceSize")->value(), 20);
    }

private:
    template <typename T = QWidget>
    T *widget(const char *name) const
    {
        return windowWidget<T>(window, name);
    }
    void click(const char *button) { clickButton(window, button); }
    // The leading colons are needed here and in the next two: without them the member's own name
    // would hide the free function.
    bool jobRunning() const { return ::jobRunning(window); }
    bool waitUntilIdle() { return ::waitUntilIdle(window, 20000); }
    QStringList logLines() const { return ::logLines(window); }

    QTemporaryDir settingsDir;
    // Not emptied between tests, so a test that checks whether a file exists has to use a name of
    // its own.
    QTemporaryDir files;
    std::unique_ptr<NorRig> rig;
    // A member rather than a local of init(), because the window keeps using its address for the
    // whole test.
    ScriptedDialogService dialogs;
    // Owned by hand: created in init() and deleted in cleanup(), which lets it go before the rig.
    MainWindow *window = nullptr;
};

QTEST_MAIN(TestNorActions)
#include "tst_noractions.moc"
