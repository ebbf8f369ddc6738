// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/SizeText.h"

#include <QCoreApplication>

namespace {

// Turns byte counts into text and typed text back into counts. formatSize picks its unit by exact
// division, while parseSize works through the trimmed text in stages: prefix, digits, unit word,
// range. Its failures go through refused(), which records the problem and any broken bound in the
// NumberReading, and numberRefusal later turns that record into a sentence. Texts are translated
// at call time, so both directions follow the language installed then.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(SizeSpinBox)
};

// Texts marked with QT_TRANSLATE_NOOP below, looked up at run time.
QString translated(const char *text)
{
    return QCoreApplication::translate("SizeSpinBox", text);
}

struct UnitWord
{
    const char *word;
    quint64 factor;
};

// The words stay in English here because QT_TRANSLATE_NOOP only marks them; unitFactor translates
// each one as it compares. Case is ignored there, so "kb" means 1000 and "kib" 1024.
const UnitWord unitWords[] = {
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

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The value of a digit in the given base, or -1 for a character that ends the number. In base 16
// 'f' gives 15; in base 2 the digit '2' gives -1. The starting 36 makes other characters fail in
// bases up to 36.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = 36;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'z')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'Z')
        d = u - u'A' + 10;
    return d < base ? d : -1;
}

// The factor of a unit word (English or as translated), 0 for no unit.
quint64 unitFactor(QStringView unit)
{
    // A bare number counts bytes, hence the factor 1; 0 is kept for a word that matched nothing.
    if (unit.isEmpty())
        return 1;
    for (const UnitWord &w : unitWords) {
        if (unit.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0
            || unit.compare(translated(w.word), Qt::CaseInsensitive) == 0)
            return w.factor;
    }
    return 0;
}

// Works on a copy of the reading, so the typed text survives for the message while the value is
// forced to 0.
NumberReading refused(NumberReading reading, NumberProblem problem, quint64 limit = 0)
{
    reading.problem = problem;
    reading.limit = limit;
    reading.value = 0;
    return reading;
}

QString bound(quint64 limit)
{
    return QStringLiteral("%1 (0x%2)").arg(limit).arg(limit, 0, 16);
}

} // namespace

QString formatSize(quint64 v)
{
    if (v == 1)
        return Text::tr("1 byte");

    static const char *const units[] = {
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 bytes"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 KiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 MiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 GiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 TiB"),
        QT_TRANSLATE_NOOP("SizeSpinBox", "%1 PiB"),
    };
    int unit = 0;
    // Step up while the next unit still divides the count exactly; 0 stays in
    // bytes because it is below the first unit.
    while (unit < 5) {
        // For 3145728 the tests at shifts 10 and 20 pass and the one at 30 fails, giving 3145728
        // >> 20, "3 MiB". PiB is the last step, so 2^60 reads "1024 PiB".
        const int shift = 10 * (unit + 1);
        if (v < (quint64(1) << shift) || (v & ((quint64(1) << shift) - 1)) != 0)
            break;
        ++unit;
    }
    return translated(units[unit]).arg(v >> (10 * unit));
}

NumberReading parseSize(QStringView text, quint64 minimum, quint64 maximum)
{
    NumberReading reading;
    const QStringView t = text.trimmed();
    reading.text = t.toString();
    if (t.isEmpty())
        return refused(reading, NumberProblem::Empty);

    int base = 10;
    qsizetype i = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        i = 2;
    } else if (t.startsWith(QLatin1Char('b')) && t.size() > 1 && digitValue(t.at(1), 2) >= 0) {
        // "b101"; a lone "b" or "bytes" is no number.
        base = 2;
        i = 1;
    }

    const qsizetype firstDigit = i;
    quint64 number = 0;
    bool overflow = false;
    // Digits are consumed to their end even after an overflow, so the unit is still found and an
    // unknown one is reported ahead of the size.
    for (int d; i < t.size() && (d = digitValue(t.at(i), base)) >= 0; ++i) {
        // Tested before multiplying, since unsigned arithmetic wraps silently. In decimal,
        // 1844674407370955161 followed by 5 just fits; followed by 6 the bound drops to
        // 1844674407370955160 and overflow is set.
        if (number > (~quint64(0) - quint64(d)) / quint64(base))
            overflow = true;
        else
            number = number * quint64(base) + quint64(d);
    }
    // Reached by "0x" alone, by a sign, and by "b2", where 2 is no binary digit and b no decimal
    // one.
    if (i == firstDigit)
        return refused(reading, NumberProblem::NotANumber);
    // A fraction or a second number is no count of bytes.
    if (i < t.size() && (t.at(i) == QLatin1Char('.') || t.at(i) == QLatin1Char(',') || t.at(i).isDigit()))
        return refused(reading, NumberProblem::NotANumber);

    qsizetype unitStart = i;
    while (unitStart < t.size() && isBlank(t.at(unitStart)))
        ++unitStart;
    const quint64 factor = unitFactor(t.mid(unitStart));
    if (factor == 0) {
        NumberReading r = refused(reading, NumberProblem::UnknownUnit);
        r.unit = t.mid(unitStart).toString();
        return r;
    }
    // Dividing the maximum, not multiplying the number, keeps this test from wrapping. With a
    // maximum of 1000, "1 KiB" gives 1000 / 1024 = 0, and 1 > 0 is too large.
    if (overflow || number > maximum / factor)
        return refused(reading, NumberProblem::TooLarge, maximum);
    number *= factor;
    if (number < minimum)
        return refused(reading, NumberProblem::TooSmall, minimum);
    reading.value = number;
    return reading;
}

QString numberRefusal(const NumberReading &reading)
{
    switch (reading.problem) {
    case NumberProblem::None:
        return {};
    case NumberProblem::Empty:
        return Text::tr("No number was entered.");
    case NumberProblem::NotANumber:
        return Text::tr("\"%1\" is not a number. Write it in decimal, as 0x followed by hexadecimal digits, "
                        "or with a unit such as 128 KiB.")
            .arg(reading.text);
    case NumberProblem::UnknownUnit:
        // Both texts go into one arg() call; chained calls would also replace a "%2" that the user
        // had typed.
        return Text::tr("In \"%1\", \"%2\" is not a unit; use bytes, KiB, MiB, GiB, TiB (powers of 1024) "
                        "or KB, MB, GB, TB (powers of 1000).")
            .arg(reading.text, reading.unit);
    case NumberProblem::TooLarge:
        return Text::tr("\"%1\" is too large; the largest value here is %2.").arg(reading.text, bound(reading.limit));
    case NumberProblem::TooSmall:
        return Text::tr("\"%1\" is too small; the smallest value here is %2.").arg(reading.text, bound(reading.limit));
    }
    return {};
}
