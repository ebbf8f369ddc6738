// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/JobResult.h"

#include "link/LinkRecords.h"

class ProgrammerLink;

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

// The base of every job: a thread that opens the board, runs doWork() and
// closes the board again, reporting through queued signals. While it works a
// job records what it did in a JobResult; at its end the frame logs the
// result line before "Finished" and hands the result out by resultReady. A
// job is created without a parent, is given the link it works on, and deletes
// itself once its thread has finished.
class FlasherThread : public QThread
{
    Q_OBJECT
    friend class PhaseRunner;

public:
    explicit FlasherThread(ProgrammerLink &link, CommonOptions options);

    bool isCanceled() const { return canceled.load(); }
    // The options this job was built with.
    CommonOptions commonOptions() const;

signals:
    void progressChanged(int cur);
    void progressRangeChanged(int min, int max);
    void statusTextAdded(const QString &text);
    // Bytes done so far against the bytes the job means to do, at most ten
    // times a second: the front end's rate and time left.
    void workProgressed(quint64 bytesDone, quint64 bytesPlanned);
    // Once, after the last status line and progress value.
    void resultReady(const JobResult &result);

public slots:
    // Sets the job's cancel flag. The flag is bound to the link for the whole
    // run, so it cuts the transfer in progress short and every later one, and
    // doWork() stops at its next check. Runs on the window's thread.
    virtual void onCanceled();

protected:
    void run() override;
    // The job's work, on the job's thread, while the board is open. Must test
    // isCanceled() before each unit of work and stop once it is set.
    virtual void doWork() = 0;

    // --- the job's record of what it did (job thread only) ---
    void setOperation(JobOperation operation) { m_result.operation = operation; }
    // chip: 0 for the NOR array, 1 or 2 for NAND 1 or 2.
    void planWork(int chip, std::uint64_t bytes, std::uint64_t blocks = 0);
    void addWorkDone(int chip, std::uint64_t bytes, std::uint64_t blocks = 0);
    // A failed verification or chip status at a NOR address or NAND block.
    void recordFailure(int chip, std::uint32_t where);
    // A failure ended the work early (AbortOnError).
    void recordAbort() { m_result.abortedOnFailure = true; }
    // Logs text and ends the job's outcome as an error: the work could not be
    // done as asked (a file, range or geometry it cannot use).
    void reportError(const QString &text);
    void addFile(const JobFile &file) { m_result.files.push_back(file); }

    std::atomic<bool> canceled{false};

    // The board connection this job works on; the front end that made the
    // job keeps it alive until the job has finished.
    ProgrammerLink &link;

    // The Common tab's options, copied when the job was built.
    const std::uint32_t Double;
    const std::uint32_t Differential;
    const std::uint32_t Verify;
    const std::uint32_t ByteSwap;
    const std::uint32_t AbortOnError;
    const std::uint32_t Period;

private:
    JobWork &workOf(int chip);
    void finishResult();

    JobResult m_result;
    QElapsedTimer m_clock;
    qint64 m_lastWorkReport = -1;
    int m_progressMax = 0;
    int m_progress = 0;
};
