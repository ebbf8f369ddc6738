// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The simulated board driven through the real link: data paths, stream
// splitting, transport faults, cancel, protocol errors, line behaviour and
// modelled time.
#include "link/ProgrammerLink.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using sim::MemoryDevice;
using sim::SimBoard;
using sim::SimTransport;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Board, transport and a private link wired together. A read that would wait
// forever cancels the link instead of hanging the test.
struct Rig
{
    // Order of declaration matters: members are initialised top to bottom, so the board must exist
    // before the transport that is built on it. The link comes last and is therefore destroyed
    // first, while both others are still there.
    std::shared_ptr<SimBoard> board = std::make_shared<SimBoard>();
    std::shared_ptr<SimTransport> transport = std::make_shared<SimTransport>(board);
    ProgrammerLink link;

    Rig()
    {
        link.setTransport(transport);
        // The handler captures this, so a Rig has to stay where it was built. Tests that want to
        // see a real stall or timeout replace it with an empty handler.
        transport->setStallHandler([this] { link.CancelTransfers(); });
    }
};

// Feeds a stream of raw command bytes to a board in the given pieces.
void feed(SimBoard &board, const Bytes &stream, const std::vector<std::size_t> &cuts)
{
    // Cuts are absolute offsets in ascending order, not piece lengths. With cuts 3 and 7 in a
    // stream of 10 bytes the board receives bytes 0-2, 3-6 and 7-9. A cut lower than its
    // predecessor would wrap the unsigned difference.
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        board.receive(stream.data() + at, cut - at);
        at = cut;
    }
    // The tail after the last cut. With no cuts at all this is the whole stream in a single call,
    // which is how the reference runs are made.
    board.receive(stream.data() + at, stream.size() - at);
}

Bytes takeAll(SimBoard &board)
{
    // The size is taken at this moment, so the stream has to have run before; answers that appear
    // later stay in the board.
    Bytes out(board.answerBytesAvailable());
    board.takeAnswers(out.data(), out.size());
    return out;
}

Bytes pattern(std::size_t n, unsigned seed)
{
    // The i * 131 term alone repeats every 256 bytes. The (i >> 8) * 7 term shifts each following
    // block: with seed 0, byte 0 is 0 and byte 256 is 7. Data displaced by a whole block is thus
    // noticed, up to a displacement of 65536 bytes, where the pattern starts over.
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8) * 7) & 0xFF);
    return out;
}

// Everything observable of a board after a stream ran.
struct Snapshot
{
    Bytes answers;
    std::vector<std::uint16_t> memory;
    std::uint8_t config;
    std::uint32_t address;
    std::uint16_t gpMask, gpLevels, gpLines, dataLines;
    // Modelled time is part of the comparison: cutting the stream differently must not cost or
    // save a tick.
    std::uint64_t ticks;

    // Compares member by member. A member added to the struct has to be added here too, or a
    // difference in it goes unnoticed.
    bool operator==(const Snapshot &o) const
    {
        return answers == o.answers && memory == o.memory && config == o.config && address == o.address
            && gpMask == o.gpMask && gpLevels == o.gpLevels && gpLines == o.gpLines && dataLines == o.dataLines
            && ticks == o.ticks;
    }
};

Snapshot runStream(const Bytes &stream, const std::vector<std::size_t> &cuts)
{
    // Board and memory are built anew on each call, so two snapshots differ only through the
    // stream and its cuts.
    SimBoard board;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    board.attach(memory);
    feed(board, stream, cuts);
    // Only logged, since the snapshot has no member for it. Callers judge by the observable state.
    if (board.hasProtocolError())
        qWarning("protocol error: %s", board.protocolError().c_str());
    // The snapshot holds its values itself and so outlives the local board and memory. Taking the
    // answers empties the board's queue, which does no harm to the other values read here.
    return Snapshot{takeAll(board), memory->cells(), board.busConfig(), board.addressRegister(),
                    board.gpOutputMask(), board.gpOutputLevels(), board.gpLines(), board.dataLines(),
                    board.modelledTicks()};
}

// A small stream that touches every command and both widths, hand-written so
// that it does not depend on the link's encoders.
Bytes smallStream()
{
    // Multi-byte fields go low byte first, so 0x10 0x00 is address 0x10 and 0x03 0x00 is a count
    // of three. Auto-increment is the top bit of the third address byte. A wide cycle carries two
    // data bytes and a narrow one carries one, hence six bytes for three words but two bytes for
    // two narrow cycles.
    return {
        0x05, 0x13,                               // period 3, wide
        0x02, 0x10, 0x00, 0x80,                   // address 0x10, auto-increment
        0x03, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, // three words
        0x07, 0x0F, 0xF0,                         // GP outputs
        0x06, 0x05, 0xA0,                         // GP levels
        0x01,                                     // read GP lines
        0x09, 0x07,                               // wait 7 ticks
        0x05, 0x82,                               // period 2, narrow, upper lane
        0x03, 0x02, 0x00, 0xAB, 0xCD,             // two bytes on D8-D15
        0x02, 0x10, 0x00, 0x80,
        0x04, 0x05, 0x00,                         // read five cycles
        0x05, 0x90,                               // wide, upper lane
        0x02, 0x11, 0x00, 0x00,                   // fixed address 0x11
        0x04, 0x02, 0x00,                         // read the same word twice
        0x03, 0x00, 0x00,                         // empty write
        0x04, 0x00, 0x00,                         // empty read
    };
}

// The self-test sequence of the Tools tab, as the board sees it: each data line
// and each GP line alone high, then read back. Returns the failure mask
// (bit i = DQi, bit 16 + i = GPi).
std::uint32_t runShortsTest(ProgrammerLink &link)
{
    // Destinations of queued reads. The link writes to them when answers are collected, at the
    // latest in ReadBack, so they must stay alive and must not be judged before that call.
    std::uint16_t dq[16] = {};
    std::uint16_t gp[16] = {};
    link.SetBusConfig(BusConfig(10).withWide());
    for (int i = 0; i < 16; ++i) {
        const auto mask = static_cast<std::uint16_t>(1u << i);
        link.WriteWordAt(0, mask);
        link.DelayUs(20);
        link.ReadCycles(1, &dq[i]);
        // Released lines hold their last level, so the line left high by the previous round has to
        // be driven low again. All sixteen are therefore outputs before the zero levels are
        // written.
        link.SetGpOutputs(0xFFFF);
        for (int k = 0; k < 22; ++k)
            link.SetGpLevels(0x0000);
        link.WaitTicks(255);
        link.WaitTicks(255);
        // The new level is set while all lines are still outputs, which leaves the other fifteen
        // driven low. Only then are they released, so that a line joined to line i is free to
        // follow it.
        link.SetGpLevels(mask);
        link.SetGpOutputs(mask);
        link.DelayUs(20);
        // With line i released as well, the read below sees the level it holds. On round 3 an
        // unjoined board answers 0x0008.
        link.SetGpOutputs(0x0000);
        link.ReadGpLines(&gp[i]);
    }
    // On failure the arrays may be incomplete, so no single line can be blamed. All bits set
    // differs from every mask the data rows expect.
    if (!link.ReadBack())
        return 0xFFFFFFFFu;
    // Each round is tested for equality with its own mask, so a line that stays low and a line
    // that drags another along both count. With DQ3 joined to DQ4, rounds 3 and 4 both miss their
    // mask and the result is 0x18.
    std::uint32_t result = 0;
    for (int i = 0; i < 16; ++i) {
        if (dq[i] != (1u << i))
            result |= 1u << i;
        if (gp[i] != (1u << i))
            result |= 1u << (16 + i);
    }
    return result;
}

// Records what the board tells its devices.
class ProbeDevice : public sim::BusDevice
{
public:
    // Both lists keep the calls in order. Their first entry comes from attach, which reports the
    // current state at once. The cycle functions do nothing, so the probe never alters data on the
    // bus.
    std::vector<std::uint8_t> configs;
    std::vector<std::uint16_t> gpSeen;
    void busConfigured(std::uint8_t config) override { configs.push_back(config); }
    void gpLinesChanged(std::uint16_t levels) override { gpSeen.push_back(levels); }
    void writeCycles(std::uint32_t, bool, const std::uint16_t *, std::uint32_t) override {}
    void readCycles(std::uint32_t, bool, std::uint16_t *, std::uint32_t) override {}
};

} // namespace

// The class holds no data: each test builds the board, transport and link it needs as locals, so
// no register or queued command carries over from one test to the next.
class TestSimBoard : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order. A slot whose name ends in _data is not a test
    // itself but fills the rows of the test with the same name, so the two names must be changed
    // together.
    void dataComesBack_data();
    void dataComesBack();
    void fixedAddressAndWrap();
    void streamSplitAtEveryPoint();
    void bigStreamRandomSplits();
    void faultsAreRetriedWithoutLossOrDuplication_data();
    void faultsAreRetriedWithoutLossOrDuplication();
    void cancelFromAnotherThreadOnUnpluggedBoard_data();
    void cancelFromAnotherThreadOnUnpluggedBoard();
    void answersOfACancelledReadNeverReachTheNextConnection();
    void cancelNeverLeavesACommandCutInHalf();
    void commandCutAcrossConnectionsIsFinishedFirst();
    void aLostAutomaticReadBackFailsTheNextReadBack();
    void longReadAfterQueuedReadLandsInPlace();
    void unknownOpcodeIsReported_data();
    void unknownOpcodeIsReported();
    void protocolErrorDoesNotHangReadBack();
    void linesHoldTheirLevels();
    void devicesAreToldConfigAndGpChanges();
    void shortsTestFindsJoinedLines_data();
    void shortsTestFindsJoinedLines();
    void boardStateOutlivesConnection();
    void modelledTimeSums();
    void boardThatStopsAnsweringIsReportedThenGivenUp_data();
    void boardThatStopsAnsweringIsReportedThenGivenUp();
    void slowBoardThatKeepsMovingIsNeverGivenUp();
    void secondLinkOnTheSameBoardIsRefused();
    void boardLeftInsideACommandIsRestartedByTheNextLink();
    void cleanCloseLeavesNothingToRestart();
};

void TestSimBoard::dataComesBack_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lane");
    QTest::addColumn<int>("cycles");

    // Enum values are passed as int, which QFETCH can fetch without registering the enums as meta
    // types; the test casts them back.
    const int x8 = int(MemoryDevice::Width::X8), x16 = int(MemoryDevice::Width::X16);
    const int lo = int(MemoryDevice::Lane::Lower), hi = int(MemoryDevice::Lane::Upper);
    // Sizes cross the 0xFFFF-cycle chunk and the board's run length.
    QTest::newRow("x8 narrow") << false << false << x8 << lo << 0x12345;
    QTest::newRow("x8 on upper lane, narrow upper") << false << true << x8 << hi << 0x1000;
    QTest::newRow("x16 wide") << true << false << x16 << lo << 0x23456;
    // 0x10001 cycles split into a full chunk of 0xFFFF and a second one of just 2, the smallest
    // row here that still crosses the boundary in wide mode.
    QTest::newRow("x16 wide upper lane") << true << true << x16 << lo << 0x10001;
    QTest::newRow("x16 narrow, lower lane only") << false << false << x16 << lo << 777;
    QTest::newRow("x16 narrow upper lane") << false << true << x16 << lo << 777;
}

void TestSimBoard::dataComesBack()
{
    QFETCH(bool, wide);
    QFETCH(bool, upper);
    QFETCH(int, width);
    QFETCH(int, lane);
    QFETCH(int, cycles);

    Rig rig;
    // The device starts at bus address 0x100, so cell i answers address 0x100 + i. Its 0x30000
    // cells exceed the longest row, 0x23456 cycles, which leaves an untouched cell behind the data
    // for the last check.
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width(width), 0x30000, 0x100,
                                                 MemoryDevice::Lane(lane));
    // A known filler, so that a cell the write should not have reached can be told from one it
    // did.
    memory->fill(0xEEEE);
    rig.board->attach(memory);
    QVERIFY(rig.link.OpenBoard());

    const std::size_t unit = wide ? 2 : 1;
    const Bytes written = pattern(std::size_t(cycles) * unit, 3);
    rig.link.SetBusConfig(BusConfig(1).withWide(wide).withUpperLane(upper));
    rig.link.SetAddress(0x100, true);
    rig.link.WriteCycles(std::uint32_t(cycles), written.data());
    // Sized before the read is queued and not resized afterwards: the link keeps the pointer until
    // ReadBack has delivered the answers.
    Bytes read(written.size(), 0);
    // The write moved the address register to the end of the data, so it has to be set back before
    // reading.
    rig.link.SetAddress(0x100, true);
    rig.link.ReadCycles(std::uint32_t(cycles), read.data());
    QVERIFY(rig.link.ReadBack());
    QVERIFY2(!rig.board->hasProtocolError(), rig.board->protocolError().c_str());
    QCOMPARE(rig.board->addressRegister(), std::uint32_t(0x100 + cycles));

    // The device holds what the lanes carried.
    for (int i = 0; i < cycles; ++i) {
        std::uint16_t expected;
        if (wide) {
            // Data bytes 0x11 0x22 become cell 0x2211 with the lower lane first and 0x1122 with
            // the upper lane first.
            const std::uint8_t first = written[2 * i], second = written[2 * i + 1];
            expected = upper ? std::uint16_t(first << 8 | second) : std::uint16_t(second << 8 | first);
        } else if (width == int(MemoryDevice::Width::X8)) {
            expected = written[i];
        } else {
            // An x16 device sees the undriven lane at the level it held; here
            // only the driven lane is checked.
            const std::uint16_t cell = memory->cell(std::uint32_t(i));
            const std::uint8_t onLane = upper ? std::uint8_t(cell >> 8) : std::uint8_t(cell);
            if (onLane != written[i])
                QFAIL(qPrintable(QStringLiteral("cycle %1: lane holds %2").arg(i).arg(onLane)));
            // The whole-cell comparison below would also judge the lane that was not driven in
            // this cycle.
            continue;
        }
        if (memory->cell(std::uint32_t(i)) != expected)
            QFAIL(qPrintable(QStringLiteral("cycle %1: cell %2, expected %3")
                                 .arg(i)
                                 .arg(memory->cell(std::uint32_t(i)), 0, 16)
                                 .arg(expected, 0, 16)));
    }
    // Reading back through the same lanes must return the same bytes in every row, including those
    // where only half of each cell was checked.
    QVERIFY(read == written);
    // The first cell behind the data still holds the filler, so the write did not run one cycle
    // too far. An x8 device keeps only the low byte of the filler, 0xEE.
    QCOMPARE(memory->cell(std::uint32_t(cycles)), std::uint16_t(width == int(MemoryDevice::Width::X8) ? 0xEE : 0xEEEE));
}

void TestSimBoard::fixedAddressAndWrap()
{
    Rig rig;
    // Two devices of two cells each, covering addresses 0x7FFFFE and 0x7FFFFF at the top and 0 and
    // 1 at the bottom, so that a run across the wrap hits both.
    auto top = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 2, 0x7FFFFE);
    auto bottom = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 2, 0);
    rig.board->attach(top);
    rig.board->attach(bottom);
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide());

    // Auto-increment runs off the 23-bit top into address 0.
    const std::uint16_t four[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    // The four words go to 0x7FFFFE, 0x7FFFFF, 0 and 1, and the register ends at 2 rather than at
    // 0x800002.
    rig.link.SetAddress(0x7FFFFE, true);
    rig.link.WriteCycles(4, four);
    // No answers are due, so a flush is enough for the board to have run the writes.
    QVERIFY(rig.link.FlushCommands());
    QCOMPARE(top->cell(0), std::uint16_t(0x1111));
    QCOMPARE(top->cell(1), std::uint16_t(0x2222));
    QCOMPARE(bottom->cell(0), std::uint16_t(0x3333));
    QCOMPARE(bottom->cell(1), std::uint16_t(0x4444));
    QCOMPARE(rig.board->addressRegister(), std::uint32_t(2));

    // Without auto-increment every cycle hits the same cell and the register stays.
    rig.link.SetAddress(1, false);
    rig.link.WriteCycles(4, four);
    std::uint16_t again[3] = {};
    // Three reads of the cell the four writes just hit. The last of them, 0x4444, is what remains
    // there and what each read must return.
    rig.link.ReadCycles(3, again);
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(bottom->cell(0), std::uint16_t(0x3333));
    QCOMPARE(bottom->cell(1), std::uint16_t(0x4444));
    QCOMPARE(rig.board->addressRegister(), std::uint32_t(1));
    for (std::uint16_t word : again)
        QCOMPARE(word, std::uint16_t(0x4444));
    // Two cycles from the wrapped run and four at the fixed address. The counter counts cycles,
    // not distinct cells, and leaves out the reads.
    QCOMPARE(bottom->cyclesWritten(), std::uint64_t(2 + 4));
}

void TestSimBoard::streamSplitAtEveryPoint()
{
    const Bytes stream = smallStream();
    const Snapshot whole = runStream(stream, {});
    // The stream exercised what it should (guards the fixture itself).
    QCOMPARE(whole.answers.size(), std::size_t(2 + 5 + 4));
    // The first data bytes, 0x11 0x22 and 0x33 0x44, land low byte first at 0x10 and 0x11.
    QCOMPARE(whole.memory[0x10], std::uint16_t(0x2211));
    QCOMPARE(whole.memory[0x11], std::uint16_t(0x4433));
    // A cycle costs its period setting plus one tick. Three writes at period 3 take 12, the wait
    // 7, two writes at period 2 take 6, five reads 15 and two reads at period 0 take 2: 42 in all.
    // GP commands and empty transfers add nothing.
    QCOMPARE(whole.ticks, std::uint64_t(3 * 4 + 7 + 2 * 3 + 5 * 3 + 2 * 1));

    // Cuts run from 1 to size - 1, so no piece is empty. The 53 bytes give 52 single cuts and 1326
    // pairs; a pair also covers a command that is spread over three calls.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        if (!(runStream(stream, {cut}) == whole))
            QFAIL(qPrintable(QStringLiteral("stream cut at byte %1 differs").arg(cut)));
        for (std::size_t second = cut + 1; second < stream.size(); ++second) {
            if (!(runStream(stream, {cut, second}) == whole))
                QFAIL(qPrintable(QStringLiteral("stream cut at %1 and %2 differs").arg(cut).arg(second)));
        }
    }
    // Now each call brings exactly one byte, so the board has to carry its place in a command
    // across as many calls as the command has bytes.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        everyByte.push_back(cut);
    QVERIFY(runStream(stream, everyByte) == whole);
}

void TestSimBoard::bigStreamRandomSplits()
{
    // A big stream with both widths and lanes, cut at random points.
    Bytes stream;
    // The list holds bytes, and braces do not allow narrowing, which is why computed values below
    // are cast to std::uint8_t first.
    auto put = [&stream](std::initializer_list<std::uint8_t> bytes) { stream.insert(stream.end(), bytes); };
    // The fixed seed gives the same stream and the same cuts on each run, so a failing trial
    // number can be reproduced.
    QRandomGenerator random(20261215);
    for (int round = 0; round < 100; ++round) {
        // Width alternates every round and the lane every third, so six rounds go through all four
        // combinations.
        const bool wide = round % 2 == 0;
        const bool upper = round % 3 == 0;
        put({0x05, std::uint8_t((round % 16) | (wide ? 0x10 : 0) | (upper ? 0x80 : 0))});
        // At most 0x2FF, and at most 255 cycles follow, so a run ends no later than cell 0x3FD and
        // stays inside the 0x400 cells of the test memory.
        const std::uint32_t address = random.bounded(0x300u);
        put({0x02, std::uint8_t(address), std::uint8_t(address >> 8), 0x80});
        const std::uint32_t cycles = 1 + random.bounded(0xFFu);
        put({0x03, std::uint8_t(cycles), std::uint8_t(cycles >> 8)});
        const Bytes data = pattern(cycles * (wide ? 2 : 1), std::uint32_t(round));
        stream.insert(stream.end(), data.begin(), data.end());
        // The write has advanced the register, so the address is sent again to read the same
        // cells.
        put({0x02, std::uint8_t(address), std::uint8_t(address >> 8), 0x80});
        // After the read come a GP line read and a wait of 3 ticks, so answers of different
        // lengths follow each other in the stream.
        put({0x04, std::uint8_t(cycles), std::uint8_t(cycles >> 8), 0x01, 0x09, 0x03});
        put({0x07, std::uint8_t(round), 0x00, 0x06, 0xFF, std::uint8_t(round)});
    }
    const Snapshot whole = runStream(stream, {});
    // Guards the fixture: each round answers its cycles, one or two bytes apiece, plus two bytes
    // for the GP lines.
    QVERIFY(whole.answers.size() > 10000);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        while (true) {
            // Odd trials use pieces of 1 to 7 bytes, which cut inside command headers; even trials
            // use up to 700, which span several commands. The added 1 keeps pieces from being
            // empty and the loop moving.
            at += 1 + random.bounded(trial % 2 ? 7u : 700u);
            // A cut at the very end would add nothing, since feed sends the tail itself.
            if (at >= stream.size())
                break;
            cuts.push_back(at);
        }
        if (!(runStream(stream, cuts) == whole))
            QFAIL(qPrintable(QStringLiteral("random split trial %1 differs").arg(trial)));
    }
}

void TestSimBoard::faultsAreRetriedWithoutLossOrDuplication_data()
{
    QTest::addColumn<bool>("onWrites");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("after");

    const int timeout = int(SimTransport::Fault::Timeout);
    const int partial = int(SimTransport::Fault::Partial);
    const int gone = int(SimTransport::Fault::Unplugged);
    QTest::newRow("write times out twice") << true << timeout << 2 << 1;
    // A partial transfer still makes progress, so this fault can last for the whole test and the
    // data must arrive all the same. The timeout and unplugged rows move nothing and are therefore
    // limited to a few calls.
    QTest::newRow("every write moves half") << true << partial << SimTransport::Always << 0;
    QTest::newRow("write fails as unplugged") << true << gone << 3 << 2;
    QTest::newRow("read times out twice") << false << timeout << 2 << 0;
    QTest::newRow("every read moves half") << false << partial << SimTransport::Always << 0;
    QTest::newRow("read fails as unplugged") << false << gone << 2 << 1;
}

void TestSimBoard::faultsAreRetriedWithoutLossOrDuplication()
{
    QFETCH(bool, onWrites);
    QFETCH(int, fault);
    QFETCH(int, times);
    QFETCH(int, after);

    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x2000);
    rig.board->attach(memory);
    QVERIFY(rig.link.OpenBoard());
    // Armed only after OpenBoard, so that the connection itself is not what meets the fault.
    if (onWrites)
        rig.transport->failWrites(SimTransport::Fault(fault), times, after);
    else
        rig.transport->failReads(SimTransport::Fault(fault), times, after);

    // Several read-backs, each with a few queued reads among writes, so both
    // explicit and automatic flushes meet the faults.
    Bytes expectedMemory(0x4000, 0);
    for (int block = 0; block < 4; ++block) {
        const std::uint32_t words = 0x800;
        const Bytes data = pattern(words * 2, std::uint32_t(block + 1));
        // Each block is 0x800 words, or 0x1000 bytes, so block 2 starts at byte 0x2000 here and at
        // word 0x1000 on the board.
        std::memcpy(expectedMemory.data() + block * words * 2, data.data(), data.size());
        rig.link.SetBusConfig(BusConfig(0).withWide());
        rig.link.SetAddress(block * words, true);
        rig.link.WriteCycles(words, data.data());

        // The block is read in two parts, 32 words and the remaining 2016, into separate buffers.
        // Answers that arrive in several pieces must be handed out to the right one, with the GP
        // answer in between.
        Bytes head(64), rest(data.size() - 64);
        // A value the idle GP lines do not have, so that the zero checked below can only come from
        // an answer.
        std::uint16_t gp = 0xDEAD;
        rig.link.SetAddress(block * words, true);
        rig.link.ReadCycles(32, head.data());
        rig.link.ReadGpLines(&gp);
        for (int k = 0; k < 400; ++k)
            rig.link.WaitTicks(1); // crosses the auto-flush threshold
        rig.link.ReadCycles(words - 32, rest.data());
        QVERIFY(rig.link.ReadBack());
        Bytes back = head;
        back.insert(back.end(), rest.begin(), rest.end());
        QVERIFY2(back == data, qPrintable(QStringLiteral("block %1 read back wrong").arg(block)));
        QCOMPARE(gp, std::uint16_t(0));
    }
    QVERIFY2(!rig.board->hasProtocolError(), rig.board->protocolError().c_str());
    // The expected bytes are in stream order, low byte first, and are compared with the raw 16-bit
    // cells. That relies on a little-endian host.
    QVERIFY(std::memcmp(memory->cells().data(), expectedMemory.data(), expectedMemory.size()) == 0);
    // Each block answers 0x1000 data bytes and 2 GP bytes, so four blocks make 16392. A repeated
    // or lost read would change the sum.
    QCOMPARE(rig.transport->bytesRead(), std::uint64_t(4 * (0x800 * 2 + 2)));
    // Guards the fixture: without a failed call the row would have tested nothing.
    QVERIFY(rig.transport->failedWrites() + rig.transport->failedReads() > 0);
    // Nothing was sent twice: the board parsed exactly what the link produced.
    QCOMPARE(rig.board->writeCyclesRun(), std::uint64_t(4 * 0x800));
    // The two reads of a block, 32 and 0x800 - 32 cycles, add up to the same count as its write.
    QCOMPARE(rig.board->readCyclesRun(), std::uint64_t(4 * 0x800));
}

void TestSimBoard::cancelFromAnotherThreadOnUnpluggedBoard_data()
{
    QTest::addColumn<bool>("reading");
    QTest::newRow("flush") << false;
    QTest::newRow("read-back") << true;
}

void TestSimBoard::cancelFromAnotherThreadOnUnpluggedBoard()
{
    QFETCH(bool, reading);

    Rig rig;
    // Without the rig's own handler a stall no longer cancels anything, so only the other thread
    // can end the transfer.
    rig.transport->setStallHandler({});
    QVERIFY(rig.link.OpenBoard());
    std::uint16_t answer = 0;
    // Gives the link something to send. In the flush row it is still queued when the board
    // disappears.
    rig.link.SetAddress(0x1234, false);
    if (reading) {
        // The commands leave, then the board vanishes before the answers come.
        rig.link.ReadGpLines(&answer);
        QVERIFY(rig.link.FlushCommands());
    }
    rig.transport->unplug();

    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        rig.link.CancelTransfers();
    });
    QElapsedTimer timer;
    timer.start();
    const bool completed = reading ? rig.link.ReadBack() : rig.link.FlushCommands();
    const qint64 elapsed = timer.elapsed();
    // Joined before the first check that follows the thread's start: a failed QVERIFY returns from
    // the function, and destroying a thread that is still joinable ends the program.
    canceller.join();

    QVERIFY(!completed);
    // The cancel comes after 150 ms and may have to wait for the bulk call under way, but not for
    // another one after it.
    QVERIFY2(elapsed < 150 + int(ProgrammerLink::TransferTimeoutMs), qPrintable(QString::number(elapsed)));
    // The cancel dropped what was queued and what was still expected; otherwise the next transfer
    // would start with leftovers of this one.
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0));
    QVERIFY(rig.transport->failedWrites() + rig.transport->failedReads() > 0);
    // Cancelling ends the transfer, not the connection. Closing remains the caller's step and must
    // work with the board gone.
    QVERIFY(rig.link.isOpen());
    rig.link.CloseBoard();
    QVERIFY(!rig.link.isOpen());
    QVERIFY(!rig.transport->isOpen());
    // Plugged in again, the next connection works.
    rig.transport->plugIn();
    QVERIFY(rig.link.OpenBoard());
    rig.link.ReadGpLines(&answer);
    QVERIFY(rig.link.ReadBack());
}

void TestSimBoard::longReadAfterQueuedReadLandsInPlace()
{
    // An earlier read holds the mark, then enough commands follow that the
    // auto-flush fires between the chunks of one long read. Every chunk's
    // answers must still land at its own place in the destination.
    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X8, 0x30000);
    // Each cell folds all three bytes of its own address together, so equal low addresses differ
    // between pages and between chunks: cell 0x00005 holds 0x05 and cell 0x10005 holds 0x04.
    for (std::uint32_t i = 0; i < memory->size(); ++i)
        memory->setCell(i, std::uint16_t((i ^ (i >> 8) ^ (i >> 16)) & 0xFF));
    rig.board->attach(memory);
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0));

    std::uint8_t early[2] = {};
    rig.link.SetAddress(5, true);
    rig.link.ReadCycles(2, early);
    const std::uint32_t mark = rig.link.readMark();
    QVERIFY(mark > 0);
    // Fills the queue behind the first read until it is close to the auto-flush point, so that the
    // flush comes due in the middle of the long read and not before it. The readCalls check below
    // confirms that it did.
    while (rig.link.pendingBytes() < mark + 994)
        rig.link.WaitTicks(0);
    const std::uint32_t readBacksBefore = std::uint32_t(rig.transport->readCalls());

    // 196607 cycles are three chunks of 0xFFFF and a last one of 2, so several chunk boundaries
    // lie within one ReadCycles call.
    const std::uint32_t cycles = 0x2FFFF;
    Bytes big(cycles, 0);
    rig.link.SetAddress(0, true);
    rig.link.ReadCycles(cycles, big.data());
    QVERIFY(rig.transport->readCalls() > readBacksBefore); // flushed inside the long read
    QVERIFY(rig.link.ReadBack());

    // The short read queued first must have got its own bytes and not the start of the long one.
    QCOMPARE(early[0], std::uint8_t(memory->cell(5)));
    QCOMPARE(early[1], std::uint8_t(memory->cell(6)));
    for (std::uint32_t i = 0; i < cycles; ++i) {
        if (big[i] != memory->cell(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 wrong").arg(i)));
    }
}

void TestSimBoard::unknownOpcodeIsReported_data()
{
    QTest::addColumn<int>("opcode");
    // The values around the commands in use, which are 1 to 7 and 9, and the highest one a byte
    // can hold.
    for (int opcode : {0, 8, 10, 255})
        QTest::newRow(qPrintable(QString::number(opcode))) << opcode;
}

void TestSimBoard::unknownOpcodeIsReported()
{
    QFETCH(int, opcode);
    SimBoard board;
    // A good command, the bad opcode, then commands that must not run.
    const Bytes stream = {0x02, 0x34, 0x12, 0x00, std::uint8_t(opcode), 0x02, 0x00, 0x00, 0x00, 0x01};
    board.receive(stream.data(), stream.size());
    QVERIFY(board.hasProtocolError());
    const QString message = QString::fromStdString(board.protocolError());
    // Brings the opcode into the form the message uses: 8 becomes 0x08 and 255 becomes 0xFF.
    const QString name = QStringLiteral("0x") + QString::number(opcode, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    QVERIFY2(message.contains(name), qPrintable(message));
    // The position counts from 0, and the address command before it takes bytes 0 to 3.
    QVERIFY2(message.contains(QStringLiteral("byte 4")), qPrintable(message));
    // The command before the error took effect, and the second address command behind it, which
    // would have set 0, did not.
    QCOMPARE(board.addressRegister(), std::uint32_t(0x1234));
    QCOMPARE(board.answerBytesAvailable(), std::size_t(0));
    // The error lasts beyond the call that caused it: a valid GP read sent later gets no answer
    // either.
    const Bytes more = {0x01};
    board.receive(more.data(), more.size());
    QCOMPARE(board.answerBytesAvailable(), std::size_t(0));
}

void TestSimBoard::protocolErrorDoesNotHangReadBack()
{
    // A stream that goes wrong must end the test, not leave it waiting for
    // answers the board will never send.
    Rig rig;
    QVERIFY(rig.link.OpenBoard());
    std::uint16_t gp = 0;
    rig.link.WriteByte(0x90);
    const std::uint8_t garbage = 0x08;
    // Goes straight to the transport, past the link's queue. The link knows nothing of the byte
    // and goes on to expect two answer bytes for the GP read.
    rig.transport->bulkWrite(&garbage, 1, 1000);
    rig.link.ReadGpLines(&gp);
    QElapsedTimer timer;
    timer.start();
    // The board stays silent after the error, so the rig's stall handler cancels the link and
    // ReadBack returns false.
    QVERIFY(!rig.link.ReadBack());
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(rig.board->hasProtocolError());
}

void TestSimBoard::linesHoldTheirLevels()
{
    Rig rig;
    QVERIFY(rig.link.OpenBoard());

    // Nothing attached: a read returns what was last driven, lane by lane.
    std::uint16_t word = 0;
    std::uint8_t bytes[2] = {};
    rig.link.SetBusConfig(BusConfig(10).withWide());
    rig.link.WriteWordAt(0, 0xA55A);
    rig.link.ReadCycles(1, &word);
    // Without withWide the bus is narrow, and withUpperLane moves its one byte to D8-D15.
    rig.link.SetBusConfig(BusConfig(10).withUpperLane());
    rig.link.WriteByte(0x3C); // D8-D15 only; D0-D7 keep 0x5A
    rig.link.ReadCycles(1, &bytes[0]);
    rig.link.SetBusConfig(BusConfig(10));
    // Reads the lower lane, which the narrow write left alone, so the low half of 0xA55A comes
    // back.
    rig.link.ReadCycles(1, &bytes[1]);
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(word, std::uint16_t(0xA55A));
    QCOMPARE(bytes[0], std::uint8_t(0x3C));
    QCOMPARE(bytes[1], std::uint8_t(0x5A));
    QCOMPARE(rig.board->dataLines(), std::uint16_t(0x3C5A));

    // GP lines: driven, then released, they keep the level they were driven to.
    std::uint16_t gp[3] = {};
    rig.link.SetGpOutputs(0xFFFF);
    rig.link.SetGpLevels(0x8421);
    rig.link.ReadGpLines(&gp[0]);
    rig.link.SetGpOutputs(0x00FF);
    rig.link.SetGpLevels(0x0000); // only the driven low byte follows
    rig.link.ReadGpLines(&gp[1]);
    rig.link.SetGpOutputs(0x0000);
    rig.link.SetGpLevels(0xFFFF); // nothing driven: no change
    rig.link.ReadGpLines(&gp[2]);
    // One read-back collects all three GP reads. Each shows the lines at its own place in the
    // command stream, not at the time of the collection.
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(gp[0], std::uint16_t(0x8421));
    QCOMPARE(gp[1], std::uint16_t(0x8400));
    QCOMPARE(gp[2], std::uint16_t(0x8400));
    QCOMPARE(rig.board->gpLines(), std::uint16_t(0x8400));
    QCOMPARE(rig.board->gpOutputMask(), std::uint16_t(0));
    // The level register takes the new value even though no line is an output and the lines
    // themselves stay at 0x8400.
    QCOMPARE(rig.board->gpOutputLevels(), std::uint16_t(0xFFFF));
}

void TestSimBoard::devicesAreToldConfigAndGpChanges()
{
    Rig rig;
    auto probe = std::make_shared<ProbeDevice>();
    rig.board->attach(probe);
    // Attaching alone already reports the configuration and the GP lines, so a device knows the
    // state before the first command.
    QCOMPARE(probe->configs, std::vector<std::uint8_t>{0});
    QCOMPARE(probe->gpSeen, std::vector<std::uint16_t>{0});
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(5).withPark().withUpperLane());
    // Makes four lines outputs at level 0, which they already have, so this adds no entry to the
    // list.
    rig.link.SetGpOutputs(0x000F);
    rig.link.SetGpLevels(0x0005);
    rig.link.SetGpLevels(0x0005); // no change, no news
    rig.link.SetGpOutputs(0x0000); // released lines hold: no change either
    QVERIFY(rig.link.FlushCommands());
    // Upper lane 0x80, park 0x20 and period 5 combine to 0xA5.
    QCOMPARE(probe->configs, (std::vector<std::uint8_t>{0, 0xA5}));
    QCOMPARE(probe->gpSeen, (std::vector<std::uint16_t>{0, 0x0005}));
}

void TestSimBoard::shortsTestFindsJoinedLines_data()
{
    // A flat list in which each two neighbouring numbers form one joined pair.
    QTest::addColumn<QList<int>>("pairs");
    QTest::addColumn<quint32>("expected");
    using sim::dataLine;
    using sim::gpLine;
    QTest::newRow("nothing joined") << QList<int>{} << quint32(0);
    QTest::newRow("DQ3 with DQ4") << QList<int>{int(dataLine(3)), int(dataLine(4))} << quint32(0x18);
    QTest::newRow("DQ2 with GP1") << QList<int>{int(dataLine(2)), int(gpLine(1))} << quint32(1u << 2 | 1u << 17);
    QTest::newRow("GP14 with GP15") << QList<int>{int(gpLine(14)), int(gpLine(15))} << quint32(3u << 30);
    // Three lines on one net take two pairs that share DQ15. All three must be reported: bits 0,
    // 15 and 23, or 0x808001.
    QTest::newRow("DQ0, DQ15 and GP7 on one net")
        << QList<int>{int(dataLine(0)), int(dataLine(15)), int(dataLine(15)), int(gpLine(7))}
        << quint32(1u | 1u << 15 | 1u << 23);
}

void TestSimBoard::shortsTestFindsJoinedLines()
{
    QFETCH(QList<int>, pairs);
    QFETCH(quint32, expected);
    Rig rig;
    // The bound i + 1 also covers the empty list, which joins nothing.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        rig.board->joinLines(unsigned(pairs[i]), unsigned(pairs[i + 1]));
    QVERIFY(rig.link.OpenBoard());
    QCOMPARE(runShortsTest(rig.link), std::uint32_t(expected));
    QVERIFY(!rig.board->hasProtocolError());
}

void TestSimBoard::boardStateOutlivesConnection()
{
    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x10);
    rig.board->attach(memory);
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(10).withWide());
    rig.link.SetAddress(0x7FFFFF, false);
    rig.link.SetGpOutputs(0x0F0F);
    rig.link.SetGpLevels(0x0303);
    QVERIFY(rig.link.FlushCommands());
    // Closes the link only; the board object lives on in the rig with its registers as they were.
    rig.link.CloseBoard();

    QVERIFY(rig.link.OpenBoard());
    // Period 10 with the wide bit 0x10 gives 0x1A. It is read before the second connection queues
    // any command, so opening has not reset the board.
    QCOMPARE(rig.board->busConfig(), std::uint8_t(0x1A));
    QCOMPARE(rig.board->addressRegister(), std::uint32_t(0x7FFFFF));
    QCOMPARE(rig.board->gpLines(), std::uint16_t(0x0303));
    // No bus configuration is sent here on purpose: a board fallen back to narrow would take the
    // two bytes of the word as two cycles.
    rig.link.SetAddress(3, false);
    rig.link.WriteWord(0xBEEF); // still wide from the first connection
    QVERIFY(rig.link.FlushCommands());
    QCOMPARE(memory->cell(3), std::uint16_t(0xBEEF));
    QCOMPARE(rig.transport->openCalls(), std::uint64_t(2));
}

void TestSimBoard::modelledTimeSums()
{
    Rig rig;
    QVERIFY(rig.link.OpenBoard());
    std::uint8_t buffer[20] = {};
    rig.link.SetBusConfig(BusConfig(3)); // 4 ticks per cycle
    rig.link.WriteCycles(10, buffer);
    rig.link.WaitTicks(100);
    rig.link.SetBusConfig(BusConfig(15).withWide()); // 16 ticks per cycle
    rig.link.ReadCycles(5, buffer);
    QVERIFY(rig.link.ReadBack());
    // 40 ticks for the writes, 100 for the wait and 80 for the reads: 220. The wait counts plain
    // ticks, whatever period is set.
    QCOMPARE(rig.board->modelledTicks(), std::uint64_t(10 * 4 + 100 + 5 * 16));
    QCOMPARE(rig.board->modelledSeconds(), 220 * SimBoard::TickSeconds);
    // About 20.833 ns, the period of a 48 MHz clock.
    QVERIFY(qAbs(SimBoard::TickSeconds - 20.833e-9) < 0.001e-9);

    // Two bytes for each bus configuration, 3 + 10 for the write with its data, 2 for the wait and
    // 3 for the read header: 22.
    const std::uint64_t streamBytes = 2 + 13 + 2 + 2 + 3;
    QCOMPARE(rig.transport->bytesWritten(), streamBytes);
    // The whole queue leaves in a single bulk call and the answers come back in another, so the
    // latency below counts twice.
    QCOMPARE(rig.transport->writeCalls(), std::uint64_t(1));
    QCOMPARE(rig.transport->readCalls(), std::uint64_t(1));
    // To the 22 command bytes come 10 answer bytes, two for each of the five wide reads.
    const double usb = 2 * SimTransport::TransferLatencySeconds + double(streamBytes + 10) / SimTransport::BytesPerSecond;
    QVERIFY(qFuzzyCompare(rig.transport->usbSeconds(), usb));
    QVERIFY(qFuzzyCompare(rig.transport->modelledSeconds(), usb + rig.board->modelledSeconds()));

    // A read with nothing to collect counts one whole timeout, at once.
    std::uint8_t none = 0;
    QElapsedTimer timer;
    timer.start();
    // The timeout of 1000 ms is added to the modelled time as 1.0 s while hardly any real time
    // passes, which keeps tests with timeouts quick.
    QCOMPARE(rig.transport->bulkRead(&none, 1, 1000), SimTransport::ErrorTimeout);
    QVERIFY(timer.elapsed() < 500);
    QVERIFY(qFuzzyCompare(rig.transport->usbSeconds(), usb + 1.0));
}


void TestSimBoard::answersOfACancelledReadNeverReachTheNextConnection()
{
    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    // Each word names its own address, so an answer from the wrong place can be recognised by its
    // value.
    for (std::uint32_t i = 0; i < 0x400; ++i)
        memory->data()[i] = static_cast<std::uint16_t>(0x1000 + i);
    rig.board->attach(memory);

    // The board answers, but every read times out until the user cancels.
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    rig.link.SetAddress(0x000, true);
    std::uint16_t stale[8] = {};
    rig.link.ReadCycles(8, stale);
    rig.transport->failReads(SimTransport::Fault::Timeout, SimTransport::Always);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.link.CancelTransfers();
    });
    QVERIFY(!rig.link.ReadBack());
    canceller.join();
    rig.link.CloseBoard();
    // Eight words of two bytes each are still waiting in the board after the close. This proves
    // that there is something stale for the next connection to meet.
    QCOMPARE(rig.board->answerBytesAvailable(), std::size_t(16));

    // A new connection reads elsewhere and must get its own words.
    rig.transport->clearFaults();
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    rig.link.SetAddress(0x200, true);
    std::uint16_t fresh[8] = {};
    rig.link.ReadCycles(8, fresh);
    QVERIFY(rig.link.ReadBack());
    // From address 0x200 the words are 0x1200 to 0x1207. Leftovers of the first connection would
    // show up as 0x1000 to 0x1007.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(fresh[i], std::uint16_t(0x1200 + i));
    rig.link.CloseBoard();
}

namespace {

// Moves half of the first write, as a bulk call that timed out part-way does,
// and the user cancels while it is under way.
class CutFirstWriteTransport : public BoardTransport
{
public:
    // Wraps the rig's transport and keeps a plain reference to the link. It is the link that calls
    // this transport, so it exists for as long as a call runs.
    CutFirstWriteTransport(std::shared_ptr<SimTransport> inner, ProgrammerLink &link)
        : m_inner(std::move(inner)), m_link(link)
    {
    }
    bool open() override { return m_inner->open(); }
    void close() override { m_inner->close(); }
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        // Checked before m_refusing, so with both flags set the first write still gets half of its
        // bytes through and those after it get none. The flag is cleared first, which limits the
        // cut to one call. The cancel is set before the bytes move, so the link finds it together
        // with a short count.
        if (m_cut) {
            m_cut = false;
            m_link.CancelTransfers();
            return m_inner->bulkWrite(data, length / 2, timeoutMs);
        }
        if (m_refusing)
            return SimTransport::ErrorTimeout;
        return m_inner->bulkWrite(data, length, timeoutMs);
    }
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        return m_inner->bulkRead(data, length, timeoutMs);
    }
    BoardContinuity continuity() const override { return m_inner->continuity(); }
    // Armed by a test right before the write it wants cut, once the commands are queued.
    bool m_cut = false;
    // The board takes no more command bytes (it is stuck, or its cable is).
    bool m_refusing = false;

private:
    std::shared_ptr<SimTransport> m_inner;
    ProgrammerLink &m_link;
};

} // namespace

void TestSimBoard::cancelNeverLeavesACommandCutInHalf()
{
    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    // The opposite of the zeros written below, so that each cell tells whether a write reached it.
    for (std::uint32_t i = 0; i < 0x400; ++i)
        memory->data()[i] = 0xFFFF;
    rig.board->attach(memory);
    auto cutting = std::make_shared<CutFirstWriteTransport>(rig.transport, rig.link);
    rig.link.setTransport(cutting);

    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide());
    rig.link.SetAddress(0x100, true);
    std::vector<std::uint16_t> words(200, 0x0000);
    // Each write is 3 + 400 bytes. The queue holds 2 + 4 + 403 + 4 + 403 = 816 bytes, so a first
    // call carrying all of it is cut at 408, inside this write, which ends at 409.
    rig.link.WriteCycles(200, words.data());
    rig.link.SetAddress(0x300, true);
    rig.link.WriteCycles(200, words.data());
    cutting->m_cut = true;
    // Reported as failed although the command under way was finished, because what was queued
    // behind it was dropped.
    QVERIFY(!rig.link.FlushCommands());
    rig.link.CloseBoard();

    // The command in flight was finished, the one after it dropped whole.
    QVERIFY(!rig.board->hasProtocolError());
    QCOMPARE(memory->data()[0x100 + 199], std::uint16_t(0));
    QCOMPARE(memory->data()[0x300], std::uint16_t(0xFFFF));

    // The next connection is understood from its first byte.
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    rig.link.SetAddress(0x000, true);
    std::uint16_t probe[4] = {};
    rig.link.ReadCycles(4, probe);
    QVERIFY(rig.link.ReadBack());
    QVERIFY(!rig.board->hasProtocolError());
    // Four reads from address 0 leave the register at 4. Had the board still been waiting for
    // write data, it would have taken these commands as words.
    QCOMPARE(rig.board->addressRegister(), std::uint32_t(4));
    rig.link.CloseBoard();
}

void TestSimBoard::commandCutAcrossConnectionsIsFinishedFirst()
{
    Rig rig;
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    for (std::uint32_t i = 0; i < 0x400; ++i)
        memory->data()[i] = static_cast<std::uint16_t>(0x1000 + i);
    rig.board->attach(memory);
    auto cutting = std::make_shared<CutFirstWriteTransport>(rig.transport, rig.link);
    rig.link.setTransport(cutting);

    // Half of a 200-word write reaches the board, then it takes nothing more
    // while the user cancels: the write cannot be finished in this connection.
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide());
    rig.link.SetAddress(0x100, true);
    std::vector<std::uint16_t> words(200, 0x0000);
    rig.link.WriteCycles(200, words.data());
    rig.link.SetAddress(0x300, true);
    rig.link.WriteCycles(200, words.data());
    cutting->m_cut = true;
    cutting->m_refusing = true;
    QVERIFY(!rig.link.FlushCommands());
    rig.link.CloseBoard();
    // The link remembers across the close how much of the command the board is still owed.
    QVERIFY(rig.link.cutCommandBytes() > 0);

    // Still stuck: refused, nothing more reaches the chip.
    QVERIFY(!rig.link.OpenBoard());
    QCOMPARE(rig.link.openFailure(), BoardOpenFailure::OutOfStep);

    // Taking data again, the board gets the rest of that write first; the
    // next connection's reads are then understood from their first byte.
    cutting->m_refusing = false;
    QVERIFY(rig.link.OpenBoard());
    rig.link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    // The window straddles the start of the cut write, with 16 words before it and 16 inside.
    rig.link.SetAddress(0x0F0, true);
    std::vector<std::uint16_t> probe(0x20);
    rig.link.ReadCycles(0x20, probe.data());
    QVERIFY(rig.link.ReadBack());
    rig.link.CloseBoard();
    QVERIFY(!rig.board->hasProtocolError());
    // Address 0xFF still holds 0x10FF from the fill, while 0x100 and up hold the zeros of the
    // finished write.
    for (std::uint32_t i = 0; i < 0x20; ++i)
        QCOMPARE(probe[i], std::uint16_t(0x0F0 + i < 0x100 ? 0x1000 + 0x0F0 + i : 0));
    QCOMPARE(memory->data()[0x100 + 199], std::uint16_t(0));
    QCOMPARE(memory->data()[0x300], std::uint16_t(0x1300)); // the dropped write never ran
}

void TestSimBoard::aLostAutomaticReadBackFailsTheNextReadBack()
{
    Rig rig;
    // The stall must run into the time limit set below and not be ended by the rig's cancel.
    rig.transport->setStallHandler({});
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    rig.board->attach(memory);
    QVERIFY(rig.link.OpenBoard());
    rig.link.setTransferTimeLimit(50);

    // The first read is answered by an automatic read-back that runs out of time.
    rig.link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    rig.link.SetAddress(0, true);
    std::uint16_t first[8] = {};
    rig.link.ReadCycles(8, first);
    // The read is only queued so far. The waits that follow fill the queue until the link flushes
    // by itself, and that flush meets the fault.
    rig.transport->failReads(SimTransport::Fault::Timeout, SimTransport::Always);
    for (int i = 0; i < 600; ++i)
        rig.link.WaitTicks(1);
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0)); // it ran, and failed

    // A second read then succeeds, but the caller's first destination never
    // got its bytes: the read-back that hands them over must say so, once.
    rig.transport->clearFaults();
    std::uint16_t second[8] = {};
    rig.link.ReadCycles(8, second);
    QVERIFY(!rig.link.ReadBack());
    // The failure was reported by the call before and is used up, so the same read now succeeds.
    rig.link.ReadCycles(8, second);
    QVERIFY(rig.link.ReadBack());

    rig.link.setTransferTimeLimit(0);
    rig.link.CloseBoard();
}

void TestSimBoard::boardThatStopsAnsweringIsReportedThenGivenUp_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<int>("expected");
    QTest::newRow("unplugged while writing") << false << true << int(BoardLoss::Disconnected);
    QTest::newRow("unplugged while reading") << true << true << int(BoardLoss::Disconnected);
    QTest::newRow("no answer") << true << false << int(BoardLoss::NoAnswer);
    QTest::newRow("takes no data") << false << false << int(BoardLoss::NoAnswer);
}

void TestSimBoard::boardThatStopsAnsweringIsReportedThenGivenUp()
{
    QFETCH(bool, reading);
    QFETCH(bool, unplugged);
    QFETCH(int, expected);

    Rig rig;
    rig.transport->setStallHandler({});
    int notices = 0;
    rig.link.setStallObserver([&] { ++notices; });
    // The notice comes well before the link gives up, so both can be observed within one stall.
    rig.link.setStallNoticeTime(100);
    rig.link.setBoardGiveUpTime(400);
    QVERIFY(rig.link.OpenBoard());
    std::uint16_t answer = 0;
    rig.link.SetAddress(0x1234, false);
    if (reading) {
        // For the reading rows the command leaves while the board still works, so that the stall
        // is met while waiting for the answer.
        rig.link.ReadGpLines(&answer);
        QVERIFY(rig.link.FlushCommands());
    }
    if (unplugged)
        rig.transport->unplug();
    else if (reading)
        rig.transport->failReads(SimTransport::Fault::Timeout, SimTransport::Always);
    else
        rig.transport->failWrites(SimTransport::Fault::Timeout, SimTransport::Always);

    QElapsedTimer timer;
    timer.start();
    const bool completed = reading ? rig.link.ReadBack() : rig.link.FlushCommands();
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!completed);
    QCOMPARE(int(rig.link.boardLoss()), expected);
    // One notice for the whole stall, although it lasts four times the notice time.
    QCOMPARE(notices, 1);
    QVERIFY2(elapsed >= 400 && elapsed < 400 + 500, qPrintable(QString::number(elapsed)));

    // Given up for the rest of the connection: later transfers end at once,
    // also once the board is back.
    rig.transport->plugIn();
    rig.transport->clearFaults();
    timer.restart();
    rig.link.ReadGpLines(&answer);
    QVERIFY(!rig.link.ReadBack());
    QVERIFY(timer.elapsed() < 100);
    rig.link.CloseBoard();

    // A new connection starts with a clean slate.
    QVERIFY(rig.link.OpenBoard());
    // The loss belongs to the connection: opening clears it, and nothing before that does.
    QCOMPARE(int(rig.link.boardLoss()), int(BoardLoss::None));
    rig.link.CloseBoard();
}

namespace {

// Moves one byte per call, a little while apart: slow, never stuck.
class TricklingTransport : public BoardTransport
{
public:
    explicit TricklingTransport(std::shared_ptr<SimTransport> inner) : m_inner(std::move(inner)) {}
    bool open() override { return m_inner->open(); }
    void close() override { m_inner->close(); }
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        // Each call moves a byte after 30 ms, below both the notice and the give-up time, so
        // progress always comes before either runs out.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return m_inner->bulkWrite(data, std::min(length, 1), timeoutMs);
    }
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return m_inner->bulkRead(data, std::min(length, 1), timeoutMs);
    }

private:
    std::shared_ptr<SimTransport> m_inner;
};

} // namespace

void TestSimBoard::slowBoardThatKeepsMovingIsNeverGivenUp()
{
    Rig rig;
    rig.transport->setStallHandler({});
    rig.link.setTransport(std::make_shared<TricklingTransport>(rig.transport));
    int notices = 0;
    rig.link.setStallObserver([&] { ++notices; });
    rig.link.setStallNoticeTime(100);
    rig.link.setBoardGiveUpTime(150);
    QVERIFY(rig.link.OpenBoard());
    std::uint16_t answers[4] = {};
    rig.link.SetGpOutputs(0x00F0);
    rig.link.SetGpLevels(0x0050);
    // Taken by reference, since the link stores the address of each element and fills it later.
    for (std::uint16_t &answer : answers)
        rig.link.ReadGpLines(&answer);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(rig.link.ReadBack()); // about 17 calls: well past the give-up time in all
    // Ten command bytes and eight answer bytes at 30 ms each take about half a second, several
    // times the 150 ms after which a board that stands still is given up.
    QVERIFY(timer.elapsed() > 150);
    QCOMPARE(int(rig.link.boardLoss()), int(BoardLoss::None));
    QCOMPARE(notices, 0);
    for (std::uint16_t answer : answers)
        QCOMPARE(answer, std::uint16_t(0x0050));
    rig.link.CloseBoard();
}

namespace {

// Points the lock and marker folder at a folder of the test's own.
struct ClaimFolder
{
    // The old value is saved by a member initialiser, before the constructor body replaces it. The
    // destructor restores it first, and the folder is removed after that. Tests declare this
    // before their links, so that the links are gone by then.
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ClaimFolder() { qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit()); }
    ~ClaimFolder() { qputenv("XDG_RUNTIME_DIR", saved); }
    QStringList files() const { return QDir(dir.path() + QStringLiteral("/ostwand")).entryList(QDir::Files); }
};

} // namespace

void TestSimBoard::secondLinkOnTheSameBoardIsRefused()
{
    ClaimFolder folder;
    Rig first;
    ProgrammerLink second;
    // A second transport on the same board object: the lock has to go by the board and not by the
    // transport.
    second.setTransport(std::make_shared<SimTransport>(first.board));
    QVERIFY(first.link.OpenBoard());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!second.OpenBoard());
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(second.openFailure(), BoardOpenFailure::InUse);
    // Both links live in this process, so the holder reported is the test itself.
    QCOMPARE(second.boardHolder(), long(::getpid()));
    // The refused link has not sent the board a single byte that could land inside a command of
    // the first.
    QCOMPARE(first.board->bytesReceived(), std::uint64_t(0));

    // Another board is another lock.
    Rig other;
    QVERIFY(other.link.OpenBoard());
    other.link.CloseBoard();

    first.link.CloseBoard();
    QVERIFY(second.OpenBoard());
    second.CloseBoard();
    QVERIFY2(folder.files().isEmpty(), qPrintable(folder.files().join(QLatin1Char(' '))));
}

void TestSimBoard::boardLeftInsideACommandIsRestartedByTheNextLink()
{
    ClaimFolder folder;
    Rig rig;
    rig.transport->setStallHandler({});
    auto memory = std::make_shared<MemoryDevice>(MemoryDevice::Width::X16, 0x400);
    rig.board->attach(memory);

    // The first process is killed while the board takes a long write: the
    // board waits for the rest of it.
    auto first = std::make_unique<ProgrammerLink>();
    first->setTransport(rig.transport);
    QVERIFY(first->OpenBoard());
    first->SetBusConfig(BusConfig(0).withWide());
    first->SetAddress(0x100, true);
    QVERIFY(first->FlushCommands());
    // A write header for 0x0100 = 256 words followed by a single word. The board goes on waiting
    // for the other 510 bytes. They are fed to it directly, so the link does not know of the open
    // command.
    const std::uint8_t cut[] = {0x03, 0x00, 0x01, 0x11, 0x11};
    rig.board->receive(cut, sizeof cut);
    QVERIFY(rig.board->insideCommand());
    // Lets go of the board without the tidy close, so the marker of a connection in use remains in
    // the folder.
    first->abandonBoard();
    first.reset();
    QVERIFY(!folder.files().filter(QStringLiteral(".inflight")).isEmpty());

    // The next one restarts the board before its first byte, so its own
    // commands are read as commands.
    ProgrammerLink next;
    next.setTransport(std::make_shared<SimTransport>(rig.board));
    const std::uint64_t before = rig.board->bytesReceived();
    QVERIFY(next.OpenBoard());
    QVERIFY(next.boardRestarted());
    QVERIFY(!rig.board->insideCommand());
    // The restart happens without command bytes. Any byte sent before it would have been taken as
    // data of the open write.
    QCOMPARE(rig.board->bytesReceived(), before);
    next.SetBusConfig(BusConfig(0).withWide());
    next.WriteWordAt(0x200, 0x1234);
    std::uint16_t back = 0;
    next.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    next.SetAddress(0x200, false);
    next.ReadCycles(1, &back);
    QVERIFY(next.ReadBack());
    next.CloseBoard();
    QVERIFY2(!rig.board->hasProtocolError(), rig.board->protocolError().c_str());
    QCOMPARE(back, std::uint16_t(0x1234));
    QCOMPARE(memory->data()[0x200], std::uint16_t(0x1234));
    QCOMPARE(memory->data()[0x101], std::uint16_t(0)); // nothing of it landed past the cut
    QVERIFY(folder.files().isEmpty());

    // The marker went with the restart: the connection after is plain.
    QVERIFY(next.OpenBoard());
    QVERIFY(!next.boardRestarted());
    next.CloseBoard();
}

void TestSimBoard::cleanCloseLeavesNothingToRestart()
{
    ClaimFolder folder;
    Rig rig;
    std::uint16_t answer = 0;
    QVERIFY(rig.link.OpenBoard());
    rig.link.ReadGpLines(&answer);
    QVERIFY(rig.link.ReadBack());
    // The marker exists while the connection is in use, which is what makes its absence after the
    // close mean something.
    QVERIFY(!folder.files().filter(QStringLiteral(".inflight")).isEmpty());
    rig.link.CloseBoard();
    QVERIFY(folder.files().isEmpty());

    ProgrammerLink next;
    // Kept in a variable so that the number of restarts can be asked for after opening.
    auto transport = std::make_shared<SimTransport>(rig.board);
    next.setTransport(transport);
    QVERIFY(next.OpenBoard());
    QVERIFY(!next.boardRestarted());
    QCOMPARE(transport->restarts(), std::uint64_t(0));
    next.CloseBoard();
}

// Supplies a main function with a QCoreApplication, so the test runs without a display. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSimBoard)
#include "tst_simboard.moc"
