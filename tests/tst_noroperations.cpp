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

    Session(const NorChip::Geometry &g, int chips = 1) : rig(link, g, chips) {}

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

QStringList repeat(const QStringList &tokens, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out += tokens;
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
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0x20000), NorEraseResult::Done);
        QStringList tokens = s.sent();
        const QStringList commands{"a 10555", "w aa", "a 102aa", "w 55", "a 10555", "w 80",
                                   "a 10555", "w aa", "a 102aa", "w 55", "a 10000", "w 30",
                                   "wait 255", "cfg a"};
        QCOMPARE(tokens.mid(0, commands.size()), commands);
        QCOMPARE(tokens.last(), QString("cfg 5a"));
        // Polls of two cycles at the block address until two reads agree.
        const QStringList polls = tokens.mid(commands.size(), tokens.size() - commands.size() - 1);
        QVERIFY(polls.size() >= 2);
        QVERIFY(std::all_of(polls.begin(), polls.end(), [](const QString &t) { return t == "r 2"; }));

        const Bytes &chip = s.rig.chip().bytes();
        QVERIFY(std::all_of(chip.begin() + 0x20000, chip.begin() + 0x40000, [](auto b) { return b == 0xFF; }));
        QVERIFY(std::all_of(chip.begin(), chip.begin() + 0x20000, [](auto b) { return b == 0x00; }));
        QVERIFY(std::all_of(chip.begin() + 0x40000, chip.end(), [](auto b) { return b == 0x00; }));
    }

    void erasePollingCountsReads_data()
    {
        QTest::addColumn<int>("busyReads");
        QTest::addColumn<int>("polls");
        // Each poll reads twice; the first pair that agrees ends the polling.
        QTest::newRow("done at the first read") << 1 << 2;
        QTest::newRow("busy for two polls") << 4 << 3;
        QTest::newRow("finishes inside a poll") << 7 << 5;
    }
    void erasePollingCountsReads()
    {
        QFETCH(int, busyReads);
        QFETCH(int, polls);
        NorChip::Geometry g = smallChip();
        g.eraseBusyReads = busyReads;
        Session s(g);
        s.start(1);
        QCOMPARE(EraseNorBlock(s.link, s.bus, 0), NorEraseResult::Done);
        QCOMPARE(s.sent().count("r 2"), polls);
    }

    void erasePollingIsBounded()
    {
        Session s(smallChip());
        s.rig.chip().setEraseFault(0x20000, NorChip::EraseFault::Hang);
        s.start(1);
        NorErasePolling polling;
        polling.limit = std::chrono::milliseconds(50);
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
                                        "a+ 28", "wait 255", "cfg 1a", "w*16", "cfg 1a", "a 28", "w 29",
                                        "wait 255"}));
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
        QVERIFY(ProgramNor(s.link, s.bus, 0, data.data(), length));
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
        QVERIFY(ProgramNor(s.link, s.bus, 0x20000, data.data(), 4));
        const QStringList one{"a 10555", "w aa", "a 102aa", "w 55", "a 10555", "w a0", "cfg 1a"};
        const QStringList expected = QStringList{"cfg 1a"} + one
                                     + QStringList{"a 10000", "w 1234", "cfg 1a", "wait 255"} + one
                                     + QStringList{"a 10001", "w 5678", "cfg 1a", "wait 255", "cfg 5a"};
        QCOMPARE(s.sent(), expected);

        s.bus.NorWriteMethod = NorWrite::DoubleWord;
        s.bus.ByteSwap = 1;
        QVERIFY(ProgramNor(s.link, s.bus, 0x40000, data.data(), 4));
        QCOMPARE(s.sent(), (QStringList{"cfg 1a", "a 20555", "w 50", "cfg 9a", "a 20000", "w 1234", "a 20001",
                                        "w 5678", "cfg 1a", "wait 255", "cfg 5a"}));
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
        QVERIFY(ProgramNor(s.link, s.bus, address, data.data(), length));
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

    void programmingOnlyClearsBits()
    {
        Session s(smallChip());
        s.start(1);
        const Bytes first(256, 0xF0);
        const Bytes second(256, 0x3C);
        QVERIFY(ProgramNor(s.link, s.bus, 0, first.data(), 256));
        QVERIFY(ProgramNor(s.link, s.bus, 0, second.data(), 256));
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
        QVERIFY(!ProgramNor(s.link, s.bus, address, buffer.data(), length));
        QCOMPARE(EraseNorBlock(s.link, s.bus, address + length - 1), NorEraseResult::OutOfReach);
        QVERIFY(s.sent().isEmpty());
        QCOMPARE(buffer, Bytes(length, 0x5A));
    }
};

QTEST_GUILESS_MAIN(TestNorOperations)
#include "tst_noroperations.moc"
