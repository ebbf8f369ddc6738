// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The programmer link against a transport that records every transfer: the
// exact bytes of each command, chunking, and when the stream leaves.
#include "link/ProgrammerLink.h"
#include "tests/support/RecordingTransport.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Action = std::function<void(ProgrammerLink &)>;
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(BoardContinuity)

namespace {

// A board that takes and gives only what each scripted call allows: a result
// n > 0 moves at most n bytes, n < 0 is an error with nothing moved; past the
// end of its script a call moves everything asked.
class ScriptedTransport : public BoardTransport
{
public:
    std::vector<int> writeScript;
    std::vector<int> readScript;
    Bytes received;
    Bytes answers;
    // Past its script the board takes nothing while this is set, and the
    // first refused write cancels `canceller`'s transfers, as a user would.
    bool refusing = false;
    ProgrammerLink *canceller = nullptr;
    BoardContinuity continuityAtOpen = BoardContinuity::Continued;

    bool open() override { return true; }
    BoardContinuity continuity() const override { return continuityAtOpen; }
    void close() override {}
    int bulkWrite(const std::uint8_t *data, int length, unsigned) override
    {
        if (writeScript.empty() && refusing) {
            if (canceller)
                std::exchange(canceller, nullptr)->CancelTransfers();
            return -7;
        }
        const int n = next(writeScript, length);
        if (n > 0)
            received.insert(received.end(), data, data + n);
        return n;
    }
    int bulkRead(std::uint8_t *data, int length, unsigned) override
    {
        const int n = next(readScript, std::min<int>(length, static_cast<int>(answers.size() - m_answered)));
        if (n > 0) {
            std::copy_n(answers.begin() + static_cast<std::ptrdiff_t>(m_answered), n, data);
            m_answered += static_cast<std::size_t>(n);
        }
        return n;
    }

private:
    static int next(std::vector<int> &script, int length)
    {
        if (script.empty())
            return length;
        const int step = script.front();
        script.erase(script.begin());
        return step < 0 ? step : std::min(step, length);
    }
    std::size_t m_answered = 0;
};

struct Rig
{
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    ProgrammerLink link;
    Rig()
    {
        // Answers 0, 1, 2, ... so that tests can tell which answer byte went where.
        transport->answerCounts = true;
        link.setTransport(transport);
        link.OpenBoard();
    }
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray repeated(const char *hexUnit, int times)
{
    return hex(hexUnit).repeated(times);
}

// The bytes of a chunked write of `cycles` cycles of `unit` bytes, with data
// bytes 0, 1, 2, ... as the source holds them.
QByteArray chunkedWrite(std::uint32_t cycles, std::uint32_t unit)
{
    QByteArray out;
    std::uint32_t done = 0;
    do {
        const std::uint32_t chunk = std::min<std::uint32_t>(cycles - done, 0xFFFF);
        out.append(char(0x03)).append(char(chunk & 0xFF)).append(char(chunk >> 8));
        for (std::uint32_t i = 0; i < chunk * unit; ++i)
            out.append(char((done * unit + i) & 0xFF));
        done += chunk;
    } while (done < cycles);
    return out;
}

Action writeSequence(std::uint32_t cycles, bool wide)
{
    auto source = std::make_shared<Bytes>(std::size_t(cycles) * (wide ? 2 : 1));
    for (std::size_t i = 0; i < source->size(); ++i)
        (*source)[i] = std::uint8_t(i);
    return [=](ProgrammerLink &link) {
        if (wide)
            link.SetBusConfig(BusConfig(0).withWide());
        link.WriteCycles(cycles, source->data());
    };
}

Action readInto(std::uint32_t cycles, bool wide)
{
    // The buffer outlives the row: the link may write into it at close.
    auto target = std::make_shared<Bytes>(std::size_t(cycles) * 2);
    return [=](ProgrammerLink &link) {
        if (wide)
            link.SetBusConfig(BusConfig(0).withWide());
        link.ReadCycles(cycles, target->data());
    };
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void encoders_data();
    void encoders();
    void busConfigSelectsNandMasks();
    void autoFlushWithoutReadInLargeTransfers();
    void autoFlushAtMarkPlus1000();
    void answerBatchCollectsReadsInLargeTransfers();
    void readAtStreamStartSetsNoMark();
    void flushPastTheMarkReadsBackOnNextCommand();
    void queuedReadsReceiveTheirBytesInOrder_data();
    void queuedReadsReceiveTheirBytesInOrder();
    void flushWithNothingPendingLeavesCancelFlag();
    void readBackWithNothingQueuedOnlyFlushes();
    void writeLongerThanTheStreamIsSentWhole();
    void commandsOnClosedLinkAreRejected();
    void cancelledFlushEndsTheReadBack();
    void answersLeftByACutReadAreNotTakenByTheNext();
    void transfersCutByErrorsResumeWhereTheyStopped_data();
    void transfersCutByErrorsResumeWhereTheyStopped();
    void commandCutInAnEarlierConnection_data();
    void commandCutInAnEarlierConnection();
    void boardThatTakesNothingCostsOneTimeLimit();
};

void TestLink::encoders_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("answerBytes");

    auto row = [](const char *name, Action action, QByteArray expected, int answers = 0) {
        QTest::newRow(name) << action << expected << answers;
    };
    const QByteArray wideOn = hex("0510");

    row("WriteWord narrow", [](ProgrammerLink &l) { l.WriteWord(0x1234); }, hex("03010034"));
    row("WriteWord wide", [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(0).withWide()); l.WriteWord(0x1234); },
        wideOn + hex("0301003412"));
    row("WriteByte narrow", [](ProgrammerLink &l) { l.WriteByte(0x90); }, hex("03010090"));
    row("WriteByte wide", [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(0).withWide()); l.WriteByte(0x90); },
        wideOn + hex("0301009000"));
    row("SetAddress auto-increment", [](ProgrammerLink &l) { l.SetAddress(0x123456, true); }, hex("02563492"));
    row("SetAddress fixed", [](ProgrammerLink &l) { l.SetAddress(0x123456, false); }, hex("02563412"));
    row("SetAddress 23-bit top", [](ProgrammerLink &l) { l.SetAddress(0x7FFFFF, false); }, hex("02FFFF7F"));
    row("WriteWordAt", [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(10).withWide()); l.WriteWordAt(0x10, 0xABCD); },
        hex("051A") + hex("02100000") + hex("030100CDAB"));
    row("SetBusConfig park only", [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(5).withPark()); }, hex("0525"));
    row("SetBusConfig wide, array read, upper lane",
        [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(10).withWide().withArrayRead().withUpperLane()); }, hex("05DA"));
    row("SetBusConfig period masked", [](ProgrammerLink &l) { l.SetBusConfig(BusConfig(0x1F)); },
        hex("050F"));
    row("SetGpLevels", [](ProgrammerLink &l) { l.SetGpLevels(0x1234); }, hex("063412"));
    row("SetGpOutputs", [](ProgrammerLink &l) { l.SetGpOutputs(0xFFFE); }, hex("07FEFF"));
    row("WaitTicks", [](ProgrammerLink &l) { l.WaitTicks(0x30); }, hex("0930"));
    row("ReadGpLines", [](ProgrammerLink &l) { static std::uint16_t gp; l.ReadGpLines(&gp); }, hex("01"), 2);
    row("DelayUs 20", [](ProgrammerLink &l) { l.DelayUs(20); }, repeated("0930", 20));
    row("DelayMs 2", [](ProgrammerLink &l) { l.DelayMs(2); }, repeated("09FF", 376));
    // 800 us are 38400 ticks: 150 full waits and 150 ticks more.
    row("WaitUs 800", [](ProgrammerLink &l) { l.WaitUs(800); }, repeated("09FF", 150) + hex("0996"));
    row("WaitUs whole waits", [](ProgrammerLink &l) { l.WaitUs(85); }, repeated("09FF", 16));
    row("WaitUs 0", [](ProgrammerLink &l) { l.WaitUs(0); }, QByteArray());
    row("ReadCycles 0x20000 narrow", readInto(0x20000, false), hex("04FFFF04FFFF040200"), 0x20000);
    row("ReadCycles 0x20000 wide", readInto(0x20000, true), wideOn + hex("04FFFF04FFFF040200"), 0x40000);
    row("ReadCycles 0xFFFF", readInto(0xFFFF, false), hex("04FFFF"), 0xFFFF);
    row("WriteCycles 0xFFFF narrow", writeSequence(0xFFFF, false), chunkedWrite(0xFFFF, 1));
    row("WriteCycles 0x10000 narrow", writeSequence(0x10000, false), chunkedWrite(0x10000, 1));
    row("WriteCycles 0x10000 wide", writeSequence(0x10000, true), wideOn + chunkedWrite(0x10000, 2));
    row("WriteCycles 3 wide", writeSequence(3, true), wideOn + hex("030300000102030405"));
}

void TestLink::encoders()
{
    QFETCH(Action, action);
    QFETCH(QByteArray, expected);
    QFETCH(int, answerBytes);

    Rig rig;
    action(rig.link);
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(answerBytes));
    rig.link.FlushCommands();
    const Bytes &sent = rig.transport->sent;
    const QByteArray got(reinterpret_cast<const char *>(sent.data()), int(sent.size()));
    if (got.size() < 64 || expected.size() < 64)
        QCOMPARE(got.toHex(' '), expected.toHex(' '));
    else
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 bytes sent, %2 expected").arg(got.size()).arg(expected.size())));
    QCOMPARE(rig.transport->readCalls, 0);
    QCOMPARE(rig.link.rejectedCommands(), std::uint32_t(0));
}

void TestLink::busConfigSelectsNandMasks()
{
    Rig rig;
    rig.link.SetBusConfig(BusConfig(10).withWide().withArrayRead().withUpperLane());
    QCOMPARE(rig.link.lineMasks().CLE, Nand2LineMasks.CLE);
    QCOMPARE(rig.link.lineMasks().CE, Nand2LineMasks.CE);
    QCOMPARE(rig.link.lastBusConfig(), std::uint8_t(0xDA));
    QVERIFY(rig.link.wide());
    rig.link.SetBusConfig(BusConfig(5));
    QCOMPARE(rig.link.lineMasks().CLE, Nand1LineMasks.CLE);
    QCOMPARE(rig.link.lineMasks().WP, Nand1LineMasks.WP);
    QVERIFY(!rig.link.wide());
}

void TestLink::autoFlushWithoutReadInLargeTransfers()
{
    Rig rig;
    const std::uint32_t threshold = ProgrammerLink::LargeFlushThreshold;
    QVERIFY(threshold > 64u * 1024 && threshold <= ProgrammerLink::CommandStreamSize / 2);
    std::uint32_t appended = 0;
    while (rig.transport->writeSizes.empty()) {
        QCOMPARE(rig.link.pendingBytes(), 3 * appended);
        rig.link.SetGpLevels(std::uint16_t(appended));
        ++appended;
        QVERIFY(appended <= threshold);
    }
    // The command that reaches the threshold sends everything in one transfer.
    QCOMPARE(appended, (threshold + 2) / 3);
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
    QCOMPARE(std::size_t(rig.transport->writeSizes[0]), std::size_t(3 * appended));
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
    QCOMPARE(rig.transport->readCalls, 0);
}

void TestLink::autoFlushAtMarkPlus1000()
{
    Rig rig;
    for (int i = 0; i < 200; ++i)
        rig.link.WaitTicks(1);
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(400));
    std::uint8_t answer = 0xEE;
    rig.link.ReadCycles(1, &answer);
    QCOMPARE(rig.link.readMark(), std::uint32_t(400));

    // Without the read the stream would have left at 1000.
    std::uint32_t before = 0;
    while (rig.transport->writeSizes.empty()) {
        before = rig.link.pendingBytes();
        rig.link.WaitTicks(1);
    }
    QCOMPARE(before, std::uint32_t(1399));
    QCOMPARE(std::size_t(rig.transport->writeSizes[0]), std::size_t(1401));
    QCOMPARE(rig.transport->readCalls, 1);
    QCOMPARE(answer, std::uint8_t(0));
    QCOMPARE(rig.link.readMark(), std::uint32_t(0));
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0));
}

void TestLink::answerBatchCollectsReadsInLargeTransfers()
{
    Rig rig;
    std::vector<std::uint8_t> answers(3000, 0xEE);
    {
        ProgrammerLink::AnswerBatch batch(rig.link);
        // Far more than 1000 bytes behind the first read, yet nothing leaves.
        for (std::uint8_t &answer : answers) {
            rig.link.WaitUs(20);
            rig.link.ReadCycles(1, &answer);
        }
        QVERIFY(rig.transport->writeSizes.empty());
        QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(answers.size()));
        QVERIFY(rig.link.ReadBack());
    }
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
    QCOMPARE(rig.transport->readCalls, 1);
    for (std::size_t i = 0; i < answers.size(); ++i)
        QCOMPARE(answers[i], std::uint8_t(i));

    // Out of the scope the 1000-byte rule holds again.
    std::uint8_t answer = 0xEE;
    rig.link.ReadCycles(1, &answer);
    for (int i = 0; i < 600; ++i)
        rig.link.WaitTicks(1);
    QCOMPARE(rig.transport->readCalls, 2);
    QVERIFY(answer != 0xEE);
}

void TestLink::readAtStreamStartSetsNoMark()
{
    Rig rig;
    std::uint8_t first = 0xEE, second = 0xEE;
    rig.link.ReadCycles(1, &first);
    QCOMPARE(rig.link.readMark(), std::uint32_t(0));
    for (int i = 0; i < 100; ++i)
        rig.link.WaitTicks(1);
    // The next read sets the mark, and the threshold counts from it.
    rig.link.ReadCycles(1, &second);
    QCOMPARE(rig.link.readMark(), std::uint32_t(203));
    while (rig.transport->writeSizes.empty())
        rig.link.WaitTicks(1);
    QCOMPARE(std::size_t(rig.transport->writeSizes[0]), std::size_t(1204));
    QCOMPARE(first, std::uint8_t(0));
    QCOMPARE(second, std::uint8_t(1));
}

void TestLink::flushPastTheMarkReadsBackOnNextCommand()
{
    Rig rig;
    for (int i = 0; i < 200; ++i)
        rig.link.WaitTicks(1);
    std::uint8_t answer = 0xEE;
    rig.link.ReadCycles(1, &answer);
    rig.link.DelayUs(1); // ends with a plain flush, the read still queued
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
    QCOMPARE(rig.transport->readCalls, 0);
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
    QCOMPARE(rig.link.readMark(), std::uint32_t(400));
    QCOMPARE(answer, std::uint8_t(0xEE));

    rig.link.SetAddress(0, false);
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(2));
    QCOMPARE(std::size_t(rig.transport->writeSizes[1]), std::size_t(4));
    QCOMPARE(rig.transport->readCalls, 1);
    QCOMPARE(answer, std::uint8_t(0));
    QCOMPARE(rig.link.readMark(), std::uint32_t(0));
}

void TestLink::queuedReadsReceiveTheirBytesInOrder_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("one transfer") << INT_MAX;
    QTest::newRow("answers trickle in") << 100;
    QTest::newRow("one byte at a time") << 1;
}

void TestLink::queuedReadsReceiveTheirBytesInOrder()
{
    QFETCH(int, chunk);
    Rig rig;
    rig.transport->maxReadChunk = chunk;
    std::uint8_t small[2] = {0xEE, 0xEE};
    Bytes large(512, 0xEE);
    rig.link.ReadCycles(2, small);
    rig.link.ReadCycles(512, large.data());
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(small[0], std::uint8_t(0));
    QCOMPARE(small[1], std::uint8_t(1));
    for (int i = 0; i < 512; ++i)
        QCOMPARE(large[std::size_t(i)], std::uint8_t((2 + i) & 0xFF));
    QCOMPARE(rig.transport->readBytes, 514);
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0));
}

void TestLink::flushWithNothingPendingLeavesCancelFlag()
{
    Rig rig;
    rig.link.CancelTransfers();
    QVERIFY(rig.link.FlushCommands());
    QVERIFY(rig.transport->writeSizes.empty());
    QVERIFY(rig.link.cancelFlag());

    // With something pending the flag is cleared and the bytes leave.
    rig.link.WaitTicks(1);
    QVERIFY(rig.link.FlushCommands());
    QVERIFY(!rig.link.cancelFlag());
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
}

void TestLink::readBackWithNothingQueuedOnlyFlushes()
{
    Rig rig;
    QVERIFY(rig.link.ReadBack());
    QVERIFY(rig.transport->writeSizes.empty());
    rig.link.SetAddress(1, true);
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
    QCOMPARE(rig.transport->readCalls, 0);
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
}

void TestLink::writeLongerThanTheStreamIsSentWhole()
{
    // 2 MiB of data in one call: twice the stream. Nothing may be lost or
    // written past the stream, and a read queued before it is still answered.
    Rig rig;
    std::uint8_t before[2] = {0xEE, 0xEE};
    rig.link.SetBusConfig(BusConfig(0).withWide());
    rig.link.ReadCycles(1, before);
    const std::uint32_t cycles = 0x100000;
    Bytes source(std::size_t(cycles) * 2);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i);
    rig.link.WriteCycles(cycles, source.data());
    QVERIFY(rig.link.ReadBack());

    QCOMPARE(rig.link.rejectedCommands(), std::uint32_t(0));
    QVERIFY(rig.transport->writeSizes.size() >= 2);
    for (const int size : rig.transport->writeSizes)
        QVERIFY(std::size_t(size) <= ProgrammerLink::CommandStreamSize);
    const Bytes &sent = rig.transport->sent;
    const QByteArray expected = hex("0510040100") + chunkedWrite(cycles, 2);
    QCOMPARE(sent.size(), std::size_t(expected.size()));
    QVERIFY(std::equal(sent.begin(), sent.end(), reinterpret_cast<const std::uint8_t *>(expected.constData())));
    QCOMPARE(rig.transport->readBytes, 2);
    QCOMPARE(before[0], std::uint8_t(0));
    QCOMPARE(before[1], std::uint8_t(1));
}

void TestLink::commandsOnClosedLinkAreRejected()
{
    Rig rig;
    rig.link.CloseBoard();
    std::uint8_t target[4] = {};
    rig.link.SetAddress(5, true);
    rig.link.ReadCycles(4, target);
    rig.link.WriteCycles(4, target);
    QCOMPARE(rig.link.rejectedCommands(), std::uint32_t(3));
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0));
    QVERIFY(rig.transport->writeSizes.empty());
}

void TestLink::cancelledFlushEndsTheReadBack()
{
    // A cancel during the flush of a read-back must not leave the read waiting
    // for answers to commands that never left.
    Rig rig;
    std::uint16_t gp = 0;
    rig.link.ReadGpLines(&gp);
    rig.transport->onWrite = [&rig] {
        rig.link.CancelTransfers();
        return -7;
    };
    QVERIFY(!rig.link.ReadBack());
    QCOMPARE(rig.transport->writeSizes.size(), std::size_t(1));
    QCOMPARE(rig.transport->readCalls, 0);
    QCOMPARE(rig.link.pendingBytes(), std::uint32_t(0));
    QCOMPARE(rig.link.expectedAnswerBytes(), std::uint32_t(0));
}

// A read-back cut short while the job goes on (the link was cancelled, the
// job was not): the board still sends the answers the cut read gave up on,
// ahead of those of the next read, which must get its own answers and not
// the rest of the earlier ones (a page's bytes taken for a chip's status).
void TestLink::answersLeftByACutReadAreNotTakenByTheNext()
{
    Rig rig;
    rig.transport->canceller = &rig.link;
    rig.transport->cancelAtRead = 1;
    Bytes page(8, 0xEE);
    rig.link.ReadCycles(8, page.data());
    QVERIFY(!rig.link.ReadBack());
    QCOMPARE(rig.link.unclaimedAnswerBytes(), std::uint32_t(4));

    // The board answers 0, 1, 2, ...: bytes 4 to 7 were the cut read's.
    std::uint8_t status[2] = {0xEE, 0xEE};
    rig.link.ReadCycles(2, status);
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(status[0], std::uint8_t(8));
    QCOMPARE(status[1], std::uint8_t(9));
    QCOMPARE(rig.link.unclaimedAnswerBytes(), std::uint32_t(0));

    // Commands alone after a cut: the rest is collected before they leave,
    // as nothing after them could tell it from its own answers.
    rig.transport->cancelAtRead = rig.transport->readCalls + 1;
    rig.link.ReadCycles(8, page.data());
    QVERIFY(!rig.link.ReadBack());
    rig.link.WaitTicks(1);
    QVERIFY(rig.link.FlushCommands());
    QCOMPARE(rig.link.unclaimedAnswerBytes(), std::uint32_t(0));
    rig.link.ReadCycles(2, status);
    QVERIFY(rig.link.ReadBack());
    QCOMPARE(status[0], std::uint8_t(18));
    QCOMPARE(status[1], std::uint8_t(19));

    // A board that does not send the rest: its next answers could not be told
    // from it, so nothing more goes to it and it is given up as out of step.
    rig.transport->cancelAtRead = rig.transport->readCalls + 1;
    rig.link.ReadCycles(8, page.data());
    QVERIFY(!rig.link.ReadBack());
    rig.transport->maxReadChunk = 0;
    const std::size_t writes = rig.transport->writeSizes.size();
    rig.link.ReadCycles(2, status);
    QVERIFY(!rig.link.ReadBack());
    QCOMPARE(rig.transport->writeSizes.size(), writes);
    QCOMPARE(rig.link.boardLoss(), BoardLoss::OutOfStep);
}

void TestLink::transfersCutByErrorsResumeWhereTheyStopped_data()
{
    QTest::addColumn<std::vector<int>>("writes");
    QTest::addColumn<std::vector<int>>("reads");
    // Error codes as libusb gives them: -1 I/O, -4 no device, -7 timeout,
    // -8 overflow, -9 stall.
    QTest::newRow("write moves 5 bytes, then fails") << std::vector<int>{5, -9, -1} << std::vector<int>{};
    QTest::newRow("write byte by byte between errors")
        << std::vector<int>{1, -7, 1, -9, 1, -4, 1, -1, 2, -7, 3} << std::vector<int>{};
    QTest::newRow("answer of 3 bytes, then errors") << std::vector<int>{} << std::vector<int>{3, -9, -1};
    QTest::newRow("answer byte by byte between errors")
        << std::vector<int>{} << std::vector<int>{1, -7, 1, -9, 1, -4, 1, -1, 1, -8, 1, 1, 1};
    QTest::newRow("both directions") << std::vector<int>{5, -1, 4, -7} << std::vector<int>{2, -9, 5, -4};
}

void TestLink::transfersCutByErrorsResumeWhereTheyStopped()
{
    QFETCH(std::vector<int>, writes);
    QFETCH(std::vector<int>, reads);
    auto transport = std::make_shared<ScriptedTransport>();
    transport->writeScript = writes;
    transport->readScript = reads;
    transport->answers = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};
    ProgrammerLink link;
    link.setTransport(transport);
    QVERIFY(link.OpenBoard());

    link.SetGpLevels(0x0102);
    link.SetGpOutputs(0x0304);
    link.WaitTicks(5);
    std::uint8_t data[8] = {};
    link.ReadCycles(8, data);
    QVERIFY(link.ReadBack());

    // Every byte reached the board once, and every answer byte its place.
    QCOMPARE(transport->received, (Bytes{0x06, 0x02, 0x01, 0x07, 0x04, 0x03, 0x09, 0x05, 0x04, 0x08, 0x00}));
    QCOMPARE(Bytes(data, data + 8), transport->answers);
    link.CloseBoard();
}

void TestLink::commandCutInAnEarlierConnection_data()
{
    QTest::addColumn<BoardContinuity>("continuity");
    QTest::addColumn<bool>("refusingAtOpen");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("boardGets");
    QTest::addColumn<std::vector<int>>("writesAtOpen");
    // 5 bytes of WriteCycles(4) reached the board before it stopped taking
    // data; the SetAddress behind it was dropped whole.
    const QByteArray cut = hex("0304000102");
    const std::vector<int> plain;
    QTest::newRow("same board, takes data again: rest first")
        << BoardContinuity::Continued << false << true << cut + hex("0304") + hex("070100") << plain;
    QTest::newRow("same board, takes the rest between errors")
        << BoardContinuity::Continued << false << true << cut + hex("0304") + hex("070100")
        << std::vector<int>{-7, -9, 1, -7, -1, 1};
    QTest::newRow("same board, still takes nothing: refused")
        << BoardContinuity::Continued << true << false << cut << plain;
    QTest::newRow("board started afresh: rest dropped")
        << BoardContinuity::Restarted << false << true << cut + hex("070100") << plain;
    QTest::newRow("cannot tell: refused") << BoardContinuity::Unknown << false << false << cut << plain;
}

void TestLink::commandCutInAnEarlierConnection()
{
    QFETCH(BoardContinuity, continuity);
    QFETCH(bool, refusingAtOpen);
    QFETCH(bool, opens);
    QFETCH(QByteArray, boardGets);
    QFETCH(std::vector<int>, writesAtOpen);
    auto transport = std::make_shared<ScriptedTransport>();
    ProgrammerLink link;
    link.setTransport(transport);
    QVERIFY(link.OpenBoard());

    transport->writeScript = {5};
    transport->refusing = true;
    transport->canceller = &link;
    const std::uint8_t data[4] = {0x01, 0x02, 0x03, 0x04};
    link.WriteCycles(4, data);
    link.SetAddress(0x20, true);
    QVERIFY(!link.FlushCommands());
    // Nothing sent later in this connection may be read as the rest of it.
    link.SetGpLevels(0x0005);
    QVERIFY(!link.FlushCommands());
    link.CloseBoard();
    QCOMPARE(link.cutCommandBytes(), 2u);

    transport->refusing = refusingAtOpen;
    transport->continuityAtOpen = continuity;
    transport->writeScript = writesAtOpen;
    QCOMPARE(link.OpenBoard(), opens);
    if (opens) {
        QCOMPARE(link.openFailure(), BoardOpenFailure::None);
        QCOMPARE(link.cutCommandBytes(), 0u);
        link.SetGpOutputs(0x0001);
        QVERIFY(link.FlushCommands());
        link.CloseBoard();
    } else {
        QCOMPARE(link.openFailure(), BoardOpenFailure::OutOfStep);
        QVERIFY(!link.isOpen());
        QCOMPARE(link.cutCommandBytes(), 2u);
    }
    const Bytes &received = transport->received;
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(received.data()), int(received.size())), boardGets);
}

void TestLink::boardThatTakesNothingCostsOneTimeLimit()
{
    // Work on the window's thread with a board that takes no byte: each of the
    // automatic transfers a long command sequence sets off would otherwise
    // wait the whole limit again, freezing the window for minutes.
    Rig rig;
    rig.transport->onWrite = [] { return -7; };
    constexpr unsigned limitMs = 100;
    rig.link.setTransferTimeLimit(limitMs);
    QElapsedTimer timer;
    timer.start();
    std::uint16_t answers[40] = {};
    for (std::uint16_t &answer : answers) {
        rig.link.ReadGpLines(&answer);
        for (int i = 0; i < 100; ++i)
            rig.link.WaitTicks(1);
    }
    QVERIFY(!rig.link.ReadBack());
    QVERIFY2(timer.elapsed() < 3 * qint64(limitMs), qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(rig.transport->readCalls, 0);

    // The failure was collected: the next transfer gets its own limit again.
    rig.transport->onWrite = nullptr;
    std::uint16_t gp = 0;
    rig.link.ReadGpLines(&gp);
    QVERIFY(rig.link.ReadBack());
    rig.link.setTransferTimeLimit(0);
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
