// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The options of the command line that only some jobs take; the others
// (board, preset, keys, range, JSON) hold for every command.
enum JobOption : unsigned {
    TakesReads = 1u << 0,          // --reads N
    TakesMap = 1u << 1,            // --map FILE.png: the job keeps a map of its blocks
    TakesTruncate = 1u << 2,       // --truncate
    TakesLayoutFromChip = 1u << 3, // --layout-from-chip
    TakesSkipBadBlocks = 1u << 4,  // --skip-bad-blocks
    TakesEcc = 1u << 5,            // --ecc hamming|bch:T[:STEP]|auto|FILE.json
    TakesGrow = 1u << 6,           // --grow
    TakesPage = 1u << 7,           // --page DATA+SPARE
};

// What a command does with its FILE argument.
enum class JobFileUse {
    None,  // no FILE, or one only read
    Dump,  // written; "-" is standard output, and on several boards each
           // board needs a file of its own ({board})
    Image, // read; "-" is standard input
};

// One job (or tool) the program offers: everything the command line, its
// help, its man page and completion, and the window's buttons know of it.
// The texts are the program's own words; help shows them as they stand.
struct JobDescriptor
{
    const char *words;     // "nand scan"
    const char *arguments; // "FILE", "INPUT LIST OUTPUT", or ""
    const char *summary;   // one line for the command list
    const char *details;   // the text of "help COMMAND"
    unsigned options;      // JobOption bits
    bool writesChip;       // erases or programs the chip
    bool usesBoard;        // opens the board; given several, it runs on each
    JobFileUse fileUse;
    // The window's button (object name); "%1" stands for the NAND chip
    // (1 or 2) of a button per chip. Null when the window has none.
    const char *button;
    // The job's operation, for commands that run a job thread.
    std::optional<JobOperation> operation;

    QString name() const { return QLatin1String(words); }
    QStringList wordList() const;
    QStringList argumentNames() const;
    // "nand dump FILE".
    QString synopsis() const;
    bool drawsMap() const { return options & TakesMap; }
    // The button's object names: one, or one per NAND chip.
    QStringList buttonNames() const;
};

// Every command, in the order help lists them.
const std::vector<JobDescriptor> &jobCatalog();

// The descriptor of the command named `words` ("nor dump"), or null.
const JobDescriptor *findJob(const QString &words);
