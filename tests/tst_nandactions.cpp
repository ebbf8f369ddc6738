// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NAND tab's three buttons on the real window, against the simulated chips.
#include "tests/support/TestLink.h"
#include "tests/support/NandTestRig.h"
#include "tests/support/ScriptedDialogService.h"

#include "tests/support/WindowDriver.h"

#include "sim/NandEccImage.h"
#include "ui/ChipMapView.h"
#include "ui/DialogService.h"
#include "ui/MainWindow.h"

#include <QtTest>

#include <QProgressBar>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

using namespace nandtest;

// Presses the NAND tab's buttons on a live MainWindow and checks the dialogs it shows, the lines
// it logs and the state of two simulated chips. For each test function and data row, init() builds
// a new rig, dialog script and window, and cleanup() takes them down; the settings and file
// directories are shared by the whole run. A test sets the layout through the widgets, queues the
// dialog replies, clicks, and waits for the job to end. Replies have to be queued before the
// click, because the dialogs are answered while the click is being handled.
class TestNandActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noChipEnabled_data();
    void noChipEnabled();
    void cancelledFileDialogStartsNothing_data();
    void cancelledFileDialogStartsNothing();
    void flashThenDumpThroughTheButtons();
    void eraseWithNothingEnabledOnlyFinishes();
    void readIdSetsTheGeometryAndTheNextDumpUsesIt();
    void readIdOfAnUnknownChipChangesNothing();
    void eraseAsksFirst_data();
    void eraseAsksFirst();
    void flashOfBothChipsEndsWithAFullBar();
    void verifyAndBlankCheckOneChip();
    void scanOneChip();
    void verifyWithEccShowsCorrectedBlocksInTheMap();

private:
    template <typename T = QWidget>
    T *widget(const char *name) const
    {
        return windowWidget<T>(window, name);
    }
    // NAND 1 with 4 pages of 512 bytes per block, 8 blocks.
    void enableNand1()
    {
        // The combo boxes are set by position, not by count: index 2 stands for 4 pages and index
        // 3 for 8 blocks, which has to match the smallChip(8, 4) built in init(). With Raw off, a
        // file holds the 512 data bytes of a page without its spare area, so a whole chip is 8 * 4
        // * 512 = 16384 bytes.
        widget<QCheckBox>("cboxNand1")->setChecked(true);
        widget<QComboBox>("cbNand1PagesPerBlock")->setCurrentIndex(2);
        widget<QComboBox>("cbNand1BlockCount")->setCurrentIndex(3);
        widget<QCheckBox>("cboxNand1BigBlock")->setChecked(false);
        widget<QCheckBox>("cboxNand1Raw")->setChecked(false);
    }
    // NAND 2 laid out as NAND 1.
    void enableNand2()
    {
        // Using the same indexes lets one image size fit either chip in the tests that enable
        // both.
        widget<QCheckBox>("cboxNand2")->setChecked(true);
        widget<QComboBox>("cbNand2PagesPerBlock")->setCurrentIndex(2);
        widget<QComboBox>("cbNand2BlockCount")->setCurrentIndex(3);
        widget<QCheckBox>("cboxNand2BigBlock")->setChecked(false);
        widget<QCheckBox>("cboxNand2Raw")->setChecked(false);
    }
    // Clears both boxes explicitly, so a test does not depend on the state a new window starts in.
    void disableBoth()
    {
        widget<QCheckBox>("cboxNand1")->setChecked(false);
        widget<QCheckBox>("cboxNand2")->setChecked(false);
    }
    void click(const char *button) { clickButton(window, button); }
    // The leading :: picks the helper that the using directive brings in from nandtest. An
    // unqualified call would find this member first and fail to compile, since the member takes no
    // argument.
    bool jobRunning() const { return ::jobRunning(window); }
    bool waitUntilIdle() { return ::waitUntilIdle(window, 10000); }
    QStringList logLines() const { return ::logLines(window); }

    // Has to live as long as the test object, because QTemporaryDir deletes its directory on
    // destruction and the redirected settings path points there.
    QTemporaryDir settingsDir;
    // Shared by the test functions, so a file written by one is still there for the next; distinct
    // file names keep the tests apart.
    QTemporaryDir files;
    std::unique_ptr<SimRig> rig;
    ScriptedDialogService dialogs;
    // Has no parent: init() creates it and cleanup() deletes it. It is given pointers to dialogs
    // and to the test link, so both must outlive it.
    MainWindow *window = nullptr;
};

void TestNandActions::initTestCase()
{
    // Both formats are redirected before the first window exists, since QSettings::setPath does
    // not affect QSettings objects that were created earlier.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

void TestNandActions::init()
{
    // Both chips have 8 blocks of 4 pages, the layout that enableNand1() and enableNand2() enter
    // in the tab.
    rig = std::make_unique<SimRig>(testLink(), smallChip(8, 4), smallChip(8, 4));
    // Drops the queued replies and recorded dialogs of the previous test. Assigning keeps the
    // object's address, which the window receives next.
    dialogs = ScriptedDialogService();
    window = new MainWindow(nullptr, &dialogs, &testLink());
    // Empties the log, so that tests can demand an empty log or check its first line.
    widget<QPushButton>("btnClear")->click();
}

void TestNandActions::cleanup()
{
    // The window goes first because it was given the link. The link then lets go of its transport
    // before the rig is destroyed, so that it is not left with a pointer to a dead object.
    delete window;
    window = nullptr;
    testLink().setTransport(nullptr);
    rig.reset();
}

void TestNandActions::noChipEnabled_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("dump") << "btnNandDump";
    QTest::newRow("flash") << "btnNandFlash";
}

void TestNandActions::noChipEnabled()
{
    QFETCH(QString, button);
    disableBoth();
    // A file name is queued although no file dialog should come up: if the button did ask for a
    // file, it would get one, and the count of shown dialogs would no longer be 1.
    dialogs.fileNames << files.filePath("image.bin");
    // The temporary QByteArray lives until the end of the full expression, so the pointer stays
    // valid for the whole click.
    click(button.toLatin1().constData());

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().kind, ScriptedDialogService::Critical);
    QCOMPARE(dialogs.last().title, QString("Ostwand error"));
    QCOMPARE(dialogs.last().text, QString("No NANDs have been enabled, nothing to do!"));
    QVERIFY(!jobRunning());
    QVERIFY(logLines().isEmpty());
}

void TestNandActions::cancelledFileDialogStartsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("proposed");
    // Dump opens a save dialog with a proposed name, while Flash opens a dialog for an existing
    // file and proposes nothing.
    QTest::newRow("dump") << "btnNandDump" << int(ScriptedDialogService::SaveFile) << "Dump destination..."
                          << "nand-dump.bin";
    QTest::newRow("flash") << "btnNandFlash" << int(ScriptedDialogService::OpenFile) << "Flash source..."
                           << QString();
}

void TestNandActions::cancelledFileDialogStartsNothing()
{
    QFETCH(QString, button);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, proposed);
    enableNand1();
    // No file name has been queued, and the scripted service then acts as a user who cancels.
    click(button.toLatin1().constData());

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(int(dialogs.last().kind), kind);
    QCOMPARE(dialogs.last().title, caption);
    QCOMPARE(dialogs.last().text, QString("Binary files (*.bin);;All files (*)"));
    QCOMPARE(dialogs.last().initial, proposed);
    QVERIFY(!jobRunning());
    QVERIFY(logLines().isEmpty());
}

void TestNandActions::flashThenDumpThroughTheButtons()
{
    enableNand1();
    const Bytes image = randomBytes(8 * 4 * 512, 77);
    const QString source = files.filePath("source.bin");
    {
        // The inner scope closes the file, which flushes it before the flash job opens it by name.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size()));
    }

    dialogs.fileNames << source;
    click("btnNandFlash");
    // The job outlives the click, so the log and the chip are not final until waitUntilIdle()
    // returns.
    QVERIFY(jobRunning());
    QVERIFY(waitUntilIdle());
    QStringList lines = logLines();
    QCOMPARE(lines.first(), QString("Flashing NAND 1"));
    QCOMPARE(lines.last(), QString("Finished"));
    // One program command per page: 8 blocks * 4 pages = 32.
    QCOMPARE(rig->nand1->programCommands(), 32u);

    // Removes the flash job's lines, so that first() below is the dump's opening line.
    widget<QPushButton>("btnClear")->click();
    const QString dump = files.filePath("dump.bin");
    dialogs.fileNames << dump;
    click("btnNandDump");
    QVERIFY(waitUntilIdle());
    lines = logLines();
    QCOMPARE(lines.first(), QString("Dumping NAND 1"));
    QCOMPARE(lines.last(), QString("Finished"));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray back = f.readAll();
    // The dump is compared with the original image, so bytes lost or moved by either job show up
    // here unless the other job undoes the change.
    QVERIFY(Bytes(back.begin(), back.end()) == image);
}

// Dump and Flash report an error when no chip is enabled; Erase instead runs through to "Finished"
// without a dialog.
void TestNandActions::eraseWithNothingEnabledOnlyFinishes()
{
    disableBoth();
    click("btnNandErase");
    QVERIFY(dialogs.shown.isEmpty()); // nothing to destroy: no question, no check
    QVERIFY(waitUntilIdle());
    QCOMPARE(logLines().size(), 2);
    QCOMPARE(logLines().last(), QString("Finished"));
}

// Erase asks once, naming each chip and its blocks; No leaves the chips as
// they were, Yes erases as before.
void TestNandActions::eraseAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("both");
    // QTest converts a C string in a QString column from UTF-8, so the dash in the questions needs
    // this source to be stored as UTF-8.
    QTest::addColumn<QString>("question");
    // The range includes its last block, so a chip of 8 blocks reads as 0–7.
    QTest::newRow("no") << false << false << "Erase blocks 0–7 on NAND 1?";
    QTest::newRow("yes") << true << false << "Erase blocks 0–7 on NAND 1?";
    QTest::newRow("yes, both") << true << true << "Erase blocks 0–7 on NAND 1 and blocks 0–7 on NAND 2?";
}

void TestNandActions::eraseAsksFirst()
{
    QFETCH(bool, yes);
    QFETCH(bool, both);
    QFETCH(QString, question);
    enableNand1();
    if (both)
        enableNand2();
    // A new chip stores no blocks, so without this fill storedBlocks() would be 0 even if Erase
    // did nothing. NAND 2 is filled in every row, which lets the single-chip row show that it was
    // left alone.
    const std::vector<std::uint8_t> data(512, 0x42);
    for (std::uint32_t b = 0; b < 8; ++b) {
        rig->nand1->fillBlock(b, data.data(), data.size());
        rig->nand2->fillBlock(b, data.data(), data.size());
    }
    dialogs.answers << yes;
    click("btnNandErase");
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().kind, ScriptedDialogService::Question);
    QCOMPARE(dialogs.last().text, question);
    if (!yes) {
        QVERIFY(!jobRunning());
        QVERIFY(logLines().isEmpty());
        QCOMPARE(rig->nand1->eraseCommands(), 0u);
        QCOMPARE(rig->nand1->storedBlocks(), std::size_t(8));
        return;
    }
    QVERIFY(waitUntilIdle());
    QCOMPARE(rig->nand1->storedBlocks(), std::size_t(0));
    // With NAND 1 alone enabled, NAND 2 must keep its 8 stored blocks; with both enabled it ends
    // at 0 too.
    QCOMPARE(rig->nand2->storedBlocks(), std::size_t(both ? 0 : 8));
    QCOMPARE(logLines().last(), QString("Finished"));
}

// Both chips flashed one after the other: the bar ends full, not at the
// start of the second chip's count.
// Each chip's own buttons work on that chip alone, NAND 2 with the file as
// chosen (no ".1" added).
void TestNandActions::verifyAndBlankCheckOneChip()
{
    // With both chips enabled, a per-chip button that followed the tab's checkboxes instead of its
    // own chip would also work on the other one, and the log checks below would catch it.
    enableNand1();
    enableNand2();
    const Bytes image = randomBytes(8 * 4 * 512, 78);
    // The chip holds pages with their spare area (erased).
    for (std::uint32_t b = 0; b < 8; ++b) {
        // A stored page is 512 data bytes plus 16 spare bytes, so a block takes 4 * 528 = 2112
        // bytes, while the image file has 2048 per block.
        Bytes raw(4 * 528, 0xFF);
        // Spreads the packed image over the wider pages. For block 3, page 2, the source offset is
        // 3 * 2048 + 2 * 512 = 7168 and the target offset in the block is 2 * 528 = 1056.
        for (std::size_t page = 0; page < 4; ++page)
            std::copy_n(image.begin() + b * 2048 + page * 512, 512, raw.begin() + page * 528);
        rig->nand2->fillBlock(b, raw.data(), raw.size());
    }
    const QString file = files.filePath("nand2.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(image.data()), qint64(image.size()));
    }
    dialogs.fileNames << file;
    click("btnNand2Verify");
    QCOMPARE(dialogs.last().title, QString("Verify NAND 2 against..."));
    QVERIFY(waitUntilIdle());
    QStringList lines = withoutSummary(logLines());
    QCOMPARE(lines.first(), QString("Verifying NAND 2"));
    QVERIFY(lines.filter("NAND 1").isEmpty());
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Completed);
    QCOMPARE(window->lastJobResult().verify.blocksCompared, 8u);

    widget<QPushButton>("btnClear")->click();
    // NAND 1 was not filled in this test, so its 8 blocks are blank and the job counts as
    // Completed.
    click("btnNand1BlankCheck");
    QVERIFY(waitUntilIdle());
    lines = withoutSummary(logLines());
    QCOMPARE(lines.first(), QString("Checking NAND 1"));
    QVERIFY(lines.contains("8 of 8 blocks blank"));
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Completed);

    widget<QPushButton>("btnClear")->click();
    click("btnNand2BlankCheck");
    QVERIFY(waitUntilIdle());
    QVERIFY(withoutSummary(logLines()).contains("0 of 8 blocks blank"));
    // A block that is not blank counts as a failure, so the 8 filled blocks give an outcome of
    // Failed and a failureCount of 8, even though the check ran to its end.
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Failed);
    QCOMPARE(window->lastJobResult().failureCount, 8u);
    // Both chips stay enabled for the tab's own buttons.
    QVERIFY(window->nandParamsRecord().chip[0].enabled && window->nandParamsRecord().chip[1].enabled);
}

// NAND 1 takes the chosen file and NAND 2 the same name with ".1" appended, so both files must
// exist before the click.
void TestNandActions::flashOfBothChipsEndsWithAFullBar()
{
    enableNand1();
    enableNand2();
    // 8 * 4 * 512 = 16384 bytes, the 16 KiB that the summary line reports for each chip.
    const QByteArray image(8 * 4 * 512, char(0x5A));
    for (const QString &name : {QString("both.bin"), QString("both.bin.1")}) {
        QFile f(files.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    dialogs.fileNames << files.filePath("both.bin");
    click("btnNandFlash");
    QVERIFY(waitUntilIdle());
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Completed);
    auto *bar = widget<QProgressBar>("progressBar");
    // Without this check, a bar that was never set up could pass the next comparison with 0 == 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    const QStringList lines = logLines();
    // The expected text stops after "in " because the elapsed time that follows differs between
    // runs.
    QVERIFY2(lines.filter("NAND flash completed: NAND 1: 8 blocks (16 KiB), NAND 2: 8 blocks (16 KiB) in ").size() == 1,
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("File ").size(), 2);
}


void TestNandActions::readIdSetsTheGeometryAndTheNextDumpUsesIt()
{
    // NAND 2 is an ONFI chip of 16 blocks of 4 big pages; the tab says
    // otherwise.
    sim::NandChip::Geometry g = bigChip(16, 4);
    g.onfi = true;
    // The old rig must be gone before the new one is built. Assigning alone would construct the
    // second rig on the same link first and run the old destructor afterwards.
    rig.reset();
    rig = std::make_unique<SimRig>(testLink(), smallChip(8, 4), g);
    // Full blocks include the spare area: 4 * (2048 + 64) = 8448 bytes each, 135168 for the 16
    // blocks. Raw is switched on below, so the dump should have exactly this form.
    const Bytes content = randomBytes(std::size_t(16) * rig->nand2->fullBlockSize(), 5);
    for (std::uint32_t b = 0; b < 16; ++b)
        rig->nand2->fillBlock(b, content.data() + std::size_t(b) * rig->nand2->fullBlockSize(),
                              rig->nand2->fullBlockSize());
    disableBoth();
    widget<QCheckBox>("cboxNand2")->setChecked(true);
    // Indexes 5 and 10 and the small page size differ from what the chip reports, so the checks
    // after Read ID cannot pass on leftover values.
    widget<QComboBox>("cbNand2PagesPerBlock")->setCurrentIndex(5);
    widget<QComboBox>("cbNand2BlockCount")->setCurrentIndex(10);
    widget<QCheckBox>("cboxNand2BigBlock")->setChecked(false);
    widget<QCheckBox>("cboxNand2Raw")->setChecked(true);

    click("btnNand2ReadId");
    QVERIFY(jobRunning());
    QVERIFY(waitUntilIdle());
    QCOMPARE(withoutSummary(logLines()), (QStringList{"NAND 2: manufacturer 0xEC (Samsung), device 0x00, ONFI SAMSUNG K9F1G08U0E, "
                                      "2048 + 64 bytes per page, 4 pages per block, 16 blocks",
                                      "Finished"}));
    // Index 2 is 4 pages and index 4 is 16 blocks, the counts found in the log line above.
    QCOMPARE(widget<QComboBox>("cbNand2PagesPerBlock")->currentIndex(), 2);
    QCOMPARE(widget<QComboBox>("cbNand2BlockCount")->currentIndex(), 4);
    QVERIFY(widget<QCheckBox>("cboxNand2BigBlock")->isChecked());
    QVERIFY(widget<QCheckBox>("cboxNand2Raw")->isChecked()); // not the chip's to say
    QVERIFY(!widget<QCheckBox>("cboxNand1")->isChecked());
    const NandChipParams &record = window->nandParamsRecord().chip[1];
    QCOMPARE(record.pagesPerBlock, 4u);
    QCOMPARE(record.blockCount, 16u);
    // blockEnd is the last block itself, not a count: 16 blocks end at 15.
    QCOMPARE(record.blockEnd, 15u);

    const QString dump = files.filePath("identified.bin");
    dialogs.fileNames << dump;
    click("btnNandDump");
    QVERIFY(waitUntilIdle());
    QCOMPARE(logLines().last(), QString("Finished"));
    // The tab's own Dump adds ".1" for NAND 2 even when it is the one chip enabled.
    QFile f(dump + ".1");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray back = f.readAll();
    QVERIFY(Bytes(back.begin(), back.end()) == content);
}

// A chip whose ID names no geometry: reported, nothing set.
void TestNandActions::readIdOfAnUnknownChipChangesNothing()
{
    enableNand1();
    // Has to be a copy: a reference would follow the window's record, and the comparisons below
    // would then compare it with itself.
    const NandChipParams before = window->nandParamsRecord().chip[0];
    click("btnNand1ReadId");
    QVERIFY(waitUntilIdle());
    QCOMPARE(withoutSummary(logLines()), (QStringList{"NAND 1: manufacturer 0xEC (Samsung), device 0x00, geometry unknown",
                                      "NAND 1: the layout was not changed: its geometry is unknown", "Finished"}));
    const NandChipParams &after = window->nandParamsRecord().chip[0];
    QCOMPARE(after.pagesPerBlock, before.pagesPerBlock);
    QCOMPARE(after.blockCount, before.blockCount);
    QCOMPARE(after.bigBlock, before.bigBlock);
    QCOMPARE(widget<QComboBox>("cbNand1PagesPerBlock")->currentIndex(), 2);
}

// The widgets need an application object, which this main provides. Test functions can still be
// defined further down, because the class declaration is enough here.
QTEST_MAIN(TestNandActions)
#include "tst_nandactions.moc"

// Each chip's Scan lists the marked blocks of that chip alone.
void TestNandActions::scanOneChip()
{
    enableNand1();
    enableNand2();
    // The chips get different blocks and different counts, one mark against two, so results from
    // the wrong chip cannot match.
    rig->nand1->setFactoryBad(2);
    rig->nand2->setFactoryBad(5);
    rig->nand2->setFactoryBad(7);

    click("btnNand2Scan");
    QVERIFY(waitUntilIdle());
    QStringList lines = withoutSummary(logLines());
    QCOMPARE(lines.first(), QString("Scanning NAND 2 for bad blocks"));
    QVERIFY(lines.contains("Block 5@NAND 2 carries a bad-block mark"));
    QVERIFY(lines.contains("NAND 2: 2 of 8 blocks carry a bad-block mark"));
    QVERIFY(lines.filter("NAND 1").isEmpty());
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Completed);
    QCOMPARE(window->lastJobResult().badBlocks.size(), std::size_t(2));

    widget<QPushButton>("btnClear")->click();
    click("btnNand1Scan");
    QVERIFY(waitUntilIdle());
    lines = withoutSummary(logLines());
    QVERIFY(lines.contains("Block 2@NAND 1 carries a bad-block mark"));
    QCOMPARE(window->lastJobResult().badBlocks.size(), std::size_t(1));
    // A scan only looks for marks, so neither chip may have received an erase command.
    QCOMPARE(rig->nand1->eraseCommands() + rig->nand2->eraseCommands(), 0u);
}

// "Verify with ECC": a flipped bit the ECC corrects fails nothing and is
// yellow in the Chip Map; two in one 256-byte step are uncorrectable.
void TestNandActions::verifyWithEccShowsCorrectedBlocksInTheMap()
{
    enableNand1();
    // The ECC bytes sit in the spare area, so Raw must be on and the file must hold full pages, as
    // written below with fullPageSize().
    widget<QCheckBox>("cboxNand1Raw")->setChecked(true);
    widget<QCheckBox>("cboxNandVerifyEcc")->setChecked(true);
    QVERIFY(window->nandVerifyEccRecord());
    sim::fillWithHammingEcc(*rig->nand1, 0, 8, 5);
    const QString file = files.filePath("ecc.bin");
    // Saved before the bits are flipped, which makes the file the undamaged reference.
    QVERIFY(writeFile(file, chipRange(*rig->nand1, 0, 7, rig->nand1->fullPageSize())));
    const std::uint32_t pages = 4;
    // The arguments are page, byte and bit. Page 3 * 4 + 1 = 13 lies in block 3 and has one wrong
    // bit, which can be corrected.
    rig->nand1->flipStoredBit(3 * pages + 1, 77, 4);
    // Page 6 * 4 + 2 = 26 lies in block 6. Bytes 300 and 301 both fall in the step covering bytes
    // 256 to 511, so that step has two wrong bits.
    rig->nand1->flipStoredBit(6 * pages + 2, 300, 1);
    rig->nand1->flipStoredBit(6 * pages + 2, 301, 1);

    dialogs.fileNames << file;
    click("btnNand1Verify");
    QVERIFY(waitUntilIdle());
    const JobResult &result = window->lastJobResult();
    QCOMPARE(result.verify.blocksCorrectable, 1u);
    QCOMPARE(result.verify.blocksDiffering, 1u);
    // The corrected block 3 adds no failure; the single entry is block 6.
    QCOMPARE(result.failures.size(), std::size_t(1));
    QCOMPARE(result.failures.front().where, 6u);
    const ChipMap::Chip *mapped = windowWidget<ChipMapView>(window, "tabChipMap")->map().find(1);
    // Ends the test here if the map has no such chip, before the pointer is used.
    QVERIFY(mapped);
    QCOMPARE(mapped->states[3], BlockState::Corrected);
    QCOMPARE(mapped->states[6], BlockState::Uncorrectable);
    // 8 blocks less one corrected and one uncorrectable leave 6.
    QCOMPARE(mapped->counts[std::size_t(BlockState::Good)], 6u);
}

