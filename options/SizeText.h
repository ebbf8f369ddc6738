// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Byte counts as text with binary units ("1 byte", "128 KiB", "16 MiB"), and
// the one reader of every number a user types: the window's size and address
// fields, its line tools and the command line's options. The texts are
// translated in the context "SizeSpinBox".

// The largest binary unit that divides v exactly, so the text never rounds:
// 1536 reads "1536 bytes", 1572864 reads "1536 KiB".
QString formatSize(quint64 v);

// Why a typed number was not taken.
enum class NumberProblem {
    None,
    Empty,       // nothing but blanks
    NotANumber,  // no digits where the number should be, or a fraction or sign
    UnknownUnit, // digits followed by a word that is no unit
    TooLarge,    // beyond 64 bits, or above the maximum asked for
    TooSmall,    // below the minimum asked for
};

struct NumberReading
{
    quint64 value = 0; // the number, when it was taken
    NumberProblem problem = NumberProblem::None;
    QString text;      // what was read, blanks around it removed
    quint64 limit = 0; // the bound that TooLarge or TooSmall broke
    QString unit;      // the word that UnknownUnit did not know

    bool ok() const { return problem == NumberProblem::None; }
};

// Reads a number as a user types it: decimal ("4096"), hexadecimal after
// "0x" or "0X" ("0x40000"), binary after a lower-case "b" ("b101"),
// optionally followed by a unit word, blanks allowed around it and before the
// unit: "byte"/"bytes"; "KiB", "MiB", "GiB", "TiB", "PiB" (powers of 1024);
// "KB", "MB", "GB", "TB", "PB" (powers of 1000). Case is ignored; unit words
// are taken in English and as translated. A number is taken only when it
// lies within [minimum, maximum]; nothing ever wraps or is read as 0 in
// place of what was typed.
NumberReading parseSize(QStringView text, quint64 minimum = 0, quint64 maximum = ~quint64(0));

// The reason a reading was refused, one translated sentence that names what
// was typed; empty for a reading that was taken.
QString numberRefusal(const NumberReading &reading);
