// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The simulated NOR chip on its own, driven through its bus-device methods.
#include "sim/NorChip.h"

#include <QtTest>

#include <vector>

using sim::NorChip;
using Words = std::vector<std::uint16_t>;

namespace {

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
constexpr std::uint64_t TicksPerSecond = 48000000;

NorChip &onClock(NorChip &chip)
{
    chip.setClock(&boardTicks);
    return chip;
}

void write(NorChip &chip, std::uint32_t address, std::uint16_t value)
{
    boardTicks += TicksPerSecond;
    chip.writeCycles(address, false, &value, 1);
}

void unlock(NorChip &chip, std::uint32_t base = 0)
{
    write(chip, base | 0x555, 0xAA);
    write(chip, base | 0x2AA, 0x55);
}

Words read(NorChip &chip, std::uint32_t address, std::uint32_t n, std::uint16_t lines = 0)
{
    Words w(n, lines);
    boardTicks += TicksPerSecond;
    chip.readCycles(address, true, w.data(), n);
    return w;
}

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
    for (int polls = 1; polls <= most; ++polls) {
        boardTicks += TicksPerSecond / 100;
        std::uint16_t w[2] = {0, 0};
        chip.readCycles(unit, false, w, 2);
        if (w[0] == w[1])
            return polls;
    }
    return -1;
}

} // namespace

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
        QCOMPARE(int(q[0x27]), 23); // 8 MiB
        QCOMPARE(int(q[0x28]), 2);  // x8/x16
        QCOMPARE(int(q[0x2A]), 6);  // 64-byte write buffer
        QCOMPARE(int(q[0x2C]), 3);
        const std::vector<int> regions{7, 0, 0x20, 0, 125, 0, 0, 1, 7, 0, 0x20, 0};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(int(q[0x2D + i]), regions[i]);

        // A query answers with the table, one byte per bus address, and a
        // reset returns to the array.
        chip.fill(0x12);
        write(chip, 0x55, 0x98);
        QCOMPARE(read(chip, 0x10, 3), (Words{'Q', 'R', 'Y'}));
        write(chip, 0, 0xF0);
        QCOMPARE(read(chip, 0x10, 1), Words{0x1212});
    }

    void eraseTogglesUntilDoneAndOnlyTouchesItsBlock()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        chip.fill(0x00);
        eraseBlock(chip, 0x1000); // second 8 KiB block: bytes 0x2000..0x3FFF
        QVERIFY(chip.busy());
        Words status(2, 0);
        chip.readCycles(0x1000, false, status.data(), 2);
        QVERIFY((status[0] ^ status[1]) & 0x40); // DQ6 toggles
        // Busy for the typical block erase time of its table: 2^9 ms.
        QCOMPARE(pollUntilDone(chip, 0x1000), 52);
        QVERIFY(!chip.busy());
        const auto &b = chip.bytes();
        QCOMPARE(int(b[0x1FFF]), 0x00);
        QCOMPARE(int(b[0x2000]), 0xFF);
        QCOMPARE(int(b[0x3FFF]), 0xFF);
        QCOMPARE(int(b[0x4000]), 0x00);
        QCOMPARE(chip.erasedBlocks(), std::vector<std::uint32_t>{0x2000});
    }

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
        QCOMPARE(pollUntilDone(chip, 0x10000), -1);
        QVERIFY(read(chip, 0x10000, 1)[0] & 0x20); // DQ5: exceeded time
        write(chip, 0x10000, 0xF0);
        QVERIFY(!chip.busy());
        QCOMPARE(chip.eraseCommands(), 2u);
    }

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
        QTest::addColumn<int>("slowdown");
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<int>("busyMicros");
        QTest::newRow("word") << 1 << false << 16;
        QTest::newRow("buffer") << 1 << true << 64;
        QTest::newRow("buffer, three times slower") << 3 << true << 192;
    }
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
            write(chip, 0x40, 1);
            chip.writeCycles(0x40, true, data.data(), 2);
            write(chip, 0x40, 0x29);
        } else {
            unlock(chip);
            write(chip, 0x555, 0xA0);
            write(chip, 0x41, data[1]);
        }
        const std::uint64_t started = boardTicks;
        boardTicks = started + std::uint64_t(busyMicros) * 48 - 1;
        QVERIFY(chip.busy());
        Words status(2, 0);
        chip.readCycles(0x41, false, status.data(), 2);
        QVERIFY((status[0] ^ status[1]) & 0x40);
        QCOMPARE(status[1] & 0x80, 0x00); // the data's DQ7 is set
        const std::uint16_t stray = 0xAA;
        chip.writeCycles(0x555, false, &stray, 1);
        QCOMPARE(chip.writesWhileBusy(), 1u);

        boardTicks = started + std::uint64_t(busyMicros) * 48;
        QVERIFY(!chip.busy());
        chip.readCycles(0x41, false, status.data(), 2);
        QCOMPARE(status, (Words{0x0080, 0x0080}));
        QCOMPARE(chip.writesWhileBusy(), 1u);
    }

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
        unlock(chip);
        write(chip, 0x555, 0xF0);
        QVERIFY(!chip.aborted());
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
        QCOMPARE(second.programCommands(), 1u);
    }

    void resetLineAndUnstableReads()
    {
        NorChip chip(bootBlocks());
        onClock(chip);
        write(chip, 0x55, 0x98);
        QVERIFY(chip.inQueryMode());
        chip.gpLinesChanged(0x000A); // GP1 high: nothing happens
        QVERIFY(chip.inQueryMode());
        chip.gpLinesChanged(0x0008); // GP1 low: reset
        QVERIFY(!chip.inQueryMode());

        chip.setUnstable(0x100, 0x10);
        const Words a = read(chip, 0x70, 0x20);
        const Words b = read(chip, 0x70, 0x20);
        QVERIFY(a != b);
        for (int i = 0; i < 0x20; ++i) {
            const bool unstable = (0x70 + i) * 2 >= 0x100 && (0x70 + i) * 2 < 0x110;
            QCOMPARE(a[i] != b[i], unstable);
        }
    }
};

QTEST_GUILESS_MAIN(TestNorChip)
#include "tst_norchip.moc"
