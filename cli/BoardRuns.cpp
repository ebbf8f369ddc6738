// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/BoardRuns.h"

#include "app/BoardSelection.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "jobs/BoardOpenText.h"
#include "link/ProgrammerLink.h"
#include "link/UsbTransport.h"

#include <QJsonArray>
#include <QJsonObject>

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
    if (choice.kind != BoardChoice::Usb || choice.usb.kind != UsbBoardSelector::Only)
        return false;
    const std::vector<UsbBoardInfo> boards = UsbTransport::listBoards(UsbTransport::Probe::None);
    if (boards.size() < 2)
        return false;
    session.error(QStringLiteral("%1 boards are connected: choose one with --board usb:PATH or "
                                 "usb:serial=SERIAL, or all with --board usb:all: %2")
                      .arg(boards.size())
                      .arg(boardTexts(boards).join(QStringLiteral(", "))));
    return true;
}

} // namespace

int listUsbBoards(CliContext &c)
{
    const std::vector<UsbBoardInfo> boards = UsbTransport::listBoards(UsbTransport::Probe::Claim);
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
    CliSession session(command.name(), invocation.json, invocation.quiet);
    if (command.usesBoard && invocation.boards.size() > 1) {
        session.error(QStringLiteral("--board: one board at a time"));
        return session.finish(ExitStatus::Usage);
    }
    const BoardChoice &choice = invocation.boards.front();
    // Installed, not opened: each job or tool opens and closes the board.
    ProgrammerLink link;
    if (command.usesBoard) {
        if (choice.kind == BoardChoice::UsbAll) {
            session.error(QStringLiteral("--board usb:all: one board at a time"));
            return session.finish(ExitStatus::Usage);
        }
        if (refuseAmbiguousUsb(choice, session))
            return session.finish(ExitStatus::Board);
        link.setTransport(makeBoardTransport(choice));
    }
    CliContext context{invocation, link, session};
    return session.finish(command.run(context));
}
