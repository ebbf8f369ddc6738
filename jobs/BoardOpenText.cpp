// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/BoardOpenText.h"

#include <QCoreApplication>

// None shares the closing "Device not found!" text with NotFound, so a caller gets a message for
// every value. There is no default case: a value added to the enum also ends at that text until it
// gets a case of its own.
QString boardOpenFailureText(BoardOpenFailure failure)
{
    switch (failure) {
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
    }
    return QCoreApplication::translate("FlasherThread", "Device not found!");
}

// Rebuilds each failure text in the language installed now and compares whole strings, so a line
// made before a change of language is not recognised. None is absent from the list because its
// text equals NotFound's.
bool isBoardOpenFailureText(const QString &text)
{
    for (BoardOpenFailure failure : {BoardOpenFailure::NotFound, BoardOpenFailure::NoPermission,
                                     BoardOpenFailure::Busy, BoardOpenFailure::Unusable, BoardOpenFailure::OutOfStep})
        if (text == boardOpenFailureText(failure))
            return true;
    return false;
}
