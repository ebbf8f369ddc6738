// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardTransport.h"

#include <QString>

// The status line for a board that OpenBoard() could not open, naming what
// the user can do about it (translation context "FlasherThread").
QString boardOpenFailureText(BoardOpenFailure failure);

// True when a status line is one of those texts: the job never reached the
// board.
bool isBoardOpenFailureText(const QString &text);
