// The pieces a verify and a manifest are made of: the block comparison with
// its per-line tally, and the per-block digests taken as a file streams by
// in pieces that do not line up with the blocks.
#include "jobs/BlockCompare.h"
#include "jobs/DumpManifest.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

class TestVerifyParts : public QObject
{
    Q_OBJECT

private slots:
    void comparisonCountsBytesBitsAndLines_data();
    void comparisonCountsBytesBitsAndLines();
    void blockDigestsIgnoreHowTheBytesArrive_data();
    void blockDigestsIgnoreHowTheBytesArrive();
};

void TestVerifyParts::comparisonCountsBytesBitsAndLines_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("offset");   // of the changed byte in the block
    QTest::addColumn<int>("flip");     // bits flipped there
    QTest::addColumn<int>("line");     // the data line of bit 0 of the byte
    QTest::newRow("8-bit bus, even byte") << false << 0x10 << 0x01 << 0;
    QTest::newRow("8-bit bus, odd byte") << false << 0x11 << 0x80 << 0;
    QTest::newRow("16-bit bus, even byte") << true << 0x10 << 0x04 << 0;
    QTest::newRow("16-bit bus, odd byte rides D8-D15") << true << 0x11 << 0x04 << 8;
    QTest::newRow("several bits") << true << 0x3 << 0x0f << 8;
}

void TestVerifyParts::comparisonCountsBytesBitsAndLines()
{
    QFETCH(bool, wide);
    QFETCH(int, offset);
    QFETCH(int, flip);
    QFETCH(int, line);
    const QByteArray expected(256, char(0x5a));
    QByteArray actual = expected;
    actual[offset] = char(actual.at(offset) ^ flip);

    VerifyReport report;
    QCOMPARE(compareBlock(report, 0, 0x1000, expected.constData(), expected.constData(), 256, 0x1000, wide).bytes,
             0u);
    const BlockDifference d =
        compareBlock(report, 0, 0x1000, expected.constData(), actual.constData(), 256, 0x1000, wide);
    QCOMPARE(d.bytes, 1u);
    QCOMPARE(int(d.bits), qPopulationCount(quint32(flip)));
    QCOMPARE(d.firstAddress, std::uint32_t(0x1000 + offset));
    QCOMPARE(int(d.expected ^ d.actual), flip);
    QCOMPARE(report.blocksCompared, 2u);
    QCOMPARE(report.blocksDiffering, 1u);
    QCOMPARE(report.blocks.size(), std::size_t(1));
    for (int bit = 0; bit < 8; ++bit) {
        const bool flipped = flip & (1 << bit);
        // 0x5a: the bit reads high where the file holds 0, low where it holds 1.
        const bool wasSet = 0x5a & (1 << bit);
        QCOMPARE(report.readHigh[std::size_t(line + bit)], std::uint64_t(flipped && !wasSet));
        QCOMPARE(report.readLow[std::size_t(line + bit)], std::uint64_t(flipped && wasSet));
    }
}

void TestVerifyParts::blockDigestsIgnoreHowTheBytesArrive_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("pieces across block ends") << 777;
    QTest::newRow("whole file at once") << (1 << 20);
}

void TestVerifyParts::blockDigestsIgnoreHowTheBytesArrive()
{
    QFETCH(int, piece);
    QByteArray data(0x3000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + (i >> 8));
    // Blocks with a gap before, between and after them.
    DumpManifest manifest;
    manifest.addBlock(0, 0x100, 0x100, 0x800);
    manifest.addBlock(0, 0x1000, 0x1000, 0x1000);
    manifest.addBlock(0, 0x2000, 0x2000, 0x400);
    manifest.addBlock(0, 0x2400, 0x2400, 0x2000); // the file ends inside it
    for (int at = 0; at < data.size(); at += piece)
        manifest.feed(std::uint64_t(at), data.constData() + at, std::uint64_t(qMin(piece, int(data.size()) - at)));
    const auto &blocks = manifest.blocks();
    QCOMPARE(blocks.size(), std::size_t(4));
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(blocks[i].sha256, QCryptographicHash::hash(data.mid(int(blocks[i].offset), int(blocks[i].size)),
                                                            QCryptographicHash::Sha256));
    QVERIFY(blocks[3].sha256.isEmpty());

    // Written beside the file, the manifest checks it as the same; the
    // unfinished block is left out of it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    FileDigest whole;
    whole.add(data);
    FileError error;
    QVERIFY(manifest.write(whole.record(path), &error));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".json.part")));
    ManifestCheck check = checkAgainstManifest(path);
    QCOMPARE(check.status, ManifestCheck::Status::Same);

    // A byte outside every block changes the file, but names no block.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(0x50);
    file.write("?");
    file.close();
    check = checkAgainstManifest(path);
    QCOMPARE(check.status, ManifestCheck::Status::Changed);
    QVERIFY(check.changedBlocks.empty());
}

QTEST_GUILESS_MAIN(TestVerifyParts)
#include "tst_verifyparts.moc"
