// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/DumpManifest.h"
#include "files/FileDigest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <vector>

namespace {

// A megabyte that is neither constant nor periodic at any block size the
// digests work in.
QByteArray megabytePattern()
{
    // The buffer starts uninitialized because the loop below writes all 1048576 bytes.
    QByteArray data(1 << 20, Qt::Uninitialized);
    // The low byte of i * 7 repeats every 256 bytes, and i >> 8 alters each such run: byte 0 is
    // 0x00, while byte 256 is the low byte of 0x700 ^ 0x01, so 0x01. The digests expected below
    // for this pattern hold for exactly this formula and length.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(((i * 7) ^ (i >> 8)) & 0xFF);
    return data;
}

QString crcHex(std::uint32_t crc)
{
    // Pads to eight lower-case digits, so a CRC of 0 gives "00000000" and compares equal to the
    // written constants.
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

} // namespace

// Qt Test runs the private slots in order and pairs each function with the one of the same name
// plus _data, calling it once per row. Renaming one of a pair therefore means renaming both.
class TestFileDigest : public QObject
{
    Q_OBJECT

private slots:
    void knownVectors_data();
    void knownVectors();
    void streamsAcrossOddPieces();
    void crcHelperContinuesARunningValue();
    void checkRefusesWhatItCannotRead_data();
    void checkRefusesWhatItCannotRead();
    void manifestReaderTakesOnlyWellFormedBlocks_data();
    void manifestReaderTakesOnlyWellFormedBlocks();
};

void TestFileDigest::knownVectors_data()
{
    // QFETCH looks columns up by name and type, so these must match the fetches in knownVectors().
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<QString>("crc32");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
                           << QStringLiteral("00000000");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
                         << QStringLiteral("352441c2");
    // These two constants belong to megabytePattern() and appear again in
    // streamsAcrossOddPieces(); a change to the pattern means new values in both places.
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
    // The record holds the raw 32 bytes, not the 64 hex digits; only the comparison below converts
    // them.
    QCOMPARE(file.sha256.size(), 32);
    QCOMPARE(file.sha256.toHex(), sha256);
    QCOMPARE(crcHex(file.crc32), crc32);
    // The one-shot helper must agree with the streamed CRC over the same bytes.
    QCOMPARE(crcHex(FileDigest::crc32(input.constData(), std::uint64_t(input.size()))), crc32);
}

// A job adds what each transfer brought, in pieces of any size, and may ask
// for the record before the last piece: the digests must not depend on
// either.
void TestFileDigest::streamsAcrossOddPieces()
{
    const QByteArray data = megabytePattern();
    // The lengths sit on and beside powers of two, such as 63, 64 and 65 around SHA-256's 64-byte
    // block, so pieces end inside, at and past block edges. The 0 checks that an empty piece in
    // mid-stream changes nothing.
    const std::vector<int> pieces = {1, 63, 64, 65, 0, 127, 4095, 4097, 65537, 3, 131071};
    FileDigest digest;
    int at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        // The list is reused until the data runs out, and the last piece is clipped. One round is
        // 205123 bytes; after five rounds and eight more pieces 14449 bytes remain, so the 65537
        // piece shrinks to that.
        const int length = std::min(pieces[i % pieces.size()], int(data.size()) - at);
        digest.add(data.constData() + at, std::uint64_t(length));
        at += length;
        // By now 1 + 63 + 64 + 65 + 0 + 127 = 320 bytes are in. A fresh digest over those 320
        // gives the expected value, and since the loop then goes on with the same object, the
        // final comparison shows that record() did not end or disturb the stream.
        if (i == 5) {
            FileDigest head;
            head.add(data.left(at));
            const JobFile early = digest.record(QStringLiteral("part"));
            QCOMPARE(early.sha256, head.record(QStringLiteral("part")).sha256);
            QCOMPARE(early.size, std::uint64_t(at));
        }
    }
    // A null pointer with length 0 must be accepted and leave size and digests as they were.
    digest.add(nullptr, 0);
    QCOMPARE(digest.size(), std::uint64_t(data.size()));
    const JobFile file = digest.record(QStringLiteral("image.bin"));
    QCOMPARE(file.sha256.toHex(),
             QByteArray("c923ca387f9435260d1e5c46635a2303bbc967da66b226a0f889e7426864c1da"));
    QCOMPARE(crcHex(file.crc32), QStringLiteral("b1952134"));
}

void TestFileDigest::crcHelperContinuesARunningValue()
{
    // The array also holds a terminating zero, which is why the loop counts to 9 and not to
    // sizeof. The CRC-32 of these nine digits is the usual check value cbf43926.
    const char check[] = "123456789";
    std::uint32_t running = 0;
    // Pieces of 4, 4 and 1 characters, each call taking the previous result as its start value.
    for (int i = 0; i < 9; i += 4)
        running = FileDigest::crc32(check + i, std::uint64_t(std::min(4, 9 - i)), running);
    QCOMPARE(crcHex(running), QStringLiteral("cbf43926"));
    // Nothing added keeps the running value (zlib alone would restart at 0).
    QCOMPARE(FileDigest::crc32(nullptr, 0, running), running);
    // The same rule with a valid pointer: the length alone decides that nothing is added.
    QCOMPARE(FileDigest::crc32(check, 0, running), running);
}

namespace {

// The manifest of `bytes` as one block, as a dump writes it.
QByteArray manifestOf(const QByteArray &bytes)
{
    // Hashed with Qt directly rather than FileDigest, so the expected value does not depend on the
    // code under test. With a single block covering everything, block and file share this digest.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QJsonObject block{{"address", "0x0"}, {"offset", 0}, {"size", bytes.size()}, {"sha256", sha}};
    // An empty file has no block to name.
    const QJsonObject manifest{{"schema", 1},
                               {"size", bytes.size()},
                               {"sha256", sha},
                               {"blocks", bytes.isEmpty() ? QJsonArray() : QJsonArray{block}}};
    return QJsonDocument(manifest).toJson();
}

void write(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so a second call on the same path replaces the contents, which the
    // "records-empty" case uses. The file is closed on return, before anything reads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

void TestFileDigest::checkRefusesWhatItCannotRead_data()
{
    // The setup word selects a branch in the test; "same" matches none and leaves the good pair
    // untouched. An empty reason means the check must succeed.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("as recorded") << "same" << "";
    QTest::newRow("manifest is a FIFO") << "manifest-fifo" << "d.bin.json: not a regular file";
    QTest::newRow("file is a FIFO") << "file-fifo" << "d.bin: not a regular file";
    QTest::newRow("file is /dev/zero") << "file-zero" << "d.bin: not a regular file";
    QTest::newRow("manifest is a folder") << "manifest-folder" << "d.bin.json: not a regular file";
    QTest::newRow("manifest far too large") << "manifest-huge" << "d.bin.json is larger than any manifest";
    QTest::newRow("manifest records nothing") << "records-empty" << "d.bin.json records an empty file";
    QTest::newRow("manifest is empty") << "manifest-empty" << "d.bin.json is not a manifest this program can read";
}

void TestFileDigest::checkRefusesWhatItCannotRead()
{
    // None of these may wait on its input, run through an endless device or
    // say that nothing is as recorded.
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("d.bin");
    const QString manifest = path + ".json";
    const QByteArray bytes = megabytePattern().left(70000);
    write(path, bytes);
    write(manifest, manifestOf(bytes));
    if (setup == "manifest-fifo" || setup == "file-fifo") {
        const QString fifo = setup == "file-fifo" ? path : manifest;
        // mkfifo() fails on an existing path, so the regular file has to go first.
        QVERIFY(QFile::remove(fifo));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    } else if (setup == "file-zero") {
        QVERIFY(QFile::remove(path));
        // This makes a symbolic link, so the check must judge what the link leads to, not the link
        // itself.
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (setup == "manifest-folder") {
        QVERIFY(QFile::remove(manifest));
        QVERIFY(QDir().mkpath(manifest));
    } else if (setup == "manifest-huge") {
        QFile file(manifest);
        // ReadWrite keeps the valid JSON at the start, and resize() then extends the file to one
        // byte over the limit.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(ManifestSizeLimit + 1));
    } else if (setup == "records-empty") {
        // File and manifest agree here, yet the expected status is Unreadable: a manifest of
        // nothing must not count as a match.
        write(path, QByteArray());
        write(manifest, manifestOf(QByteArray()));
    } else if (setup == "manifest-empty") {
        write(manifest, QByteArray());
    }
    QElapsedTimer clock;
    clock.start();
    const ManifestCheck check = checkAgainstManifest(path);
    // Reached only once the check has returned, so this bound catches a slow answer.
    QVERIFY(clock.elapsed() < 5000);
    if (reason.isEmpty()) {
        QCOMPARE(check.status, ManifestCheck::Status::Same);
        return;
    }
    QCOMPARE(check.status, ManifestCheck::Status::Unreadable);
    // A substring match, so the reported reason may carry more text, such as the folder's path.
    QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
}

void TestFileDigest::manifestReaderTakesOnlyWellFormedBlocks_data()
{
    QTest::addColumn<QByteArray>("blocks");
    QTest::addColumn<bool>("taken");
    const QByteArray sha = "\"" + QByteArray(64, 'a') + "\"";
    // The second block starts at 16, exactly where the first ends (0 + 16). It is placed by chip
    // and block instead of an address, so both forms must be accepted in one manifest.
    QTest::newRow("in order") << "[{\"address\":\"0x0\",\"offset\":0,\"size\":16,\"sha256\":" + sha
                                     + "},{\"chip\":1,\"block\":2,\"offset\":16,\"size\":16,\"sha256\":" + sha + "}]"
                              << true;
    // The first block ends at 16 but the second starts at 8.
    QTest::newRow("overlapping") << "[{\"address\":\"0x0\",\"offset\":0,\"size\":16,\"sha256\":" + sha
                                        + "},{\"address\":\"0x8\",\"offset\":8,\"size\":16,\"sha256\":" + sha + "}]"
                                 << false;
    // Offset and size whose sum wraps round to 0 must not pass for ordered.
    QTest::newRow("wrapping") << "[{\"address\":\"0x0\",\"offset\":9007199254740000,\"size\":9007199254740000,"
                                   "\"sha256\":" + sha + "},{\"address\":\"0x0\",\"offset\":0,\"size\":1,\"sha256\":" + sha + "}]"
                              << false;
    // Valid hex, but it decodes to 2 bytes instead of 32.
    QTest::newRow("short digest") << QByteArray("[{\"address\":\"0x0\",\"offset\":0,\"size\":16,\"sha256\":\"abcd\"}]") << false;
    QTest::newRow("size 0") << "[{\"address\":\"0x0\",\"offset\":0,\"size\":0,\"sha256\":" + sha + "}]" << false;
    QTest::newRow("address not a number") << "[{\"address\":\"zz\",\"offset\":0,\"size\":1,\"sha256\":" + sha + "}]"
                                          << false;
}

void TestFileDigest::manifestReaderTakesOnlyWellFormedBlocks()
{
    QFETCH(QByteArray, blocks);
    QFETCH(bool, taken);
    // The size of 32 is the sum of the two 16-byte blocks in the accepted row.
    const QByteArray text = "{\"schema\":1,\"size\":32,\"sha256\":\"" + QByteArray(64, 'b') + "\",\"blocks\":" + blocks + "}";
    ManifestRecord record;
    QCOMPARE(parseManifest(text, &record), taken);
    if (taken) {
        QCOMPARE(record.size, std::uint64_t(32));
        QCOMPARE(record.blocks.size(), std::size_t(2));
        QCOMPARE(record.blocks[1].chip, 1);
        // The block number 2 lands in the field that also has to serve blocks given by address.
        QCOMPARE(record.blocks[1].where, 2u);
        // Sixty-four 'a' digits decode to 32 bytes of 0xAA.
        QCOMPARE(record.blocks[1].sha256, QByteArray(32, char(0xAA)));
    }
}

// No application object is created; nothing in these tests needs an event loop.
QTEST_APPLESS_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
