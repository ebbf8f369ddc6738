// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/NandTestRig.h"

#include "link/NandChipSet.h"
#include "link/NandOperations.h"

#include <QtTest>

using namespace nandtest;

namespace {

enum class Op { ReadBlock, Erase, ProgramBlock, ReadMarkers };

// A chip whose times were learned at the typical values: one status read
// after each program and erase.
NandBusyTimes learnedTimes()
{
    NandBusyTimes times;
    for (NandBusyTimes::Kind *kind : {&times.program, &times.erase}) {
        kind->learning = 0;
        kind->learnedUs = kind->typicalUs;
    }
    return times;
}

// Both chips' blocks of a step of the chip set.
NandSetStep bothBlocks(std::uint32_t block1, std::uint32_t block2)
{
    NandSetStep step;
    step.on[0] = step.on[1] = true;
    step.block[0] = block1;
    step.block[1] = block2;
    return step;
}

bool readPair(ProgrammerLink &link, const NandChipGeometry &g1, std::uint32_t block1, Bytes &into1,
              const NandChipGeometry &g2, std::uint32_t block2, Bytes &into2)
{
    NandChipSet set({g1, g2});
    std::uint8_t *const into[2] = {into1.data(), into2.data()};
    return set.read(link, bothBlocks(block1, block2), into);
}

struct Geo
{
    std::uint16_t pageSize;
    std::uint32_t pagesPerBlock;
    std::uint32_t blockCount;
    bool bigBlock;
};

} // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Geo)

class TestNandOps : public QObject
{
    Q_OBJECT

private slots:
    void commandSequences_data();
    void commandSequences();
    void eraseIsByteExact();
    void roundTrip_data();
    void roundTrip();
    void pairReadFillsEverySlot();
    void pairProgramAndEraseInLockstep();
    void failingBlockSetsStatusBit_data();
    void failingBlockSetsStatusBit();
    void cancelledReadReportsFailure();
    void programPacedByTheChip_data();
    void programPacedByTheChip();
    void identificationSequences_data();
    void identificationSequences();
    void readIdIsByteExact();
    void identificationAgainstSimulatedChips();
    void markersReadFromTheSpareArea_data();
    void markersReadFromTheSpareArea();
};

void TestNandOps::commandSequences_data()
{
    QTest::addColumn<Geo>("geo");
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<Op>("op");
    QTest::addColumn<std::uint32_t>("block");
    // For a block program, the page (within the block) and byte that hold the
    // only non-0xFF value; -1 for an all-0xFF block.
    QTest::addColumn<int>("dataPage");
    QTest::addColumn<int>("dataIndex");
    // Tokens of the first page (reads) or of the whole operation.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("repeats");

    const Geo small2k{512, 2, 1024, false};        // 2048 pages
    const Geo small128k{512, 32, 4096, false};     // 131072 pages
    const Geo big64k{2048, 64, 1024, true};        // 65536 pages
    const Geo big32kRaw{2112, 64, 512, true};      // 32768 pages
    const Geo small32k{512, 32, 1024, false};      // 32768 pages

    QTest::newRow("small-block read: one column byte, no confirm")
        << small2k << false << Op::ReadBlock << 5u << 0 << 0
        << QStringList{"1:C00", "1:A 00 0A 00", "1:R512", "1:C00", "1:A 00 0B 00", "1:R512"} << 1;
    QTest::newRow("small-block read of a 131072-page chip names the whole row")
        << small128k << false << Op::ReadBlock << 3000u << 0 << 0
        << QStringList{"1:C00", "1:A 00 00 77 01", "1:R512"} << 32;
    QTest::newRow("big-block read, 65536 pages: three row bytes and confirm")
        << big64k << false << Op::ReadBlock << 1u << 0 << 0
        << QStringList{"1:C00", "1:A 00 00 40 00 00", "1:C30", "1:R2048"} << 64;
    QTest::newRow("big-block raw read on NAND 2")
        << big32kRaw << true << Op::ReadBlock << 3u << 0 << 0
        << QStringList{"2:C00", "2:A 00 00 C0 00", "2:C30", "2:R2112"} << 64;
    QTest::newRow("erase block 3 of 512 blocks: two row bytes")
        << Geo{2048, 64, 512, true} << false << Op::Erase << 3u << 0 << 0
        << QStringList{"1:C60", "1:A C0 00", "1:CD0", "1:C70", "1:R1"} << 1;
    QTest::newRow("erase block 3 of 1024 blocks: three row bytes")
        << big64k << false << Op::Erase << 3u << 0 << 0
        << QStringList{"1:C60", "1:A C0 00 00", "1:CD0", "1:C70", "1:R1"} << 1;
    QTest::newRow("erase on NAND 2")
        << big64k << true << Op::Erase << 3u << 0 << 0
        << QStringList{"2:C60", "2:A C0 00 00", "2:CD0", "2:C70", "2:R1"} << 1;
    QTest::newRow("big-block page with one byte at index 5")
        << big64k << false << Op::ProgramBlock << 2u << 1 << 5
        << QStringList{"1:C80", "1:A 05 00 81 00 00", "1:W1@AB", "1:C10", "1:C70", "1:R1"} << 1;
    QTest::newRow("small-block page with one byte at index 5, NAND 2")
        << small32k << true << Op::ProgramBlock << 2u << 1 << 5
        << QStringList{"2:C80", "2:A 05 41 00", "2:W1@AB", "2:C10", "2:C70", "2:R1"} << 1;
    // One column byte cannot reach beyond the first half of a small page: the
    // run starts at column 0 instead (leading 0xFF bytes change nothing).
    QTest::newRow("small-block page with its only byte in the second half")
        << small32k << false << Op::ProgramBlock << 2u << 1 << 300
        << QStringList{"1:C80", "1:A 00 41 00", "1:W301@FF", "1:C10", "1:C70", "1:R1"} << 1;
    QTest::newRow("all-0xFF block sends no cycle")
        << big64k << false << Op::ProgramBlock << 2u << -1 << 0 << QStringList{} << 1;
    // The marker reads take one byte of the spare area per page: big pages
    // at column 2048, small pages through the spare pointer at its byte 5,
    // which is pointed back at the page's start afterwards.
    QTest::newRow("markers of a big-block chip: spare byte 0 of pages 0 and 1")
        << big64k << false << Op::ReadMarkers << 3u << 0 << 0
        << QStringList{"1:C00", "1:A 00 08 C0 00 00", "1:C30", "1:R1",
                       "1:C00", "1:A 00 08 C1 00 00", "1:C30", "1:R1"} << 1;
    QTest::newRow("markers of a small-block chip on NAND 2: spare byte 5")
        << small32k << true << Op::ReadMarkers << 3u << 0 << 0
        << QStringList{"2:C50", "2:A 05 60 00", "2:R1", "2:C50", "2:A 05 61 00", "2:R1", "2:C00"} << 1;
}

void TestNandOps::commandSequences()
{
    QFETCH(Geo, geo);
    QFETCH(bool, nand2);
    QFETCH(Op, op);
    QFETCH(std::uint32_t, block);
    QFETCH(int, dataPage);
    QFETCH(int, dataIndex);
    QFETCH(QStringList, expected);
    QFETCH(int, repeats);

    ProgrammerLink link;
    auto rec = std::make_shared<RecordingTransport>();
    link.setTransport(rec);
    QVERIFY(link.OpenBoard());
    const NandChipGeometry target{nandChipAt(nand2), std::uint16_t(geo.pageSize), geo.pagesPerBlock, geo.blockCount, geo.bigBlock};

    std::uint8_t status = 0xEE;
    Bytes buffer(std::size_t(geo.pageSize) * geo.pagesPerBlock, 0xFF);
    NandBusyTimes times = learnedTimes();
    switch (op) {
    case Op::ReadBlock:
        QVERIFY(ReadNandBlock(link, target, block, buffer.data()));
        break;
    case Op::Erase:
        rec->answer = 0xC0;
        status = EraseNandBlock(link, target, block, times);
        QCOMPARE(status, std::uint8_t(0xC0));
        break;
    case Op::ReadMarkers:
        QVERIFY(ReadNandBadBlockMarkers(link, target, block, 1, buffer.data()));
        break;
    case Op::ProgramBlock:
        if (dataPage >= 0)
            buffer[std::size_t(dataPage) * geo.pageSize + dataIndex] = 0xAB;
        rec->answer = 0xC0;
        status = ProgramNandBlock(link, target, block, buffer.data(), times).status;
        QCOMPARE(status, dataPage >= 0 ? std::uint8_t(0xC0) : std::uint8_t(0));
        break;
    }
    link.CloseBoard();

    const QStringList tokens = decodeNand(rec->sent);
    QCOMPARE(tokens.size(), expected.size() * repeats);
    QCOMPARE(tokens.mid(0, expected.size()), expected);
    if (op == Op::ReadBlock)
        QVERIFY(!tokens.contains(QString(nand2 ? "2:C30" : "1:C30")) || geo.bigBlock);
}

// The whole stream of one erase, byte for byte: configuration, the lines of
// NAND 2 and the wait of a chip that was seen to erase in 2 ms.
void TestNandOps::eraseIsByteExact()
{
    ProgrammerLink link;
    auto rec = std::make_shared<RecordingTransport>();
    link.setTransport(rec);
    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo2{nandChipAt(true), std::uint16_t(2048), 64, 512, true};
    rec->answer = 0xC1;
    NandBusyTimes times = learnedTimes();
    QCOMPARE(EraseNandBlock(link, geo2, 3, times), std::uint8_t(0xC1));
    link.CloseBoard();

    Bytes expected = {0x05, 0x8A,             // period 10, 8-bit, upper lane
                      0x07, 0x10, 0x1E,       // outputs CLE|ALE|GP4|WP|CE of NAND 2
                      0x06, 0x00, 0x06,       // WP|CE: deselected
                      0x06, 0x00, 0x04,       // WP: selected
                      0x06, 0x00, 0x14, 0x03, 0x01, 0x00, 0x60,
                      0x06, 0x00, 0x0C, 0x03, 0x01, 0x00, 0xC0, 0x03, 0x01, 0x00, 0x00,
                      0x06, 0x00, 0x14, 0x03, 0x01, 0x00, 0xD0,
                      0x06, 0x00, 0x04};
    // 2000 us and a sixteenth: 102000 ticks.
    for (int i = 0; i < 400; ++i)
        expected.insert(expected.end(), {0x09, 0xFF});
    expected.insert(expected.end(), {0x06, 0x00, 0x14, 0x03, 0x01, 0x00, 0x70, 0x04, 0x01, 0x00});
    expected.insert(expected.end(), {0x06, 0x00, 0x06}); // WP|CE: deselected again
    QCOMPARE(rec->sent, expected);
}

void TestNandOps::roundTrip_data()
{
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<bool>("bigBlock");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<std::uint32_t>("blockCount");
    for (bool nand2 : {false, true})
        for (bool big : {false, true})
            for (bool raw : {false, true})
                QTest::addRow("NAND %d, %s, %s", nand2 ? 2 : 1, big ? "big" : "small", raw ? "raw" : "data")
                    << nand2 << big << raw << 1024u;
    // Large enough that a two-byte page read row would name the wrong page.
    QTest::newRow("small-block chip of 131072 pages") << false << false << false << 4096u;
}

void TestNandOps::roundTrip()
{
    QFETCH(bool, nand2);
    QFETCH(bool, bigBlock);
    QFETCH(bool, raw);
    QFETCH(std::uint32_t, blockCount);

    ProgrammerLink link;
    const sim::NandChip::Geometry g = bigBlock ? bigChip(blockCount, 64) : smallChip(blockCount, 32);
    SimRig rig(link, g, g);
    sim::NandChip &chip = rig.chip(nand2 ? 1 : 0);
    sim::NandChip &other = rig.chip(nand2 ? 0 : 1);
    const std::uint32_t dataBytes = chip.dataBytesPerPage();
    const std::uint32_t pageSize = raw ? chip.fullPageSize() : dataBytes;
    const std::uint32_t block = blockCount - 3;

    // Random pages, a blank page, and pages with blank edges.
    Bytes image = randomBytes(std::size_t(pageSize) * g.pagesPerBlock, blockCount + nand2 * 2 + raw);
    std::fill_n(image.begin() + pageSize * 2, pageSize, 0xFF);
    std::fill_n(image.begin() + pageSize * 3, 40, 0xFF);
    std::fill_n(image.begin() + pageSize * 4 - 7, 7, 0xFF);
    std::fill_n(image.begin() + pageSize * 5, 300, 0xFF);

    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo{nandChipAt(nand2), std::uint16_t(std::uint16_t(pageSize)), g.pagesPerBlock, g.blockCount, bigBlock};
    QCOMPARE(EraseNandBlock(link, geo, block) & 1, 0);
    QVERIFY(!ProgramNandBlock(link, geo, block, image.data()).failed());
    Bytes back(image.size(), 0x00);
    QVERIFY(ReadNandBlock(link, geo, block, back.data()));
    link.CloseBoard();

    QVERIFY(back == image);
    QCOMPARE(chip.protocolErrors(), 0u);
    QCOMPARE(chip.programCommands(), g.pagesPerBlock - 1); // the blank page is skipped
    QCOMPARE(other.programCommands() + other.eraseCommands() + other.pageLoads(), 0u);
    QCOMPARE(other.storedBlocks(), std::size_t(0));
    // Without raw the spare areas stay erased; only this block holds memory.
    for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
        const Bytes stored = chip.page(block * g.pagesPerBlock + p);
        QVERIFY(std::equal(stored.begin(), stored.begin() + pageSize, image.begin() + p * pageSize));
        QVERIFY(std::all_of(stored.begin() + pageSize, stored.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
    QCOMPARE(chip.storedBlocks(), std::size_t(1));
}

void TestNandOps::pairReadFillsEverySlot()
{
    ProgrammerLink link;
    SimRig rig(link, bigChip(1024, 64), smallChip(1024, 32));
    const std::uint32_t size1 = rig.nand1->fullBlockSize();
    const std::uint32_t size2 = rig.nand2->fullBlockSize();
    const Bytes content1 = randomBytes(size1, 11);
    const Bytes content2 = randomBytes(size2, 12);
    rig.nand1->fillBlock(700, content1.data(), size1);
    rig.nand2->fillBlock(9, content2.data(), size2);

    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo1{nandChipAt(false), std::uint16_t(2112), 64, 1024, true};
    const NandChipGeometry geo2{nandChipAt(true), std::uint16_t(528), 32, 1024, false};
    Bytes pair1(size1, 0xFF), pair2(size2, 0xFF);
    QVERIFY(readPair(link, geo1, 700, pair1, geo2, 9, pair2));
    // The link is left parked with both chips deselected.
    QCOMPARE(link.lastBusConfig(), std::uint8_t(0x25));
    QCOMPARE(rig.board->gpOutputLevels(), std::uint16_t(0x060C));
    Bytes single1(size1, 0xFF), single2(size2, 0xFF);
    QVERIFY(ReadNandBlock(link, geo1, 700, single1.data()));
    QVERIFY(ReadNandBlock(link, geo2, 9, single2.data()));
    link.CloseBoard();

    QVERIFY(pair1 == content1);
    QVERIFY(pair2 == content2);
    QVERIFY(pair1 == single1);
    QVERIFY(pair2 == single2);
    QCOMPARE(rig.nand1->pageLoads(), 128u);
    QCOMPARE(rig.nand2->pageLoads(), 64u);
    QCOMPARE(rig.nand1->protocolErrors() + rig.nand2->protocolErrors(), 0u);
    QVERIFY2(!rig.board->hasProtocolError(), rig.board->protocolError().c_str());

    // Steps 0-31 read both chips, steps 32-63 NAND 1 alone; no cycle of one
    // chip travels on the other's lane.
    ProgrammerLink recorded;
    auto rec = std::make_shared<RecordingTransport>();
    recorded.setTransport(rec);
    QVERIFY(recorded.OpenBoard());
    QVERIFY(readPair(recorded, geo1, 700, pair1, geo2, 9, pair2));
    recorded.CloseBoard();
    const QStringList tokens = decodeNand(rec->sent);
    const QStringList step0{"1:C00", "1:A 00 00 00 AF 00", "1:C30", "2:C00", "2:A 00 20 01", "1:R2112", "2:R528"};
    QCOMPARE(tokens.mid(0, step0.size()), step0);
    const QStringList last{"1:C00", "1:A 00 00 3F AF 00", "1:C30", "1:R2112"};
    QCOMPARE(tokens.mid(tokens.size() - last.size()), last);
    QCOMPARE(tokens.filter("1:R").size(), 64);
    QCOMPARE(tokens.filter("2:R").size(), 32);
    QVERIFY(tokens.filter("!lane").isEmpty());
}

// Two chips alike take one erase, one program and one read side by side:
// each chip's command, rows and data reach it on its own lane, blank pages
// leave their chip out, and each status is read by its own ready bit.
void TestNandOps::pairProgramAndEraseInLockstep()
{
    ProgrammerLink link;
    SimRig rig(link, bigChip(1024, 64), bigChip(1024, 64));
    rig.transport->setTransferGaps(false);
    const Bytes old1 = randomBytes(rig.nand1->fullBlockSize(), 21);
    const Bytes old2 = randomBytes(rig.nand2->fullBlockSize(), 22);
    rig.nand1->fillBlock(5, old1.data(), old1.size());
    rig.nand2->fillBlock(900, old2.data(), old2.size());
    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo1{nandChipAt(false), std::uint16_t(2112), 64, 1024, true};
    const NandChipGeometry geo2{nandChipAt(true), std::uint16_t(2112), 64, 1024, true};
    NandChipSet set({geo1, geo2});
    QVERIFY(set.sideBySide());
    set.times(0) = set.times(1) = learnedTimes();
    std::uint8_t status[2] = {0, 0};
    set.erase(link, bothBlocks(5, 900), status);
    QCOMPARE(status[0], std::uint8_t(0xC0));
    QCOMPARE(status[1], std::uint8_t(0xC0));
    QCOMPARE(rig.nand1->protocolErrors() + rig.nand2->protocolErrors(), 0u);
    QCOMPARE(rig.nand1->storedBlocks() + rig.nand2->storedBlocks(), std::size_t(0));

    Bytes image1 = randomBytes(2112 * 64, 23);
    Bytes image2 = randomBytes(2112 * 64, 24);
    std::fill_n(image1.begin() + 3 * 2112, 2112, 0xFF);       // blank on NAND 1 only
    std::fill_n(image2.begin() + 4 * 2112 + 100, 2012, 0xFF); // a short page on NAND 2
    NandProgramResult result[2];
    const std::uint8_t *const images[2] = {image1.data(), image2.data()};
    set.program(link, bothBlocks(5, 900), images, result);
    // Read back side by side: both pages of a step load together and travel
    // in shared 16-bit cycles.
    Bytes read1(image1.size(), 0), read2(image2.size(), 0);
    const std::uint32_t loads = rig.nand1->pageLoads();
    std::uint8_t *const reads[2] = {read1.data(), read2.data()};
    QVERIFY(set.read(link, bothBlocks(5, 900), reads));
    link.CloseBoard();
    QVERIFY(read1 == image1);
    QVERIFY(read2 == image2);
    QCOMPARE(rig.nand1->pageLoads() - loads, 64u);
    QCOMPARE(rig.nand2->pageLoads(), 64u);
    QVERIFY(!result[0].failed());
    QVERIFY(!result[1].failed());
    QCOMPARE(rig.nand1->protocolErrors(), 0u);
    QCOMPARE(rig.nand2->protocolErrors(), 0u);
    QCOMPARE(rig.nand1->busyAccesses() + rig.nand2->busyAccesses(), 0u);
    QCOMPARE(rig.nand1->programCommands(), 63u);
    QCOMPARE(rig.nand2->programCommands(), 64u);
    QVERIFY(rig.nand1->block(5) == image1);
    QVERIFY(rig.nand2->block(900) == image2);
}

void TestNandOps::failingBlockSetsStatusBit_data()
{
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<bool>("eraseFails");
    QTest::addColumn<bool>("programFails");
    QTest::newRow("healthy") << false << false << false;
    QTest::newRow("erase fails, NAND 1") << false << true << false;
    QTest::newRow("program fails, NAND 1") << false << false << true;
    QTest::newRow("erase fails, NAND 2") << true << true << false;
    QTest::newRow("program fails, NAND 2") << true << false << true;
}

void TestNandOps::failingBlockSetsStatusBit()
{
    QFETCH(bool, nand2);
    QFETCH(bool, eraseFails);
    QFETCH(bool, programFails);

    ProgrammerLink link;
    SimRig rig(link, smallChip(), smallChip());
    sim::NandChip &chip = rig.chip(nand2 ? 1 : 0);
    if (eraseFails)
        chip.setEraseFails(7);
    if (programFails)
        chip.setProgramFails(7);
    const Bytes image = randomBytes(512 * 32, 3);

    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo{nandChipAt(nand2), std::uint16_t(512), 32, 1024, false};
    const std::uint8_t erase = EraseNandBlock(link, geo, 7);
    const std::uint8_t program = ProgramNandBlock(link, geo, 7, image.data()).status;
    link.CloseBoard();

    QCOMPARE(erase & 1, eraseFails ? 1 : 0);
    QCOMPARE(program & 1, programFails ? 1 : 0);
    QCOMPARE(chip.eraseCommands(), 1u);
    QCOMPARE(chip.programCommands(), 32u);
    QCOMPARE(chip.protocolErrors(), 0u);
}

// Program waits learn the chip, on a board without transfer gaps: the first
// pages poll the status and find the chip's own time, the block after them
// waits that time and reads its statuses back at once. A chip slower than
// its longest time fails, as a failing page does; a chip that slows down
// after its time was learned is found busy, waited out and its ignored pages
// sent again. No page counts as written unless a status with the ready bit
// came after it.
void TestNandOps::programPacedByTheChip_data()
{
    QTest::addColumn<int>("slowdown");
    QTest::addColumn<int>("laterSlowdown");
    QTest::addColumn<bool>("programFails");
    QTest::addColumn<bool>("fails");
    QTest::newRow("at its pace") << 1 << 1 << false << false;
    QTest::newRow("failing page") << 1 << 1 << true << true;
    QTest::newRow("twice as slow") << 2 << 2 << false << false;
    QTest::newRow("three times as slow") << 3 << 3 << false << false;
    QTest::newRow("slower than its longest time") << 5 << 5 << false << true;
    QTest::newRow("slows down once learned") << 1 << 2 << false << false;
}

void TestNandOps::programPacedByTheChip()
{
    QFETCH(int, slowdown);
    QFETCH(int, laterSlowdown);
    QFETCH(bool, programFails);
    QFETCH(bool, fails);
    ProgrammerLink link;
    SimRig rig(link, bigChip(), bigChip());
    rig.transport->setTransferGaps(false);
    if (programFails)
        rig.nand1->setProgramFails(8);
    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo{nandChipAt(false), std::uint16_t(2112), 64, 1024, true};
    const Bytes image = randomBytes(2112 * 64, 9);
    NandBusyTimes times;
    rig.nand1->setSlowdown(std::uint32_t(slowdown));
    QCOMPARE(EraseNandBlock(link, geo, 7, times) & 1, 0);
    QCOMPARE(EraseNandBlock(link, geo, 8, times) & 1, 0);
    // Learned to within a step of the chip's time; a chip slower than twice
    // the typical time counts as slow as its longest time.
    if (slowdown <= 2) {
        QVERIFY(times.erase.learnedUs >= 2000u * slowdown);
        QVERIFY(times.erase.learnedUs <= 2000u * slowdown + 60);
    } else if (slowdown == 3) {
        QCOMPARE(times.erase.learnedUs, times.erase.longestUs);
    }
    QVERIFY(!ProgramNandBlock(link, geo, 7, image.data(), times).failed() || slowdown == 5);
    if (slowdown <= 2) {
        QCOMPARE(times.program.learning, 0u);
        QVERIFY(times.program.learnedUs >= 200u * slowdown);
        QVERIFY(times.program.learnedUs <= 200u * slowdown + 8);
    } else if (slowdown == 3) {
        QCOMPARE(times.program.learnedUs, times.program.longestUs);
    }
    rig.nand1->setSlowdown(std::uint32_t(laterSlowdown));

    const auto readsBefore = rig.transport->readCalls();
    const auto writesBefore = rig.transport->writeCalls();
    QCOMPARE(ProgramNandBlock(link, geo, 8, image.data(), times).failed(), fails);
    link.CloseBoard();
    if (slowdown == laterSlowdown && slowdown <= 3) {
        QCOMPARE(rig.transport->readCalls() - readsBefore, 1u);
        QCOMPARE(rig.transport->writeCalls() - writesBefore, 1u);
        QCOMPARE(rig.nand1->busyAccesses(), 0u);
        QCOMPARE(rig.nand1->protocolErrors(), 0u);
    } else if (slowdown != laterSlowdown) {
        // Found busy: the pages after it reached a busy chip, which ignored
        // them, and were sent again once it was ready.
        QVERIFY(rig.nand1->busyAccesses() > 0);
        QVERIFY(times.program.learnedUs >= 400u);
    }
    if (!fails)
        QVERIFY(rig.nand1->block(8) == image);
}

void TestNandOps::cancelledReadReportsFailure()
{
    ProgrammerLink link;
    SimRig rig(link, smallChip(), smallChip());
    auto cutting = std::make_shared<RecordingTransport>(rig.transport);
    cutting->canceller = &link;
    cutting->cancelAtRead = 1;
    link.setTransport(cutting);

    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo1{nandChipAt(false), std::uint16_t(512), 32, 1024, false};
    Bytes buffer(512 * 32, 0xFF);
    QVERIFY(!ReadNandBlock(link, geo1, 1, buffer.data()));
    // The read stopped at the cancelled page instead of going through the block.
    QVERIFY(rig.nand1->pageLoads() < 32u);
    // The chip was left deselected.
    QCOMPARE(rig.board->gpOutputLevels() & 0x0008, 0x0008);
    link.CloseBoard();
}


enum class IdOp { Reset, ReadId, Signature, ParameterPage };
Q_DECLARE_METATYPE(IdOp)

void TestNandOps::identificationSequences_data()
{
    QTest::addColumn<IdOp>("op");
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("reset") << IdOp::Reset << false << QStringList{"1:CFF"};
    QTest::newRow("READ ID") << IdOp::ReadId << false << QStringList{"1:C90", "1:A 00", "1:R8"};
    QTest::newRow("ONFI signature on NAND 2") << IdOp::Signature << true << QStringList{"2:C90", "2:A 20", "2:R4"};
    QTest::newRow("parameter page, three copies") << IdOp::ParameterPage << false
                                                  << QStringList{"1:CEC", "1:A 00", "1:R768"};
}

void TestNandOps::identificationSequences()
{
    QFETCH(IdOp, op);
    QFETCH(bool, nand2);
    QFETCH(QStringList, expected);

    ProgrammerLink link;
    auto rec = std::make_shared<RecordingTransport>();
    link.setTransport(rec);
    QVERIFY(link.OpenBoard());
    Bytes buffer(768, 0);
    const NandChipSelect chip = nandChipAt(nand2);
    switch (op) {
    case IdOp::Reset:
        ResetNandChip(link, chip);
        break;
    case IdOp::ReadId:
        QVERIFY(ReadNandId(link, chip, 0x00, buffer.data(), 8));
        break;
    case IdOp::Signature:
        QVERIFY(ReadNandId(link, chip, 0x20, buffer.data(), 4));
        break;
    case IdOp::ParameterPage:
        QVERIFY(ReadNandParameterPage(link, chip, buffer.data(), 768));
        break;
    }
    link.CloseBoard();
    QCOMPARE(decodeNand(rec->sent), expected);
}

// The whole stream of READ ID on NAND 1: its lines, its lane, the wait before
// the ID bytes, and the chip deselected afterwards.
void TestNandOps::readIdIsByteExact()
{
    ProgrammerLink link;
    auto rec = std::make_shared<RecordingTransport>();
    link.setTransport(rec);
    QVERIFY(link.OpenBoard());
    rec->answer = 0x5A;
    Bytes id(5, 0);
    QVERIFY(ReadNandId(link, NandChipSelect::Nand1, 0x00, id.data(), 5));
    link.CloseBoard();
    QCOMPARE(id, Bytes(5, 0x5A));
    const Bytes expected = {0x05, 0x0A,                   // period 10, 8-bit, lower lane
                            0x07, 0x1F, 0x00,             // outputs CLE|ALE|GP4|WP|CE of NAND 1
                            0x06, 0x0C, 0x00,             // WP|CE: deselected
                            0x06, 0x04, 0x00,             // WP: selected
                            0x06, 0x05, 0x00, 0x03, 0x01, 0x00, 0x90, // command 0x90
                            0x06, 0x06, 0x00, 0x03, 0x01, 0x00, 0x00, // address 0x00
                            0x06, 0x04, 0x00,             // release
                            0x09, 0xFF,                   // wait
                            0x04, 0x05, 0x00,             // five ID bytes
                            0x06, 0x0C, 0x00};            // deselected
    QCOMPARE(rec->sent, expected);
}

// Both chips on one board: each answers its own ID, an ONFI chip its
// signature and parameter page copies, and the damaged copy reads damaged.
void TestNandOps::identificationAgainstSimulatedChips()
{
    ProgrammerLink link;
    sim::NandChip::Geometry onfiChip = bigChip();
    onfiChip.onfi = true;
    SimRig rig(link, smallChip(), onfiChip);
    rig.chip(1).setDamagedParameterPages(1);
    QVERIFY(link.OpenBoard());

    for (int c = 0; c < 2; ++c) {
        const NandChipSelect chip = nandChipAt(c);
        ResetNandChip(link, chip);
        Bytes id(rig.chip(c).idBytes().size(), 0);
        QVERIFY(ReadNandId(link, chip, 0x00, id.data(), std::uint32_t(id.size())));
        QCOMPARE(id, rig.chip(c).idBytes());
        Bytes signature(4, 0);
        QVERIFY(ReadNandId(link, chip, 0x20, signature.data(), 4));
        QCOMPARE(signature == Bytes({'O', 'N', 'F', 'I'}), c == 1);
    }
    // A short read shows whether the wait before it covered the chip's load
    // time (a long one outlasts it on its own).
    Bytes head(4, 0);
    QVERIFY(ReadNandParameterPage(link, NandChipSelect::Nand2, head.data(), 4));
    QCOMPARE(head, Bytes({'O', 'N', 'F', 'I'}));
    Bytes pages(768, 0);
    QVERIFY(ReadNandParameterPage(link, NandChipSelect::Nand2, pages.data(), 768));
    const Bytes &page = rig.chip(1).parameterPage();
    QVERIFY(!std::equal(page.begin(), page.end(), pages.begin()));
    QVERIFY(std::equal(page.begin(), page.end(), pages.begin() + 256));
    QVERIFY(std::equal(page.begin(), page.end(), pages.begin() + 512));
    link.CloseBoard();
    QCOMPARE(rig.chip(0).protocolErrors(), 0u);
    QCOMPARE(rig.chip(1).protocolErrors(), 0u);
    QCOMPARE(rig.chip(1).busyAccesses(), 0u);
}

QTEST_GUILESS_MAIN(TestNandOps)
#include "tst_nandops.moc"

void TestNandOps::markersReadFromTheSpareArea_data()
{
    QTest::addColumn<bool>("nand2");
    QTest::addColumn<bool>("bigBlock");
    QTest::addColumn<std::uint32_t>("pagesPerBlock");
    QTest::newRow("NAND 1, big pages") << false << true << 64u;
    QTest::newRow("NAND 2, small pages") << true << false << 32u;
    QTest::newRow("one page per block") << false << true << 1u;
}

// Against simulated chips with marked blocks: only the marked blocks read a
// byte other than 0xFF, a written block does not look marked, and each block
// costs two page loads and two bytes, not two pages.
void TestNandOps::markersReadFromTheSpareArea()
{
    QFETCH(bool, nand2);
    QFETCH(bool, bigBlock);
    QFETCH(std::uint32_t, pagesPerBlock);

    ProgrammerLink link;
    const sim::NandChip::Geometry g{pagesPerBlock, 256, bigBlock};
    SimRig rig(link, g, g);
    sim::NandChip &chip = rig.chip(nand2 ? 1 : 0);
    for (std::uint32_t b : {0u, 7u, 255u})
        chip.setFactoryBad(b);
    // Data everywhere but the marker byte: written blocks are not bad.
    const Bytes written = randomBytes(chip.fullBlockSize(), 5);
    Bytes unmarked(written);
    for (std::uint32_t p = 0; p < 2 && p < pagesPerBlock; ++p)
        unmarked[std::size_t(p) * chip.fullPageSize() + chip.dataBytesPerPage() + (bigBlock ? 0 : 5)] = 0xFF;
    chip.fillBlock(8, unmarked.data(), unmarked.size());

    QVERIFY(link.OpenBoard());
    const NandChipGeometry geo{nandChipAt(nand2), std::uint16_t(chip.fullPageSize()), pagesPerBlock, 256, bigBlock};
    Bytes markers(2 * 256, 0x11);
    const std::uint64_t readBefore = rig.transport->bytesRead();
    QVERIFY(ReadNandBadBlockMarkers(link, geo, 0, 256, markers.data()));
    const std::uint64_t bytesRead = rig.transport->bytesRead() - readBefore;
    // Reads after the scan start at the page's first byte again.
    Bytes block(chip.fullBlockSize(), 0x00);
    QVERIFY(ReadNandBlock(link, geo, 8, block.data()));
    link.CloseBoard();

    const std::uint32_t pages = std::min(pagesPerBlock, 2u);
    for (std::uint32_t b = 0; b < 256; ++b) {
        const bool marked = b == 0 || b == 7 || b == 255;
        QCOMPARE(markers[2 * b], std::uint8_t(marked ? 0x00 : 0xFF));
        QCOMPARE(markers[2 * b + 1], std::uint8_t(marked && pages == 2 ? 0x00 : 0xFF));
    }
    QVERIFY(block == unmarked);
    QCOMPARE(chip.pageLoads(), 256 * pages + pagesPerBlock);
    QCOMPARE(bytesRead, std::uint64_t(256 * pages));
    QCOMPARE(chip.protocolErrors(), 0u);
    QCOMPARE(rig.chip(nand2 ? 0 : 1).pageLoads(), 0u);
}
