// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/LineHints.h"

#include <QCoreApplication>

namespace {

QString translated(const char *source)
{
    return QCoreApplication::translate("LineHints", source);
}

QString selfTestAdvice()
{
    return translated(QT_TRANSLATE_NOOP("LineHints", "These are guesses from the pattern of the differences; the board "
                                                     "self-test checks the lines"));
}

} // namespace

QStringList unstableLineHints(const ReadStability &stability, int lines)
{
    lines = lines > 8 ? 16 : 8;
    QStringList hints;
    std::uint64_t total = 0;
    QStringList names;
    for (int n = 0; n < 16; ++n) {
        const std::uint64_t changes = stability.lineChanges[std::size_t(n)];
        total += changes;
        if (changes > 0)
            names << QStringLiteral("D%1").arg(n);
    }
    // Spread over places (chunks), not a worn spot of the chip.
    if (total < LineHintMinimumBits || stability.unstableChunks < 2 || names.size() > lines / 4)
        return hints;
    hints << translated(QT_TRANSLATE_NOOP("LineHints", "Bits changed between reads only on data line(s) %1: a loose contact?"))
                 .arg(names.join(QStringLiteral(", ")));
    hints << selfTestAdvice();
    return hints;
}

QStringList dataLineHints(const VerifyReport &report, int lines)
{
    lines = lines > 8 ? 16 : 8;
    QStringList hints;
    std::vector<int> stuck;    // lines only ever wrong in one direction
    std::vector<int> involved; // lines with any wrong bit
    std::uint64_t total = 0;
    for (int n = 0; n < lines; ++n) {
        const std::uint64_t up = report.readHigh[std::size_t(n)];
        const std::uint64_t down = report.readLow[std::size_t(n)];
        total += up + down;
        if (up + down > 0)
            involved.push_back(n);
        if ((up >= LineHintMinimumBits && down == 0) || (down >= LineHintMinimumBits && up == 0))
            stuck.push_back(n);
    }
    if (total < LineHintMinimumBits)
        return hints;

    // A quarter of the lines at most: most lines wrong in one direction is
    // what the content does (an erased chip against an image), not a line.
    const int few = lines / 4;
    if (!stuck.empty() && stuck.size() == involved.size() && int(stuck.size()) <= few) {
        for (int n : stuck) {
            const bool high = report.readHigh[std::size_t(n)] > 0;
            hints << (high ? translated(QT_TRANSLATE_NOOP("LineHints", "Data line D%1 stuck at 1?"))
                           : translated(QT_TRANSLATE_NOOP("LineHints", "Data line D%1 stuck at 0?")))
                             .arg(n);
        }
    } else if (int(involved.size()) <= few) {
        QStringList names;
        for (int n : involved)
            names << QStringLiteral("D%1").arg(n);
        hints << translated(QT_TRANSLATE_NOOP("LineHints", "The differences are all on data line(s) %1: a loose contact?"))
                     .arg(names.join(QStringLiteral(", ")));
    }
    if (!hints.isEmpty())
        hints << selfTestAdvice();
    return hints;
}
