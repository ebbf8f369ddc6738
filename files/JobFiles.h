// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "files/FileDigest.h"
#include "results/JobResult.h"

#include <QFile>
#include <QString>

#include <cstdint>

// Why a file could not be used: its path and the system's reason.
struct FileError
{
    QString path;
    QString reason;
};

// The reason a path cannot be a job's file without blocking on it, or an
// empty string: it exists and is not a regular file (a FIFO, a device, a
// socket or a folder). Looked at with stat(), which never waits for a peer.
QString notRegularFileReason(const QString &path);

// Opens an input for reading without ever waiting on it: a FIFO, a device or
// a folder (there already or put there after a look) is refused with
// notRegularFileReason()'s words, as is what cannot be opened, with the
// system's reason. `file` names the path to open; once open it is a handle
// and its fileName() is empty, so keep the path for messages.
bool openRegularFile(QFile &file, FileError *error);

// A file a job writes. The bytes go to NAME.part beside the chosen name and
// are digested as they go; only a job that completed renames the part over
// NAME, after flushing it to the disk, so an existing NAME is never touched
// by a dump that was cancelled or failed, and a partial dump never passes for
// a whole one.
class OutputFile
{
public:
    explicit OutputFile(QString path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    static QString partPathOf(const QString &path) { return path + QStringLiteral(".part"); }

    // Creates NAME.part anew. A part left by an earlier run is removed first,
    // so the bytes never go into a file someone else made or linked there (a
    // shared folder, another user's file, a hard link to a file elsewhere);
    // one that cannot be removed is an error. Refuses, without blocking, a
    // NAME or NAME.part that exists and is neither a regular file nor (for
    // the part) a link.
    bool open(FileError *error);
    bool isOpen() const { return m_fd >= 0; }
    // Moves the write position forward from the start of the file; the bytes
    // skipped read as zeros, and are digested so.
    bool skipTo(std::uint64_t offset, FileError *error);
    bool write(const char *data, std::uint64_t length, FileError *error);
    bool write(const QByteArray &data, FileError *error)
    {
        return write(data.constData(), std::uint64_t(data.size()), error);
    }

    // Writes at an offset of the part, over bytes already written or past
    // its end (the gap reads as zeros), for a copy that is changed in place.
    // The digest only follows writes from the front to the back: a file
    // written in place has no record().
    bool writeAt(std::uint64_t offset, const char *data, std::uint64_t length, FileError *error);

    // Flushes the part to the disk and renames it over NAME.
    bool commit(FileError *error);
    // Closes the part and keeps it as it is. A part nothing was written to
    // is removed: the job never reached it.
    void keepPartial();
    // Closes the part and removes it, whatever it holds: a copy that is not
    // whole is no copy. NAME is untouched.
    void discard();

    // True once a byte (or a skip) went into the part.
    bool written() const { return m_written; }
    const QString &path() const { return m_path; }
    QString partPath() const { return partPathOf(m_path); }
    std::uint64_t size() const { return m_digest.size(); }
    // The file as it is on the disk now: NAME after commit(), the part before.
    // Not for a file written with writeAt().
    JobFile record() const;

private:
    void closeFd();

    QString m_path;
    int m_fd = -1;
    bool m_written = false;
    bool m_committed = false;
    bool m_created = false; // open() made the part
    FileDigest m_digest;
};
