// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>

#include <cstdio>
#include <memory>
#include <vector>

class BoardTransport;
struct CliContext;
struct Invocation;

// Runs the invocation's command on the board (or boards) it names and returns
// the program's exit status.
int runOnBoards(const Invocation &invocation);

// "ostwand-cli boards": every USB board on the bus, with why it cannot be
// used where it cannot.
int listUsbBoards(CliContext &context);

// One board of a run on several.
struct NamedBoard
{
    QString name; // as its transport names it
    std::shared_ptr<BoardTransport> transport;
};

// How long a board of several may move no byte before its job is given up:
// a board that was unplugged or hangs fails on its own, and the others go on.
inline constexpr unsigned BoardSetGiveUpMs = 30000;

// Runs the command on every board at once, each on a thread of its own with
// its own link and session: lines begin with the board's name, "{board}" in
// the command's arguments becomes the board's name (a dump needs it), and
// the end reports each board and a summary. Ctrl-C (SIGINT, SIGTERM, SIGHUP)
// cancels every board. Returns the worst exit status of the boards: the
// statuses are ordered by severity as numbers (0 ok < 1 failures < 2 usage
// < 3 board < 4 file < the cancel statuses), so the largest.
int runOnBoardSet(const Invocation &invocation, const std::vector<NamedBoard> &boards,
                  unsigned giveUpMs = BoardSetGiveUpMs, FILE *out = stdout, FILE *err = stderr);

// A board's name as a file name takes it: "usb:1-4.2" -> "usb-1-4.2".
QString boardFileName(const QString &name);
