// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The four NOR jobs end to end against simulated chips: status lines,
// progress, files and what reached the chips.
#include "tests/support/JobRunner.h"
#include "tests/support/NorTestRig.h"
#include "tests/support/TestLink.h"
#include "jobs/nor/NorDetectListing.h"
#include "sim/IntelNorChip.h"

#include "chips/CfiDecoder.h"
#include "jobs/nor/NorDumpCFIThread.h"
#include "jobs/nor/NorDumpThread.h"
#include "jobs/nor/NorEraseThread.h"
#include "jobs/nor/NorFlashThread.h"
#include "jobs/nor/NorIdentifyThread.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace nortest;

namespace {

// What one job run emitted, gathered by run() from the job's signals. The summary stays empty
// unless the result and file lines were found directly before the last line, so a check on it also
// checks where those lines stand; the remaining lines can then be compared as a whole without
// times or digests in them.
struct Outcome
{
    QStringList lines;   // the job's own lines and "Finished"
    QStringList summary; // the result line and the file lines before "Finished"
    JobResult result;
    // Values in order of arrival with repeats kept, because several tests compare the whole
    // sequence, including a start value that is reported twice.
    QList<int> progress;
    QList<QPair<int, int>> ranges;
};

// Runs a job to its end and returns what it emitted. The optional onLine is called for each status
// line just after it was recorded, which lets a test arm a fault or a cancel at an exact point of
// the job.
template <typename Job>
Outcome run(Runner<Job> &job, const std::function<void(const QString &)> &onLine = {})
{
    // The lambdas below hold references to this local and stay connected after the return, so a
    // Runner goes through run() once and must not emit anything later.
    Outcome out;
    // A functor connected without a context object is called directly in the emitting code, so
    // onLine has finished before the job goes on to its next step. The tests that cut a read short
    // depend on that order.
    QObject::connect(&job, &FlasherThread::statusTextAdded, [&](const QString &line) {
        out.lines << line;
        if (onLine)
            onLine(line);
    });
    QObject::connect(&job, &FlasherThread::progressChanged, [&](int v) { out.progress << v; });
    QObject::connect(&job, &FlasherThread::progressRangeChanged,
                     [&](int lo, int hi) { out.ranges << qMakePair(lo, hi); });
    QObject::connect(&job, &FlasherThread::resultReady, [&](const JobResult &r) { out.result = r; });
    job.runHere();
    QStringList summary{jobResultLine(out.result)};
    for (const JobFile &f : out.result.files)
        summary << jobFileLine(f);
    // The summary stands right before "Finished".
    if (out.lines.size() > summary.size() && out.lines.mid(out.lines.size() - 1 - summary.size(), summary.size()) == summary) {
        out.summary = summary;
        out.lines.remove(out.lines.size() - 1 - summary.size(), summary.size());
    }
    return out;
}

// 1 MiB of 8 x 128 KiB, as the NOR tab would describe it.
NorJobParams layoutOf(const NorChip::Geometry &g, int chips)
{
    // Derives everything from the geometry, so it serves the boot-block chips as well. Tests
    // change the range, the chip count or a region afterwards; the other fields do not follow such
    // a change.
    NorJobParams p;
    std::uint64_t size = 0;
    for (const auto &r : g.regions)
        size += std::uint64_t(r.blockSize) * r.blockCount;
    // Finds the smallest power of two that holds the regions: 8 x 0x2000 + 3 x 0x10000 = 0x40000
    // gives 18, and 8 x 0x20000 = 0x100000 gives 20.
    while ((std::uint64_t(1) << p.deviceSizeLog2) < size)
        ++p.deviceSizeLog2;
    p.chipCount = chips;
    p.regions.regionCount = int(g.regions.size());
    for (std::size_t i = 0; i < g.regions.size(); ++i)
        p.regions.region[i] = {g.regions[i].blockSize, std::int32_t(g.regions[i].blockCount)};
    p.rangeStart = 0;
    // The range spans all chips and its end is exclusive: two chips of 0x40000 bytes give 0x80000.
    // The field has 32 bits, which the largest layout here, 32 chips of 1 MiB (0x2000000), still
    // fits.
    p.rangeEnd = std::uint32_t(size * chips);
    p.writeMethod = 0;
    p.bufferedMaxBytes = 64;
    return p;
}

// Options shared by the tests, with a 16-bit bus unless doubleBus is 0. Verify, Differential,
// ByteSwap and AbortOnError are switched on by the tests that need them.
CommonOptions options(std::uint32_t doubleBus = 1)
{
    CommonOptions o;
    o.Double = doubleBus;
    o.Period = 2;
    return o;
}

// 256 KiB with boot blocks: 8 x 8 KiB, then 3 x 64 KiB.
NorChip::Geometry tinyBootChip(NorChip::Width width = NorChip::Width::X16)
{
    NorChip::Geometry g;
    g.width = width;
    // The first region ends at 8 x 0x2000 = 0x10000, so the block size changes there. Ranges
    // crossing that address show whether a job steps by the right region.
    g.regions = {{0x2000, 8}, {0x10000, 3}};
    return g;
}

// Expands one message per address, in lower-case hex without a prefix, so the format has to carry
// the "0x" itself: "Dumping address 0x%1" with 0x20000 gives "Dumping address 0x20000". The result
// can be extended with << for the lines that follow.
QStringList lines(const char *format, std::initializer_list<unsigned> addresses)
{
    QStringList out;
    for (unsigned a : addresses)
        out << QString::fromLatin1(format).arg(a, 0, 16);
    return out;
}

// Copies a slice of b, by default everything after from. The count is clipped to what is left, but
// from must not exceed the size: the subtraction is unsigned and would wrap to a huge count.
QByteArray bytesOf(const Bytes &b, std::size_t from = 0, std::size_t n = std::size_t(-1))
{
    n = std::min(n, b.size() - from);
    return QByteArray(reinterpret_cast<const char *>(b.data() + from), int(n));
}

// CRC-32 bit by bit (reflected, polynomial 0xEDB88320), independent of the
// job's table.
quint32 referenceCrc32(const QByteArray &data)
{
    // Starts with all bits set and inverts at the end, as the usual CRC-32 does. A test checks it
    // against the known value for "123456789" before relying on it.
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast to unsigned matters where char is signed: a byte such as 0x80 would otherwise
        // be sign-extended and disturb the upper 24 bits of the register.
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
    }
    return ~c;
}

} // namespace

// Qt Test calls the private slots one by one, and a slot whose name ends in _data supplies the
// rows for the slot of the same name. A test builds its simulated board with setUp(), runs one or
// more jobs on it and then compares log lines, files and chip contents. The temporary directory is
// shared by all tests, while the board lasts for one test or one data row.
class TestNorJobs : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Null until a test calls setUp() and again after cleanup(). Tests that only decode a CFI
    // table or list block boundaries do not build one.
    std::unique_ptr<NorRig> rig;

    // Files stay in the directory until the test object goes, so a later test may find an earlier
    // one's file. A check that some file does not exist therefore needs a name no other test
    // creates, or must remove the file first.
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    void setUp(const NorChip::Geometry &g, int chips = 1)
    {
        // The old rig has to go before the new one is built, since both are handed testLink().
        // Assigning alone would construct the new rig while the old one still existed.
        rig.reset();
        rig = std::make_unique<NorRig>(testLink(), g, chips);
    }

    static QByteArray readFile(const QString &name)
    {
        // A file that cannot be opened yields a nine-character marker instead of an empty array,
        // so a test expecting an empty file fails when the file is absent.
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static void writeFile(const QString &name, const QByteArray &data)
    {
        // The file is closed when f goes out of scope, so its data is flushed before a job opens
        // it. A failed check returns from this helper only: the test is marked as failed but its
        // body carries on.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(data), qint64(data.size()));
    }

    Outcome dump(CommonOptions o, NorJobParams p, const QString &file)
    {
        // The parameters are taken by value, so a test can adjust its own copy between calls, as
        // the round trips do. Jobs that need a hook on the running job build their Runner
        // themselves instead.
        Runner<NorDumpThread> job(file, o, p);
        return run(job);
    }

    // truncate: an image longer than the range is written in part (as the
    // window does once the user agreed) rather than refused.
    Outcome flash(CommonOptions o, NorJobParams p, const QString &file, bool truncate = true)
    {
        Runner<NorFlashThread> job(file, o, p);
        // This has to be set before the run. It defaults to true here because many tests flash a
        // part of a chip from an image of the whole chip; the refusal test passes false.
        job.setTruncationAllowed(truncate);
        return run(job);
    }

private slots:
    void cleanup()
    {
        // Qt Test runs this after each test function and after each data row, also when a check
        // failed, so fault settings, hooks and command counters of one board do not reach the next
        // test.
        rig.reset();
    }

    // --- Intel/Sharp chips and protection ---

    // An Intel/Sharp chip is named by its command set, its locked blocks are
    // unlocked for the flash, nothing reaches it while busy, and a dump reads
    // back the image. With VPP low the flash fails naming the reason.
    void intelChipFlashedAndDumped()
    {
        setUp(tinyBootChip());
        // The rig builds its own chip type, so that chip is taken off the bus and the Intel one
        // put at the same address. The rig still lists the detached chip, which is why this test
        // reads the cells and counters from intel and not through the rig.
        rig->board->detach(rig->chips[0]);
        auto intel = std::make_shared<sim::IntelNorChip>(tinyBootChip(), 0);
        rig->board->attach(intel);
        // With all cells at 0x00, a block that was erased or written by mistake stands out from
        // one left alone.
        intel->fill(0x00);
        const Bytes image = randomBytes(0x40000, 41);
        writeFile(path("image.bin"), bytesOf(image));
        CommonOptions o = options();
        o.Verify = 1;
        NorJobParams p = layoutOf(tinyBootChip(), 1);
        // The range holds six 8 KiB blocks from 0x4000 to 0xe000 and the first 64 KiB block at
        // 0x10000, which are the seven blocks the unlock line must name.
        p.rangeStart = 0x4000;
        p.rangeEnd = 0x20000;
        // With rangeSync, a file offset equals the chip address, so the image is compared with the
        // cells at the same offsets on both sides.
        p.rangeSync = 1;

        const Outcome out = flash(o, p, path("image.bin"));
        QVERIFY2(out.result.error.text.isEmpty(), qPrintable(out.result.error.text));
        QVERIFY2(out.lines.contains("Command set: Intel/Sharp extended (0x0001)"), qPrintable(out.lines.join("\n")));
        QVERIFY2(out.lines.contains(
                     "Unlocking 7 locked block(s) the job writes: 0x4000, 0x6000, 0x8000, 0xa000, 0xc000, 0xe000, 0x10000"),
                 qPrintable(out.lines.join("\n")));
        QCOMPARE(intel->writesWhileBusy(), 0u);
        // One address below the start of the range and one at its exclusive end must still report
        // the locked state: unlocking is limited to the blocks the job writes.
        QCOMPARE(int(intel->lockState(0x2000)), 1);
        QCOMPARE(int(intel->lockState(0x20000)), 1);
        const Bytes &cells = intel->bytes();
        QVERIFY(std::equal(image.begin() + 0x4000, image.begin() + 0x20000, cells.begin() + 0x4000));
        QVERIFY(std::all_of(cells.begin(), cells.begin() + 0x4000, [](auto b) { return b == 0; }));
        QVERIFY(std::all_of(cells.begin() + 0x20000, cells.end(), [](auto b) { return b == 0; }));

        // The dump covers the whole chip, so the file must show the new data in the middle and the
        // untouched zeros around it.
        p.rangeStart = 0;
        p.rangeEnd = 0x40000;
        dump(options(), p, path("dump.bin"));
        QCOMPARE(readFile(path("dump.bin")), bytesOf(cells));

        intel->setVppLow(true);
        // Narrowed to the single block at 0x10000, so one failure is expected. Verify is still on,
        // yet the failed block must not be counted a second time.
        p.rangeStart = 0x10000;
        p.rangeEnd = 0x20000;
        const Outcome low = flash(o, p, path("image.bin"));
        QVERIFY(low.lines.contains("Erase of address 0x10000 failed: programming voltage (VPP) low, erase failure"));
        QCOMPARE(low.result.failures.size(), std::size_t(1));
        QCOMPARE(intel->writesWhileBusy(), 0u);
    }

    // An AMD sector marked protected inside the range stops a flash or an
    // erase before anything is written, naming the sector.
    void protectedSectorRefusesWrites()
    {
        setUp(smallChip());
        rig->chip().setSectorProtected(0x40000, true);
        // Taken before the jobs so that the array can be compared afterwards: the command counters
        // alone would not show a change made some other way.
        const Bytes before = rig->array();
        writeFile(path("image.bin"), bytesOf(randomBytes(0x100000, 5)));
        const QString refusal = "The sectors at 0x40000 are protected; nothing was written. Sector protection is "
                                "changed only with the chip maker's procedure";
        const Outcome flashed = flash(options(), layoutOf(smallChip(), 1), path("image.bin"));
        QVERIFY(flashed.lines.contains(refusal));
        QCOMPARE(flashed.result.error.text, refusal);
        // The erase runs on the same board after the flash, and both must give the same refusal.
        // The counters below add up over both jobs, so one check covers them.
        Runner<NorEraseThread> erase(options(), layoutOf(smallChip(), 1));
        QVERIFY(run(erase).lines.contains(refusal));
        QCOMPARE(rig->eraseCommands() + rig->programCommands(), 0u);
        QVERIFY(rig->array() == before);

        // Outside the range it does not matter.
        NorJobParams p = layoutOf(smallChip(), 1);
        // The range now begins one block above the protected one: 0x60000 to 0x100000 is 0xA0000
        // bytes, or 5 blocks of 0x20000. The earlier jobs sent no erase, so the counter must read
        // exactly 5.
        p.rangeStart = 0x60000;
        Runner<NorEraseThread> other(options(), p);
        QVERIFY(!run(other).lines.contains(refusal));
        QCOMPARE(rig->eraseCommands(), 5u);
    }

    // --- dump ---

    void dumpWholeChip()
    {
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 10);
        rig->load(image);
        const Outcome out = dump(options(), layoutOf(smallChip(), 1), path("dump.bin"));
        // The dump walks the chip in chunks of 0x20000 bytes, with one line for each: 0x100000 /
        // 0x20000 = 8 lines.
        QCOMPARE(out.lines, lines("Dumping address 0x%1", {0x0, 0x20000, 0x40000, 0x60000, 0x80000, 0xa0000,
                                                           0xc0000, 0xe0000})
                                << "Finished");
        // The progress range and values are byte addresses, not percentages. The start is reported
        // twice, then the end of each finished chunk, so the last value equals the end of the
        // range.
        QCOMPARE(out.ranges, (QList<QPair<int, int>>{{0, 0x100000}}));
        QCOMPARE(out.progress, (QList<int>{0, 0, 0x20000, 0x40000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000,
                                           0x100000}));
        QCOMPARE(readFile(path("dump.bin")), bytesOf(image));
    }

    // The summary before "Finished": what was done and how it ended, and the
    // digests of the file against digests the test computes itself.
    void dumpSummaryNamesTheFileAndItsDigests()
    {
        // Proves the test's own CRC with the standard check value first; otherwise a mistake in it
        // would look like a mistake in the job.
        QCOMPARE(referenceCrc32("123456789"), 0xCBF43926u);
        setUp(smallChip());
        rig->load(randomBytes(0x100000, 10));
        const Outcome out = dump(options(), layoutOf(smallChip(), 1), path("dump.bin"));
        const QByteArray file = readFile(path("dump.bin"));
        QCOMPARE(out.result.outcome, JobOutcome::Completed);
        QCOMPARE(out.result.operation, JobOperation::NorDump);
        QCOMPARE(out.result.bytesDone(), quint64(0x100000));
        // One result line and one line for the file written.
        QCOMPARE(out.summary.size(), 2);
        // Time and rate differ from run to run, so the pattern fixes only their form. The amount,
        // 1 MiB, is compared literally.
        QVERIFY2(QRegularExpression("^NOR dump completed: 1 MiB in \\d+\\.\\d s \\([0-9.]+ [KMG]?i?B(ytes)?/s\\)$")
                     .match(out.summary[0]).hasMatch(),
                 qPrintable(out.summary[0]));
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
        // Padded to eight digits, because a checksum with leading zeros would otherwise print
        // shorter than the job's line.
        const QString crc = QString("%1").arg(referenceCrc32(file), 8, 16, QChar('0'));
        // The overload taking several strings fills all placeholders in one pass, so a percent
        // sign in the path cannot be taken for a later placeholder.
        QCOMPARE(out.summary[1], QString("File %1: 1 MiB, SHA-256 %2, CRC-32 %3").arg(path("dump.bin"), sha, crc));
    }

    void dumpRanges_data()
    {
        // The range is start to end with end exclusive, and chunks counts reads of 0x20000 bytes.
        // A range of 0x10000 still costs a whole chunk, so its file is longer than the range. An
        // empty range makes an empty file even when synchronous: no gap is put in front of data
        // that does not exist.
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("fileOffset"); // where the chip's bytes start in the file
        QTest::addColumn<int>("chunks");
        QTest::newRow("inner range") << 0x40000u << 0x80000u << false << 0 << 2;
        QTest::newRow("inner range, synchronous") << 0x40000u << 0x80000u << true << 0x40000 << 2;
        QTest::newRow("short range reads a whole chunk") << 0u << 0x10000u << false << 0 << 1;
        QTest::newRow("empty range") << 0x40000u << 0x40000u << false << 0 << 0;
        QTest::newRow("empty range, synchronous") << 0x40000u << 0x40000u << true << 0 << 0;
    }
    void dumpRanges()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, end);
        QFETCH(bool, sync);
        QFETCH(int, fileOffset);
        QFETCH(int, chunks);
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 11);
        rig->load(image);
        NorJobParams p = layoutOf(smallChip(), 1);
        p.rangeStart = start;
        p.rangeEnd = end;
        p.rangeSync = sync;
        const Outcome out = dump(options(), p, path("range.bin"));
        // One line per chunk and "Finished".
        QCOMPARE(out.lines.count(), chunks + 1);
        const QByteArray file = readFile(path("range.bin"));
        // For the synchronous row this is 0x40000 + 2 x 0x20000 = 0x80000. The rows share one file
        // name, so the size also shows that a longer file from the row before was replaced.
        QCOMPARE(file.size(), chunks ? fileOffset + chunks * 0x20000 : 0);
        // What stands before fileOffset is not compared, only the chip's bytes after it. With no
        // chunks both sides are empty.
        QCOMPARE(file.mid(fileOffset), bytesOf(image, start, std::size_t(chunks) * 0x20000));
    }

    void dumpVerifyFindsAnUnstableChunk_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("abort on error") << true;
        QTest::newRow("go on") << false;
    }
    void dumpVerifyFindsAnUnstableChunk()
    {
        QFETCH(bool, abort);
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 12);
        rig->load(image);
        // The unstable byte lies at 0x41234, inside the third chunk, so two good chunks come
        // before the failure and five after it.
        rig->chip().setUnstable(0x40000 + 0x1234, 2);
        CommonOptions o = options();
        o.Verify = 1;
        o.AbortOnError = abort;
        const Outcome out = dump(o, layoutOf(smallChip(), 1), path("verify.bin"));
        // A dump with a failure never takes the chosen name.
        QVERIFY(!QFile::exists(path("verify.bin")));
        // The data read so far stays under the name with ".part" appended, where it can still be
        // examined.
        const QByteArray file = readFile(path("verify.bin.part"));
        QCOMPARE(out.result.outcome, JobOutcome::Failed);
        QCOMPARE(out.result.failureCount, quint64(1));
        QCOMPARE(out.result.abortedOnFailure, abort);
        QVERIFY2(out.summary.value(0).contains("1 failure, first at 0x40000"), qPrintable(out.summary.value(0)));
        if (abort) {
            // With abort on error the job stops at the bad chunk: no later address is announced.
            // The file ends before that chunk at 0x40000, and progress stays there as well.
            QCOMPARE(out.lines, lines("Dumping address 0x%1", {0x0, 0x20000, 0x40000})
                                    << "Verification of address 0x40000 failed" << "Finished");
            QCOMPARE(file, bytesOf(image, 0, 0x40000));
            QCOMPARE(out.progress.last(), 0x40000);
        } else {
            QCOMPARE(out.lines.count("Verification of address 0x40000 failed"), 1);
            // Eight chunk lines, one failure and "Finished". The file has its full length because
            // the bad chunk is kept in place, so later chunks stay at their offsets. Its contents
            // are not compared, as the unstable byte may have either value.
            QCOMPARE(out.lines.count(), 8 + 1 + 1);
            QCOMPARE(file.size(), 0x100000);
        }
    }

    void dumpCancelledDuringARead()
    {
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 13);
        rig->load(image);
        Runner<NorDumpThread> job(path("cancel.bin"), options(), layoutOf(smallChip(), 1));
        bool armed = false;
        // Cancel arrives while the third chunk's answer is on its way, which
        // then comes in halves so that the read is really cut short.
        rig->transport->beforeRead = [&] {
            // The hook runs before each read on the transport. Disarming first makes the cancel a
            // single event that hits the read after the third chunk's line.
            if (armed) {
                armed = false;
                job.onCanceled();
            }
        };
        const Outcome out = run(job, [&](const QString &line) {
            if (line == "Dumping address 0x40000") {
                // The cancel and the partial answers are set up from the status line, because that
                // line is emitted before the chunk's read begins.
                armed = true;
                rig->simTransport->failReads(sim::SimTransport::Fault::Partial, sim::SimTransport::Always);
            }
        });
        QCOMPARE(out.lines, lines("Dumping address 0x%1", {0x0, 0x20000, 0x40000}) << "Finished");
        QVERIFY(!QFile::exists(path("cancel.bin")));
        // The third chunk was announced but its read was cut short, so none of it may reach the
        // file: 2 x 0x20000 = 0x40000 bytes remain, the 256 KiB the summary names.
        QCOMPARE(readFile(path("cancel.bin.part")), bytesOf(image, 0, 0x40000));
        QCOMPARE(out.progress.last(), 0x40000);
        // The summary says where it stopped; the digests are of what the file holds.
        QCOMPARE(out.result.outcome, JobOutcome::Canceled);
        QVERIFY2(out.summary.value(0).startsWith("NOR dump canceled after 256 KiB of 1 MiB in "),
                 qPrintable(out.summary.value(0)));
        QCOMPARE(out.result.files.size(), std::size_t(1));
        QCOMPARE(out.result.files[0].size, quint64(0x40000));
        // The digest in the result is in raw bytes, so it is compared without conversion to hex.
        QCOMPARE(out.result.files[0].sha256,
                 QCryptographicHash::hash(bytesOf(image, 0, 0x40000), QCryptographicHash::Sha256));
    }

    void dumpOfUnwritableFile()
    {
        setUp(smallChip());
        const Outcome out = dump(options(), layoutOf(smallChip(), 1), dir.path()); // a directory
        // The error and "Finished", nothing else. The length test below asks for some text after
        // the fixed wording, since the reason itself comes from the system and may vary.
        QCOMPARE(out.lines.size(), 2);
        QVERIFY2(out.lines[0].startsWith(QString("Failed to open %1 for writing: ").arg(dir.path()))
                     && out.lines[0].size() > dir.path().size() + 30,
                 qPrintable(out.lines[0]));
        QCOMPARE(out.result.outcome, JobOutcome::Error);
        QVERIFY2(out.summary.value(0).startsWith("NOR dump ended by an error"), qPrintable(out.summary.value(0)));
        // The target file is opened before the chip is read, so a bad path costs no bus traffic.
        QCOMPARE(rig->board->readCyclesRun(), 0u);
    }

    // --- flash ---

    void flashThenDumpRoundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("swap");
        // Three write methods by three bus setups make nine rows. Swapping bytes is tried on the
        // 16-bit bus, where a transfer has two lanes to exchange.
        for (int method = 0; method < 3; ++method) {
            const QByteArray m = " method " + QByteArray::number(method);
            QTest::newRow("x16" + m) << int(NorChip::Width::X16) << method << 0;
            QTest::newRow("x16 swapped" + m) << int(NorChip::Width::X16) << method << 1;
            QTest::newRow("x8" + m) << int(NorChip::Width::X8) << method << 0;
        }
    }
    void flashThenDumpRoundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, method);
        QFETCH(int, swap);
        const NorChip::Geometry g = tinyBootChip(NorChip::Width(width));
        setUp(g, 2);
        // A board with no gap between transfers: only the chip's own pace
        // keeps commands away from a busy chip.
        rig->simTransport->setTransferGaps(false);
        // The two chips start with different contents, neither of them erased, so the image can
        // only appear if every block was really erased and programmed.
        rig->chip(0).fill(0x00);
        rig->chip(1).fill(0x5A);
        const Bytes image = randomBytes(2 * 0x40000, 20 + method);
        writeFile(path("image.bin"), bytesOf(image));

        // The comparison yields 1 for an x16 chip and 0 for an x8 one, so the bus width follows
        // the chip.
        CommonOptions o = options(width == int(NorChip::Width::X16));
        o.ByteSwap = swap;
        o.Verify = 1;
        NorJobParams p = layoutOf(g, 2);
        p.writeMethod = method;
        const Outcome out = flash(o, p, path("image.bin"));
        QCOMPARE(out.lines.filter("failed").size(), 0);
        // Each chip has 8 + 3 = 11 blocks, so two chips give 22 lines for each of the three
        // passes. The erase line at index 8 is the first after the eight small blocks and must
        // show the larger size.
        QCOMPARE(out.lines.filter("Erasing").size(), 22);
        QCOMPARE(out.lines.filter("Flashing").size(), 22);
        QCOMPARE(out.lines.filter("Verifying").size(), 22);
        QCOMPARE(out.lines.first(), QString("Erasing address 0x0 (8 KiB)"));
        QCOMPARE(out.lines.filter("Erasing")[8], QString("Erasing address 0x10000 (64 KiB)"));
        QCOMPARE(out.lines.last(), QString("Finished"));
        // Counts writes that arrived while a chip was still working. With the transfer gaps off, a
        // job that waits too briefly would show up here even if the data came out right.
        QCOMPARE(rig->chip(0).writesWhileBusy() + rig->chip(1).writesWhileBusy(), 0u);

        // The dump uses the same options, so its swap undoes the one made while flashing and the
        // file matches the image. That alone would also pass if neither job swapped, hence the
        // look at the cells afterwards.
        const Outcome back = dump(o, p, path("back.bin"));
        QCOMPARE(readFile(path("back.bin")), bytesOf(image));
        // The cells hold the lanes exchanged when swapping.
        Bytes cells = rig->array();
        if (swap)
            for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
                std::swap(cells[i], cells[i + 1]);
        QVERIFY(cells == image);
    }

    // A chip slower than its table says is caught by the status samples: the
    // block is programmed again at the longest time, the job says so once and
    // keeps that pace. One slower than even its longest time fails the block.
    void flashOfAChipSlowerThanItsTable_data()
    {
        // The table of this chip allows 16 times the typical time as a maximum: 16 us against 256
        // us for a word, 64 us against 1024 us for a buffer. A slowdown of 4 stays within that,
        // one of 40 does not.
        QTest::addColumn<int>("slowdown");
        QTest::addColumn<bool>("recovers");
        QTest::newRow("four times slower") << 4 << true;
        QTest::newRow("beyond its longest time") << 40 << false;
    }
    void flashOfAChipSlowerThanItsTable()
    {
        QFETCH(int, slowdown);
        QFETCH(bool, recovers);
        NorChip::Geometry g = smallChip();
        // States a block erase of 2^1 = 2 ms, which keeps the slowed erases short: the test is
        // about the program time.
        g.typicalBlockEraseLog2Ms = 1;
        setUp(g);
        rig->simTransport->setTransferGaps(false);
        rig->chip().setSlowdown(std::uint32_t(slowdown));
        // The image fills exactly the two blocks of the range, so neither padding nor a note about
        // a longer image adds lines.
        const Bytes image = randomBytes(0x40000, 60);
        writeFile(path("image.bin"), bytesOf(image));
        CommonOptions o = options();
        o.Verify = 1;
        NorJobParams p = layoutOf(g, 1);
        p.rangeEnd = 0x40000;

        const Outcome out = flash(o, p, path("image.bin"));
        const QStringList slow = out.lines.filter("still busy");
        if (recovers) {
            // Two blocks are written but one notice is expected, for the first. A second notice
            // would mean that the job had gone back to the typical time.
            QCOMPARE(slow, QStringList{"The chip at address 0x0 was still busy after its typical program time; the "
                                       "block was programmed again at its longest program time, which the job "
                                       "keeps from here on"});
            QCOMPARE(out.lines.filter("failed").size(), 0);
            QCOMPARE(out.lines.filter("did not finish").size(), 0);
            QCOMPARE(bytesOf(rig->chip().bytes(), 0, 0x40000), bytesOf(image));
        } else {
            // When even the longest time is too short, no retry is announced as a success. Both
            // blocks report the unfinished programming and then fail their verification, as abort
            // on error is off.
            QVERIFY(slow.isEmpty());
            QCOMPARE(out.lines.filter("did not finish"),
                     lines("Programming of address 0x%1 did not finish", {0x0, 0x20000}));
            QCOMPARE(out.lines.filter("failed"), lines("Verification of address 0x%1 failed", {0x0, 0x20000}));
        }
        QCOMPARE(out.lines.last(), QString("Finished"));
    }

    void differentialFlashOfAnIdenticalImage()
    {
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 30);
        rig->load(image);
        writeFile(path("same.bin"), bytesOf(image));
        CommonOptions o = options();
        // A differential flash first reads the blocks and then works on those that differ from the
        // image.
        o.Differential = 1;
        o.Verify = 1;
        const Outcome out = flash(o, layoutOf(smallChip(), 1), path("same.bin"));
        QCOMPARE(out.lines, lines("Reading address 0x%1 (128 KiB)", {0x0, 0x20000, 0x40000, 0x60000, 0x80000,
                                                                      0xa0000, 0xc0000, 0xe0000})
                                << "Nothing to flash!" << "Finished");
        // The first range reserves four steps for each of the 8 blocks: read, erase, program and
        // verify, so 32. After the reading nothing differs and the range shrinks to the 8 steps
        // already done, which lets the bar end full.
        QCOMPARE(out.ranges, (QList<QPair<int, int>>{{0, 32}, {0, 8}}));
        QCOMPARE(out.progress.last(), 8);
        QCOMPARE(rig->eraseCommands(), 0u);
        QCOMPARE(rig->programCommands(), 0u);
        QVERIFY(rig->array() == image);
    }

    void differentialFlashProgramsABlankBlockWithoutErasing()
    {
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 31);
        Bytes chip = image;
        // The block at 0x60000 is blank while the image holds random data there, so it differs but
        // can be programmed as it is. The other seven match.
        std::fill(chip.begin() + 0x60000, chip.begin() + 0x80000, 0xFF);
        rig->load(chip);
        writeFile(path("image.bin"), bytesOf(image));
        CommonOptions o = options();
        o.Differential = 1;
        o.Verify = 1;
        const Outcome out = flash(o, layoutOf(smallChip(), 1), path("image.bin"));
        // The first eight lines are the reads. No erase line may follow them, neither for this
        // block nor for another.
        QCOMPARE(out.lines.mid(8), (QStringList{"Flashing address 0x60000 (128 KiB)",
                                                "Verifying address 0x60000 (128 KiB)", "Finished"}));
        // The erase pass counts the block without erasing it.
        QCOMPARE(out.ranges.last(), qMakePair(0, 8 + 3));
        // Steps 9, 10 and 11 are the block's erase, program and verify passes on top of the eight
        // reads. Leaving the skipped erase out of the count would end the bar at 10 of 11.
        QCOMPARE(out.progress.mid(out.progress.size() - 3), (QList<int>{9, 10, 11}));
        QCOMPARE(rig->eraseCommands(), 0u);
        QVERIFY(rig->programCommands() > 0);
        QVERIFY(rig->array() == image);
    }

    // The link gives up on a block's read while the job goes on (the Cancel
    // reaches the link before the job sees it, half the answer in): the walk
    // carries on, and that block is written rather than trusted.
    void differentialReadCutShortStillWritesTheBlock()
    {
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 61);
        Bytes onChip = image;
        // A real difference at 0xA0000, well after the block whose read is cut. It shows that the
        // comparison still works for the blocks that follow.
        std::fill_n(onChip.begin() + 0xA0000, 0x100, 0x00);
        rig->load(onChip);
        writeFile(path("image.bin"), bytesOf(image));
        CommonOptions o = options();
        o.Differential = 1;
        bool armed = false;
        rig->transport->canceller = &rig->link;
        rig->transport->beforeRead = [&] {
            if (!armed)
                return;
            armed = false;
            // Aims the cancel at the read now starting, by the transport's own count of reads. It
            // goes to the link named as canceller above and not to the job, which therefore runs
            // on.
            rig->transport->cancelAtRead = rig->transport->readCalls;
        };
        Runner<NorFlashThread> job(path("image.bin"), o, layoutOf(smallChip(), 1));
        const Outcome out = run(job, [&](const QString &line) {
            // The space after the address makes the match end with the number. The reading line
            // comes before the block's read, so the next read is the one that gets cut.
            if (line.startsWith("Reading address 0x40000 "))
                armed = true;
        });
        QCOMPARE(out.lines.filter("Reading address").size(), 8);
        // This block was identical on the chip. It is written all the same, because an incomplete
        // answer cannot prove that; the block at 0xA0000 is written for its real difference.
        QVERIFY(out.lines.contains(QString("Flashing address 0x40000 (128 KiB)")));
        QVERIFY(out.lines.contains(QString("Flashing address 0xa0000 (128 KiB)")));
        QVERIFY(rig->array() == image);
    }

    void differentialProgressExample()
    {
        // 8 blocks, 3 differing: 0..32 while reading, then 0..17.
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 32);
        Bytes chip = image;
        // Flipping one bit guarantees a difference whatever the random byte was. Blocks 1, 4 and 7
        // begin at 0x20000, 0x80000 and 0xE0000, the addresses expected in the erase lines.
        for (unsigned block : {1u, 4u, 7u})
            chip[block * 0x20000 + 100] ^= 0x01;
        rig->load(chip);
        writeFile(path("image.bin"), bytesOf(image));
        CommonOptions o = options();
        o.Differential = 1;
        o.Verify = 1;
        const Outcome out = flash(o, layoutOf(smallChip(), 1), path("image.bin"));
        // 8 reads plus 3 differing blocks with 3 steps each make 8 + 9 = 17.
        QCOMPARE(out.ranges, (QList<QPair<int, int>>{{0, 32}, {0, 17}}));
        QList<int> expected;
        for (int i = 0; i <= 17; ++i)
            expected << i;
        // Index 9 is right behind the value 8, so the sequence runs 0 to 8, 8 again and then 9 to
        // 17.
        expected.insert(9, 8); // the counter is reported again with the new range
        QCOMPARE(out.progress, expected);
        QCOMPARE(out.lines.filter("Erasing"), lines("Erasing address 0x%1 (128 KiB)", {0x20000, 0x80000, 0xe0000}));
        QCOMPARE(rig->eraseCommands(), 3u);
        QVERIFY(rig->array() == image);
    }

    void flashVerifyAbortStopsAtTheFirstMismatch()
    {
        setUp(smallChip());
        rig->chip().fill(0x00);
        // This block ignores its erase command and keeps its zeros. Programming can only clear
        // bits, so the random image cannot appear there and the verify pass has to notice.
        rig->chip().setEraseFault(0x20000, NorChip::EraseFault::Ignore);
        writeFile(path("image.bin"), bytesOf(randomBytes(0x100000, 33)));
        CommonOptions o = options();
        o.Verify = 1;
        o.AbortOnError = 1;
        const Outcome out = flash(o, layoutOf(smallChip(), 1), path("image.bin"));
        // The passes run over the whole range one after another: 8 erase lines and 8 flash lines
        // fill indexes 0 to 15, so verifying begins at 16. After the mismatch no further block is
        // verified.
        QCOMPARE(out.lines.mid(16), (QStringList{"Verifying address 0x0 (128 KiB)", "Verifying address 0x20000 (128 KiB)",
                                                 "Verification of address 0x20000 failed", "Finished"}));
        // 16 finished erase and program steps and the one block that verified. The failed block
        // does not advance the counter.
        QCOMPARE(out.progress.last(), 16 + 1);
    }

    void flashRangeStartsAtTheThirdBlock_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::newRow("file from its start") << false;
        QTest::newRow("synchronous with file") << true;
    }
    void flashRangeStartsAtTheThirdBlock()
    {
        QFETCH(bool, sync);
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 34);
        writeFile(path("image.bin"), bytesOf(image));
        NorJobParams p = layoutOf(smallChip(), 1);
        // Two blocks in the middle of the chip, 256 KiB in all. From its start the 1 MiB image
        // leaves 768 KiB unused; synchronously it is used from 0x40000 to 0x80000, and the 512 KiB
        // after that are left out.
        p.rangeStart = 0x40000;
        p.rangeEnd = 0x80000;
        p.rangeSync = sync;
        const Outcome out = flash(options(), p, path("image.bin"));
        // The image is longer than the two blocks; the rest is said to be left out.
        QCOMPARE(out.lines.first(), QString("The image is longer than the range: its last %1 are left out")
                                        .arg(sync ? "512 KiB" : "768 KiB"));
        QCOMPARE(out.lines.filter("Erasing").first(), QString("Erasing address 0x40000 (128 KiB)"));
        const Bytes &chip = rig->chip().bytes();
        // The source of the chip's first written byte: the same address in the file when
        // synchronous, the file's beginning otherwise.
        const std::size_t from = sync ? 0x40000 : 0;
        QVERIFY(std::equal(chip.begin() + 0x40000, chip.begin() + 0x80000, image.begin() + from));
        // The chip starts out erased, so any write outside the range would leave something other
        // than 0xFF on one of the two sides.
        QVERIFY(std::all_of(chip.begin(), chip.begin() + 0x40000, [](auto b) { return b == 0xFF; }));
        QVERIFY(std::all_of(chip.begin() + 0x80000, chip.end(), [](auto b) { return b == 0xFF; }));
    }

    // Only what the image reaches is touched: blocks wholly past its end keep
    // their data, the block it ends in is padded with 0xFF (and verifies),
    // and bytes of the image past the range are left out. Each is said.
    void flashCoversOnlyWhatTheImageReaches_data()
    {
        // The written part ends at the next block boundary after the image's last byte, or at the
        // end of the range. In the first row 0x30000 bytes end inside the block at 0x20000, so
        // writing goes on to 0x40000 and the blocks from there to 0x60000 stay. Sizes that are no
        // whole number of KiB are given in bytes: 0x70001 - 0x40000 = 196609.
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<quint32>("rangeStart");
        QTest::addColumn<quint32>("rangeEnd");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<quint32>("writtenEnd"); // chip bytes from rangeStart to here are written
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("ends inside a block")
            << 0x30000 << 0u << 0x60000u << false << 0x40000u
            << QStringList{"The image covers 192 KiB of the range's 384 KiB; the blocks from 0x40000 to 0x60000 "
                           "are left unchanged",
                           "The image ends inside the block at 0x20000; the rest of that block is written as 0xFF"};
        QTest::newRow("ends on a block boundary")
            << 0x40000 << 0u << 0x100000u << false << 0x40000u
            << QStringList{"The image covers 256 KiB of the range's 1 MiB; the blocks from 0x40000 to 0x100000 "
                           "are left unchanged"};
        QTest::newRow("ends inside the last block of the range")
            << 0x50000 << 0u << 0x60000u << false << 0x60000u
            << QStringList{"The image covers 320 KiB of the range's 384 KiB",
                           "The image ends inside the block at 0x40000; the rest of that block is written as 0xFF"};
        QTest::newRow("longer than the range")
            << 0x70001 << 0x20000u << 0x60000u << false << 0x60000u
            << QStringList{"The image is longer than the range: its last 196609 bytes are left out"};
        QTest::newRow("synchronous, ends inside a block")
            << 0x50000 << 0x20000u << 0x80000u << true << 0x60000u
            << QStringList{"The image covers 192 KiB of the range's 384 KiB; the blocks from 0x60000 to 0x80000 "
                           "are left unchanged",
                           "The image ends inside the block at 0x40000; the rest of that block is written as 0xFF"};
        QTest::newRow("synchronous, longer than the range")
            << 0x90000 << 0x20000u << 0x60000u << true << 0x60000u
            << QStringList{"The image is longer than the range: its last 192 KiB are left out"};
    }

    // Refused before the board is opened: an empty image, and one longer than
    // the range unless truncation was allowed.
    void flashRefusesEmptyAndLongerImages_data()
    {
        // The range is 0x20000 to 0x60000. From the file's start it takes 256 KiB of a 384 KiB
        // image; at the range's own addresses it takes the image up to 0x60000, which is 384 KiB
        // of 512. The placeholder is left for the file's path, known only when the test runs.
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << 0 << false << "The image %1 is empty: there is nothing to flash";
        QTest::newRow("longer")
            << 0x60000 << false
            << "The image %1 holds 384 KiB, the range takes 256 KiB of it: its last 128 KiB would be left out";
        QTest::newRow("longer, at the range's addresses")
            << 0x80000 << true
            << "The image %1 holds 512 KiB, the range takes 384 KiB of it: its last 128 KiB would be left out";
    }
    void flashRefusesEmptyAndLongerImages()
    {
        QFETCH(int, imageSize);
        QFETCH(bool, sync);
        QFETCH(QString, line);
        setUp(smallChip());
        writeFile(path("image.bin"), bytesOf(randomBytes(std::size_t(imageSize), 37)));
        NorJobParams p = layoutOf(smallChip(), 1);
        p.rangeStart = 0x20000;
        p.rangeEnd = 0x60000;
        p.rangeSync = sync;
        // The last argument forbids truncation, which turns the note about left-out bytes into a
        // refusal.
        const Outcome out = flash(options(), p, path("image.bin"), false);
        QCOMPARE(out.lines.first(), line.arg(path("image.bin")));
        QCOMPARE(out.result.outcome, JobOutcome::Error);
        QCOMPARE(out.result.error.kind, JobErrorKind::Refused);
        // Counts erases because they would be the first harm to the chip: a refusal that came
        // after the erase pass would still have lost the data.
        QCOMPARE(rig->eraseCommands(), std::uint64_t(0));
    }
    void flashCoversOnlyWhatTheImageReaches()
    {
        QFETCH(int, imageSize);
        QFETCH(quint32, rangeStart);
        QFETCH(quint32, rangeEnd);
        QFETCH(bool, sync);
        QFETCH(quint32, writtenEnd);
        QFETCH(QStringList, notes);
        setUp(smallChip());
        // Random data on the chip makes each untouched byte checkable. On an erased chip, a block
        // wrongly filled with 0xFF would go unnoticed.
        const Bytes before = randomBytes(0x100000, 36);
        rig->load(before);
        const Bytes image = randomBytes(std::size_t(imageSize), 35);
        writeFile(path("image.bin"), bytesOf(image));
        NorJobParams p = layoutOf(smallChip(), 1);
        p.rangeStart = rangeStart;
        p.rangeEnd = rangeEnd;
        p.rangeSync = sync;
        CommonOptions o = options();
        o.Verify = 1;
        const Outcome out = flash(o, p, path("image.bin"));

        // Compares the complete set of notes in their order, so an extra or missing note fails the
        // row as well as a wrong number.
        QCOMPARE(out.lines.filter("The image"), notes);
        QCOMPARE(out.lines.filter("failed"), QStringList());
        QCOMPARE(out.result.outcome, JobOutcome::Completed);
        // One erase for each block up to writtenEnd. In the first row that is 0x40000 / 0x20000 =
        // 2, although the range has three blocks.
        QCOMPARE(rig->eraseCommands(), std::uint64_t((writtenEnd - rangeStart) / 0x20000));
        const Bytes &chip = rig->chip().bytes();
        for (std::uint32_t a = 0; a < 0x100000; ++a) {
            std::uint8_t expected = before[a];
            if (a >= rangeStart && a < writtenEnd) {
                // Turns a chip address into a file offset. In the synchronous row ending inside a
                // block, address 0x50000 gives offset 0x50000, which is the image's size, so the
                // padding 0xFF is expected from there to 0x60000.
                const std::size_t offset = sync ? a : a - rangeStart;
                expected = offset < image.size() ? image[offset] : 0xFF;
            }
            // A plain comparison for each of the 0x100000 bytes, and a test failure only on the
            // first mismatch, with its address and both values in hex.
            if (chip[a] != expected)
                QFAIL(qPrintable(QString("byte 0x%1 is 0x%2, not 0x%3").arg(a, 0, 16).arg(chip[a], 0, 16).arg(expected, 0, 16)));
        }
    }

    void flashOfAMissingFile()
    {
        setUp(smallChip());
        const Outcome out = flash(options(), layoutOf(smallChip(), 1), path("missing.bin"));
        QCOMPARE(out.lines, (QStringList{QString("Failed to open %1 for reading: No such file or directory")
                                             .arg(path("missing.bin")),
                                         "Finished"}));
        QCOMPARE(out.result.outcome, JobOutcome::Error);
        // The image is opened before the board receives a command, so a mistyped name leaves the
        // chip alone.
        QCOMPARE(rig->board->commandsExecuted(), 0u);
    }

    // An image that cannot be read is not an image that ended: the chip must
    // not be erased and filled with 0xFF where the unread bytes belong.
    // /proc/self/mem opens, but reading its first page fails.
    void flashOfAnUnreadableFile_data()
    {
        QTest::addColumn<bool>("differential");
        QTest::newRow("plain") << false;
        QTest::newRow("differential") << true;
    }
    void flashOfAnUnreadableFile()
    {
        QFETCH(bool, differential);
        // The test depends on a file that opens and then fails to read, so it tries this out first
        // and is skipped where the system behaves otherwise. An empty read is not enough: the
        // error state separates a failure from a normal end of file.
        QFile probe("/proc/self/mem");
        if (!probe.open(QIODevice::ReadOnly) || !probe.read(16).isEmpty() || probe.error() == QFileDevice::NoError)
            QSKIP("needs a file that opens but cannot be read");
        setUp(smallChip());
        const Bytes image = randomBytes(0x100000, 62);
        rig->load(image);
        CommonOptions o = options();
        o.Differential = differential;
        const Outcome out = flash(o, layoutOf(smallChip(), 1), "/proc/self/mem");
        // The read error is the only line before "Finished". A differential flash must not even
        // announce its first chip read.
        QCOMPARE(out.lines.size(), 2);
        QVERIFY2(out.lines[0].startsWith("Failed to read file /proc/self/mem: "), qPrintable(out.lines[0]));
        QCOMPARE(out.result.outcome, JobOutcome::Error);
        QCOMPARE(rig->eraseCommands(), 0u);
        QCOMPARE(rig->programCommands(), 0u);
        // The chip held data beforehand, so an unchanged array shows that nothing was erased or
        // padded in place of the unread image.
        QVERIFY(rig->array() == image);
    }

    // --- erase ---

    void eraseWholeChip()
    {
        setUp(smallChip());
        // Cells at 0x00 need the erase to become 0xFF; a fresh chip would pass without one.
        rig->chip().fill(0x00);
        Runner<NorEraseThread> job(options(), layoutOf(smallChip(), 1));
        const Outcome out = run(job);
        QCOMPARE(out.lines, lines("Erasing address 0x%1 (0x20000 bytes)", {0x0, 0x20000, 0x40000, 0x60000, 0x80000,
                                                                          0xa0000, 0xc0000, 0xe0000})
                                << "Finished");
        QCOMPARE(out.ranges, (QList<QPair<int, int>>{{0, 0x100000}}));
        // Progress counts in bytes and reports a block when its erase is finished, in the same
        // pattern as a dump.
        QCOMPARE(out.progress, (QList<int>{0, 0, 0x20000, 0x40000, 0x60000, 0x80000, 0xa0000, 0xc0000, 0xe0000,
                                           0x100000}));
        QVERIFY(rig->array() == Bytes(0x100000, 0xFF));
    }

    // Regions that do not add up to the chip size make the jobs work on
    // another area than the chip's: said once, before the chip is touched.
    void regionsThatMissTheChipSizeAreReported_data()
    {
        // The chip is 1 MiB with blocks of 128 KiB, and the block count is what is made wrong: 4
        // blocks give 512 KiB, 6 give 768 KiB and 12 give 1536 KiB. An erase goes block by block
        // and stops where the regions end, at 0x80000. A dump reads in chunks and still covers the
        // range to 0x100000, as does the flash, whose range ends before the regions do.
        QTest::addColumn<int>("job"); // 0 erase, 1 flash, 2 dump
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("note");
        QTest::newRow("erase, regions smaller")
            << 0 << 4
            << "The erase-block regions add up to 512 KiB per chip, the chip holds 1 MiB: this job works on 0x0 to "
               "0x80000 as the regions lay it out";
        QTest::newRow("flash, regions larger")
            << 1 << 12
            << "The erase-block regions add up to 1536 KiB per chip, the chip holds 1 MiB: this job works on 0x0 to "
               "0x100000 as the regions lay it out";
        QTest::newRow("dump, regions smaller")
            << 2 << 6
            << "The erase-block regions add up to 768 KiB per chip, the chip holds 1 MiB: this job works on 0x0 to "
               "0x100000 as the regions lay it out";
        QTest::newRow("regions match") << 0 << 8 << QString();
    }
    void regionsThatMissTheChipSizeAreReported()
    {
        QFETCH(int, job);
        QFETCH(int, blocks);
        QFETCH(QString, note);
        setUp(smallChip());
        writeFile(path("image.bin"), bytesOf(randomBytes(0x100000, 37)));
        NorJobParams p = layoutOf(smallChip(), 1);
        // Changed after layoutOf(), so the stated device size and the range still describe the
        // real 1 MiB chip and only the regions disagree.
        p.regions.region[0].blockCount = blocks;
        Outcome out;
        if (job == 0) {
            Runner<NorEraseThread> erase(options(), p);
            out = run(erase);
        } else if (job == 1) {
            out = flash(options(), p, path("image.bin"));
        } else {
            out = dump(options(), p, path("dump.bin"));
        }
        // Exactly one note, not one per block or pass, and it must come before the other lines.
        QCOMPARE(out.lines.filter("erase-block regions"), note.isEmpty() ? QStringList() : QStringList{note});
        if (!note.isEmpty())
            QCOMPARE(out.lines.first(), note);
    }

    void eraseRanges_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("lastProgress");
        // From 0x8000 the erase takes the four remaining 8 KiB blocks, then continues with 64 KiB
        // steps at 0x10000 and 0x20000 and ends at 0x30000. An empty range sends no erase, and its
        // progress stays at the start.
        QTest::newRow("two regions")
            << 0x8000u << 0x30000u
            << (lines("Erasing address 0x%1 (0x2000 bytes)", {0x8000, 0xa000, 0xc000, 0xe000})
                + lines("Erasing address 0x%1 (0x10000 bytes)", {0x10000, 0x20000}))
            << 0x30000;
        QTest::newRow("empty range on a boundary") << 0x10000u << 0x10000u << QStringList{} << 0x10000;
    }
    void eraseRanges()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, end);
        QFETCH(QStringList, expected);
        QFETCH(int, lastProgress);
        NorChip::Geometry g;
        // 8 x 0x2000 + 31 x 0x10000 = 0x200000, a full 2 MiB, so the regions fill the power-of-two
        // device size and no note about a mismatch appears among the lines.
        g.regions = {{0x2000, 8}, {0x10000, 31}};
        setUp(g);
        rig->chip().fill(0x00);
        NorJobParams p = layoutOf(g, 1);
        p.rangeStart = start;
        p.rangeEnd = end;
        Runner<NorEraseThread> job(options(), p);
        const Outcome out = run(job);
        QCOMPARE(out.lines, expected << "Finished");
        QCOMPARE(out.progress.first(), int(start));
        QCOMPARE(out.progress.last(), lastProgress);
        const Bytes &chip = rig->chip().bytes();
        // Looks at one byte in each 0x1000, which is two samples in the smallest block. The
        // comparison works both ways: inside the range the byte must be 0xFF, outside it must not.
        // For the empty range the window has no width, so every sample has to be still unerased.
        for (std::uint32_t a = 0; a < chip.size(); a += 0x1000)
            QCOMPARE(chip[a] == 0xFF, a >= start && a < std::max(start, quint32(lastProgress)));
    }

    void eraseVerifyAbortAtABlockThatWillNotErase()
    {
        setUp(smallChip());
        rig->chip().fill(0x00);
        rig->chip().setEraseFault(0x20000, NorChip::EraseFault::Ignore);
        CommonOptions o = options();
        o.Verify = 1;
        o.AbortOnError = 1;
        Runner<NorEraseThread> job(o, layoutOf(smallChip(), 1));
        const Outcome out = run(job);
        // An erase job verifies a block right after erasing it, unlike a flash, which verifies in
        // a pass of its own. So the failure at 0x20000 stops the job before it reaches 0x40000.
        QCOMPARE(out.lines, (QStringList{"Erasing address 0x0 (0x20000 bytes)", "Erasing address 0x20000 (0x20000 bytes)",
                                         "Verification of address 0x20000 failed", "Finished"}));
        // The failed block is not counted: progress ends at its start address, 0x20000.
        QCOMPARE(out.progress, (QList<int>{0, 0, 0x20000}));
    }

    void eraseThatNeverFinishesIsGivenUp()
    {
        // The chip states a 2 ms block erase, so the job waits about half a
        // second for a block before reporting it.
        NorChip::Geometry g = smallChip();
        g.typicalBlockEraseLog2Ms = 1;
        // An exponent of 0 states no maximum, so the limit comes from the typical time: 2 x 2 ms +
        // 500 ms = 504 ms.
        g.maxBlockEraseLog2Factor = 0;
        setUp(g);
        rig->chip().fill(0x00);
        rig->chip().setEraseFault(0x20000, NorChip::EraseFault::Hang);
        NorJobParams p = layoutOf(g, 1);
        // Three blocks: one that works, the one that hangs and one after it to show that the job
        // and the chip both carry on.
        p.rangeEnd = 0x60000;
        QElapsedTimer timer;
        timer.start();
        Runner<NorEraseThread> job(options(), p);
        const Outcome out = run(job);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(out.lines, (QStringList{"Erasing address 0x0 (0x20000 bytes)", "Erasing address 0x20000 (0x20000 bytes)",
                                         "Erase of address 0x20000 did not finish",
                                         "Erasing address 0x40000 (0x20000 bytes)", "Finished"}));
        // The chip was reset out of its failed erase and took the next one.
        const Bytes &chip = rig->chip().bytes();
        QCOMPARE(int(chip[0x40000]), 0xFF);
        // The erase that hung changed nothing, so the old zeros are still there.
        QCOMPARE(int(chip[0x20000]), 0x00);
    }

    void eraseCancelledWhilePolling()
    {
        setUp(smallChip());
        // The limit here follows from the chip's stated maximum of 8192 ms: 2 x 8192 + 500 = 16884
        // ms. The 5 second check below can therefore pass only if the cancel ends the waiting.
        rig->chip().setEraseFault(0x20000, NorChip::EraseFault::Hang); // would wait ~17 s
        Runner<NorEraseThread> job(options(), layoutOf(smallChip(), 1));
        int polls = 0;
        rig->transport->beforeRead = [&] {
            // Counts reads while the chip is busy, so the block before the hanging one adds to the
            // count too; the fiftieth must fall into the second erase for the expected lines to
            // hold. Comparing for equality sends the cancel once.
            if (rig->chip().busy() && ++polls == 50)
                job.onCanceled();
        };
        QElapsedTimer timer;
        timer.start();
        const Outcome out = run(job);
        QVERIFY(timer.elapsed() < 5000);
        // A canceled wait is not a failed erase, so no line says that the block did not finish.
        // Progress stops at the end of the first block.
        QCOMPARE(out.lines, (QStringList{"Erasing address 0x0 (0x20000 bytes)", "Erasing address 0x20000 (0x20000 bytes)",
                                         "Finished"}));
        QCOMPARE(out.progress.last(), 0x20000);
    }

    // Two 8 MiB x16 chips fill the address field exactly: the last block of
    // the second chip is still reached, and nothing wraps onto the first.
    void topOfTheAddressField()
    {
        setUp(bootBlockChip(), 2);
        const Bytes image = randomBytes(16u << 20, 50);
        rig->load(image);
        NorJobParams p = layoutOf(bootBlockChip(), 2);
        // 2^23 addresses of two bytes each are 0x1000000 bytes, which is exactly where two chips
        // of 8 MiB end.
        QCOMPARE(p.rangeEnd, 0x1000000u);
        const Outcome dumped = dump(options(), p, path("all.bin"));
        // 0x1000000 / 0x20000 = 128 chunks, and "Finished".
        QCOMPARE(dumped.lines.size(), 128 + 1);
        QVERIFY(readFile(path("all.bin")) == bytesOf(image));

        // The last 0x4000 bytes, two blocks of 8 KiB. They are filled with the beginning of the
        // image, which differs from what the first flash-free load had put there.
        p.rangeStart = 0xFFC000;
        writeFile(path("top.bin"), bytesOf(image, 0, 0x4000));
        const Outcome flashed = flash(options(), p, path("top.bin"));
        QCOMPARE(flashed.lines, (QStringList{"Erasing address 0xffc000 (8 KiB)", "Erasing address 0xffe000 (8 KiB)",
                                             "Flashing address 0xffc000 (8 KiB)", "Flashing address 0xffe000 (8 KiB)",
                                             "Finished"}));
        // The chip records its own addresses: 0xFFC000 minus the 0x800000 of the first chip is
        // 0x7FC000. An address that wrapped would appear as an erase on chip 0 instead.
        QCOMPARE(rig->chip(1).erasedBlocks(), (std::vector<std::uint32_t>{0x7FC000, 0x7FE000}));
        QCOMPARE(rig->chip(0).eraseCommands(), 0u);
        const Bytes all = rig->array();
        QVERIFY(std::equal(all.begin() + 0xFFC000, all.end(), image.begin()));
        // Everything below the written part must still be the loaded image, including the start of
        // chip 0.
        QVERIFY(std::equal(all.begin(), all.begin() + 0xFFC000, image.begin()));
    }

    // Ranges the 23-bit address field cannot carry are refused before any
    // file or chip is touched.
    void unreachableRangesAreRefused_data()
    {
        // The job column is 0 for a dump, 1 for a flash and 2 for an erase. The limit doubles with
        // the bus width: 2^23 = 0x800000 bytes on 8 bits, 0x1000000 on 16. Each range starts below
        // its limit and ends above it, as 0xFD0000 to 0x1010000 does.
        QTest::addColumn<int>("job");
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<QString>("limit");
        QTest::newRow("dump, 16-bit") << 0 << 1 << 0x1010000u << "0x1000000";
        QTest::newRow("dump, 8-bit") << 0 << 0 << 0x820000u << "0x800000";
        QTest::newRow("flash, 16-bit") << 1 << 1 << 0x1020000u << "0x1000000";
        QTest::newRow("erase, 8-bit") << 2 << 0 << 0x820000u << "0x800000";
    }
    void unreachableRangesAreRefused()
    {
        QFETCH(int, job);
        QFETCH(int, doubleBus);
        QFETCH(quint32, end);
        QFETCH(QString, limit);
        setUp(smallChip());
        // 32 chips of 1 MiB reach 0x2000000, so the range lies within the described array and the
        // address limit is the only reason to refuse it. The rig itself has a single chip.
        NorJobParams p = layoutOf(smallChip(), 32);
        p.rangeStart = end - 0x40000;
        p.rangeEnd = end;
        const QString file = path("far.bin");
        // The rows share this name and the flash row creates the file, so it is removed to make
        // the existence check below speak for the current row.
        QFile::remove(file);
        if (job == 1)
            writeFile(file, QByteArray(0x40000, 'x'));
        Outcome out;
        if (job == 0) {
            out = dump(options(doubleBus), p, file);
        } else if (job == 1) {
            out = flash(options(doubleBus), p, file);
        } else {
            Runner<NorEraseThread> eraser(options(doubleBus), p);
            out = run(eraser);
        }
        QCOMPARE(out.lines, (QStringList{"The range reaches past address " + limit
                                             + ", the end of what the programmer can address",
                                         "Finished"}));
        QCOMPARE(rig->board->commandsExecuted(), 0u);
        // Just the flash has a file, its own input. A dump must not have created its target before
        // the refusal.
        QCOMPARE(QFile::exists(file), job == 1);
    }

    // --- CFI ---

    void cfiDecodesTheWorkedExample()
    {
        // The array stands for an answer that begins at CFI offset 0x10 with "QRY", so a table
        // offset is turned into an index by subtracting 0x10. Bytes not set are zero, which the
        // decoder shows as NA in the timing fields.
        std::uint8_t cfi[256] = {'Q', 'R', 'Y'};
        const std::uint8_t answer[] = {0x27, 0x36, 0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x04, 0x00, 0x16,
                                       0x02, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x20, 0x00, 0x3E, 0x00, 0x00, 0x01};
        // The 26 bytes fill offsets 0x1B to 0x34, from the supply voltage to the end of the second
        // region. Times are exponents, and a maximum multiplies its typical time: 2^4 = 16 us, and
        // with a factor of 2^5 it becomes 512 us. The regions agree with the device size: 8 x 8
        // KiB + 63 x 64 KiB = 4 MiB.
        std::copy(std::begin(answer), std::end(answer), cfi + 0x1B - 0x10);
        QCOMPARE(decodeCfi(CfiTable(cfi, sizeof cfi)), (QStringList{
                                     "Decoding CFI",
                                     " - VCC = 2.7V - 3.6V",
                                     " - VPP = NA",
                                     " - Timeout per word program = 16us",
                                     " - Timeout for minimum buffer write = NA",
                                     " - Timeout per individual block erase = 1024ms",
                                     " - Timeout for full chip erase = NA",
                                     " - Maximum timeout per word program = 512us",
                                     " - Maximum timeout for write buffer = NA",
                                     " - Maximum timeout per block erase = 16s",
                                     " - Maximum timeout for full chip erase = NA",
                                     " - Device size = 4MiB (4194304)",
                                     " - Maximum number of bytes for buffered write = 1",
                                     " - Flash device interface code description = 8bits/16bits",
                                     " - Number of erase block regions = 2",
                                     " - Region 1",
                                     "    - Region 1 number of erase blocks = 8",
                                     "    - Region 1 block size = 8Kbyte",
                                     " - Region 2",
                                     "    - Region 2 number of erase blocks = 63",
                                     "    - Region 2 block size = 64Kbyte",
                                 }));
    }

    // The pace the link programs and erases at, from the same table: what it
    // states, the defaults where it states nothing.
    void cfiChipTimingOfTheWorkedExample()
    {
        std::uint8_t cfi[256] = {'Q', 'R', 'Y'};
        const std::uint8_t times[] = {0x04, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x04, 0x00};
        // The eight timing bytes go to offsets 0x1F to 0x26: four typical values followed by their
        // four maximum factors. The buffer entries are zero, so the defaults must appear there.
        std::copy(std::begin(times), std::end(times), cfi + 0x1F - 0x10);
        const NorChipTiming defaults;
        NorChipTiming t = cfiChipTiming(CfiTable(cfi, sizeof cfi));
        QCOMPARE(t.wordProgramUs, 16u);
        QCOMPARE(t.wordProgramMaxUs, 512u);
        QCOMPARE(t.bufferProgramUs, defaults.bufferProgramUs);
        QCOMPARE(t.bufferProgramMaxUs, defaults.bufferProgramMaxUs);
        // 2^10 = 1024 ms, and with the factor 2^4 the maximum is 16384 ms.
        QCOMPARE(t.blockEraseMs, 1024u);
        QCOMPARE(t.blockEraseMaxMs, 16384u);

        // A typical time without a maximum gets a margin of 2^4 over it.
        cfi[0x23 - 0x10] = 0;
        QCOMPARE(cfiChipTiming(CfiTable(cfi, sizeof cfi)).wordProgramMaxUs, 256u);
        // No table at all: every default.
        cfi[0] = 0;
        t = cfiChipTiming(CfiTable(cfi, sizeof cfi));
        QCOMPARE(t.wordProgramUs, defaults.wordProgramUs);
        QCOMPARE(t.blockEraseMaxMs, defaults.blockEraseMaxMs);
    }

    // The time a block erase may take: from the table, within a cap that a
    // damaged table cannot stretch.
    void cfiEraseTimeLimitStaysSane_data()
    {
        QTest::addColumn<int>("typical"); // exponent at 0x21, ms
        QTest::addColumn<int>("factor");  // exponent at 0x25
        QTest::addColumn<qint64>("limitMs");
        // The limit is twice the longest erase time plus 500 ms: 1024 ms x 2^4 = 16384 ms gives
        // 33268 ms. Without a factor the typical time counts as the longest, and without a typical
        // time the factor is ignored in favour of the default limit.
        QTest::newRow("stated maximum") << 0x0A << 0x04 << qint64(2 * 16384 + 500);
        QTest::newRow("no maximum stated") << 0x0A << 0x00 << qint64(2 * 1024 + 500);
        QTest::newRow("no erase time stated") << 0x00 << 0x04 << qint64(NorErasePolling::DefaultLimit.count());
        // 2 x 65536 + 500 = 131572 ms is still taken as it is, while doubling the erase time gives
        // 262644 ms and meets the cap; so the cap lies between the two. The exponents of 0xFF
        // could not be shifted in any integer type used here, and they have to end at the cap as
        // well.
        QTest::newRow("largest below the cap") << 0x10 << 0x00 << qint64(2 * 65536 + 500);
        QTest::newRow("above the cap") << 0x10 << 0x01 << qint64(MaxCfiEraseTimeLimit.count());
        QTest::newRow("damaged table") << 0xFF << 0xFF << qint64(MaxCfiEraseTimeLimit.count());
    }
    void cfiEraseTimeLimitStaysSane()
    {
        QFETCH(int, typical);
        QFETCH(int, factor);
        QFETCH(qint64, limitMs);
        std::uint8_t cfi[256] = {'Q', 'R', 'Y'};
        cfi[0x21 - 0x10] = std::uint8_t(typical);
        cfi[0x25 - 0x10] = std::uint8_t(factor);
        QCOMPARE(qint64(cfiEraseTimeLimit(CfiTable(cfi, sizeof cfi)).count()), limitMs);
    }

    void cfiDecodeCases_data()
    {
        QTest::addColumn<QByteArray>("patch"); // pairs of CFI offset and value
        QTest::addColumn<QStringList>("present");
        // Builds a byte array from integers, because values above 0x7F would not convert to char
        // inside a braced list without a cast.
        auto patch = [](std::initializer_list<int> v) {
            QByteArray b;
            for (int x : v)
                b.append(char(x));
            return b;
        };
        // Block counts are stored minus one, so 0xFE means 255. Block sizes are stored in units of
        // 256 bytes, low byte first: 0x0080 is 32 KiB, 0x0100 is 64 KiB and 0x2000 is 2 MiB.
        QTest::newRow("255 blocks of 32 Kbyte")
            << patch({0x2D, 0xFE, 0x2E, 0x00, 0x2F, 0x80, 0x30, 0x00})
            << QStringList{"    - Region 1 number of erase blocks = 255", "    - Region 1 block size = 32Kbyte"};
        QTest::newRow("512 bytes") << patch({0x2F, 0x02, 0x30, 0x00})
                                   << QStringList{"    - Region 1 block size = 512 bytes"};
        QTest::newRow("64 Kbyte") << patch({0x2F, 0x00, 0x30, 0x01})
                                  << QStringList{"    - Region 1 block size = 64Kbyte"};
        QTest::newRow("2 Mbyte") << patch({0x2F, 0x00, 0x30, 0x20}) << QStringList{"    - Region 1 block size = 2Mbyte"};
        QTest::newRow("chip erase and buffer timings")
            << patch({0x20, 0x06, 0x24, 0x02, 0x22, 0x0F, 0x26, 0x03, 0x1D, 0x95, 0x1E, 0xC0, 0x28, 0x01})
            << QStringList{" - VPP = 9.5V - 12V", " - Timeout for minimum buffer write = 64us",
                           " - Timeout for full chip erase = 32768ms", " - Maximum timeout for write buffer = 256us",
                           " - Maximum timeout for full chip erase 262144ms",
                           " - Flash device interface code description = 16bits only"};
        // 2^17 = 131072 bytes. Whole MiB are printed, so a device this small shows as 0MiB, and
        // the byte count in brackets carries the information.
        QTest::newRow("small device, 8 bits") << patch({0x27, 0x11, 0x28, 0x00})
                                              << QStringList{" - Device size = 0MiB (131072)",
                                                             " - Flash device interface code description = 8bits only"};
    }
    void cfiDecodeCases()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QStringList, present);
        std::uint8_t cfi[256] = {'Q', 'R', 'Y'};
        // One region, so that its lines are printed for the rows that patch it.
        cfi[0x2C - 0x10] = 1;
        for (int i = 0; i + 1 < patch.size(); i += 2)
            cfi[std::uint8_t(patch[i]) - 0x10] = std::uint8_t(patch[i + 1]);
        const QStringList decoded = decodeCfi(CfiTable(cfi, sizeof cfi));
        for (const QString &line : present)
            QVERIFY2(decoded.contains(line), qPrintable(line));
        // 15 lines of general data and 3 for the single region. A patched value may change a line
        // but must not add or drop one.
        QCOMPARE(decoded.size(), 18);
    }

    void cfiWithMoreRegionsThanTheAnswerHolds()
    {
        std::uint8_t cfi[256] = {'Q', 'R', 'Y'};
        // A region takes 4 bytes from offset 0x2D on, and the 256-byte answer ends with offset
        // 0x10F. That leaves 227 bytes, room for 56 whole regions; region 57 would need 0x10D to
        // 0x110, one byte too many.
        cfi[0x2C - 0x10] = 60;
        const QStringList decoded = decodeCfi(CfiTable(cfi, sizeof cfi));
        QCOMPARE(decoded.filter(QRegularExpression("^ - Region \\d+$")).size(), 56);
        QCOMPARE(decoded.last(), QString(" - Regions 57 to 60 lie beyond the 256-byte CFI answer and are not decoded"));
    }

    void cfiDumpJob_data()
    {
        QTest::addColumn<bool>("chipAttached");
        QTest::newRow("x16 chip") << true;
        QTest::newRow("nothing on the bus") << false;
    }
    void cfiDumpJob()
    {
        QFETCH(bool, chipAttached);
        setUp(tinyBootChip());
        // Done after the rig was built, so the same job runs against an empty bus.
        if (!chipAttached)
            rig->board->detach(rig->chips[0]);
        Runner<NorDumpCFIThread> job(path("cfi.bin"), options(), layoutOf(tinyBootChip(), 1));
        const Outcome out = run(job);
        const QByteArray file = readFile(path("cfi.bin"));
        // The answer is saved whole whether or not it decodes, so the file has 256 bytes even when
        // no chip was there to give it meaning.
        QCOMPARE(file.size(), 256);
        QCOMPARE(out.ranges, (QList<QPair<int, int>>{{0, 0}}));
        if (!chipAttached) {
            QCOMPARE(out.lines, (QStringList{"CFI is invalid (does not begin with \"QRY\")", "Finished"}));
            return;
        }
        const auto &cfi = rig->chip().cfi();
        // The chip's table is indexed from offset 0 and the file begins at 0x10, hence the shift.
        // The query covers the first 128 bytes, and the rest of the file is filled with zeros.
        QCOMPARE(file.left(128), QByteArray(reinterpret_cast<const char *>(cfi.data() + 0x10), 128));
        QCOMPARE(file.mid(128), QByteArray(128, 0));
        // The first 11 decoded lines hold the heading, voltages and times; the comparison begins
        // at the device size and ends with the last region. 256 KiB prints as 0MiB with the exact
        // byte count behind it.
        QCOMPARE(out.lines.mid(11, 10), (QStringList{" - Device size = 0MiB (262144)",
                                                     " - Maximum number of bytes for buffered write = 64",
                                                     " - Flash device interface code description = 8bits/16bits",
                                                     " - Number of erase block regions = 2",
                                                     " - Region 1",
                                                     "    - Region 1 number of erase blocks = 8",
                                                     "    - Region 1 block size = 8Kbyte",
                                                     " - Region 2",
                                                     "    - Region 2 number of erase blocks = 3",
                                                     "    - Region 2 block size = 64Kbyte"}));
        QCOMPARE(out.lines.last(), QString("Finished"));
    }

    // A query answer cut short by Cancel is not a CFI table: nothing of it
    // reaches the file or the log.
    void cfiDumpCancelledDuringTheRead()
    {
        setUp(tinyBootChip());
        Runner<NorDumpCFIThread> job(path("cfi-cancel.bin"), options(), layoutOf(tinyBootChip(), 1));
        // The answer comes in parts, so that the cancel sent just before the read really cuts it
        // short instead of arriving after a complete answer.
        rig->simTransport->failReads(sim::SimTransport::Fault::Partial, sim::SimTransport::Always);
        rig->transport->beforeRead = [&] { job.onCanceled(); };
        const Outcome out = run(job);
        QCOMPARE(out.lines, QStringList{"Finished"});
        QVERIFY(!QFile::exists(path("cfi-cancel.bin")));
        // Unlike a canceled data dump, which keeps its finished chunks in the ".part" file, this
        // job leaves neither file behind.
        QVERIFY(!QFile::exists(path("cfi-cancel.bin.part")));
    }

    // A device is no place for the answer: refused before the board is opened.
    void cfiDumpOntoADeviceIsRefused()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("needs /dev/full");
        setUp(tinyBootChip());
        Runner<NorDumpCFIThread> job("/dev/full", options(), layoutOf(tinyBootChip(), 1));
        const Outcome out = run(job);
        QCOMPARE(out.lines, (QStringList{"Failed to open /dev/full for writing: not a regular file", "Finished"}));
        QCOMPARE(out.result.outcome, JobOutcome::Error);
        QCOMPARE(out.result.error.kind, JobErrorKind::File);
    }

    // --- Detect ---

    void detectListing_data()
    {
        QTest::addColumn<int>("chips");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QStringList>("expected");
        QStringList oneChip;
        // The listing holds block boundaries in decimal, with the end of the array included: 8
        // blocks give 9 numbers from 0 to 1048576. A second chip adds 8 more, since its start is
        // the first chip's end. With block size 0 no step is possible, and the listing has to stop
        // after the 0.
        for (int i = 0; i <= 8; ++i)
            oneChip << QString::number(i * 0x20000);
        QStringList twoChips = oneChip;
        for (int i = 9; i <= 16; ++i)
            twoChips << QString::number(i * 0x20000);
        QTest::newRow("one chip") << 1 << 0x20000 << oneChip;
        QTest::newRow("two chips") << 2 << 0x20000 << twoChips;
        QTest::newRow("no chips: one layout") << 0 << 0x20000 << oneChip;
        QTest::newRow("block size 0") << 1 << 0 << QStringList{"0"};
    }
    void detectListing()
    {
        QFETCH(int, chips);
        QFETCH(int, blockSize);
        QFETCH(QStringList, expected);
        NorJobParams p = layoutOf(smallChip(), 1);
        // Overrides what layoutOf() set, so that counts such as 0 can be tried without giving it
        // an empty array to compute a range from.
        p.chipCount = chips;
        p.regions.region[0].blockSize = std::uint32_t(blockSize);
        QCOMPARE(norDetectListing(p), expected);
    }

    void detectListingOfAHugeArrayStops()
    {
        NorJobParams p;
        p.deviceSizeLog2 = 24;
        // 512 MiB in steps of 256 bytes would be 2097152 boundaries, far too many for a log.
        p.chipCount = 32; // 512 MiB in blocks of 256 bytes
        p.regions.regionCount = 1;
        p.regions.region[0] = {256, 65536};
        QElapsedTimer timer;
        timer.start();
        const QStringList listing = norDetectListing(p);
        QVERIFY(timer.elapsed() < 2000);
        // One of the two lines beyond the limit is the closing message, which must be the last.
        QCOMPARE(listing.size(), MaxDetectLines + 2);
        QCOMPARE(listing.last(), QString("Listing stopped after %1 boundaries").arg(MaxDetectLines));
    }

    // --- identification ---

    void identifyReadsEveryChip_data()
    {
        // 0: the same chip, 1: another layout, 2: none, 3: chip 1 seen again
        // through an address line the board does not decode.
        QTest::addColumn<int>("second");
        // The lines after the two that describe chip 1, which are the same in all rows.
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("chipCount"); // of the layout handed over; -1: none
        const QString one = QStringLiteral("NOR: the layout the chips describe: 1 chip of 1 MiB, 8 × 128 KiB");
        QTest::newRow("two alike") << 0
                                   << QStringList{"NOR: chip 2 is the same",
                                                  "NOR: the layout the chips describe: 2 chips of 1 MiB, 8 × 128 KiB",
                                                  "Finished"}
                                   << 2;
        QTest::newRow("second chip differs")
            << 1
            << QStringList{"NOR: chip 2 differs from chip 1: manufacturer 0x01 (AMD/Spansion), device "
                           "0x227E/0x2221/0x2201, 256 KiB x16, 8 × 8 KiB + 3 × 64 KiB, buffer 64 bytes",
                           "NOR: the layout was not changed", "Finished"}
            << -1;
        QTest::newRow("second socket empty") << 2 << QStringList{one, "Finished"} << 1;
        QTest::newRow("chip 1 seen again")
            << 3
            << QStringList{"NOR: at 0x100000, where chip 2 would begin, chip 1 answers again: the board does not "
                           "tell the two places apart, so it is counted once",
                           one, "Finished"}
            << 1;
    }
    void identifyReadsEveryChip()
    {
        QFETCH(int, second);
        QFETCH(QStringList, tail);
        QFETCH(int, chipCount);
        setUp(smallChip(), 1);
        if (second == 0 || second == 1) {
            // The second chip begins right where the first ends, at the place where the job looks
            // for it. It joins the rig's list so that the mode check at the end covers it too.
            rig->chips.push_back(
                std::make_shared<NorChip>(second == 0 ? smallChip() : tinyBootChip(), rig->chip(0).sizeUnits()));
            rig->board->attach(rig->chips.back());
        } else if (second == 3) {
            // The size of the first chip is a power of two, so this opens a single address line:
            // the one that would tell the second chip's place from the first's. A read there then
            // reaches chip 1 again.
            rig->board->setOpenAddressLines(rig->chip(0).sizeUnits());
        }
        // The chip count is the chips' to say, not the job's.
        Runner<NorIdentifyThread> job(options(), layoutOf(smallChip(), 1));
        // The spy has to exist before the run, or the layout signal would be missed.
        QSignalSpy layouts(&job, &NorIdentifyThread::layoutRead);
        const Outcome out = run(job);
        QCOMPARE(out.lines, QStringList({"NOR: manufacturer 0x01 (AMD/Spansion), device 0x227E/0x2221/0x2201, "
                                         "1 MiB x16, 8 × 128 KiB, buffer 64 bytes",
                                         "NOR: word program 16 us (max 256 us), buffer write 64 us (max 1024 us), "
                                         "block erase 512 ms (max 8192 ms), chip erase not stated"})
                                + tail);
        // Chips that differ do not form one layout, so that row must send no signal at all instead
        // of a layout for the first chip alone.
        QCOMPARE(layouts.size(), chipCount < 0 ? 0 : 1);
        if (chipCount > 0) {
            const auto layout = layouts.first().first().value<NorLayout>();
            QCOMPARE(layout.deviceSizeLog2, 20);
            QCOMPARE(layout.regions.regionCount, 1);
            QCOMPARE(layout.regions.region[0].blockSize, 0x20000u);
            QCOMPARE(layout.regions.region[0].blockCount, 8);
            QCOMPARE(layout.bufferedMaxBytes, 64);
            QCOMPARE(layout.chipCount, chipCount);
        }
        // Identifying puts chips into special read modes. One left in such a mode would answer the
        // next job with table data in place of its contents.
        for (const auto &chip : rig->chips)
            QVERIFY(!chip->inQueryMode() && !chip->inAutoselectMode());
        QCOMPARE(rig->eraseCommands() + rig->programCommands(), std::uint64_t(0));
    }

    // A dump compares its layout with what the chips describe, as its front
    // end chose: not at all, with a warning, or by taking the chips' layout.
    // One chip seen again where a second would be is one chip.
    void dumpComparesItsLayoutWithTheChips_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("mirrored"); // one chip seen twice, not two chips
        QTest::addColumn<int>("bytes");     // dumped
        QTest::addColumn<int>("taken");     // chip count of the layout taken; 0: none taken
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QString>("coverage"); // the result line's end
        // Constants as int, because the column holds an int; the test turns it back into the
        // policy.
        const int skip = int(NorLayoutPolicy::Skip);
        const int warn = int(NorLayoutPolicy::Warn);
        const int use = int(NorLayoutPolicy::UseChip);
        QTest::newRow("not compared") << skip << false << 0x100000 << 0 << 0 << QString();
        QTest::newRow("warned") << warn << false << 0x100000 << 0 << 1
                                << "; the range covers 1 MiB of the 2 MiB on the board";
        // Taking the chips' layout widens the job from the 1 MiB it was given to the 2 MiB on the
        // board, and the file grows with it.
        QTest::newRow("the chips' layout taken") << use << false << 0x200000 << 2 << 0 << QString();
        // With the mirrored chip counted once, the board and the job agree on 1 chip of 1 MiB. So
        // neither policy finds anything to warn about or to take.
        QTest::newRow("one chip seen twice, warned") << warn << true << 0x100000 << 0 << 0 << QString();
        QTest::newRow("one chip seen twice, taken") << use << true << 0x100000 << 0 << 0 << QString();
    }
    void dumpComparesItsLayoutWithTheChips()
    {
        QFETCH(int, policy);
        QFETCH(bool, mirrored);
        QFETCH(int, bytes);
        QFETCH(int, taken);
        QFETCH(int, warnings);
        QFETCH(QString, coverage);
        setUp(smallChip(), mirrored ? 1 : 2);
        rig->load(randomBytes(0x200000, 41));
        if (mirrored)
            rig->board->setOpenAddressLines(rig->chip(0).sizeUnits());
        // The job is told of one chip in all rows, while the rig holds two unless mirrored; that
        // is the difference the policies react to.
        Runner<NorDumpThread> job(path("compared.bin"), options(), layoutOf(smallChip(), 1));
        job.setLayoutPolicy(NorLayoutPolicy(policy), QStringLiteral("a hint"));
        QSignalSpy layouts(&job, &NorCommonThread::layoutTaken);
        const Outcome out = run(job);
        QCOMPARE(out.result.outcome, JobOutcome::Completed);
        const Bytes array = rig->array();
        // Compares the number of bytes the row expects from the start of the array, so the length
        // of the file is checked along with its data.
        QCOMPARE(readFile(path("compared.bin")), QByteArray(reinterpret_cast<const char *>(array.data()), bytes));
        QCOMPARE(layouts.size(), taken > 0 ? 1 : 0);
        if (taken > 0) {
            QCOMPARE(layouts.first().first().value<NorLayout>().chipCount, taken);
            QVERIFY(out.lines.contains("NOR: the job takes the chips' layout: 2 chips of 1 MiB, 8 × 128 KiB"));
        }
        // Warnings are part of the result, apart from failures: the job still counts as completed,
        // as checked above. The hint given with the policy appears in brackets at the end of the
        // text.
        QCOMPARE(out.result.warnings.size(), warnings);
        if (warnings > 0)
            QCOMPARE(out.result.warnings.first(),
                     QString("NOR: the chips describe a layout other than the job's. On the board: 2 chips of 1 MiB, "
                             "8 × 128 KiB; in the job: 1 chip of 1 MiB, 8 × 128 KiB. The job's range spans 1 MiB, the "
                             "chips hold 2 MiB (a hint)"));
        QVERIFY2(coverage.isEmpty() ? !out.summary.first().contains("on the board")
                                    : out.summary.first().endsWith(coverage),
                 qPrintable(out.summary.first()));
        for (const auto &chip : rig->chips)
            QVERIFY(!chip->inQueryMode() && !chip->inAutoselectMode());
    }

    void identifyWithoutChip()
    {
        setUp(smallChip());
        // The socket is empty, so nothing answers the query. The job must say so and send no
        // layout that a receiver might take for a real one.
        rig->board->detach(rig->chips[0]);
        Runner<NorIdentifyThread> job(options(), layoutOf(smallChip(), 1));
        QSignalSpy layouts(&job, &NorIdentifyThread::layoutRead);
        QCOMPARE(run(job).lines, (QStringList{"No chip answered on NOR", "Finished"}));
        QCOMPARE(layouts.size(), 0);
    }

    // Two 16 MiB chips on a 16-bit bus: the second lies beyond the 23-bit
    // address field, so the array the board can use is the first chip.
    void identifySecondChipOutOfReach()
    {
        // A default geometry is a chip of 16 MiB, which takes the whole range of 2^23 two-byte
        // addresses. Its neighbour would start at 0x1000000, the first address out of reach.
        setUp(NorChip::Geometry(), 2);
        Runner<NorIdentifyThread> job(options(), layoutOf(NorChip::Geometry(), 2));
        QSignalSpy layouts(&job, &NorIdentifyThread::layoutRead);
        const QStringList lines = run(job).lines;
        // Skips the two lines on chip 1's identity and timing. The job names two chips, yet the
        // layout read from the board must hold the one that can be reached.
        QCOMPARE(lines.mid(2),
                 (QStringList{"NOR: chip 2 would lie beyond the board's address range and was not looked for",
                              "NOR: the layout the chips describe: 1 chip of 16 MiB, 128 × 128 KiB", "Finished"}));
        QCOMPARE(layouts.size(), 1);
        QCOMPARE(layouts.first().first().value<NorLayout>().chipCount, 1);
    }
};

// Provides a main() with a core application and no GUI, so the tests run without a display. The
// class is declared in a .cpp file, so the moc output has to be included below it for its signals
// and slots to be defined.
QTEST_GUILESS_MAIN(TestNorJobs)
#include "tst_norjobs.moc"
