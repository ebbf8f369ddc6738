// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/NandImageEcc.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

namespace {

// Looks the name up for pages of 2048 data and 64 spare bytes. An unknown name ends the whole test
// program through qFatal: QVERIFY's bare return does not fit a function that returns a value.
EccLayout layoutNamed(const char *name)
{
    EccLayout layout;
    QString error;
    if (!eccLayoutByName(QString::fromLatin1(name), 2048, 64, layout, &error))
        qFatal("%s", qPrintable(error));
    return layout;
}

// The same seed gives the same bytes in each run, so a failure can be repeated.
QByteArray randomBytes(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray bytes(length, '\0');
    for (char &b : bytes)
        b = static_cast<char>(rng());
    return bytes;
}

// A failed check here returns from this helper alone. The calling test runs on, with the failure
// already recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A file that is missing or cannot be opened reads as empty, so the comparisons with non-empty
// data also catch a file that was not written.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr int PagesPerBlock = 4;
// Page n starts at n * 2112 in a raw file but at n * 2048 in a data file, so page 5 is found at
// 10560 and at 10240.
constexpr int RawPage = 2048 + 64;

} // namespace

// All tests and rows share one temporary directory and reuse names such as raw.bin, so each test
// has to write its own inputs before it reads any.
class TstEccImage : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // Data made into raw pages and taken back out is the data, whatever
    // flips the raw pages took up to the code's strength.
    void encodeThenExtractGivesTheDataBack_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("hamming") << QByteArray("hamming");
        QTest::newRow("bch:4") << QByteArray("bch:4");
        QTest::newRow("bch:8") << QByteArray("bch:8");
    }
    void encodeThenExtractGivesTheDataBack()
    {
        QFETCH(QByteArray, name);
        const EccLayout layout = layoutNamed(name.constData());
        // Three blocks less half a page: the last page is filled with 0xFF.
        const QByteArray data = randomBytes(3 * PagesPerBlock * 2048 - 1024, 5);
        writeFile(path("data.bin"), data);
        EccImageReport report;
        QString error;
        QVERIFY2(encodeEccImage(path("data.bin"), path("raw.bin"), layout, report, &error), qPrintable(error));
        // The 23552 data bytes fill eleven and a half pages. That rounds up to 12, with 1024 bytes
        // of padding in the last one.
        QCOMPARE(report.pages, std::uint64_t(3 * PagesPerBlock));
        QCOMPARE(report.paddedBytes, std::uint64_t(1024));
        QByteArray raw = readFile(path("raw.bin"));
        QCOMPARE(raw.size(), 3 * PagesPerBlock * RawPage);
        QCOMPARE(report.output.size, std::uint64_t(raw.size()));

        // One flip in page 1, as many as the code takes in page 6.
        raw[RawPage + 10] = static_cast<char>(raw[RawPage + 10] ^ 0x04);
        // The flips sit 9 bytes apart, so none undoes another, and stay close together: with
        // strength 8 they lie at 512 to 575, all inside the second 512-byte step.
        for (std::uint32_t i = 0; i < layout.strength; ++i)
            raw[6 * RawPage + 512 + 9 * int(i)] = static_cast<char>(raw[6 * RawPage + 512 + 9 * int(i)] ^ 0x80);
        writeFile(path("raw.bin"), raw);

        EccImageOptions options{layout, PagesPerBlock, false};
        QVERIFY2(extractEccImage(path("raw.bin"), path("out.bin"), options, report, &error), qPrintable(error));
        QCOMPARE(report.pages, std::uint64_t(3 * PagesPerBlock));
        // This counts pages, not bits: pages 1 and 6 make 2 for every row, though bch:8 has nine
        // bits flipped in all.
        QCOMPARE(report.corrected, std::uint64_t(2));
        QCOMPARE(report.uncorrectable, std::uint64_t(0));
        QCOMPARE(report.maxFlips, layout.strength);
        QCOMPARE(readFile(path("out.bin")), data + QByteArray(1024, '\xFF'));
    }

    void uncorrectablePagesAreKeptAsReadAndListed()
    {
        const EccLayout layout = layoutNamed("bch:4");
        const QByteArray data = randomBytes(2 * PagesPerBlock * 2048, 9);
        writeFile(path("data.bin"), data);
        EccImageReport report;
        QString error;
        QVERIFY(encodeEccImage(path("data.bin"), path("raw.bin"), layout, report, &error));
        QByteArray raw = readFile(path("raw.bin"));
        // One more flip than bch:4 can correct, each in a byte of its own (100 to 104).
        for (int i = 0; i < 5; ++i) // five flips in one step of page 5
            raw[5 * RawPage + 100 + i] = static_cast<char>(raw[5 * RawPage + 100 + i] ^ 0x01);
        writeFile(path("raw.bin"), raw);
        // A page beyond repair does not fail the call. It still returns true, and the loss shows
        // in the report.
        QVERIFY(extractEccImage(path("raw.bin"), path("out.bin"), {layout, PagesPerBlock, false}, report, &error));
        QCOMPARE(report.uncorrectable, std::uint64_t(1));
        QCOMPARE(report.uncorrectablePages, std::vector<std::uint64_t>{5});
        const QByteArray out = readFile(path("out.bin"));
        // The page is compared with the damaged raw bytes, not with the original data: the flips
        // must come through as they were read.
        QCOMPARE(out.mid(5 * 2048, 2048), raw.mid(5 * RawPage, 2048));
        QCOMPARE(out.left(5 * 2048), data.left(5 * 2048));
    }

    void markedBlocksAreSkippedOnlyWhenAsked()
    {
        const EccLayout layout = layoutNamed("bch:4");
        const QByteArray data = randomBytes(3 * PagesPerBlock * 2048, 3);
        writeFile(path("data.bin"), data);
        EccImageReport report;
        QString error;
        QVERIFY(encodeEccImage(path("data.bin"), path("raw.bin"), layout, report, &error));
        QByteArray raw = readFile(path("raw.bin"));
        // Offset 4 * 2112 + 2048 = 10496 is the first spare byte of the block's first page. The
        // data stays intact, which is why kept.bin can still equal it.
        raw[PagesPerBlock * RawPage + 2048] = '\0'; // block 1's mark
        writeFile(path("raw.bin"), raw);

        QVERIFY(extractEccImage(path("raw.bin"), path("kept.bin"), {layout, PagesPerBlock, false}, report, &error));
        QCOMPARE(report.badBlocks, std::vector<std::uint32_t>{1});
        QCOMPARE(readFile(path("kept.bin")), data);
        // Skipping leaves no gap: block 2's data follows block 0's directly, so 16384 of the 24576
        // bytes remain.
        QVERIFY(extractEccImage(path("raw.bin"), path("skipped.bin"), {layout, PagesPerBlock, true}, report, &error));
        QCOMPARE(readFile(path("skipped.bin")),
                 data.left(PagesPerBlock * 2048) + data.mid(2 * PagesPerBlock * 2048));
    }

    void inputsThatHoldNoPagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << false << "empty";
        QTest::newRow("one byte") << QByteArray(1, 'x') << false << "no whole number of raw pages";
        // A full page of data is still 64 bytes short of one raw page.
        QTest::newRow("page without spare") << QByteArray(2048, '\xFF') << false << "no whole number of raw pages";
        QTest::newRow("a folder") << QByteArray() << true << "not a regular file";
    }
    void inputsThatHoldNoPagesAreRefused()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, folder);
        QFETCH(QString, error);
        // The row's name serves as the file name, so the folder of one row cannot collide with the
        // file of another.
        const QString input = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        if (folder)
            QVERIFY(QDir().mkdir(input));
        else
            writeFile(input, contents);
        EccImageReport report;
        QString message;
        QVERIFY(!extractEccImage(input, path("refused.bin"), {layoutNamed("bch:4"), PagesPerBlock, false}, report, &message));
        QVERIFY2(message.contains(error), qPrintable(message));
        // A refusal must come before the output is created. No other test uses this name, so a
        // file found here could come from these rows alone.
        QVERIFY(!QFile::exists(path("refused.bin")));
    }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TstEccImage)
#include "tst_eccimage.moc"
