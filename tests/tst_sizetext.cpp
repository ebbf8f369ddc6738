// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/SizeText.h"

#include <QTranslator>
#include <QtTest>

#include <climits>

namespace {

// Translates a few size words in the "SizeSpinBox" context only.
class FrenchSizes : public QTranslator
{
public:
    // An empty result means no translation, and Qt then falls back to the English source text. The
    // disambiguation and the plural count are ignored, so plural forms cannot be tested through
    // this class.
    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        if (qstrcmp(context, "SizeSpinBox") != 0)
            return QString();
        const QByteArray source(sourceText);
        // The %1 stays in the translation because the number is put in its place afterwards:
        // 0x20000 bytes become "128 Kio".
        if (source == "%1 KiB")
            return QStringLiteral("%1 Kio");
        if (source == "KiB")
            return QStringLiteral("Kio");
        if (source == "1 byte")
            return QStringLiteral("1 octet");
        // Words such as the MiB pattern end here, which textsAreTranslated uses to check that an
        // untranslated unit stays English.
        return QString();
    }
    // A QTranslator with no loaded file reports itself empty, and installTranslator refuses an
    // empty one. Without this override the QVERIFY on the installation would fail.
    bool isEmpty() const override { return false; }
};

} // namespace

// QtTest runs the private slots in the order declared and calls a slot once for each row of the
// slot named like it with _data appended. Two tests share their names with the free functions they
// check, so calls to those need the leading "::".
class TestSizeText : public QObject
{
    Q_OBJECT

private slots:
    void formatSize_data();
    void formatSize();
    void parseSize_data();
    void parseSize();
    void refusalsSayWhy();
    void roundTripsEveryUnit();
    void textsAreTranslated();
};

// The rows pin down an exact rule: the largest binary unit that divides the value without
// remainder is used, so no digits are lost. Any other value stays in bytes.
void TestSizeText::formatSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << quint64(0) << "0 bytes";
    QTest::newRow("one") << quint64(1) << "1 byte";
    QTest::newRow("two") << quint64(2) << "2 bytes";
    QTest::newRow("1023") << quint64(1023) << "1023 bytes";
    QTest::newRow("1024") << quint64(1024) << "1 KiB";
    QTest::newRow("1536 not a KiB multiple") << quint64(1536) << "1536 bytes";
    QTest::newRow("1025") << quint64(1025) << "1025 bytes";
    QTest::newRow("128 KiB") << quint64(0x20000) << "128 KiB";
    // 1572864 is 1.5 MiB, not a whole number, so the text drops to the next smaller unit: 1572864
    // / 1024 = 1536.
    QTest::newRow("1536 KiB") << quint64(1572864) << "1536 KiB";
    QTest::newRow("1 MiB") << quint64(0x100000) << "1 MiB";
    QTest::newRow("16 MiB") << quint64(0x1000000) << "16 MiB";
    QTest::newRow("1 GiB") << quint64(0x40000000) << "1 GiB";
    QTest::newRow("1536 MiB") << quint64(0x60000000) << "1536 MiB";
    // The cast comes before the shift because shifting a plain int by 32 or more bits is
    // undefined.
    QTest::newRow("4 GiB beyond 32 bits") << (quint64(1) << 32) << "4 GiB";
    QTest::newRow("1 TiB") << (quint64(1) << 40) << "1 TiB";
    QTest::newRow("1 PiB") << (quint64(1) << 50) << "1 PiB";
    QTest::newRow("2 PiB") << (quint64(1) << 51) << "2 PiB";
    // PiB is the last unit, so the number in front of it simply grows: 2^63 / 2^50 = 2^13 = 8192.
    QTest::newRow("largest power") << (quint64(1) << 63) << "8192 PiB";
    QTest::newRow("all ones") << ~quint64(0) << "18446744073709551615 bytes";
}

void TestSizeText::formatSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::formatSize(bytes), text);
}

// Lets QtTest store the enum in a QVariant, as addColumn and QFETCH do; it has to stand at
// namespace scope ahead of both uses.
Q_DECLARE_METATYPE(NumberProblem)

// Every form a number may be typed in, in the window and on the command line
// alike, and every way it is refused.
void TestSizeText::parseSize_data()
{
    QTest::addColumn<QString>("text");
    // The limit is inclusive and applies to the value after the unit is multiplied in. Refused
    // rows expect a value of 0.
    QTest::addColumn<quint64>("maximum");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<NumberProblem>("problem");

    const quint64 any = ~quint64(0);
    const auto taken = NumberProblem::None;
    QTest::newRow("binary unit") << "128 KiB" << any << quint64(131072) << taken;
    QTest::newRow("case ignored, no blank") << "128kib" << any << quint64(131072) << taken;
    QTest::newRow("blanks around") << "  128 KiB \t" << any << quint64(131072) << taken;
    QTest::newRow("blanks before unit") << "128    KiB" << any << quint64(131072) << taken;
    QTest::newRow("plain number") << "4096" << any << quint64(4096) << taken;
    QTest::newRow("byte") << "1 byte" << any << quint64(1) << taken;
    QTest::newRow("bytes") << "1536 bytes" << any << quint64(1536) << taken;
    QTest::newRow("MiB") << "16 MiB" << any << quint64(0x1000000) << taken;
    QTest::newRow("GiB") << "3 GiB" << any << quint64(0xC0000000) << taken;
    QTest::newRow("TiB") << "1 TiB" << any << (quint64(1) << 40) << taken;
    QTest::newRow("PiB") << "2 pib" << any << (quint64(1) << 51) << taken;
    QTest::newRow("KB is decimal") << "3 KB" << any << quint64(3000) << taken;
    QTest::newRow("MB is decimal") << "2 MB" << any << quint64(2000000) << taken;
    QTest::newRow("GB") << "1 gb" << any << quint64(1000000000) << taken;
    QTest::newRow("TB") << "1 TB" << any << quint64(1000000000000) << taken;
    QTest::newRow("PB") << "1 PB" << any << quint64(1000000000000000) << taken;
    QTest::newRow("hex") << "0x40000" << any << quint64(0x40000) << taken;
    QTest::newRow("upper-case hex") << "0X1F" << any << quint64(31) << taken;
    // The unit multiplies a hexadecimal number just as it does a decimal one: 0x20 is 32, and 32 *
    // 1024 = 32768 = 0x8000.
    QTest::newRow("hex with a unit") << "0x20 KiB" << any << quint64(0x8000) << taken;
    QTest::newRow("binary") << "b101" << any << quint64(5) << taken;
    QTest::newRow("zero") << "0" << any << quint64(0) << taken;
    QTest::newRow("largest unsigned") << "18446744073709551615" << any << ~quint64(0) << taken;
    QTest::newRow("largest hex") << "0xffffffffffffffff" << any << ~quint64(0) << taken;
    QTest::newRow("at the maximum") << "0x7FFFFF" << quint64(0x7FFFFF) << quint64(0x7FFFFF) << taken;

    QTest::newRow("empty") << "" << any << quint64(0) << NumberProblem::Empty;
    QTest::newRow("blank") << "   " << any << quint64(0) << NumberProblem::Empty;
    QTest::newRow("garbage") << "abc" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("unit alone") << "KiB" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("bytes alone") << "bytes" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("bare hex prefix") << "0x" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("signed hex") << "0x-1" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("negative") << "-4096" << any << quint64(0) << NumberProblem::NotANumber;
    // The binary prefix is case-sensitive, unlike the hexadecimal one, which is accepted as 0X
    // above.
    QTest::newRow("upper-case binary prefix") << "B101" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("hex without 0") << "x10" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("fraction") << "1.5 MiB" << any << quint64(0) << NumberProblem::NotANumber;
    QTest::newRow("binary digit 2") << "b102" << any << quint64(0) << NumberProblem::NotANumber;
    // From here the text starts with a readable number, so the complaint moves from the number to
    // what follows it.
    QTest::newRow("unknown unit") << "12 kibibytes" << any << quint64(0) << NumberProblem::UnknownUnit;
    QTest::newRow("bare K is ambiguous") << "128K" << any << quint64(0) << NumberProblem::UnknownUnit;
    QTest::newRow("two numbers") << "12 34" << any << quint64(0) << NumberProblem::UnknownUnit;
    QTest::newRow("line break") << "12\n KiB" << any << quint64(0) << NumberProblem::UnknownUnit;
    // 16384 PiB is 2^14 * 2^50 = 2^64, which wraps to 0 in 64 bits. A limit checked only after the
    // multiplication would let it pass as zero.
    QTest::newRow("would wrap at 64 bits") << "16384 PiB" << any << quint64(0) << NumberProblem::TooLarge;
    QTest::newRow("beyond 64 bits") << "18446744073709551616" << any << quint64(0) << NumberProblem::TooLarge;
    QTest::newRow("16777216 TiB") << "16777216 TiB" << any << quint64(0) << NumberProblem::TooLarge;
    QTest::newRow("above the maximum") << "0x800000" << quint64(0x7FFFFF) << quint64(0) << NumberProblem::TooLarge;
    // 4 GiB is 2^32, above INT_MAX, and would become 0 if cut to 32 bits.
    QTest::newRow("4 GiB for an int field") << "4 GiB" << quint64(INT_MAX) << quint64(0) << NumberProblem::TooLarge;
}

void TestSizeText::parseSize()
{
    QFETCH(QString, text);
    QFETCH(quint64, maximum);
    QFETCH(quint64, bytes);
    QFETCH(NumberProblem, problem);
    const NumberReading reading = ::parseSize(text, 0, maximum);
    // QCOMPARE leaves the function on a mismatch, so a wrong kind of refusal is reported before
    // the value is looked at.
    QCOMPARE(reading.problem, problem);
    QCOMPARE(reading.value, bytes);
    QCOMPARE(reading.ok(), problem == NumberProblem::None);
    // A refusal names what was typed; a number taken has nothing to say.
    const QString reason = numberRefusal(reading);
    QCOMPARE(reason.isEmpty(), reading.ok());
    // Blank input is left out because trimming leaves nothing to quote. The other refusals quote
    // the text without its outer blanks.
    if (!reading.ok() && problem != NumberProblem::Empty)
        QVERIFY2(reason.contains(text.trimmed()), qPrintable(reason));
}

void TestSizeText::refusalsSayWhy()
{
    // The whole sentence is compared, so a change of wording must be made here too. The limit
    // appears in decimal and in hexadecimal, whichever form was typed.
    QCOMPARE(numberRefusal(::parseSize(u"0x800000", 0, 0x7FFFFF)),
             QString("\"0x800000\" is too large; the largest value here is 8388607 (0x7fffff)."));
    QCOMPARE(numberRefusal(::parseSize(u"16", 0x20, 0x100)),
             QString("\"16\" is too small; the smallest value here is 32 (0x20)."));
    QCOMPARE(numberRefusal(::parseSize(u"2 M")),
             QString("In \"2 M\", \"M\" is not a unit; use bytes, KiB, MiB, GiB, TiB (powers of 1024) or KB, MB, GB, "
                     "TB (powers of 1000)."));
    QCOMPARE(numberRefusal(::parseSize(u" ")), QString("No number was entered."));
}

void TestSizeText::roundTripsEveryUnit()
{
    // Whatever formatSize writes, parseSize must read back unchanged.
    for (int shift = 0; shift < 64; ++shift) {
        // With 3, the shift by 9 gives 1536, written in bytes, while the shift by 10 gives "3
        // KiB". 1023 is the largest count before the next unit takes over.
        for (quint64 factor : {quint64(1), quint64(3), quint64(1023)}) {
            const quint64 v = factor << shift;
            // Skips products that lost their top bits: 3 << 63 keeps just one bit and shifts back
            // to 1, not 3. The last shift that fits is 62 for 3 and 54 for 1023.
            if ((v >> shift) != factor)
                continue;
            // A refusal would fail here as well, since refused readings carry 0 and v is never 0.
            QCOMPARE(::parseSize(::formatSize(v)).value, v);
        }
    }
}

void TestSizeText::textsAreTranslated()
{
    // Lives on the stack, yet a failed check that returns early leaves no dangling translator,
    // because the QTranslator destructor also uninstalls it.
    FrenchSizes french;
    QVERIFY(QCoreApplication::installTranslator(&french));
    QCOMPARE(::formatSize(0x20000), QStringLiteral("128 Kio"));
    QCOMPARE(::formatSize(1), QStringLiteral("1 octet"));
    QCOMPARE(::formatSize(0x100000), QStringLiteral("1 MiB"));
    // The translated word is a unit, and so is the English one still: the
    // command line and settings written in another language read the same.
    QCOMPARE(::parseSize(u"128 kio").value, quint64(131072));
    QCOMPARE(::parseSize(u"128 KiB").value, quint64(131072));
    QCoreApplication::removeTranslator(&french);
    // English returns at once, so the words must be looked up on each call; caching them would
    // break this.
    QCOMPARE(::formatSize(0x20000), QStringLiteral("128 KiB"));
}

// Creates a QCoreApplication, which installing a translator needs, but no GUI, so the test runs
// without a display.
QTEST_GUILESS_MAIN(TestSizeText)
#include "tst_sizetext.moc"
