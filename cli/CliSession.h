// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

class FlasherThread;

// Exit statuses of the program; scripts rely on them.
namespace ExitStatus {
inline constexpr int Ok = 0;
inline constexpr int Failures = 1;   // the job reported failures
inline constexpr int Usage = 2;      // invalid input, before the board is opened
inline constexpr int Board = 3;      // no board, or the board failed
inline constexpr int File = 4;       // a file could not be read or written
inline constexpr int Hangup = 129;   // SIGHUP, after a clean cancel
inline constexpr int Canceled = 130; // SIGINT (Ctrl-C), after a clean cancel
inline constexpr int OutputClosed = 141; // standard output went away; the job was cancelled
inline constexpr int Terminated = 143;   // SIGTERM, after a clean cancel
}

// The exit status a job's result calls for.
int exitStatusOf(const JobResult &result);

// SIGINT, SIGTERM and SIGHUP while it lives: the handler only writes the
// signal's number into a pipe, whose read end the event loop watches; the
// job is then cancelled on the loop's thread, so the board is left between
// two commands. The same signal a second time stops the program at once.
class StopSignalWatch
{
public:
    StopSignalWatch();
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch &) = delete;
    StopSignalWatch &operator=(const StopSignalWatch &) = delete;
    int readEnd() const;
    // The exit status of the signal that came (0 when none did).
    int take();

private:
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
};

// One run of a command as the user sees it: time-stamped status lines on
// standard output (errors only with --quiet), a progress bar on standard error
// when that is a terminal, the result line, and with --json one JSON object
// at the end instead of the lines. What happened is read from the jobs'
// JobResult, never from their lines. Memory stays bounded however many lines
// a job sends: lines are printed and dropped, and the JSON keeps the first
// and last KeptLines of them.
class CliSession : public QObject
{
    Q_OBJECT

public:
    // Lines (and failures) the JSON keeps at each end.
    static constexpr int KeptLines = 1000;

    CliSession(QString operation, bool json, bool quiet, FILE *out = stdout, FILE *err = stderr);

    // A session of one board among several, run on a thread of its own: its
    // lines begin with the board's name, it draws no progress bar, and it
    // leaves the stop signals to whoever runs all boards, which cancels it
    // with cancel().
    void setBoard(const QString &name);
    const QString &board() const { return m_board; }
    // Cancels the running job (or the next one) as a stop signal would, with
    // that exit status. Called on the session's own thread (queued).
    void cancel(int status) { cancelJob(status); }

    // One status line, as a job or a tool reports it.
    void statusLine(const QString &text);
    // A failure found outside a job (self-test).
    void addFailure(const QJsonObject &failure);
    // An error of the command itself, on standard error: shown even with
    // --quiet. Every line printed has its control characters escaped, so a
    // name with a newline cannot print a line of its own; Lines keeps the
    // line breaks of a text that is the program's own (a list of commands).
    enum LineBreaks { OneLine, Lines };
    void error(const QString &text, LineBreaks breaks = OneLine);
    // A warning, on standard error and in the JSON's warnings.
    void warning(const QString &text);
    // A line of a listing, as it is: no time stamp (a list of names).
    void plainLine(const QString &text);
    // Names a file of the jobs' results by another path (a temporary file
    // that stood for standard input or output).
    void renameFile(const QString &from, const QString &to);

    // A field of the command's own in the JSON object (what a chip said).
    void setResultField(const QString &key, const QJsonValue &value) { m_fields.insert(key, value); }

    // Runs a job to its end; SIGINT, SIGTERM and SIGHUP cancel it through its
    // own cancel flag, as does a standard output that was closed. Returns the
    // exit status its result calls for.
    int runJob(FlasherThread *job);
    // The results of the jobs run so far, merged.
    const JobResult &jobResult() const { return m_result; }
    // The map of blocks a command drew without a job (a check of a file),
    // for --map; `title` names it in the picture.
    void keepChipMap(const ChipMap &map, const QString &title)
    {
        m_result.map.merge(map);
        m_mapTitle = title;
    }
    // What the picture of the map is titled: the command's own title, else
    // the operation of the jobs.
    QString mapTitle() const;

    // Prints the result line (and the JSON object) for an exit status and
    // returns it.
    int finish(int status);
    // Ends a run on several boards: each board's result line (or object),
    // then a summary. `statuses` are the boards' exit statuses, in the order
    // of `boards`. Returns the worst of them: the largest, as the statuses
    // are ordered by severity (ok, failures, usage, board, file, canceled).
    int finishBoards(const std::vector<const CliSession *> &boards, const std::vector<int> &statuses);
    // The JSON object finish() prints for an exit status.
    QJsonObject resultObject(int status) const;
    // The word of the result line and the JSON's "result" for an exit status.
    static QString resultWord(int status);

signals:
    // Standard output went away: whoever runs several boards stops them all.
    void outputClosed();

private slots:
    void onProgressRange(int minimum, int maximum);
    void onProgress(int value);
    void onWorkProgressed(quint64 done, quint64 planned);
    void onResult(const JobResult &result);
    void onNotice(const QString &text, bool isError);

private:
    void keepLine(const QString &text);
    // "Result: failed (2 failures)".
    QString resultLine(int status) const;
    // Writes a line; a closed standard output cancels the running job.
    void printLine(FILE *stream, const QString &text, LineBreaks breaks = OneLine);
    void drawProgress(bool force);
    void clearProgress();
    void cancelJob(int status);

    QString m_operation;
    QString m_board; // empty when the session is the program's only one
    QString m_linePrefix;
    bool m_json;
    bool m_quiet;
    FILE *m_out;
    FILE *m_err;
    bool m_progressShown;
    // The JSON's status lines: the first KeptLines, then the last ones.
    QStringList m_firstLines;
    std::deque<QString> m_lastLines;
    std::uint64_t m_linesLeftOut = 0;
    QJsonArray m_toolFailures;
    QStringList m_toolWarnings;
    QJsonObject m_fields;
    JobResult m_result;
    QString m_mapTitle;
    int m_jobs = 0;
    QElapsedTimer m_clock;
    FlasherThread *m_running = nullptr;
    int m_cancelStatus = 0; // the exit status of what cancelled the job
    bool m_outputClosed = false;
    // A job's error or warning already shown on standard error: its status
    // line, which follows, goes only into the JSON.
    QString m_shownAsNotice;
    std::uint64_t m_bytesDone = 0;
    int m_progressMin = 0;
    int m_progressMax = 0;
    int m_progressValue = 0;
    qint64 m_lastDrawMs = -1;
};
