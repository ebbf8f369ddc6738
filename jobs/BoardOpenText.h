// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardTransport.h"

#include <QString>

// The status line for a board that OpenBoard() could not open, naming what
// the user can do about it (translation context "FlasherThread").
QString boardOpenFailureText(BoardOpenFailure failure);


// A stable ASCII name ("not-found", "no-permission", ...) for machine-readable
// output.
const char *boardOpenFailureName(BoardOpenFailure failure);
