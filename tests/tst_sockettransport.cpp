// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The socket transport against a simulated board served on a Unix-domain
// socket by a thread of the test, and the choice of board from OSTWAND_BOARD.
#include "board/BoardSelection.h"
#include "link/NandOperations.h"
#include "link/NorOperations.h"
#include "link/ProgrammerLink.h"
#include "board/SocketTransport.h"
#include "board/UsbTransport.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A board model behind a listening socket. The model lives on the server
// thread while it runs; the test looks at it only after stop().
class SocketBoardServer
{
public:
    explicit SocketBoardServer(const QString &path)
        : m_path(path.toStdString())
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 1) != 0)
            qFatal("cannot listen on %s: %s", m_path.c_str(), std::strerror(errno));
    }

    ~SocketBoardServer()
    {
        stop();
        ::close(m_listener);
    }

    sim::SimBoard &board() { return m_board; }

    // How the model behaves on its one connection. The hang-ups play a board
    // model that died: at once, or after taking commands without answering.
    enum Mode { Serve, HangUpAtOnce, HangUpAfterCommands };

    void start(Mode mode = Serve)
    {
        m_thread = std::thread([this, mode] { serve(mode); });
    }

    bool waitForConnection()
    {
        for (int i = 0; i < 200 && !m_accepted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_accepted;
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void serve(Mode mode)
    {
        int connection = -1;
        while (!m_stop && connection < 0) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0)
                connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (connection < 0)
            return;
        m_accepted = true;
        if (mode == HangUpAtOnce) {
            ::close(connection);
            return;
        }
        std::vector<std::uint8_t> buffer(1 << 16);
        while (!m_stop) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (n <= 0 || mode == HangUpAfterCommands)
                break;
            m_board.receive(buffer.data(), static_cast<std::size_t>(n));
            while (m_board.answerBytesAvailable() > 0) {
                const std::size_t got = m_board.takeAnswers(buffer.data(), buffer.size());
                std::size_t sent = 0;
                while (sent < got) {
                    const ssize_t s = ::send(connection, buffer.data() + sent, got - sent, MSG_NOSIGNAL);
                    if (s <= 0)
                        break;
                    sent += static_cast<std::size_t>(s);
                }
            }
        }
        ::close(connection);
    }

    std::string m_path;
    int m_listener = -1;
    sim::SimBoard m_board;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
};

// Restores OSTWAND_BOARD as the test found it.
class BoardVariable
{
public:
    BoardVariable() : m_had(qEnvironmentVariableIsSet("OSTWAND_BOARD")), m_value(qgetenv("OSTWAND_BOARD")) {}
    ~BoardVariable()
    {
        if (m_had)
            qputenv("OSTWAND_BOARD", m_value);
        else
            qunsetenv("OSTWAND_BOARD");
    }
    void set(const QByteArray &value, bool unset)
    {
        if (unset)
            qunsetenv("OSTWAND_BOARD");
        else
            qputenv("OSTWAND_BOARD", value);
    }

private:
    bool m_had;
    QByteArray m_value;
};

} // namespace

class TestSocketTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsArriveAndAnswersComeBack();
    void largeTransfersRoundTrip();
    void missingOrRefusedSocketIsNoBoard_data();
    void missingOrRefusedSocketIsNoBoard();
    void silentPeerTimesOut();
    void closedPeerSpinsUntilCancelled();
    void onlyARestartedModelCountsAsAFreshBoard();

    void boardChoiceFromEnvironment_data();
    void boardChoiceFromEnvironment();
    void simulatorBoardCarriesNorAndNandChips();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("board.sock")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    ProgrammerLink m_link;
};

void TestSocketTransport::init()
{
    // Socket paths are limited to about 100 bytes; /tmp keeps them short.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/ostwand-sock-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

void TestSocketTransport::cleanup()
{
    m_link.CloseBoard();
    m_link.setTransport(nullptr);
    m_dir.reset();
}

void TestSocketTransport::commandsArriveAndAnswersComeBack()
{
    SocketBoardServer server(socketPath());
    server.start();
    m_link.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    QVERIFY(m_link.OpenBoard());

    m_link.SetGpOutputs(0x00FF);
    m_link.SetGpLevels(0x00A5);
    std::uint16_t lines = 0;
    m_link.ReadGpLines(&lines);
    m_link.SetAddress(0x012345, true);
    QVERIFY(m_link.ReadBack());
    m_link.CloseBoard();
    server.stop();

    const sim::SimBoard &board = server.board();
    QVERIFY2(!board.hasProtocolError(), board.protocolError().c_str());
    QCOMPARE(lines, std::uint16_t(0x00A5));
    QCOMPARE(board.gpOutputMask(), std::uint16_t(0x00FF));
    QCOMPARE(board.addressRegister(), 0x012345u);
    QVERIFY(board.autoIncrement());
    QCOMPARE(board.bytesReceived(), std::uint64_t(3 + 3 + 1 + 4));
}

void TestSocketTransport::largeTransfersRoundTrip()
{
    SocketBoardServer server(socketPath());
    auto memory = std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X8, 1u << 20);
    server.board().attach(memory);
    server.start();
    m_link.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    QVERIFY(m_link.OpenBoard());

    // 1 MiB out in page-sized writes and back in one read: more than any
    // socket buffer holds, so both directions have to cope with partial sends.
    const std::uint32_t size = 1u << 20;
    std::vector<std::uint8_t> pattern(size);
    for (std::uint32_t i = 0; i < size; ++i)
        pattern[i] = static_cast<std::uint8_t>((i * 131u) ^ (i >> 9));
    m_link.SetBusConfig(BusConfig(0));
    m_link.SetAddress(0, true);
    for (std::uint32_t at = 0; at < size; at += 2048)
        m_link.WriteCycles(2048, pattern.data() + at);
    m_link.SetAddress(0, true);
    std::vector<std::uint8_t> back(size);
    for (std::uint32_t at = 0; at < size; at += 0x8000)
        m_link.ReadCycles(0x8000, back.data() + at);
    QVERIFY(m_link.ReadBack());
    m_link.CloseBoard();
    server.stop();

    QVERIFY2(!server.board().hasProtocolError(), server.board().protocolError().c_str());
    QVERIFY(back == pattern);
}

void TestSocketTransport::missingOrRefusedSocketIsNoBoard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing path") << "missing";
    QTest::newRow("nobody listening") << "stale";
    QTest::newRow("not a socket") << "file";
}

void TestSocketTransport::missingOrRefusedSocketIsNoBoard()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("stale")) {
        // A socket file whose server went away refuses connections.
        SocketBoardServer gone(socketPath());
    } else if (kind == QLatin1String("file")) {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_link.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
    QVERIFY(!m_link.OpenBoard());
    QVERIFY(!m_link.isOpen());
}

void TestSocketTransport::silentPeerTimesOut()
{
    SocketBoardServer server(socketPath());
    server.start();
    SocketTransport transport(socketPath().toStdString());
    QVERIFY(transport.open());

    std::uint8_t byte = 0;
    QElapsedTimer timer;
    timer.start();
    const int result = transport.bulkRead(&byte, 1, 100);
    const qint64 waited = timer.elapsed();
    QVERIFY(result < 0);
    QVERIFY2(waited >= 90 && waited < 1000, qPrintable(QString::number(waited)));

    // Read cycles with nothing on the bus still answer: the same call now
    // returns the byte the board sent.
    const std::uint8_t readOne[] = {4, 1, 0};
    QCOMPARE(transport.bulkWrite(readOne, 3, 1000), 3);
    QCOMPARE(transport.bulkRead(&byte, 1, 1000), 1);
    transport.close();
}

void TestSocketTransport::closedPeerSpinsUntilCancelled()
{
    // Writes to a socket whose peer is gone must come back as errors, never
    // as SIGPIPE; reads that find the peer gone likewise. Either way the link
    // keeps retrying until it is told to stop.
    for (int round = 0; round < 2; ++round) {
        SocketBoardServer server(socketPath());
        server.start(round == 0 ? SocketBoardServer::HangUpAtOnce : SocketBoardServer::HangUpAfterCommands);
        m_link.setTransport(std::make_shared<SocketTransport>(socketPath().toStdString()));
        QVERIFY(m_link.OpenBoard());
        QVERIFY(server.waitForConnection());
        if (round == 0)
            server.stop();

        using Clock = std::chrono::steady_clock;
        Clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            cancelledAt = Clock::now();
            m_link.CancelTransfers();
        });
        bool complete;
        if (round == 0) {
            std::vector<std::uint8_t> data(100, 0x5A);
            m_link.WriteCycles(static_cast<std::uint32_t>(data.size()), data.data());
            complete = m_link.FlushCommands();
        } else {
            std::uint16_t lines = 0;
            m_link.ReadGpLines(&lines);
            complete = m_link.ReadBack();
        }
        const auto returnedAt = Clock::now();
        canceller.join();
        QVERIFY(!complete);
        QVERIFY(returnedAt - cancelledAt < std::chrono::milliseconds(1000));
        QCOMPARE(m_link.pendingBytes(), 0u);
        QVERIFY(m_link.isOpen());

        // Seen from the transport: a vanished peer is an unplugged board, not
        // a slow one, and says so at once.
        QElapsedTimer timer;
        timer.start();
        std::uint8_t byte = 0;
        QCOMPARE(m_link.transport()->bulkRead(&byte, 1, 1000), SocketTransport::ErrorNoDevice);
        QCOMPARE(m_link.transport()->bulkWrite(&byte, 1, 1000), SocketTransport::ErrorNoDevice);
        QVERIFY(timer.elapsed() < 500);

        m_link.CloseBoard();
        QFile::remove(socketPath());
    }
}

void TestSocketTransport::onlyARestartedModelCountsAsAFreshBoard()
{
    // Whether a model keeps its place in the command stream from one
    // connection to the next is its own affair: the same listening socket
    // cannot be vouched for, one the model made anew starts afresh.
    SocketTransport transport(socketPath().toStdString());
    {
        SocketBoardServer server(socketPath());
        QVERIFY(transport.open());
        transport.close();
        QVERIFY(transport.open());
        QCOMPARE(transport.continuity(), BoardContinuity::Unknown);
        transport.close();
    }
    QVERIFY(QFile::remove(socketPath()));
    QVERIFY(!transport.open());
    QCOMPARE(transport.openFailure(), BoardOpenFailure::NotFound);

    SocketBoardServer restarted(socketPath());
    QVERIFY(transport.open());
    QCOMPARE(transport.continuity(), BoardContinuity::Restarted);
    transport.close();
}

void TestSocketTransport::boardChoiceFromEnvironment_data()
{
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("transport"); // "usb", "socket", "simulator", "" = none
    QTest::addColumn<QString>("path");

    QTest::newRow("unset") << true << QByteArray() << "usb" << "";
    QTest::newRow("usb") << false << QByteArray("usb") << "usb" << "";
    QTest::newRow("socket") << false << QByteArray("socket:/run/board model.sock") << "socket"
                            << "/run/board model.sock";
    QTest::newRow("simulator") << false << QByteArray("simulator") << "simulator" << "";
    QTest::newRow("socket without path") << false << QByteArray("socket:") << "" << "";
    QTest::newRow("unknown") << false << QByteArray("usb2") << "" << "";
    QTest::newRow("empty") << false << QByteArray("") << "" << "";
    QTest::newRow("wrong case") << false << QByteArray("Simulator") << "" << "";
}

void TestSocketTransport::boardChoiceFromEnvironment()
{
    QFETCH(bool, unset);
    QFETCH(QByteArray, value);
    QFETCH(QString, transport);
    QFETCH(QString, path);

    BoardVariable variable;
    variable.set(value, unset);
    // Start from a board that must be replaced, whatever the choice.
    m_link.setTransport(std::make_shared<SocketTransport>("/nonexistent"));
    installBoardFromEnvironment(m_link);

    const std::shared_ptr<BoardTransport> installed = m_link.transport();
    if (transport == QLatin1String("usb")) {
        QVERIFY(std::dynamic_pointer_cast<UsbTransport>(installed));
    } else if (transport == QLatin1String("socket")) {
        const auto socket = std::dynamic_pointer_cast<SocketTransport>(installed);
        QVERIFY(socket);
        QCOMPARE(QString::fromStdString(socket->path()), path);
    } else if (transport == QLatin1String("simulator")) {
        QVERIFY(installed);
        QVERIFY(!std::dynamic_pointer_cast<UsbTransport>(installed));
        QVERIFY(!std::dynamic_pointer_cast<SocketTransport>(installed));
    } else {
        QVERIFY(!installed);
        QVERIFY(!m_link.OpenBoard());
    }
}

void TestSocketTransport::simulatorBoardCarriesNorAndNandChips()
{
    BoardVariable variable;
    variable.set("simulator", false);
    installBoardFromEnvironment(m_link);
    QVERIFY(m_link.OpenBoard());

    // The GP lines read back what is driven on them.
    m_link.SetGpOutputs(0xFFFF);
    m_link.SetGpLevels(0x1234);
    std::uint16_t lines = 0;
    m_link.ReadGpLines(&lines);
    QVERIFY(m_link.ReadBack());
    QCOMPARE(lines, std::uint16_t(0x1234));

    // Two NOR chips of 8 MiB, one after the other: data written near the
    // start of each stays apart (with one chip the second address would read
    // whatever the bus held).
    NorBusConfig bus;
    bus.Double = 1;
    bus.Period = 5;
    bus.NorWriteMethod = NorWrite::SingleWord;
    PrepareNorBus(m_link);
    const std::uint32_t norAddresses[] = {0x1000, (8u << 20) + 0x1000};
    for (std::uint32_t address : norAddresses) {
        std::vector<std::uint8_t> pattern(256);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<std::uint8_t>(i * 3 + (address >> 20));
        QCOMPARE(ProgramNor(m_link, bus, address, pattern.data(), 256), NorProgramResult::Done);
        std::vector<std::uint8_t> back(256);
        QVERIFY(ReadNorRange(m_link, bus, back.data(), address, 256));
        QVERIFY2(back == pattern, qPrintable(QString::number(address, 16)));
    }

    // Two big-block NAND chips (64 pages of 2048 + 64 bytes, 1024 blocks).
    const std::uint32_t blockBytes = 64 * 2112;
    for (bool nand2 : {false, true}) {
        const NandChipGeometry geo{nandChipAt(nand2), std::uint16_t(2112), 64, 1024, true};
        std::vector<std::uint8_t> block(blockBytes);
        for (std::uint32_t i = 0; i < blockBytes; ++i)
            block[i] = static_cast<std::uint8_t>((i >> 3) ^ (nand2 ? 0x5A : 0xA5));
        QCOMPARE(EraseNandBlock(m_link, geo, 1023) & 1, 0);
        QVERIFY(!ProgramNandBlock(m_link, geo, 1023, block.data()).failed());
        std::vector<std::uint8_t> back(blockBytes);
        QVERIFY(ReadNandBlock(m_link, geo, 1023, back.data()));
        QVERIFY2(back == block, nand2 ? "NAND 2" : "NAND 1");
    }
}

QTEST_GUILESS_MAIN(TestSocketTransport)
#include "tst_sockettransport.moc"
