// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <cstdint>

class FlasherThread;

// Exit statuses of the program; scripts rely on them.
namespace ExitStatus {
inline constexpr int Ok = 0;
inline constexpr int Failures = 1;  // the job reported failures
inline constexpr int Usage = 2;     // invalid input, before the board is opened
inline constexpr int Board = 3;     // no board, or the board failed
inline constexpr int File = 4;      // a file could not be read or written
inline constexpr int Canceled = 130; // SIGINT
}

// One run of a command as the user sees it: time-stamped status lines on
// standard output (errors only with --quiet), a progress bar on standard error
// when that is a terminal, the result line, and with --json one JSON object
// at the end instead of the lines. Reads the job's status lines to tell
// failures, file errors and a missing board apart.
class CliSession : public QObject
{
    Q_OBJECT

public:
    CliSession(QString operation, bool json, bool quiet);

    // One status line, as a job or a tool reports it.
    void statusLine(const QString &text);
    // A failure found outside a job's lines (self-test).
    void addFailure(const QJsonObject &failure);
    // An error of the command itself: shown even with --quiet.
    void error(const QString &text);

    // The bytes the command worked on (range, image or written files) and the
    // size the progress bar measures its rate against.
    void setBytes(std::uint64_t bytes) { m_bytes = bytes; }
    // Files named in the JSON object with their size and SHA-256, hashed when
    // the command ends.
    void addFile(const QString &path) { m_files << path; }
    // A field of the command's own in the JSON object (what a chip said).
    void setResultField(const QString &key, const QJsonValue &value) { m_fields.insert(key, value); }

    // Runs a job to its end; Ctrl-C cancels it through its own cancel flag.
    // Returns the exit status its lines call for.
    int runJob(FlasherThread *job);

    // Prints the result line (and the JSON object) for an exit status and
    // returns it.
    int finish(int status);

private slots:
    void onProgressRange(int minimum, int maximum);
    void onProgress(int value);

private:
    int statusFromLines() const;
    void drawProgress(bool force);
    void clearProgress();

    QString m_operation;
    bool m_json;
    bool m_quiet;
    bool m_progressShown;
    QStringList m_lines;
    QJsonArray m_failures;
    QStringList m_files;
    QJsonObject m_fields;
    std::uint64_t m_bytes = 0;
    QElapsedTimer m_clock;
    bool m_canceled = false;
    bool m_deviceMissing = false;
    bool m_fileError = false;
    bool m_refused = false;
    int m_nandChip = 0; // the chip the latest lines are about (1 or 2), 0 for none
    int m_progressMin = 0;
    int m_progressMax = 0;
    int m_progressValue = 0;
    qint64 m_lastDrawMs = -1;
};
