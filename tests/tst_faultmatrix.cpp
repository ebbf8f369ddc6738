// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Every job against a simulated board that misbehaves once, at seeded points
// of the job's transfer sequence: timeouts, partial transfers, a board that
// stops taking data, unplugging, and the user's Cancel. Whatever happens, the
// job ends, a failure shows in a status line, no file holds bytes that differ
// from the chip, and a fault-free dump right after on the same board reads
// the chips exactly and leaves them unchanged.
//
// The last test prints the outcomes as a table (job x fault).

#include "tests/support/FaultInjection.h"
#include "tests/support/JobRunner.h"
#include "tests/support/NandTestRig.h"
#include "tests/support/TestLink.h"

#include "results/JobResult.h"
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nor/NorDumpCFIThread.h"
#include "jobs/nor/NorDumpThread.h"
#include "jobs/nor/NorEraseThread.h"
#include "jobs/nor/NorFlashThread.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "tools/BoardSelfTest.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using faults::Fault;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The order matters. isNor and isNand compare positions, so NOR jobs come first, then NAND jobs,
// then the self-test. The position also enters the seed in matrix(), so moving an entry shifts the
// points where faults strike.
enum class Job {
    NorDump,
    NorFlashBuffered,
    NorFlashWord,
    NorFlashDouble,
    NorErase,
    NorCfi,
    NandDumpOne,
    NandDumpBoth,
    NandFlash,
    NandErase,
    SelfTest,
};

// These names label the test rows and form the keys of the printed table, so two jobs must not
// share one.
const char *jobName(Job job)
{
    switch (job) {
    case Job::NorDump: return "NOR dump";
    case Job::NorFlashBuffered: return "NOR flash buffered";
    case Job::NorFlashWord: return "NOR flash word";
    case Job::NorFlashDouble: return "NOR flash double word";
    case Job::NorErase: return "NOR erase";
    case Job::NorCfi: return "NOR CFI";
    case Job::NandDumpOne: return "NAND dump one";
    case Job::NandDumpBoth: return "NAND dump both";
    case Job::NandFlash: return "NAND flash";
    case Job::NandErase: return "NAND erase";
    case Job::SelfTest: return "self-test";
    }
    return "?";
}

// Holds while NorCfi is the last NOR job in the enum. The self-test is neither NOR nor NAND and
// takes the final branch wherever the two are asked for in turn.
bool isNor(Job job) { return job <= Job::NorCfi; }
bool isNand(Job job) { return job >= Job::NandDumpOne && job <= Job::NandErase; }

// Fault::None is left out because it stands for the clean run. A fault or job missing from these
// two lists is not tested by the matrix.
const Fault AllFaults[] = {Fault::Timeout, Fault::Partial, Fault::PartialThenStop,
                           Fault::UnplugThenCancel, Fault::UnplugThenReplug, Fault::Cancel};
const Job AllJobs[] = {Job::NorDump, Job::NorFlashBuffered, Job::NorFlashWord, Job::NorFlashDouble,
                       Job::NorErase, Job::NorCfi, Job::NandDumpOne, Job::NandDumpBoth,
                       Job::NandFlash, Job::NandErase, Job::SelfTest};
// Eleven jobs, six faults and three points make 198 rows.
constexpr int PointsPerCell = 3;

// --- the board ----------------------------------------------------------------

// Two x16 NOR chips of 128 KiB (8 x 8 KiB, 2 x 32 KiB) one after another.
sim::NorChip::Geometry norGeometry()
{
    sim::NorChip::Geometry g;
    g.width = sim::NorChip::Width::X16;
    // Both regions come to 0x10000 bytes, together the 0x20000 of one chip. norParams() describes
    // the same regions to the jobs and has to change along with this.
    g.regions = {{0x2000, 8}, {0x8000, 2}};
    g.typicalBlockEraseLog2Ms = 1;
    return g;
}
constexpr std::uint32_t NorChipBytes = 0x20000;
constexpr std::uint32_t NorArrayBytes = 2 * NorChipBytes;
// Flash and erase work on a 32 KiB block of the first chip and two 8 KiB
// blocks of the second, so the range crosses the chips' boundary.
constexpr std::uint32_t NorWorkStart = 0x18000;
// The end is exclusive: 0x18000 to 0x23FFF is 0x8000 bytes on the first chip and 0x4000 on the
// second.
constexpr std::uint32_t NorWorkEnd = 0x24000;

// Two NAND chips of 16 blocks of 32 pages of 512 + 16 bytes.
constexpr std::uint32_t NandPages = 32;
constexpr std::uint32_t NandBlocks = 16;
// 32 * 528 = 16896 bytes, spare areas included.
constexpr std::uint32_t NandBlockBytes = NandPages * 528;
constexpr std::uint32_t NandWorkStart = 2;
// Unlike NorWorkEnd this bound is inclusive. Blocks 2 to 5 are four blocks, hence the + 1 wherever
// a size is worked out.
constexpr std::uint32_t NandWorkEnd = 5;

// Callers use different seeds for chip contents and images, so data that was not written cannot
// pass for data that was.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// Everything on one simulated board: the NOR array, both NAND chips, and for
// the self-test nothing but two joined data lines (a board of its own).
struct Rig
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    // The initializers build on the members above them: the simulated transport needs the board,
    // and the fault injector wraps that transport. Their order here must stay.
    std::shared_ptr<sim::SimTransport> sim = std::make_shared<sim::SimTransport>(board);
    std::shared_ptr<faults::FaultInjectingTransport> transport
        = std::make_shared<faults::FaultInjectingTransport>(sim);
    std::vector<std::shared_ptr<sim::NorChip>> nor;
    // Both stay null unless the job is a NAND job, so code that serves every job has to check them
    // first.
    std::shared_ptr<sim::NandChip> nand[2];

    explicit Rig(Job job)
    {
        if (isNor(job)) {
            for (int i = 0; i < 2; ++i) {
                // The base address counts 16-bit words: the second chip starts at word 0x10000,
                // which is byte 0x20000.
                nor.push_back(std::make_shared<sim::NorChip>(norGeometry(), i * (NorChipBytes / 2)));
                const Bytes content = randomBytes(NorChipBytes, 100 + i);
                nor.back()->setBytes(0, content.data(), NorChipBytes);
                board->attach(nor.back());
            }
        } else if (isNand(job)) {
            for (int i = 0; i < 2; ++i) {
                nand[i] = std::make_shared<sim::NandChip>(i == 0 ? sim::NandChip::Lane::Nand1 : sim::NandChip::Lane::Nand2,
                                                          sim::NandChip::Geometry{NandPages, NandBlocks, false});
                // Seeds run from 200 to 215 for the first chip and from 250 to 265 for the second,
                // so no two blocks are filled alike. Blocks 2, 5, 8, 11 and 14 stay erased, which
                // gives the work range of 2 to 5 both erased and filled blocks.
                for (std::uint32_t b = 0; b < NandBlocks; b += 1) {
                    const Bytes content = randomBytes(NandBlockBytes, 200 + 50 * i + b);
                    if (b % 3 != 2) // some blocks stay erased
                        nand[i]->fillBlock(b, content.data(), content.size());
                }
                board->attach(nand[i]);
            }
        } else {
            board->joinLines(sim::dataLine(3), sim::dataLine(4));
        }
        // A read the board will never answer (nothing injected) would keep
        // the host waiting until the user gives up: that is a hang.
        sim->setStallHandler([this] {
            stalled = true;
            if (onStall)
                onStall();
        });
        testLink().setTransport(transport);
    }
    // The link outlives the rig and is shared by all of them, so it has to let go of this
    // transport. Two rigs must not overlap: the later one would take over the link, and whichever
    // ends first would leave the other without a transport.
    ~Rig() { testLink().setTransport(nullptr); }

    // Set by the stall handler and cleared before each run. A run that set it counts as not ended,
    // even if the cancel that followed got the job to return.
    bool stalled = false;
    std::function<void()> onStall;

    // The chips were added in address order, so an index into the result is a byte address in the
    // array. Empty for jobs without NOR chips.
    Bytes norArray() const
    {
        Bytes all;
        for (const auto &c : nor)
            all.insert(all.end(), c->bytes().begin(), c->bytes().end());
        return all;
    }
    // Both bounds are inclusive, and each page comes with its spare area.
    Bytes nandBlocks(int chip, std::uint32_t first, std::uint32_t last) const
    {
        Bytes all;
        for (std::uint32_t b = first; b <= last; ++b) {
            const Bytes block = nand[chip]->block(b);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
    // Every chip's content, for "unchanged" checks.
    Bytes snapshot() const
    {
        // Holds the NOR bytes, or the first NAND chip's blocks followed by the second's. strike()
        // computes offsets from this order. On the self-test's board it is empty, so "unchanged"
        // holds there without a comparison.
        Bytes all = norArray();
        for (int i = 0; i < 2; ++i) {
            if (nand[i]) {
                const Bytes n = nandBlocks(i, 0, NandBlocks - 1);
                all.insert(all.end(), n.begin(), n.end());
            }
        }
        return all;
    }
};

// --- running a job --------------------------------------------------------------

// Cancels a job that has not ended in time, so a hang fails the test instead
// of stopping the suite.
class Watchdog
{
public:
    Watchdog(std::function<void()> cancel, std::chrono::seconds limit)
        : m_thread([this, cancel = std::move(cancel), limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // Waiting on the flag and not just on the signal covers wake-ups without cause and a
              // stop() that came before the wait began. The result is false when the limit passed
              // with the job still running.
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  m_fired = true;
                  // Runs with the mutex held, so stop() cannot return while the cancel is in
                  // progress, and the job it refers to is still there. For the same reason the
                  // cancel function must not call stop().
                  cancel();
              }
          })
    {
    }
    ~Watchdog() { stop(); }
    // True when the job had to be cancelled by the watchdog.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // After the first join the thread is no longer joinable, so the destructor may call stop()
        // again. The join also makes it fine to read m_fired without the lock.
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    // Declared last so that the mutex, the condition and both flags exist before the thread starts
    // to use them.
    std::thread m_thread;
};

struct Result
{
    // The job's own lines, without its closing summary (result, files,
    // "Finished").
    QStringList lines;
    // The three flags are separate proofs of an orderly end: the last line was "Finished", the
    // result signal arrived, and neither the watchdog nor a stall had to step in.
    bool finished = false;
    bool reported = false;
    JobResult result;
    bool ended = false;
    // True when the job was cancelled other than by the stall handler. strike() then insists on a
    // Canceled result.
    bool cancelled = false;
    // Self-test only.
    bool answered = false;
    std::uint32_t shorts = 0;
};

constexpr std::chrono::seconds JobTimeLimit{20};

// Arms the fault, connects the listeners and starts the watchdog before the job runs, so nothing
// it sends or reports is missed. The connections refer to this call's local variables and stay in
// place until the job object is gone, so a Runner is good for a single call.
template <typename J>
Result runJob(Runner<J> &job, Rig &rig, Fault fault, std::uint64_t at)
{
    Result r;
    QObject::connect(&job, &FlasherThread::statusTextAdded, [&](const QString &line) { r.lines << line; });
    rig.transport->arm(fault, at, [&job] { job.onCanceled(); });
    rig.stalled = false;
    // Keeps a cancel that a stall caused apart from one the fault asked for. Without it a hang
    // could look like the user's Cancel.
    bool stallCancel = false;
    rig.onStall = [&] {
        stallCancel = true;
        job.onCanceled();
    };
    // The job is told to stop and the transfer in progress is ended too, since a job that waits
    // inside a transfer would not get to look at its cancel flag.
    Watchdog watchdog([&job] { job.onCanceled(); testLink().CancelTransfers(); }, JobTimeLimit);
    QObject::connect(&job, &FlasherThread::resultReady, [&](const JobResult &result) {
        r.result = result;
        r.reported = true;
    });
    job.runHere();
    // stop() has to come first in this condition. It joins the watchdog's thread, and the other
    // operand must not be able to skip that.
    r.ended = !watchdog.stop() && !rig.stalled;
    r.cancelled = job.isCanceled() && !stallCancel;
    // The handler refers to this call's variables, while the rig lives on and is used for the next
    // run.
    rig.onStall = nullptr;
    // The summary: the result line, one line per file, "Finished".
    r.finished = !r.lines.isEmpty() && r.lines.last() == QLatin1String("Finished");
    // Two lines, the result and "Finished", plus one line per file are cut from the end. Ten lines
    // with one file leave seven. If the summary is incomplete the lines are kept whole.
    if (r.reported && r.finished)
        r.lines = r.lines.mid(0, std::max<qsizetype>(0, r.lines.size() - 2 - qsizetype(r.result.files.size())));
    return r;
}

// Status lines of normal progress; any other line reports a failure.
bool isProgressLine(const QString &line)
{
    // A job's new progress text has to be added here. Otherwise it counts as a failure line, which
    // makes the fault-free dump look faulty and lets unfinished work pass as reported.
    static const char *const prefixes[] = {"Dumping ", "Erasing ", "Flashing ", "Reading ", "Verifying ",
                                           "Decoding CFI", " - ", "    - "};
    if (line == QLatin1String("Finished"))
        return true;
    for (const char *p : prefixes)
        if (line.startsWith(QLatin1String(p)))
            return true;
    return false;
}

QStringList failureLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (!isProgressLine(l))
            out << l;
    return out;
}

CommonOptions commonOptions(bool differential, bool verify)
{
    CommonOptions o;
    o.Double = 1;
    o.Period = 2;
    o.Differential = differential;
    o.Verify = verify;
    return o;
}

// Describes the array of norGeometry() to a job: two chips of 2^17 = 0x20000 bytes each. The range
// is in bytes over both chips, with an exclusive end.
NorJobParams norParams(std::uint32_t start, std::uint32_t end, int writeMethod)
{
    NorJobParams p;
    p.deviceSizeLog2 = 17;
    p.chipCount = 2;
    p.regions.regionCount = 2;
    p.regions.region[0] = {0x2000, 8};
    p.regions.region[1] = {0x8000, 2};
    p.rangeStart = start;
    p.rangeEnd = end;
    p.writeMethod = writeMethod;
    p.bufferedMaxBytes = 64;
    return p;
}

// Here the range is in blocks and its last block is included.
NandChipParams nandChip(bool enabled, std::uint32_t first, std::uint32_t last)
{
    NandChipParams c;
    c.enabled = enabled;
    c.pagesPerBlock = NandPages;
    c.blockCount = NandBlocks;
    c.blockStart = first;
    c.blockEnd = last;
    // The files then hold 528 bytes for each page, spare area included, which is what nandBlocks()
    // returns and the comparisons expect.
    c.raw = 1;
    return c;
}

// A missing file reads as empty. For a job that was struck before it opened its output, that
// passes as zero whole chunks.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives back a result instead of using QVERIFY, so that strike() can check it inside a lambda. A
// short write counts as failure.
bool writeFile(const QString &path, const Bytes &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Copies the range, which must lie within the vector.
QByteArray asBytes(const Bytes &b, std::size_t from, std::size_t n)
{
    return QByteArray(reinterpret_cast<const char *>(b.data() + from), qsizetype(n));
}

int writeMethodOf(Job job)
{
    switch (job) {
    case Job::NorFlashWord: return 1;
    case Job::NorFlashDouble: return 2;
    default: return 0;
    }
}

// The image a flash job writes: NOR over the work range, NAND per chip.
Bytes norImage() { return randomBytes(NorWorkEnd - NorWorkStart, 7); }
// Each call builds the same bytes again, so the image written to the file and the one compared
// afterwards need not be kept. The two chips get different images, which would show a mix-up
// between them.
Bytes nandImage(int chip) { return randomBytes((NandWorkEnd - NandWorkStart + 1) * NandBlockBytes, 8 + chip); }

} // namespace

Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(Fault)

class TestFaultMatrix : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Transfer calls (all, and writes alone) of each job without a fault.
    std::map<Job, std::pair<std::uint64_t, std::uint64_t>> callsWithoutFault;
    // Outcome counts per cell, printed at the end.
    QMap<QString, QMap<QString, int>> table;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs the job once with the fault at the given call (Fault::None for a
    // clean run). Checks what must hold whatever happened and returns the
    // outcome's name.
    QString strike(Rig &rig, Job job, Fault fault, std::uint64_t at);
    // What goes wrong in the fault-free dump of every chip (or self-test)
    // after the fault.
    QStringList problemsAfterwards(Rig &rig, Job job);
    std::pair<std::uint64_t, std::uint64_t> calibrate(Job job);

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanFaultFreeRunsComplete_data();
    void cleanFaultFreeRunsComplete();
    void matrix_data();
    void matrix();
    void cleanupTestCase();
};

// QVERIFY ends in a bare return, which does not fit a function that returns a string. The checks
// therefore sit in lambdas that are called on the spot: a failure leaves the lambda, is recorded,
// and is picked up through currentTestFailed(). An empty name is returned then.
QString TestFaultMatrix::strike(Rig &rig, Job job, Fault fault, std::uint64_t at)
{
    // Taken before the job starts. The checks at the end compare against it to find changes
    // outside the job's range.
    const Bytes before = rig.snapshot();
    // Files of an earlier row would otherwise be taken for this run's output when the job fails
    // before it opens its own.
    QFile::remove(path("out.bin"));
    QFile::remove(path("out.bin.1"));
    Result r;
    // Judged from the chips and files and not from what the job says about itself, so that the two
    // can be held against each other below.
    bool complete = false;

    switch (job) {
    case Job::NorDump: {
        Runner<NorDumpThread> j(path("out.bin"), commonOptions(false, false), norParams(0, NorArrayBytes, 0));
        r = runJob(j, rig, fault, at);
        const QByteArray file = readFile(path("out.bin"));
        const Bytes chip = rig.norArray();
        // Whole chunks only, each as on the chip.
        [&] {
            QVERIFY2(file.size() % NorDumpThread::ChunkSize == 0, qPrintable(QString::number(file.size())));
            QVERIFY(file == asBytes(chip, 0, std::size_t(file.size())));
        }();
        // A shorter file is allowed after a fault. It makes the work incomplete, but what it holds
        // must still match the chip.
        complete = file.size() == qsizetype(NorArrayBytes);
        break;
    }
    case Job::NorFlashBuffered:
    case Job::NorFlashWord:
    case Job::NorFlashDouble: {
        const Bytes image = norImage();
        [&] { QVERIFY2(writeFile(path("image.bin"), image), "image"); }();
        // The flash job runs with both the differential and the verify option on.
        Runner<NorFlashThread> j(path("image.bin"), commonOptions(true, true),
                                 norParams(NorWorkStart, NorWorkEnd, writeMethodOf(job)));
        r = runJob(j, rig, fault, at);
        complete = asBytes(rig.norArray(), NorWorkStart, image.size()) == asBytes(image, 0, image.size());
        break;
    }
    case Job::NorErase: {
        Runner<NorEraseThread> j(commonOptions(false, true), norParams(NorWorkStart, NorWorkEnd, 0));
        r = runJob(j, rig, fault, at);
        complete = asBytes(rig.norArray(), NorWorkStart, NorWorkEnd - NorWorkStart)
            == QByteArray(int(NorWorkEnd - NorWorkStart), char(0xFF));
        break;
    }
    case Job::NorCfi: {
        Runner<NorDumpCFIThread> j(path("out.bin"), commonOptions(false, false), norParams(0, NorArrayBytes, 0));
        r = runJob(j, rig, fault, at);
        const QByteArray file = readFile(path("out.bin"));
        // The expected file is as long as the chip's table: the part from 0x10 on, followed by 16
        // zero bytes for the reads past its end.
        const auto &cfi = rig.nor[0]->cfi();
        // The answer starts at CFI offset 0x10; the chip reads 0 past its table.
        const QByteArray expected = QByteArray(reinterpret_cast<const char *>(cfi.data()) + 0x10, int(cfi.size()) - 0x10)
            + QByteArray(0x10, 0);
        // No partial answer is accepted here, unlike in the dumps: the file is either empty or
        // whole.
        [&] { QVERIFY2(file.isEmpty() || file == expected, "the CFI file differs from the chip"); }();
        complete = file == expected;
        break;
    }
    case Job::NandDumpOne:
    case Job::NandDumpBoth: {
        const bool both = job == Job::NandDumpBoth;
        NandJobParams p;
        p.chip[0] = nandChip(true, NandWorkStart, NandWorkEnd);
        p.chip[1] = nandChip(both, NandWorkStart, NandWorkEnd);
        Runner<NandDumpThread> j(path("out.bin"), commonOptions(false, false), p);
        r = runJob(j, rig, fault, at);
        // Starts as true and is narrowed per chip, so a dump of both is complete when each file
        // is.
        complete = true;
        for (int chip = 0; chip < (both ? 2 : 1); ++chip) {
            const QByteArray file = readFile(path(chip == 0 ? "out.bin" : "out.bin.1"));
            const Bytes expected = rig.nandBlocks(chip, NandWorkStart, NandWorkEnd);
            [&] {
                // A dump may stop early, but at a block boundary: the size must be a multiple of
                // 16896.
                QVERIFY2(file.size() % NandBlockBytes == 0, qPrintable(QString::number(file.size())));
                QVERIFY2(file == asBytes(expected, 0, std::size_t(file.size())),
                         qPrintable(QStringLiteral("NAND %1 file differs from the chip").arg(chip + 1)));
            }();
            complete = complete && file.size() == qsizetype(expected.size());
        }
        break;
    }
    case Job::NandFlash: {
        NandJobParams p;
        p.chip[0] = nandChip(true, NandWorkStart, NandWorkEnd);
        p.chip[1] = nandChip(true, NandWorkStart, NandWorkEnd);
        // The second chip's image goes into a file of the same name with ".1" added, the same rule
        // the dumps follow for their output.
        [&] { QVERIFY2(writeFile(path("image.bin"), nandImage(0)) && writeFile(path("image.bin.1"), nandImage(1)), "image"); }();
        Runner<NandFlashThread> j(path("image.bin"), commonOptions(false, true), p);
        r = runJob(j, rig, fault, at);
        complete = rig.nandBlocks(0, NandWorkStart, NandWorkEnd) == nandImage(0)
            && rig.nandBlocks(1, NandWorkStart, NandWorkEnd) == nandImage(1);
        break;
    }
    case Job::NandErase: {
        NandJobParams p;
        p.chip[0] = nandChip(true, NandWorkStart, NandWorkEnd);
        p.chip[1] = nandChip(true, NandWorkStart, NandWorkEnd);
        Runner<NandEraseThread> j(commonOptions(false, true), p);
        r = runJob(j, rig, fault, at);
        const Bytes erased((NandWorkEnd - NandWorkStart + 1) * NandBlockBytes, 0xFF);
        // Blocks 2 and 5 were erased from the start, so it is blocks 3 and 4 that show whether the
        // job did its work.
        complete = rig.nandBlocks(0, NandWorkStart, NandWorkEnd) == erased
            && rig.nandBlocks(1, NandWorkStart, NandWorkEnd) == erased;
        break;
    }
    case Job::SelfTest: {
        // The self-test runs on the window's thread: no Cancel reaches it, its
        // transfer time limit is the way out (shortened here); a "Cancel"
        // ends the transfer in progress as that limit does.
        ProgrammerLink &link = testLink();
        ProgrammerLink::TimeLimitScope limit(link, 2000);
        // Armed before the board is opened, so the transfers of OpenBoard count as possible points
        // for the fault too.
        rig.transport->arm(fault, at, [&link] { link.CancelTransfers(); });
        rig.stalled = false;
        rig.onStall = [&link] { link.CancelTransfers(); };
        Watchdog watchdog([&link] { link.CancelTransfers(); }, JobTimeLimit);
        // If the board does not open, the test is not run and counts as unanswered, which is an
        // accepted outcome after a fault.
        if (link.OpenBoard()) {
            r.shorts = TestShorts(link, &r.answered);
            link.CloseBoard();
        }
        r.ended = !watchdog.stop() && !rig.stalled;
        rig.onStall = nullptr;
        // The test result is only shown when every answer arrived.
        complete = r.answered && r.shorts == ((1u << 3) | (1u << 4));
        if (r.answered)
            [&] { QVERIFY2(complete, qPrintable(QString::number(r.shorts, 16))); }();
        break;
    }
    }
    // A fault that has not struck yet must not hit the transfers of the checks that follow.
    rig.transport->disarm();
    if (QTest::currentTestFailed())
        return QString();

    [&] {
        QVERIFY2(r.ended, "the job did not end");
        if (job != Job::SelfTest) {
            QVERIFY2(r.reported && r.finished, qPrintable("no result: " + r.lines.join(" | ")));
            // Work left undone shows in the result line (and in the job's own
            // lines when it failed rather than being cancelled).
            if (!complete)
                QVERIFY2(r.result.outcome != JobOutcome::Completed,
                         qPrintable("unfinished work reported as completed: " + r.lines.join(" | ")));
            // A cancelled job may stop without an explanation. One that failed has to name the
            // failure in its own lines, as the closing summary was cut off before.
            if (!complete && !r.cancelled)
                QVERIFY2(!failureLines(r.lines).isEmpty(),
                         qPrintable("unfinished work without a failure line: " + r.lines.join(" | ")));
            if (r.cancelled)
                QCOMPARE(r.result.outcome, JobOutcome::Canceled);
        }
        // Reading jobs never change a chip; writing jobs only their range.
        const Bytes after = rig.snapshot();
        if (job == Job::NorDump || job == Job::NorCfi || job == Job::NandDumpOne || job == Job::NandDumpBoth
            || job == Job::SelfTest) {
            QVERIFY2(after == before, "a reading job changed a chip");
        } else if (isNor(job)) {
            QVERIFY2(std::equal(before.begin(), before.begin() + NorWorkStart, after.begin())
                         && std::equal(before.begin() + NorWorkEnd, before.end(), after.begin() + NorWorkEnd),
                     "bytes outside the work range changed");
        } else {
            for (int chip = 0; chip < 2; ++chip) {
                // Where the chip's blocks begin in the snapshot: 0 for the first and 16 * 16896 =
                // 270336 for the second.
                const std::size_t base = std::size_t(chip) * NandBlocks * NandBlockBytes;
                const auto b = before.begin() + base, a = after.begin() + base;
                QVERIFY2(std::equal(b, b + NandWorkStart * NandBlockBytes, a)
                             && std::equal(b + (NandWorkEnd + 1) * NandBlockBytes, b + NandBlocks * NandBlockBytes,
                                           a + (NandWorkEnd + 1) * NandBlockBytes),
                         "blocks outside the work range changed");
            }
        }
        // The simulated board notes commands that break its protocol. None may occur, whatever the
        // fault was.
        QVERIFY2(!rig.board->hasProtocolError(), rig.board->protocolError().c_str());
    }();
    if (QTest::currentTestFailed())
        return QString();

    if (job == Job::SelfTest)
        return complete ? QStringLiteral("complete") : QStringLiteral("not answered, shown");
    QString outcome = QString::fromLatin1(jobOutcomeName(r.result.outcome));
    // This happens when the fault strikes after the last byte was written, for example. The table
    // lists such runs apart from those that left work undone.
    if (complete && r.result.outcome != JobOutcome::Completed)
        outcome += QStringLiteral(" (work complete)");
    return outcome;
}

// Collects its findings in a list instead of stopping at the first, so one message shows
// everything that went wrong.
QStringList TestFaultMatrix::problemsAfterwards(Rig &rig, Job job)
{
    QStringList problems;
    // The reference is the state the fault left, not the original content. A half-written chip is
    // acceptable here, but the dump must read it exactly and leave it as it is.
    const Bytes before = rig.snapshot();
    // Whatever the fault left behind, once the link has the board open again
    // both sides must agree on where the next command starts.
    if (testLink().OpenBoard()) {
        if (rig.board->insideCommand())
            problems << QStringLiteral("the board was opened in the middle of a command");
        testLink().CloseBoard();
    }
    // Stricter than the checks in strike(): with no fault injected, the job has to complete and no
    // line may report a failure.
    auto checkJob = [&](const Result &r) {
        if (!r.ended)
            problems << QStringLiteral("did not end");
        else if (!r.finished || !r.reported || r.result.outcome != JobOutcome::Completed)
            problems << QStringLiteral("did not complete");
        if (!failureLines(r.lines).isEmpty())
            problems << QStringLiteral("reported: ") + failureLines(r.lines).join(QStringLiteral(" | "));
    };
    if (isNor(job)) {
        // Reads the whole array and not just the work range, so it covers both chips whichever of
        // them the fault hit.
        Runner<NorDumpThread> j(path("after.bin"), commonOptions(false, false), norParams(0, NorArrayBytes, 0));
        checkJob(runJob(j, rig, Fault::None, 0));
        if (readFile(path("after.bin")) != asBytes(rig.norArray(), 0, NorArrayBytes))
            problems << QStringLiteral("the dump differs from the chips");
    } else if (isNand(job)) {
        NandJobParams p;
        // Both chips are read in full, even after a job that used one of them.
        p.chip[0] = nandChip(true, 0, NandBlocks - 1);
        p.chip[1] = nandChip(true, 0, NandBlocks - 1);
        Runner<NandDumpThread> j(path("after.bin"), commonOptions(false, false), p);
        checkJob(runJob(j, rig, Fault::None, 0));
        for (int chip = 0; chip < 2; ++chip) {
            const Bytes expected = rig.nandBlocks(chip, 0, NandBlocks - 1);
            const QByteArray file = readFile(path(chip == 0 ? "after.bin" : "after.bin.1"));
            const QByteArray chipBytes = asBytes(expected, 0, expected.size());
            if (file != chipBytes) {
                qsizetype at = 0;
                // Finds the first difference, or the end of the shorter side. A file that matches
                // but stops after 16896 bytes is reported as differing in block 1 at byte 0.
                while (at < file.size() && at < chipBytes.size() && file[at] == chipBytes[at])
                    ++at;
                problems << QStringLiteral("the dump of NAND %1 differs from the chip in block %2 at byte %3 (%4 of %5 bytes)")
                                .arg(chip + 1).arg(at / NandBlockBytes).arg(at % NandBlockBytes).arg(file.size()).arg(chipBytes.size());
            }
        }
    } else {
        ProgrammerLink &link = testLink();
        ProgrammerLink::TimeLimitScope limit(link, 2000);
        bool answered = false;
        std::uint32_t shorts = 0;
        if (link.OpenBoard()) {
            shorts = TestShorts(link, &answered);
            link.CloseBoard();
        }
        // No answer and a wrong answer are told apart, since the mask means nothing when the test
        // was not answered.
        if (!answered)
            problems << QStringLiteral("the self-test was not answered");
        else if (shorts != ((1u << 3) | (1u << 4)))
            problems << QStringLiteral("the self-test found %1").arg(ShortedLineNames(shorts).join(QLatin1Char(',')));
    }
    if (rig.snapshot() != before)
        problems << QStringLiteral("a chip changed");
    if (rig.board->hasProtocolError())
        problems << QString::fromStdString(rig.board->protocolError());
    return problems;
}

// Counts the job's transfers in a clean run on a board of its own and keeps the numbers. They are
// usually there already from cleanFaultFreeRunsComplete, but a matrix row that is run by itself
// has to count first.
std::pair<std::uint64_t, std::uint64_t> TestFaultMatrix::calibrate(Job job)
{
    auto found = callsWithoutFault.find(job);
    if (found != callsWithoutFault.end())
        return found->second;
    Rig rig(job);
    strike(rig, job, Fault::None, 0);
    const auto calls = std::make_pair(rig.transport->calls(), rig.transport->writeCalls());
    callsWithoutFault[job] = calls;
    return calls;
}

void TestFaultMatrix::cleanFaultFreeRunsComplete_data()
{
    QTest::addColumn<Job>("job");
    for (Job job : AllJobs)
        QTest::newRow(jobName(job)) << job;
}

// The reference for the matrix: without a fault every job does all its work.
void TestFaultMatrix::cleanFaultFreeRunsComplete()
{
    QFETCH(Job, job);
    Rig rig(job);
    const QString outcome = strike(rig, job, Fault::None, 0);
    // The name must match exactly, so a run with " (work complete)" added to another outcome fails
    // here.
    QCOMPARE(outcome, job == Job::SelfTest ? QStringLiteral("complete") : QString::fromLatin1(jobOutcomeName(JobOutcome::Completed)));
    // Taken before problemsAfterwards, which sends transfers of its own over the same transport.
    callsWithoutFault[job] = std::make_pair(rig.transport->calls(), rig.transport->writeCalls());
    QVERIFY(rig.transport->calls() >= 2);
    const QStringList problems = problemsAfterwards(rig, job);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestFaultMatrix::matrix_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("seed");
    for (Job job : AllJobs)
        for (Fault fault : AllFaults)
            for (int seed = 1; seed <= PointsPerCell; ++seed)
                QTest::addRow("%s, %s, seed %d", jobName(job), faults::faultName(fault), seed) << job << fault << seed;
}

void TestFaultMatrix::matrix()
{
    QFETCH(Job, job);
    QFETCH(Fault, fault);
    QFETCH(int, seed);

    // The point: a seeded call of the job's fault-free transfer sequence.
    const auto [calls, writes] = calibrate(job);
    // For PartialThenStop the point is counted in write calls, so it has to be drawn from the
    // number of writes. The other faults count every transfer.
    const std::uint64_t of = fault == Fault::PartialThenStop ? writes : calls;
    // Job, fault and seed together fix the point, so a failing row strikes at the same call when
    // it is run again. For NOR erase, fifth in the enum, and seed 1 the sum is 7919 + 4 * 131 =
    // 8443 plus the fault's number.
    std::mt19937 gen(std::uint32_t(seed * 7919 + int(job) * 131 + int(fault)));
    // Calls are counted from 1: with 50 calls the remainder is 0 to 49 and the point 1 to 50. The
    // count must not be 0.
    const std::uint64_t at = 1 + gen() % of;
    qInfo("fault at %s call %llu of %llu", fault == Fault::PartialThenStop ? "write" : "transfer",
          static_cast<unsigned long long>(at), static_cast<unsigned long long>(of));

    // Built after calibrate() has returned, because that may create a rig too, and its destructor
    // takes the transport off the shared link.
    Rig rig(job);
    const QString outcome = strike(rig, job, fault, at);
    if (QTest::currentTestFailed())
        return;
    // A fault that did not strike would make the row pass without testing anything. The clean
    // run's count holds here because the job sends the same calls up to the fault.
    QVERIFY2(rig.transport->struck(), "the fault point lies beyond the job's transfers");
    const QStringList problems = problemsAfterwards(rig, job);
    if (!problems.isEmpty())
        qInfo().noquote() << "after the fault:" << problems.join(QStringLiteral("; "));
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("after the fault: ") + problems.join(QStringLiteral("; "))));
    // Reached by rows that passed every check, so a cell whose counts add up to less than three
    // has rows that failed or were not run.
    table[QStringLiteral("%1 | %2").arg(jobName(job), faults::faultName(fault))][outcome] += 1;
}

void TestFaultMatrix::cleanupTestCase()
{
    QString text = QStringLiteral("\njob | fault | outcomes (runs that passed every check)\n");
    // The map is sorted by its keys, so the table is in alphabetical order of the names and not in
    // the order of the enums.
    for (auto cell = table.cbegin(); cell != table.cend(); ++cell) {
        QStringList outcomes;
        for (auto o = cell.value().cbegin(); o != cell.value().cend(); ++o)
            outcomes << QStringLiteral("%1 x%2").arg(o.key()).arg(o.value());
        text += cell.key() + QStringLiteral(" | ") + outcomes.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    qInfo().noquote() << text;
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
