// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/CliSession.h"

#include "cli/FileArguments.h"
#include "results/JobResultJson.h"

#include "jobs/core/FlasherThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGINT, SIGTERM and SIGHUP while a job runs: the handler only writes the
// signal's number into a pipe; the event loop reads it and cancels the job
// on the main thread, so the board is left between two commands.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write() is one of them.
extern "C" void onStopSignal(int number)
{
    // The numbers of the three signals caught here fit into one byte, so a read gets a whole
    // message or nothing.
    const char byte = char(number);
    // The signal may interrupt code that is about to look at errno after a failed call; write()
    // must not change it under that code.
    const int saved = errno;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(StopSignals) == 3, "StopSignalWatch keeps one previous action per signal");

// SIGINT has no case of its own and takes the default, as would any other number.
int exitStatusOfSignal(int number)
{
    switch (number) {
    case SIGTERM:
        return ExitStatus::Terminated;
    case SIGHUP:
        return ExitStatus::Hangup;
    default:
        return ExitStatus::Canceled;
    }
}

} // namespace

StopSignalWatch::StopSignalWatch()
{
    // The first watch creates the pipe and it stays open for later ones. The write end does not
    // block, so a full pipe cannot hang the handler.
    if (signalPipe[0] < 0) {
        if (::pipe(signalPipe) != 0)
            return;
        for (int fd : signalPipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The same signal a second time stops the program at once, should the
    // job not end.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    // Each previous action is kept under the index of its signal; the destructor puts it back by
    // the same index.
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        ::sigaction(StopSignals[i], &action, &m_previous[i]);
    m_installed = true;
}

StopSignalWatch::~StopSignalWatch()
{
    // A watch that got no pipe has changed no handlers and so has nothing to restore.
    if (!m_installed)
        return;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        ::sigaction(StopSignals[i], &m_previous[i], nullptr);
}

int StopSignalWatch::readEnd() const
{
    return signalPipe[0];
}

// Takes one signal and returns its exit status, or 0 when nothing was read. The read end blocks,
// so call this only once readEnd() is reported readable, as the notifier in runJob() does.
int StopSignalWatch::take()
{
    char byte = 0;
    if (::read(signalPipe[0], &byte, 1) != 1)
        return 0;
    return exitStatusOfSignal(byte);
}

namespace {

QString stamped(const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    // Both values go in with one arg() call, so a "%1" inside the text itself is not taken for a
    // placeholder.
    return QStringLiteral("[%1] %2").arg(stamp, text);
}

// Divides by 1024 until the value fits its unit: 1536 gives "1.5 KiB/s", while 500 stays "500 B/s"
// without a decimal. GiB/s is the last unit, whatever the size.
QString rateText(double bytesPerSecond)
{
    const char *units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    return QString::number(bytesPerSecond, 'f', unit == 0 ? 0 : 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

// The outcome decides first; the kind of error counts only for JobOutcome::Error. An error of kind
// None is reported as a board error too, so it cannot pass for success.
int exitStatusOf(const JobResult &result)
{
    switch (result.outcome) {
    case JobOutcome::Completed:
        return ExitStatus::Ok;
    case JobOutcome::Failed:
        return ExitStatus::Failures;
    case JobOutcome::Canceled:
        return ExitStatus::Canceled;
    case JobOutcome::Error:
        break;
    }
    switch (result.error.kind) {
    case JobErrorKind::File:
        return ExitStatus::File;
    case JobErrorKind::Refused:
        return ExitStatus::Usage;
    case JobErrorKind::None:
    case JobErrorKind::BoardOpen:
    case JobErrorKind::BoardLost:
        break;
    }
    return ExitStatus::Board;
}

// The bar needs a terminal on the real standard error. JSON output does not turn it off, because
// the bar goes to the other stream.
CliSession::CliSession(QString operation, bool json, bool quiet, FILE *out, FILE *err)
    : m_operation(std::move(operation)),
      m_json(json),
      m_quiet(quiet),
      m_out(out),
      m_err(err),
      m_progressShown(!quiet && err == stderr && ::isatty(STDERR_FILENO))
{
    // A reader that went away (a pipe into head) must not end the program
    // in the middle of a command: writes fail instead, and the job is
    // cancelled cleanly.
    ::signal(SIGPIPE, SIG_IGN);
    // The elapsed time, the rate and the time left all count from here, not from the start of a
    // job.
    m_clock.start();
}

// Makes this session one of several. A board name also tells runJob() to leave the stop signals
// alone and cancelJob() to print no message, so set it before the job runs. The bar goes off
// because several boards would draw over the same terminal row.
void CliSession::setBoard(const QString &name)
{
    m_board = name;
    m_linePrefix = name + QStringLiteral(": ");
    m_progressShown = false;
}

// Keeps the first KeptLines and the last KeptLines lines for the JSON result, so a long job cannot
// grow the list without limit. Three lines more than twice KeptLines drop three from the middle,
// and m_linesLeftOut counts them.
void CliSession::keepLine(const QString &text)
{
    if (!m_json)
        return;
    if (m_firstLines.size() < KeptLines) {
        m_firstLines << text;
        return;
    }
    m_lastLines.push_back(text);
    if (m_lastLines.size() > std::size_t(KeptLines)) {
        m_lastLines.pop_front();
        ++m_linesLeftOut;
    }
}

void CliSession::statusLine(const QString &text)
{
    keepLine(text);
    // onNotice() has already dealt with this text, so it is skipped here once; clearing the mark
    // lets a later line with the same words appear. The null test keeps an empty status line from
    // matching when no notice is pending.
    if (!m_shownAsNotice.isNull() && text == m_shownAsNotice) {
        m_shownAsNotice = QString();
        return;
    }
    if (m_json || m_quiet)
        return;
    // The bar has no line end, so it must go before a line is printed in its row. The redraw is
    // forced, as the time limit in drawProgress() could otherwise leave the row empty.
    clearProgress();
    printLine(m_out, m_linePrefix + stamped(text));
    drawProgress(true);
}

void CliSession::addFailure(const QJsonObject &failure)
{
    m_toolFailures.append(failure);
}

// Neither quiet nor JSON mode holds an error back; in JSON mode it is kept for the result as well.
void CliSession::error(const QString &text, LineBreaks breaks)
{
    keepLine(text);
    clearProgress();
    printLine(m_err, QStringLiteral("ostwand-cli: ") + m_linePrefix + text, breaks);
}

void CliSession::warning(const QString &text)
{
    // Recorded before the quiet test, so the JSON result lists the warning even when it is not
    // printed.
    m_toolWarnings << text;
    keepLine(text);
    if (m_quiet)
        return;
    clearProgress();
    printLine(m_err, QStringLiteral("ostwand-cli: ") + m_linePrefix + QStringLiteral("warning: ") + text);
}

void CliSession::onNotice(const QString &text, bool isError)
{
    // Marked even when quiet returns below. The text is not kept here: statusLine() does that when
    // the same text arrives there, which avoids a double entry in the JSON result.
    m_shownAsNotice = text;
    if (!isError && m_quiet)
        return;
    clearProgress();
    printLine(m_err, QStringLiteral("ostwand-cli: ") + m_linePrefix
                         + (isError ? QString() : QStringLiteral("warning: ")) + text);
    drawProgress(true);
}

// Prints without board name or time stamp, and also in quiet mode; in JSON mode the text is only
// kept.
void CliSession::plainLine(const QString &text)
{
    keepLine(text);
    if (m_json)
        return;
    printLine(m_out, text);
}

// Changes only the path recorded in the result, on every entry that matches exactly; nothing is
// renamed on disk.
void CliSession::renameFile(const QString &from, const QString &to)
{
    for (JobFile &file : m_result.files)
        if (file.path == from)
            file.path = to;
}

void CliSession::printLine(FILE *stream, const QString &text, LineBreaks breaks)
{
    QString shown;
    // Each line passes through printableText() on its own, so the line breaks between them
    // survive. The last break is chopped because one is added below for both cases.
    if (breaks == Lines) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            shown += printableText(line) + QLatin1Char('\n');
        shown.chop(1);
    } else {
        shown = printableText(text);
    }
    const QByteArray bytes = shown.toLocal8Bit() + '\n';
    // The stream may buffer the bytes, so a closed reader may show up only at the flush; both
    // calls have to succeed.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
                         && std::fflush(stream) == 0;
    // Only the first failure of the output stream cancels the job; a failing error stream is
    // ignored. m_outputClosed is set before cancelJob(), which prints through this method again.
    if (written || stream != m_out || m_outputClosed)
        return;
    // Nobody reads the lines any more: stop the job as Ctrl-C would, and say
    // the rest where it can still be read.
    m_outputClosed = true;
    cancelJob(ExitStatus::OutputClosed);
    emit outputClosed();
}

// May be called before, during or after a job. Without a running job only the status is stored,
// and runJob() passes it on to the next one.
void CliSession::cancelJob(int status)
{
    // The first reason wins: a SIGTERM after a Ctrl-C does not change the exit status. 0 means not
    // canceled.
    if (m_cancelStatus != 0)
        return;
    m_cancelStatus = status;
    // With several boards the one who runs them all says it once.
    if (!m_quiet && !m_json && m_board.isEmpty()) {
        clearProgress();
        printLine(m_err, status == ExitStatus::OutputClosed
                             ? QStringLiteral("ostwand-cli: standard output was closed; canceling")
                             : QStringLiteral("ostwand-cli: canceling (the same signal again stops at once)"));
    }
    if (m_running)
        m_running->onCanceled();
}

// Runs one job to its end in a local event loop and returns the status of all jobs of this session
// so far. The queued connections bring the job's signals to the session's own thread, so its
// fields need no lock.
int CliSession::runJob(FlasherThread *job)
{
    QEventLoop loop;
    // Becomes null if the job object is deleted while the loop runs; the wait below then is
    // skipped.
    QPointer<FlasherThread> guard(job);
    connect(job, &FlasherThread::noticeAdded, this, &CliSession::onNotice, Qt::QueuedConnection);
    connect(job, &FlasherThread::statusTextAdded, this, &CliSession::statusLine, Qt::QueuedConnection);
    connect(job, &FlasherThread::progressRangeChanged, this, &CliSession::onProgressRange, Qt::QueuedConnection);
    connect(job, &FlasherThread::progressChanged, this, &CliSession::onProgress, Qt::QueuedConnection);
    connect(job, &FlasherThread::workProgressed, this, &CliSession::onWorkProgressed, Qt::QueuedConnection);
    connect(job, &FlasherThread::resultReady, this, &CliSession::onResult, Qt::QueuedConnection);
    // The end arrives after every line, progress value and the result.
    connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    std::optional<StopSignalWatch> watch;
    std::optional<QSocketNotifier> notifier;
    // With a board name set, the stop signals are left to whoever runs all the boards.
    if (m_board.isEmpty()) {
        watch.emplace();
        // Declared after the watch and so destroyed before it: the lambda cannot run with a watch
        // that is gone.
        notifier.emplace(watch->readEnd(), QSocketNotifier::Read);
        connect(&*notifier, &QSocketNotifier::activated, this, [this, &watch] {
            if (const int status = watch->take())
                cancelJob(status);
        });
    }

    // onResult() raises m_jobs, so an unchanged count after the loop means that no result arrived.
    const int jobsBefore = m_jobs;
    m_running = job;
    // A signal that came before the job began stops it at its first check.
    if (m_cancelStatus != 0)
        job->onCanceled();
    job->start();
    loop.exec();
    // The thread has announced its end; let run() return before anyone
    // reads its files or closes the link.
    if (guard)
        guard->wait();
    // From here on cancelJob() must not reach for a job that has ended.
    m_running = nullptr;
    clearProgress();
    if (m_jobs == jobsBefore) {
        // No result came: count it as a board that failed rather than pass.
        JobResult lost;
        lost.outcome = JobOutcome::Error;
        mergeJobResult(m_result, lost);
    }
    const int status = exitStatusOf(m_result);
    // The stored status says why the job was canceled, such as Terminated instead of the general
    // Canceled. A job that completed despite a late signal keeps its own status.
    if (m_result.outcome == JobOutcome::Canceled && m_cancelStatus != 0)
        return m_cancelStatus;
    return status;
}

QString CliSession::mapTitle() const
{
    return m_mapTitle.isEmpty() ? jobOperationText(m_result.operation) : m_mapTitle;
}

void CliSession::onResult(const JobResult &result)
{
    // The first result replaces the empty one whole; later ones are merged into it.
    if (m_jobs == 0)
        m_result = result;
    else
        mergeJobResult(m_result, result);
    ++m_jobs;
}

// Gives the four ways of being canceled one word; the statuses not listed, such as File, Usage and
// Board, become "error".
QString CliSession::resultWord(int status)
{
    switch (status) {
    case ExitStatus::Ok: return QStringLiteral("ok");
    case ExitStatus::Failures: return QStringLiteral("failed");
    case ExitStatus::Canceled:
    case ExitStatus::Terminated:
    case ExitStatus::Hangup:
    case ExitStatus::OutputClosed: return QStringLiteral("canceled");
    default: return QStringLiteral("error");
    }
}

QJsonObject CliSession::resultObject(int status) const
{
    const QString result = resultWord(status);
    const double elapsed = double(m_clock.nsecsElapsed()) / 1e9;

    // Before any job ran, the fields of a job that did nothing.
    QJsonObject object = jobResultJson(m_jobs > 0 ? m_result : JobResult());
    QJsonArray failures = object.value(QStringLiteral("failures")).toArray();
    for (const QJsonValue &f : m_toolFailures)
        failures.append(f);
    object.insert(QStringLiteral("failures"), failures);
    // Adds the tool's failures to the job's own count, not to the length of its list.
    object.insert(QStringLiteral("failure_count"), qint64(m_result.failureCount) + m_toolFailures.size());
    object.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(m_result.warnings + m_toolWarnings));
    QJsonArray lines = QJsonArray::fromStringList(m_firstLines);
    for (const QString &line : m_lastLines)
        lines.append(line);
    object.insert(QStringLiteral("schema"), 1);
    object.insert(QStringLiteral("operation"), m_operation);
    object.insert(QStringLiteral("result"), result);
    object.insert(QStringLiteral("exit_status"), status);
    // Rounded to milliseconds: 1.23456 s becomes 1.235.
    object.insert(QStringLiteral("elapsed_s"), qRound(elapsed * 1000) / 1000.0);
    object.insert(QStringLiteral("status"), lines);
    object.insert(QStringLiteral("status_left_out"), qint64(m_linesLeftOut));
    if (!m_board.isEmpty())
        object.insert(QStringLiteral("board"), m_board);
    // Inserted last, so a field set by the command replaces one of the same name from above.
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

int CliSession::finish(int status)
{
    clearProgress();
    // A command line that was not understood gets its error alone: no job
    // ran, so there is no result to tell.
    if (!m_json && status == ExitStatus::Usage && m_jobs == 0)
        return status;
    if (!m_json) {
        printLine(m_outputClosed ? m_err : m_out, m_linePrefix + stamped(resultLine(status)));
        return status;
    }
    // Written directly and not through printLine(), which would convert the text to the local
    // encoding.
    const QByteArray text = QJsonDocument(resultObject(status)).toJson(QJsonDocument::Indented);
    FILE *stream = m_outputClosed ? m_err : m_out;
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
    return status;
}

// Sums up a run on several boards. Both vectors go by the same index, one status per board.
int CliSession::finishBoards(const std::vector<const CliSession *> &boards, const std::vector<int> &statuses)
{
    int worst = ExitStatus::Ok;
    std::map<QString, int> counts;
    for (const int status : statuses) {
        // The highest number wins, so the order of the ExitStatus values decides which result
        // stands for the run.
        worst = std::max(worst, status);
        ++counts[resultWord(status)];
    }
    QStringList tally;
    QJsonObject summary{{QStringLiteral("boards"), int(boards.size())}};
    for (const QString &word : {QStringLiteral("ok"), QStringLiteral("failed"), QStringLiteral("error"),
                               QStringLiteral("canceled")}) {
        // The JSON summary has all four words, with 0 where none applies; the text leaves those
        // out, so two boards ok and one failed read "2 ok, 1 failed".
        summary.insert(word, counts[word]);
        if (counts[word] > 0)
            tally << QStringLiteral("%1 %2").arg(counts[word]).arg(word);
    }
    clearProgress();
    // Where the results can still be read.
    for (const CliSession *board : boards)
        m_outputClosed = m_outputClosed || board->m_outputClosed;
    if (!m_json) {
        // The stream is chosen anew for each line: if the output closes halfway, the remaining
        // lines go to the error stream.
        for (std::size_t i = 0; i < boards.size(); ++i)
            printLine(m_outputClosed ? m_err : m_out,
                      boards[i]->m_linePrefix + stamped(boards[i]->resultLine(statuses[i])));
        const QString line = QStringLiteral("Result: %1 (%2 boards: %3)")
                                 .arg(resultWord(worst))
                                 .arg(boards.size())
                                 .arg(tally.join(QStringLiteral(", ")));
        printLine(m_outputClosed ? m_err : m_out, stamped(line));
        return worst;
    }
    QJsonArray results;
    for (std::size_t i = 0; i < boards.size(); ++i)
        results.append(boards[i]->resultObject(statuses[i]));
    const double elapsed = double(m_clock.nsecsElapsed()) / 1e9;
    const QJsonObject object{
        {QStringLiteral("schema"), 1},
        {QStringLiteral("operation"), m_operation},
        {QStringLiteral("result"), resultWord(worst)},
        {QStringLiteral("exit_status"), worst},
        {QStringLiteral("elapsed_s"), qRound(elapsed * 1000) / 1000.0},
        {QStringLiteral("boards"), results},
        {QStringLiteral("summary"), summary},
    };
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    FILE *stream = m_outputClosed ? m_err : m_out;
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
    return worst;
}

QString CliSession::resultLine(int status) const
{
    const std::uint64_t failures = m_result.failureCount + std::uint64_t(m_toolFailures.size());
    QString line = QStringLiteral("Result: ") + resultWord(status);
    if (failures > 0)
        line += failures == 1 ? QStringLiteral(" (1 failure)") : QStringLiteral(" (%1 failures)").arg(failures);
    return line;
}

void CliSession::onProgressRange(int minimum, int maximum)
{
    m_progressMin = minimum;
    m_progressMax = maximum;
    // The old value belongs to the old range and would show a wrong share of the new one.
    m_progressValue = minimum;
    drawProgress(true);
}

void CliSession::onProgress(int value)
{
    m_progressValue = value;
    drawProgress(false);
}

void CliSession::onWorkProgressed(quint64 done, quint64)
{
    m_bytesDone = done;
}

// Draws the bar over itself in one terminal row, at most every 100 ms unless forced.
void CliSession::drawProgress(bool force)
{
    // An empty range draws nothing, which also keeps the division below from dividing by zero.
    if (!m_progressShown || m_progressMax <= m_progressMin)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && m_lastDrawMs >= 0 && now - m_lastDrawMs < 100)
        return;
    m_lastDrawMs = now;
    // Held between 0 and 1, so the count of dots cannot become negative. With a range of 0 to 200,
    // the value 50 gives 0.25: 7 of 30 places filled and "25%".
    const double fraction =
        qBound(0.0, double(m_progressValue - m_progressMin) / double(m_progressMax - m_progressMin), 1.0);
    constexpr int Width = 30;
    const int filled = int(fraction * Width);
    QString bar = QString(filled, QLatin1Char('#')) + QString(Width - filled, QLatin1Char('.'));
    QString text = QStringLiteral("\r%1 %2%").arg(bar).arg(int(fraction * 100), 3);
    const double seconds = double(now) / 1000.0;
    // Too early, the rate and the estimate would jump about; with a fraction of 0 the estimate
    // would divide by zero.
    if (seconds > 0.5 && fraction > 0) {
        if (m_bytesDone > 0)
            text += QStringLiteral("  %1").arg(rateText(double(m_bytesDone) / seconds));
        // Assumes that the rest goes at the average speed so far: 30 s for a quarter leave 90 s,
        // shown as "1:30 left".
        const int left = int(seconds * (1 - fraction) / fraction);
        text += QStringLiteral("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    // Erases to the end of the row, or a shorter text would leave the tail of a longer one behind.
    const QByteArray bytes = (text + QStringLiteral("\033[K")).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_err);
    std::fflush(m_err);
}

void CliSession::clearProgress()
{
    // The same test as in drawProgress(), so no control codes reach an error stream that shows no
    // bar.
    if (!m_progressShown || m_progressMax <= m_progressMin)
        return;
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
}
