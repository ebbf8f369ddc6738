// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/JobCatalog.h"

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

// One command of ostwand-cli: its entry in the job catalog and what runs it.
struct CliCommand
{
    const JobDescriptor *job;
    // Runs the command and returns the program's exit status.
    int (*run)(CliContext &context);

    QString name() const { return job->name(); }
    QStringList words() const { return job->wordList(); }
    QStringList argumentNames() const { return job->argumentNames(); }
    QString synopsis() const { return job->synopsis(); }
    bool usesBoard() const { return job->usesBoard; }
};

// Every command of the job catalog, in its order, with its runner.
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
