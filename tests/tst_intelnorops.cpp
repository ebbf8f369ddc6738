// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Intel/Sharp NOR operations against simulated chips of that command set:
// identifier and lock states, program and erase paced by the status
// register, the errors it names, and a chip never written to while busy.
#include "link/IntelNorOperations.h"
#include "link/ProgrammerLink.h"
#include "sim/IntelNorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "tests/support/NorTestRig.h"

#include <QtTest>

#include <algorithm>

using namespace nortest;
using sim::IntelNorChip;

namespace {

// Two Intel/Sharp chips of the boot-block layout one after another.
struct IntelSession
{
    ProgrammerLink link;
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::SimTransport> transport = std::make_shared<sim::SimTransport>(board);
    std::vector<std::shared_ptr<IntelNorChip>> chips;
    NorChip::Geometry geometry;
    NorBusConfig bus;

    explicit IntelSession(NorChip::Width width)
    {
        // 1 MiB: 8 x 8 KiB, 14 x 64 KiB, 8 x 8 KiB; two fit the 8-bit bus's reach.
        geometry = bootBlockChip(width);
        // Laid out from offset 0, the small blocks end at 0xFFFF, the 64 KiB blocks run from
        // 0x10000 to 0xEFFFF, and small ones follow again. So 0x2000 and 0x4000 are the second and
        // third small blocks, and 0x20000, 0x30000 and 0x40000 each start a 64 KiB block.
        geometry.regions = {{0x2000, 8}, {0x10000, 14}, {0x2000, 8}};
        // The second chip answers with codes set here, so the identifier test can tell it from a
        // chip built with default options.
        IntelNorChip::Options second;
        second.manufacturerCode = 0x00B0;
        second.deviceCode = 0x00E9;
        chips.push_back(std::make_shared<IntelNorChip>(geometry, 0));
        // The second chip's place on the bus is given in the chip's own units, while the
        // operations under test are given byte addresses built from chipBytes().
        chips.push_back(std::make_shared<IntelNorChip>(geometry, chips[0]->sizeUnits(), second));
        for (const auto &c : chips)
            board->attach(c);
        link.setTransport(transport);
        // The handler captures this, so a session has to stay where it was constructed until its
        // transport is gone.
        transport->setStallHandler([this] { link.CancelTransfers(); });
    }
    // Members are destroyed in reverse order, which makes the link the last to go. Detaching here
    // happens while the link, transport and board all still exist.
    ~IntelSession() { link.setTransport(nullptr); }

    IntelNorChip &chip(int i = 0) { return *chips.at(i); }
    std::uint32_t chipBytes() const { return chips[0]->sizeBytes(); }

    // Call this before setting lock states or changing bus.timing: it locks the blocks and
    // replaces the whole bus configuration. A failed QVERIFY returns from start() only, so the
    // calling test goes on, already marked as failed.
    void start(std::uint32_t doubleBus, NorWrite method = NorWrite::Buffered, int maxBytes = 64)
    {
        QVERIFY(link.OpenBoard());
        CommonOptions o;
        o.Double = doubleBus;
        NorJobParams p;
        p.writeMethod = int(method);
        p.bufferedMaxBytes = maxBytes;
        bus = makeNorBusConfig(o, p);
        bus.timing = statedTiming(geometry);
        PrepareNorBus(link); // pulses RP#: every block locked
    }

    // Summed over both chips, so a write that lands on the wrong busy chip counts too.
    std::uint64_t writesWhileBusy() const
    {
        std::uint64_t n = 0;
        for (const auto &c : chips)
            n += c->writesWhileBusy();
        return n;
    }
};

} // namespace

// Lets a NorWrite travel through QTest::addColumn and QFETCH. The macro specialises a Qt template,
// so it stands outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(NorWrite)

class TestIntelNorOperations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the function with the _data suffix first, then runs the test of the same name
    // once for each row.
    void identifierLockStatesAndProtectionRegisters_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::newRow("x16 on a 16-bit bus") << 1;
        QTest::newRow("x8 on an 8-bit bus") << 0;
    }
    void identifierLockStatesAndProtectionRegisters()
    {
        QFETCH(int, doubleBus);
        IntelSession s(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8);
        const Bytes image = randomBytes(s.chipBytes(), 5);
        s.chip(1).setBytes(0, image.data(), s.chipBytes());
        s.start(std::uint32_t(doubleBus));
        const std::uint32_t base = s.chipBytes();
        // Set after start(), which would otherwise lock these blocks again.
        s.chip(1).setLockState(0x2000, 0);
        s.chip(1).setLockState(0x4000, 3);
        s.chip(0).setLockState(0x2000, 3); // the first chip's must not show

        IntelNorIdentifier id;
        // One address in each of four blocks of the second chip. The first and last were not
        // touched since start() and read 1; the two set above read 0 and 3, in the order the
        // addresses were given.
        QVERIFY(ReadIntelIdentifier(s.link, s.bus, base, {base, base + 0x2000, base + 0x4000, base + 0x10000}, id));
        QCOMPARE(int(id.codes.manufacturer()), 0xB0);
        QCOMPARE(int(id.codes.device()), 0xE9);
        QCOMPARE(id.lockStates, (std::vector<std::uint8_t>{1, 0, 3, 1}));

        std::vector<std::uint16_t> registers;
        QVERIFY(ReadIntelProtectionRegisters(s.link, s.bus, base, 0x80, 9, registers));
        const auto &expected = s.chip(1).protectionRegisters();
        // An 8-bit bus shows only the low byte of each register, so an expected 0x1234 would be
        // compared as 0x0034.
        const std::uint16_t mask = doubleBus ? 0xFFFF : 0x00FF;
        for (int i = 0; i < 9; ++i)
            QCOMPARE(registers[i], std::uint16_t(expected[i] & mask));

        // Both leave the chip reading its array.
        Bytes out(64, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), base, 64));
        QVERIFY(std::equal(out.begin(), out.end(), image.begin()));
    }

    // Unlock, erase and program a range of the second chip with each write
    // method; the chip is never written to while busy, even when the job
    // believes it faster than it is, and nothing outside the range changes.
    void programAndEraseRoundTrip_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<NorWrite>("method");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<std::uint32_t>("offset");
        QTest::addColumn<std::uint32_t>("length");
        QTest::addColumn<bool>("hurried");
        QTest::newRow("x16 buffered 64") << 1 << NorWrite::Buffered << 64 << 0x10000u << 0x10000u << false;
        // 0x10012 lies 18 bytes past a 32-byte boundary, so the first piece cannot be a full
        // aligned buffer. The length of 499 is odd as well, which leaves one byte over on a 16-bit
        // bus.
        QTest::newRow("x16 buffered 32, unaligned") << 1 << NorWrite::Buffered << 32 << 0x10012u << 0x1F3u << false;
        QTest::newRow("x16 buffered, hurried") << 1 << NorWrite::Buffered << 64 << 0x10000u << 0x1000u << true;
        QTest::newRow("x16 word") << 1 << NorWrite::SingleWord << 64 << 0x10000u << 0x400u << false;
        QTest::newRow("x16 word, hurried") << 1 << NorWrite::SingleWord << 64 << 0x10000u << 0x100u << true;
        QTest::newRow("x16 double word as word") << 1 << NorWrite::DoubleWord << 64 << 0x10000u << 0x100u << false;
        // An odd start address is possible here because the 8-bit bus programs single bytes.
        QTest::newRow("x8 buffered") << 0 << NorWrite::Buffered << 64 << 0x10005u << 0x800u << false;
        QTest::newRow("x8 word") << 0 << NorWrite::SingleWord << 64 << 0x10000u << 0x101u << false;
    }
    void programAndEraseRoundTrip()
    {
        QFETCH(int, doubleBus);
        QFETCH(NorWrite, method);
        QFETCH(int, maxBytes);
        QFETCH(std::uint32_t, offset);
        QFETCH(std::uint32_t, length);
        QFETCH(bool, hurried);
        IntelSession s(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8);
        // Programming can only turn ones into zeros, so from all zeros the data can appear only if
        // the erase really worked. The zeros also mark the neighbouring blocks, which must keep
        // them.
        s.chip(1).fill(0x00);
        s.start(std::uint32_t(doubleBus), method, maxBytes);
        // The job is told times far shorter than the chip's own, so its first look at the status
        // comes too early. It then has to wait for the chip to report ready and not rely on the
        // stated time.
        if (hurried) {
            s.bus.timing.wordProgramUs = 1;
            s.bus.timing.bufferProgramUs = 1;
            s.bus.timing.blockEraseMs = 1;
        }
        const std::uint32_t base = s.chipBytes();
        const std::uint32_t block = base + 0x10000;

        QVERIFY(SetIntelBlockLock(s.link, s.bus, block, IntelLock::Unlock).ok());
        const IntelNorOutcome erased = EraseIntelBlock(s.link, s.bus, block);
        QVERIFY(erased.ok());
        const Bytes data = randomBytes(length, 7);
        const IntelNorOutcome programmed = ProgramIntel(s.link, s.bus, base + offset, data.data(), length);
        QVERIFY(programmed.ok());

        QCOMPARE(s.writesWhileBusy(), 0u);
        const Bytes &cells = s.chip(1).bytes();
        // On a 16-bit bus the last byte of an odd length is not programmed: 0x1F3 becomes 0x1F2.
        // The check after the range then expects that one byte to be still 0xFF.
        const std::uint32_t written = doubleBus ? (length & ~1u) : length;
        QVERIFY(std::equal(data.begin(), data.begin() + written, cells.begin() + offset));
        // With an offset of 0x10000 this range is empty and the check holds trivially; so does the
        // next one when the whole block is programmed.
        QVERIFY(std::all_of(cells.begin() + 0x10000, cells.begin() + offset, [](auto b) { return b == 0xFF; }));
        QVERIFY(std::all_of(cells.begin() + offset + written, cells.begin() + 0x20000,
                            [](auto b) { return b == 0xFF; }));
        // The last byte before the erased block and the first one after it keep the zeros from
        // fill().
        QCOMPARE(int(cells[0xFFFF]), 0x00);
        QCOMPARE(int(cells[0x20000]), 0x00);
        // Nothing meant for the second chip may reach the first, which shares the bus with it.
        QCOMPARE(s.chip(0).programCommands() + s.chip(0).eraseCommands(), 0u);
        // The chip reads its array again.
        Bytes out(16, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), base + offset, 16));
        QVERIFY(std::equal(out.begin(), out.end(), cells.begin() + offset));
    }

    // Each failure comes back with the status that names it, stops where it
    // happened, and is cleared so the next operation on another block works.
    void failuresReportTheirStatus_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<int>("status");
        // The expected values build on 0x80, the status of an idle chip without errors. Program
        // rows add 0x10 and erase rows 0x20; a locked block adds 0x02 and low VPP 0x08. A locked
        // erase is thus 0x80 + 0x20 + 0x02 = 0xA2.
        QTest::newRow("program, block locked") << "locked" << false << 0x92;
        QTest::newRow("erase, block locked") << "locked" << true << 0xA2;
        QTest::newRow("program, VPP low") << "vpp" << false << 0x98;
        QTest::newRow("erase, VPP low") << "vpp" << true << 0xA8;
        QTest::newRow("program failure") << "fault" << false << 0x90;
        QTest::newRow("erase failure") << "fault" << true << 0xA0;
    }
    void failuresReportTheirStatus()
    {
        QFETCH(QString, fault);
        QFETCH(bool, erase);
        QFETCH(int, status);
        IntelSession s(NorChip::Width::X16);
        s.start(1);
        const std::uint32_t block = 0x20000;
        const std::uint32_t other = 0x30000;
        // The other block is unlocked in every row, ready for the follow-up operation. The block
        // under test stays locked only in the "locked" rows, so the remaining rows fail for their
        // own reason and not for the lock.
        for (std::uint32_t b : {block, other})
            if (fault != "locked" || b == other)
                QVERIFY(SetIntelBlockLock(s.link, s.bus, b, IntelLock::Unlock).ok());
        s.chip().setVppLow(fault == "vpp");
        // The faults are tied to this one block, so the follow-up on the other block succeeds with
        // them still set. Low VPP concerns the whole chip and has to be lifted before that.
        if (fault == "fault") {
            s.chip().setProgramFault(block);
            s.chip().setEraseFault(block);
        }
        if (erase)
            s.chip().fill(0x00);
        const Bytes before = s.chip().bytes();
        const Bytes data = randomBytes(256, 3);

        // With the default 64-byte buffer, 256 bytes starting at an aligned 0x40 make four pieces.
        // A job that carried on after the first failure would therefore show more than one program
        // command.
        const auto run = [&](std::uint32_t at) {
            return erase ? EraseIntelBlock(s.link, s.bus, at) : ProgramIntel(s.link, s.bus, at + 0x40, data.data(), 256);
        };
        const IntelNorOutcome outcome = run(block);
        QCOMPARE(outcome.result, IntelNorResult::Failed);
        QCOMPARE(int(outcome.status), status);
        // The address is that of the piece that failed: 0x20040 for a program, the block's own
        // start for an erase.
        QCOMPARE(outcome.address, block + (erase ? 0 : 0x40));
        QVERIFY(s.chip().bytes() == before);
        // The program stopped at its first piece.
        if (!erase)
            QCOMPARE(s.chip().programCommands(), 1u);

        s.chip().setVppLow(false);
        // Read before the next operation starts, so it shows that the failed one cleared its error
        // bits itself.
        QCOMPARE(int(s.chip().status()), 0x80);
        QVERIFY(run(other).ok());
        const auto cells = s.chip().bytes().begin() + other;
        if (erase)
            QVERIFY(std::all_of(cells, cells + 0x10000, [](auto b) { return b == 0xFF; }));
        else
            QVERIFY(std::equal(data.begin(), data.end(), cells + 0x40));
        QCOMPARE(s.writesWhileBusy(), 0u);
    }

    // An erase that outlasts its limit is not written to: the chip is reset
    // through RP#, which locks its blocks again.
    void erasePastItsLimitResetsTheChip()
    {
        IntelSession s(NorChip::Width::X16);
        s.chip().fill(0x00);
        s.start(1);
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x20000, IntelLock::Unlock).ok());
        NorErasePolling polling;
        polling.limit = std::chrono::milliseconds(50); // the chip takes 512 ms
        const IntelNorOutcome outcome = EraseIntelBlock(s.link, s.bus, 0x20000, polling);
        QCOMPARE(outcome.result, IntelNorResult::TimedOut);
        // The chip would still be erasing at this point had it been left alone; being idle and
        // locked again are the two marks of the reset.
        QVERIFY(!s.chip().busy());
        QCOMPARE(int(s.chip().lockState(0x20000)), 1);
        QCOMPARE(int(s.chip().bytes()[0x20000]), 0x00);
        QCOMPARE(s.writesWhileBusy(), 0u);

        // Asked between polls: a job that believes the chip faster stops at
        // the first poll that finds it busy.
        polling.canceled = [] { return true; };
        // With the default limit back in place, the cancellation and not a timeout is what ends
        // this erase.
        polling.limit = NorErasePolling::DefaultLimit;
        s.bus.timing.blockEraseMs = 1;
        // The reset after the timeout locked the block, so it needs unlocking again before the
        // second erase.
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x20000, IntelLock::Unlock).ok());
        QCOMPARE(EraseIntelBlock(s.link, s.bus, 0x20000, polling).result, IntelNorResult::Canceled);
    }

    // Every block starts out locked, so 0x40000 is unlocked first; without that its final Lock
    // would prove nothing. Unlocking the locked-down block 0x30000 is accepted as a command yet
    // leaves its state at 3, which is why the states are read back at the end and not inferred
    // from ok().
    void lockCommands()
    {
        IntelSession s(NorChip::Width::X16);
        s.start(1);
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x20000, IntelLock::Unlock).ok());
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x30000, IntelLock::LockDown).ok());
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x30000, IntelLock::Unlock).ok());
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x40000, IntelLock::Unlock).ok());
        QVERIFY(SetIntelBlockLock(s.link, s.bus, 0x40000, IntelLock::Lock).ok());
        IntelNorIdentifier id;
        QVERIFY(ReadIntelIdentifier(s.link, s.bus, 0, {0x20000, 0x30000, 0x40000}, id));
        QCOMPARE(id.lockStates, (std::vector<std::uint8_t>{0, 3, 1}));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIntelNorOperations)
#include "tst_intelnorops.moc"
