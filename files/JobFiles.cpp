// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/JobFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

QString notRegularText()
{
    return QCoreApplication::translate("FlasherThread", "not a regular file");
}

FileError errorAt(const QString &path, int error)
{
    return FileError{path, systemReason(error)};
}

} // namespace

QString notRegularFileReason(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    return S_ISREG(info.st_mode) ? QString() : notRegularText();
}

bool openRegularFile(QFile &file, FileError *error)
{
    const QString path = file.fileName();
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // is then refused like any file that is not regular.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errorAt(path, errno);
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = FileError{path, notRegularText()};
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = FileError{path, file.errorString()};
        return false;
    }
    return true;
}

OutputFile::OutputFile(QString path) : m_path(std::move(path)) {}

OutputFile::~OutputFile()
{
    if (isOpen())
        keepPartial();
}

bool OutputFile::open(FileError *error)
{
    const QString reason = notRegularFileReason(m_path);
    if (!reason.isEmpty()) {
        *error = FileError{m_path, reason};
        return false;
    }
    const QByteArray part = QFile::encodeName(partPath());
    // Whatever is at the part's name goes, unless it is a FIFO, a device or a
    // folder: those are not a part this program left.
    struct stat left = {};
    if (::lstat(part.constData(), &left) == 0) {
        if (!S_ISREG(left.st_mode) && !S_ISLNK(left.st_mode)) {
            *error = FileError{partPath(), notRegularText()};
            return false;
        }
        if (::unlink(part.constData()) != 0 && errno != ENOENT) {
            *error = FileError{partPath(), QCoreApplication::translate("FlasherThread",
                                                                       "a file left there cannot be removed (%1)")
                                               .arg(systemReason(errno))};
            return false;
        }
    }
    // O_EXCL: only a file this call makes is written. Should anything be put
    // at the name between the removal and here, the open fails rather than
    // write into it.
    m_fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0) {
        // The user chose NAME; the part is ours. A folder that is missing or
        // not writable is the same for both.
        *error = errorAt(errno == EEXIST ? partPath() : m_path, errno);
        return false;
    }
    m_created = true;
    return true;
}

bool OutputFile::skipTo(std::uint64_t offset, FileError *error)
{
    if (offset <= m_digest.size())
        return true;
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
        *error = errorAt(partPath(), errno);
        return false;
    }
    // The hole reads as zeros; the digest names the file as it lies on disk.
    static const QByteArray zeros(1 << 16, '\0');
    while (m_digest.size() < offset) {
        const std::uint64_t n = std::min<std::uint64_t>(offset - m_digest.size(), std::uint64_t(zeros.size()));
        m_digest.add(zeros.constData(), n);
    }
    m_written = true;
    return true;
}

bool OutputFile::write(const char *data, std::uint64_t length, FileError *error)
{
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, std::size_t(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errorAt(partPath(), errno);
            // What did reach the file is on the disk and in the digest.
            m_digest.add(data, done);
            return false;
        }
        done += std::uint64_t(n);
        m_written = true;
    }
    m_digest.add(data, length);
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const char *data, std::uint64_t length, FileError *error)
{
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(m_fd, data + done, std::size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errorAt(partPath(), errno);
            return false;
        }
        done += std::uint64_t(n);
        m_written = true;
    }
    return true;
}

bool OutputFile::commit(FileError *error)
{
    if (!isOpen())
        return false;
    // A full disk or a failing medium may only show here.
    if (::fsync(m_fd) != 0) {
        *error = errorAt(partPath(), errno);
        keepPartial();
        return false;
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        *error = errorAt(partPath(), errno);
        return false;
    }
    const QByteArray part = QFile::encodeName(partPath());
    const QByteArray name = QFile::encodeName(m_path);
    if (::rename(part.constData(), name.constData()) != 0) {
        *error = errorAt(m_path, errno);
        return false;
    }
    // The rename itself lives in the folder: make it last too.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    m_committed = true;
    return true;
}

void OutputFile::keepPartial()
{
    if (!isOpen())
        return;
    closeFd();
    if (!m_written)
        ::unlink(QFile::encodeName(partPath()).constData());
}

void OutputFile::discard()
{
    closeFd();
    // Only a part of our own: a refused name is left as it was.
    if (m_created && !m_committed)
        ::unlink(QFile::encodeName(partPath()).constData());
}

JobFile OutputFile::record() const
{
    JobFile file = m_digest.record(m_committed ? m_path : partPath());
    file.partial = !m_committed;
    return file;
}

void OutputFile::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
