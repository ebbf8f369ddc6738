// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "board/BoardSelection.h"
#include "options/OptionSet.h"

#include <QString>
#include <QStringList>

#include <vector>

class QSettings;
struct CliCommand;

// Everything the command line asks for, checked before any board is opened.
struct Invocation
{
    // The boards to run the command on, as given (at least one; "usb:all"
    // not yet expanded).
    std::vector<BoardChoice> boards;
    OptionSet options = defaultOptionSet();
    bool json = false;
    bool quiet = false;
    bool help = false;            // --help, or "help [COMMAND]"
    bool version = false;         // --version
    bool verbose = false;         // --verbose: libusb's debug log on standard error
    bool truncate = false;        // --truncate: an image may be longer than the range
    bool grow = false;            // --grow: a patch may lie past the end of its input
    bool layoutFromChip = false;  // --layout-from-chip: a NOR job takes the chips' layout
    bool noLock = false;          // --no-lock: a board lock that cannot be taken does not stop the run
    QString mapFile;              // --map FILE.png: the picture of the chip map after the job
    QString ecc;                  // --ecc as given: hamming, bch:T[:STEP], auto or a layout file; empty when not
    std::uint32_t pageData = 0;   // --page DATA+SPARE of the raw-image commands; 0 when not given
    std::uint32_t pageSpare = 0;
    QString group;                // "nor" of "help nor" (or a bare "nor")
    const CliCommand *command = nullptr; // null with help and no topic
    QStringList arguments;        // the command's own words after its name
    // Why the stored presets cannot be read (set before parsing; empty when
    // they can): a stored preset is then refused, a predefined one works.
    QString settingsProblem;
    // Seconds without any progress of the board before a job gives it up.
    unsigned boardTimeoutSeconds = 30;
};

// Reads the arguments (without the program name). `environmentBoard` is
// OSTWAND_BOARD (null when unset); `presets` is the settings store of the
// user presets. Returns an empty text on success, otherwise one message that
// names the culprit.
QString parseCommandLine(const QStringList &args, const char *environmentBoard, QSettings &presets,
                         Invocation &invocation);
