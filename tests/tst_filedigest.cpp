// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/FileDigest.h"

#include <QtTest>

#include <vector>

namespace {

// A megabyte that is neither constant nor periodic at any block size the
// digests work in.
QByteArray megabytePattern()
{
    QByteArray data(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(((i * 7) ^ (i >> 8)) & 0xFF);
    return data;
}

QString crcHex(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestFileDigest : public QObject
{
    Q_OBJECT

private slots:
    void knownVectors_data();
    void knownVectors();
    void streamsAcrossOddPieces();
    void crcHelperContinuesARunningValue();
};

void TestFileDigest::knownVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<QString>("crc32");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
                           << QStringLiteral("00000000");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
                         << QStringLiteral("352441c2");
    QTest::newRow("1 MiB pattern") << megabytePattern()
                                   << QByteArray("c923ca387f9435260d1e5c46635a2303bbc967da66b226a0f889e7426864c1da")
                                   << QStringLiteral("b1952134");
}

void TestFileDigest::knownVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, sha256);
    QFETCH(QString, crc32);

    FileDigest digest;
    digest.add(input);
    const JobFile file = digest.record(QStringLiteral("image.bin"));
    QCOMPARE(file.path, QStringLiteral("image.bin"));
    QCOMPARE(file.size, std::uint64_t(input.size()));
    QCOMPARE(file.sha256.size(), 32);
    QCOMPARE(file.sha256.toHex(), sha256);
    QCOMPARE(crcHex(file.crc32), crc32);
    QCOMPARE(crcHex(FileDigest::crc32(input.constData(), std::uint64_t(input.size()))), crc32);
}

// A job adds what each transfer brought, in pieces of any size, and may ask
// for the record before the last piece: the digests must not depend on
// either.
void TestFileDigest::streamsAcrossOddPieces()
{
    const QByteArray data = megabytePattern();
    const std::vector<int> pieces = {1, 63, 64, 65, 0, 127, 4095, 4097, 65537, 3, 131071};
    FileDigest digest;
    int at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const int length = std::min(pieces[i % pieces.size()], int(data.size()) - at);
        digest.add(data.constData() + at, std::uint64_t(length));
        at += length;
        if (i == 5) {
            FileDigest head;
            head.add(data.left(at));
            const JobFile early = digest.record(QStringLiteral("part"));
            QCOMPARE(early.sha256, head.record(QStringLiteral("part")).sha256);
            QCOMPARE(early.size, std::uint64_t(at));
        }
    }
    digest.add(nullptr, 0);
    QCOMPARE(digest.size(), std::uint64_t(data.size()));
    const JobFile file = digest.record(QStringLiteral("image.bin"));
    QCOMPARE(file.sha256.toHex(),
             QByteArray("c923ca387f9435260d1e5c46635a2303bbc967da66b226a0f889e7426864c1da"));
    QCOMPARE(crcHex(file.crc32), QStringLiteral("b1952134"));
}

void TestFileDigest::crcHelperContinuesARunningValue()
{
    const char check[] = "123456789";
    std::uint32_t running = 0;
    for (int i = 0; i < 9; i += 4)
        running = FileDigest::crc32(check + i, std::uint64_t(std::min(4, 9 - i)), running);
    QCOMPARE(crcHex(running), QStringLiteral("cbf43926"));
    // Nothing added keeps the running value (zlib alone would restart at 0).
    QCOMPARE(FileDigest::crc32(nullptr, 0, running), running);
    QCOMPARE(FileDigest::crc32(check, 0, running), running);
}

QTEST_APPLESS_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
