// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/CliSession.h"

#include "jobs/BoardOpenText.h"
#include "jobs/FlasherThread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Ctrl-C while a job runs: the handler only writes a byte into a pipe; the
// event loop reads it and cancels the job on the main thread.
int sigintPipe[2] = {-1, -1};

extern "C" void onSigint(int)
{
    const char byte = 1;
    const ssize_t written = ::write(sigintPipe[1], &byte, 1);
    (void)written;
}

class SigintWatch
{
public:
    SigintWatch()
    {
        if (sigintPipe[0] < 0) {
            if (::pipe(sigintPipe) != 0)
                return;
            for (int fd : sigintPipe)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(sigintPipe[1], F_SETFL, O_NONBLOCK);
        }
        struct sigaction action = {};
        action.sa_handler = onSigint;
        sigemptyset(&action.sa_mask);
        // A second Ctrl-C stops the program at once, should the job not end.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &action, &m_previous);
        m_installed = true;
    }
    ~SigintWatch()
    {
        if (m_installed)
            ::sigaction(SIGINT, &m_previous, nullptr);
    }
    int readEnd() const { return sigintPipe[0]; }

private:
    struct sigaction m_previous = {};
    bool m_installed = false;
};

QString stamped(const QString &text)
{
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    return QStringLiteral("[%1] %2").arg(stamp, text);
}

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QJsonObject addressFailure(const QString &hexAddress)
{
    return QJsonObject{{QStringLiteral("address"), QStringLiteral("0x") + hexAddress}};
}

QJsonObject blockFailure(int chip, qint64 block)
{
    return QJsonObject{{QStringLiteral("chip"), chip}, {QStringLiteral("block"), block}};
}

QString sha256Of(const QString &path, qint64 *size)
{
    QFile file(path);
    *size = -1;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    *size = file.size();
    return QString::fromLatin1(hash.result().toHex());
}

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

CliSession::CliSession(QString operation, bool json, bool quiet)
    : m_operation(std::move(operation)),
      m_json(json),
      m_quiet(quiet),
      m_progressShown(!quiet && ::isatty(STDERR_FILENO))
{
    m_clock.start();
}

void CliSession::statusLine(const QString &text)
{
    m_lines << text;

    // The jobs' own words tell what happened; the program installs no
    // translation, so they are the English texts.
    static const QRegularExpression addressFailed(
        QStringLiteral("^(?:Verification|Erase) of address 0x([0-9a-f]+) (?:failed|did not finish)$"));
    static const QRegularExpression blockFailed(
        QStringLiteral("^(?:Found bad block (\\d+)|Verification of block (\\d+)(?:@NAND (\\d))? failed)$"));
    static const QRegularExpression chipStarts(QStringLiteral("^(?:Dumping|Erasing|Flashing) NAND (\\d)$"));
    static const QRegularExpression fileFailed(
        QStringLiteral("^Failed to (?:open |write file|read block)|^The file ends|^Failed to read"));
    static const QRegularExpression refused(
        QStringLiteral("^NAND \\d not processed:|^The range reaches past address"));

    bool isError = false;
    QRegularExpressionMatch m;
    if ((m = addressFailed.match(text)).hasMatch()) {
        m_failures.append(addressFailure(m.captured(1)));
        isError = true;
    } else if ((m = blockFailed.match(text)).hasMatch()) {
        const QString block = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const int chip = m.captured(3).isEmpty() ? m_nandChip : m.captured(3).toInt();
        m_failures.append(blockFailure(chip, block.toLongLong()));
        isError = true;
    } else if ((m = chipStarts.match(text)).hasMatch()) {
        m_nandChip = m.captured(1).toInt();
    } else if (isBoardOpenFailureText(text)) {
        m_deviceMissing = true;
        isError = true;
    } else if (refused.match(text).hasMatch()) {
        m_refused = true;
        isError = true;
    } else if (fileFailed.match(text).hasMatch()) {
        // "The file ends ..." is a note about the image, not a failure.
        if (!text.startsWith(QLatin1String("The file ends")))
            m_fileError = true;
        isError = m_fileError;
    }

    if (m_json || (m_quiet && !isError))
        return;
    clearProgress();
    printLine(stdout, stamped(text));
    drawProgress(true);
}

void CliSession::addFailure(const QJsonObject &failure)
{
    m_failures.append(failure);
}

void CliSession::error(const QString &text)
{
    m_lines << text;
    clearProgress();
    printLine(stderr, QStringLiteral("ostwand-cli: ") + text);
}

int CliSession::runJob(FlasherThread *job)
{
    QEventLoop loop;
    QPointer<FlasherThread> guard(job);
    connect(job, &FlasherThread::statusTextAdded, this, &CliSession::statusLine, Qt::QueuedConnection);
    connect(job, &FlasherThread::progressRangeChanged, this, &CliSession::onProgressRange, Qt::QueuedConnection);
    connect(job, &FlasherThread::progressChanged, this, &CliSession::onProgress, Qt::QueuedConnection);
    // The end arrives after every line and progress value the job sent.
    connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    SigintWatch watch;
    QSocketNotifier notifier(watch.readEnd(), QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [this, guard] {
        char byte = 0;
        const ssize_t got = ::read(sigintPipe[0], &byte, 1);
        (void)got;
        if (m_canceled)
            return;
        m_canceled = true;
        if (!m_quiet && !m_json) {
            clearProgress();
            printLine(stderr, QStringLiteral("ostwand-cli: canceling (Ctrl-C again stops at once)"));
        }
        if (guard)
            guard->onCanceled();
    });

    job->start();
    loop.exec();
    // The thread has announced its end; let run() return before anyone
    // reads its files or closes the link.
    if (guard)
        guard->wait();
    clearProgress();
    return statusFromLines();
}

int CliSession::statusFromLines() const
{
    if (m_deviceMissing)
        return ExitStatus::Board;
    if (m_canceled)
        return ExitStatus::Canceled;
    if (m_fileError)
        return ExitStatus::File;
    if (m_refused)
        return ExitStatus::Usage;
    if (!m_failures.isEmpty())
        return ExitStatus::Failures;
    return ExitStatus::Ok;
}

int CliSession::finish(int status)
{
    clearProgress();
    QString result;
    switch (status) {
    case ExitStatus::Ok: result = QStringLiteral("ok"); break;
    case ExitStatus::Failures: result = QStringLiteral("failed"); break;
    case ExitStatus::Canceled: result = QStringLiteral("canceled"); break;
    default: result = QStringLiteral("error"); break;
    }
    const double elapsed = double(m_clock.nsecsElapsed()) / 1e9;

    if (!m_json) {
        QString line = QStringLiteral("Result: ") + result;
        if (!m_failures.isEmpty())
            line += m_failures.size() == 1 ? QStringLiteral(" (1 failure)")
                                           : QStringLiteral(" (%1 failures)").arg(m_failures.size());
        printLine(stdout, stamped(line));
        return status;
    }

    QJsonArray files;
    for (const QString &path : std::as_const(m_files)) {
        qint64 size = -1;
        const QString sha = sha256Of(path, &size);
        if (size < 0)
            continue;
        files.append(QJsonObject{{QStringLiteral("path"), path},
                                 {QStringLiteral("size"), size},
                                 {QStringLiteral("sha256"), sha}});
    }
    QJsonObject object{
        {QStringLiteral("operation"), m_operation},
        {QStringLiteral("result"), result},
        {QStringLiteral("exit_status"), status},
        {QStringLiteral("failures"), m_failures},
        {QStringLiteral("elapsed_s"), qRound(elapsed * 1000) / 1000.0},
        {QStringLiteral("bytes"), qint64(m_bytes)},
        {QStringLiteral("files"), files},
        {QStringLiteral("status"), QJsonArray::fromStringList(m_lines)},
    };
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return status;
}

void CliSession::onProgressRange(int minimum, int maximum)
{
    m_progressMin = minimum;
    m_progressMax = maximum;
    m_progressValue = minimum;
    drawProgress(true);
}

void CliSession::onProgress(int value)
{
    m_progressValue = value;
    drawProgress(false);
}

void CliSession::drawProgress(bool force)
{
    if (!m_progressShown || m_progressMax <= m_progressMin)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && m_lastDrawMs >= 0 && now - m_lastDrawMs < 100)
        return;
    m_lastDrawMs = now;
    const double fraction =
        qBound(0.0, double(m_progressValue - m_progressMin) / double(m_progressMax - m_progressMin), 1.0);
    constexpr int Width = 30;
    const int filled = int(fraction * Width);
    QString bar = QString(filled, QLatin1Char('#')) + QString(Width - filled, QLatin1Char('.'));
    QString text = QStringLiteral("\r%1 %2%").arg(bar).arg(int(fraction * 100), 3);
    const double seconds = double(now) / 1000.0;
    if (seconds > 0.5 && fraction > 0) {
        if (m_bytes > 0)
            text += QStringLiteral("  %1").arg(rateText(fraction * double(m_bytes) / seconds));
        const int left = int(seconds * (1 - fraction) / fraction);
        text += QStringLiteral("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    const QByteArray bytes = (text + QStringLiteral("\033[K")).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void CliSession::clearProgress()
{
    if (!m_progressShown || m_progressMax <= m_progressMin)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}
