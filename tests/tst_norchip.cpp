// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The simulated NOR chip on its own, driven through its bus-device methods.
#include "sim/IntelNorChip.h"
#include "sim/NorChip.h"

#include <QtTest>

#include <vector>

using sim::IntelNorChip;
using sim::NorChip;
using Words = std::vector<std::uint16_t>;

namespace {

// Region entries are block size in bytes and block count, lowest address first: 8 x 0x2000 + 126 x
// 0x10000 + 8 x 0x2000 = 0x800000 bytes, 8 MiB. Commands take bus units instead, so on an x16 chip
// the block at byte 0x2000 is addressed as unit 0x1000.
NorChip::Geometry bootBlocks(NorChip::Width width = NorChip::Width::X16)
{
    NorChip::Geometry g;
    g.width = width;
    g.regions = {{0x2000, 8}, {0x10000, 126}, {0x2000, 8}};
    return g;
}

// The board clock the chips run on. The helpers let a second pass before
// each access, so every program or erase is over by the next one unless a
// test drives the chip directly.
std::uint64_t boardTicks = 0;
// 48 ticks make one microsecond, the factor the busy-time tests multiply by.
constexpr std::uint64_t TicksPerSecond = 48000000;

// Hands the chip a pointer to the shared counter, so moving boardTicks moves time for every chip
// set up this way. The counter is not put back between tests, so timing checks must measure from a
// saved start value.
template <class Chip>
Chip &onClock(Chip &chip)
{
    chip.setClock(&boardTicks);
    return chip;
}

// One bus cycle. The clock moves before the write and then stands still, so an operation started
// by this write is still running when the helper returns.
void write(sim::BusDevice &chip, std::uint32_t address, std::uint16_t value)
{
    boardTicks += TicksPerSecond;
    chip.writeCycles(address, false, &value, 1);
}

// The two cycles that must come before most AMD-style commands. The base is ORed in, so its low
// bits have to be clear: 0x8000 gives 0x8555 and 0x82AA.
void unlock(NorChip &chip, std::uint32_t base = 0)
{
    write(chip, base | 0x555, 0xAA);
    write(chip, base | 0x2AA, 0x55);
}

// Reads n consecutive units at one moment in time. lines is what the data lines held beforehand;
// an x8 chip replaces only the low byte, so the default of 0 leaves the upper byte zero.
Words read(sim::BusDevice &chip, std::uint32_t address, std::uint32_t n, std::uint16_t lines = 0)
{
    Words w(n, lines);
    boardTicks += TicksPerSecond;
    chip.readCycles(address, true, w.data(), n);
    return w;
}

// Six write cycles, of which the last picks the block. unit is the block's first bus unit, not its
// byte address. Nothing waits here, so the caller finds the chip busy.
void eraseBlock(NorChip &chip, std::uint32_t unit)
{
    unlock(chip, unit);
    write(chip, unit | 0x555, 0x80);
    unlock(chip, unit);
    write(chip, unit, 0x30);
}

// Polls like the link does until two reads agree; returns the polls needed.
int pollUntilDone(NorChip &chip, std::uint32_t unit, int most = 1000)
{
    // Each round moves the clock by 10 ms, so the default limit of 1000 rounds covers ten
    // simulated seconds.
    for (int polls = 1; polls <= most; ++polls) {
        boardTicks += TicksPerSecond / 100;
        // Both reads go to the same unit. While the chip is busy its toggle bit makes them differ;
        // once they agree the operation has ended, whether or not it did anything.
        std::uint16_t w[2] = {0, 0};
        chip.readCycles(unit, false, w, 2);
        if (w[0] == w[1])
            return polls;
    }
    // The chip never settled within the limit, as with a hanging erase.
    return -1;
}

// An Intel/Sharp chip of the same boot-block layout, on the clock.
struct IntelFixture
{
    IntelNorChip chip;
    explicit IntelFixture(NorChip::Width width = NorChip::Width::X16,
                          IntelNorChip::Options options = IntelNorChip::Options())
        : chip(bootBlocks(width), 0, options)
    {
        onClock(chip);
    }
    // The low byte of what a read at unit answers.
    int readByte(std::uint32_t unit) { return read(chip, unit, 1)[0] & 0xFF; }
    // Both cycles go to the same block. A second value of 0xD0 unlocks it, 0x01 locks it and 0x2F
    // locks it down; 0x77 is answered with a sequence error. Reads give status afterwards.
    void lockCommand(std::uint32_t unit, std::uint16_t second)
    {
        write(chip, unit, 0x60);
        write(chip, unit, second);
    }
};

// Locked needs no preparation, because blocks power up locked; the other states are reached by
// commands or by setters on the chip.
enum class Setup { Unlocked, Locked, LockedDown, VppLow, ProgramFault, EraseFault };
enum class Operation { WordProgram, BufferProgram, Erase, EraseNotConfirmed, BufferTooLarge };

} // namespace

// Lets these types travel through QVariant, which QTest::addColumn and QFETCH rely on. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(NorChip::Width)

class TestNorChip : public QObject
{
    Q_OBJECT

private slots:
    void cfiDescribesTheGeometry()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        const auto &q = chip.cfi();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(q.data() + 0x10), 3), QByteArray("QRY"));
        // The size is stored as a power of two: 2^23 bytes is 8 MiB.
        QCOMPARE(int(q[0x27]), 23); // 8 MiB
        QCOMPARE(int(q[0x28]), 2);  // x8/x16
        QCOMPARE(int(q[0x2A]), 6);  // 64-byte write buffer
        QCOMPARE(int(q[0x2C]), 3);
        // Four bytes per region, low byte first: block count minus one, then block size in units
        // of 256 bytes. 126 blocks of 0x10000 bytes become 125, 0 and 0x100, which is stored as 0,
        // 1.
        const std::vector<int> regions{7, 0, 0x20, 0, 125, 0, 0, 1, 7, 0, 0x20, 0};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(int(q[0x2D + i]), regions[i]);

        // A query answers with the table, one byte per bus address, and a
        // reset returns to the array.
        chip.fill(0x12);
        // The query command takes no unlock cycles.
        write(chip, 0x55, 0x98);
        QCOMPARE(read(chip, 0x10, 3), (Words{'Q', 'R', 'Y'}));
        write(chip, 0, 0xF0);
        QCOMPARE(read(chip, 0x10, 1), Words{0x1212});
    }

    // The erase takes 512 ms and polls are 10 ms apart, so the 51st poll at 510 ms still sees
    // toggling and the 52nd at 520 ms is the first to agree. The two direct reads in between leave
    // the clock alone and so do not shift that count.
    void eraseTogglesUntilDoneAndOnlyTouchesItsBlock()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        chip.fill(0x00);
        eraseBlock(chip, 0x1000); // second 8 KiB block: bytes 0x2000..0x3FFF
        QVERIFY(chip.busy());
        Words status(2, 0);
        // Called directly so that no time passes; the read helper would add a second and step over
        // the whole erase.
        chip.readCycles(0x1000, false, status.data(), 2);
        QVERIFY((status[0] ^ status[1]) & 0x40); // DQ6 toggles
        // Busy for the typical block erase time of its table: 2^9 ms.
        QCOMPARE(pollUntilDone(chip, 0x1000), 52);
        QVERIFY(!chip.busy());
        // The array is indexed by bytes. The checks sit on both sides of each block edge, so an
        // erase reaching one byte too far in either direction is caught.
        const auto &b = chip.bytes();
        QCOMPARE(int(b[0x1FFF]), 0x00);
        QCOMPARE(int(b[0x2000]), 0xFF);
        QCOMPARE(int(b[0x3FFF]), 0xFF);
        QCOMPARE(int(b[0x4000]), 0x00);
        QCOMPARE(chip.erasedBlocks(), std::vector<std::uint32_t>{0x2000});
    }

    // Faults are set by byte address while erases go to bus units: byte 0x10000 is unit 0x8000,
    // and byte 0x20000 is unit 0x10000.
    void eraseFaults()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        chip.fill(0x00);
        chip.setEraseFault(0x10000, NorChip::EraseFault::Ignore);
        chip.setEraseFault(0x20000, NorChip::EraseFault::Hang);

        eraseBlock(chip, 0x8000);
        QVERIFY(pollUntilDone(chip, 0x8000) > 0);
        QCOMPARE(int(chip.bytes()[0x10000]), 0x00); // reported done, nothing erased

        eraseBlock(chip, 0x10000);
        // All 1000 polls disagree, so even ten simulated seconds do not end this erase.
        QCOMPARE(pollUntilDone(chip, 0x10000), -1);
        QVERIFY(read(chip, 0x10000, 1)[0] & 0x20); // DQ5: exceeded time
        // A reset is what ends a hanging erase.
        write(chip, 0x10000, 0xF0);
        QVERIFY(!chip.busy());
        // The ignored erase counts as a command too, not only those that change the array.
        QCOMPARE(chip.eraseCommands(), 2u);
    }

    // Programming can only turn ones into zeros, so a second program of the same word leaves the
    // AND of both values: 0xF00F & 0x3C3C = 0x300C.
    void programmingClearsBitsOnly()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        unlock(chip);
        write(chip, 0x555, 0xA0);
        write(chip, 0x40, 0xF00F);
        unlock(chip);
        write(chip, 0x555, 0xA0);
        write(chip, 0x40, 0x3C3C);
        QCOMPARE(read(chip, 0x40, 1), Words{0x300C});
        // Double program needs an aligned pair of words.
        write(chip, 0x555, 0x50);
        write(chip, 0x42, 0x1111);
        write(chip, 0x43, 0x2222);
        // Starting at the odd unit 0x45 the words do not form an aligned pair, so neither is
        // stored. The five-word read covers 0x42 to 0x46 and finds only the first pair.
        write(chip, 0x555, 0x50);
        write(chip, 0x45, 0x3333);
        write(chip, 0x46, 0x4444);
        QCOMPARE(read(chip, 0x42, 5), (Words{0x1111, 0x2222, 0xFFFF, 0xFFFF, 0xFFFF}));
        QCOMPARE(chip.programCommands(), 4u);
    }

    // A program keeps the chip busy for the typical time its table states:
    // reads give status (DQ7 the complement of the data's), writes are
    // ignored and counted. A slowed chip takes a multiple of that time.
    void programsKeepTheChipBusy_data()
    {
        // Qt Test runs this function first, then runs the test of the same name without _data once
        // for each row.
        QTest::addColumn<int>("slowdown");
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<int>("busyMicros");
        QTest::newRow("word") << 1 << false << 16;
        QTest::newRow("buffer") << 1 << true << 64;
        QTest::newRow("buffer, three times slower") << 3 << true << 192;
    }
    // Checks the last busy tick and the first idle one. For a word that is 16 x 48 = 768 ticks
    // after the start: busy at 767, done at 768.
    void programsKeepTheChipBusy()
    {
        QFETCH(int, slowdown);
        QFETCH(bool, buffer);
        QFETCH(int, busyMicros);
        NorChip chip(bootBlocks());
        onClock(chip);
        chip.setSlowdown(std::uint32_t(slowdown));
        const Words data{0x1234, 0x0080};
        if (buffer) {
            unlock(chip);
            write(chip, 0x40, 0x25);
            // The count is sent as words minus one, so 1 announces two words.
            write(chip, 0x40, 1);
            chip.writeCycles(0x40, true, data.data(), 2);
            write(chip, 0x40, 0x29);
        } else {
            unlock(chip);
            write(chip, 0x555, 0xA0);
            // Uses the second data word at 0x41, so both ways of programming leave 0x0080 there
            // and share the checks below.
            write(chip, 0x41, data[1]);
        }
        // The helper moved the clock before the final write, so this is the exact tick at which
        // the program began.
        const std::uint64_t started = boardTicks;
        // Set directly, because the helpers' one-second step would jump past the end of the
        // program.
        boardTicks = started + std::uint64_t(busyMicros) * 48 - 1;
        QVERIFY(chip.busy());
        Words status(2, 0);
        chip.readCycles(0x41, false, status.data(), 2);
        QVERIFY((status[0] ^ status[1]) & 0x40);
        QCOMPARE(status[1] & 0x80, 0x00); // the data's DQ7 is set
        const std::uint16_t stray = 0xAA;
        // This would be the first unlock cycle on an idle chip. Here it must only raise the
        // counter.
        chip.writeCycles(0x555, false, &stray, 1);
        QCOMPARE(chip.writesWhileBusy(), 1u);

        boardTicks = started + std::uint64_t(busyMicros) * 48;
        QVERIFY(!chip.busy());
        // Array data comes back without a reset, and the same unit read twice no longer toggles.
        chip.readCycles(0x41, false, status.data(), 2);
        QCOMPARE(status, (Words{0x0080, 0x0080}));
        QCOMPARE(chip.writesWhileBusy(), 1u);
    }

    // The buffer holds 32 words and a page starts at each multiple of 32. 32 words from 0x20 end
    // at 0x3F and fit; 8 words from 0x3C would run to 0x43, past the edge at 0x40.
    void writeBufferMisuseAborts_data()
    {
        QTest::addColumn<int>("count");    // words announced
        QTest::addColumn<int>("start");    // first data word
        QTest::addColumn<bool>("aborts");
        QTest::newRow("whole page") << 32 << 0x20 << false;
        QTest::newRow("more than the buffer") << 33 << 0x20 << true;
        QTest::newRow("crosses a page") << 8 << 0x3C << true;
    }
    void writeBufferMisuseAborts()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(bool, aborts);
        NorChip chip(bootBlocks());
        onClock(chip);
        unlock(chip);
        write(chip, 0x20, 0x25);
        write(chip, 0x20, std::uint16_t(count - 1));
        Words data(count);
        // Each word differs, so a word stored in the wrong place shows up in the comparison.
        for (int i = 0; i < count; ++i)
            data[i] = std::uint16_t(0x100 + i);
        chip.writeCycles(start, true, data.data(), count);
        write(chip, start, 0x29);
        QCOMPARE(chip.aborted(), aborts);
        if (!aborts) {
            QCOMPARE(read(chip, start, count), data);
            return;
        }
        QVERIFY(read(chip, 0x20, 1)[0] & 0x02); // DQ1: write-buffer abort
        write(chip, 0, 0xF0);                   // a plain reset is not enough
        QVERIFY(chip.aborted());
        // Only the reset with unlock cycles in front leaves the aborted state.
        unlock(chip);
        write(chip, 0x555, 0xF0);
        QVERIFY(!chip.aborted());
        // Nothing from the aborted buffer reached the array, even where data had been sent for
        // this word.
        QCOMPARE(read(chip, 0x20, 1), Words{0xFFFF});
    }

    void chipsAnswerTheirOwnAddresses()
    {
        // Two x8 chips of 8 MiB one after another; the upper data lane is not
        // theirs and keeps what the lines held.
        NorChip first(bootBlocks(NorChip::Width::X8), 0);
        onClock(first);
        NorChip second(bootBlocks(NorChip::Width::X8), 0x800000);
        onClock(second);
        first.fill(0x11);
        second.fill(0x22);
        // Both chips see the same run from 0x7FFFF0 to 0x80000F and each fills in only its own
        // part: indexes 0 to 0x0F belong to the first, 0x10 to 0x1F to the second.
        Words w(0x20, 0xAB00);
        first.readCycles(0x7FFFF0, true, w.data(), 0x20);
        second.readCycles(0x7FFFF0, true, w.data(), 0x20);
        QCOMPARE(w[0x0F], std::uint16_t(0xAB11));
        QCOMPARE(w[0x10], std::uint16_t(0xAB22));

        // Unlock cycles outside a chip do not reach it.
        unlock(second, 0);
        write(second, 0x555, 0xA0);
        write(second, 0, 0x00);
        unlock(second, 0x800000);
        write(second, 0x800555, 0xA0);
        write(second, 0x800000, 0x00);
        QCOMPARE(int(second.bytes()[0]), 0x00);
        // Only the sequence with the chip's own base counts; the one sent to low addresses left no
        // trace.
        QCOMPARE(second.programCommands(), 1u);
    }

    void resetLineAndUnstableReads()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        write(chip, 0x55, 0x98);
        QVERIFY(chip.inQueryMode());
        // GP1 is bit 1 of the value: set in 0x000A, clear in 0x0008.
        chip.gpLinesChanged(0x000A); // GP1 high: nothing happens
        QVERIFY(chip.inQueryMode());
        chip.gpLinesChanged(0x0008); // GP1 low: reset
        QVERIFY(!chip.inQueryMode());

        // The range is in bytes: 0x100 to 0x10F are units 0x80 to 0x87, so 8 of the 32 words read
        // below must differ between the passes and the other 24 must not.
        chip.setUnstable(0x100, 0x10);
        const Words a = read(chip, 0x70, 0x20);
        const Words b = read(chip, 0x70, 0x20);
        QVERIFY(a != b);
        for (int i = 0; i < 0x20; ++i) {
            const bool unstable = (0x70 + i) * 2 >= 0x100 && (0x70 + i) * 2 < 0x110;
            QCOMPARE(a[i] != b[i], unstable);
        }
    }

    // AMD sectors marked protected answer 1 at their base + 2 in autoselect
    // and take neither erase nor program; their neighbours do.
    void protectedSectorsRefuseWrites()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        chip.setSectorProtected(0x10000, true); // units 0x8000..0xFFFF
        // Enters autoselect. The plain reset further down has to leave it again before the erases.
        unlock(chip);
        write(chip, 0x555, 0x90);
        QCOMPARE(read(chip, 0x8002, 1), Words{1});
        QCOMPARE(read(chip, 0x0002, 1), Words{0});
        QCOMPARE(read(chip, 0x10002, 1), Words{0});
        write(chip, 0, 0xF0);

        chip.fill(0x00);
        eraseBlock(chip, 0x8000);
        // A refused erase still comes to an end, so polling alone cannot tell it from a successful
        // one; the array bytes do.
        QVERIFY(pollUntilDone(chip, 0x8000) > 0);
        eraseBlock(chip, 0x10000);
        QVERIFY(pollUntilDone(chip, 0x10000) > 0);
        QCOMPARE(int(chip.bytes()[0x10000]), 0x00);
        QCOMPARE(int(chip.bytes()[0x20000]), 0xFF);

        // The block still holds zeros, which a program could not change visibly. Setting byte
        // 0x10010, which is unit 0x8008, to ones makes a wrongly accepted program show.
        const std::uint8_t ones[2] = {0xFF, 0xFF};
        chip.setBytes(0x10010, ones, 2);
        unlock(chip, 0x8000);
        write(chip, 0x8555, 0xA0);
        write(chip, 0x8008, 0x1234);
        QCOMPARE(read(chip, 0x8008, 1), Words{0xFFFF});
        // One refusal for the erase and one for the program.
        QCOMPARE(chip.protectedRefusals(), 2u);
    }

    void securedSiliconRegion_data()
    {
        QTest::addColumn<NorChip::Width>("width");
        QTest::newRow("x16") << NorChip::Width::X16;
        QTest::newRow("x8") << NorChip::Width::X8;
    }
    // The region lies over the start of the array while it is open. Its 256 bytes span 128 units
    // on an x16 chip and 256 on an x8 chip.
    void securedSiliconRegion()
    {
        QFETCH(NorChip::Width, width);
        NorChip chip(bootBlocks(width));
        onClock(chip);
        std::vector<std::uint8_t> region(256);
        for (int i = 0; i < 256; ++i)
            region[i] = std::uint8_t(i ^ 0x5A);
        chip.setSecuredSilicon(region);
        chip.fill(0x33);
        const bool x16 = width == NorChip::Width::X16;
        const std::uint32_t units = x16 ? 128 : 256;
        // An x16 unit takes its low byte from the even address: bytes 0x5A and 0x5B make the first
        // word 0x5B5A.
        const auto unitAt = [&](std::uint32_t u) {
            return x16 ? std::uint16_t(region[2 * u] | (region[2 * u + 1] << 8)) : std::uint16_t(region[u]);
        };

        unlock(chip);
        write(chip, 0x555, 0x88);
        QVERIFY(chip.inSecuredSilicon());
        const Words inside = read(chip, 0, units + 1);
        for (std::uint32_t u = 0; u < units; ++u)
            QCOMPARE(inside[u], unitAt(u));
        QCOMPARE(inside[units], std::uint16_t(x16 ? 0x3333 : 0x33)); // the array goes on

        write(chip, 0, 0xF0); // a reset does not leave the region
        QVERIFY(chip.inSecuredSilicon());
        unlock(chip);
        // The exit is a command of its own: unlock, 0x90, then 0x00.
        write(chip, 0x555, 0x90);
        write(chip, 0, 0x00);
        QVERIFY(!chip.inSecuredSilicon());
        QCOMPARE(read(chip, 0, 1), Words{std::uint16_t(x16 ? 0x3333 : 0x33)});
    }

    // Read identifier and query on both Intel command sets and widths; every
    // block powers up locked.
    void intelIdentifierAndQuery_data()
    {
        QTest::addColumn<NorChip::Width>("width");
        QTest::addColumn<int>("commandSet");
        QTest::newRow("x16, extended") << NorChip::Width::X16 << 0x0001;
        QTest::newRow("x8, standard") << NorChip::Width::X8 << 0x0003;
    }
    void intelIdentifierAndQuery()
    {
        QFETCH(NorChip::Width, width);
        QFETCH(int, commandSet);
        // The options go into the chip's constructor, so they must be complete before the fixture
        // is made.
        IntelNorChip::Options options;
        options.commandSet = std::uint16_t(commandSet);
        options.manufacturerCode = 0x00B0;
        options.deviceCode = 0x0050;
        IntelFixture f(width, options);
        // Bytes per bus unit, used to turn byte addresses into bus addresses: block 0x2000 has its
        // lock state at unit 0x1002 on x16 and at 0x2002 on x8.
        const std::uint32_t unit = width == NorChip::Width::X16 ? 2 : 1;
        f.chip.fill(0x42);
        // Unlocks one block by byte address, so the reads below can tell it from its locked
        // neighbours.
        f.chip.setLockState(0x4000, 0);

        write(f.chip, 0x1234, 0x90);
        QCOMPARE(f.readByte(0), 0xB0);
        QCOMPARE(f.readByte(1), 0x50);
        QCOMPARE(f.readByte(0x2000 / unit + 2), 0x01);
        QCOMPARE(f.readByte(0x4000 / unit + 2), 0x00);
        QCOMPARE(f.readByte(0x10000 / unit + 2), 0x01);
        QCOMPARE(f.readByte(0x10000 / unit + 3), 0x00);

        write(f.chip, 0, 0x98);
        const Words q = read(f.chip, 0x10, 6);
        // The last two bytes are the address of the extended table, low byte first as 0x31 at
        // offset 0x15; the next read finds PRI there.
        QCOMPARE(q, (Words{'Q', 'R', 'Y', std::uint16_t(commandSet), 0, 0x31}));
        QCOMPARE(read(f.chip, 0x31, 3), (Words{'P', 'R', 'I'}));
        write(f.chip, 0, 0xF0); // not a command of this set
        QCOMPARE(f.readByte(0x10), int('Q'));
        write(f.chip, 0, 0xFF);
        QCOMPARE(f.readByte(0x10), 0x42);
    }

    // Each operation on block 1 with the status it leaves and whether the
    // block's bytes changed.
    void intelStatusErrors_data()
    {
        // Bit 7 means ready. In these rows 0x10 marks a failed program, 0x20 a failed erase, 0x02
        // a locked block and 0x08 low VPP. 0x10 and 0x20 together mean a command sequence error:
        // 0x80 + 0x20 + 0x10 = 0xB0.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("changed");
        QTest::newRow("word program") << Setup::Unlocked << Operation::WordProgram << 0x80 << true;
        QTest::newRow("buffer program") << Setup::Unlocked << Operation::BufferProgram << 0x80 << true;
        QTest::newRow("erase") << Setup::Unlocked << Operation::Erase << 0x80 << true;
        QTest::newRow("word program, locked") << Setup::Locked << Operation::WordProgram << 0x92 << false;
        QTest::newRow("buffer program, locked") << Setup::Locked << Operation::BufferProgram << 0x92 << false;
        QTest::newRow("erase, locked") << Setup::Locked << Operation::Erase << 0xA2 << false;
        QTest::newRow("erase, locked down") << Setup::LockedDown << Operation::Erase << 0xA2 << false;
        QTest::newRow("word program, VPP low") << Setup::VppLow << Operation::WordProgram << 0x98 << false;
        QTest::newRow("erase, VPP low") << Setup::VppLow << Operation::Erase << 0xA8 << false;
        QTest::newRow("program failure") << Setup::ProgramFault << Operation::BufferProgram << 0x90 << false;
        QTest::newRow("erase failure") << Setup::EraseFault << Operation::Erase << 0xA0 << false;
        QTest::newRow("erase not confirmed") << Setup::Unlocked << Operation::EraseNotConfirmed << 0xB0 << false;
        QTest::newRow("buffer beyond the chip's") << Setup::Unlocked << Operation::BufferTooLarge << 0xB0 << false;
    }
    // Prepares block 1, runs one operation, then checks the status, the array and that the error
    // bits last until they are cleared.
    void intelStatusErrors()
    {
        QFETCH(Setup, setup);
        QFETCH(Operation, operation);
        QFETCH(int, status);
        QFETCH(bool, changed);
        IntelFixture f;
        const std::uint32_t block = 0x1000; // bytes 0x2000..0x3FFF
        // Erases start from an array of zeros and programs from an erased one; otherwise a
        // successful operation would change nothing and the comparison would mean little.
        const bool erasing = operation == Operation::Erase || operation == Operation::EraseNotConfirmed;
        if (erasing)
            f.chip.fill(0x00);
        // A copy, so that it keeps the old contents while the chip changes its own.
        const std::vector<std::uint8_t> before = f.chip.bytes();
        if (setup == Setup::LockedDown)
            f.lockCommand(block, 0x2F);
        // For LockedDown this unlock comes after the lock-down and must have no effect.
        if (setup != Setup::Locked)
            f.lockCommand(block, 0xD0);
        f.chip.setVppLow(setup == Setup::VppLow);
        if (setup == Setup::ProgramFault)
            f.chip.setProgramFault(0x2000);
        if (setup == Setup::EraseFault)
            f.chip.setEraseFault(0x2000);

        const Words data{0x1234, 0x5678, 0x9ABC, 0xDEF0};
        switch (operation) {
        case Operation::WordProgram:
            write(f.chip, block + 4, 0x40);
            write(f.chip, block + 4, data[0]);
            break;
        case Operation::BufferProgram:
        case Operation::BufferTooLarge:
            write(f.chip, block, 0xE8);
            QCOMPARE(f.readByte(block), 0x80); // the buffer is free
            // Words minus one again: 3 announces the four words sent, while 32 would mean 33, one
            // more than the buffer holds.
            write(f.chip, block, operation == Operation::BufferTooLarge ? 32 : 3);
            f.chip.writeCycles(block + 4, true, data.data(), 4);
            write(f.chip, block, 0xD0);
            break;
        case Operation::Erase:
        case Operation::EraseNotConfirmed:
            write(f.chip, block, 0x20);
            // Anything but 0xD0 as the second cycle calls the erase off; 0xFF here is not taken as
            // read array.
            write(f.chip, block, operation == Operation::Erase ? 0xD0 : 0xFF);
            break;
        }
        // The helper's second covers even the 512 ms erase, so this is the final status. It can be
        // read at any address, not only in the block worked on.
        QCOMPARE(f.readByte(0), status);
        QCOMPARE(f.chip.bytes() != before, changed);
        if (changed && !erasing) {
            write(f.chip, 0, 0xFF);
            QCOMPARE(read(f.chip, block + 4, 1), Words{0x1234});
        }
        // Only a clear status takes the error bits away.
        write(f.chip, 0, 0xFF);
        // Read array hides the status without clearing it, and 0x70 brings the same value back.
        write(f.chip, 0, 0x70);
        QCOMPARE(f.readByte(0), status);
        write(f.chip, 0, 0x50);
        QCOMPARE(f.readByte(0), 0x80);
    }

    // While it programs or erases the chip answers status with bit 7 clear
    // and ignores (and counts) every write; error bits left standing keep the
    // next operation from starting.
    void intelBusyAnswersOnlyStatus_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<int>("busyMicros");
        QTest::newRow("word program") << false << 16;
        // 2^9 ms in microseconds: 512000.
        QTest::newRow("erase") << true << (1 << 9) * 1000;
    }
    // Uses the chip's methods directly for the timed part, since the helpers would skip over the
    // busy time.
    void intelBusyAnswersOnlyStatus()
    {
        QFETCH(bool, erase);
        QFETCH(int, busyMicros);
        IntelFixture f;
        f.lockCommand(0x1000, 0xD0);
        const std::uint16_t first = erase ? 0x20 : 0x40;
        const std::uint16_t second = erase ? 0xD0 : 0x0F0F;
        const std::uint16_t stray = 0xFF;
        // Puts time between the unlock and the operation. The two cycles that follow share one
        // tick, so the start is known exactly.
        boardTicks += TicksPerSecond;
        f.chip.writeCycles(0x1000, false, &first, 1);
        f.chip.writeCycles(0x1000, false, &second, 1);
        const std::uint64_t started = boardTicks;
        boardTicks = started + std::uint64_t(busyMicros) * 48 - 1;
        QVERIFY(f.chip.busy());
        // Starts as all ones, so the zero read back shows that the chip drove both bytes.
        Words status(1, 0xFFFF);
        f.chip.readCycles(0x1000, false, status.data(), 1);
        QCOMPARE(status, Words{0x0000});
        f.chip.writeCycles(0x1000, false, &stray, 1);
        QCOMPARE(f.chip.writesWhileBusy(), 1u);
        boardTicks = started + std::uint64_t(busyMicros) * 48;
        f.chip.readCycles(0x1000, false, status.data(), 1);
        QCOMPARE(status, Words{0x0080}); // the stray read-array was not taken
        // The same command that was ignored a moment ago is taken now that the chip is idle.
        f.chip.writeCycles(0x1000, false, &stray, 1);
        f.chip.readCycles(0x1000, false, status.data(), 1);
        QCOMPARE(status, Words{std::uint16_t(erase ? 0xFFFF : 0x0F0F)});

        // A failure not cleared: the next program does not start.
        f.chip.setVppLow(true);
        write(f.chip, 0x1004, 0x40);
        write(f.chip, 0x1004, 0x0000);
        // VPP is good again, so only the error bits left standing can keep the second program from
        // starting.
        f.chip.setVppLow(false);
        write(f.chip, 0x1005, 0x40);
        write(f.chip, 0x1005, 0x0000);
        QCOMPARE(f.readByte(0), 0x98);
        write(f.chip, 0, 0xFF);
        QCOMPARE(read(f.chip, 0x1004, 2), (Words{0xFFFF, 0xFFFF}));
    }

    // Lock commands name units while lockState takes bytes, so units 0x1000, 0x2000 and 0x3000 are
    // blocks 0x2000, 0x4000 and 0x6000. State 0 is unlocked, 1 locked and 3 locked down.
    void intelLocksAndHardwareReset()
    {
        IntelFixture f;
        f.lockCommand(0x1000, 0xD0);
        f.lockCommand(0x2000, 0x2F);
        f.lockCommand(0x2000, 0xD0); // locked down: stays locked
        f.lockCommand(0x3000, 0xD0);
        f.lockCommand(0x3000, 0x01);
        QCOMPARE(int(f.chip.lockState(0x2000)), 0);
        QCOMPARE(int(f.chip.lockState(0x4000)), 3);
        QCOMPARE(int(f.chip.lockState(0x6000)), 1);
        // Block 0x6000 is listed although it is locked again, so the list tells which blocks were
        // ever unlocked, not which are now. Block 0x4000 is absent because its unlock was refused.
        QCOMPARE(f.chip.unlockedBlocks(), (std::vector<std::uint32_t>{0x2000, 0x6000}));
        f.lockCommand(0x3000, 0x77);
        QCOMPARE(f.readByte(0), 0xB0); // not a lock command: sequence error

        f.chip.gpLinesChanged(0x0008); // GP1 low: every block locked, none down
        f.chip.gpLinesChanged(0x000A);
        QCOMPARE(f.readByte(0) & 0xFF, 0xFF); // array, status cleared
        QCOMPARE(int(f.chip.status()), 0x80);
        QCOMPARE(int(f.chip.lockState(0x2000)), 1);
        QCOMPARE(int(f.chip.lockState(0x4000)), 1);
        // Before the reset this unlock was refused; it works now because the lock-down is gone.
        f.lockCommand(0x2000, 0xD0);
        QCOMPARE(int(f.chip.lockState(0x4000)), 0);
    }

    // Unit 0x80 is the lock word, with the factory words from 0x81 and the user words from 0x85. A
    // clear bit in the lock word closes a group: bit 0 the factory words, bit 1 the user words.
    void intelProtectionRegisters()
    {
        IntelFixture f;
        write(f.chip, 0, 0x90);
        const Words registers = read(f.chip, 0x80, 9);
        QCOMPARE(registers[0], std::uint16_t(0xFFFE)); // factory words locked
        QCOMPARE(registers[5], std::uint16_t(0xFFFF));

        // Each protection program is 0xC0 followed by the value at the register's own address.
        write(f.chip, 0, 0xC0);
        write(f.chip, 0x85, 0x1234);
        write(f.chip, 0, 0xC0);
        write(f.chip, 0x81, 0x0000);
        QCOMPARE(f.readByte(0), 0x92);
        // The error has to be cleared first, because standing error bits would block the next
        // program.
        write(f.chip, 0, 0x50);
        write(f.chip, 0, 0xC0);
        // Programs 0xFFFC over 0xFFFE, which clears bit 1, so the following write to user word
        // 0x86 is refused.
        write(f.chip, 0x80, 0xFFFC); // lock the user words
        write(f.chip, 0, 0xC0);
        write(f.chip, 0x86, 0x0000);
        QCOMPARE(f.readByte(0), 0x92);
        write(f.chip, 0, 0x90);
        // The word written before locking stays, the later one is still erased, and the factory
        // words match the first read.
        QCOMPARE(read(f.chip, 0x80, 7), (Words{0xFFFC, registers[1], registers[2], registers[3], registers[4],
                                               0x1234, 0xFFFF}));
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNorChip)
#include "tst_norchip.moc"
