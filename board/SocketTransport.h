// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardTransport.h"

#include <string>

// A board model outside this process, listening on a Unix-domain stream
// socket. The socket carries exactly the bytes the two bulk endpoints would:
// commands towards the model, answers back.
class SocketTransport : public BoardTransport
{
public:
    explicit SocketTransport(std::string path);
    ~SocketTransport() override;
    SocketTransport(const SocketTransport &) = delete;
    SocketTransport &operator=(const SocketTransport &) = delete;

    bool open() override;
    BoardOpenFailure openFailure() const override { return m_openFailure; }
    // "socket:" and the path as given.
    std::string name() const override { return "socket:" + m_path; }
    // Whether a board model keeps its place in the command stream from one
    // connection to the next is its own affair, so the same listening socket
    // is Unknown. A socket the model created anew (it was restarted) is
    // Restarted.
    BoardContinuity continuity() const override { return m_continuity; }
    void close() override;
    // The socket's path as given, made absolute.
    std::string boardIdentity() const override { return m_identity; }
    // The socket file: a model that was restarted made a new one.
    std::string boardInstance() const override;
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override;
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override;

    const std::string &path() const { return m_path; }
    bool isOpen() const { return m_fd >= 0; }

    // ErrorNoDevice is returned once the peer is gone, like an unplugged USB
    // board: a board model that closed its end never takes this connection
    // back.
    // Returned when nothing moved within the timeout.
    static constexpr int ErrorTimeout = -7;
    // Any other failure of the socket.
    static constexpr int ErrorIo = -1;

private:
    // Waits until the socket is ready for `events`; the poll result.
    int waitFor(short events, unsigned timeoutMs);

    std::string m_path;
    std::string m_identity;
    int m_fd = -1;
    // The peer closed its end: every later transfer fails at once.
    bool m_peerGone = false;
    BoardOpenFailure m_openFailure = BoardOpenFailure::None;
    BoardContinuity m_continuity = BoardContinuity::Restarted;
    // The socket file of the last successful open(): device, inode and the
    // time it was made (an inode number can be given again to a new file).
    struct SocketFile
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long changedSeconds = 0;
        long long changedNanoseconds = 0;
        bool operator==(const SocketFile &other) const
        {
            return device == other.device && inode == other.inode && changedSeconds == other.changedSeconds
                && changedNanoseconds == other.changedNanoseconds;
        }
    };
    SocketFile m_lastSocketFile;
};
