// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/FlasherThread.h"

#include "jobs/BoardOpenText.h"
#include "link/ProgrammerLink.h"

#include <algorithm>

namespace {

// How often workProgressed may reach the front end.
constexpr qint64 WorkReportIntervalMs = 100;

} // namespace

FlasherThread::FlasherThread(ProgrammerLink &boardLink, CommonOptions options)
    : QThread(nullptr),
      link(boardLink),
      Double(options.Double),
      Differential(options.Differential),
      Verify(options.Verify),
      ByteSwap(options.ByteSwap),
      AbortOnError(options.AbortOnError),
      Period(options.Period)
{
    // A queued resultReady carries its JobResult to another thread, which needs the type
    // registered.
    qRegisterMetaType<JobResult>();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // Both are emitted on the job's thread and read there by the frame, which
    // puts the bar at its end after a job that did all it set out to do.
    connect(this, &FlasherThread::progressRangeChanged, this, [this](int, int max) { m_progressMax = max; },
            Qt::DirectConnection);
    // A queued connection would wait for the event loop of the thread the job object lives in, and
    // run() would then compare stale values at its end.
    connect(this, &FlasherThread::progressChanged, this, [this](int cur) { m_progress = cur; },
            Qt::DirectConnection);
}

CommonOptions FlasherThread::commonOptions() const
{
    CommonOptions o;
    o.Double = Double;
    o.Differential = Differential;
    o.Verify = Verify;
    o.ByteSwap = ByteSwap;
    o.AbortOnError = AbortOnError;
    o.Period = Period;
    return o;
}

void FlasherThread::onCanceled()
{
    canceled.store(true);
}

// Finds the chip's entry or adds a zeroed one, keeping the list in chip order. push_back and sort
// can move entries, so the new one is looked up again by a second call, which is sure to find it.
JobWork &FlasherThread::workOf(int chip)
{
    for (JobWork &w : m_result.work)
        if (w.chip == chip)
            return w;
    m_result.work.push_back(JobWork{chip, 0, 0, 0, 0});
    std::sort(m_result.work.begin(), m_result.work.end(),
              [](const JobWork &a, const JobWork &b) { return a.chip < b.chip; });
    return workOf(chip);
}

void FlasherThread::planWork(int chip, std::uint64_t bytes, std::uint64_t blocks)
{
    JobWork &w = workOf(chip);
    w.bytesPlanned = bytes;
    w.blocksPlanned = blocks;
}

// Adds to the totals, where planWork() overwrites them. The initial -1 lets the first call report
// at once; after that, calls at 40 and 99 ms past a report stay silent and one at 100 ms emits.
void FlasherThread::addWorkDone(int chip, std::uint64_t bytes, std::uint64_t blocks)
{
    JobWork &w = workOf(chip);
    w.bytesDone += bytes;
    w.blocksDone += blocks;
    const qint64 now = m_clock.elapsed();
    if (m_lastWorkReport < 0 || now - m_lastWorkReport >= WorkReportIntervalMs) {
        m_lastWorkReport = now;
        emit workProgressed(m_result.bytesDone(), m_result.bytesPlanned());
    }
}

// Counts every failure but keeps only the first KeptFailures places, so a badly failing chip
// cannot grow the list without bound.
void FlasherThread::recordFailure(int chip, std::uint32_t where)
{
    ++m_result.failureCount;
    if (m_result.failures.size() < JobResult::KeptFailures)
        m_result.failures.push_back(JobFailure{chip, where});
}

// Each text is logged, but only the first becomes errorText, so later errors do not hide the one
// that came first.
void FlasherThread::reportError(const QString &text)
{
    emit statusTextAdded(text);
    if (m_result.outcome != JobOutcome::Error) {
        m_result.outcome = JobOutcome::Error;
        m_result.errorText = text;
    }
}

// An error outranks a cancel, and a cancel outranks failures: a canceled job with failed blocks
// ends as Canceled, with its failure count still in the result.
void FlasherThread::finishResult()
{
    m_result.elapsedMs = m_clock.elapsed();
    if (m_result.outcome == JobOutcome::Error)
        return;
    if (isCanceled())
        m_result.outcome = JobOutcome::Canceled;
    else if (m_result.failureCount > 0 || m_result.abortedOnFailure)
        m_result.outcome = JobOutcome::Failed;
    else
        m_result.outcome = JobOutcome::Completed;
}

void FlasherThread::run()
{
    m_clock.start();
    // Without a board, doWork() and the closing "Finished" are skipped, but resultReady is still
    // emitted, so a listener gets a result on this path too.
    if (!link.OpenBoard()) {
        const QString text = boardOpenFailureText(link.openFailure());
        emit statusTextAdded(text);
        m_result.outcome = JobOutcome::Error;
        m_result.errorText = text;
        m_result.elapsedMs = m_clock.elapsed();
        emit resultReady(m_result);
        return;
    }
    {
        // The inner braces destroy the binding before CloseBoard() is called, so it lasts just as
        // long as doWork().
        const ProgrammerLink::CancelBinding binding(link, canceled);
        doWork();
    }
    link.CloseBoard();
    finishResult();

    // A job that went through all of its work ends with a full bar, whatever
    // unit its steps counted in.
    const bool wentThrough = m_result.outcome == JobOutcome::Completed
                             || (m_result.outcome == JobOutcome::Failed && !m_result.abortedOnFailure);
    if (wentThrough && m_progress != m_progressMax)
        emit progressChanged(m_progressMax);
    // Sent without the interval check, because addWorkDone() may have held back the last amounts.
    emit workProgressed(m_result.bytesDone(), m_result.bytesPlanned());

    emit statusTextAdded(jobResultLine(m_result));
    for (const JobFile &file : m_result.files)
        emit statusTextAdded(jobFileLine(file));
    emit statusTextAdded(tr("Finished"));
    emit resultReady(m_result);
}
