// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The link against a board model on a socket that misbehaves as real boards
// and cables do (a dropped connection, a board that hangs, one that answers
// fewer bytes than asked, a model that dies): every transfer ends within the
// give-up time with the reason, and the next process on the board is refused
// until the model has restarted, or locked out while another one holds it.
#include "tests/support/SocketBoardServer.h"

#include "link/ProgrammerLink.h"
#include "board/SocketTransport.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <unistd.h>

using Fault = SocketBoardServer::Fault;

Q_DECLARE_METATYPE(SocketBoardServer::Fault)

namespace {

constexpr unsigned GiveUpMs = 300;
constexpr std::uint32_t Words = 0x8000;

std::uint16_t pattern(std::uint32_t i)
{
    return static_cast<std::uint16_t>(i * 7 + 3);
}

// Reads `Words` words from address 0 in one read-back.
bool readAll(ProgrammerLink &link, std::vector<std::uint16_t> &words)
{
    words.assign(Words, 0);
    link.SetBusConfig(BusConfig(0).withWide().withArrayRead());
    link.SetAddress(0, true);
    link.ReadCycles(Words, words.data());
    return link.ReadBack();
}

} // namespace

class TestBoardFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultEndsTheTransferAndKeepsTheNextProcessOut_data();
    void faultEndsTheTransferAndKeepsTheNextProcessOut();
    void secondProcessOnTheBoardIsRefusedAtOnce();

private:
    QString socketPath() const { return m_dir.path() + QStringLiteral("/board"); }

    QTemporaryDir m_dir;
    QByteArray m_savedRuntime;
    std::shared_ptr<sim::SimBoard> m_board;
    std::shared_ptr<sim::MemoryDevice> m_memory;
};

void TestBoardFaults::init()
{
    QVERIFY(m_dir.isValid());
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    m_board = std::make_shared<sim::SimBoard>();
    m_memory = std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X16, Words);
    for (std::uint32_t i = 0; i < Words; ++i)
        m_memory->data()[i] = pattern(i);
    m_board->attach(m_memory);
}

void TestBoardFaults::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    QDir(m_dir.path() + QStringLiteral("/ostwand")).removeRecursively();
}

void TestBoardFaults::faultEndsTheTransferAndKeepsTheNextProcessOut_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("loss");
    QTest::newRow("connection dropped") << Fault::Drop << int(BoardLoss::Disconnected);
    QTest::newRow("board hangs") << Fault::Stall << int(BoardLoss::NoAnswer);
    QTest::newRow("short answer") << Fault::ShortAnswer << int(BoardLoss::NoAnswer);
    QTest::newRow("model dies") << Fault::Exit << int(BoardLoss::Disconnected);
}

void TestBoardFaults::faultEndsTheTransferAndKeepsTheNextProcessOut()
{
    QFETCH(Fault, fault);
    QFETCH(int, loss);

    SocketBoardServer server(socketPath(), m_board);
    // Inside the read command's header (the stream is 2 + 4 + 3 bytes) for
    // a drop or a hang: the board is left inside a command. Right after it
    // for a short answer.
    server.strike(fault, fault == Fault::ShortAnswer ? 9 : 8);
    server.start();

    std::vector<std::uint16_t> words;
    {
        ProgrammerLink link;
        link.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
        link.setBoardGiveUpTime(GiveUpMs);
        QVERIFY(link.OpenBoard());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!readAll(link, words));
        const qint64 elapsed = timer.elapsed();
        QVERIFY(server.struck());
        QCOMPARE(int(link.boardLoss()), loss);
        // The give-up time, plus at most one transfer call under way.
        QVERIFY2(elapsed < GiveUpMs + ProgrammerLink::TransferTimeoutMs + 500, qPrintable(QString::number(elapsed)));
        link.CloseBoard();
    }

    // The board may be inside a command, and a socket cannot reset it: the
    // next process is refused before it sends a byte (the model that died
    // is simply not there).
    {
        ProgrammerLink next;
        next.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
        const std::uint64_t before = m_board->bytesReceived();
        QVERIFY(!next.OpenBoard());
        QCOMPARE(next.openFailure(), fault == Fault::Exit ? BoardOpenFailure::NotFound : BoardOpenFailure::OutOfStep);
        QCOMPARE(m_board->bytesReceived(), before);
    }

    // Restarted, the model reads the next process's commands from their
    // first byte: every word comes back right.
    server.restartModel();
    ProgrammerLink next;
    next.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    next.setBoardGiveUpTime(GiveUpMs);
    QVERIFY(next.OpenBoard());
    QVERIFY(readAll(next, words));
    next.CloseBoard();
    server.stop();
    QVERIFY2(!m_board->hasProtocolError(), m_board->protocolError().c_str());
    for (std::uint32_t i = 0; i < Words; ++i)
        QCOMPARE(words[i], pattern(i));
}

void TestBoardFaults::secondProcessOnTheBoardIsRefusedAtOnce()
{
    SocketBoardServer server(socketPath(), m_board);
    server.start();
    ProgrammerLink first;
    first.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    QVERIFY(first.OpenBoard());
    std::uint16_t lines = 0;
    first.ReadGpLines(&lines);
    QVERIFY(first.ReadBack());
    const std::uint64_t before = m_board->bytesReceived();

    ProgrammerLink second;
    second.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!second.OpenBoard());
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(second.openFailure(), BoardOpenFailure::InUse);
    QCOMPARE(second.boardHolder(), long(::getpid()));

    // The holder goes on undisturbed, and its clean close frees the board.
    first.SetGpOutputs(0x0003);
    first.SetGpLevels(0x0001);
    first.ReadGpLines(&lines);
    QVERIFY(first.ReadBack());
    QCOMPARE(lines, std::uint16_t(0x0001));
    first.CloseBoard();
    QVERIFY(second.OpenBoard());
    QVERIFY(!second.boardRestarted());
    second.CloseBoard();
    server.stop();
    QVERIFY(m_board->bytesReceived() > before);
    QVERIFY2(!m_board->hasProtocolError(), m_board->protocolError().c_str());
}

QTEST_GUILESS_MAIN(TestBoardFaults)
#include "tst_boardfaults.moc"
