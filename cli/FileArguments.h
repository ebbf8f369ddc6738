// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QByteArray>
#include <QString>

struct Invocation;

// Why an argument of the program cannot be taken as the user typed it: the
// system's encoding (UTF-8) cannot hold its bytes, so a file name would come
// back as another name (a byte 0xFF as the three bytes of U+FFFD) and the
// program would read or write another file. Empty when every argument
// round-trips; otherwise names the first one that does not, its bytes shown.
QString unrepresentableArgument(int argc, char *argv[]);

// Why the picture --map names cannot be written: it, or its part file, exists
// and is not a regular file (a FIFO, a device, a folder). Empty when it can.
// The jobs look at their own files before they open the board; the picture
// is drawn after the job, so it is looked at before the command starts and
// a chip is never changed for a picture that cannot be kept.
QString irregularMapFile(const Invocation &invocation);

// The text with its control characters written as escapes (\n, \t, \x1b),
// so a name cannot start a line of its own or move the cursor: every line
// printed is the line the program meant.
QString printableText(const QString &text);
// Bytes shown as text: UTF-8 where they are, \xHH for every other byte.
QString printableBytes(const QByteArray &bytes);
