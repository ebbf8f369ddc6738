// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TestLink.h"
#include "jobs/core/BoardOpenText.h"
#include "jobs/core/FlasherThread.h"
#include "link/ProgrammerLink.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The simulated board behind a switch that makes every answer read time out,
// so a test can hold the job inside a transfer and know when it is there.
class StallableTransport : public BoardTransport
{
public:
    // The inner transport is shared with the fixture, so a test can still unplug or inspect it
    // directly.
    explicit StallableTransport(std::shared_ptr<sim::SimTransport> inner) : inner(std::move(inner)) {}

    // A refusal set by the test is decided before the inner transport is touched, so its count of
    // open calls stays unchanged.
    bool open() override { return refuseOpen == BoardOpenFailure::None && inner->open(); }
    // Reports only the refusal set by the test. When the inner transport fails by itself, as after
    // unplug(), this stays None and the job has no more precise reason to give.
    BoardOpenFailure openFailure() const override { return refuseOpen; }
    BoardContinuity continuity() const override { return continuityAtOpen; }
    void close() override { inner->close(); }
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        // Checked before refuseWrites, so with both set the first write still moves its few bytes
        // and only the following ones are refused. std::exchange resets the count to 0, which
        // makes the cut happen once.
        if (cutNextWrite > 0)
            return inner->bulkWrite(data, std::min(length, std::exchange(cutNextWrite, 0)), timeoutMs);
        if (refuseWrites) {
            // Cancelling from inside the write ends the link's attempts to send the rest; the
            // timeout result alone would look like a board that is merely slow.
            testLink().CancelTransfers();
            return sim::SimTransport::ErrorTimeout;
        }
        return inner->bulkWrite(data, length, timeoutMs);
    }
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        if (stallReads.load()) {
            // Set before returning, so the test thread learns that a read has been attempted. The
            // timeout is returned at once, without waiting for timeoutMs.
            readWaiting.store(true);
            return sim::SimTransport::ErrorTimeout;
        }
        return inner->bulkRead(data, length, timeoutMs);
    }

    std::shared_ptr<sim::SimTransport> inner;
    // These two are atomic because the test thread and the job's thread both use them while the
    // job runs.
    std::atomic<bool> stallReads{false};
    std::atomic<bool> readWaiting{false};
    // Used by the job's thread only once set up.
    BoardOpenFailure refuseOpen = BoardOpenFailure::None;
    BoardContinuity continuityAtOpen = BoardContinuity::Continued;
    int cutNextWrite = 0;    // the next write moves only this many bytes
    bool refuseWrites = false; // later writes move nothing, and the user cancels
};

// A job whose work is given by the test; it counts its own destruction.
class ProbeJob : public FlasherThread
{
    Q_OBJECT
public:
    // The work function runs on the job's thread. What it captures by reference must outlive the
    // job, so the tests wait for the job's end before their locals go out of scope.
    ProbeJob(CommonOptions options, std::function<void(ProbeJob &)> work)
        : FlasherThread(testLink(), options), work(std::move(work))
    {
    }
    ~ProbeJob() override
    {
        ++destructions;
        destroyedOn = QThread::currentThread();
    }

    // These wrappers let a test's work function send the job's signals from the job's own thread,
    // as real work would.
    void report(const QString &text) { emit statusTextAdded(text); }
    void announceRange(int min, int max) { emit progressRangeChanged(min, max); }
    void advance(int cur) { emit progressChanged(cur); }
    using FlasherThread::commonOptions;
    using FlasherThread::recordAbort;
    using FlasherThread::recordFailure;

    // Static, because the job deletes itself and its members cannot be read afterwards. init()
    // resets both before each test.
    static int destructions;
    static QThread *destroyedOn;
    std::atomic<int> doWorkCalls{0};

protected:
    void doWork() override
    {
        ++doWorkCalls;
        // An empty function is allowed: a job that should never reach its work is created with
        // nullptr.
        if (work)
            work(*this);
    }

private:
    std::function<void(ProbeJob &)> work;
};

int ProbeJob::destructions = 0;
QThread *ProbeJob::destroyedOn = nullptr;

// Collects what a job reports, delivered the way the window gets it: queued
// onto this (the test's) thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Call this before start(), or early signals are lost. The signals come from the job's thread
    // and are queued, so events is filled only while this thread runs its event loop, in the order
    // they were sent, and needs no lock.
    void watch(FlasherThread *job)
    {
        // The summary line carries a measured time: recorded by its head.
        connect(job, &FlasherThread::statusTextAdded, this, [this](const QString &t) {
            // For example, a line starting "NOR dump completed" and containing " in 1.2 s" is
            // recorded as "status:<NOR dump completed>". Lines that do not match are kept whole.
            static const QRegularExpression summary(QStringLiteral("^(NOR dump [a-z]+)\\b.* in \\d+\\.\\d s"));
            const QRegularExpressionMatch m = summary.match(t);
            events << QStringLiteral("status:") + (m.hasMatch() ? "<" + m.captured(1) + ">" : t);
        }, Qt::QueuedConnection);
        // Only the outcome's name is recorded; a test that needs the error text or kind connects
        // to resultReady itself.
        connect(job, &FlasherThread::resultReady, this,
                [this](const JobResult &r) { events << QStringLiteral("result:") + jobOutcomeName(r.outcome); },
                Qt::QueuedConnection);
        connect(job, &FlasherThread::progressRangeChanged, this,
                [this](int a, int b) { events << QStringLiteral("range:%1-%2").arg(a).arg(b); }, Qt::QueuedConnection);
        connect(job, &FlasherThread::progressChanged, this,
                [this](int v) { events << QStringLiteral("progress:%1").arg(v); }, Qt::QueuedConnection);
        connect(job, &QThread::finished, this, [this] { events << QStringLiteral("finished"); },
                Qt::QueuedConnection);
    }
    QStringList events;
};

} // namespace

// Each test puts a job on the shared testLink(), lets it run on its own thread over a simulated
// board, and compares what the Recorder collected with the expected sequence. Test and job
// exchange values through atomics while both run.
class TestFlasherThread : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for data-driven
    // tests around each row, so every row gets a new board.
    void init();
    void cleanup();
    void runWorksWithTheBoardOpenAndEndsWithFinished();
    void boardNotOpenedReportsOnlyWhy_data();
    void boardNotOpenedReportsOnlyWhy();
    void cancelStopsAtTheNextCheck();
    void cancelCutsAStalledTransferShort();
    void cancelBetweenTransfersStillEndsTheNextOne();
    void barIsFullOnlyAfterAJobThatWentThrough_data();
    void barIsFullOnlyAfterAJobThatWentThrough();
    void boardThatStopsAnsweringIsToldThenGivenUp();

private:
    // Starts the job and waits until it has deleted itself.
    bool runToEnd(ProbeJob *job, Recorder &recorder);
    // Split from runToEnd() for the tests that must act while the job runs; they create the spy,
    // watch and start by themselves.
    bool waitForEnd(QSignalSpy &destroyed, Recorder &recorder);

    // Kept as members so that tests can look behind the link: at the memory cells, at protocol
    // errors and at the number of open calls.
    std::shared_ptr<sim::SimBoard> board;
    std::shared_ptr<sim::MemoryDevice> memory;
    std::shared_ptr<sim::SimTransport> simTransport;
    std::shared_ptr<StallableTransport> transport;
};

void TestFlasherThread::init()
{
    // Built from the inside out: memory on the board, the board behind the simulated transport,
    // and that behind the stallable one, which is what the link talks to.
    board = std::make_shared<sim::SimBoard>();
    memory = std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X16, 256);
    board->attach(memory);
    simTransport = std::make_shared<sim::SimTransport>(board);
    transport = std::make_shared<StallableTransport>(simTransport);
    testLink().setTransport(transport);
    ProbeJob::destructions = 0;
    ProbeJob::destroyedOn = nullptr;
}

void TestFlasherThread::cleanup()
{
    testLink().setTransport(nullptr);
    // testLink() is shared by all tests, so the shortened times set by
    // boardThatStopsAnsweringIsToldThenGivenUp() would otherwise carry over to whatever runs next.
    testLink().setBoardGiveUpTime(0);
    testLink().setStallNoticeTime(ProgrammerLink::StallNoticeMs);
}

bool TestFlasherThread::runToEnd(ProbeJob *job, Recorder &recorder)
{
    // The spy must exist before start(): a short job may delete itself soon after, and from then
    // on the job pointer must not be used.
    QSignalSpy destroyed(job, &QObject::destroyed);
    recorder.watch(job);
    job->start();
    return waitForEnd(destroyed, recorder);
}

bool TestFlasherThread::waitForEnd(QSignalSpy &destroyed, Recorder &recorder)
{
    // The job's deletion and the queued end signal race each other; both come.
    QDeadlineTimer deadline(5000);
    while (!(destroyed.count() == 1 && recorder.events.contains(QStringLiteral("finished")))) {
        if (deadline.hasExpired())
            return false;
        // qWait() runs this thread's event loop, which delivers the queued signals the loop above
        // is waiting for. A plain sleep would never see them.
        QTest::qWait(1);
    }
    return true;
}

void TestFlasherThread::runWorksWithTheBoardOpenAndEndsWithFinished()
{
    // Distinct settings for the copy check: Double, Verify and AbortOnError are on, Period is 7
    // and the other two are 0.
    const CommonOptions options{1, 0, 1, 0, 1, 7};
    std::atomic<bool> openDuringWork{false};
    // -1 means the work never got this far and -2 that the read failed; a real 16-bit word is
    // never negative, so the three cases cannot be confused.
    std::atomic<int> readBackWord{-1};

    auto *job = new ProbeJob(options, [&](ProbeJob &self) {
        ProgrammerLink &link = testLink();
        openDuringWork = link.isOpen();
        self.announceRange(0, 3);
        link.SetBusConfig(BusConfig(0).withWide());
        for (int i = 0; i < 3; ++i) {
            // Writes 0xA500, 0xA501 and 0xA502 to 0x10, 0x11 and 0x12, with progress 1, 2 and 3.
            link.WriteWordAt(0x10 + i, std::uint16_t(0xA500 + i));
            self.advance(i + 1);
        }
        std::uint16_t word = 0;
        link.SetAddress(0x12, false);
        // The word is filled in by the read-back, so it is used only after ReadBack() has returned
        // true.
        link.ReadCycles(1, &word);
        readBackWord = link.ReadBack() ? word : -2;
        self.report(QStringLiteral("work done"));
    });
    // Taken before the job starts, while the pointer is certainly valid.
    const CommonOptions copied = job->commonOptions();
    QCOMPARE(copied.Double, 1u);
    QCOMPARE(copied.Verify, 1u);
    QCOMPARE(copied.AbortOnError, 1u);
    QCOMPARE(copied.Period, 7u);
    // One comparison covers both remaining flags.
    QCOMPARE(copied.Differential + copied.ByteSwap, 0u);
    QVERIFY(!job->isCanceled());
    // A job that deletes itself must not have a parent as a second owner.
    QCOMPARE(job->parent(), nullptr);

    Recorder recorder;
    QVERIFY(runToEnd(job, recorder));

    QVERIFY(openDuringWork);
    QCOMPARE(readBackWord.load(), 0xA502);
    // Reads the simulated memory directly, so a write and a read that were wrong in the same way
    // could not hide each other.
    QCOMPARE(memory->cell(0x10), std::uint16_t(0xA500));
    QVERIFY(!testLink().isOpen());
    QVERIFY(!simTransport->isOpen());
    // The job opens the board once for its whole run, and by now has closed it again without help
    // from the test.
    QCOMPARE(simTransport->openCalls(), std::uint64_t(1));
    QVERIFY(!board->hasProtocolError());

    // The order matters: summary, "Finished", the result, and last the thread's own end signal.
    // The work already reached 3 of 3, so no further progress event may follow.
    const QStringList expected{"range:0-3",         "progress:1",      "progress:2",
                               "progress:3",        "status:work done", "status:<NOR dump completed>",
                               "status:Finished",   "result:completed", "finished"};
    QCOMPARE(recorder.events, expected);

    // Destroyed once, on the thread that owns it, and never again.
    QCOMPARE(ProbeJob::destructions, 1);
    QCOMPARE(ProbeJob::destroyedOn, QThread::currentThread());
    // Runs the event loop a little longer, so that a second deletion still waiting in the queue
    // would show up in the count.
    QTest::qWait(20);
    QCOMPARE(ProbeJob::destructions, 1);
}

void TestFlasherThread::boardNotOpenedReportsOnlyWhy_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("line");
    // Shared by two rows: an unplugged board and a missing transport look the same to the user.
    const QString notFound = "Device not found! Check the USB cable, that the udev rule is installed (see README) "
                             "and that no other program is using the board.";
    QTest::newRow("board unplugged") << "unplugged" << notFound;
    QTest::newRow("no transport at all") << "no transport" << notFound;
    QTest::newRow("no permission") << "permission"
                                   << "The board was found, but this user may not open it: install the udev rule "
                                      "(see README).";
    QTest::newRow("busy") << "busy" << "The board was found, but another program is using the board.";
    QTest::newRow("other failure") << "unusable"
                                   << "The board was found, but it could not be opened; the reason is written to "
                                      "standard error.";
    QTest::newRow("out of step") << "out of step"
                                 << "The board may be out of step with the program: unplug it and plug it in again.";
}

void TestFlasherThread::boardNotOpenedReportsOnlyWhy()
{
    QFETCH(QString, situation);
    QFETCH(QString, line);
    if (situation == "unplugged") {
        // The inner open fails while openFailure() still says None, which leads to the general
        // "not found" line.
        simTransport->unplug();
    } else if (situation == "no transport") {
        testLink().setTransport(nullptr);
    } else if (situation == "permission") {
        transport->refuseOpen = BoardOpenFailure::NoPermission;
    } else if (situation == "busy") {
        transport->refuseOpen = BoardOpenFailure::Busy;
    } else if (situation == "unusable") {
        transport->refuseOpen = BoardOpenFailure::Unusable;
    } else {
        // An earlier connection left a write cut after 2 of its bytes, and
        // whether the board still waits for the rest cannot be told.
        ProgrammerLink &link = testLink();
        // The test may use the link from its own thread here because no job is running yet.
        QVERIFY(link.OpenBoard());
        // Room for four cycles on either bus width: the link keeps the width
        // an earlier test left.
        const std::uint16_t data[4] = {1, 2, 3, 4};
        // Only queued here; the bytes go out with FlushCommands() below, where the cut takes
        // effect.
        link.WriteCycles(4, data);
        // The flush then goes like this: the first write moves 2 bytes, the attempt to send the
        // rest is refused and cancels the transfer, and FlushCommands() returns false with the
        // command half sent.
        transport->cutNextWrite = 2;
        transport->refuseWrites = true;
        QVERIFY(!link.FlushCommands());
        link.CloseBoard();
        // Writes work again, so the refusal that follows must come from the unknown continuity and
        // not from a failing transfer.
        transport->refuseWrites = false;
        transport->continuityAtOpen = BoardContinuity::Unknown;
    }

    // There is no work to run: the board is never opened, so the sequence below holds no range or
    // progress events.
    auto *job = new ProbeJob(CommonOptions{}, nullptr);
    Recorder recorder;
    QVERIFY(runToEnd(job, recorder));

    // Why, then the result line and "Finished", as every job ends.
    const QStringList expected{"status:" + line, "status:<NOR dump ended>", "status:Finished", "result:error",
                               "finished"};
    QCOMPARE(recorder.events, expected);
    QCOMPARE(ProbeJob::destructions, 1);
    QVERIFY(!testLink().isOpen());
}

void TestFlasherThread::cancelStopsAtTheNextCheck()
{
    std::atomic<bool> firstUnitDone{false};
    std::atomic<int> unitsAfterCancel{0};
    std::atomic<bool> linkFlagSeenByJob{false};

    auto *job = new ProbeJob(CommonOptions{}, [&](ProbeJob &self) {
        ProgrammerLink &link = testLink();
        link.SetBusConfig(BusConfig(0).withWide());
        link.WriteWordAt(0, 1);
        // Sends the queued write, so the unit is really finished before the flag tells the test to
        // cancel.
        link.FlushCommands();
        firstUnitDone = true;
        // Between units: wait for the cancel without touching the link, so the
        // link's flag is still as onCanceled() left it at the next check.
        QDeadlineTimer deadline(5000);
        // The deadline lets the job end even if the cancel never arrives; the units below would
        // then run and fail the count.
        while (!self.isCanceled() && !deadline.hasExpired())
            QThread::msleep(1);
        for (int unit = 0; unit < 100; ++unit) {
            // Checked before each unit, so a cancel that is already set lets none of the 100 units
            // start.
            if (self.isCanceled()) {
                linkFlagSeenByJob = link.cancelFlag();
                return;
            }
            ++unitsAfterCancel;
            link.WriteWordAt(unit, 2);
            link.FlushCommands();
        }
    });

    Recorder recorder;
    // runToEnd() would block until the job is gone, so its steps are done here one by one, with
    // the cancel in between.
    QSignalSpy destroyed(job, &QObject::destroyed);
    recorder.watch(job);
    job->start();
    QTRY_VERIFY_WITH_TIMEOUT(firstUnitDone.load(), 5000);

    // Called directly and not through a queued signal: the job's thread is busy in its work and
    // must see the cancel at once.
    job->onCanceled();
    QVERIFY(job->isCanceled());
    // The link's own view of the flag is checked on the job's thread: the
    // link belongs to that thread while the job runs.

    QVERIFY(waitForEnd(destroyed, recorder));
    // Read only after the job has ended, when the count can no longer change.
    QCOMPARE(unitsAfterCancel.load(), 0);
    QVERIFY(linkFlagSeenByJob);
    // Cancelled work still closes the board and ends with "Finished".
    QCOMPARE(recorder.events.mid(recorder.events.size() - 4),
             (QStringList{"status:<NOR dump canceled>", "status:Finished", "result:canceled", "finished"}));
    QVERIFY(!testLink().isOpen());
    QCOMPARE(ProbeJob::destructions, 1);
}

void TestFlasherThread::cancelCutsAStalledTransferShort()
{
    std::atomic<int> readBackResult{-1};
    std::atomic<bool> checkedAfterTransfer{false};

    auto *job = new ProbeJob(CommonOptions{}, [&](ProbeJob &self) {
        ProgrammerLink &link = testLink();
        std::uint16_t word = 0;
        link.SetBusConfig(BusConfig(0).withWide());
        link.ReadCycles(1, &word);
        // Retried until cancelled: the board never answers.
        readBackResult = link.ReadBack() ? 1 : 0;
        checkedAfterTransfer = self.isCanceled();
    });

    // Set before the start, so not even the first read gets an answer.
    transport->stallReads = true;
    Recorder recorder;
    QSignalSpy destroyed(job, &QObject::destroyed);
    recorder.watch(job);
    job->start();
    // Waits until a read has timed out at least once, so the Cancel arrives while the job is
    // trying to read, unlike in the next test.
    QTRY_VERIFY_WITH_TIMEOUT(transport->readWaiting.load(), 5000);

    job->onCanceled();
    QVERIFY(waitForEnd(destroyed, recorder));
    QCOMPARE(readBackResult.load(), 0);
    QVERIFY(checkedAfterTransfer);
    // The whole list is compared: a cancelled transfer must not add an error line of its own.
    QCOMPARE(recorder.events, (QStringList{"status:<NOR dump canceled>", "status:Finished", "result:canceled", "finished"}));
    QVERIFY(!testLink().isOpen());
}

void TestFlasherThread::cancelBetweenTransfersStillEndsTheNextOne()
{
    std::atomic<bool> waitingForCancel{false};
    std::atomic<int> readBackResult{-1};

    auto *job = new ProbeJob(CommonOptions{}, [&](ProbeJob &self) {
        ProgrammerLink &link = testLink();
        // Set before the job touches the bus, so the Cancel is given while no transfer is under
        // way.
        waitingForCancel = true;
        // The Cancel lands here, between transfers; the job has not looked yet.
        while (!self.isCanceled())
            QThread::msleep(1);
        std::uint16_t word = 0;
        link.SetBusConfig(BusConfig(0).withWide());
        link.ReadCycles(1, &word);
        // The board never answers; this read must not wait for a second Cancel.
        readBackResult = link.ReadBack() ? 1 : 0;
    });

    transport->stallReads = true;
    Recorder recorder;
    QSignalSpy destroyed(job, &QObject::destroyed);
    recorder.watch(job);
    job->start();
    QTRY_VERIFY_WITH_TIMEOUT(waitingForCancel.load(), 5000);

    job->onCanceled();
    // If the read did wait for another Cancel, the job would not end and this would give up after
    // 5 seconds.
    QVERIFY(waitForEnd(destroyed, recorder));
    QCOMPARE(readBackResult.load(), 0);
    QCOMPARE(recorder.events, (QStringList{"status:<NOR dump canceled>", "status:Finished", "result:canceled", "finished"}));
    QVERIFY(!testLink().isOpen());
}

void TestFlasherThread::barIsFullOnlyAfterAJobThatWentThrough_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("lastProgress");
    // The work stops at 4 of 10 in all rows. The job itself moves the bar to 10 if it went
    // through, even with failures, and leaves it at 4 if it was aborted or cancelled.
    QTest::newRow("completed") << false << 0 << false << "completed" << "progress:10";
    QTest::newRow("failures, went on") << false << 2 << false << "failed" << "progress:10";
    QTest::newRow("aborted at a failure") << false << 1 << true << "failed" << "progress:4";
    QTest::newRow("canceled") << true << 0 << false << "canceled" << "progress:4";
}

void TestFlasherThread::barIsFullOnlyAfterAJobThatWentThrough()
{
    QFETCH(bool, cancel);
    QFETCH(int, failures);
    QFETCH(bool, abort);
    QFETCH(QString, outcome);
    QFETCH(QString, lastProgress);
    // The job counts in its own units and stops short of its announced end.
    auto *job = new ProbeJob(CommonOptions{}, [&](ProbeJob &self) {
        self.announceRange(0, 10);
        self.advance(4);
        // Two failures are recorded with 0 and 0x1000 as their second argument; without
        // recordAbort() they change the outcome but do not stop the job.
        for (int i = 0; i < failures; ++i)
            self.recordFailure(0, std::uint32_t(0x1000 * i));
        if (abort)
            self.recordAbort();
        // The job cancels itself on its own thread, which fixes the moment and avoids a race with
        // the test thread.
        if (cancel)
            self.onCanceled();
    });
    Recorder recorder;
    QVERIFY(runToEnd(job, recorder));
    // The advance to 4 guarantees at least one entry, so last() has something to return.
    QCOMPARE(recorder.events.filter("progress:").last(), lastProgress);
    QCOMPARE(recorder.events.filter("result:"), QStringList{"result:" + outcome});
}

void TestFlasherThread::boardThatStopsAnsweringIsToldThenGivenUp()
{
    // The command line's give-up, shortened; the window sets none.
    testLink().setStallNoticeTime(100);
    testLink().setBoardGiveUpTime(400);
    transport->stallReads = true;
    std::atomic<int> reads{0};
    auto *job = new ProbeJob(CommonOptions{}, [&](ProbeJob &self) {
        std::uint16_t word = 0;
        // The result of ReadBack() is ignored on purpose: mustStop() alone has to end the loop,
        // and the count of reads shows how soon it did.
        for (int unit = 0; unit < 10 && !self.mustStop(); ++unit) {
            ++reads;
            testLink().ReadCycles(1, &word);
            testLink().ReadBack();
        }
    });
    JobResult result;
    // Queued onto this thread, so result is written and read on the same one. It is sent before
    // the end signal that runToEnd() waits for, and so has arrived by then.
    connect(job, &FlasherThread::resultReady, this, [&](const JobResult &r) { result = r; }, Qt::QueuedConnection);
    Recorder recorder;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runToEnd(job, recorder));
    // The 400 ms until the board is given up, plus 1500 ms of slack for a loaded machine.
    QVERIFY2(timer.elapsed() < 400 + 1500, qPrintable(QString::number(timer.elapsed())));

    // Told once, then given up as an error: the work stopped at its next check.
    QCOMPARE(recorder.events.count(QStringLiteral("status:") + boardStalledText()), 1);
    // One read used up the whole give-up time, and none of the other nine was begun.
    QCOMPARE(reads.load(), 1);
    QCOMPARE(result.outcome, JobOutcome::Error);
    QCOMPARE(result.error.text, boardLostText(BoardLoss::NoAnswer, 400));
    QCOMPARE(result.error.kind, JobErrorKind::BoardLost);
    // The error in the result must also reach the user as a status line.
    QVERIFY(recorder.events.contains(QStringLiteral("status:") + result.error.text));
}

// Creates a core application without a GUI; the queued signals need its event loop support.
QTEST_GUILESS_MAIN(TestFlasherThread)
#include "tst_flasherthread.moc"
