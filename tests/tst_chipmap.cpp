// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/ChipMap.h"
#include "jobs/nand/NandBlankCheckThread.h"
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nand/NandVerifyThread.h"
#include "jobs/nor/NorVerifyThread.h"

#include "tests/support/NandTestRig.h"
#include "tests/support/NorTestRig.h"
#include "tests/support/TestLink.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a job handed out: its result, and the map its updates make when
// applied in order, as a window applies them.
struct MapRun
{
    JobResult result;
    ChipMap live;
    // Counts the updates received, so a test can tell batches from one signal per block.
    int updates = 0;
};

// Runs a job to its end while this thread keeps an event loop going. The slots are queued and run
// in the calling thread, so run is never touched by the job's thread, and updates are applied in
// the order they were sent.
MapRun runJob(FlasherThread *job)
{
    MapRun run;
    // Receiver for the lambdas. It lives in the calling thread, which is where queued calls are
    // delivered, and its destruction on return cuts the connections that refer to run.
    QObject context;
    QEventLoop loop;
    QObject::connect(job, &FlasherThread::chipMapChanged, &context,
                     [&](const ChipMapUpdate &update) {
                         ++run.updates;
                         run.live.apply(update);
                     },
                     Qt::QueuedConnection);
    QObject::connect(job, &FlasherThread::resultReady, &context, [&](const JobResult &r) { run.result = r; },
                     Qt::QueuedConnection);
    // finished comes after the job's other signals and is queued behind them, so the loop quits
    // once the earlier updates and the result have been handled.
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    job->start();
    loop.exec();
    // Carries out deletions that were posted but not yet processed, so a job that scheduled its
    // own is gone before the test takes its rig apart.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

// Turns a chip's cells into one string, so a whole map can be compared at a glance. The enum value
// is the index into the letters: a state added or moved in BlockState needs the same change there.
QString statesOf(const ChipMap &map, int chip)
{
    const ChipMap::Chip *c = map.find(chip);
    if (!c)
        return QStringLiteral("<none>");
    // One letter a cell: . not reached, g good, e erased, B factory bad,
    // c corrected, u unstable, d differs, F failed, U uncorrectable.
    static const char letters[] = ".geBcudFU";
    QString s;
    for (BlockState state : c->states)
        s += QLatin1Char(letters[int(state)]);
    return s;
}

// QVERIFY and QCOMPARE return from this helper, not from its caller. A failed write is recorded as
// a failure, but the calling test goes on.
void writeFile(const QString &name, const Bytes &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// A small-page chip with 32 pages per block. The range includes its end block. With raw the tests
// use files of 528 bytes per page, spare area included; without it, 512.
NandChipParams nandChip(std::uint32_t blocks, std::uint32_t start, std::uint32_t end, bool raw)
{
    NandChipParams c;
    c.enabled = 1;
    c.pagesPerBlock = 32;
    c.blockCount = blocks;
    c.blockStart = start;
    c.blockEnd = end;
    c.bigBlock = 0;
    c.raw = raw;
    return c;
}

} // namespace

class TestChipMap : public QObject
{
    Q_OBJECT

private slots:
    void strongerStateWins_data();
    void strongerStateWins();
    void countsFollowTheCells();
    void norCellsFollowTheEraseBlocks();
    void hugeChipIsMappedFromItsRange();
    void batchJoinsNeighbouringMarks();

    void nandVerifyMapsEveryFinding();
    void nandDumpOfAPairMarksBadAndUnstableBlocks();
    void nandFlashAndEraseMarkFailedBlocks_data();
    void nandFlashAndEraseMarkFailedBlocks();
    void nandBlankCheckTellsErasedFromWritten();
    void norVerifyMarksEraseBlocks();

private:
    // Shared by the tests, which keep apart by using different file names; the directory is
    // removed together with the test object.
    QTemporaryDir dir;
};

void TestChipMap::strongerStateWins_data()
{
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<int>("kept");
    using S = BlockState;
    QTest::newRow("one") << QList<int>{int(S::Good)} << int(S::Good);
    QTest::newRow("erased over good") << QList<int>{int(S::Good), int(S::Erased)} << int(S::Erased);
    QTest::newRow("unstable then differs") << QList<int>{int(S::Unstable), int(S::Differs)} << int(S::Differs);
    QTest::newRow("good does not hide differs") << QList<int>{int(S::Differs), int(S::Good)} << int(S::Differs);
    QTest::newRow("failed over factory bad") << QList<int>{int(S::Failed), int(S::FactoryBad)} << int(S::Failed);
    QTest::newRow("corrected over factory bad") << QList<int>{int(S::FactoryBad), int(S::Corrected)} << int(S::Corrected);
    // The strongest mark stands in the middle, so neither keeping the first nor keeping the last
    // would pass.
    QTest::newRow("uncorrectable over all")
        << QList<int>{int(S::Failed), int(S::Uncorrectable), int(S::Differs)} << int(S::Uncorrectable);
}

void TestChipMap::strongerStateWins()
{
    QFETCH(QList<int>, marks);
    QFETCH(int, kept);
    ChipMap map;
    // Chip 1 with four blocks, a range starting at block 0, 1024 bytes per block and 32 pages per
    // block. The marks below go to cell 2, one cell long.
    map.addChip(nandMapLayout(1, 4, 0, 1024, 32));
    for (int m : marks)
        map.mark(1, 2, 1, BlockState(m));
    QCOMPARE(int(map.find(1)->states[2]), kept);
    QCOMPARE(int(map.find(1)->states[1]), int(BlockState::NotReached));
}

// Of 10 + 6 = 16 cells, six are marked good and one of those turns unstable, leaving 5. Two of the
// five differing marks fall inside chip 2, and 16 - 5 - 1 - 2 = 8 were not reached.
void TestChipMap::countsFollowTheCells()
{
    ChipMap map;
    map.addChip(nandMapLayout(2, 10, 0, 1024, 32));
    map.addChip(nandMapLayout(1, 6, 0, 1024, 32));
    // A pair stands NAND 1, NAND 2 whatever order the job laid them out in.
    QCOMPARE(map.chips().front().layout.chip, 1);
    map.mark(1, 0, 6, BlockState::Good);
    map.mark(2, 8, 5, BlockState::Differs); // past the end: cut at the chip's last cell
    map.mark(1, 3, 1, BlockState::Unstable);
    map.mark(3, 0, 1, BlockState::Failed); // no such chip
    const auto counts = map.counts();
    QCOMPARE(counts[std::size_t(BlockState::Good)], 5u);
    QCOMPARE(counts[std::size_t(BlockState::Unstable)], 1u);
    QCOMPARE(counts[std::size_t(BlockState::Differs)], 2u);
    QCOMPARE(counts[std::size_t(BlockState::NotReached)], 8u);
    QCOMPARE(counts[std::size_t(BlockState::Failed)], 0u);
    // A chip laid out again starts afresh.
    map.addChip(nandMapLayout(1, 6, 0, 1024, 32));
    QCOMPARE(map.counts()[std::size_t(BlockState::Good)], 0u);
}

void TestChipMap::norCellsFollowTheEraseBlocks()
{
    ChipMapLayout nor;
    nor.chip = 0;
    // Addresses and sizes are parallel lists, and cellCount is their length. The jump from 0x6000
    // to 0x10000 is deliberate: it gives the lookup an address that no block covers.
    nor.addresses = {0x0, 0x2000, 0x4000, 0x10000};
    nor.sizes = {0x2000, 0x2000, 0x2000, 0x10000};
    nor.cellCount = 4;
    QCOMPARE(nor.cellOf(0x0), 0);
    QCOMPARE(nor.cellOf(0x3fff), 1);
    QCOMPARE(nor.cellOf(0x6000), -1); // between the listed blocks
    // The last byte of the last block, 0x10000 + 0x10000 - 1. One further is outside the chip and
    // yields -1.
    QCOMPARE(nor.cellOf(0x1ffff), 3);
    QCOMPARE(nor.cellOf(0x20000), -1);
    QCOMPARE(nor.offsetOf(3), 0x10000u);

    // For NAND, cellOf takes a block number and not a byte address, while offsetOf multiplies by
    // the block size: cell 2 starts at 0x8400.
    const ChipMapLayout nand = nandMapLayout(1, 100, 0, 0x4200, 32);
    QCOMPARE(nand.cellOf(99), 99);
    QCOMPARE(nand.cellOf(100), -1);
    QCOMPARE(nand.offsetOf(2), 2u * 0x4200);
}

void TestChipMap::hugeChipIsMappedFromItsRange()
{
    // 2^30 blocks of one page: the whole chip would take a gigabyte.
    const ChipMapLayout layout = nandMapLayout(1, 1u << 30, 5000, 528, 1);
    QCOMPARE(layout.firstBlock, 5000u);
    // The cell count stops at MaxCells, so the map begins at the range's first block instead of
    // block 0. Cell and block numbers then differ by 5000, which cellOf and placeOf convert in
    // opposite directions.
    QCOMPARE(layout.cellCount, ChipMap::MaxCells);
    QCOMPARE(layout.cellOf(5000), 0);
    QCOMPARE(layout.cellOf(4999), -1);
    QCOMPARE(layout.placeOf(1), 5001u);
}

void TestChipMap::batchJoinsNeighbouringMarks()
{
    ChipMapBatch batch;
    for (std::uint32_t b = 0; b < 1000; ++b)
        batch.mark(1, b, 1, b == 500 ? BlockState::Differs : BlockState::Good);
    batch.mark(2, 1000, 1, BlockState::Good); // another chip: a run of its own
    const ChipMapUpdate update = batch.take();
    // Runs are blocks 0 to 499, block 500, blocks 501 to 999, and the other chip's block. That
    // last mark continues both the numbering and the state, so the chip number alone must separate
    // it.
    QCOMPARE(update.runs.size(), std::size_t(4));
    QCOMPARE(update.runs[0].cellCount, 500u);
    QCOMPARE(update.runs[2].firstCell, 501u);
    QCOMPARE(update.runs[2].cellCount, 499u);
    QVERIFY(batch.isEmpty());
}

// Verifies two simulated chips that hold three kinds of finding between them. Blocks outside the
// range stay unmarked although they contain data.
void TestChipMap::nandVerifyMapsEveryFinding()
{
    ProgrammerLink &link = testLink();
    nandtest::SimRig rig(link, nandtest::smallChip(64), nandtest::smallChip(64));
    // 32 pages of 512 data and 16 spare bytes, 16896 in all; the raw files use the same layout.
    const std::uint32_t blockBytes = 32 * 528;
    // Both chips hold data in blocks 0 to 15; the verify covers 2 to 13.
    Bytes image[2];
    for (int c = 0; c < 2; ++c) {
        image[c] = nandtest::randomBytes(std::size_t(16) * blockBytes, 7 + c);
        // The maker's mark stays in the spare area's sixth byte of a page,
        // 0xFF everywhere else so no other block reads as marked.
        for (std::uint32_t b = 0; b < 16; ++b)
            for (std::uint32_t p = 0; p < 2; ++p)
                image[c][b * blockBytes + p * 528 + 512 + 5] = 0xFF;
        for (std::uint32_t b = 0; b < 16; ++b)
            rig.chip(c).fillBlock(b, image[c].data() + std::size_t(b) * blockBytes, blockBytes);
    }
    // NAND 1: block 4 marked bad by the maker, block 6 reads unstably;
    // NAND 2: block 9 differs from its file.
    Bytes marked = rig.chip(0).block(4);
    // Clearing the mark in the first page is enough to make the block factory bad. The file keeps
    // 0xFF there.
    marked[512 + 5] = 0x00;
    rig.chip(0).fillBlock(4, marked.data(), marked.size());
    rig.nand1->setUnstable(6);
    Bytes file[2];
    // The files hold the verified range alone: 12 blocks, from block 2 up to but not including 14.
    for (int c = 0; c < 2; ++c)
        file[c] = Bytes(image[c].begin() + 2 * blockBytes, image[c].begin() + 14 * blockBytes);
    // Block 9 of the chip is block 7 of the file, because the file starts at block 2.
    file[1][(9 - 2) * blockBytes + 100] ^= 0x10;
    const QString name = dir.filePath(QStringLiteral("verify.bin"));
    writeFile(name, file[0]);
    // The second chip's data is expected beside the first file, under the same name with ".1"
    // added.
    writeFile(name + QStringLiteral(".1"), file[1]);

    NandJobParams params;
    params.chip[0] = nandChip(64, 2, 13, true);
    params.chip[1] = nandChip(64, 2, 13, true);
    CommonOptions options;
    options.Reads = 3;
    const MapRun run = runJob(new NandVerifyThread(link, name, options, params));
    // Detaches the link from the simulated chips while they still exist; the rig is destroyed when
    // the test returns, but the link is only borrowed by reference.
    link.setTransport(nullptr);

    const QString notReached(50, QLatin1Char('.'));
    QCOMPARE(statesOf(run.result.map, 1), QStringLiteral("..ggBguggggggg") + notReached);
    QCOMPARE(statesOf(run.result.map, 2), QStringLiteral("..gggggggdgggg") + notReached);
    // The window's map, made from the updates alone, is the result's.
    QCOMPARE(statesOf(run.live, 1), statesOf(run.result.map, 1));
    QCOMPARE(statesOf(run.live, 2), statesOf(run.result.map, 2));
    // 24 blocks are verified on the two chips, so fewer than ten updates show that the marks
    // travel in batches.
    QVERIFY2(run.updates < 10, qPrintable(QString::number(run.updates)));
    QCOMPARE(run.result.map.find(1)->layout.blockBytes, blockBytes);
}

void TestChipMap::nandDumpOfAPairMarksBadAndUnstableBlocks()
{
    ProgrammerLink &link = testLink();
    nandtest::SimRig rig(link, nandtest::smallChip(16), nandtest::smallChip(16));
    Bytes marked(528, 0xFF);
    marked[512 + 5] = 0x00;
    rig.nand2->fillBlock(2, marked.data(), marked.size());
    rig.nand1->setUnstable(5);
    NandJobParams params;
    // The ranges differ in length on purpose: blocks 8 and 9 are dumped from NAND 2 alone, and
    // NAND 1 must show them as not reached.
    params.chip[0] = nandChip(16, 0, 7, true);
    params.chip[1] = nandChip(16, 0, 9, true);
    CommonOptions options;
    options.Verify = 1; // two reads of each block, compared
    const MapRun run = runJob(new NandDumpThread(link, dir.filePath(QStringLiteral("dump.bin")), options, params));
    link.setTransport(nullptr);
    QCOMPARE(statesOf(run.result.map, 1), QStringLiteral("gggggugg........"));
    QCOMPARE(statesOf(run.result.map, 2), QStringLiteral("ggBggggggg......"));
    QCOMPARE(statesOf(run.live, 2), statesOf(run.result.map, 2));
}

void TestChipMap::nandFlashAndEraseMarkFailedBlocks_data()
{
    QTest::addColumn<bool>("pair");
    QTest::newRow("one chip") << false;
    // Both chips alike: flashed, verified and erased side by side.
    QTest::newRow("a pair") << true;
}

// Flashes and then erases the same chips. The order matters: an erase without effect can be
// noticed in blocks 6 and 2 because the flash has just written them.
void TestChipMap::nandFlashAndEraseMarkFailedBlocks()
{
    QFETCH(bool, pair);
    ProgrammerLink &link = testLink();
    nandtest::SimRig rig(link, nandtest::smallChip(32), nandtest::smallChip(32));
    rig.nand1->setProgramFails(3);
    rig.nand1->setEraseFails(5);
    rig.nand2->setProgramFails(1);
    NandJobParams params;
    params.chip[0] = nandChip(32, 0, 7, false);
    if (pair)
        params.chip[1] = nandChip(32, 0, 7, false);
    const QString name = dir.filePath(QStringLiteral("flash.bin"));
    writeFile(name, nandtest::randomBytes(std::size_t(8) * 32 * 512, 3));
    writeFile(name + QStringLiteral(".1"), nandtest::randomBytes(std::size_t(8) * 32 * 512, 4));
    CommonOptions options;
    options.Verify = 1;
    const MapRun flash = runJob(new NandFlashThread(link, name, options, params));
    // Block 3 takes no program (its verify finds it differing too: failed wins).
    QCOMPARE(statesOf(flash.result.map, 1), QStringLiteral("gggFgFgg") + QString(24, QLatin1Char('.')));
    QCOMPARE(statesOf(flash.live, 1), statesOf(flash.result.map, 1));
    if (pair) {
        QCOMPARE(statesOf(flash.result.map, 2), QStringLiteral("gFgggggg") + QString(24, QLatin1Char('.')));
        QCOMPARE(statesOf(flash.live, 2), statesOf(flash.result.map, 2));
    }

    // An erase that reports success but leaves the block written failed too.
    rig.nand1->setEraseIneffective(6);
    rig.nand2->setEraseIneffective(2);
    const MapRun erase = runJob(new NandEraseThread(link, options, params));
    link.setTransport(nullptr);
    // Block 3 only refuses programming and erases normally. Blocks 5 and 6 fail, one by its
    // reported status and one by what is left in it.
    QCOMPARE(statesOf(erase.result.map, 1), QStringLiteral("eeeeeFFe") + QString(24, QLatin1Char('.')));
    if (pair)
        QCOMPARE(statesOf(erase.result.map, 2), QStringLiteral("eeFeeeee") + QString(24, QLatin1Char('.')));
}

void TestChipMap::nandBlankCheckTellsErasedFromWritten()
{
    ProgrammerLink &link = testLink();
    nandtest::SimRig rig(link, nandtest::smallChip(16), nandtest::smallChip(16));
    const Bytes data(512, 0x12);
    rig.nand2->fillBlock(1, data.data(), data.size());
    NandJobParams params;
    // chip[0] keeps its defaults and takes no part, so the map must have no entry for NAND 1 at
    // all, not an entry of unreached cells.
    params.chip[1] = nandChip(16, 0, 3, false);
    const MapRun run = runJob(new NandBlankCheckThread(link, CommonOptions(), params));
    link.setTransport(nullptr);
    QVERIFY(!run.result.map.find(1));
    // The block holding data is marked good, not erased: in this job's map "g" stands for a block
    // that was read and found written.
    QCOMPARE(statesOf(run.result.map, 2), QStringLiteral("egee") + QString(12, QLatin1Char('.')));
}

// The cells are erase blocks of unequal size, so an address must be matched to its block and not
// divided by a fixed size.
void TestChipMap::norVerifyMarksEraseBlocks()
{
    ProgrammerLink &link = testLink();
    // 8 x 8 KiB, 126 x 64 KiB, 8 x 8 KiB; the range covers the first 16
    // blocks of it.
    nortest::NorRig rig(link, nortest::bootBlockChip());
    const Bytes chip = nortest::randomBytes(rig.chip().sizeBytes(), 11);
    rig.load(chip);
    NorJobParams params;
    params.deviceSizeLog2 = 23;
    params.chipCount = 1;
    params.regions.regionCount = 3;
    params.regions.region[0] = {0x2000, 8};
    params.regions.region[1] = {0x10000, 126};
    params.regions.region[2] = {0x2000, 8};
    params.rangeStart = 0;
    // One past the last byte: 8 × 0x2000 + 8 × 0x10000 = 0x90000, which ends on a block boundary.
    params.rangeEnd = 0x90000;
    params.writeMethod = 0;
    params.bufferedMaxBytes = 64;
    Bytes file(chip.begin(), chip.begin() + 0x90000);
    // 0x6011 lies in the block from 0x6000 to 0x7FFF, cell 3.
    file[0x2000 * 3 + 17] ^= 0x01; // the fourth 8 KiB block
    file[0x30000 + 5] ^= 0x80;     // the 64 KiB block at 0x30000
    const QString name = dir.filePath(QStringLiteral("nor.bin"));
    writeFile(name, file);
    CommonOptions options;
    options.Double = 1;
    const MapRun run = runJob(new NorVerifyThread(link, name, options, params));
    link.setTransport(nullptr);
    // The map has the range's 16 blocks, not the chip's 142. Cell 8 starts at 0x10000, so the
    // change at 0x30005 belongs to cell 10.
    QCOMPARE(statesOf(run.result.map, 0), QStringLiteral("gggdggggggdggggg"));
    QCOMPARE(run.result.map.find(0)->layout.addresses.at(9), 0x20000u);
    QCOMPARE(statesOf(run.live, 0), statesOf(run.result.map, 0));
}

// Creates the application object that the event loop in runJob depends on.
QTEST_MAIN(TestChipMap)
#include "tst_chipmap.moc"
