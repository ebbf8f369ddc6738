/*
 * Turns byte counts into translated text and such text back into byte counts. Both directions
 * share one translation context, and their tables hold source strings that are translated at each
 * call, so the words follow the translators installed at that moment. Formatting moves up through
 * binary units as long as nothing is lost. Parsing splits the text into leading digits and a unit
 * word, and hands the whole text to a plain number conversion when no word fits.
 */
#include "jobs/SizeText.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Texts marked with QT_TRANSLATE_NOOP below, looked up at run time.
QString translated(const char *text)
{
    return QCoreApplication::translate("SizeSpinBox", text);
}

// The signed attempt is for text with a minus sign, which the unsigned one rejects: "-1" becomes
// 18446744073709551615 on conversion. Text that neither accepts, such as "12 abc", gives 0.
quint64 wholeTextAsNumber(const QString &text)
{
    bool ok = false;
    const quint64 u = text.toULongLong(&ok, 10);
    if (ok)
        return u;
    const qlonglong n = text.toLongLong(&ok, 10);
    return ok ? quint64(n) : 0;
}

} // namespace

QString formatSize(quint64 v)
{
    if (v == 1)
        return QCoreApplication::translate("SizeSpinBox", "1 byte");

    static const char *const units[] = {
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 bytes"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 KiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 MiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 GiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 TiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 PiB"),
    };
    // This index also fixes the shift, 10 bits per step, so the table must stay in order. 3145728
    // passes the tests for 2^10 and 2^20, stops below 2^30, and reads 3145728 >> 20 = "3 MiB".
    int unit = 0;
    // Step up while the next unit still divides the count exactly; 0 stays in
    // bytes because it is below the first unit.
    while (unit < 5) {
        const int shift = 10 * (unit + 1);
        if (v < (quint64(1) << shift) || (v & ((quint64(1) << shift) - 1)) != 0)
            break;
        ++unit;
    }
    return translated(units[unit]).arg(v >> (10 * unit));
}

quint64 parseSize(const QString &text)
{
    // Both groups may be empty, so a unit word alone still matches and counts as 0 of that unit.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]*)(.*)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return wholeTextAsNumber(text);

    // Digits only, so unsigned conversion cannot meet a sign; an empty or
    // over-long run of digits reads as 0.
    const quint64 number = match.captured(1).toULongLong(nullptr, 10);
    const QString unit = match.captured(2).trimmed();

    static const struct
    {
        const char *word;
        quint64 factor;
    } words[] = {
        {QT_TRANSLATE_NOOP("SizeSpinBox", "byte"), 1},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "bytes"), 1},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "KiB"), quint64(1) << 10},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "MiB"), quint64(1) << 20},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "GiB"), quint64(1) << 30},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "TiB"), quint64(1) << 40},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "PiB"), quint64(1) << 50},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "KB"), 1000ull},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "MB"), 1000000ull},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "GB"), 1000000000ull},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "TB"), 1000000000000ull},
        {QT_TRANSLATE_NOOP("SizeSpinBox", "PB"), 1000000000000000ull},
    };
    for (const auto &w : words) {
        // The entire remainder must equal a word. A bare "4096" leaves it empty and is read by the
        // fallback below.
        if (unit.compare(translated(w.word), Qt::CaseInsensitive) == 0)
            return number * w.factor;
    }
    return wholeTextAsNumber(text);
}
