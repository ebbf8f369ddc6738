// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/BoardRuns.h"

#include "cli/ChipMapFile.h"
#include "cli/FileArguments.h"

#include "board/BoardPresence.h"
#include "board/BoardSelection.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "jobs/core/BoardOpenText.h"
#include "link/BoardClaim.h"
#include "link/ProgrammerLink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>

namespace {

QString stateText(BoardOpenFailure state)
{
    switch (state) {
    case BoardOpenFailure::None:
        return QStringLiteral("ready");
    case BoardOpenFailure::NoPermission:
        return QStringLiteral("present, no permission (install the udev rule, see README)");
    case BoardOpenFailure::Busy:
        return QStringLiteral("present, busy (another program is using it)");
    default:
        return QStringLiteral("present, cannot be opened (the reason is on standard error)");
    }
}

QStringList boardTexts(const std::vector<UsbBoardInfo> &boards)
{
    QStringList texts;
    for (const UsbBoardInfo &board : boards)
        texts << QString::fromStdString(usbBoardText(board));
    return texts;
}

// Plain "usb" means the only board: with several, the user must say which,
// and is told what there is to choose from.
bool refuseAmbiguousUsb(const BoardChoice &choice, CliSession &session)
{
    const std::vector<UsbBoardInfo> boards = boardsToChooseFrom(choice);
    if (boards.empty())
        return false;
    session.error(QStringLiteral("%1 boards are connected: choose one with --board usb:PATH or "
                                 "usb:serial=SERIAL, or all with --board usb:all: %2")
                      .arg(boards.size())
                      .arg(boardTexts(boards).join(QStringLiteral(", "))));
    return true;
}

const QString BoardPlaceholder = QStringLiteral("{board}");

// The command, then the picture of its chip map when --map asked for one.
int runCommand(const CliCommand &command, CliContext &context)
{
    if (const QString problem = irregularMapFile(context.invocation); !problem.isEmpty()) {
        context.session.error(problem);
        return ExitStatus::File;
    }
    context.link.setLockOptional(context.invocation.noLock);
    QString lockProblem;
    if (command.usesBoard() && context.invocation.noLock && BoardClaim::folder(&lockProblem).empty())
        context.session.warning(
            QCoreApplication::translate("ostwand-cli", "--no-lock: running without the board's lock (%1): another "
                                                       "process may use the board at the same time, and a command "
                                                       "a killed run left unfinished is not noticed")
                .arg(lockProblem));
    const int status = command.run(context);
    if (context.invocation.mapFile.isEmpty())
        return status;
    return writeChipMapFile(context.session, context.invocation.mapFile, status);
}

// Commands whose FILE argument is written: on several boards each needs a
// file of its own.
bool writesItsFile(const CliCommand &command)
{
    return command.job->fileUse == JobFileUse::Dump;
}

// The command of one board, run on a thread of its own. Its link is made
// here and used only on that thread; its session lives there too.
class BoardWorker : public QThread
{
public:
    BoardWorker(const CliCommand &command, Invocation invocation, const NamedBoard &board, CliSession &session,
                unsigned giveUpMs)
        : m_command(command), m_invocation(std::move(invocation)), m_session(session)
    {
        m_link.setTransport(board.transport);
        m_link.setBoardGiveUpTime(giveUpMs);
    }
    // Read once the thread has ended.
    int status() const { return m_status; }

protected:
    void run() override
    {
        CliContext context{m_invocation, m_link, m_session};
        m_status = runCommand(m_command, context);
    }

private:
    const CliCommand &m_command;
    const Invocation m_invocation;
    CliSession &m_session;
    ProgrammerLink m_link;
    int m_status = ExitStatus::Board;
};

} // namespace

QString boardFileName(const QString &name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._=+-]+"));
    QString safe = name;
    safe.replace(unsafe, QStringLiteral("-"));
    while (safe.startsWith(QLatin1Char('-')) || safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    return safe;
}

namespace {

// With several boards each writes a file of its own, so every file name the
// command writes must hold "{board}". Reports and returns false when one
// does not.
bool namesAFilePerBoard(const Invocation &invocation, std::size_t boardCount, CliSession &all)
{
    if (boardCount < 2)
        return true;
    const CliCommand &command = *invocation.command;
    if (writesItsFile(command)) {
        for (const QString &argument : invocation.arguments) {
            if (!argument.contains(BoardPlaceholder)) {
                all.error(QStringLiteral("%1: with several boards the file name needs {board}, which becomes each "
                                         "board's name (such as dump-{board}.bin)")
                              .arg(command.name()));
                return false;
            }
        }
    }
    if (!invocation.mapFile.isEmpty() && !invocation.mapFile.contains(BoardPlaceholder)) {
        all.error(QStringLiteral("--map: with several boards the file name needs {board}, which becomes each "
                                 "board's name (such as map-{board}.png)"));
        return false;
    }
    return true;
}

// The boards of one run, each with its session and the thread that runs the
// command on it. The workers go first when the run ends: a session outlives
// the thread it was moved to.
struct BoardSetRun
{
    std::vector<std::unique_ptr<CliSession>> sessions;
    std::vector<std::unique_ptr<BoardWorker>> workers;
};

// Gives each board its session and its worker, with "{board}" in the
// arguments and the map's file name replaced by the board's name.
BoardSetRun prepareBoards(const Invocation &invocation, const std::vector<NamedBoard> &boards, unsigned giveUpMs,
                          FILE *out, FILE *err)
{
    const CliCommand &command = *invocation.command;
    BoardSetRun run;
    for (const NamedBoard &board : boards) {
        run.sessions.push_back(
            std::make_unique<CliSession>(command.name(), invocation.json, invocation.quiet, out, err));
        CliSession &session = *run.sessions.back();
        session.setBoard(board.name);
        Invocation own = invocation;
        for (QString &argument : own.arguments)
            argument.replace(BoardPlaceholder, boardFileName(board.name));
        own.mapFile.replace(BoardPlaceholder, boardFileName(board.name));
        run.workers.push_back(std::make_unique<BoardWorker>(command, std::move(own), board, session, giveUpMs));
        session.moveToThread(run.workers.back().get());
    }
    return run;
}

// Starts every board and waits until each has ended. A stop signal, or the
// output closed under one board, cancels them all.
void runUntilEveryBoardEnds(const Invocation &invocation, BoardSetRun &run, CliSession &all)
{
    QEventLoop loop;
    std::size_t running = run.workers.size();
    int cancelStatus = 0;
    auto cancelAll = [&](int status) {
        if (cancelStatus != 0)
            return;
        cancelStatus = status;
        if (!invocation.quiet && !invocation.json && status != ExitStatus::OutputClosed)
            all.error(QStringLiteral("canceling every board (the same signal again stops at once)"));
        // Through each board's session, which sets its job's cancel flag: the
        // job then ends as canceled. Cancelling the link's transfers from
        // here instead could cut a read before the job knows why, and the
        // job would report the board as lost.
        for (const auto &owned : run.sessions) {
            CliSession *session = owned.get();
            QMetaObject::invokeMethod(session, [session, status] { session->cancel(status); }, Qt::QueuedConnection);
        }
    };
    StopSignalWatch watch;
    QSocketNotifier notifier(watch.readEnd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        if (const int status = watch.take())
            cancelAll(status);
    });
    for (std::size_t i = 0; i < run.workers.size(); ++i) {
        QObject::connect(run.sessions[i].get(), &CliSession::outputClosed, &loop,
                         [&] { cancelAll(ExitStatus::OutputClosed); }, Qt::QueuedConnection);
        QObject::connect(run.workers[i].get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        }, Qt::QueuedConnection);
    }
    for (const auto &worker : run.workers)
        worker->start();
    loop.exec();
}

} // namespace

int runOnBoardSet(const Invocation &invocation, const std::vector<NamedBoard> &boards, unsigned giveUpMs, FILE *out,
                  FILE *err)
{
    CliSession all(invocation.command->name(), invocation.json, invocation.quiet, out, err);
    if (boards.empty()) {
        all.error(QStringLiteral("no board is connected"));
        return all.finish(ExitStatus::Board);
    }
    if (!namesAFilePerBoard(invocation, boards.size(), all))
        return all.finish(ExitStatus::Usage);

    BoardSetRun run = prepareBoards(invocation, boards, giveUpMs, out, err);
    runUntilEveryBoardEnds(invocation, run, all);

    std::vector<const CliSession *> finished;
    std::vector<int> statuses;
    for (std::size_t i = 0; i < run.workers.size(); ++i) {
        run.workers[i]->wait();
        finished.push_back(run.sessions[i].get());
        statuses.push_back(run.workers[i]->status());
    }
    return all.finishBoards(finished, statuses);
}

int listUsbBoards(CliContext &c)
{
    const std::vector<UsbBoardInfo> boards = usbBoardsPresent(UsbTransport::Probe::Claim);
    QJsonArray list;
    for (const UsbBoardInfo &board : boards) {
        const bool usable = board.state == BoardOpenFailure::None;
        list.append(QJsonObject{
            {QStringLiteral("board"), QStringLiteral("usb:") + QString::fromStdString(board.path)},
            {QStringLiteral("path"), QString::fromStdString(board.path)},
            {QStringLiteral("bus"), board.bus},
            {QStringLiteral("address"), board.address},
            {QStringLiteral("serial"),
             board.serial.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(board.serial))},
            {QStringLiteral("usable"), usable},
            {QStringLiteral("reason"),
             usable ? QJsonValue() : QJsonValue(QLatin1String(boardOpenFailureName(board.state)))},
        });
        c.session.statusLine(QStringLiteral("%1: %2").arg(QString::fromStdString(usbBoardText(board)),
                                                          stateText(board.state)));
    }
    if (boards.empty())
        c.session.statusLine(QStringLiteral("No board is connected"));
    c.session.setResultField(QStringLiteral("boards"), list);
    return ExitStatus::Ok;
}

int runOnBoards(const Invocation &invocation)
{
    const CliCommand &command = *invocation.command;
    // Several boards whenever the user asked for several, however many
    // "usb:all" finds: a script gets the same output from one run to the
    // next.
    bool several = invocation.boards.size() > 1;
    for (const BoardChoice &choice : invocation.boards)
        several = several || choice.kind == BoardChoice::UsbAll;

    if (!several || !command.usesBoard()) {
        // A dump to standard output leaves it to the data.
        CliSession session(command.name(), invocation.json, invocation.quiet,
                           writesToStandardOutput(invocation) ? stderr : stdout);
        // Installed, not opened: each job or tool opens and closes the board.
        ProgrammerLink link;
        if (command.usesBoard()) {
            if (refuseAmbiguousUsb(invocation.boards.front(), session))
                return session.finish(ExitStatus::Board);
            link.setTransport(makeBoardTransport(invocation.boards.front()));
        }
        // No one watches a script: a board that makes no progress for this
        // long is given up, and the job ends as an error.
        link.setBoardGiveUpTime(invocation.boardTimeoutSeconds * 1000u);
        CliContext context{invocation, link, session};
        return session.finish(runCommand(command, context));
    }

    CliSession session(command.name(), invocation.json, invocation.quiet);
    std::string error;
    const std::vector<BoardChoice> choices = expandBoardChoices(invocation.boards, &error);
    if (!error.empty()) {
        session.error(QStringLiteral("--board: ") + QString::fromStdString(error));
        return session.finish(ExitStatus::Usage);
    }
    std::vector<NamedBoard> boards;
    for (const BoardChoice &choice : choices) {
        if (refuseAmbiguousUsb(choice, session))
            return session.finish(ExitStatus::Board);
        boards.push_back(NamedBoard{QString::fromStdString(boardChoiceName(choice)), makeBoardTransport(choice)});
    }
    return runOnBoardSet(invocation, boards, invocation.boardTimeoutSeconds * 1000u);
}
