// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The simulated NAND chip driven directly through its bus interface, for what
// the link's own operations never do on purpose.
#include "sim/NandChip.h"

#include <QtTest>

#include <vector>

namespace {

using sim::NandChip;

// Drives one chip the way the board would: line levels, then cycles.
struct Driver
{
    // The chip must outlive the driver, whose destructor still calls it.
    NandChip &chip;
    std::uint16_t cle, ale, wp, ce;
    unsigned shift;
    // The board clock; a millisecond passes before every cycle unless a test
    // holds it still, so the chip is done with each step before the next.
    std::uint64_t ticks = 0;
    // When false, tick() leaves ticks alone, so a test can place the clock on an exact tick.
    bool clockRuns = true;

    explicit Driver(NandChip &c, bool nand2)
        : chip(c)
        , cle(nand2 ? 0x1000 : 0x0001), ale(nand2 ? 0x0800 : 0x0002)
        , wp(nand2 ? 0x0400 : 0x0004), ce(nand2 ? 0x0200 : 0x0008)
        , shift(nand2 ? 8 : 0)
    {
        // The chip keeps a pointer to this object's own ticks member, so a Driver must not be
        // copied or moved while in use. The destructor withdraws the pointer.
        chip.setClock(&ticks);
    }
    ~Driver() { chip.setClock(nullptr); }
    void tick()
    {
        // Adds 240000 ticks. At the 48 ticks per microsecond used in the busy test that is 5 ms,
        // longer than the 2000 microseconds of an erase.
        if (clockRuns)
            ticks += 48000 * 5;
    }

    // The other chip's CE stays high: it is deselected throughout.
    void lines(std::uint16_t levels) { chip.gpLinesChanged(levels | (ce == 0x0008 ? 0x0200 : 0x0008)); }
    // Shifts the byte onto the chip's half of the 16-bit bus. The caller must have set the lines
    // first, since they decide whether the byte is a command, an address or data.
    void write(std::uint8_t v)
    {
        const std::uint16_t w = std::uint16_t(v << shift);
        tick();
        chip.writeCycles(0, false, &w, 1);
    }
    // WP is active low, so it is held high here to permit program and erase.
    void cmd(std::uint8_t v) { lines(cle | wp); write(v); }
    void addr(std::initializer_list<std::uint8_t> bytes)
    {
        lines(ale | wp);
        for (auto b : bytes)
            write(b);
    }
    // Sends the bytes as one burst after a single clock step, unlike addr(), which steps before
    // each byte.
    void data(const std::vector<std::uint8_t> &bytes)
    {
        lines(wp);
        std::vector<std::uint16_t> words;
        for (auto b : bytes)
            words.push_back(std::uint16_t(b << shift));
        tick();
        chip.writeCycles(0, false, words.data(), std::uint32_t(words.size()));
    }
    // The words start out as the background pattern, so a lane the chip does not drive keeps that
    // pattern and can be checked.
    std::vector<std::uint16_t> read(std::uint32_t n, std::uint16_t background = 0xA55A)
    {
        lines(wp);
        std::vector<std::uint16_t> words(n, background);
        tick();
        chip.readCycles(0, false, words.data(), n);
        return words;
    }
    std::uint8_t status()
    {
        // Leaves the chip in status mode, so a test has to send a new command before it can read
        // page data again.
        cmd(0x70);
        std::uint16_t w = 0;
        tick();
        chip.readCycles(0, false, &w, 1);
        return std::uint8_t(w >> shift);
    }
};

} // namespace

// Each test builds its own chip and, where it needs bus cycles, a Driver for the same lane; the
// lane given to both must agree. Results are checked through bus reads, the stored bytes and the
// chip's counters, which add up over a test.
class TestNandChip : public QObject
{
    Q_OBJECT

private slots:
    void programOnlyClearsBitsAndEraseRestores();
    void readDrivesOnlyItsLaneWhileSelected();
    void unstableBlockReadsDifferently();
    void storageIsSparse();
    void hostErrorsAreCounted();
    void busyChipTakesOnlyStatusAndReset_data();
    void busyChipTakesOnlyStatusAndReset();
};

void TestNandChip::programOnlyClearsBitsAndEraseRestores()
{
    NandChip chip(NandChip::Lane::Nand2, {64, 1024, true});
    Driver d(chip, true);
    // The same bytes are programmed twice without an erase. Bits can only go from 1 to 0, so the
    // result is 0xF0 & 0x3C = 0x30.
    for (std::uint8_t value : {std::uint8_t(0xF0), std::uint8_t(0x3C)}) {
        d.cmd(0x80);
        d.addr({0x10, 0x00, 0x41, 0x00, 0x00}); // column 16, row 65
        d.data({value, value});
        d.cmd(0x10);
        QCOMPARE(d.status(), std::uint8_t(0xC0));
    }
    QCOMPARE(chip.page(65)[16], std::uint8_t(0x30));
    QCOMPARE(chip.page(65)[17], std::uint8_t(0x30));
    // The byte before the start column stays erased, which shows that the column address was
    // honoured.
    QCOMPARE(chip.page(65)[15], std::uint8_t(0xFF));

    d.cmd(0x60);
    // An erase takes row bytes without a column. Row 0x40 = 64 is the first page of block 1, which
    // also holds page 65.
    d.addr({0x40, 0x00, 0x00});
    d.cmd(0xD0);
    QCOMPARE(d.status(), std::uint8_t(0xC0));
    QCOMPARE(chip.page(65)[16], std::uint8_t(0xFF));
    // An erased block is dropped from storage instead of being kept as 0xFF bytes.
    QCOMPARE(chip.storedBlocks(), std::size_t(0));
    QCOMPARE(chip.eraseCommands(), 1u);
    QCOMPARE(chip.programCommands(), 2u);
    QCOMPARE(chip.protocolErrors(), 0u);
}

void TestNandChip::readDrivesOnlyItsLaneWhileSelected()
{
    NandChip chip(NandChip::Lane::Nand1, {32, 1024, false});
    std::vector<std::uint8_t> block(chip.fullBlockSize());
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 7);
    chip.fillBlock(2, block.data(), block.size());
    Driver d(chip, false);

    // Small-block read: no confirm; column 4 of page 64 (block 2, page 0).
    d.cmd(0x00);
    d.addr({0x04, 0x40, 0x00});
    const auto words = d.read(3);
    // The byte at column 4 is 4 * 7 = 0x1C, giving 0xA51C. The upper 0xA5 is left from the
    // background, because NAND 1 drives the low lane alone.
    QCOMPARE(words[0], std::uint16_t(0xA500 | std::uint8_t(4 * 7)));
    QCOMPARE(words[2], std::uint16_t(0xA500 | std::uint8_t(6 * 7)));

    // Deselected, the chip leaves the bus alone.
    chip.gpLinesChanged(0x0004 | 0x0008);
    std::uint16_t w = 0x1234;
    chip.readCycles(0, false, &w, 1);
    QCOMPARE(w, std::uint16_t(0x1234));
}

void TestNandChip::unstableBlockReadsDifferently()
{
    NandChip chip(NandChip::Lane::Nand1, {32, 1024, false});
    chip.setUnstable(5);
    Driver d(chip, false);
    // The row is a single byte, enough for the rows used here, 4 * 32 = 128 and 5 * 32 = 160.
    auto readPage = [&](std::uint8_t row) {
        d.cmd(0x00);
        d.addr({0x00, row, 0x00});
        return d.read(chip.fullPageSize());
    };
    const auto stableA = readPage(4 * 32), stableB = readPage(4 * 32);
    QVERIFY(stableA == stableB);
    const auto first = readPage(5 * 32), second = readPage(5 * 32);
    QVERIFY(first != second);
}

void TestNandChip::storageIsSparse()
{
    // 1 Gbit of data: 1024 blocks of 64 pages of 2048 bytes.
    NandChip chip(NandChip::Lane::Nand1, {64, 1024, true});
    const std::vector<std::uint8_t> bytes(100, 0x00);
    chip.fillBlock(1023, bytes.data(), bytes.size());
    QCOMPARE(chip.storedBlocks(), std::size_t(1));
    QCOMPARE(chip.block(1023)[99], std::uint8_t(0x00));
    // The fill covers bytes 0 to 99; the rest of the block reads as erased.
    QCOMPARE(chip.block(1023)[100], std::uint8_t(0xFF));
    QCOMPARE(chip.block(0)[0], std::uint8_t(0xFF));
    // Reading block 0 above must not have created storage for it.
    QCOMPARE(chip.storedBlocks(), std::size_t(1));
}

void TestNandChip::hostErrorsAreCounted()
{
    NandChip chip(NandChip::Lane::Nand1, {32, 1024, false});
    Driver d(chip, false);
    d.cmd(0x60);
    d.addr({0x00, 0x00, 0x01}); // row 65536 of a 32768-page chip
    d.cmd(0xD0);
    // Bit 0 of the status is the fail flag.
    QCOMPARE(d.status() & 1, 1);
    QCOMPARE(chip.protocolErrors(), 1u);

    d.cmd(0x10); // confirm without setup
    QCOMPARE(chip.protocolErrors(), 2u);

    // Program with WP low: refused.
    d.cmd(0x80);
    d.addr({0x00, 0x00, 0x00});
    d.data({0x00});
    // Passes CLE without WP, so the confirm is sent by hand: cmd() would raise WP again.
    d.lines(d.cle); // WP low
    d.write(0x10);
    QCOMPARE(chip.protocolErrors(), 3u);
    QCOMPARE(chip.page(0)[0], std::uint8_t(0xFF));
}

// The simulated chip needs no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestNandChip)
#include "tst_nandchip.moc"

void TestNandChip::busyChipTakesOnlyStatusAndReset_data()
{
    QTest::addColumn<int>("operation"); // 0 program, 1 erase, 2 big-block page load
    QTest::addColumn<int>("busyMicros");
    QTest::newRow("program: tPROG") << 0 << 200;
    QTest::newRow("erase: tBERS") << 1 << 2000;
    QTest::newRow("page load: tR") << 2 << 25;
}

void TestNandChip::busyChipTakesOnlyStatusAndReset()
{
    QFETCH(int, operation);
    QFETCH(int, busyMicros);
    NandChip chip(NandChip::Lane::Nand1, {64, 1024, true});
    Driver d(chip, false);
    if (operation == 0) {
        d.cmd(0x80);
        d.addr({0x00, 0x00, 0x41, 0x00, 0x00});
        d.data({0x12});
        d.cmd(0x10);
    } else if (operation == 1) {
        d.cmd(0x60);
        d.addr({0x40, 0x00, 0x00});
        d.cmd(0xD0);
    } else {
        d.cmd(0x00);
        d.addr({0x00, 0x00, 0x41, 0x00, 0x00});
        d.cmd(0x30);
    }
    // From here on, bus cycles no longer advance the clock, so the accesses below all happen at
    // the same tick.
    d.clockRuns = false;
    const std::uint64_t started = d.ticks;
    // One tick before the operation ends. For the program row that is 200 * 48 - 1 = 9599 ticks
    // after the confirm.
    d.ticks = started + std::uint64_t(busyMicros) * 48 - 1;
    QVERIFY(chip.busy());
    // Anything but status and reset is ignored and counted.
    QCOMPARE(d.read(2, 0xA55A), (std::vector<std::uint16_t>{0xA55A, 0xA55A}));
    d.cmd(0x80);
    d.addr({0x00});
    // Accesses are counted per cycle: two reads, one command and one address byte make 4.
    QCOMPARE(chip.busyAccesses(), 4u);
    QCOMPARE(d.status(), std::uint8_t(0x80)); // ready bit clear

    // The chip is ready on the exact tick at which the busy time is over.
    d.ticks = started + std::uint64_t(busyMicros) * 48;
    QVERIFY(!chip.busy());
    QCOMPARE(d.status(), std::uint8_t(0xC0));
    // Still 4, so the status commands and reads were not counted, and the refused accesses do not
    // appear as protocol errors either.
    QCOMPARE(chip.busyAccesses(), 4u);
    QCOMPARE(chip.protocolErrors(), 0u);
}
