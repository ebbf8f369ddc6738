// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TestLink.h"
#include "tests/support/NandTestRig.h"
#include "files/NandChipFiles.h"

#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nand/NandIdentifyThread.h"
#include "jobs/nand/NandVerifyThread.h"

#include <QCryptographicHash>
#include <QtTest>

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

using namespace nandtest;

namespace {

// The flags are positional, in the order differential, verify, abort on error, so options(false,
// true) means verify alone.
CommonOptions options(bool differential = false, bool verify = false, bool abortOnError = false)
{
    CommonOptions o;
    o.Differential = differential;
    o.Verify = verify;
    o.AbortOnError = abortOnError;
    return o;
}

// What a job reported, in order.
struct Report
{
    QStringList lines;   // the job's own lines and "Finished"
    // Filled only when runJob() finds these lines at their place. Otherwise it stays empty and
    // they remain in lines, where a test of the exact lines fails.
    QStringList summary; // the result line and the file lines before "Finished"
    JobResult result;
    QList<QPair<int, int>> ranges;
    QList<int> progress;

    // Matches the start of a line, while QStringList::filter() matches anywhere in it.
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

// Starts the job on its thread and waits for it to end, collecting its
// signals on this thread as the window would.
Report runJob(FlasherThread *job, const std::function<void(FlasherThread *)> &beforeStart = {})
{
    Report r;
    // Lives on the calling thread, and as the connections' context it makes the queued lambdas run
    // here, inside loop.exec(). The report therefore needs no lock although the job emits from
    // another thread.
    QObject context;
    QEventLoop loop;
    QObject::connect(job, &FlasherThread::statusTextAdded, &context, [&](const QString &s) { r.lines << s; },
                     Qt::QueuedConnection);
    QObject::connect(job, &FlasherThread::progressRangeChanged, &context,
                     [&](int lo, int hi) { r.ranges << qMakePair(lo, hi); }, Qt::QueuedConnection);
    QObject::connect(job, &FlasherThread::progressChanged, &context, [&](int v) { r.progress << v; },
                     Qt::QueuedConnection);
    QObject::connect(job, &FlasherThread::resultReady, &context, [&](const JobResult &result) { r.result = result; },
                     Qt::QueuedConnection);
    // Queued like the signals above: it is posted after what the job emitted earlier, so the loop
    // takes in those signals before it quits.
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // The job deletes itself, so the plain pointer must not be used after the loop. This one turns
    // null at that moment and tells whether the deletion took place.
    QPointer<FlasherThread> alive(job);
    // Runs before start(), so a test can attach handlers or hooks without missing an early signal.
    if (beforeStart)
        beforeStart(job);
    job->start();
    loop.exec();
    // Let the job's deleteLater() run: a job destroys itself after its thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (alive)
        qWarning("job object still alive after its thread ended");
    // Rebuilds the closing lines from the result with the program's own formatters, so the text
    // lines and the result are checked against each other.
    QStringList summary{jobResultLine(r.result)};
    for (const JobFile &f : r.result.files)
        summary << jobFileLine(f);
    // The summary stands right before "Finished".
    const int at = int(r.lines.size()) - 1 - int(summary.size());
    if (at >= 0 && r.lines.mid(at, summary.size()) == summary) {
        r.summary = summary;
        r.lines.remove(at, summary.size());
    }
    return r;
}

// An image with random pages, blank pages and pages with blank edges.
Bytes makeImage(std::uint32_t blocks, std::uint32_t pagesPerBlock, std::uint32_t pageSize, unsigned seed)
{
    Bytes image = randomBytes(std::size_t(blocks) * pagesPerBlock * pageSize, seed);
    // Every third page is changed: an odd one (3, 9, 15) becomes wholly blank, an even one (0, 6,
    // 12) gets its first quarter blank, 128 of 512 bytes. A flash that leaves out blank parts must
    // still put the rest in the right place.
    for (std::size_t p = 0; p < std::size_t(blocks) * pagesPerBlock; p += 3) {
        auto page = image.begin() + p * pageSize;
        if (p % 2)
            std::fill_n(page, pageSize, 0xFF);
        else
            std::fill_n(page, pageSize / 4, 0xFF);
    }
    return image;
}

// Fills chip blocks [start, start + count) with distinct random bytes.
void fillChip(sim::NandChip &chip, std::uint32_t start, std::uint32_t count, unsigned seed)
{
    // The seed grows with the block number, so no two blocks of a call share their bytes. Whole
    // raw blocks are written, spare areas included.
    for (std::uint32_t b = start; b < start + count; ++b) {
        const Bytes bytes = randomBytes(chip.fullBlockSize(), seed + b);
        chip.fillBlock(b, bytes.data(), bytes.size());
    }
}

// Stores `pageSize` bytes per page of an image block (spare areas stay 0xFF
// when the image has none).
void storeBlock(sim::NandChip &chip, std::uint32_t block, const std::uint8_t *bytes, std::uint32_t pageSize)
{
    Bytes full(chip.fullBlockSize(), 0xFF);
    // Source and target advance by different amounts: page 1 of a 512-byte image is read from 512
    // and stored at 528. When pageSize is the full page size, the spare bytes come from the image
    // as well.
    for (std::uint32_t p = 0; p < chip.geometry().pagesPerBlock; ++p)
        std::copy_n(bytes + p * pageSize, pageSize, full.begin() + p * chip.fullPageSize());
    chip.fillBlock(block, full.data(), full.size());
}

// The chip loop with a recording per-chip step.
class LoopProbe : public NandCommonThread
{
public:
    // Made to be used without start(): the test calls doWork() on its own thread, and the using
    // line makes that callable from outside. No thread ends, so the test deletes the object
    // itself.
    LoopProbe(CommonOptions o, NandJobParams p) : NandCommonThread(testLink(), o, p) {}
    using NandCommonThread::doWork;
    QList<NandChipParams> seen;
    bool failFirst = false;
    bool cancelInFirst = false;

protected:
    // Notes the chip first, so one that fails or cancels is still in seen. After a cancel it
    // returns Done all the same: what keeps the loop from the next chip is then the cancel alone,
    // not a failed step.
    StepOutcome processChip(NandChipParams chip) override
    {
        seen << chip;
        if (cancelInFirst && seen.size() == 1)
            onCanceled();
        return failFirst && seen.size() == 1 ? StepOutcome::Failed : StepOutcome::Done;
    }
};

} // namespace

Q_DECLARE_METATYPE(NandChipParams)

class TestNandJobs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of each test. A file left by an earlier row could otherwise be taken
    // for the output of the next one, or stand in for a source that is meant to be missing.
    void init();

    void geometryCompletion_data();
    void geometryCompletion();
    void chipFileNames();
    void chipLoop_data();
    void chipLoop();
    void refusesGeometriesItCannotHandle_data();
    void refusesGeometriesItCannotHandle();

    void dumpOneChip();
    void dumpBothChipsWithUnequalRanges();
    void dumpNand2AloneWritesDotOne();
    void dumpVerifyStopsBeforeUnstableBlock_data();
    void dumpVerifyStopsBeforeUnstableBlock();
    void dumpCancelledInsideBlockDropsIt_data();
    void dumpCancelledInsideBlockDropsIt();
    void dumpNeedsWritableFile();
    void dumpOntoADeviceIsRefused();

    void flashThenDumpRoundTrip_data();
    void flashThenDumpRoundTrip();
    void differentialIdenticalImageTouchesNothing();
    void differentialTwoChangedBlocks();
    void differentialReadCutShortStillWritesTheBlock();
    void readCutAnywhereFakesNoBadBlock_data();
    void readCutAnywhereFakesNoBadBlock();
    void statedLongestTimesBoundTheWait_data();
    void statedLongestTimesBoundTheWait();
    void pairVerifySideBySide_data();
    void pairVerifySideBySide();
    void pairWorksSideBySide_data();
    void pairWorksSideBySide();
    void badBlockOnErase_data();
    void badBlockOnErase();
    void badBlockOnProgramWithOneReadBackPerBlock();
    void shortImageIsPaddedAndReported();
    void flashSourceMissing_data();
    void flashSourceMissing();
    void flashNand2NamesItsOwnFile();
    void flashSourceUnreadable();

    void eraseWithVerify();
    void eraseBlockThatStaysProgrammed_data();
    void eraseBlockThatStaysProgrammed();
    void eraseBothChipsInOrder();
    void eraseNothingEnabled();

    void identify_data();
    void identify();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestNandJobs::init()
{
    QFile::remove(path("image.bin"));
    QFile::remove(path("image.bin.1"));
}

void TestNandJobs::geometryCompletion_data()
{
    QTest::addColumn<bool>("big");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<std::uint32_t>("pages");
    QTest::addColumn<std::uint32_t>("pageSize");
    QTest::addColumn<std::uint32_t>("blockSize");
    // The block size is pages times page size: 32 * 512 = 16384, and raw 32 * 528 = 16896. With
    // big pages it is 64 * 2048 = 131072 and 64 * 2112 = 135168.
    QTest::newRow("small") << false << false << 32u << 512u << 16384u;
    QTest::newRow("small raw") << false << true << 32u << 528u << 16896u;
    QTest::newRow("big") << true << false << 64u << 2048u << 131072u;
    QTest::newRow("big raw") << true << true << 64u << 2112u << 135168u;
}

void TestNandJobs::geometryCompletion()
{
    QFETCH(bool, big);
    QFETCH(bool, raw);
    QFETCH(std::uint32_t, pages);
    QFETCH(std::uint32_t, pageSize);
    QFETCH(std::uint32_t, blockSize);
    NandChipParams c = chipParams(pages, 1024, 0, 1023, big, raw);
    // Derives page size and block size from the two flags and stores the chip's index, which
    // counts from 0 and so is 1 for NAND 2.
    completeGeometry(c, 1);
    QCOMPARE(c.pageSize, pageSize);
    QCOMPARE(c.blockSize, blockSize);
    QCOMPARE(c.chipIndex, 1u);
    QCOMPARE(c.pagesPerBlock, pages); // the tab's fields stay as they were
    QCOMPARE(c.blockEnd, 1023u);
}

void TestNandJobs::chipFileNames()
{
    QCOMPARE(chipFileName("image.bin", 0), QString("image.bin"));
    // The ".1" goes behind the whole name, extension included, and the first chip's name is left
    // as it is.
    QCOMPARE(chipFileName("image.bin", 1), QString("image.bin.1"));
    QCOMPARE(chipFileName("/d/dump", 1), QString("/d/dump.1"));
}

void TestNandJobs::chipLoop_data()
{
    QTest::addColumn<bool>("enable1");
    QTest::addColumn<bool>("enable2");
    QTest::addColumn<bool>("failFirst");
    QTest::addColumn<bool>("abortOnError");
    QTest::addColumn<bool>("cancelInFirst");
    QTest::addColumn<QList<int>>("chips");
    QTest::newRow("both") << true << true << false << false << false << QList<int>{0, 1};
    QTest::newRow("NAND 2 alone") << false << true << false << false << false << QList<int>{1};
    QTest::newRow("none") << false << false << false << false << false << QList<int>{};
    // A failed step does not end the loop by itself; together with abortOnError, in the next row,
    // it does.
    QTest::newRow("file failure, go on") << true << true << true << false << false << QList<int>{0, 1};
    QTest::newRow("file failure, abort") << true << true << true << true << false << QList<int>{0};
    QTest::newRow("cancel during NAND 1") << true << true << false << false << true << QList<int>{0};
}

void TestNandJobs::chipLoop()
{
    QFETCH(bool, enable1);
    QFETCH(bool, enable2);
    QFETCH(bool, failFirst);
    QFETCH(bool, abortOnError);
    QFETCH(bool, cancelInFirst);
    QFETCH(QList<int>, chips);

    // The two chips differ in every field, so a loop that handed one chip's settings to the other
    // would show in the sizes checked below: 64 * 2112 = 135168 against 32 * 512 = 16384.
    NandJobParams p;
    p.chip[0] = chipParams(64, 1024, 0, 1023, true, true);
    p.chip[1] = chipParams(32, 512, 10, 20, false, false);
    p.chip[0].enabled = enable1;
    p.chip[1].enabled = enable2;
    auto *probe = new LoopProbe(options(false, false, abortOnError), p);
    probe->failFirst = failFirst;
    probe->cancelInFirst = cancelInFirst;
    probe->doWork();

    QList<int> seen;
    for (const NandChipParams &c : probe->seen)
        seen << int(c.chipIndex);
    QCOMPARE(seen, chips);
    for (const NandChipParams &c : probe->seen) {
        QCOMPARE(c.blockSize, c.chipIndex == 0 ? 135168u : 16384u);
        QCOMPARE(c.blockStart, c.chipIndex == 0 ? 0u : 10u);
    }
    delete probe;
}

void TestNandJobs::refusesGeometriesItCannotHandle_data()
{
    QTest::addColumn<NandChipParams>("chip");
    QTest::addColumn<QString>("line");
    // 4194304 * 2112 is 8858370048 bytes, more than 32 bits can hold, so the size check must be
    // made in a wider type.
    QTest::newRow("block of 4194304 big raw pages")
        << chipParams(4194304, 1, 0, 0, true, true)
        << "NAND 1 not processed: a block of 4194304 pages of 2112 bytes is larger than 16777216 bytes";
    // 2^22 blocks of 2^12 pages are 2^34 pages, past the 2^32 a page address can name. The size of
    // a single block is no problem here.
    QTest::newRow("2^22 blocks of 2^12 pages")
        << chipParams(4096, 4194304, 0, 0)
        << "NAND 1 not processed: 4194304 blocks of 4096 pages exceed 32-bit page addresses";
    // The end of a range is inclusive, so the last valid block of 1024 is 1023 and an end of 1024
    // is one too many.
    QTest::newRow("range past the chip")
        << chipParams(32, 1024, 0, 1024)
        << "NAND 1 not processed: block range 0 to 1024 is not within the chip's 1024 blocks";
    QTest::newRow("zeroed record")
        << chipParams(0, 0, 0, 0)
        << "NAND 1 not processed: pages per block and block count must not be 0";
}

void TestNandJobs::refusesGeometriesItCannotHandle()
{
    QFETCH(NandChipParams, chip);
    QFETCH(QString, line);
    SimRig rig(testLink(), smallChip(), smallChip());
    NandJobParams p;
    p.chip[0] = chip;
    // A valid second chip, so the test can tell a refusal of one chip from the end of the whole
    // job.
    p.chip[1] = chipParams(32, 1024, 0, 1);

    // With AbortOnError nothing else runs; without it NAND 2 still does.
    for (bool abort : {true, false}) {
        const Report r = runJob(new NandEraseThread(testLink(), options(false, false, abort), p));
        // The refusal must be the first line: no "Erasing NAND 1" before it, and no erase command
        // sent to that chip.
        QCOMPARE(r.lines.first(), line);
        QCOMPARE(r.lines.contains("Erasing NAND 2"), !abort);
        QCOMPARE(r.lines.last(), QString("Finished"));
        QCOMPARE(rig.nand1->eraseCommands(), 0u);
    }
    // The dump refuses the same way without writing a file.
    runJob(new NandDumpThread(testLink(), path("image.bin"), options(false, false, true), p));
    QVERIFY(!QFile::exists(path("image.bin")));
    QVERIFY(!QFile::exists(path("image.bin.1")));
}

void TestNandJobs::dumpOneChip()
{
    // Four pages per block keep a chip of 1024 blocks small enough to be dumped and verified
    // whole.
    SimRig rig(testLink(), smallChip(1024, 4), smallChip());
    fillChip(*rig.nand1, 0, 1024, 100);
    NandJobParams p;
    p.chip[0] = chipParams(4, 1024, 0, 1023, false, true);
    const Report r = runJob(new NandDumpThread(testLink(), path("image.bin"), options(false, true), p));

    QCOMPARE(r.lines.first(), QString("Dumping NAND 1"));
    QCOMPARE(r.lines.filter("Dumping block").size(), 1024);
    QCOMPARE(r.lines.last(), QString("Finished"));
    // Verify adds a second step to each block: 1024 read and 1024 compared make 2048. The lines
    // still name each block once.
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 2048}}));
    QCOMPARE(r.progress.last(), 2048);
    QVERIFY(readFile(path("image.bin")) == chipRange(*rig.nand1, 0, 1023, 528));
    // Twice 1024 * 4 pages: the verify loads the pages from the chip again instead of comparing
    // bytes it already has.
    QCOMPARE(rig.nand1->pageLoads(), 2u * 1024 * 4);
    QVERIFY(!QFile::exists(path("image.bin.1")));
}

void TestNandJobs::dumpBothChipsWithUnequalRanges()
{
    // The chips share neither page size, pages per block nor block count, so each one's data must
    // be cut and placed by its own geometry.
    SimRig rig(testLink(), bigChip(1024, 4), smallChip(512, 8));
    // Content only where it can be told apart: both ends of each range.
    fillChip(*rig.nand1, 0, 3, 200);
    fillChip(*rig.nand1, 1020, 4, 210);
    fillChip(*rig.nand2, 0, 3, 300);
    fillChip(*rig.nand2, 509, 3, 310);
    NandJobParams p;
    p.chip[0] = chipParams(4, 1024, 0, 1023, true, false);
    p.chip[1] = chipParams(8, 512, 0, 511, false, true);
    const Report r = runJob(new NandDumpThread(testLink(), path("image.bin"), options(), p));

    QCOMPARE(r.lines.first(), QString("Dumping NAND 1 & 2"));
    // One line for each step of the longer range, not one for each of the 1536 blocks of both
    // chips.
    QCOMPARE(r.lines.filter("Dumping block").size(), 1024);
    QVERIFY(r.lines.contains("Dumping block 511@NAND 1 and 511@NAND 2"));
    QVERIFY(r.lines.contains("Dumping block 1023@NAND 1 and 1023@NAND 2"));
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 1024}}));
    QCOMPARE(r.progress.last(), 1024);
    const Bytes file1 = readFile(path("image.bin"));
    const Bytes file2 = readFile(path("image.bin.1"));
    // 1024 * 4 * 2048 bytes are the 8 MiB of the summary line below, and 512 * 8 * 528 = 2162688
    // bytes are its 2112 KiB. Only NAND 2 is dumped raw.
    QCOMPARE(file1.size(), std::size_t(1024) * 4 * 2048);
    QCOMPARE(file2.size(), std::size_t(512) * 8 * 528);
    QVERIFY(file1 == chipRange(*rig.nand1, 0, 1023, 2048));
    QVERIFY(file2 == chipRange(*rig.nand2, 0, 511, 528));
    // The summary counts each chip on its own and names both files with the
    // digests of what they hold.
    QCOMPARE(r.result.outcome, JobOutcome::Completed);
    QVERIFY2(r.summary.value(0).startsWith("NAND dump completed: NAND 1: 1024 blocks (8 MiB), "
                                           "NAND 2: 512 blocks (2112 KiB) in "),
             qPrintable(r.summary.value(0)));
    QCOMPARE(r.result.files.size(), std::size_t(2));
    // Hashes what is read back from the disk, so the digest in the result is held against the
    // finished file and not against data still in memory.
    const auto sha = [](const Bytes &b) {
        return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())),
                                        QCryptographicHash::Sha256);
    };
    QCOMPARE(r.result.files[0].path, path("image.bin"));
    QCOMPARE(r.result.files[0].sha256, sha(file1));
    QCOMPARE(r.result.files[1].path, path("image.bin.1"));
    QCOMPARE(r.result.files[1].sha256, sha(file2));
    QCOMPARE(r.result.files[1].size, quint64(file2.size()));
    // Each page of each chip was loaded once: the pair read covered the
    // shorter range, single reads the rest.
    QCOMPARE(rig.nand1->pageLoads(), 1024u * 4);
    QCOMPARE(rig.nand2->pageLoads(), 512u * 8);
    QCOMPARE(rig.nand1->protocolErrors() + rig.nand2->protocolErrors(), 0u);
}

void TestNandJobs::dumpNand2AloneWritesDotOne()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    fillChip(*rig.nand2, 5, 3, 400);
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 1023);
    p.chip[0].enabled = 0;
    p.chip[1] = chipParams(32, 1024, 5, 7);
    const Report r = runJob(new NandDumpThread(testLink(), path("image.bin"), options(), p));
    // The lines name blocks by their number on the chip, while the file starts with block 5 at
    // offset 0. With a single chip the lines carry no "@NAND" part.
    QCOMPARE(r.lines, (QStringList{"Dumping NAND 2", "Dumping block 5", "Dumping block 6", "Dumping block 7",
                                   "Finished"}));
    QVERIFY(!QFile::exists(path("image.bin")));
    QVERIFY(readFile(path("image.bin.1")) == chipRange(*rig.nand2, 5, 7, 512));
}

void TestNandJobs::dumpVerifyStopsBeforeUnstableBlock_data()
{
    QTest::addColumn<bool>("both");
    QTest::addColumn<bool>("abort");
    QTest::newRow("one chip, abort") << false << true;
    QTest::newRow("one chip, go on") << false << false;
    QTest::newRow("both chips, abort") << true << true;
}

void TestNandJobs::dumpVerifyStopsBeforeUnstableBlock()
{
    QFETCH(bool, both);
    QFETCH(bool, abort);
    SimRig rig(testLink(), smallChip(), smallChip());
    fillChip(*rig.nand1, 0, 20, 500);
    // Reads of block 12 do not repeat, which is what the comparison of two reads has to find out.
    rig.nand1->setUnstable(12);
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 19);
    p.chip[1] = chipParams(32, 1024, 0, 19);
    p.chip[1].enabled = both;
    const Report r = runJob(new NandDumpThread(testLink(), path("image.bin"), options(false, true, abort), p));

    const QString failure = both ? "Verification of block 12@NAND 1 failed" : "Verification of block 12 failed";
    // Exactly one failure line: blocks after 12 are not drawn into the failure when the job goes
    // on.
    QCOMPARE(r.lines.filter("Verification").size(), 1);
    QVERIFY(r.lines.contains(failure));
    // A dump with a failure is kept beside the chosen name, never under it.
    QVERIFY(!QFile::exists(path("image.bin")));
    const Bytes file = readFile(path("image.bin.part"));
    // With abort the file ends before the unstable block, 12 * 16384 = 196608 bytes. Otherwise the
    // block and those after it are kept, 20 in all. Only the first 12 are compared, since the
    // contents of block 12 are not fixed.
    const std::size_t blocksKept = abort ? 12 : 20;
    QCOMPARE(file.size(), blocksKept * 16384);
    const Bytes expected = chipRange(*rig.nand1, 0, 11, 512);
    QVERIFY(std::equal(expected.begin(), expected.end(), file.begin()));
    // NAND 1's failure ends NAND 1's work alone: NAND 2 is dumped whole,
    // as it would be after NAND 1.
    if (both)
        QCOMPARE(readFile(path("image.bin.1.part")), chipRange(*rig.nand2, 0, 19, 512));
}

void TestNandJobs::dumpCancelledInsideBlockDropsIt_data()
{
    QTest::addColumn<bool>("both");
    QTest::newRow("one chip") << false;
    QTest::newRow("both chips") << true;
}

void TestNandJobs::dumpCancelledInsideBlockDropsIt()
{
    QFETCH(bool, both);
    ProgrammerLink &link = testLink();
    SimRig rig(link, smallChip(), smallChip());
    fillChip(*rig.nand1, 0, 10, 600);
    fillChip(*rig.nand2, 0, 10, 700);
    // Put between the link and the rig's transport, so it sees the job's reads and can cancel at a
    // chosen one.
    auto cutting = std::make_shared<RecordingTransport>(rig.transport);
    cutting->canceller = &link;
    link.setTransport(cutting);
    // Both reads batch pages: a single chip's read-back carries about twice
    // the pages of a pair's, so read 4 (or 8 of the pair) after the two
    // reads of each chip's ID falls inside block 2.
    cutting->cancelAtRead = both ? 4 + 8 : 2 + 4;

    // Both records are filled in either row; the flag alone decides whether NAND 2 takes part.
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 9);
    p.chip[1] = chipParams(32, 1024, 0, 9);
    p.chip[1].enabled = both;
    // The cancel has to reach the job as well as the link, but the job's pointer is at hand only
    // here, before the start. That is why the hook is attached from this callback.
    const Report r = runJob(new NandDumpThread(testLink(), path("image.bin"), options(), p), [&](FlasherThread *job) {
        cutting->onCancel = [job] { job->onCanceled(); };
    });

    QCOMPARE(r.lines.last(), QString("Finished"));
    QVERIFY(!QFile::exists(path("image.bin")));
    const Bytes file = readFile(path("image.bin.part"));
    // Only whole blocks that arrived before the cancel, each as on the chip.
    QVERIFY(file.size() % 16384 == 0);
    // Shorter than the range of ten blocks, which shows that the cancel came in time, while at
    // least one block must have arrived before it.
    QVERIFY(file.size() < std::size_t(10) * 16384);
    const std::uint32_t blocks = std::uint32_t(file.size() / 16384);
    QVERIFY(blocks >= 1);
    QVERIFY(file == chipRange(*rig.nand1, 0, blocks - 1, 512));
    // A block is announced before it is read, so the one cut short has a line but no bytes: with 2
    // blocks in the file there are 3 lines.
    QCOMPARE(r.lines.filter("Dumping block").size(), int(blocks) + 1);
}

void TestNandJobs::dumpNeedsWritableFile()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 3);
    p.chip[1] = chipParams(32, 1024, 0, 3);
    const QString missing = path("no/such/dir/image.bin");
    // With both chips enabled there is still one message, about the first file, and the job ends
    // there.
    for (bool both : {false, true}) {
        p.chip[1].enabled = both;
        const Report r = runJob(new NandDumpThread(testLink(), missing, options(), p));
        // Refused before the board is opened.
        QCOMPARE(r.lines, (QStringList{QString("Failed to open %1 for writing: No such file or directory").arg(missing),
                                       "Finished"}));
        QCOMPARE(r.result.error.kind, JobErrorKind::File);
        QCOMPARE(r.result.error.path, missing);
        QCOMPARE(r.result.outcome, JobOutcome::Error);
    }
    // No page was loaded in either round, which confirms that the refusal came before any work on
    // the chips.
    QCOMPARE(rig.nand1->pageLoads() + rig.nand2->pageLoads(), 0u);
}

// A device is no place for a dump: it is refused before the board is
// opened, instead of writing into it (or blocking on it).
void TestNandJobs::dumpOntoADeviceIsRefused()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("needs /dev/full");
    // The chips are there and ready, so a refusal can only come from the file name.
    SimRig rig(testLink(), smallChip(), smallChip());
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 0);
    const Report r = runJob(new NandDumpThread(testLink(), "/dev/full", options(), p));
    QCOMPARE(r.lines, (QStringList{"Failed to open /dev/full for writing: not a regular file", "Finished"}));
    QCOMPARE(r.result.error.kind, JobErrorKind::File);
    QCOMPARE(rig.nand1->pageLoads(), 0u);
}

void TestNandJobs::flashThenDumpRoundTrip_data()
{
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<bool>("big");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("verify");
    QTest::newRow("NAND 1 small") << false << false << false << true;
    QTest::newRow("NAND 1 small raw") << false << false << true << false;
    QTest::newRow("NAND 1 big raw") << false << true << true << true;
    QTest::newRow("NAND 2 small") << true << false << false << false;
    QTest::newRow("NAND 2 big") << true << true << false << true;
    QTest::newRow("NAND 2 big raw") << true << true << true << false;
}

void TestNandJobs::flashThenDumpRoundTrip()
{
    QFETCH(bool, nand2);
    QFETCH(bool, big);
    QFETCH(bool, raw);
    QFETCH(bool, verify);
    const std::uint32_t pages = big ? 64 : 32;
    SimRig rig(testLink(), big ? bigChip() : smallChip(), big ? bigChip() : smallChip());
    sim::NandChip &chip = rig.chip(nand2);
    // Random old contents make the erase count: a page programmed over them without one would not
    // read back as the image.
    fillChip(chip, 100, 8, 800); // old contents to be replaced
    NandJobParams p;
    // The flag serves as the index: true is 1, NAND 2. The other chip gets valid settings but is
    // switched off, and must see no command at all.
    p.chip[nand2] = chipParams(pages, 1024, 100, 107, big, raw);
    p.chip[!nand2] = chipParams(pages, 1024, 0, 0, big, raw);
    p.chip[!nand2].enabled = 0;
    const std::uint32_t pageSize = nandPageSize(big, raw);
    const Bytes image = makeImage(8, pages, pageSize, 900 + nand2);
    // The file on the disk carries NAND 2's name, but the jobs are always given the plain name and
    // have to add the ending themselves.
    const QString name = nand2 ? path("image.bin.1") : path("image.bin");
    QVERIFY(writeFile(name, image));

    const Report flash = runJob(new NandFlashThread(testLink(), path("image.bin"), options(false, verify), p));
    QCOMPARE(flash.lines.first(), QString("Flashing NAND %1").arg(nand2 ? 2 : 1));
    QCOMPARE(flash.lines.filter("Erasing block").size(), 8);
    QCOMPARE(flash.lines.filter("Flashing block").size(), 8);
    QCOMPARE(flash.lines.filter("Verifying block").size(), verify ? 8 : 0);
    QCOMPARE(flash.lines.filter("failed").size() + flash.lines.filter("bad").size(), 0);
    // Eight blocks erased and eight written make 16 steps, and verify adds eight more for 24.
    QCOMPARE(flash.ranges.last(), qMakePair(0, verify ? 24 : 16));
    QCOMPARE(flash.progress.last(), verify ? 24 : 16);
    // The first bytes of the file went to block 100.
    QVERIFY(chipRange(chip, 100, 107, pageSize) == image);
    QCOMPARE(chip.protocolErrors(), 0u);
    QCOMPARE(rig.chip(!nand2).eraseCommands() + rig.chip(!nand2).programCommands(), 0u);

    // Without this the dump could fail to write anything and the comparison would still pass on
    // the image file itself.
    QFile::remove(name);
    runJob(new NandDumpThread(testLink(), path("image.bin"), options(), p));
    QVERIFY(readFile(name) == image);
}

void TestNandJobs::differentialIdenticalImageTouchesNothing()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    // Pages of 528 bytes, so the spare areas are part of the image and take part in the
    // comparison. A block is 32 * 528 = 16896 bytes.
    const Bytes image = makeImage(16, 32, 528, 1000);
    for (std::uint32_t b = 0; b < 16; ++b)
        rig.nand1->fillBlock(b, image.data() + b * 16896, 16896);
    QVERIFY(writeFile(path("image.bin"), image));
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 15, false, true);

    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(true, true), p));
    QStringList expected{"Flashing NAND 1"};
    for (int b = 0; b < 16; ++b)
        expected << QString("Reading block %1").arg(b);
    expected << "Nothing to flash!" << "Finished";
    QCOMPARE(r.lines, expected);
    // The range is set twice. At first all 16 blocks might change, which gives 2 * 16 + 16 + 16 =
    // 64. After the comparison none is left to erase, write or verify, and 16 remain.
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 64}, {0, 16}}));
    QCOMPARE(r.progress.last(), 16);
    QCOMPARE(rig.nand1->eraseCommands(), 0u);
    QCOMPARE(rig.nand1->programCommands(), 0u);
}

void TestNandJobs::differentialTwoChangedBlocks()
{
    SimRig rig(testLink(), smallChip(1024, 4), smallChip());
    const Bytes image = makeImage(1024, 4, 512, 1100);
    for (std::uint32_t b = 0; b < 1024; ++b)
        if (b != 17 && b != 900)
            storeBlock(*rig.nand1, b, image.data() + b * 2048, 512);
    QVERIFY(writeFile(path("image.bin"), image));
    NandJobParams p;
    p.chip[0] = chipParams(4, 1024, 0, 1023);

    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(true, true), p));
    QCOMPARE(r.lines.filter("Reading block").size(), 1024);
    QCOMPARE(r.linesStartingWith("Erasing block"), (QStringList{"Erasing block 17", "Erasing block 900"}));
    QCOMPARE(r.linesStartingWith("Flashing block"), (QStringList{"Flashing block 17", "Flashing block 900"}));
    QCOMPARE(r.linesStartingWith("Verifying block"), (QStringList{"Verifying block 17", "Verifying block 900"}));
    // Preliminary 2n + n + n, then n + m + m + m.
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 4096}, {0, 1030}}));
    QCOMPARE(r.progress.last(), 1030);
    QCOMPARE(rig.nand1->eraseCommands(), 2u);
    QVERIFY(chipRange(*rig.nand1, 0, 1023, 512) == image);
}

// Two chips alike are flashed (or erased) side by side: the pair takes far
// less board time than the two chips one after the other, each chip ends up
// holding its own image (blank pages and blank page edges included), and no
// cycle reaches a chip while it is busy, also when one chip is twice as slow
// as the other or the ranges differ in length.
void TestNandJobs::pairWorksSideBySide_data()
{
    QTest::addColumn<bool>("flash");
    QTest::addColumn<int>("slowdown2");
    QTest::addColumn<std::uint32_t>("blocks");
    QTest::addColumn<std::uint32_t>("blocks2");
    QTest::newRow("flash") << true << 1 << 12u << 12u;
    QTest::newRow("flash, NAND 2 twice as slow") << true << 2 << 12u << 12u;
    QTest::newRow("flash, NAND 2 with a shorter range") << true << 1 << 12u << 9u;
    QTest::newRow("erase") << false << 1 << 100u << 100u;
    QTest::newRow("erase, NAND 2 twice as slow") << false << 2 << 100u << 100u;
}

void TestNandJobs::pairWorksSideBySide()
{
    QFETCH(bool, flash);
    QFETCH(int, slowdown2);
    QFETCH(std::uint32_t, blocks);
    QFETCH(std::uint32_t, blocks2);
    const Bytes image1 = makeImage(blocks, 64, 2048, 1500);
    const Bytes image2 = makeImage(blocks2, 64, 2048, 1501);
    writeFile(path("image.bin"), image1);
    writeFile(path("image.bin.1"), image2);
    // The ranges start at different blocks, 10 and 20, so a command meant for one chip but sent
    // with the other's address would spoil the contents checked later.
    const NandChipParams chip1 = chipParams(64, 1024, 10, 10 + blocks - 1, true);
    const NandChipParams chip2 = chipParams(64, 1024, 20, 20 + blocks2 - 1, true);

    // Board time of a job on fresh chips without gaps between transfers.
    auto run = [&](bool with1, bool with2, double &seconds, Report *report = nullptr) {
        SimRig rig(testLink(), bigChip(), bigChip());
        rig.transport->setTransferGaps(false);
        // Applied in all three runs, so the time of NAND 2 alone includes its slowness and the sum
        // remains a fair measure.
        rig.nand2->setSlowdown(std::uint32_t(slowdown2));
        fillChip(*rig.nand1, 10, blocks, 1600);
        fillChip(*rig.nand2, 20, blocks2, 1700);
        NandJobParams p;
        if (with1)
            p.chip[0] = chip1;
        if (with2)
            p.chip[1] = chip2;
        // The job is made on the heap and not deleted here, because it destroys itself when its
        // thread has ended.
        FlasherThread *job = flash ? static_cast<FlasherThread *>(new NandFlashThread(testLink(), path("image.bin"), options(), p))
                                   : new NandEraseThread(testLink(), options(), p);
        const Report r = runJob(job);
        if (report)
            *report = r;
        // Time reckoned by the simulated board, not by a clock, so the speed of the machine
        // running the test does not enter the result.
        seconds = rig.board->modelledSeconds();
        for (sim::NandChip *chip : {rig.nand1.get(), rig.nand2.get()}) {
            QCOMPARE(chip->busyAccesses(), 0u);
            QCOMPARE(chip->protocolErrors(), 0u);
        }
        // Contents are compared for the pair alone; the single runs serve to measure time. After
        // an erase no block may hold stored data on either chip.
        if (with1 && with2) {
            if (flash) {
                QVERIFY(chipRange(*rig.nand1, 10, 10 + blocks - 1, 2048) == image1);
                QVERIFY(chipRange(*rig.nand2, 20, 20 + blocks2 - 1, 2048) == image2);
            } else {
                QCOMPARE(rig.nand1->storedBlocks() + rig.nand2->storedBlocks(), std::size_t(0));
            }
        }
    };
    double one = 0, two = 0, both = 0;
    Report pair;
    run(true, false, one);
    run(false, true, two);
    run(true, true, both, &pair);
    // The checks in run() leave only the lambda when they fail, so the times may be incomplete and
    // must not be compared.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(pair.result.outcome, JobOutcome::Completed);
    QCOMPARE(pair.lines.value(0), flash ? QString("Flashing NAND 1 & 2") : QString("Erasing NAND 1 & 2"));
    // Far below the sum (the first blocks of each chip go alone while the
    // chips' times are learned, which a job this short still feels).
    QVERIFY2(both < 0.75 * (one + two), qPrintable(QString("%1 s against %2 s + %3 s").arg(both).arg(one).arg(two)));
}

// Two chips alike are compared with their files side by side: a difference
// on one chip is reported at that chip's block, and with AbortOnError it
// ends that chip's comparison while the other chip goes on to its end.
void TestNandJobs::pairVerifySideBySide_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("go on") << false;
    QTest::newRow("abort") << true;
}

void TestNandJobs::pairVerifySideBySide()
{
    QFETCH(bool, abort);
    SimRig rig(testLink(), bigChip(), bigChip());
    const Bytes image1 = makeImage(6, 64, 2048, 1800);
    const Bytes image2 = makeImage(6, 64, 2048, 1801);
    for (std::uint32_t b = 0; b < 6; ++b) {
        // The blocks go to 10 to 15 on NAND 1 and to 30 to 35 on NAND 2, so a report that used the
        // other chip's block numbers would be noticed.
        storeBlock(*rig.nand1, 10 + b, image1.data() + std::size_t(b) * 64 * 2048, 2048);
        storeBlock(*rig.nand2, 30 + b, image2.data() + std::size_t(b) * 64 * 2048, 2048);
    }
    Bytes file2 = image2;
    // Two blocks into the file is block 30 + 2 = 32, and 5000 is the 0x1388 of the message. The
    // offset counts from the start of the block, not of the file.
    file2[2 * 64 * 2048 + 5000] ^= 0x01; // block 32 of NAND 2 differs by one bit
    writeFile(path("image.bin"), image1);
    writeFile(path("image.bin.1"), file2);
    NandJobParams p;
    p.chip[0] = chipParams(64, 1024, 10, 15, true);
    p.chip[1] = chipParams(64, 1024, 30, 35, true);

    const Report r = runJob(new NandVerifyThread(testLink(), path("image.bin"), options(false, false, abort), p));
    QCOMPARE(r.lines.value(0), QString("Verifying NAND 1 & 2"));
    QCOMPARE(r.lines.filter("failed"),
             QStringList{"Verification of block 32@NAND 2 failed: 1 bytes differ, the first at offset 0x1388"});
    QCOMPARE(r.result.outcome, JobOutcome::Failed);
    QVERIFY(r.lines.contains("Verifying block 15@NAND 1"));
    QCOMPARE(r.lines.contains("Verifying block 35@NAND 2"), !abort);
    QCOMPARE(r.result.abortedOnFailure, abort);
    // NAND 1 is read in full, 6 * 64 = 384 pages, in both rows. With abort NAND 2 stops after
    // blocks 30, 31 and 32, which is 192 pages, so nothing may be read ahead beyond the failing
    // block.
    QCOMPARE(rig.nand1->pageLoads(), 6u * 64);
    QCOMPARE(rig.nand2->pageLoads(), (abort ? 3u : 6u) * 64);
}

void TestNandJobs::badBlockOnErase_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("go on") << false;
    QTest::newRow("abort") << true;
}

void TestNandJobs::badBlockOnErase()
{
    QFETCH(bool, abort);
    SimRig rig(testLink(), smallChip(), smallChip());
    // The chip reports a failed erase for block 7 but was blank before, so the block is still able
    // to take data.
    rig.nand1->setEraseFails(7);
    const Bytes image = makeImage(10, 32, 512, 1200);
    QVERIFY(writeFile(path("image.bin"), image));
    QVERIFY(writeFile(path("image.bin.1"), image));
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 9);
    p.chip[1] = chipParams(32, 1024, 0, 9);

    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(false, false, abort), p));
    QCOMPARE(r.lines.filter("Found bad block").size(), 1);
    QCOMPARE(r.result.outcome, JobOutcome::Failed);
    QCOMPARE(r.result.abortedOnFailure, abort);
    QVERIFY2(r.summary.value(0).contains("1 failure, first at block 7@NAND 1"), qPrintable(r.summary.value(0)));
    // The two chips are erased side by side.
    const int bad = r.lines.indexOf("Found bad block 7@NAND 1");
    QVERIFY(bad >= 2);
    // Both chips' erase lines come before the bad block's line: the status is known only after
    // both erases were started.
    QCOMPARE(r.lines.mid(bad - 2, 2), (QStringList{"Erasing block 7@NAND 1", "Erasing block 7@NAND 2"}));
    // The range is erased before anything is programmed, so a failure at block 7 with abort leaves
    // NAND 1 without a single program command.
    if (abort) {
        // Nothing programmed on NAND 1; the other chip still runs.
        QCOMPARE(rig.nand1->programCommands(), 0u);
        QVERIFY(r.lines.filter("@NAND 1").filter("Flashing block").isEmpty());
        QVERIFY(r.lines.contains("Erasing block 9@NAND 2"));
    } else {
        // Block 7 is still programmed; on a blank block that succeeds.
        QVERIFY(r.lines.contains("Flashing block 7@NAND 1"));
        QVERIFY(chipRange(*rig.nand1, 0, 9, 512) == image);
    }
    QVERIFY(chipRange(*rig.nand2, 0, 9, 512) == image);
}

// A page whose program status fails is still reported as a bad block, on a
// board without transfer gaps, while each block's programs and status reads
// travel together: one read-back for the erase and one for the programming,
// besides one for each of the first four pages, which learn the chip's time.
void TestNandJobs::badBlockOnProgramWithOneReadBackPerBlock()
{
    SimRig rig(testLink(), bigChip(), bigChip());
    rig.transport->setTransferGaps(false);
    rig.nand1->setProgramFails(3);
    const Bytes image = makeImage(6, 64, 2112, 1300);
    QVERIFY(writeFile(path("image.bin"), image));
    NandJobParams p;
    p.chip[0] = chipParams(64, 1024, 0, 5, true, true);

    // The rig's transport may have been read before the job, so only the difference counts.
    const auto readsBefore = rig.transport->readCalls();
    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(), p));
    QCOMPARE(r.lines.filter("Found bad block"), QStringList{"Found bad block 3"});
    QCOMPARE(r.lines.at(r.lines.indexOf("Found bad block 3") - 1), QString("Flashing block 3"));
    // And the two reads of the chip's ID for the manifest, and one for each
    // of the first four pages, which learn the chip's program time.
    QCOMPARE(rig.transport->readCalls() - readsBefore, 2u + 2u * 6 + 4);
    QCOMPARE(rig.nand1->busyAccesses(), 0u);
    QCOMPARE(rig.nand1->protocolErrors(), 0u);
    Bytes good = chipRange(*rig.nand1, 0, 5, 2112);
    // Block 3 is set to 0xFF on both sides of the comparison, here and in the lambda below, so it
    // drops out and the other five must match the image exactly.
    std::fill_n(good.begin() + 3 * 64 * 2112, 64 * 2112, 0xFF); // the failed block kept nothing
    QVERIFY(good == [&] {
        Bytes expected = image;
        std::fill_n(expected.begin() + 3 * 64 * 2112, 64 * 2112, 0xFF);
        return expected;
    }());
}

// The link gives up on the chip's block while the job goes on (the Cancel
// reaches the link before the job sees it): what did arrive proves nothing,
// so the block is written rather than taken as equal to the file.
void TestNandJobs::differentialReadCutShortStillWritesTheBlock()
{
    ProgrammerLink &link = testLink();
    SimRig rig(link, smallChip(4, 4), smallChip());
    Bytes image = randomBytes(4 * 2048, 1200);
    // Block 1 is to become blank; on the chip only its first page is.
    std::fill_n(image.begin() + 2048, 2048, 0xFF);
    Bytes onChip = image;
    // 1536 bytes are three pages, placed at pages 1 to 3 of block 1. Its first page is blank like
    // the file's, so a comparison ending with that page would find no difference.
    const Bytes old = randomBytes(1536, 1201);
    std::copy(old.begin(), old.end(), onChip.begin() + 2048 + 512);
    for (std::uint32_t b = 0; b < 4; ++b)
        storeBlock(*rig.nand1, b, onChip.data() + b * 2048, 512);
    QVERIFY(writeFile(path("image.bin"), image));
    auto cutting = std::make_shared<RecordingTransport>(rig.transport);
    // Only the link is told of the cancel. No onCancel hook is set, so the job goes on with an
    // answer that is incomplete.
    cutting->canceller = &link;
    link.setTransport(cutting);
    // The read-back that brings the first page of block 1 (the chip has loaded
    // it) is the one cut, whatever came before it.
    cutting->beforeRead = [&] {
        if (cutting->cancelAtRead < 0 && rig.nand1->pageLoads() > 4)
            cutting->cancelAtRead = cutting->readCalls;
    };

    NandJobParams p;
    p.chip[0] = chipParams(4, 4, 0, 3);
    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(true), p));
    // Shows that a read was really chosen for the cut. Without this the test would pass even if
    // block 1 was never reached.
    QVERIFY(cutting->cancelAtRead > 0);
    QVERIFY(r.lines.contains("Flashing block 1"));
    QVERIFY(r.lines.filter("Found bad block").isEmpty());
    QCOMPARE(r.result.outcome, JobOutcome::Completed);
    QVERIFY(chipRange(*rig.nand1, 0, 3, 512) == image);
}

void TestNandJobs::readCutAnywhereFakesNoBadBlock_data()
{
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("both");
    QTest::addColumn<bool>("differential");
    QTest::addColumn<bool>("verify");
    QTest::newRow("flash, differential") << true << false << true << false;
    QTest::newRow("flash, verify") << true << false << false << true;
    QTest::newRow("flash a pair, verify") << true << true << false << true;
    QTest::newRow("flash a pair, differential") << true << true << true << false;
    QTest::newRow("erase") << false << false << false << false;
    QTest::newRow("erase a pair, verify") << false << true << false << true;
}

// Every read-back of a job is cut in turn by the link alone, the job going
// on (a Cancel that reached the link first, or a transfer given up on): the
// answers that went missing never make a sound block bad, never reach a busy
// chip with a command, and a job that did not end in an error leaves every
// block it did not report as failed as it was asked to.
void TestNandJobs::readCutAnywhereFakesNoBadBlock()
{
    QFETCH(bool, flash);
    QFETCH(bool, both);
    QFETCH(bool, differential);
    QFETCH(bool, verify);
    constexpr std::uint32_t Blocks = 8;
    const Bytes image[2] = {makeImage(Blocks, 4, 512, 1700), makeImage(Blocks, 4, 512, 1701)};
    writeFile(path("image.bin"), image[0]);
    writeFile(path("image.bin.1"), image[1]);
    NandJobParams p;
    p.chip[0] = chipParams(4, 64, 0, Blocks - 1);
    p.chip[1] = chipParams(4, 64, 0, Blocks - 1);
    p.chip[1].enabled = both;

    ProgrammerLink &link = testLink();
    int reads = 0;
    // Round 0 runs uncut and counts the job's reads; the rounds after it cut read 1, 2 and so on
    // up to that count, each on new chips.
    for (int cut = 0; cut == 0 || cut <= reads; ++cut) {
        SimRig rig(link, smallChip(64, 4), smallChip(64, 4));
        for (int c = 0; c < 2; ++c) {
            // Old contents; the odd blocks already hold the image.
            fillChip(rig.chip(c), 0, Blocks, 1710 + 20 * unsigned(c));
            // Half of the blocks equal the image and half do not, so a differential flash has
            // blocks to leave alone and blocks to write, and a cut can strike either kind.
            for (std::uint32_t b = 1; b < Blocks; b += 2)
                storeBlock(rig.chip(c), b, image[c].data() + b * 2048, 512);
        }
        auto cutting = std::make_shared<RecordingTransport>(rig.transport);
        cutting->canceller = &link;
        cutting->cancelAtRead = cut == 0 ? -1 : cut;
        link.setTransport(cutting);
        FlasherThread *job = flash ? static_cast<FlasherThread *>(new NandFlashThread(
                                         link, path("image.bin"), options(differential, verify), p))
                                   : new NandEraseThread(link, options(false, verify), p);
        const Report r = runJob(job);
        if (cut == 0) {
            reads = cutting->readCalls;
            QCOMPARE(r.result.outcome, JobOutcome::Completed);
        }
        // Goes into the failure messages, because the round is otherwise not visible: all cuts
        // share one row of the table.
        const QByteArray row = QByteArray("cut at read ") + QByteArray::number(cut);
        QVERIFY2(r.lines.filter("Found bad block").isEmpty(), row);
        QVERIFY2(r.result.badBlocks.empty(), row);
        // The two checks on commands hold for every round, also for a job that ended early.
        for (int c = 0; c < (both ? 2 : 1); ++c) {
            QVERIFY2(rig.chip(c).busyAccesses() == 0, row);
            QVERIFY2(rig.chip(c).protocolErrors() == 0, row);
            // A job that ended in an error or a cancel may have left blocks half done and does not
            // claim otherwise, so its contents are not checked.
            if (r.result.outcome == JobOutcome::Error || r.result.outcome == JobOutcome::Canceled)
                continue;
            for (std::uint32_t b = 0; b < Blocks; ++b) {
                // A block reported as failed is excused; any other must be right. Chips count from
                // 1 in the result and from 0 here, hence c + 1.
                const bool failed = std::any_of(r.result.failures.begin(), r.result.failures.end(),
                                                [&](const JobFailure &f) { return f.chip == c + 1 && f.where == b; });
                if (failed)
                    continue;
                const Bytes expected = flash ? Bytes(image[c].begin() + b * 2048, image[c].begin() + (b + 1) * 2048)
                                             : Bytes(2048, 0xFF);
                QVERIFY2(chipRange(rig.chip(c), b, b, 512) == expected,
                         row + ", block " + QByteArray::number(b) + "@NAND " + QByteArray::number(c + 1));
            }
        }
    }
    // If the job made hardly any reads, the loop above would have tested next to nothing and still
    // passed.
    QVERIFY(reads > 3);
}

void TestNandJobs::statedLongestTimesBoundTheWait_data()
{
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("pair");
    QTest::addColumn<bool>("onfi");
    QTest::newRow("flash, times stated") << true << false << true;
    QTest::newRow("flash, no times stated") << true << false << false;
    QTest::newRow("flash a pair, times stated") << true << true << true;
    QTest::newRow("erase, times stated") << false << false << true;
    QTest::newRow("erase a pair, no times stated") << false << true << false;
}

// A chip slower than the longest times the program assumes (700 us for a
// page program, 10 ms for an erase) is waited for as long as its ONFI
// parameter page says it may take; one that says nothing has failed once
// busy past the assumed times. Either way no command reaches it while busy.
void TestNandJobs::statedLongestTimesBoundTheWait()
{
    QFETCH(bool, flash);
    QFETCH(bool, pair);
    QFETCH(bool, onfi);
    // The real times lie between the two limits: 1200 us is over the assumed 700 and under the
    // stated 1500, and an erase of 14 ms is over 10 and under 20. Which limit the program uses
    // therefore decides the outcome.
    sim::NandChip::Geometry slow = smallChip(16, 4);
    slow.onfi = onfi;
    slow.programBusyUs = 1200;
    slow.programLongestUs = 1500;
    slow.eraseBusyUs = 14000;
    slow.eraseLongestUs = 20000;
    SimRig rig(testLink(), slow, slow);
    const Bytes image = makeImage(4, 4, 512, 1800);
    writeFile(path("image.bin"), image);
    writeFile(path("image.bin.1"), image);
    NandJobParams p;
    p.chip[0] = chipParams(4, 16, 0, 3);
    p.chip[1] = chipParams(4, 16, 0, 3);
    p.chip[1].enabled = pair;
    FlasherThread *job = flash ? static_cast<FlasherThread *>(new NandFlashThread(
                                     testLink(), path("image.bin"), options(false, true), p))
                               : new NandEraseThread(testLink(), options(false, true), p);
    const Report r = runJob(job);

    // Contents are checked only where the times are stated; without them blocks were given up on
    // and may hold anything.
    for (int c = 0; c < (pair ? 2 : 1); ++c) {
        QCOMPARE(rig.chip(c).busyAccesses(), 0u);
        QCOMPARE(rig.chip(c).protocolErrors(), 0u);
        if (onfi)
            QVERIFY(chipRange(rig.chip(c), 0, 3, 512) == (flash ? image : Bytes(4 * 2048, 0xFF)));
    }
    if (onfi) {
        QCOMPARE(r.result.outcome, JobOutcome::Completed);
        QVERIFY(r.lines.filter("Found bad block").isEmpty());
    } else {
        QCOMPARE(r.result.outcome, JobOutcome::Failed);
        // One that stays busy too long is treated like a block whose status fails, so it is named
        // as a bad block and the job counts as failed.
        QVERIFY(!r.lines.filter("Found bad block").isEmpty());
    }
}

void TestNandJobs::shortImageIsPaddedAndReported()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    fillChip(*rig.nand1, 0, 10, 1300);
    // Old contents of the blocks the file does not reach, to show at the end that they were
    // neither erased nor written.
    const Bytes before = chipRange(*rig.nand1, 3, 9, 512);
    // Two and a half blocks for a range of ten.
    const Bytes image = randomBytes(2 * 16384 + 8192, 1301);
    QVERIFY(writeFile(path("image.bin"), image));
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 9);

    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(false, true), p));
    QVERIFY(r.lines.contains("The file ends inside block 2; the rest of it is written as 0xFF"));
    QVERIFY(r.lines.contains("The file ends before block 3; blocks 3 to 9 are left unchanged"));
    QCOMPARE(r.linesStartingWith("Erasing block"), (QStringList{"Erasing block 0", "Erasing block 1", "Erasing block 2"}));
    // The padded block verifies as written.
    QCOMPARE(r.linesStartingWith("Verification"), QStringList());
    QCOMPARE(r.result.outcome, JobOutcome::Completed);
    QCOMPARE(r.ranges.last(), qMakePair(0, 10 + 3 + 3));

    Bytes expected = image;
    // Grows the expected bytes from 40960 to 49152 with 0xFF, the filling that the job announces
    // for the rest of block 2.
    expected.resize(3 * 16384, 0xFF);
    QVERIFY(chipRange(*rig.nand1, 0, 2, 512) == expected);
    QVERIFY(chipRange(*rig.nand1, 3, 9, 512) == before);
}

void TestNandJobs::flashSourceMissing_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("go on") << false;
    QTest::newRow("abort") << true;
}

void TestNandJobs::flashSourceMissing()
{
    QFETCH(bool, abort);
    SimRig rig(testLink(), smallChip(), smallChip());
    // Only NAND 2's file exists.
    const Bytes image = makeImage(2, 32, 512, 1400);
    QVERIFY(writeFile(path("image.bin.1"), image));
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 1);
    p.chip[1] = chipParams(32, 1024, 0, 1);

    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(false, false, abort), p));
    QCOMPARE(r.lines.mid(0, 2), (QStringList{"Flashing NAND 1 & 2", QString("Failed to open %1 for reading: No such file or "
                                                                             "directory")
                                                                         .arg(path("image.bin"))}));
    // The missing file is NAND 1's failure: NAND 2 is still flashed unless abort was asked for.
    // NAND 1 must not be erased in either case, since there is nothing to put in its place.
    QCOMPARE(rig.nand2->programCommands() > 0, !abort);
    QCOMPARE(rig.nand1->eraseCommands(), 0u);
}

// NAND 2 reads the chosen name with ".1" appended; when that file is missing
// the message names it and says why that name.
void TestNandJobs::flashNand2NamesItsOwnFile()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    QVERIFY(writeFile(path("image.bin"), makeImage(2, 32, 512, 1401)));
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 1);
    p.chip[1] = chipParams(32, 1024, 0, 1);
    const Report r = runJob(new NandFlashThread(testLink(), path("image.bin"), options(), p));
    // In the text "%1.1" the placeholder is replaced by the chosen path and the ".1" behind it
    // stays as it is.
    QVERIFY2(r.lines.contains(QString("Failed to open %1.1 for reading: No such file or directory (NAND 2 reads the "
                                      "chosen file's name with \".1\" appended)")
                                  .arg(path("image.bin"))),
             qPrintable(r.lines.join('\n')));
    // NAND 1 has its file, yet the job as a whole ends as an error because one of the two chips
    // could not be served.
    QCOMPARE(r.result.outcome, JobOutcome::Error);
    QCOMPARE(rig.nand2->eraseCommands(), 0u);
}

// A file that opens but cannot be read is said so, not taken for one that
// ends, and nothing of the chip is touched. /proc/self/mem is such a file.
void TestNandJobs::flashSourceUnreadable()
{
    // Tries the file in advance: it must open, give no bytes and set an error. Where it behaves
    // otherwise the test has nothing to show and is skipped.
    QFile probe("/proc/self/mem");
    if (!probe.open(QIODevice::ReadOnly) || !probe.read(16).isEmpty() || probe.error() == QFileDevice::NoError)
        QSKIP("needs a file that opens but cannot be read");
    SimRig rig(testLink(), smallChip(), smallChip());
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 3);
    const Report r = runJob(new NandFlashThread(testLink(), "/proc/self/mem", options(true), p));
    // The heading, the read error and "Finished". A line about a file that ends early would be a
    // fourth and would mean that the error was taken for the end of the file.
    QCOMPARE(r.lines.size(), 3);
    QVERIFY2(r.lines[1].startsWith("Failed to read block 0 from /proc/self/mem: "), qPrintable(r.lines[1]));
    QCOMPARE(rig.nand1->eraseCommands(), 0u);
    QCOMPARE(rig.nand1->programCommands(), 0u);
}

void TestNandJobs::eraseWithVerify()
{
    SimRig rig(testLink(), smallChip(1024, 4), smallChip());
    fillChip(*rig.nand1, 0, 1024, 1500);
    NandJobParams p;
    p.chip[0] = chipParams(4, 1024, 0, 1023);
    const Report r = runJob(new NandEraseThread(testLink(), options(false, true), p));
    // The heading, one line for each block and "Finished": the verify of an erase adds steps to
    // the progress but no lines.
    QCOMPARE(r.lines.size(), 1 + 1024 + 1);
    QCOMPARE(r.lines.filter("Erasing block").size(), 1024);
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 2048}}));
    // Every value from 0 to 2048 is reported once, none left out or repeated by the batching of
    // erases.
    QCOMPARE(r.progress.size(), 2049);
    QCOMPARE(rig.nand1->storedBlocks(), std::size_t(0));
}

void TestNandJobs::eraseBlockThatStaysProgrammed_data()
{
    QTest::addColumn<bool>("reportsFailure");
    QTest::addColumn<bool>("abort");
    QTest::newRow("silent, go on") << false << false;
    QTest::newRow("silent, abort") << false << true;
    QTest::newRow("status fail, go on") << true << false;
    QTest::newRow("status fail, abort") << true << true;
}

void TestNandJobs::eraseBlockThatStaysProgrammed()
{
    QFETCH(bool, reportsFailure);
    QFETCH(bool, abort);
    SimRig rig(testLink(), smallChip(), smallChip());
    fillChip(*rig.nand1, 0, 10, 1600);
    if (reportsFailure)
        rig.nand1->setEraseFails(4);
    else
        rig.nand1->setEraseIneffective(4); // says erased, stays programmed
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 9);
    const Report r = runJob(new NandEraseThread(testLink(), options(false, true, abort), p));

    const QString failure = reportsFailure ? "Found bad block 4" : "Verification of block 4 failed";
    const int at = r.lines.indexOf(failure);
    QVERIFY(at > 0);
    QCOMPARE(r.lines.at(at - 1), QString("Erasing block 4"));
    // Abort stops before the next block is erased.
    QCOMPARE(rig.nand1->eraseCommands(), abort ? 5u : 10u);
    // What follows depends on the fault. A block with a failed status is still verified and then
    // fails that too, giving two lines for one block; a silent one has had its failure line, so
    // block 5 comes next.
    QCOMPARE(r.lines.at(at + 1), abort ? QString("Finished") : QString(reportsFailure ? "Verification of block 4 failed" : "Erasing block 5"));
}

void TestNandJobs::eraseBothChipsInOrder()
{
    SimRig rig(testLink(), smallChip(), bigChip());
    fillChip(*rig.nand1, 0, 3, 1700);
    fillChip(*rig.nand2, 5, 2, 1800);
    NandJobParams p;
    // The chips differ in geometry and so are erased one after the other, each with its own
    // heading, unlike two chips alike.
    p.chip[0] = chipParams(32, 1024, 0, 2);
    p.chip[1] = chipParams(64, 1024, 5, 6, true, true);
    const Report r = runJob(new NandEraseThread(testLink(), options(), p));
    QCOMPARE(r.lines, (QStringList{"Erasing NAND 1", "Erasing block 0", "Erasing block 1", "Erasing block 2",
                                   "Erasing NAND 2", "Erasing block 5", "Erasing block 6", "Finished"}));
    // Each chip sets its own range, and progress starts again from 0 for the second. A display
    // must not take the first end for the end of the job.
    QCOMPARE(r.ranges, (QList<QPair<int, int>>{{0, 3}, {0, 2}}));
    QCOMPARE(r.progress, (QList<int>{0, 1, 2, 3, 0, 1, 2}));
    QCOMPARE(rig.nand1->storedBlocks() + rig.nand2->storedBlocks(), std::size_t(0));
}

void TestNandJobs::eraseNothingEnabled()
{
    SimRig rig(testLink(), smallChip(), smallChip());
    NandJobParams p;
    p.chip[0] = chipParams(32, 1024, 0, 2);
    p.chip[0].enabled = 0;
    // Verify and abort are switched on to show that they add neither a line nor a failure when
    // there is no chip to work on.
    const Report r = runJob(new NandEraseThread(testLink(), options(false, true, true), p));
    QCOMPARE(r.lines, QStringList{"Finished"});
    QVERIFY(r.ranges.isEmpty());
}

// What the tested socket holds. It is declared outside the test class because the meta type
// declaration below needs a complete type at global scope, ahead of its use as a table column.
enum class Socket { Onfi, OnfiFirstCopyDamaged, OnfiAllCopiesDamaged, SmallPage, FourKiBPages, Empty };
Q_DECLARE_METATYPE(Socket)

void TestNandJobs::identify_data()
{
    QTest::addColumn<int>("chipIndex");
    QTest::addColumn<Socket>("socket");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("pagesPerBlock"); // of the layout handed over; 0: none
    QTest::addColumn<int>("blockCount");
    QTest::addColumn<bool>("bigBlock");

    const QString onfi = "manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E, 2048 + 64 bytes per page, "
                         "64 pages per block, 1024 blocks";
    QTest::newRow("ONFI chip as NAND 1") << 0 << Socket::Onfi << QStringList{"NAND 1: " + onfi, "Finished"} << 64
                                         << 1024 << true;
    QTest::newRow("damaged first copy on NAND 2")
        << 1 << Socket::OnfiFirstCopyDamaged
        << QStringList{"NAND 2: " + onfi, "NAND 2: the ONFI parameter page failed its CRC check; copy 2 was used",
                       "Finished"}
        << 64 << 1024 << true;
    // The geometry is the same as with an intact page, but the model name and the word ONFI are
    // absent, as they come from the page that could not be used.
    QTest::newRow("every copy damaged: the ID bytes decide")
        << 1 << Socket::OnfiAllCopiesDamaged
        << QStringList{"NAND 2: manufacturer 0xEC (Samsung), device 0xF1, 2048 + 64 bytes per page, 64 pages per "
                       "block, 1024 blocks",
                       "NAND 2: no copy of the ONFI parameter page passed its CRC check; the ID bytes were used",
                       "Finished"}
        << 64 << 1024 << true;
    QTest::newRow("small pages, no ONFI")
        << 0 << Socket::SmallPage
        << QStringList{"NAND 1: manufacturer 0xEC (Samsung), device 0x73, 512 + 16 bytes per page, 32 pages per "
                       "block, 1024 blocks",
                       "Finished"}
        << 32 << 1024 << false;
    // The chip is described in full, yet the zeros in the last columns mean that no layout may be
    // handed over, since the program's settings know only the two page sizes named in the message.
    QTest::newRow("4 KiB pages are reported, not set")
        << 0 << Socket::FourKiBPages
        << QStringList{"NAND 1: manufacturer 0xEC (Samsung), device 0xD5, 4096 + 128 bytes per page, 128 pages per "
                       "block, 4096 blocks",
                       "NAND 1: the layout was not changed: pages of 4096 + 128 bytes are neither 512 + 16 nor "
                       "2048 + 64",
                       "Finished"}
        << 0 << 0 << false;
    QTest::newRow("empty socket") << 1 << Socket::Empty << QStringList{"NAND 2: no chip answered", "Finished"} << 0
                                  << 0 << false;
}

void TestNandJobs::identify()
{
    QFETCH(int, chipIndex);
    QFETCH(Socket, socket);
    QFETCH(QStringList, lines);
    QFETCH(int, pagesPerBlock);
    QFETCH(int, blockCount);
    QFETCH(bool, bigBlock);

    // Starts from a big or small chip and adds the parameter page only for the three ONFI cases.
    sim::NandChip::Geometry g = socket == Socket::SmallPage ? smallChip() : bigChip();
    g.onfi = socket == Socket::Onfi || socket == Socket::OnfiFirstCopyDamaged || socket == Socket::OnfiAllCopiesDamaged;
    if (socket == Socket::FourKiBPages)
        g.id = {0xEC, 0xD5, 0x14, 0xB6, 0x74};
    // The other socket holds a chip that must stay out of it.
    SimRig rig(testLink(), chipIndex == 0 ? g : smallChip(), chipIndex == 1 ? g : smallChip());
    // One damaged copy leaves the second to be used; three leave none, so the ID bytes have to do.
    if (socket == Socket::OnfiFirstCopyDamaged)
        rig.chip(chipIndex).setDamagedParameterPages(1);
    if (socket == Socket::OnfiAllCopiesDamaged)
        rig.chip(chipIndex).setDamagedParameterPages(3);
    if (socket == Socket::Empty)
        rig.board->detach(chipIndex == 0 ? rig.nand1 : rig.nand2);

    QList<NandLayout> layouts;
    QObject context;
    // The signal is particular to this kind of job, so it is connected before the start through
    // the callback. The cast is valid because the job passed in is the one created in this very
    // call.
    const Report r = runJob(new NandIdentifyThread(testLink(), options(), chipIndex), [&](FlasherThread *job) {
        QObject::connect(static_cast<NandIdentifyThread *>(job), &NandIdentifyThread::layoutRead, &context,
                         [&](int index, const NandLayout &layout) {
                             // A wrong index leaves the lambda at once, so its layout is not added
                             // and the count below fails too.
                             QCOMPARE(index, chipIndex);
                             layouts << layout;
                         },
                         Qt::QueuedConnection);
    });
    QCOMPARE(r.lines, lines);
    // No layout must arrive at all for an empty socket or an unsupported page size; otherwise
    // exactly one. The values are read only in that case, because first() needs a list that is not
    // empty.
    QCOMPARE(layouts.size(), pagesPerBlock ? 1 : 0);
    if (pagesPerBlock) {
        QCOMPARE(layouts.first().pagesPerBlock, std::uint32_t(pagesPerBlock));
        QCOMPARE(layouts.first().blockCount, std::uint32_t(blockCount));
        QCOMPARE(layouts.first().bigBlock, bigBlock);
    }
    // Summed over both sockets, so the chip that was not asked about must not have been disturbed
    // either.
    QCOMPARE(rig.nand1->protocolErrors() + rig.nand2->protocolErrors(), 0u);
}

// Sets up the application object that the event loop in runJob() relies on. As in any source that
// defines a class with Q_OBJECT, the .moc file has to be included at the end.
QTEST_MAIN(TestNandJobs)
#include "tst_nandjobs.moc"
