// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "board/SocketTransport.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Carries a board's byte stream over a Unix-domain socket, with calls that behave like USB bulk
// transfers. open() connects and records which socket file it reached; bulkWrite() and bulkRead()
// then wait in waitFor() and move what one send() or recv() takes, which may be less than asked.
// Once the peer is found gone, both return ErrorNoDevice until open() succeeds again. Constructing
// only stores the path.
SocketTransport::SocketTransport(std::string path)
    : m_path(std::move(path))
{
}

SocketTransport::~SocketTransport()
{
    close();
}

bool SocketTransport::open()
{
    close();
    // Set up front so that the early returns below report NotFound; only a connect() refused with
    // EACCES changes it to NoPermission.
    m_openFailure = BoardOpenFailure::NotFound;
    m_identity.clear();

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL: with a sun_path of 108 bytes, 107 characters
    // still fit and 108 are refused.
    if (m_path.empty() || m_path.size() >= sizeof(address.sun_path)) {
        qWarning("Board socket: unusable path \"%s\"", m_path.c_str());
        return false;
    }
    struct stat socketFile{};
    if (::stat(m_path.c_str(), &socketFile) != 0) {
        qWarning("Board socket: \"%s\": %s", m_path.c_str(), std::strerror(errno));
        return false;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    // Resolving symbolic links gives one socket the same identity whichever path leads to it.
    // realpath() allocates the result, which has to be freed here.
    if (char *resolved = ::realpath(m_path.c_str(), nullptr)) {
        m_identity = std::string("socket:") + resolved;
        std::free(resolved);
    } else {
        m_identity = "socket:" + m_path;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qWarning("Board socket: %s", std::strerror(errno));
        return false;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        qWarning("Board socket: cannot connect to \"%s\": %s", m_path.c_str(), std::strerror(errno));
        if (errno == EACCES)
            m_openFailure = BoardOpenFailure::NoPermission;
        ::close(fd);
        return false;
    }
    // Non-blocking so that a transfer never waits longer than its timeout,
    // however much the peer accepts or delivers.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The member takes the descriptor only once connected, so a failed open() leaves it at -1 and
    // transfers refuse to run.
    m_fd = fd;
    m_peerGone = false;
    m_openFailure = BoardOpenFailure::None;
    const SocketFile current{static_cast<unsigned long long>(socketFile.st_dev),
                             static_cast<unsigned long long>(socketFile.st_ino),
                             static_cast<long long>(socketFile.st_ctim.tv_sec),
                             static_cast<long long>(socketFile.st_ctim.tv_nsec)};
    // The same device, inode and change time mean the same socket file, which does not prove that
    // the board behind it kept its state, hence Unknown. A file created anew at the same path
    // differs and gives Restarted.
    m_continuity = current == m_lastSocketFile ? BoardContinuity::Unknown : BoardContinuity::Restarted;
    // Has to follow the comparison, which would otherwise always find the two equal.
    m_lastSocketFile = current;
    return true;
}

void SocketTransport::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second close() do nothing, so open() and the destructor can call it in any
        // state.
        m_fd = -1;
    }
}

std::string SocketTransport::boardInstance() const
{
    // Device 5, inode 77, changed at 12 s and 34 ns gives "5:77:12.34"; the nanoseconds are not
    // padded. The values outlive close() and a failed open().
    return std::to_string(m_lastSocketFile.device) + ":" + std::to_string(m_lastSocketFile.inode) + ":"
           + std::to_string(m_lastSocketFile.changedSeconds) + "." + std::to_string(m_lastSocketFile.changedNanoseconds);
}

int SocketTransport::waitFor(short events, unsigned timeoutMs)
{
    pollfd p{m_fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(timeoutMs));
    } while (rc < 0 && errno == EINTR);
    // POLLHUP is not treated as an error, so that bytes sent before the peer hung up can still be
    // read.
    if (rc > 0 && (p.revents & (POLLERR | POLLNVAL)))
        return -1;
    return rc;
}

int SocketTransport::bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs)
{
    if (m_fd < 0 || m_peerGone)
        return ErrorNoDevice;
    if (length <= 0)
        return 0;
    // Like one USB bulk call: the bytes the peer takes within the timeout
    // count as moved, a timeout with nothing taken is an error.
    const int ready = waitFor(POLLOUT, timeoutMs);
    // Only 0 ends the call here. A -1 goes on to send(), whose errno then selects the error
    // returned.
    if (ready == 0)
        return ErrorTimeout;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ErrorTimeout;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
            m_peerGone = true;
            return ErrorNoDevice;
        }
        return ErrorIo;
    }
}

int SocketTransport::bulkRead(std::uint8_t *data, int length, unsigned timeoutMs)
{
    if (m_fd < 0 || m_peerGone)
        return ErrorNoDevice;
    // A recv() of 0 bytes returns 0, which the code below would take for a closed peer.
    if (length <= 0)
        return 0;
    const int ready = waitFor(POLLIN, timeoutMs);
    if (ready == 0)
        return ErrorTimeout;
    for (;;) {
        // Returns what has arrived without waiting to fill the buffer: with 64 bytes queued and a
        // length of 512, the result is 64.
        const ssize_t n = ::recv(m_fd, data, static_cast<size_t>(length), 0);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0 || errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE) {
            // Closed by the peer (an orderly shutdown reads as 0 bytes).
            m_peerGone = true;
            return ErrorNoDevice;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ErrorTimeout;
        return ErrorIo;
    }
}
