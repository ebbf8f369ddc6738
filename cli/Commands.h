// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>
#include <QStringList>

class CliSession;
struct Invocation;
class ProgrammerLink;

// What a command runs with: the checked command line, the board connection
// (with its transport installed; opened by whatever the command starts) and
// the session that reports.
struct CliContext
{
    const Invocation &invocation;
    ProgrammerLink &link;
    CliSession &session;
};

// One command of the command table. A new command is one more entry there.
struct CliCommand
{
    QStringList words;         // "nor", "dump"
    QStringList argumentNames; // "FILE"
    const char *summary;       // one line for the command list
    const char *details;       // the text of "help COMMAND"
    bool usesBoard;
    // Runs the command and returns the program's exit status.
    int (*run)(CliContext &context);

    QString name() const { return words.join(QLatin1Char(' ')); }
    QString synopsis() const;
};

const QList<CliCommand> &cliCommands();

// The command whose words begin `words`; *used tells how many words it took.
const CliCommand *findCommand(const QStringList &words, int *used);

// True when the command's dump goes to standard output ("-"): every line
// of text then goes to standard error.
bool writesToStandardOutput(const Invocation &invocation);

// True for the first word several commands share ("nor", "nand").
bool isCommandGroup(const QString &word);

QString programHelp();
// The commands of a group, one line each, for "help nor" or a bare "nor".
QString groupHelp(const QString &group);
QString commandHelp(const CliCommand &command);
