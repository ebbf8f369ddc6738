// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// A simulated board behind a Unix-domain socket, for programs under test that
// reach their board through OSTWAND_BOARD=socket:PATH. It serves one
// connection after another (one per run of such a program) on a thread of
// its own, with one board whose chips keep their contents across
// connections. Configure the board and its chips before start() and look
// at them after stop(); the connection count may be read at any time.

#include "sim/SimBoard.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 4) != 0)
            qFatal("cannot listen on %s: %s", m_path.c_str(), std::strerror(errno));
    }

    ~SocketBoardServer()
    {
        stop();
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }

    QString boardOption() const { return QStringLiteral("socket:") + QString::fromStdString(m_path); }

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
    void serve()
    {
        while (!m_stop) {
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
        while (!m_stop) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return;
            m_board->receive(buffer.data(), static_cast<std::size_t>(n));
            while (m_board->answerBytesAvailable() > 0) {
                const std::size_t chunk = m_throttleBytes ? std::min(buffer.size(), m_throttleBytes) : buffer.size();
                const std::size_t got = m_board->takeAnswers(buffer.data(), chunk);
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

    std::string m_path;
    int m_listener = -1;
    std::shared_ptr<sim::SimBoard> m_board;
    std::thread m_thread;
    std::size_t m_throttleBytes = 0;
    std::chrono::microseconds m_pause{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
};
