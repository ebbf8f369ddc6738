// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardTransport.h"
#include "results/JobResult.h"
#include "link/ProgrammerLink.h"

#include <QString>

// The status line for a board that OpenBoard() could not open, naming what
// the user can do about it (translation context "FlasherThread"). `holder`
// is the process that holds the board, for InUse; `lockProblem` says why the
// lock could not be taken, for NoLock.
QString boardOpenFailureText(BoardOpenFailure failure, long holder = 0, const QString &lockProblem = QString());

// The status line for a board that OpenBoard() restarted because a program
// that ended early had left it inside a command.
QString boardRestartedText();

// The status line for a board that has not answered for the stall notice time.
QString boardStalledText();

// The error of a job whose board the link gave up on after `giveUpMs`
// without progress.
QString boardLostText(BoardLoss loss, unsigned giveUpMs);

// boardOpenFailureName(), beside the other names of a job's result.
