// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/BoardClaim.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *LockSuffix = ".lock";
constexpr const char *MarkerSuffix = ".inflight";

QString claimText(const char *source)
{
    return QCoreApplication::translate("BoardClaim", source);
}

// A folder that exists, belongs to this user and no one else may write to,
// or the empty string with *problem saying why not. A folder someone else
// can reach would let them plant a lock that is never taken, or hide a
// marker: the board would be shared by two processes without anyone seeing.
std::string usableFolder(const std::string &path, QString *problem)
{
    const QString shown = QString::fromLocal8Bit(path.c_str());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the folder %1 cannot be made: %2"))
                       .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the folder %1 cannot be looked at: %2"))
                       .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (S_ISLNK(info.st_mode))
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "%1 is a link, not a folder")).arg(shown);
    else if (!S_ISDIR(info.st_mode))
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "%1 is not a folder")).arg(shown);
    else if (info.st_uid != ::getuid())
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the folder %1 belongs to another user")).arg(shown);
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        *problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "other users may write to the folder %1")).arg(shown);
    else
        return path;
    return {};
}

// The runtime folder when it is there and the user's own.
bool ownRuntimeFolder(const QByteArray &runtime)
{
    struct stat info{};
    return !runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid();
}

bool readWhole(const std::string &path, std::string *text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0)
        return false;
    text->assign(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

BoardClaim::~BoardClaim()
{
    release();
}

std::string BoardClaim::folder(QString *problem)
{
    // The runtime folder is the user's own and is emptied at logout, so a
    // lock or marker never outlives the session. Without it, the temporary
    // folder is shared by every user: there the folder must be the user's
    // own, so no one else can plant a file or a link under a board's name.
    // Another user cannot reach the same USB board at once anyway: the
    // kernel gives its interface to one program.
    QString why;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    std::string found;
    if (ownRuntimeFolder(runtime)) {
        found = usableFolder(runtime.toStdString() + "/ostwand", &why);
    } else {
        QByteArray temporary = qgetenv("TMPDIR");
        if (temporary.isEmpty())
            temporary = "/tmp";
        found = usableFolder(temporary.toStdString() + "/ostwand-" + std::to_string(::getuid()), &why);
    }
    if (problem)
        *problem = why;
    return found;
}

std::string BoardClaim::fileStem(const std::string &identity)
{
    // Readable where it can be, and a hash of the whole identity so that two
    // identities that read alike never share a file.
    std::string stem;
    for (const char c : identity.substr(0, 96)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.';
        stem += plain ? c : '_';
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : identity) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return stem + "-" + hex;
}

std::string BoardClaim::path(const char *suffix) const
{
    return m_folder + "/" + m_stem + suffix;
}

BoardClaim::Result BoardClaim::take(const std::string &identity)
{
    release();
    m_holder = 0;
    m_problem.clear();
    m_folder = folder(&m_problem);
    if (m_folder.empty()) {
        qWarning("Board lock: %s", qPrintable(m_problem));
        return Result::Unavailable;
    }
    m_stem = fileStem(identity);
    const std::string lockPath = path(LockSuffix);

    // The holder removes the lock file when it lets go, so the file this
    // process locked may have been unlinked in between: only a lock on the
    // file that is still at the path counts.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the lock file %1 cannot be opened: %2"))
                            .arg(QString::fromLocal8Bit(lockPath.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
            qWarning("Board lock: %s", qPrintable(m_problem));
            return Result::Unavailable;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK) {
                m_problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the lock file %1 cannot be locked: %2"))
                                .arg(QString::fromLocal8Bit(lockPath.c_str()),
                                     QString::fromLocal8Bit(std::strerror(error)));
                qWarning("Board lock: %s", qPrintable(m_problem));
                return Result::Unavailable;
            }
            // The holder writes its id right after it locks; give it a moment.
            for (int wait = 0; wait < 20 && m_holder <= 0; ++wait) {
                std::string text;
                if (readWhole(lockPath, &text))
                    m_holder = std::strtol(text.c_str(), nullptr, 10);
                if (m_holder <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return Result::HeldElsewhere;
        }
        struct stat locked{};
        struct stat atPath{};
        if (::fstat(fd, &locked) != 0 || ::stat(lockPath.c_str(), &atPath) != 0 || locked.st_dev != atPath.st_dev
            || locked.st_ino != atPath.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            qWarning("Board lock: cannot write \"%s\": %s", lockPath.c_str(), std::strerror(errno));
        m_fd = fd;
        return Result::Taken;
    }
    m_problem = claimText(QT_TRANSLATE_NOOP("BoardClaim", "the lock file %1 kept being replaced"))
                    .arg(QString::fromLocal8Bit(lockPath.c_str()));
    return Result::Unavailable;
}

void BoardClaim::release()
{
    if (m_fd < 0)
        return;
    // Unlinked while still locked: a process waiting on the old file sees
    // that it is no longer at the path and starts over.
    ::unlink(path(LockSuffix).c_str());
    ::close(m_fd);
    m_fd = -1;
}

void BoardClaim::abandon()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

bool BoardClaim::readMarker(std::string *text) const
{
    if (m_fd < 0)
        return false;
    return readWhole(path(MarkerSuffix), text);
}

bool BoardClaim::writeMarker(const std::string &text)
{
    if (m_fd < 0)
        return false;
    const std::string markerPath = path(MarkerSuffix);
    const int fd = ::open(markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("Board marker: cannot write \"%s\": %s", markerPath.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

void BoardClaim::removeMarker()
{
    if (m_fd >= 0)
        ::unlink(path(MarkerSuffix).c_str());
}
