// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NAND health: the factory bad-block scan, bad blocks kept in place by dump
// and flash, and the software ECC check.

#include "tests/support/JobRunner.h"
#include "tests/support/NandTestRig.h"

#include "chips/HammingEcc.h"
#include "jobs/nand/NandBlankCheckThread.h"
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandEccCheck.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nand/NandScanThread.h"
#include "jobs/nand/NandVerifyThread.h"
#include "sim/NandEccImage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace nandtest;

namespace {

// What one run of a job left behind, filled by run() from the job's signals. The lists keep the
// order of arrival, so progress.last() is the final value; result stays default-constructed if the
// job emits no resultReady.
struct Outcome
{
    QStringList lines;
    QList<int> progress;
    JobResult result;
};

template <typename Job>
Outcome run(Runner<Job> &job)
{
    // The lambdas below write into this local by reference and have no context object that would
    // end their connections. They are valid only while this call is on the stack, so a job goes
    // through run() once and must not emit afterwards; the tests build a new Runner for each run.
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
    // Chips count from 1 and where is the block on the chip, so block 600 of NAND 2 becomes
    // "2:600". Other kinds of failure are passed over, which lets a test compare the marked blocks
    // alone.
    for (const JobFailure &f : result.badBlocks)
        if (f.kind == kind)
            out << QStringLiteral("%1:%2").arg(f.chip).arg(f.where);
    return out;
}

// Random bytes for a good block of the chip: its mark bytes stay 0xFF.
Bytes goodBlock(const sim::NandChip &chip, unsigned seed)
{
    Bytes bytes = randomBytes(chip.fullBlockSize(), seed);
    // Offset of the mark within a full page: the first spare byte with big pages (2048), the sixth
    // with small ones (512 + 5 = 517). Random data there would make a sound block look factory
    // bad.
    const std::uint32_t mark = chip.dataBytesPerPage() + (chip.geometry().bigBlock ? 0 : 5);
    // The first two pages carry the mark. With 528-byte pages the bytes set are 517 and 528 + 517
    // = 1045; the second bound covers a chip with a single page per block.
    for (std::uint32_t page = 0; page < 2 && page < chip.geometry().pagesPerBlock; ++page)
        bytes[std::size_t(page) * chip.fullPageSize() + mark] = 0xFF;
    return bytes;
}

// A chip's cells in the map, a letter each: N not reached, G good,
// E erased, F factory bad, C corrected, S unstable, D differs, X failed,
// U uncorrectable.
QString mapLetters(const ChipMap &map, int chip)
{
    // A chip missing from the map gives a readable text instead of letters, so the comparison in
    // the test fails with the reason shown and nothing is dereferenced.
    const ChipMap::Chip *mapped = map.find(chip);
    if (!mapped)
        return QStringLiteral("(no chip %1)").arg(chip);
    QString letters;
    // The state's number indexes the string, so the letters must stand in the order of the
    // BlockState values: a state added or moved there has to be added or moved here as well.
    for (BlockState state : mapped->states)
        letters += QLatin1Char("NGEFCSDXU"[int(state)]);
    return letters;
}

} // namespace

// Lets JobOutcome be a column of a data table (addColumn and QFETCH). It must stand at global
// scope and before the first use of the type as a meta type.
Q_DECLARE_METATYPE(JobOutcome)

class TestNandHealth : public QObject
{
    Q_OBJECT

private:
    // One directory serves all tests of the object and is removed with it. Files of earlier rows
    // stay in it, which is why tests that compare files put the row's flags or job into the name,
    // or write the file anew before use.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void scanListsMarkedBlocks_data();
    void scanListsMarkedBlocks();
    void scanStopsAtCancel();
    void dumpKeepsMarkedBlocksInPlace_data();
    void dumpKeepsMarkedBlocksInPlace();
    void flashLeavesMarkedBlocksAlone_data();
    void flashLeavesMarkedBlocksAlone();
    void mapShowsWhatTheChipHolds_data();
    void mapShowsWhatTheChipHolds();
    void pairGivesItsChipsVerdicts_data();
    void pairGivesItsChipsVerdicts();

    void hammingCodeAsDefined();
    void hammingFindsEveryFlippedBit_data();
    void hammingFindsEveryFlippedBit();
    void pagesCheckedInTheirLayout_data();
    void pagesCheckedInTheirLayout();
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
    // Blocks 4 to 999 leave out NAND 1's marks at 0, 1000 and 1023 and NAND 2's at 3, so one mark
    // per chip remains. Both range ends are inclusive.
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
    const Bytes unmarked = goodBlock(*rig.nand1, 3);
    // Block 6 holds data but no mark and is in none of the expected lists, so a scan that took
    // written blocks for bad ones would fail here.
    rig.nand1->fillBlock(6, unmarked.data(), unmarked.size());
    // Taken after all preparation, for the comparison at the end that shows the scan neither wrote
    // nor erased anything.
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
    // Both ends count: 4 to 999 is 996 blocks. For the pair row the summary line must then read "1
    // of 996 blocks", as one entry of the expected list starts with "1:".
    const std::uint32_t blocks = end - start + 1;
    if (nand1)
        QVERIFY(out.lines.contains(QStringLiteral("NAND 1: %1 of %2 blocks carry a bad-block mark")
                                       .arg(expected.filter("1:").size())
                                       .arg(blocks)));
    // Two marker bytes per block were read, nothing else; nothing changed.
    QCOMPARE(rig.nand1->pageLoads(), nand1 ? 2 * blocks : 0u);
    // A chip that was not enabled must show no loads at all; an enabled one shows 2 * 996 = 1992
    // in the pair row.
    QCOMPARE(rig.nand2->pageLoads(), nand2 ? 2 * blocks : 0u);
    for (const sim::NandChip *chip : {rig.nand1.get(), rig.nand2.get()}) {
        QCOMPARE(chip->eraseCommands() + chip->programCommands(), 0u);
        QCOMPARE(chip->protocolErrors(), 0u);
    }
    QCOMPARE(rig.nand1->storedBlocks(), stored1);
    QCOMPARE(rig.nand2->storedBlocks(), stored2);
    // Progress counts steps through the range and not blocks of both chips: a pair over 996 blocks
    // ends at 996, the same as one chip would.
    QCOMPARE(out.progress.last(), int(blocks));
    // One work record for each enabled chip. The first one must count the whole range, marked
    // blocks included, since a scan looks at those too.
    QCOMPARE(out.result.work.size(), std::size_t((nand1 ? 1 : 0) + (nand2 ? 1 : 0)));
    QCOMPARE(out.result.work.front().blocksDone, std::uint64_t(blocks));
}

// A Cancel during the scan ends it: the blocks listed are those read.
void TestNandHealth::scanStopsAtCancel()
{
    const sim::NandChip::Geometry g = bigChip(4096, 64);
    SimRig rig(testLink(), g, g);
    rig.nand1->setFactoryBad(10);
    // Far beyond the point of the cancel; finding this mark would mean that the scan went on.
    rig.nand1->setFactoryBad(4000);
    NandJobParams p;
    p.chip[0] = chipParams(64, 4096, 0, 4095, true);
    Runner<NandScanThread> job(CommonOptions{}, p);
    // Connected before run() adds its own handlers and starts the job, so the cancel comes from
    // within the job's own progress signal. It may be repeated at later values, as each value from
    // 512 on triggers it again.
    QObject::connect(&job, &FlasherThread::progressChanged, [&](int v) {
        if (v >= 512)
            job.onCanceled();
    });
    const Outcome out = run(job);
    QCOMPARE(out.result.outcome, JobOutcome::Canceled);
    QCOMPARE(badBlocks(out.result, JobFailureKind::Marked), QStringList{"1:10"});
    // The scan may have more blocks under way when the cancel arrives, so the limit is loose: two
    // loads for each of 1024 blocks, twice the 512 at which it was cancelled and a quarter of the
    // chip's 4096.
    QVERIFY(rig.nand1->pageLoads() < 2 * 1024u);
}

void TestNandHealth::dumpKeepsMarkedBlocksInPlace_data()
{
    QTest::addColumn<bool>("pair");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("skip");
    QTest::newRow("one chip") << false << false << true;
    QTest::newRow("one chip, verify") << false << true << true;
    QTest::newRow("a pair") << true << false << true;
    QTest::newRow("a pair, verify") << true << true << true;
    QTest::newRow("option off: marked blocks dumped as they are") << true << false << false;
}

// With "Skip bad blocks" a marked block is written as 0xFF, every later block
// keeps its offset, the marked blocks are not read beyond their marks and
// are listed; without the option the dump is as ever.
void TestNandHealth::dumpKeepsMarkedBlocksInPlace()
{
    QFETCH(bool, pair);
    QFETCH(bool, verify);
    QFETCH(bool, skip);

    SimRig rig(testLink(), smallChip(16, 4), smallChip(16, 4));
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t b = 0; b < 16; ++b) {
            // Seeds 0 to 15 for NAND 1 and 100 to 115 for NAND 2 give every block its own bytes,
            // so a block that slipped to another offset or into the other chip's file is noticed.
            // goodBlock() keeps them unmarked.
            const Bytes bytes = goodBlock(rig.chip(c), 100 * c + b);
            rig.chip(c).fillBlock(b, bytes.data(), bytes.size());
        }
    // The marks sit at a middle block, the last block and, on NAND 2, the first block, so filling
    // with 0xFF is checked at both ends of a file as well as inside it.
    rig.nand1->setFactoryBad(3);
    rig.nand1->setFactoryBad(15);
    rig.nand2->setFactoryBad(0);
    // Read after the marks were set: with the option off the dump must contain the marked blocks
    // exactly as they stand, marks included.
    const Bytes before1 = chipRange(*rig.nand1, 0, 15, rig.nand1->fullPageSize());
    const Bytes before2 = chipRange(*rig.nand2, 0, 15, rig.nand2->fullPageSize());

    NandJobParams p;
    p.chip[0] = chipParams(4, 16, 0, 15, false, true);
    if (pair)
        p.chip[1] = chipParams(4, 16, 0, 15, false, true);
    p.skipBadBlocks = skip;
    CommonOptions o;
    o.Verify = verify;
    const QString file = path(QStringLiteral("kept-%1%2%3.bin").arg(pair).arg(verify).arg(skip));
    Runner<NandDumpThread> job(file, o, p);
    const Outcome out = run(job);

    QCOMPARE(out.result.outcome, JobOutcome::Completed);
    const std::size_t blockSize = rig.nand1->fullBlockSize();
    Bytes expected1 = before1, expected2 = before2;
    // Only the marked blocks' own bytes change to 0xFF. The rest of the expected file is left
    // where it was, so a dump that closed the gap would differ from the first marked block on.
    if (skip) {
        std::fill_n(expected1.begin() + 3 * blockSize, blockSize, 0xFF);
        std::fill_n(expected1.begin() + 15 * blockSize, blockSize, 0xFF);
        std::fill_n(expected2.begin(), blockSize, 0xFF);
    }
    QVERIFY(readFile(file) == expected1);
    if (pair)
        QVERIFY(readFile(file + ".1") == expected2);
    const QStringList marked = badBlocks(out.result, JobFailureKind::Marked);
    QCOMPARE(marked, skip ? (pair ? QStringList{"1:3", "1:15", "2:0"} : QStringList{"1:3", "1:15"}) : QStringList{});
    // The marks cost two loads a block; the marked blocks' pages are never loaded.
    const std::uint32_t reads = verify ? 2 : 1;
    // With the option on, NAND 1 costs 32 loads for the marks and 14 * 4 = 56 for its good blocks,
    // 88 in all. Verify doubles the page part but not the marks: 32 + 112 = 144. With the option
    // off no marks are read, leaving 16 * 4 = 64.
    QCOMPARE(rig.nand1->pageLoads(), skip ? 2 * 16 + 14 * 4 * reads : 16 * 4 * reads);
    if (pair)
        QCOMPARE(rig.nand2->pageLoads(), skip ? 2 * 16 + 15 * 4 * reads : 16 * 4 * reads);
    QCOMPARE(rig.nand1->protocolErrors() + rig.nand2->protocolErrors(), 0u);
    if (skip)
        QVERIFY(out.lines.contains("NAND 1: 2 blocks marked bad are skipped and keep their place"));
}

void TestNandHealth::flashLeavesMarkedBlocksAlone_data()
{
    QTest::addColumn<bool>("pair");
    QTest::addColumn<bool>("differential");
    QTest::newRow("one chip, verify") << false << false;
    QTest::newRow("a pair, verify") << true << false;
    QTest::newRow("one chip, differential") << false << true;
}

// A marked block is neither erased (which would wipe its mark) nor
// programmed; every other block takes the image's bytes at its own offset.
void TestNandHealth::flashLeavesMarkedBlocksAlone()
{
    QFETCH(bool, pair);
    QFETCH(bool, differential);

    SimRig rig(testLink(), smallChip(16, 4), smallChip(16, 4));
    rig.nand1->setFactoryBad(2);
    rig.nand1->setFactoryBad(7);
    rig.nand2->setFactoryBad(15);
    // The chips' contents before the job, blank apart from the marks. check() compares the marked
    // blocks with this, so a wiped mark shows as a difference.
    const Bytes marks1 = chipRange(*rig.nand1, 0, 15, rig.nand1->fullPageSize());
    const Bytes marks2 = chipRange(*rig.nand2, 0, 15, rig.nand2->fullPageSize());
    const std::size_t blockSize = rig.nand1->fullBlockSize();
    // The image has random bytes at the marked blocks too. They must be passed over and not moved
    // to the next good block.
    const Bytes image1 = randomBytes(16 * blockSize, 41);
    const Bytes image2 = randomBytes(16 * blockSize, 42);
    const QString file = path(QStringLiteral("image-%1%2.bin").arg(pair).arg(differential));
    QVERIFY(writeFile(file, image1));
    QVERIFY(writeFile(file + ".1", image2));

    NandJobParams p;
    p.chip[0] = chipParams(4, 16, 0, 15, false, true);
    if (pair)
        p.chip[1] = chipParams(4, 16, 0, 15, false, true);
    p.skipBadBlocks = 1;
    CommonOptions o;
    o.Verify = 1;
    // The good blocks start out blank and the image is random, so the differential run finds all
    // of them changed and has to erase as many blocks as the plain one.
    o.Differential = differential;
    Runner<NandFlashThread> job(file, o, p);
    const Outcome out = run(job);

    QCOMPARE(out.result.outcome, JobOutcome::Completed);
    QCOMPARE(out.result.failureCount, std::uint64_t(0));
    // Expected bytes come from marks for a bad block and from the image for any other, in both
    // cases at b * blockSize. The erase count then proves that bad blocks were not erased and
    // rewritten: 16 - 2 = 14 on NAND 1, 15 on NAND 2.
    auto check = [&](const sim::NandChip &chip, const Bytes &image, const Bytes &marks, std::set<std::uint32_t> bad) {
        for (std::uint32_t b = 0; b < 16; ++b) {
            const Bytes block = chip.block(b);
            const auto from = (bad.count(b) ? marks.begin() : image.begin()) + std::ptrdiff_t(b * blockSize);
            if (!std::equal(block.begin(), block.end(), from))
                return false;
        }
        // A pair whose marks differ works each chip's own blocks side by
        // side (NAND 1's block 3 beside NAND 2's block 2): never one busy.
        return chip.eraseCommands() == 16 - bad.size() && chip.protocolErrors() == 0 && chip.busyAccesses() == 0;
    };
    QVERIFY(check(*rig.nand1, image1, marks1, {2, 7}));
    if (pair)
        QVERIFY(check(*rig.nand2, image2, marks2, {15}));
    QCOMPARE(badBlocks(out.result, JobFailureKind::Marked),
             (pair ? QStringList{"1:2", "1:7", "2:15"} : QStringList{"1:2", "1:7"}));
    // Unlike the scan, a flash counts only the blocks it worked on: 16 less the two marked ones.
    QCOMPARE(out.result.work.front().blocksDone, std::uint64_t(14));
}

void TestNandHealth::mapShowsWhatTheChipHolds_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("expected");

    // The chip's 16 blocks (see below): 0-11 written with their ECC, 12-15
    // erased; 2 carries the maker's mark, 5 holds a flipped data bit, 6 a
    // flipped code bit, 9 two flipped bits in one 256-byte step.
    //                                                    0123456789012345
    QTest::newRow("scan") << "scan" << "GGFGGGGGGGGGGGGG";
    QTest::newRow("dump, skipping bad blocks") << "dump" << "GGFGGGGGGGGGGGGG";
    QTest::newRow("flash, skipping bad blocks") << "flash" << "GGFGGGGGGGGGGGGG";
    // Erased blocks 12 to 15 are G here because they equal the file, while the check of a dump has
    // nothing to compare them with and reports them as E. The flips show only in the two rows that
    // use the ECC.
    QTest::newRow("verify with the ECC") << "verify" << "GGFGGCCGGUGGGGGG";
    QTest::newRow("ECC check of a raw dump") << "ecc" << "GGFGGCCGGUGGEEEE";
}

// Each job's map holds, cell by cell, what the simulated chip was given.
void TestNandHealth::mapShowsWhatTheChipHolds()
{
    QFETCH(QString, job);
    QFETCH(QString, expected);

    SimRig rig(testLink(), bigChip(16, 4), bigChip(16, 4));
    sim::NandChip &chip = *rig.nand1;
    sim::fillWithHammingEcc(chip, 0, 12, 21);
    // Read before the mark and the flips are applied, so the file holds the intended contents.
    // Taken later, it would contain the flips and the verify would find no difference to correct.
    const Bytes image = chipRange(chip, 0, 15, chip.fullPageSize());
    const QString file = path(QStringLiteral("map-%1.bin").arg(job));
    QVERIFY(writeFile(file, image));
    chip.setFactoryBad(2);
    const std::uint32_t pages = 4;
    // Pages are numbered through the chip: page 1 of block 5 is page 21. The flip in block 6 is at
    // spare byte 44, which belongs to the code and not to the data.
    chip.flipStoredBit(5 * pages + 1, 700, 2);
    chip.flipStoredBit(6 * pages + 3, 2048 + 44, 5);
    // Bytes 259 and 346 both lie in the step from 256 to 511. A Hamming code corrects one bit per
    // step, so these two are beyond it; in separate steps they would be corrected.
    chip.flipStoredBit(9 * pages + 0, 256 + 3, 0);
    chip.flipStoredBit(9 * pages + 0, 256 + 90, 7);

    NandJobParams p;
    p.chip[0] = chipParams(pages, 16, 0, 15, true, true);
    p.skipBadBlocks = 1;
    CommonOptions o;
    o.Verify = 1;
    ChipMap map;
    if (job == QLatin1String("scan")) {
        Runner<NandScanThread> scan(o, p);
        map = run(scan).result.map;
    } else if (job == QLatin1String("dump")) {
        Runner<NandDumpThread> dump(path("map-dumped.bin"), o, p);
        map = run(dump).result.map;
    } else if (job == QLatin1String("flash")) {
        Runner<NandFlashThread> flash(file, o, p);
        map = run(flash).result.map;
    } else if (job == QLatin1String("verify")) {
        Runner<NandVerifyThread> verify(file, o, p);
        // Must be set before the job runs. Without it the flipped bits would count as plain
        // differences from the file.
        verify.checkEcc(true);
        map = run(verify).result.map;
    } else {
        // Replaces the clean image with what the chip holds now, flips and mark included, since
        // this branch judges a dump by itself and has no other copy to compare with.
        QVERIFY(writeFile(file, chipRange(chip, 0, 15, chip.fullPageSize())));
        NandChipParams params = p.chip[0];
        // checkDumpEcc() is called directly here and not through a job, so the page and block
        // sizes have to be filled in first.
        completeGeometry(params, 0);
        EccReport report;
        QString error;
        QVERIFY2(checkDumpEcc(file, params, report, &error, &map), qPrintable(error));
        // The flips in blocks 5 and 6 are the two corrected, the double flip in block 9 is the one
        // uncorrectable. The marked block 2 adds to neither.
        QCOMPARE(report.corrected, std::uint64_t(2));
        QCOMPARE(report.uncorrectable, std::uint64_t(1));
    }
    QCOMPARE(mapLetters(map, 1), expected);
}

// Every NAND job on one chip and on the pair, from one table: the pair
// gives each chip the verdict it gets alone (outcome, failing blocks, pages
// the ECC corrected), whether its chips go side by side (alike) or not.
void TestNandHealth::pairGivesItsChipsVerdicts_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("flips");   // data bits flipped in one 256-byte run of NAND 2's block 3
    QTest::addColumn<bool>("alike");  // both chips of one geometry
    QTest::addColumn<JobOutcome>("outcome");
    QTest::addColumn<std::uint32_t>("corrected");
    for (bool alike : {true, false}) {
        const QByteArray pair = alike ? " (alike)" : " (unalike)";
        QTest::newRow("verify --ecc hamming, one flip" + pair) << "verify-ecc" << 1 << alike << JobOutcome::Completed << 1u;
        QTest::newRow("verify --ecc hamming, two flips" + pair) << "verify-ecc" << 2 << alike << JobOutcome::Failed << 0u;
        QTest::newRow("verify, one flip" + pair) << "verify" << 1 << alike << JobOutcome::Failed << 0u;
        QTest::newRow("verify, clean" + pair) << "verify" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("dump" + pair) << "dump" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("dump, 3 reads" + pair) << "dump-reads3" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("dump, skip bad blocks, verify" + pair) << "dump-skip" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("flash, skip bad blocks, verify" + pair) << "flash-skip" << 0 << alike << JobOutcome::Completed << 0u;
        // Blank check fails on both chips because blocks 0 to 5 are filled before each job. It is
        // the one job here whose verdict on NAND 1 alone is a failure.
        QTest::newRow("blank" + pair) << "blank" << 0 << alike << JobOutcome::Failed << 0u;
        QTest::newRow("scan" + pair) << "scan" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("flash, verify" + pair) << "flash" << 0 << alike << JobOutcome::Completed << 0u;
        QTest::newRow("erase, verify" + pair) << "erase" << 0 << alike << JobOutcome::Completed << 0u;
    }
}

void TestNandHealth::pairGivesItsChipsVerdicts()
{
    QFETCH(QString, job);
    QFETCH(int, flips);
    QFETCH(bool, alike);
    QFETCH(JobOutcome, outcome);
    QFETCH(std::uint32_t, corrected);
    constexpr std::uint32_t Pages = 4, Blocks = 6;

    // which: 1 NAND 1, 2 NAND 2, 3 both.
    auto runOn = [&](int which, JobResult &result) {
        // The unalike pair differs only in the block count of NAND 2, 32 instead of 16; pages and
        // the range worked on are the same.
        SimRig rig(testLink(), bigChip(16, Pages), alike ? bigChip(16, Pages) : bigChip(32, Pages));
        NandJobParams p;
        for (int c = 0; c < 2; ++c) {
            sim::fillWithHammingEcc(rig.chip(c), 0, Blocks, 40 + unsigned(c));
            const Bytes image = chipRange(rig.chip(c), 0, Blocks - 1, rig.chip(c).fullPageSize());
            writeFile(path("pair.bin") + (c ? QStringLiteral(".1") : QString()), image);
            p.chip[c] = chipParams(Pages, c == 0 || alike ? 16 : 32, 0, Blocks - 1, true, true);
            // Bit c of which enables chip c: 2 is binary 10, so NAND 1 is off and NAND 2 on. Both
            // chips are filled and have their files in any case.
            p.chip[c].enabled = (which >> c) & 1;
        }
        // Applied after the file was written, so the file stays clean. Two flips land at bytes 100
        // and 107 of page 13 in bits 0 and 1, both within the first 256 bytes and so more than the
        // code can correct.
        for (int f = 0; f < flips; ++f)
            rig.chip(1).flipStoredBit(3 * Pages + 1, 100 + 7 * std::uint32_t(f), unsigned(f));
        // A marked block of each chip, at different steps of the pair.
        const bool skip = job.endsWith(QLatin1String("-skip"));
        const std::uint32_t marked[2] = {4, 2};
        if (skip) {
            p.skipBadBlocks = 1;
            for (int c = 0; c < 2; ++c)
                rig.chip(c).setFactoryBad(marked[c]);
        }
        CommonOptions o;
        o.Verify = job.startsWith(QLatin1String("flash")) || job == QLatin1String("erase") || skip;
        o.Reads = job == QLatin1String("dump-reads3") ? 3 : 1;
        if (job.startsWith(QLatin1String("verify"))) {
            Runner<NandVerifyThread> verify(path("pair.bin"), o, p);
            verify.checkEcc(job == QLatin1String("verify-ecc"));
            result = run(verify).result;
        } else if (job.startsWith(QLatin1String("dump"))) {
            Runner<NandDumpThread> dump(path("dumped.bin"), o, p);
            result = run(dump).result;
            // The expected dump is read from the chip after the job. Only enabled chips are
            // compared, because dumped.bin is reused by the three runs and a disabled chip's file
            // may be an earlier one.
            for (int c = 0; c < 2; ++c) {
                if (!((which >> c) & 1))
                    continue;
                Bytes expected = chipRange(rig.chip(c), 0, Blocks - 1, rig.chip(c).fullPageSize());
                // A marked block kept in place is 0xFF in the dump.
                const std::size_t blockBytes = std::size_t(Pages) * rig.chip(c).fullPageSize();
                if (skip)
                    std::fill_n(expected.begin() + std::ptrdiff_t(marked[c] * blockBytes), blockBytes, 0xFF);
                QVERIFY(readFile(path("dumped.bin") + (c ? QStringLiteral(".1") : QString())) == expected);
            }
        } else if (job == QLatin1String("blank")) {
            Runner<NandBlankCheckThread> blank(o, p);
            result = run(blank).result;
        } else if (job == QLatin1String("scan")) {
            Runner<NandScanThread> scan(o, p);
            result = run(scan).result;
        } else if (job.startsWith(QLatin1String("flash"))) {
            // Replaces the files that match the chips with new random images, so the flash has
            // something to change in every block. 2112 bytes per page because both chips are set
            // to raw.
            for (int c = 0; c < 2; ++c)
                writeFile(path("pair.bin") + (c ? QStringLiteral(".1") : QString()),
                          randomBytes(std::size_t(Blocks) * Pages * 2112, 50 + unsigned(c)));
            Runner<NandFlashThread> flash(path("pair.bin"), o, p);
            result = run(flash).result;
        } else {
            Runner<NandEraseThread> erase(o, p);
            result = run(erase).result;
        }
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(rig.chip(c).protocolErrors(), 0u);
            QCOMPARE(rig.chip(c).busyAccesses(), 0u);
        }
    };
    JobResult one, two, both;
    runOn(1, one);
    runOn(2, two);
    runOn(3, both);
    // QVERIFY and QCOMPARE in runOn() return from the lambda alone, so without this test the
    // comparisons below would go on with incomplete results.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(one.outcome, job == QLatin1String("blank") ? JobOutcome::Failed : JobOutcome::Completed);
    QCOMPARE(two.outcome, outcome);
    // The comparison ranks Failed above every other outcome: Completed with Failed gives Failed,
    // and two alike give that same outcome.
    QCOMPARE(both.outcome, std::max(one.outcome, two.outcome, [](JobOutcome a, JobOutcome b) {
                 return (a == JobOutcome::Failed) < (b == JobOutcome::Failed);
             }));
    QCOMPARE(both.verify.pagesCorrectable, one.verify.pagesCorrectable + two.verify.pagesCorrectable);
    QCOMPARE(both.verify.pagesCorrectable, std::uint64_t(corrected));
    // Failures as a set of chip and block: the pair may meet them in another order than the two
    // single runs, and only the places must agree.
    auto failures = [](const JobResult &r) {
        std::set<std::pair<int, std::uint32_t>> places;
        for (const JobFailure &f : r.failures)
            places.insert({f.chip, f.where});
        return places;
    };
    std::set<std::pair<int, std::uint32_t>> apart = failures(one);
    const auto second = failures(two);
    apart.insert(second.begin(), second.end());
    QCOMPARE(failures(both), apart);
    // Compared as lists, so order counts: the pair names NAND 1's block 4 before NAND 2's block 2,
    // although block 2 comes at an earlier step.
    QCOMPARE(badBlocks(both, JobFailureKind::Marked),
             badBlocks(one, JobFailureKind::Marked) + badBlocks(two, JobFailureKind::Marked));
    QCOMPARE(both.stability.chunksRead, one.stability.chunksRead + two.stability.chunksRead);
    for (int c = 1; c <= 2; ++c) {
        const JobResult &alone = c == 1 ? one : two;
        QCOMPARE(mapLetters(both.map, c), mapLetters(alone.map, c));
    }
}

// The program's table-driven codec gives the code the simulated chip builds
// bit by bit from the definition; erased data has the code FF FF FF.
void TestNandHealth::hammingCodeAsDefined()
{
    for (unsigned seed = 0; seed < 64; ++seed) {
        Bytes data = randomBytes(256, seed);
        if (seed == 1)
            std::fill(data.begin(), data.end(), 0xFF);
        if (seed == 2)
            std::fill(data.begin(), data.end(), 0x00);
        // A single set bit makes the result easy to derive by hand, and a mix-up in the order of
        // the code's bits or bytes would show, which all-ones data could hide.
        if (seed == 3) {
            std::fill(data.begin(), data.end(), 0x00);
            data[0] = 0x01;
        }
        std::uint8_t mine[3], defined[3];
        hamming::compute(data.data(), mine);
        sim::hammingCodeOf(data.data(), defined);
        QCOMPARE(Bytes(mine, mine + 3), Bytes(defined, defined + 3));
        if (seed == 1)
            QCOMPARE(Bytes(mine, mine + 3), (Bytes{0xFF, 0xFF, 0xFF}));
        // One bit in byte 0, bit 0: every line parity of index bits clear
        // and the column parities of bit 0 are odd.
        if (seed == 3)
            QCOMPARE(Bytes(mine, mine + 3), (Bytes{0xAA, 0xAA, 0xAB}));
    }
}

void TestNandHealth::hammingFindsEveryFlippedBit_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("random data") << 7u;
    QTest::newRow("erased data") << 0u;
}

// Each of the 2048 data bits flipped alone is found where it is; each of the
// 24 code bits flipped alone leaves the data right; two flipped data bits
// are never passed off as one.
void TestNandHealth::hammingFindsEveryFlippedBit()
{
    QFETCH(unsigned, seed);
    // Seed 0 stands for an erased step, not for random data. Its flips are clear bits among ones,
    // so the code is also tried where its own bytes are all 0xFF.
    Bytes data = seed ? randomBytes(256, seed) : Bytes(256, 0xFF);
    std::uint8_t code[3];
    hamming::compute(data.data(), code);
    QCOMPARE(hamming::check(data.data(), code).check, hamming::Check::Clean);

    // at numbers the bits through the step: 2047 is bit 7 of byte 255. The verdict's byte and bit
    // are put together the same way, so one comparison checks both.
    for (unsigned at = 0; at < 256 * 8; ++at) {
        Bytes flipped(data);
        flipped[at / 8] ^= std::uint8_t(1u << (at % 8));
        const hamming::Verdict v = hamming::check(flipped.data(), code);
        QCOMPARE(v.check, hamming::Check::Corrected);
        QCOMPARE(unsigned(v.byte) * 8 + v.bit, at);
    }
    for (unsigned at = 0; at < 24; ++at) {
        std::uint8_t damaged[3] = {code[0], code[1], code[2]};
        damaged[at / 8] ^= std::uint8_t(1u << (at % 8));
        QCOMPARE(hamming::check(data.data(), damaged).check, hamming::Check::CodeBitFlipped);
    }
    // A sample of the roughly two million pairs. b starts at a + 1, so the two flips never hit the
    // same bit and cancel out; the first pair, bits 0 and 1, shares a byte, later ones lie far
    // apart.
    for (unsigned a = 0; a < 256 * 8; a += 37) {
        for (unsigned b = a + 1; b < 256 * 8; b += 211) {
            Bytes flipped(data);
            flipped[a / 8] ^= std::uint8_t(1u << (a % 8));
            flipped[b / 8] ^= std::uint8_t(1u << (b % 8));
            QCOMPARE(hamming::check(flipped.data(), code).check, hamming::Check::Uncorrectable);
        }
    }
}

void TestNandHealth::pagesCheckedInTheirLayout_data()
{
    QTest::addColumn<bool>("big");
    QTest::newRow("512 + 16") << false;
    QTest::newRow("2048 + 64") << true;
}

// Pages as the simulated chip's driver wrote them: clean; a flipped data bit
// is corrected and repaired in a copy; one flipped bit in two different
// steps is still corrected, two in one step are not; an erased page is
// clean and erased; a flipped code byte is corrected.
void TestNandHealth::pagesCheckedInTheirLayout()
{
    QFETCH(bool, big);
    sim::NandChip chip(sim::NandChip::Lane::Nand1, big ? bigChip(4, 4) : smallChip(4, 4));
    // Only block 0 is filled. Its four pages each take their own damage below, and page 4, the
    // first of block 1, remains erased.
    sim::fillWithHammingEcc(chip, 0, 1, 9);
    // The layout is looked up by data and spare size, 512 and 16 or 2048 and 64. It is a pointer
    // and must be checked before the next line uses it.
    const EccLayout *layout = hammingLayoutFor(chip.dataBytesPerPage(), chip.fullPageSize() - chip.dataBytesPerPage());
    QVERIFY(layout);
    const std::uint32_t data = layout->dataBytes;

    const Bytes clean = chip.page(0);
    PageEcc e = checkPage(*layout, clean.data());
    QCOMPARE(e.state, PageEcc::State::Clean);
    QVERIFY(!e.erased);

    // Byte 300 lies in the second step, at 44 within it. The verdict must give the offset from the
    // start of the page, 300, and not that 44.
    chip.flipStoredBit(1, 300, 6);
    Bytes page = chip.page(1);
    Bytes repaired(page);
    e = checkPage(*layout, page.data(), repaired.data());
    QCOMPARE(e.state, PageEcc::State::Corrected);
    QCOMPARE(e.corrected, 1u);
    QCOMPARE(e.flipOffset, 300u);
    QCOMPARE(e.flipBit, std::uint8_t(6));
    // Undoes the flip by hand, 0x40 being bit 6, so the whole repaired copy can be compared and a
    // change anywhere else in it would be found.
    page[300] ^= 0x40;
    QVERIFY(repaired == page);

    chip.flipStoredBit(2, 5, 0);
    // The last data byte, 511 or 2047, is in another step than byte 5. Each step has one flip, so
    // corrected counts both.
    chip.flipStoredBit(2, data - 1, 7);
    e = checkPage(*layout, chip.page(2).data());
    QCOMPARE(e.state, PageEcc::State::Corrected);
    QCOMPARE(e.corrected, 2u);

    chip.flipStoredBit(3, 10, 1);
    chip.flipStoredBit(3, 11, 1);
    e = checkPage(*layout, chip.page(3).data());
    QCOMPARE(e.state, PageEcc::State::Uncorrectable);
    QCOMPARE(e.uncorrectable, 1u);

    e = checkPage(*layout, chip.page(4).data()); // block 1: never written
    QCOMPARE(e.state, PageEcc::State::Clean);
    QVERIFY(e.erased);

    // positions holds offsets within the spare area, hence the data size added in front. No data
    // bit is wrong, so the page counts as corrected without a flip to report, and the repaired
    // copy must have its code byte restored as well.
    chip.flipStoredBit(0, data + layout->positions[2], 4);
    page = chip.page(0);
    repaired = page;
    e = checkPage(*layout, page.data(), repaired.data());
    QCOMPARE(e.state, PageEcc::State::Corrected);
    QVERIFY(!e.hasFlip);
    QVERIFY(repaired == clean);
}

// Creates a core application only, so the tests need no display. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestNandHealth)
#include "tst_nandhealth.moc"
