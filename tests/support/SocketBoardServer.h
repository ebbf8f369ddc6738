// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// A simulated board behind a Unix-domain socket, for programs under test that
// reach their board through OSTWAND_BOARD=socket:PATH. It serves one
// connection after another (one per run of such a program) on a thread of
// its own, with one board whose chips keep their contents across
// connections. Configure the board and its chips before start() and look
// at them after stop(); the connection count may be read at any time.
//
// Faults as real boards and cables show them, struck once the board has
// taken a given number of command bytes of a connection (strike()):
//   Drop         the connection is closed there (a cable pulled); the next
//                connection finds the board as it was left
//   Stall        the board stops reading there and never answers again on
//                that connection (a board that hangs)
//   ShortAnswer  the board goes on reading, but from there on sends only
//                half of each answer (a board that answers fewer bytes)
//   Exit         the board model dies there: the connection and the
//                listening socket close, the socket file goes
// A fault ends with the connection it struck; restartModel() then brings the
// model back under a new socket file with its command reader started afresh,
// as a restarted model would.

#include "sim/SimBoard.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class SocketBoardServer
{
public:
    SocketBoardServer(const QString &path, std::shared_ptr<sim::SimBoard> board)
        : m_path(path.toStdString()), m_board(std::move(board))
    {
        listen();
    }

    ~SocketBoardServer()
    {
        stop();
        if (m_listener >= 0)
            ::close(m_listener);
        ::unlink(m_path.c_str());
    }

    QString boardOption() const { return QStringLiteral("socket:") + QString::fromStdString(m_path); }

    enum class Fault { None, Drop, Stall, ShortAnswer, Exit };

    // Arms `fault` for the next connection (call before start() or between
    // connections), striking after `afterBytes` command bytes of it.
    void strike(Fault fault, std::uint64_t afterBytes)
    {
        m_fault = fault;
        m_faultAfter = afterBytes;
        m_struck = false;
    }
    // True once the armed fault has struck.
    bool struck() const { return m_struck.load(); }
    // True once the model has died (Exit).
    bool exited() const { return m_exited.load(); }

    // Stops serving, and serves again under a new socket file at the same
    // path with the board's command reader restarted: a model that was
    // restarted (or a board replugged). The chips keep their contents.
    void restartModel()
    {
        stop();
        ::close(m_listener);
        ::unlink(m_path.c_str());
        m_board->restartCommandReader();
        listen();
        m_stop = false;
        m_exited = false;
        m_fault = Fault::None;
        start();
    }

    // Makes answers slow: a pause after every `bytes` answer bytes sent, so a
    // long job stays long enough to be interrupted.
    void throttle(std::size_t bytes, std::chrono::microseconds pause)
    {
        m_throttleBytes = bytes;
        m_pause = pause;
    }

    void start()
    {
        m_thread = std::thread([this] { serve(); });
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    const std::shared_ptr<sim::SimBoard> &board() const { return m_board; }

    int connections() const { return m_connections.load(); }

    // The count once every connection a finished client made has been taken:
    // a client may connect and exit before the serving thread accepts it, so
    // the plain count can lag behind.
    int settledConnections() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The serving thread counts right after its accept returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_connections.load();
    }

private:
    void listen()
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 4) != 0)
            qFatal("cannot listen on %s: %s", m_path.c_str(), std::strerror(errno));
    }

    void serve()
    {
        while (!m_stop && !m_exited) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++m_connections;
            serveConnection(connection);
            ::close(connection);
        }
    }

    void serveConnection(int connection)
    {
        std::vector<std::uint8_t> buffer(1 << 16);
        std::size_t sinceLastPause = 0;
        std::uint64_t taken = 0;
        const Fault fault = m_fault;
        m_fault = Fault::None;
        bool halving = false;
        while (!m_stop) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            std::size_t room = buffer.size();
            if (fault != Fault::None && !m_struck)
                room = std::size_t(std::min<std::uint64_t>(room, m_faultAfter - taken));
            const ssize_t n = room > 0 ? ::recv(connection, buffer.data(), room, 0) : 0;
            if (room > 0 && n <= 0)
                return;
            taken += std::uint64_t(std::max<ssize_t>(n, 0));
            m_board->receive(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (fault != Fault::None && !m_struck && taken >= m_faultAfter) {
                m_struck = true;
                switch (fault) {
                case Fault::None:
                    break;
                case Fault::Drop:
                    return;
                case Fault::Exit:
                    m_exited = true;
                    ::close(m_listener);
                    m_listener = -1;
                    ::unlink(m_path.c_str());
                    return;
                case Fault::Stall:
                    waitForHangUp(connection);
                    return;
                case Fault::ShortAnswer:
                    halving = true;
                    break;
                }
            }
            while (m_board->answerBytesAvailable() > 0) {
                const std::size_t chunk = m_throttleBytes ? std::min(buffer.size(), m_throttleBytes) : buffer.size();
                std::size_t got = m_board->takeAnswers(buffer.data(), chunk);
                if (halving)
                    got /= 2; // the rest of this answer is lost
                std::size_t sent = 0;
                while (sent < got) {
                    const ssize_t s = ::send(connection, buffer.data() + sent, got - sent, MSG_NOSIGNAL);
                    if (s <= 0)
                        return;
                    sent += static_cast<std::size_t>(s);
                }
                sinceLastPause += got;
                if (m_throttleBytes && sinceLastPause >= m_throttleBytes) {
                    sinceLastPause = 0;
                    std::this_thread::sleep_for(m_pause);
                }
            }
        }
    }

    // A hung board reads nothing more; the connection ends when the client
    // closes it.
    void waitForHangUp(int connection)
    {
        while (!m_stop) {
            pollfd p{connection, POLLRDHUP, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return;
        }
    }

    std::string m_path;
    int m_listener = -1;
    std::shared_ptr<sim::SimBoard> m_board;
    std::thread m_thread;
    std::size_t m_throttleBytes = 0;
    std::chrono::microseconds m_pause{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    Fault m_fault = Fault::None;
    std::uint64_t m_faultAfter = 0;
    std::atomic<bool> m_struck{false};
    std::atomic<bool> m_exited{false};
};
