// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/JobResult.h"

#include "options/SizeText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// The texts are marked where they stand, so lupdate finds them in the job
// frame's context, where the result line is logged.
QString translated(const char *source)
{
    // The context string here has to equal the one in each QT_TRANSLATE_NOOP marker. With a
    // different context the lookup finds no entry and Qt hands back the source text untranslated.
    return QCoreApplication::translate("FlasherThread", source);
}

} // namespace

// Each case holds its own marked literal because lupdate collects texts from the source and cannot
// follow a computed string. The switch has no default, so a compiler with switch warnings on can
// point out an enumerator added without a text.
QString jobOperationText(JobOperation operation)
{
    switch (operation) {
    case JobOperation::NorDump:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR dump"));
    case JobOperation::NorFlash:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR flash"));
    case JobOperation::NorErase:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR erase"));
    case JobOperation::NorCfiDump:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "CFI dump"));
    case JobOperation::NorIdentify:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR identification"));
    case JobOperation::NandIdentify:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND identification"));
    case JobOperation::NandDump:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND dump"));
    case JobOperation::NandFlash:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND flash"));
    case JobOperation::NandErase:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND erase"));
    case JobOperation::NorVerify:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR verify"));
    case JobOperation::NandVerify:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND verify"));
    case JobOperation::NorBlankCheck:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NOR blank check"));
    case JobOperation::NandBlankCheck:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND blank check"));
    case JobOperation::NandScan:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND bad-block scan"));
    }
    // Reached only by a value that matches no enumerator. The null string would leave an empty
    // operation name in the result line.
    return QString();
}

namespace {

// Gives one size when the work was done in full, which includes 0 of 0, and otherwise both sizes.
// With 1 MiB done of 4 MiB planned, both numbers are shown.
QString amount(std::uint64_t done, std::uint64_t planned)
{
    if (done == planned)
        return formatSize(done);
    return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 of %2")).arg(formatSize(done), formatSize(planned));
}

// Chip 0 is measured in bytes against the plan. A NAND is measured in blocks, with the bytes done
// in brackets; its planned bytes do not appear in the text.
QString workText(const JobWork &w)
{
    if (w.chip == 0)
        return amount(w.bytesDone, w.bytesPlanned);
    const QString blocks = w.blocksDone == w.blocksPlanned
                               ? translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 blocks")).arg(w.blocksDone)
                               : translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 of %2 blocks")).arg(w.blocksDone).arg(w.blocksPlanned);
    // The first arg() fills %1, the lowest marker, and the two-string arg() then fills %2 and %3
    // in one pass. For chip 1 with 10 of 20 blocks done the text starts "NAND 1: 10 of 20 blocks".
    return translated(QT_TRANSLATE_NOOP("FlasherThread", "NAND %1: %2 (%3)")).arg(w.chip).arg(blocks, formatSize(w.bytesDone));
}

QString failureText(const JobFailure &f)
{
    // The meaning of where depends on chip: a byte address shown in hex without padding (65536
    // becomes 0x10000), or a block number shown in decimal, as in "block 12@NAND 2".
    if (f.chip == 0)
        return QStringLiteral("0x%1").arg(f.where, 0, 16);
    return translated(QT_TRANSLATE_NOOP("FlasherThread", "block %1@NAND %2")).arg(f.where).arg(f.chip);
}

// Joins two sources: failureCount is the full total, while failures is a capped list. The number
// shown therefore comes from the counter and not from the size of the list.
QString failuresText(const JobResult &r)
{
    const QString count = r.failureCount == 1 ? translated(QT_TRANSLATE_NOOP("FlasherThread", "1 failure")) : translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 failures")).arg(r.failureCount);
    QStringList first;
    // Both bounds are needed, since the list may hold fewer entries than the line is willing to
    // name.
    for (std::size_t i = 0; i < r.failures.size() && i < JobResult::NamedFailures; ++i)
        first << failureText(r.failures[i]);
    QString where = first.join(QStringLiteral(", "));
    // Compares the total with the places named, not with the places kept, so one mark covers both
    // kinds of omission. With 12 failures and 8 named the mark is added; with 8 and 8 it is not.
    if (r.failureCount > std::uint64_t(first.size()))
        where += QStringLiteral(", …");
    // Without a kept place there is nothing to put after "first at", so the count stands alone.
    if (first.isEmpty())
        return count;
    return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1, first at %2")).arg(count, where);
}

// "; the range covers 1 MiB of the 16 MiB on the board", or nothing when it
// covers them all or what they hold is not known.
QString coverageText(const JobResult &r)
{
    // The returned text brings its own leading semicolon, so jobResultLine can append it without a
    // condition, empty or not.
    if (r.boardBytes == 0 || r.rangeBytes == r.boardBytes)
        return QString();
    if (r.rangeBytes < r.boardBytes)
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "; the range covers %1 of the %2 on the board"))
            .arg(formatSize(r.rangeBytes), formatSize(r.boardBytes));
    // Here the range is larger than the chips, for example 16 MiB against 8 MiB, so the wording
    // does not claim that it covers a part of them.
    return translated(QT_TRANSLATE_NOOP("FlasherThread", "; the range spans %1, the board holds %2"))
        .arg(formatSize(r.rangeBytes), formatSize(r.boardBytes));
}

} // namespace

// Summed afresh from the work entries on each call, so it stays right after mergeJobResult appends
// more of them. It is 0 when no target took part, and it feeds both the rate and the JSON "bytes"
// value.
std::uint64_t JobResult::bytesDone() const
{
    std::uint64_t n = 0;
    for (const JobWork &w : work)
        n += w.bytesDone;
    return n;
}

std::uint64_t JobResult::bytesPlanned() const
{
    std::uint64_t n = 0;
    for (const JobWork &w : work)
        n += w.bytesPlanned;
    return n;
}

// These names are not translated and are written out apart from the enumerator names, so renaming
// an enumerator leaves the output as it was. The pointers refer to string literals: they stay
// valid for the whole run and must not be freed.
const char *jobOperationName(JobOperation operation)
{
    switch (operation) {
    case JobOperation::NorDump:
        return "nor-dump";
    case JobOperation::NorFlash:
        return "nor-flash";
    case JobOperation::NorErase:
        return "nor-erase";
    case JobOperation::NorCfiDump:
        return "nor-cfi-dump";
    case JobOperation::NorIdentify:
        return "nor-identify";
    case JobOperation::NandIdentify:
        return "nand-identify";
    case JobOperation::NandDump:
        return "nand-dump";
    case JobOperation::NandFlash:
        return "nand-flash";
    case JobOperation::NandErase:
        return "nand-erase";
    case JobOperation::NorVerify:
        return "nor-verify";
    case JobOperation::NandVerify:
        return "nand-verify";
    case JobOperation::NorBlankCheck:
        return "nor-blank";
    case JobOperation::NandBlankCheck:
        return "nand-blank";
    case JobOperation::NandScan:
        return "nand-scan";
    }
    // An empty string rather than a null pointer, so a caller can wrap or print the result without
    // a check.
    return "";
}

const char *jobOutcomeName(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Completed:
        return "completed";
    case JobOutcome::Canceled:
        return "canceled";
    case JobOutcome::Failed:
        return "failed";
    case JobOutcome::Error:
        return "error";
    }
    return "";
}

// errorJson writes a null for None before it asks for a name, so "none" does not turn up as the
// kind in its object.
const char *jobErrorKindName(JobErrorKind kind)
{
    switch (kind) {
    case JobErrorKind::None:
        return "none";
    case JobErrorKind::BoardOpen:
        return "board-open";
    case JobErrorKind::BoardLost:
        return "board-lost";
    case JobErrorKind::File:
        return "file";
    case JobErrorKind::Refused:
        return "refused";
    }
    return "";
}

const char *jobFailureKindName(JobFailureKind kind)
{
    switch (kind) {
    case JobFailureKind::Verify:
        return "verify";
    case JobFailureKind::Erase:
        return "erase";
    case JobFailureKind::Program:
        return "program";
    case JobFailureKind::NotBlank:
        return "not-blank";
    case JobFailureKind::Marked:
        return "marked";
    }
    return "";
}

QString approximateSize(double bytes)
{
    // The entries are only marked here; the one chosen is translated at the return, so the table
    // can be static and still follow the current language.
    static const char *const units[] = {QT_TRANSLATE_NOOP("FlasherThread", "%1 bytes"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 KiB"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 MiB"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 GiB")};
    int unit = 0;
    // Each step divides by 1024 and moves one unit up: 1572864 becomes 1536, then 1.5, giving "1.5
    // MiB". The limit on unit keeps the index inside the four entries, so 5 TiB is shown as 5120.0
    // GiB.
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    // Plain bytes get no decimal, the larger units get one. Rounding comes after the unit is
    // chosen, so 1023.6 prints as "1024 bytes".
    return translated(units[unit]).arg(QString::number(bytes, 'f', unit == 0 ? 0 : 1));
}

QString jobResultLine(const JobResult &r)
{
    QStringList parts;
    for (const JobWork &w : r.work)
        parts << workText(w);
    // A job that ended before any target was entered still needs an amount in its sentence, so it
    // reports size zero.
    const QString work = parts.isEmpty() ? formatSize(0) : parts.join(QStringLiteral(", "));

    // The time is raised to at least 1 ms for the division only. A job of 4096 bytes and 0 ms is
    // then rated at 4096000 bytes a second, "3.9 MiB/s", while the time shown stays "0.0 s".
    const double seconds = double(std::max<std::int64_t>(r.elapsedMs, 1)) / 1000.0;
    const QString time = translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 s")).arg(QString::number(double(r.elapsedMs) / 1000.0, 'f', 1));
    const QString rate = translated(QT_TRANSLATE_NOOP("FlasherThread", "%1/s")).arg(approximateSize(double(r.bytesDone()) / seconds));
    const QString what = jobOperationText(r.operation);

    const QString coverage = coverageText(r);
    // The order of the arguments has to follow the markers of each text: the failures are %5 in
    // the stopped form but %2 in the form that ran to its end.
    switch (r.outcome) {
    case JobOutcome::Completed:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 completed: %2 in %3 (%4)")).arg(what, work, time, rate) + coverage;
    case JobOutcome::Canceled:
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 canceled after %2 in %3 (%4)")).arg(what, work, time, rate) + coverage;
    case JobOutcome::Failed:
        if (r.abortedOnFailure)
            return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 stopped at a failure after %2 in %3 (%4): %5"))
                .arg(what, work, time, rate, failuresText(r)) + coverage;
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 completed with %2: %3 in %4 (%5)")).arg(what, failuresText(r), work, time, rate) + coverage;
    case JobOutcome::Error:
        // Leaves out the rate and any failures found before the error. All texts go through a
        // single arg() call, so a percent sign inside the error text is not taken for a marker.
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "%1 ended by an error after %2 in %3: %4")).arg(what, work, time, r.error.text) + coverage;
    }
    return QString();
}

QString jobFileLine(const JobFile &file)
{
    // Returns early, so a partial dump never gets the addition about the part sent to the chip.
    if (file.partial)
        return translated(QT_TRANSLATE_NOOP("FlasherThread", "Partial dump kept as %1: %2, SHA-256 %3, CRC-32 %4"))
            .arg(file.path, formatSize(file.size), QString::fromLatin1(file.sha256.toHex()),
                 QStringLiteral("%1").arg(file.crc32, 8, 16, QLatin1Char('0')));
    // The CRC is padded to eight hex digits, so 0x1a2b reads 00001a2b and lines up with what other
    // tools print. One arg() call fills all markers, which keeps a "%2" in the file's path as it
    // is.
    QString line = translated(QT_TRANSLATE_NOOP("FlasherThread", "File %1: %2, SHA-256 %3, CRC-32 %4"))
                       .arg(file.path, formatSize(file.size), QString::fromLatin1(file.sha256.toHex()),
                            QStringLiteral("%1").arg(file.crc32, 8, 16, QLatin1Char('0')));
    // Adds the size and SHA-256 of the part; its CRC-32 is given only in the JSON form.
    if (file.chipPart)
        line += translated(QT_TRANSLATE_NOOP("FlasherThread", "; the part that went to the chip: %1, SHA-256 %2"))
                    .arg(formatSize(file.chipSize), QString::fromLatin1(file.chipSha256.toHex()));
    return line;
}

const char *boardOpenFailureName(BoardOpenFailure failure)
{
    switch (failure) {
    case BoardOpenFailure::None:
        return "none";
    case BoardOpenFailure::NotFound:
        return "not-found";
    case BoardOpenFailure::NoPermission:
        return "no-permission";
    case BoardOpenFailure::Busy:
        return "busy";
    case BoardOpenFailure::Unusable:
        return "unusable";
    case BoardOpenFailure::OutOfStep:
        return "out-of-step";
    case BoardOpenFailure::InUse:
        return "in-use";
    // This name does not follow its enumerator, so derive nothing from the spelling when matching
    // the two.
    case BoardOpenFailure::Ambiguous:
        return "several-boards";
    case BoardOpenFailure::NoLock:
        return "no-lock";
    }
    return "";
}
