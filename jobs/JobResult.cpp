/*
 * Turns a finished job's record into the text shown to the user and into fixed names for
 * operations and outcomes. jobResultLine() builds its sentence from small helpers for the amount
 * of work, the time, the rate and the failures, then picks the wording by outcome. jobFileLine()
 * describes one file with its checksums. The functions only read the record they are given, and
 * the translated texts share the "FlasherThread" context.
 */
#include "jobs/JobResult.h"

#include "jobs/SizeText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

QString tr(const char *source)
{
    return QCoreApplication::translate("FlasherThread", source);
}

QString operationText(JobOperation operation)
{
    switch (operation) {
    case JobOperation::NorDump:
        return tr("NOR dump");
    case JobOperation::NorFlash:
        return tr("NOR flash");
    case JobOperation::NorErase:
        return tr("NOR erase");
    case JobOperation::NorCfiDump:
        return tr("CFI dump");
    case JobOperation::NorIdentify:
        return tr("NOR identification");
    case JobOperation::NandIdentify:
        return tr("NAND identification");
    case JobOperation::NandDump:
        return tr("NAND dump");
    case JobOperation::NandFlash:
        return tr("NAND flash");
    case JobOperation::NandErase:
        return tr("NAND erase");
    }
    return QString();
}

// Names the planned size only when it differs from what was done, so a complete job shows one size
// and a partial one "x of y".
QString amount(std::uint64_t done, std::uint64_t planned)
{
    if (done == planned)
        return formatSize(done);
    return tr("%1 of %2").arg(formatSize(done), formatSize(planned));
}

// Chip 0, the NOR array, is described by bytes alone. A NAND chip leads with blocks: 1000 done of
// 1024 on chip 1 reads "NAND 1: 1000 of 1024 blocks", followed by the size done in brackets.
QString workText(const JobWork &w)
{
    if (w.chip == 0)
        return amount(w.bytesDone, w.bytesPlanned);
    const QString blocks = w.blocksDone == w.blocksPlanned
                               ? tr("%1 blocks").arg(w.blocksDone)
                               : tr("%1 of %2 blocks").arg(w.blocksDone).arg(w.blocksPlanned);
    return tr("NAND %1: %2 (%3)").arg(w.chip).arg(blocks, formatSize(w.bytesDone));
}

// A NOR place is an address in hexadecimal, so 73728 reads "0x12000"; a NAND place is a decimal
// block number with its chip.
QString failureText(const JobFailure &f)
{
    if (f.chip == 0)
        return QStringLiteral("0x%1").arg(f.where, 0, 16);
    return tr("block %1@NAND %2").arg(f.where).arg(f.chip);
}

QString failuresText(const JobResult &r)
{
    const QString count = r.failureCount == 1 ? tr("1 failure") : tr("%1 failures").arg(r.failureCount);
    QStringList first;
    for (const JobFailure &f : r.failures)
        first << failureText(f);
    QString where = first.join(QStringLiteral(", "));
    // failureCount goes on rising after the list is full, so a count above the list's size means
    // places were left out, and the ellipsis says so.
    if (r.failureCount > r.failures.size())
        where += QStringLiteral(", …");
    // With no place recorded, the count stands alone, as "first at" would have nothing to follow
    // it.
    if (first.isEmpty())
        return count;
    return tr("%1, first at %2").arg(count, where);
}

} // namespace

// Sums over all chips, so a job on two NAND chips reports one total; the rate in jobResultLine()
// and the workProgressed signal both use it.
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

// Untranslated, unlike operationText(), so the name is the same in every language. Changing one of
// these strings affects whatever compares against it.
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
    }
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

// Divides by 1024 until the value drops below it or GiB is reached: 1536 gives "1.5 KiB", and 2048
// GiB stays in GiB. Whole bytes are shown without a decimal. The table entries are only marked for
// translation; tr() looks them up at each call, so they follow the current language.
QString approximateSize(double bytes)
{
    static const char *const units[] = {QT_TRANSLATE_NOOP("FlasherThread", "%1 bytes"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 KiB"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 MiB"),
                                        QT_TRANSLATE_NOOP("FlasherThread", "%1 GiB")};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    return tr(units[unit]).arg(QString::number(bytes, 'f', unit == 0 ? 0 : 1));
}

QString jobResultLine(const JobResult &r)
{
    QStringList parts;
    for (const JobWork &w : r.work)
        parts << workText(w);
    const QString work = parts.isEmpty() ? formatSize(0) : parts.join(QStringLiteral(", "));

    // Counting at least 1 ms avoids a division by zero. A job of 4096 bytes in 0 ms shows "0.0 s",
    // while its rate is worked out over 0.001 s: 4096000 bytes a second, or "3.9 MiB/s".
    const double seconds = double(std::max<std::int64_t>(r.elapsedMs, 1)) / 1000.0;
    const QString time = tr("%1 s").arg(QString::number(double(r.elapsedMs) / 1000.0, 'f', 1));
    const QString rate = tr("%1/s").arg(approximateSize(double(r.bytesDone()) / seconds));
    const QString what = operationText(r.operation);

    switch (r.outcome) {
    case JobOutcome::Completed:
        return tr("%1 completed: %2 in %3 (%4)").arg(what, work, time, rate);
    case JobOutcome::Canceled:
        return tr("%1 canceled after %2 in %3 (%4)").arg(what, work, time, rate);
    case JobOutcome::Failed:
        // Failed covers two endings: work cut short at a failure, where the amount done matters
        // first, and work carried through to the end with failures on the way.
        if (r.abortedOnFailure)
            return tr("%1 stopped at a failure after %2 in %3 (%4): %5")
                .arg(what, work, time, rate, failuresText(r));
        return tr("%1 completed with %2: %3 in %4 (%5)").arg(what, failuresText(r), work, time, rate);
    case JobOutcome::Error:
        return tr("%1 ended by an error after %2 in %3: %4").arg(what, work, time, r.errorText);
    }
    return QString();
}

QString jobFileLine(const JobFile &file)
{
    // Passing the strings to one arg() call fills the places in a single pass, so a path that
    // itself contains "%2" is left as it is. The CRC is padded to eight hex digits: 0x1A2B reads
    // "00001a2b".
    return tr("File %1: %2, SHA-256 %3, CRC-32 %4")
        .arg(file.path, formatSize(file.size), QString::fromLatin1(file.sha256.toHex()),
             QStringLiteral("%1").arg(file.crc32, 8, 16, QLatin1Char('0')));
}
