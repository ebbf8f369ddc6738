// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND health: the factory bad-block scan, bad blocks kept in place by dump
// and flash, and the software ECC check.

#include "tests/support/JobRunner.h"
#include "tests/support/NandTestRig.h"

#include "jobs/NandScanThread.h"

#include <QtTest>

#include <set>

using namespace nandtest;

namespace {

NandChipParams chipParams(std::uint32_t pagesPerBlock, std::uint32_t blockCount, std::uint32_t start,
                          std::uint32_t end, bool big, bool raw = false)
{
    NandChipParams c;
    c.enabled = 1;
    c.pagesPerBlock = pagesPerBlock;
    c.blockCount = blockCount;
    c.blockStart = start;
    c.blockEnd = end;
    c.bigBlock = big;
    c.raw = raw;
    return c;
}

struct Outcome
{
    QStringList lines;
    QList<int> progress;
    JobResult result;
};

template <typename Job>
Outcome run(Runner<Job> &job)
{
    Outcome out;
    QObject::connect(&job, &FlasherThread::statusTextAdded, [&](const QString &line) { out.lines << line; });
    QObject::connect(&job, &FlasherThread::progressChanged, [&](int v) { out.progress << v; });
    QObject::connect(&job, &FlasherThread::resultReady, [&](const JobResult &r) { out.result = r; });
    job.runHere();
    return out;
}

// The bad blocks of a result as "chip:block", in the order found.
QStringList badBlocks(const JobResult &result, JobFailureKind kind)
{
    QStringList out;
    for (const JobFailure &f : result.badBlocks)
        if (f.kind == kind)
            out << QStringLiteral("%1:%2").arg(f.chip).arg(f.where);
    return out;
}

} // namespace

class TestNandHealth : public QObject
{
    Q_OBJECT

private slots:
    void scanListsMarkedBlocks_data();
    void scanListsMarkedBlocks();
    void scanStopsAtCancel();
};

void TestNandHealth::scanListsMarkedBlocks_data()
{
    QTest::addColumn<bool>("big");
    QTest::addColumn<bool>("nand1");
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<std::uint32_t>("start");
    QTest::addColumn<std::uint32_t>("end");
    QTest::addColumn<QStringList>("expected");

    // Marked on the chips: NAND 1 blocks 0, 5, 1000, 1023; NAND 2 blocks 3, 600.
    QTest::newRow("NAND 1, small pages, whole chip")
        << false << true << false << 0u << 1023u << QStringList{"1:0", "1:5", "1:1000", "1:1023"};
    QTest::newRow("NAND 1, big pages, whole chip")
        << true << true << false << 0u << 1023u << QStringList{"1:0", "1:5", "1:1000", "1:1023"};
    QTest::newRow("NAND 2 alone") << true << false << true << 0u << 1023u << QStringList{"2:3", "2:600"};
    QTest::newRow("a pair, within a range that leaves some marks out")
        << false << true << true << 4u << 999u << QStringList{"1:5", "2:600"};
}

void TestNandHealth::scanListsMarkedBlocks()
{
    QFETCH(bool, big);
    QFETCH(bool, nand1);
    QFETCH(bool, nand2);
    QFETCH(std::uint32_t, start);
    QFETCH(std::uint32_t, end);
    QFETCH(QStringList, expected);

    const sim::NandChip::Geometry g = big ? bigChip(1024, 64) : smallChip(1024, 32);
    SimRig rig(testLink(), g, g);
    for (std::uint32_t b : {0u, 5u, 1000u, 1023u})
        rig.nand1->setFactoryBad(b);
    for (std::uint32_t b : {3u, 600u})
        rig.nand2->setFactoryBad(b);
    // Written blocks without a mark are good blocks.
    const Bytes data = randomBytes(rig.nand1->fullBlockSize(), 3);
    Bytes unmarked(data);
    for (std::uint32_t p = 0; p < 2; ++p)
        unmarked[std::size_t(p) * rig.nand1->fullPageSize() + rig.nand1->dataBytesPerPage() + (big ? 0 : 5)] = 0xFF;
    rig.nand1->fillBlock(6, unmarked.data(), unmarked.size());
    const std::size_t stored1 = rig.nand1->storedBlocks();
    const std::size_t stored2 = rig.nand2->storedBlocks();

    NandJobParams p;
    // Raw or not, the marks are read from the spare area.
    if (nand1)
        p.chip[0] = chipParams(g.pagesPerBlock, 1024, start, end, big, false);
    if (nand2)
        p.chip[1] = chipParams(g.pagesPerBlock, 1024, start, end, big, true);
    Runner<NandScanThread> job(CommonOptions{}, p);
    const Outcome out = run(job);

    QCOMPARE(out.result.outcome, JobOutcome::Completed);
    QCOMPARE(out.result.operation, JobOperation::NandScan);
    QCOMPARE(badBlocks(out.result, JobFailureKind::Marked), expected);
    QCOMPARE(out.result.failureCount, std::uint64_t(0));
    for (const QString &bad : expected) {
        const QStringList parts = bad.split(':');
        QVERIFY(out.lines.contains(QStringLiteral("Block %1@NAND %2 carries a bad-block mark").arg(parts[1], parts[0])));
    }
    const std::uint32_t blocks = end - start + 1;
    if (nand1)
        QVERIFY(out.lines.contains(QStringLiteral("NAND 1: %1 of %2 blocks carry a bad-block mark")
                                       .arg(expected.filter("1:").size())
                                       .arg(blocks)));
    // Two marker bytes per block were read, nothing else; nothing changed.
    QCOMPARE(rig.nand1->pageLoads(), nand1 ? 2 * blocks : 0u);
    QCOMPARE(rig.nand2->pageLoads(), nand2 ? 2 * blocks : 0u);
    for (const sim::NandChip *chip : {rig.nand1.get(), rig.nand2.get()}) {
        QCOMPARE(chip->eraseCommands() + chip->programCommands(), 0u);
        QCOMPARE(chip->protocolErrors(), 0u);
    }
    QCOMPARE(rig.nand1->storedBlocks(), stored1);
    QCOMPARE(rig.nand2->storedBlocks(), stored2);
    QCOMPARE(out.progress.last(), int(blocks));
    QCOMPARE(out.result.work.size(), std::size_t((nand1 ? 1 : 0) + (nand2 ? 1 : 0)));
    QCOMPARE(out.result.work.front().blocksDone, std::uint64_t(blocks));
}

// A Cancel during the scan ends it: the blocks listed are those read.
void TestNandHealth::scanStopsAtCancel()
{
    const sim::NandChip::Geometry g = bigChip(4096, 64);
    SimRig rig(testLink(), g, g);
    rig.nand1->setFactoryBad(10);
    rig.nand1->setFactoryBad(4000);
    NandJobParams p;
    p.chip[0] = chipParams(64, 4096, 0, 4095, true);
    Runner<NandScanThread> job(CommonOptions{}, p);
    QObject::connect(&job, &FlasherThread::progressChanged, [&](int v) {
        if (v >= 512)
            job.onCanceled();
    });
    const Outcome out = run(job);
    QCOMPARE(out.result.outcome, JobOutcome::Canceled);
    QCOMPARE(badBlocks(out.result, JobFailureKind::Marked), QStringList{"1:10"});
    QVERIFY(rig.nand1->pageLoads() < 2 * 1024u);
}

QTEST_GUILESS_MAIN(TestNandHealth)
#include "tst_nandhealth.moc"
