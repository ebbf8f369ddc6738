// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/core/BoardOpenText.h"

#include <QCoreApplication>

// Each case with its own text returns at once, and whatever leaves the switch gets the general
// "not found" text at the end. The strings stay literals inside the translate calls because Qt's
// extraction tool collects them from the source. The context is spelled out since these are free
// functions, without a class's tr().
QString boardOpenFailureText(BoardOpenFailure failure, long holder, const QString &lockProblem)
{
    switch (failure) {
    // None shares the NotFound text, so ask for a text only after opening has failed; runJob()
    // calls this only when OpenBoard() returned false.
    case BoardOpenFailure::None:
    case BoardOpenFailure::NotFound:
        break;
    case BoardOpenFailure::NoPermission:
        return QCoreApplication::translate(
            "FlasherThread", "The board was found, but this user may not open it: install the udev rule (see README).");
    case BoardOpenFailure::Busy:
        return QCoreApplication::translate("FlasherThread",
                                           "The board was found, but another program is using the board.");
    case BoardOpenFailure::Unusable:
        return QCoreApplication::translate(
            "FlasherThread",
            "The board was found, but it could not be opened; the reason is written to standard error.");
    case BoardOpenFailure::OutOfStep:
        return QCoreApplication::translate(
            "FlasherThread", "The board may be out of step with the program: unplug it and plug it in again.");
    // The holder is put in as given, so the default of 0 would read "process 0"; a caller
    // reporting this case has to pass the real one.
    case BoardOpenFailure::InUse:
        return QCoreApplication::translate("FlasherThread", "The board is in use by process %1").arg(holder);
    case BoardOpenFailure::Ambiguous:
        return QCoreApplication::translate("FlasherThread",
                                           "Several boards are connected: choose the one to use.");
    // The reason lands inside the parentheses of the sentence, so an empty one is replaced by a
    // pointer to standard error rather than leaving "()".
    case BoardOpenFailure::NoLock:
        return QCoreApplication::translate("FlasherThread",
                                           "The board's lock cannot be taken safely (%1), so another process could use "
                                           "the board at the same time. Remove or fix that folder; ostwand-cli "
                                           "--no-lock runs without the lock.")
            .arg(lockProblem.isEmpty() ? QCoreApplication::translate("FlasherThread", "see standard error")
                                       : lockProblem);
    }
    return QCoreApplication::translate("FlasherThread",
                                       "Device not found! Check the USB cable, that the udev rule is installed (see "
                                       "README) and that no other program is using the board.");
}

// runJob() emits this after a successful open and before the work starts, as a status line and not
// as an error.
QString boardRestartedText()
{
    return QCoreApplication::translate(
        "FlasherThread", "The board was reset first: a program that ended early had left it inside a command.");
}

// The 5 s is part of the translated sentence, not an argument, so a different notice time needs a
// new text and new translations. runJob() sends this from the link's stall observer while the work
// is still running.
QString boardStalledText()
{
    return QCoreApplication::translate("FlasherThread",
                                       "The board has not answered for 5 s: check the cable. The job goes on when it "
                                       "answers again; Cancel stops it.");
}

// runJob() shows this as a status line first, and uses it as the job's error as well when neither
// an earlier error nor a recorded place says more.
QString boardLostText(BoardLoss loss, unsigned giveUpMs)
{
    // Rounds to the nearest whole second: 1499 ms gives "1" and 1500 ms gives "2".
    const QString seconds = QString::number((giveUpMs + 500) / 1000);
    if (loss == BoardLoss::Disconnected)
        return QCoreApplication::translate(
                   "FlasherThread", "The board was disconnected and did not come back within %1 s: the job was given up.")
            .arg(seconds);
    // This text has no time in it because the cause is a gap in the commands, not a wait that ran
    // out.
    if (loss == BoardLoss::OutOfStep)
        return QCoreApplication::translate("FlasherThread",
                                           "A transfer error left a gap in the commands the board received: the job "
                                           "was given up, and the board is reset before its next use.");
    // Any other loss ends here, None included, so callers check for a loss first.
    return QCoreApplication::translate("FlasherThread", "The board did not answer for %1 s: the job was given up.")
        .arg(seconds);
}
