// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// NOR chip operations against simulated chips: the exact command sequences
// the chips rely on, and functional round trips for every write method.
#include "tests/support/NorTestRig.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

using namespace nortest;

namespace {

struct Session
{
    ProgrammerLink link;
    NorRig rig;
    bool wideAtStart = false;
    NorBusConfig bus;

    Session(const NorChip::Geometry &g, int chips = 1) : rig(link, g, chips), geometry(g) {}
    NorChip::Geometry geometry;

    // Opens the board, hands over the options and prepares the bus; the
    // recording then starts afresh.
    void start(std::uint32_t doubleBus, int method = 0, int maxBytes = 32, std::uint32_t swap = 0,
               std::uint32_t period = 0)
    {
        QVERIFY(link.OpenBoard());
        CommonOptions o;
        o.Double = doubleBus;
        o.ByteSwap = swap;
        o.Period = period;
        NorJobParams p;
        p.writeMethod = method;
        p.bufferedMaxBytes = maxBytes;
        bus = makeNorBusConfig(o, p);
        bus.timing = statedTiming(geometry);
        PrepareNorBus(link);
        rig.transport->sent.clear();
        wideAtStart = link.wide();
    }

    QStringList sent()
    {
        link.FlushCommands();
        const QStringList tokens = decode(rig.transport->sent, wideAtStart);
        rig.transport->sent.clear();
        wideAtStart = link.wide();
        return tokens;
    }
};

// How programming went before the chip set its pace: each operation
// followed by 255 ticks (5.3 us) and nothing else, each buffer flushed on its
// own. Kept to show that the simulated chip catches what this loses.
void unpacedProgram(ProgrammerLink &link, const NorBusConfig &bus, std::uint32_t address, const Bytes &data)
{
    const bool wide = bus.Double != 0;
    const std::uint32_t unit = wide ? 2 : 1;
    const std::uint32_t b = address >> bus.Double;
    const auto word = [&](std::uint32_t i) {
        return std::uint16_t(wide ? data[i] | (data[i + 1] << 8) : data[i]);
    };
    link.SetBusConfig(BusConfig(10).withWide(wide));
    const auto size = std::uint32_t(data.size());
    switch (bus.NorWriteMethod) {
    case NorWrite::Buffered:
        for (std::uint32_t i = 0; i + bus.NorBufferedMaxBytes <= size; i += bus.NorBufferedMaxBytes) {
            ProgramNorBuffer(link, bus, address + i, data.data() + i, bus.NorBufferedMaxBytes);
            link.WaitTicks(255);
            link.FlushCommands();
        }
        break;
    case NorWrite::SingleWord:
        for (std::uint32_t i = 0; i + unit <= size; i += unit) {
            link.WriteWordAt(b | 0x555, 0xAA);
            link.WriteWordAt(b | 0x2AA, 0x55);
            link.WriteWordAt(b | 0x555, 0xA0);
            link.WriteWordAt((address + i) >> bus.Double, word(i));
            link.WaitTicks(255);
        }
        break;
    default:
        for (std::uint32_t i = 0; i + 2 * unit <= size; i += 2 * unit) {
            link.WriteWordAt(b | 0x555, 0x50);
            link.WriteWordAt((address + i) >> bus.Double, word(i));
            link.WriteWordAt(((address + i) >> bus.Double) + 1, word(i + unit));
            link.WaitTicks(255);
        }
        break;
    }
    link.SetBusConfig(BusConfig(10).withWide(wide).withArrayRead());
    link.FlushCommands();
}

QStringList repeat(const QStringList &tokens, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out += tokens;
    return out;
}

// The wait commands of a board-side pause of the given microseconds.
QStringList pause(std::uint32_t micros)
{
    const std::uint64_t ticks = std::uint64_t(micros) * 48;
    QStringList out = repeat({"wait 255"}, int(ticks / 255));
    if (ticks % 255)
        out << "wait " + QString::number(ticks % 255);
    return out;
}

// The cycle counts of the buffered writes in a stream.
QList<int> bufferRuns(const QStringList &tokens)
{
    QList<int> runs;
    for (int i = 0; i + 1 < tokens.size(); ++i) {
        // Every buffer's data follows its swap configuration.
        if (tokens[i].startsWith("a+ ")) {
            const QString &data = tokens[i + 3];
            runs << (data.startsWith("w*") ? data.mid(2).toInt() : 1);
        }
    }
    return runs;
}

} // namespace

class TestNorOperations : public QObject
{
    Q_OBJECT

private slots:
    void prepareBus()
    {
        Session s(smallChip());
        s.start(1);
        PrepareNorBus(s.link);
        QStringList expected{"cfg 1a", "out f", "lv b", "wait 255", "lv a", "wait 255", "lv 8"};
        expected += repeat({"wait 255"}, 376);
        expected << "lv a";
        expected += repeat({"wait 255"}, 376);
        expected << "cfg 5a";
        QCOMPARE(s.sent(), expected);
    }

    void queryCfi_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("16-bit bus") << 1
            << QStringList{"cfg 4a", "a 0", "w f", "a 55", "w 98", "wait 255", "a+ 10", "r 128", "a 0", "w f0"};
        QTest::newRow("8-bit bus") << 0
            << QStringList{"cfg 4a", "a 0", "w f", "a 55", "w 98", "wait 255", "a+ 20", "r 256", "a 0", "w f0"};
    }
    void queryCfi()
    {
        QFETCH(int, doubleBus);
        QFETCH(QStringList, expected);
        Session s(smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8));
        s.start(doubleBus);
        Bytes buffer(256, 0xAA);
        QCOMPARE(QueryCfi(s.link, s.bus, buffer.data(), 256), 0);
        QCOMPARE(s.sent(), expected);
        // The reset at the end leaves no chip answering CFI, whatever GP1 does.
        QVERIFY(!s.rig.chip().inQueryMode());
        if (doubleBus) {
            // 128 answers from CFI offset 0x10 on; the rest was zeroed first.
            QVERIFY(std::equal(buffer.begin(), buffer.begin() + 128, s.rig.chip().cfi().begin() + 0x10));
            QVERIFY(std::all_of(buffer.begin() + 128, buffer.end(), [](auto b) { return b == 0; }));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 3), QByteArray("QRY"));
        } else {
            QVERIFY(std::equal(buffer.begin(), buffer.begin() + 0xE0, s.rig.chip().cfi().begin() + 0x20));
        }

        // A short buffer is refused before anything is sent or touched.
        Bytes small(127, 0xAA);
        QCOMPARE(QueryCfi(s.link, s.bus, small.data(), 127), 1);
        QVERIFY(s.sent().isEmpty());
        QVERIFY(std::all_of(small.begin(), small.end(), [](auto b) { return b == 0xAA; }));
    }

    // The query of the second chip of an array goes to that chip's own
    // addresses, and the first chip never leaves its array.
    void queryCfiOfSecondChip()
    {
        Session s(smallChip(), 2);
        s.start(1);
        Bytes buffer(256, 0);
        QCOMPARE(QueryCfi(s.link, s.bus, buffer.data(), 256, 0x100000), 0);
        QCOMPARE(s.sent(), (QStringList{"cfg 4a", "a 80000", "w f", "a 80055", "w 98", "wait 255", "a+ 80010",
                                        "r 128", "a 80000", "w f0"}));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 3), QByteArray("QRY"));
        QVERIFY(!s.rig.chip(0).inQueryMode());
        QVERIFY(!s.rig.chip(1).inQueryMode());
    }

    void autoselect_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<int>("chip");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("16-bit bus, first chip") << 1 << 0
            << QStringList{"cfg 1a", "a 555", "w aa", "a 2aa", "w 55", "a 555", "w 90", "wait 255", "a+ 0", "r 16",
                           "a 0", "w f0", "cfg 5a"};
        QTest::newRow("8-bit bus, first chip") << 0 << 0
            << QStringList{"cfg a", "a 555", "w aa", "a 2aa", "w 55", "a 555", "w 90", "wait 255", "a+ 0", "r 16",
                           "a 0", "w f0", "cfg 4a"};
        QTest::newRow("16-bit bus, second chip") << 1 << 1
            << QStringList{"cfg 1a", "a 80555", "w aa", "a 802aa", "w 55", "a 80555", "w 90", "wait 255",
                           "a+ 80000", "r 16", "a 80000", "w f0", "cfg 5a"};
    }
    void autoselect()
    {
        QFETCH(int, doubleBus);
        QFETCH(int, chip);
        QFETCH(QStringList, expected);
        NorChip::Geometry first = smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8);
        Session s(first, 2);
        // The second chip answers other codes, so an answer from the wrong
        // chip shows.
        NorChip::Geometry second = first;
        second.manufacturerCode = 0x00C2;
        second.deviceCodes = {0x22C9, 0, 0};
        s.rig.board->detach(s.rig.chips[1]);
        s.rig.chips[1] = std::make_shared<NorChip>(second, s.rig.chip(0).sizeUnits());
        s.rig.board->attach(s.rig.chips[1]);
        s.start(doubleBus);

        NorAutoselectAnswer answer;
        QVERIFY(ReadNorAutoselect(s.link, s.bus, chip * s.rig.chip(0).sizeBytes(), answer));
        QCOMPARE(s.sent(), expected);
        const NorChip::Geometry &g = s.rig.chip(chip).geometry();
        const std::uint16_t mask = doubleBus ? 0xFFFF : 0x00FF;
        QCOMPARE(answer.manufacturer(), std::uint16_t(g.manufacturerCode & mask));
        QCOMPARE(answer.device(), std::uint16_t(g.deviceCodes[0] & mask));
        QCOMPARE(answer.extendedDevice1(), std::uint16_t(g.deviceCodes[1] & mask));
        QCOMPARE(answer.extendedDevice2(), std::uint16_t(g.deviceCodes[2] & mask));
        for (const auto &c : s.rig.chips)
            QVERIFY(!c->inAutoselectMode());

        // Array reads work straight away.
        s.rig.load(randomBytes(2 * s.rig.chip(0).sizeBytes(), 3));
        Bytes out(64, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), chip * s.rig.chip(0).sizeBytes(), 64));
        QVERIFY(std::equal(out.begin(), out.end(), s.rig.chip(chip).bytes().begin()));
    }

    // Sector protection and the secured silicon region of the second chip of
    // two: only that chip answers, and it reads its array afterwards.
    void protectionAndSecuredSilicon_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::newRow("16-bit bus") << 1;
        QTest::newRow("8-bit bus") << 0;
    }
    void protectionAndSecuredSilicon()
    {
        QFETCH(int, doubleBus);
        // Two of 1 MiB with boot blocks at both ends: within the 8-bit bus's reach.
        NorChip::Geometry g = bootBlockChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8);
        g.regions = {{0x2000, 8}, {0x10000, 14}, {0x2000, 8}};
        Session s(g, 2);
        NorChip &second = s.rig.chip(1);
        const std::uint32_t base = s.rig.chip(0).sizeBytes();
        second.setSectorProtected(0x2000, true);
        second.setSectorProtected(0xF0000, true);
        s.rig.chip(0).setSectorProtected(0x4000, true);
        const Bytes region = randomBytes(256, 9);
        second.setSecuredSilicon(region);
        s.rig.load(randomBytes(2 * base, 4));
        s.start(doubleBus);

        std::vector<bool> marks;
        const std::vector<std::uint32_t> sectors{base, base + 0x2000, base + 0x4000, base + 0xF0000};
        QVERIFY(ReadNorSectorProtection(s.link, s.bus, base, sectors, marks));
        QCOMPARE(marks, (std::vector<bool>{false, true, false, true}));

        Bytes otp(256, 0);
        QVERIFY(ReadNorSecuredSilicon(s.link, s.bus, base, otp.data(), 256));
        QCOMPARE(otp, region);
        QVERIFY(!second.inSecuredSilicon());
        QVERIFY(!second.inAutoselectMode());
        Bytes out(64, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), base, 64));
        QVERIFY(std::equal(out.begin(), out.end(), second.bytes().begin()));
    }

    void readRange()
    {
        Session s(smallChip());
        const Bytes image = randomBytes(0x100000, 1);
        s.rig.load(image);
        s.start(1, 0, 32, 0, 3);
        Bytes out(0x20000, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), 0x40000, 0x20000));
        QCOMPARE(s.sent(), (QStringList{"cfg 53", "a+ 20000", "wait 255", "r 65535", "r 1", "cfg 53"}));
        QVERIFY(std::equal(out.begin(), out.end(), image.begin() + 0x40000));

        // With byte swapping the board exchanges the lanes of every word.
        s.bus.ByteSwap = 1;
        QVERIFY(ReadNorRange(s.link, s.bus, out.data(), 0, 4));
        QCOMPARE(s.sent(), (QStringList{"cfg d3", "a+ 0", "wait 255", "r 2", "cfg 53"}));
        QCOMPARE(int(out[0]), int(image[1]));
        QCOMPARE(int(out[1]), int(image[0]));
    }

    void eraseSequence()
    {
        Session s(smallChip());
        s.rig.chip().fill(0x00);
        s.start(1);
        const auto writesBefore = s.rig.simTransport->writeCalls();
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000), NorEraseResult::Done);
        // Commands, pause and poll leave together.
        QCOMPARE(s.rig.simTransport->writeCalls() - writesBefore, 1u);
        // The board sits out the chip's typical erase time; a chip at its
        // stated pace is then polled once, two reads at the block address.
        const QStringList commands{"a 10555", "w aa", "a 102aa", "w 55", "a 10555", "w 80",
                                   "a 10555", "w aa", "a 102aa", "w 55", "a 10000", "w 30",
                                   "wait 255"};
        const QStringList poll{"cfg a", "r 2", "cfg 5a"};
        QCOMPARE(s.sent(), commands + pause(s.bus.timing.blockEraseMs * 1000) + poll);
        QCOMPARE(s.rig.chip().writesWhileBusy(), 0u);

        const Bytes &chip = s.rig.chip().bytes();
        QVERIFY(std::all_of(chip.begin() + 0x20000, chip.begin() + 0x40000, [](auto b) { return b == 0xFF; }));
        QVERIFY(std::all_of(chip.begin(), chip.begin() + 0x20000, [](auto b) { return b == 0x00; }));
        QVERIFY(std::all_of(chip.begin() + 0x40000, chip.end(), [](auto b) { return b == 0x00; }));
    }

    void erasePollingFollowsASlowChip_data()
    {
        QTest::addColumn<int>("slowdown");
        QTest::addColumn<int>("polls");
        // 8 ms typical: the first poll after 8 ms, then one per 1 ms pause.
        QTest::newRow("at its stated pace") << 1 << 1;
        QTest::newRow("twice as slow") << 2 << 9;
        QTest::newRow("three times as slow") << 3 << 17;
    }
    void erasePollingFollowsASlowChip()
    {
        QFETCH(int, slowdown);
        QFETCH(int, polls);
        NorChip::Geometry g = smallChip();
        g.typicalBlockEraseLog2Ms = 3;
        Session s(g);
        s.rig.simTransport->setTransferGaps(false);
        s.rig.chip().setSlowdown(slowdown);
        s.start(1);
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0), NorEraseResult::Done);
        const QStringList tokens = s.sent();
        QCOMPARE(tokens.count("r 2"), polls);
        QCOMPARE(tokens.count("wait 255"),
                 1 + pause(8000).count("wait 255") + (polls - 1) * pause(1000).count("wait 255"));
        QCOMPARE(s.rig.chip().writesWhileBusy(), 0u);
    }

    void erasePollingIsBounded()
    {
        Session s(smallChip());
        s.rig.chip().setEraseFault(0x20000, NorChip::EraseFault::Hang);
        s.start(1);
        NorErasePolling polling;
        polling.limit = std::chrono::milliseconds(s.bus.timing.blockEraseMs + 100);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000, polling), NorEraseResult::TimedOut);
        QVERIFY(timer.elapsed() < 5000);
        // The chip was told to give up and reads its array again.
        QVERIFY(s.sent().contains("w f0"));
        QVERIFY(!s.rig.chip().busy());

        // The caller's cancel ends the polling between two reads.
        int asked = 0;
        polling.limit = std::chrono::hours(1);
        polling.canceled = [&] { return ++asked >= 3; };
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000, polling), NorEraseResult::Canceled);
        QCOMPARE(asked, 3);

        // The pauses sent to the board count towards the limit: on a board
        // without transfer gaps a hung chip is still given up on.
        s.rig.simTransport->setTransferGaps(false);
        s.link.WriteWordAt(0x10000, 0xF0);
        polling = NorErasePolling();
        polling.limit = std::chrono::milliseconds(s.bus.timing.blockEraseMaxMs);
        timer.restart();
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000, polling), NorEraseResult::TimedOut);
        QVERIFY(timer.elapsed() < 5000);
    }

    void bufferAnnouncement()
    {
        Session s(smallChip());
        s.start(1);
        const Bytes data = randomBytes(32, 2);
        ProgramNorBuffer(s.link, s.bus, 0x50, data.data(), 32);
        // Sixteen words at word 0x28, announced as 15 at 0x20 (rounded down to
        // a multiple of 32 words).
        QCOMPARE(s.sent(), (QStringList{"a 555", "w aa", "a 2aa", "w 55", "a 20", "w 25", "a 20", "w f",
                                        "a+ 28", "wait 255", "cfg 1a", "w*16", "cfg 1a", "a 28", "w 29"}));
        QVERIFY(std::equal(data.begin(), data.end(), s.rig.chip().bytes().begin() + 0x50));
    }

    void bufferSplitting_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("runs"); // bus words per buffer
        QTest::newRow("100 bytes by 32") << 1 << 32 << 100 << QList<int>{16, 16, 16, 2};
        QTest::newRow("65 bytes by 32, last byte left") << 1 << 32 << 65 << QList<int>{16, 16};
        QTest::newRow("100 bytes by 32 on 8 bits") << 0 << 32 << 100 << QList<int>{32, 32, 32, 4};
        QTest::newRow("65 bytes by 32 on 8 bits") << 0 << 32 << 65 << QList<int>{32, 32, 1};
        // One byte per buffer cannot fill a 16-bit word: one word each instead.
        QTest::newRow("1 byte max on 16 bits") << 1 << 1 << 6 << QList<int>{1, 1, 1};
    }
    void bufferSplitting()
    {
        QFETCH(int, doubleBus);
        QFETCH(int, maxBytes);
        QFETCH(int, length);
        QFETCH(QList<int>, runs);
        Session s(smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8));
        s.start(doubleBus, 0, maxBytes);
        const Bytes data = randomBytes(length, 3);
        QCOMPARE(ProgramNor(s.link, s.bus, 0, data.data(), length), NorProgramResult::Done);
        const QStringList tokens = s.sent();
        QCOMPARE(bufferRuns(tokens), runs);
        QVERIFY(!tokens.contains("w ffff")); // never a count of 0 - 1
        QCOMPARE(s.rig.chip().bufferAborts(), 0u);
        int written = 0;
        for (int r : runs)
            written += r << doubleBus;
        const Bytes &chip = s.rig.chip().bytes();
        QVERIFY(std::equal(data.begin(), data.begin() + written, chip.begin()));
        QVERIFY(std::all_of(chip.begin() + written, chip.begin() + 0x1000, [](auto b) { return b == 0xFF; }));
    }

    void wordProgramSequences()
    {
        Session s(smallChip());
        s.start(1, 1);
        const Bytes data{0x34, 0x12, 0x78, 0x56};
        QCOMPARE(ProgramNor(s.link, s.bus, 0x20000, data.data(), 4), NorProgramResult::Done);
        // Each program is followed by the chip's typical word time on the
        // board and a status sample of two reads of the word.
        const QStringList one{"a 10555", "w aa", "a 102aa", "w 55", "a 10555", "w a0", "cfg 1a"};
        const QStringList wordPause = pause(s.bus.timing.wordProgramUs);
        const QStringList expected = QStringList{"cfg 1a"} + one + QStringList{"a 10000", "w 1234", "cfg 1a"}
                                     + wordPause + QStringList{"a 10000", "r 2"} + one
                                     + QStringList{"a 10001", "w 5678", "cfg 1a"} + wordPause
                                     + QStringList{"a 10001", "r 2", "cfg 5a"};
        QCOMPARE(s.sent(), expected);

        s.bus.NorWriteMethod = NorWrite::DoubleWord;
        s.bus.ByteSwap = 1;
        QCOMPARE(ProgramNor(s.link, s.bus, 0x40000, data.data(), 4), NorProgramResult::Done);
        const QStringList pair{"cfg 1a", "a 20555", "w 50", "cfg 9a", "a 20000", "w 1234", "a 20001", "w 5678", "cfg 1a"};
        const QStringList sample{"a 20001", "r 2", "cfg 5a"};
        QCOMPARE(s.sent(), pair + wordPause + sample);
    }

    // Program then read back, for every write method, both bus widths, byte
    // swapping, and a second chip in the array.
    void programRoundTrip_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("swap");
        QTest::addColumn<quint32>("address");
        for (int method = 0; method < 3; ++method) {
            const QByteArray m = QByteArray::number(method);
            QTest::newRow("x16 method " + m) << 1 << method << 64 << 0 << 0x20000u;
            QTest::newRow("x16 swapped method " + m) << 1 << method << 64 << 1 << 0x20000u;
            QTest::newRow("x8 method " + m) << 0 << method << 32 << 0 << 0x20000u;
            QTest::newRow("second chip method " + m) << 1 << method << 64 << 0 << 0x110000u;
        }
        QTest::newRow("x16 buffer of 2 bytes") << 1 << 0 << 2 << 0 << 0x20000u;
    }
    void programRoundTrip()
    {
        QFETCH(int, doubleBus);
        QFETCH(int, method);
        QFETCH(int, maxBytes);
        QFETCH(int, swap);
        QFETCH(quint32, address);
        Session s(smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8), 2);
        s.rig.chip(0).fill(0x00);
        s.rig.chip(1).fill(0x00);
        s.start(doubleBus, method, maxBytes, swap);

        const std::uint32_t length = 0x1000;
        const Bytes data = randomBytes(length, 4 + method);
        QCOMPARE(EraseNorBlock(s.link, s.bus, address & ~0x1FFFFu), NorEraseResult::Done);
        QCOMPARE(ProgramNor(s.link, s.bus, address, data.data(), length), NorProgramResult::Done);
        Bytes back(length, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), address, length));
        QCOMPARE(back, data);

        // What the cells hold: the file's bytes, lane-exchanged with swapping.
        const Bytes all = s.rig.array();
        Bytes cells(all.begin() + address, all.begin() + address + length);
        if (swap) {
            for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
                std::swap(cells[i], cells[i + 1]);
        }
        QCOMPARE(cells, data);
        // Nothing outside the range was touched.
        QVERIFY(std::all_of(all.begin() + address + length, all.begin() + ((address + 0x20000) & ~0x1FFFFu),
                            [](auto b) { return b == 0xFF; }));
        QCOMPARE(s.rig.chip(0).bufferAborts() + s.rig.chip(1).bufferAborts(), 0u);
    }

    // On a board whose transfers follow each other without a gap, only the
    // chip's own pace keeps commands away from a busy chip. The old fixed
    // 255-tick pause loses writes there, and the simulated chip shows it.
    void unpacedProgrammingLosesWrites_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<int>("method");
        for (int method = 0; method < 3; ++method) {
            const QByteArray m = QByteArray::number(method);
            QTest::newRow("x16 method " + m) << 1 << method;
            QTest::newRow("x8 method " + m) << 0 << method;
        }
    }
    void unpacedProgrammingLosesWrites()
    {
        QFETCH(int, doubleBus);
        QFETCH(int, method);
        Session s(smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8));
        s.rig.simTransport->setTransferGaps(false);
        s.start(doubleBus, method, doubleBus ? 64 : 32);
        s.rig.transport->recording = false;
        const Bytes data = randomBytes(0x2000, 40 + method);

        unpacedProgram(s.link, s.bus, 0x20000, data);
        Bytes back(data.size(), 0);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), 0x20000, std::uint32_t(data.size())));
        QVERIFY(s.rig.chip().writesWhileBusy() > 0);
        QVERIFY(back != data);

        // The same range programmed at the chip's pace, after an erase.
        s.rig.chip().clearCounters();
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000), NorEraseResult::Done);
        QCOMPARE(ProgramNor(s.link, s.bus, 0x20000, data.data(), std::uint32_t(data.size())), NorProgramResult::Done);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), 0x20000, std::uint32_t(data.size())));
        QCOMPARE(s.rig.chip().writesWhileBusy(), 0u);
        QCOMPARE(back, data);
    }

    // After each program operation the board reads the chip twice. A chip
    // still busy at the first read but done by the second has finished: the
    // second read is the data, and the operation must not be taken for a
    // slow one (and programmed again). A chip busy at both reads is.
    void programSampleOfAChipThatFinishesBetweenItsReads_data()
    {
        QTest::addColumn<quint16>("word");
        QTest::addColumn<int>("endsAfterStatusReads"); // 0: only when its time is up
        QTest::addColumn<int>("result");
        // The first status read shows DQ6 set: with DQ6 of the data clear the
        // two reads differ in DQ6, and only the second read matching the
        // data tells the chip is done.
        QTest::newRow("done by the second read, DQ6 of the data clear")
            << quint16(0x1234) << 1 << int(NorProgramResult::Done);
        QTest::newRow("done by the second read, DQ6 of the data set")
            << quint16(0x1274) << 1 << int(NorProgramResult::Done);
        QTest::newRow("busy at both reads") << quint16(0x1234) << 0 << int(NorProgramResult::Recovered);
    }
    void programSampleOfAChipThatFinishesBetweenItsReads()
    {
        QFETCH(quint16, word);
        QFETCH(int, endsAfterStatusReads);
        QFETCH(int, result);
        Session s(smallChip());
        s.start(1, int(NorWrite::SingleWord));
        // Eight times its typical time, within its longest: still busy when
        // the board samples it after the typical time.
        s.rig.chip().setSlowdown(8);
        s.rig.chip().setProgramEndsAfterStatusReads(std::uint32_t(endsAfterStatusReads));
        const Bytes data{std::uint8_t(word), std::uint8_t(word >> 8)};

        QCOMPARE(int(ProgramNor(s.link, s.bus, 0x20000, data.data(), 2)), result);
        const bool finishedBetween = endsAfterStatusReads == 1;
        // The chip was busy when the sample began either way.
        QVERIFY(s.rig.chip().statusReads() >= 1);
        if (finishedBetween)
            QCOMPARE(s.rig.chip().statusReads(), 1u);
        // Taken for slow, the word is programmed a second time.
        QCOMPARE(s.rig.chip().programCommands(), finishedBetween ? 1u : 2u);
        QCOMPARE(s.rig.chip().writesWhileBusy(), 0u);
        Bytes back(2, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), 0x20000, 2));
        QCOMPARE(back, data);
    }

    // The samples of a call come back together: one read-back for a block,
    // and its commands in transfers far larger than one operation.
    void programmingLeavesInLargeTransfers()
    {
        Session s(smallChip());
        s.start(1, 0, 64);
        const Bytes data = randomBytes(0x20000, 41);
        const auto writesBefore = s.rig.simTransport->writeCalls();
        const auto readsBefore = s.rig.simTransport->readCalls();
        QCOMPARE(ProgramNor(s.link, s.bus, 0x20000, data.data(), 0x20000), NorProgramResult::Done);
        QCOMPARE(s.rig.simTransport->readCalls() - readsBefore, 1u);
        QVERIFY(s.rig.simTransport->writeCalls() - writesBefore <= 2);
        QVERIFY(std::equal(data.begin(), data.end(), s.rig.chip().bytes().begin() + 0x20000));
        QCOMPARE(s.rig.chip().writesWhileBusy(), 0u);
    }

    void programmingOnlyClearsBits()
    {
        Session s(smallChip());
        s.start(1);
        const Bytes first(256, 0xF0);
        const Bytes second(256, 0x3C);
        QCOMPARE(ProgramNor(s.link, s.bus, 0, first.data(), 256), NorProgramResult::Done);
        QCOMPARE(ProgramNor(s.link, s.bus, 0, second.data(), 256), NorProgramResult::Done);
        Bytes back(256, 0);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), 0, 256));
        QCOMPARE(back, Bytes(256, 0x30));

        QCOMPARE(EraseNorBlock(s.link, s.bus, 0), NorEraseResult::Done);
        QVERIFY(ReadNorRange(s.link, s.bus, back.data(), 0, 256));
        QCOMPARE(back, Bytes(256, 0xFF));
    }

    void addressesBeyondTheFieldAreRefused_data()
    {
        QTest::addColumn<int>("doubleBus");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("16 bits, last word") << 1 << 0xFFFFFEu << 2u << true;
        QTest::newRow("16 bits, one word past") << 1 << 0x1000000u << 2u << false;
        QTest::newRow("16 bits, crossing") << 1 << 0xFFFF00u << 0x200u << false;
        QTest::newRow("8 bits, last byte") << 0 << 0x7FFFFFu << 1u << true;
        QTest::newRow("8 bits, past") << 0 << 0x800000u << 1u << false;
    }
    void addressesBeyondTheFieldAreRefused()
    {
        QFETCH(int, doubleBus);
        QFETCH(quint32, address);
        QFETCH(quint32, length);
        QFETCH(bool, reachable);
        QCOMPARE(norRangeReachable(doubleBus, address, length), reachable);
        if (reachable)
            return;
        // Nothing reaches the board: the address would wrap onto block 0.
        Session s(smallChip(doubleBus ? NorChip::Width::X16 : NorChip::Width::X8));
        s.start(doubleBus);
        Bytes buffer(length, 0x5A);
        QVERIFY(!ReadNorRange(s.link, s.bus, buffer.data(), address, length));
        QCOMPARE(ProgramNor(s.link, s.bus, address, buffer.data(), length), NorProgramResult::OutOfReach);
        QCOMPARE(EraseNorBlock(s.link, s.bus, address + length - 1), NorEraseResult::OutOfReach);
        QVERIFY(s.sent().isEmpty());
        QCOMPARE(buffer, Bytes(length, 0x5A));
    }
};

QTEST_GUILESS_MAIN(TestNorOperations)
#include "tst_noroperations.moc"
