// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

struct CliContext;
struct Invocation;

// Runs the invocation's command on the board (or boards) it names and returns
// the program's exit status.
int runOnBoards(const Invocation &invocation);

// "ostwand-cli boards": every USB board on the bus, with why it cannot be
// used where it cannot.
int listUsbBoards(CliContext &context);
