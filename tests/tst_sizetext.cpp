#include "jobs/SizeText.h"

#include <QTranslator>
#include <QtTest>

namespace {

// Translates a few size words in the "SizeSpinBox" context only.
class FrenchSizes : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        if (qstrcmp(context, "SizeSpinBox") != 0)
            return QString();
        const QByteArray source(sourceText);
        if (source == "%1 KiB")
            return QStringLiteral("%1 Kio");
        if (source == "KiB")
            return QStringLiteral("Kio");
        if (source == "1 byte")
            return QStringLiteral("1 octet");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

class TestSizeText : public QObject
{
    Q_OBJECT

private slots:
    void formatSize_data();
    void formatSize();
    void parseSize_data();
    void parseSize();
    void roundTripsEveryUnit();
    void textsAreTranslated();
};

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
    QTest::newRow("1536 KiB") << quint64(1572864) << "1536 KiB";
    QTest::newRow("1 MiB") << quint64(0x100000) << "1 MiB";
    QTest::newRow("16 MiB") << quint64(0x1000000) << "16 MiB";
    QTest::newRow("1 GiB") << quint64(0x40000000) << "1 GiB";
    QTest::newRow("1536 MiB") << quint64(0x60000000) << "1536 MiB";
    QTest::newRow("4 GiB beyond 32 bits") << (quint64(1) << 32) << "4 GiB";
    QTest::newRow("1 TiB") << (quint64(1) << 40) << "1 TiB";
    QTest::newRow("1 PiB") << (quint64(1) << 50) << "1 PiB";
    QTest::newRow("2 PiB") << (quint64(1) << 51) << "2 PiB";
    QTest::newRow("largest power") << (quint64(1) << 63) << "8192 PiB";
    QTest::newRow("all ones") << ~quint64(0) << "18446744073709551615 bytes";
}

void TestSizeText::formatSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(::formatSize(bytes), text);
}

void TestSizeText::parseSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("bytes");

    QTest::newRow("binary unit") << "128 KiB" << quint64(131072);
    QTest::newRow("case ignored, no blank") << "128kib" << quint64(131072);
    QTest::newRow("blanks around") << "  128 KiB \t" << quint64(131072);
    QTest::newRow("blanks before unit") << "128    KiB" << quint64(131072);
    QTest::newRow("plain number") << "4096" << quint64(4096);
    QTest::newRow("plain number, blanks") << " 4096 " << quint64(4096);
    QTest::newRow("byte") << "1 byte" << quint64(1);
    QTest::newRow("bytes") << "1536 bytes" << quint64(1536);
    QTest::newRow("MiB") << "16 MiB" << quint64(0x1000000);
    QTest::newRow("GiB") << "3 GiB" << quint64(0xC0000000);
    QTest::newRow("TiB") << "1 TiB" << (quint64(1) << 40);
    QTest::newRow("PiB") << "2 pib" << (quint64(1) << 51);
    QTest::newRow("KB is decimal") << "3 KB" << quint64(3000);
    QTest::newRow("MB is decimal") << "2 MB" << quint64(2000000);
    QTest::newRow("GB") << "1 gb" << quint64(1000000000);
    QTest::newRow("TB") << "1 TB" << quint64(1000000000000);
    QTest::newRow("PB") << "1 PB" << quint64(1000000000000000);
    QTest::newRow("wraps at 64 bits") << "16384 PiB" << quint64(0);
    QTest::newRow("hex is not understood") << "0x100" << quint64(0);
    QTest::newRow("unit alone") << "KiB" << quint64(0);
    QTest::newRow("fraction") << "1.5 MiB" << quint64(0);
    QTest::newRow("unknown unit") << "12 kibibytes" << quint64(0);
    QTest::newRow("empty") << "" << quint64(0);
    QTest::newRow("blank") << "   " << quint64(0);
    QTest::newRow("garbage") << "abc" << quint64(0);
    QTest::newRow("largest unsigned") << "18446744073709551615" << ~quint64(0);
    QTest::newRow("line break") << "12\n KiB" << quint64(0);
}

void TestSizeText::parseSize()
{
    QFETCH(QString, text);
    QFETCH(quint64, bytes);
    QCOMPARE(::parseSize(text), bytes);
}

void TestSizeText::roundTripsEveryUnit()
{
    // Whatever formatSize writes, parseSize must read back unchanged.
    for (int shift = 0; shift < 64; ++shift) {
        for (quint64 factor : {quint64(1), quint64(3), quint64(1023)}) {
            const quint64 v = factor << shift;
            if ((v >> shift) != factor)
                continue;
            QCOMPARE(::parseSize(::formatSize(v)), v);
        }
    }
}

void TestSizeText::textsAreTranslated()
{
    FrenchSizes french;
    QVERIFY(QCoreApplication::installTranslator(&french));
    QCOMPARE(::formatSize(0x20000), QStringLiteral("128 Kio"));
    QCOMPARE(::formatSize(1), QStringLiteral("1 octet"));
    QCOMPARE(::formatSize(0x100000), QStringLiteral("1 MiB"));
    QCOMPARE(::parseSize(QStringLiteral("128 kio")), quint64(131072));
    // The untranslated word is no longer a unit.
    QCOMPARE(::parseSize(QStringLiteral("128 KiB")), quint64(0));
    QCoreApplication::removeTranslator(&french);
    QCOMPARE(::formatSize(0x20000), QStringLiteral("128 KiB"));
}

QTEST_GUILESS_MAIN(TestSizeText)
#include "tst_sizetext.moc"
