// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The pieces a verify and a manifest are made of: the block comparison with
// its per-line tally, and the per-block digests taken as a file streams by
// in pieces that do not line up with the blocks.
#include "results/BlockCompare.h"
#include "files/DumpManifest.h"
#include "results/LineHints.h"
#include "results/RepeatedReads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

// Checks four helpers against small inputs whose right answer can be worked out by hand: the block
// comparison, the hints drawn from per-line tallies, the vote over repeated reads, and the
// manifest with its digests. Most inputs come from a table of rows, where a row holds both the
// fault to plant and the result it must give. The test plants the fault in a buffer, a report or a
// file in a temporary directory, calls the helper and compares. The tests share no state, so they
// may run in any order.
class TestVerifyParts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the
    // table, then the other runs once per row. Renaming one without the other breaks the pair.
    void comparisonCountsBytesBitsAndLines_data();
    void comparisonCountsBytesBitsAndLines();
    void blockDigestsIgnoreHowTheBytesArrive_data();
    void blockDigestsIgnoreHowTheBytesArrive();
    void lineHintsFollowThePattern_data();
    void lineHintsFollowThePattern();
    void repeatedReadsKeepTheMajority_data();
    void repeatedReadsKeepTheMajority();
    // Has no _data partner, so it runs once and builds its cases itself.
    void unstableBitsOnOneLineNameIt();
    void manifestReplacesOnlyAManifest_data();
    void manifestReplacesOnlyAManifest();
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
    // A block compared with itself must raise blocksCompared alone. Together with the next call on
    // the same report this gives 2 compared, 1 differing and one stored entry.
    QCOMPARE(compareBlock(report, 0, 0x1000, expected.constData(), expected.constData(), 256, 0x1000, wide).bytes,
             0u);
    const BlockDifference d =
        compareBlock(report, 0, 0x1000, expected.constData(), actual.constData(), 256, 0x1000, wide);
    QCOMPARE(d.bytes, 1u);
    QCOMPARE(int(d.bits), qPopulationCount(quint32(flip)));
    QCOMPARE(d.firstAddress, std::uint32_t(0x1000 + offset));
    // XOR of the two reported bytes gives back the flip, so this holds only if both were taken at
    // the changed offset.
    QCOMPARE(int(d.expected ^ d.actual), flip);
    QCOMPARE(report.blocksCompared, 2u);
    QCOMPARE(report.blocksDiffering, 1u);
    QCOMPARE(report.blocks.size(), std::size_t(1));
    // Walks the eight lines the changed byte rides on. A flipped bit must count once, in one
    // direction, and an untouched bit must leave both tallies at 0.
    for (int bit = 0; bit < 8; ++bit) {
        const bool flipped = flip & (1 << bit);
        // 0x5a: the bit reads high where the file holds 0, low where it holds 1.
        const bool wasSet = 0x5a & (1 << bit);
        QCOMPARE(report.readHigh[std::size_t(line + bit)], std::uint64_t(flipped && !wasSet));
        QCOMPARE(report.readLow[std::size_t(line + bit)], std::uint64_t(flipped && wasSet));
    }
}

// The piece sizes cover the extremes: 1 never spans a block end, 777 divides neither the blocks
// nor the file, and 1 << 20 exceeds the 0x3000 bytes, so a single feed crosses all the blocks.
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
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring pages differ, so a
    // digest taken over the wrong page does not match by chance.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + (i >> 8));
    // Blocks with a gap before, between and after them.
    DumpManifest manifest;
    manifest.addBlock(0, 0x100, 0x100, 0x800);
    manifest.addBlock(0, 0x1000, 0x1000, 0x1000);
    manifest.addBlock(0, 0x2000, 0x2000, 0x400);
    manifest.addBlock(0, 0x2400, 0x2400, 0x2000); // the file ends inside it
    // qMin trims the last piece to what is left: with 777, fifteen full pieces reach 11655 and the
    // sixteenth carries 633 bytes.
    for (int at = 0; at < data.size(); at += piece)
        manifest.feed(std::uint64_t(at), data.constData() + at, std::uint64_t(qMin(piece, int(data.size()) - at)));
    const auto &blocks = manifest.blocks();
    QCOMPARE(blocks.size(), std::size_t(4));
    // The first three blocks lie wholly inside the file, so their digests must equal a hash taken
    // over the same range in one go.
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(blocks[i].sha256, QCryptographicHash::hash(data.mid(int(blocks[i].offset), int(blocks[i].size)),
                                                            QCryptographicHash::Sha256));
    // The fourth block runs from 0x2400 to 0x4400 but the data ends at 0x3000. Its digest stays
    // empty rather than covering half a block.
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
    QCOMPARE(manifest.write(whole.record(path), &error), DumpManifest::Written::Yes);
    // No .part file may remain beside the dump after a successful write.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".json.part")));
    ManifestCheck check = checkAgainstManifest(path);
    QCOMPARE(check.status, ManifestCheck::Status::Same);

    // A byte outside every block changes the file, but names no block.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // 0x50 lies before the first block, which starts at 0x100. The byte there is 0x50 * 7 cut to 8
    // bits, 0x30, so writing '?' (0x3f) does change it.
    file.seek(0x50);
    file.write("?");
    file.close();
    check = checkAgainstManifest(path);
    QCOMPARE(check.status, ManifestCheck::Status::Changed);
    QVERIFY(check.changedBlocks.empty());
}

// Wrong bits per line: line, read as 1 where 0 was due, read as 0 where 1 was.
using Tally = QList<std::array<int, 3>>;

// The rows pin both sides of the rules: a one-way count of 50 names a stuck line while 15 does
// not, and a fault seen on all lines names none, since that points to other contents rather than
// to a contact.
void TestVerifyParts::lineHintsFollowThePattern_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<Tally>("tally");
    QTest::addColumn<QStringList>("hints"); // without the closing advice

    QTest::newRow("D3 stuck at 1") << 8 << Tally{{3, 4000, 0}} << QStringList{"Data line D3 stuck at 1?"};
    QTest::newRow("D12 stuck at 0 on a 16-bit bus")
        << 16 << Tally{{12, 0, 900}} << QStringList{"Data line D12 stuck at 0?"};
    QTest::newRow("two lines stuck, one each way")
        << 16 << Tally{{1, 50, 0}, {9, 0, 70}} << QStringList{"Data line D1 stuck at 1?", "Data line D9 stuck at 0?"};
    QTest::newRow("a loose contact on D2: both ways")
        << 8 << Tally{{2, 40, 35}} << QStringList{"The differences are all on data line(s) D2: a loose contact?"};
    QTest::newRow("one flipped bit names no line") << 8 << Tally{{5, 0, 1}} << QStringList{};
    QTest::newRow("a stuck line with too little evidence") << 8 << Tally{{5, 15, 0}} << QStringList{};
    QTest::newRow("an erased chip against an image: every line reads 1")
        << 8 << Tally{{0, 99, 0}, {1, 99, 0}, {2, 99, 0}, {3, 99, 0}, {4, 99, 0}, {5, 99, 0}, {6, 99, 0}, {7, 99, 0}}
        << QStringList{};
    QTest::newRow("another image: every line both ways")
        << 8 << Tally{{0, 9, 9}, {1, 9, 9}, {2, 9, 9}, {3, 9, 9}, {4, 9, 9}, {5, 9, 9}, {6, 9, 9}, {7, 9, 9}}
        << QStringList{};
    // D3 alone with these counts would be called stuck. Two stray bits on D6 are enough to drop
    // that claim and list both lines instead.
    QTest::newRow("a stuck line among noise on others is no stuck line")
        << 8 << Tally{{3, 4000, 0}, {6, 1, 1}}
        << QStringList{"The differences are all on data line(s) D3, D6: a loose contact?"};
}

void TestVerifyParts::lineHintsFollowThePattern()
{
    QFETCH(int, lines);
    // The alias is needed here: the comma inside the array type would otherwise split the
    // arguments of the QFETCH macro.
    QFETCH(Tally, tally);
    QFETCH(QStringList, hints);
    VerifyReport report;
    // Lines absent from the tally keep the counts of a fresh report, so a row lists just the lines
    // with wrong bits.
    for (const auto &[line, high, low] : tally) {
        report.readHigh[std::size_t(line)] = std::uint64_t(high);
        report.readLow[std::size_t(line)] = std::uint64_t(low);
    }
    QStringList found = dataLineHints(report, lines);
    if (!hints.isEmpty()) {
        // Any hint is followed by one closing line of advice, hence the extra entry. The size is
        // checked first because takeLast() needs a non-empty list. With no hints expected, the
        // advice must be absent too.
        QVERIFY(found.size() == hints.size() + 1);
        QVERIFY(found.takeLast().contains(QStringLiteral("self-test")));
    }
    QCOMPARE(found, hints);
}

// A chunk of 64 bytes; each read gives the true bytes with the flips of its
// row applied (byte offset, bits), the last row repeating for any re-read.
using Flips = QList<QList<QPair<int, int>>>;

// The changes column counts the reads that went against the kept bit, not the switches from one
// read to the next: true, flipped, true, true switches twice but expects 1.
void TestVerifyParts::repeatedReadsKeepTheMajority_data()
{
    QTest::addColumn<int>("reads");
    QTest::addColumn<Flips>("flips");
    QTest::addColumn<int>("expectedReads"); // reads taken, re-reads included
    QTest::addColumn<bool>("unstable");
    QTest::addColumn<bool>("majorityIsTrue"); // the kept bytes are the true ones
    QTest::addColumn<bool>("noReadAgreed");
    QTest::addColumn<int>("changes"); // of bit 3 at offset 9, when unstable

    // With a single read there is nothing to vote against: the flipped byte is kept and the
    // outcome is still stable.
    QTest::newRow("one read takes one read") << 1 << Flips{{{9, 0x08}}} << 1 << false << false << false << 0;
    QTest::newRow("three equal reads") << 3 << Flips{{}} << 3 << false << true << false << 0;
    // 2:1 is no clear majority: re-read until two votes ahead.
    QTest::newRow("one of three reads flipped")
        << 3 << Flips{{}, {{9, 0x08}}, {}} << 4 << true << true << false << 1;
    // The votes go 1:1, 2:1, 3:1, and reading stops at the fourth read with a lead of two.
    QTest::newRow("two reads that differ: up to four more")
        << 2 << Flips{{{9, 0x08}}, {}} << 4 << true << true << false << 1;
    // Never gets two votes ahead, so reading ends at 2 + 4 = 6 with 3:3. The tie keeps the flipped
    // bit here, so the result is not the true data.
    QTest::newRow("flipping on every other read: four more and a tie")
        << 2 << Flips{{{9, 0x08}}, {}, {{9, 0x08}}, {}, {{9, 0x08}}, {}} << 6 << true << false << false << 3;
    // Each read wrong somewhere else: the vote is right, but no read gave it.
    QTest::newRow("every read differs")
        << 3 << Flips{{{1, 0x01}}, {{2, 0x02}}, {{3, 0x04}}, {{4, 0x10}}} << 4 << true << true << true << 0;
}

void TestVerifyParts::repeatedReadsKeepTheMajority()
{
    QFETCH(int, reads);
    QFETCH(Flips, flips);
    QFETCH(int, expectedReads);
    QFETCH(bool, unstable);
    QFETCH(bool, majorityIsTrue);
    QFETCH(bool, noReadAgreed);
    QFETCH(int, changes);

    QByteArray truth(64, Qt::Uninitialized);
    for (int i = 0; i < truth.size(); ++i)
        truth[i] = char(i * 37);
    int taken = 0;
    RepeatedReader reader(std::uint32_t(reads), false);
    QByteArray kept(64, char(0));
    UnstableChunk found;
    const RepeatedReader::Outcome outcome =
        reader.read(kept.data(), 64, [&](char *into) {
            std::memcpy(into, truth.constData(), 64);
            // Clamping the index to the last row lets a short table serve any number of re-reads:
            // in a three-row case the fourth read uses row 2 again.
            for (const auto &[at, bits] : flips.at(std::min<int>(taken, int(flips.size()) - 1)))
                into[at] = char(into[at] ^ bits);
            // Counts after the row was picked, so the first read uses row 0; re-reads are counted
            // as well.
            ++taken;
            return true;
        }, 0x4000, found);
    QCOMPARE(taken, expectedReads);
    QCOMPARE(outcome, unstable ? RepeatedReader::Outcome::Unstable : RepeatedReader::Outcome::Stable);
    QCOMPARE(kept == truth, majorityIsTrue);
    if (!unstable)
        return;
    QCOMPARE(found.reads, std::uint32_t(expectedReads));
    QCOMPARE(found.noReadAgreed, noReadAgreed);
    QVERIFY(!found.bits.empty());
    // A row with changes at 0 flips several places, so the single-bit checks below would not fit
    // it.
    if (changes > 0) {
        QCOMPARE(found.bits.size(), std::size_t(1));
        // The address passed to read() is the start of the chunk: 0x4000 plus offset 9.
        QCOMPARE(found.bits[0].address, 0x4009u);
        QCOMPARE(int(found.bits[0].bit), 3);
        QCOMPARE(int(found.bits[0].changes), changes);
        QCOMPARE(found.lineBits[3], 1u);
    }

    // A read cut short stops the chunk.
    RepeatedReader cut(3, false);
    int calls = 0;
    // The callback succeeds once and then fails. Of the three reads asked for, the third must not
    // be tried.
    QCOMPARE(cut.read(kept.data(), 64, [&](char *) { return ++calls < 2; }, 0, found),
             RepeatedReader::Outcome::Stopped);
    QCOMPARE(calls, 2);
}

// The three cases share one tally and differ in spread: 40 changes on D5 over six chunks name the
// line, the same 40 within one chunk do not, and changes on all eight lines do not either.
void TestVerifyParts::unstableBitsOnOneLineNameIt()
{
    // Many places, one line: a contact. One place: a cell, no line.
    ReadStability spread;
    spread.reads = 3;
    spread.unstableChunks = 6;
    spread.lineChanges[5] = 40;
    QStringList hints = unstableLineHints(spread, 8);
    QCOMPARE(hints.size(), 2);
    QCOMPARE(hints[0], QString("Bits changed between reads only on data line(s) D5: a loose contact?"));

    ReadStability cell = spread;
    cell.unstableChunks = 1;
    QVERIFY(unstableLineHints(cell, 8).isEmpty());

    ReadStability everywhere = spread;
    // Also overwrites the 40 on D5, so all eight lines end up equal.
    for (std::size_t line = 0; line < 8; ++line)
        everywhere.lineChanges[line] = 20;
    QVERIFY(unstableLineHints(everywhere, 8).isEmpty());
}

// What decides is a schema key in a top-level JSON object, whatever its number. Anything else that
// can be read as a file is taken as the user's and kept, even an empty file.
void TestVerifyParts::manifestReplacesOnlyAManifest_data()
{
    QTest::addColumn<QByteArray>("before"); // at NAME.json; "-": nothing, "/": a folder
    QTest::addColumn<int>("written");       // DumpManifest::Written
    QTest::newRow("nothing there") << QByteArray("-") << int(DumpManifest::Written::Yes);
    QTest::newRow("an older manifest") << QByteArray("{\"schema\": 1, \"size\": 3}") << int(DumpManifest::Written::Yes);
    QTest::newRow("a manifest of a later schema") << QByteArray("{\"schema\": 2}") << int(DumpManifest::Written::Yes);
    QTest::newRow("JSON of the user's") << QByteArray("{\"size\": 3}") << int(DumpManifest::Written::Kept);
    // The key sits in an object inside an array, not at the top level, so it does not count.
    QTest::newRow("an array") << QByteArray("[{\"schema\": 1}]") << int(DumpManifest::Written::Kept);
    QTest::newRow("text") << QByteArray("schema: mine") << int(DumpManifest::Written::Kept);
    QTest::newRow("empty") << QByteArray("") << int(DumpManifest::Written::Kept);
    QTest::newRow("a folder") << QByteArray("/") << int(DumpManifest::Written::Failed);
}

void TestVerifyParts::manifestReplacesOnlyAManifest()
{
    QFETCH(QByteArray, before);
    QFETCH(int, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    const QString manifestPath = DumpManifest::pathOf(path);
    if (before == "/") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("f.bin.json")));
    } else if (before != "-") {
        QFile file(manifestPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    FileDigest digest;
    digest.add(QByteArray("abc"));
    // The 2 is the chip this manifest belongs to; it is matched against the first number of the
    // failures below, so block 9 stays and block 7 of chip 1 is dropped.
    DumpManifest manifest(2);
    manifest.setBadBlocks({JobFailure{1, 7, JobFailureKind::Erase}, JobFailure{2, 9, JobFailureKind::Program}});
    FileError error;
    // f.bin itself is never created: the manifest is written from the digest record and the path
    // alone.
    QCOMPARE(int(manifest.write(digest.record(path), &error)), written);
    QVERIFY(!QFileInfo::exists(manifestPath + QStringLiteral(".part")));
    QFile file(manifestPath);
    if (written == int(DumpManifest::Written::Failed)) {
        // The error must name the manifest, which could not be written, and not the dump.
        QCOMPARE(error.path, manifestPath);
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    if (written == int(DumpManifest::Written::Kept)) {
        // Kept means byte for byte untouched.
        QCOMPARE(after, before);
        return;
    }
    const QJsonObject json = QJsonDocument::fromJson(after).object();
    QCOMPARE(json.value(QStringLiteral("sha256")).toString().toLatin1(),
             QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
    // The bad blocks of its own chip only.
    QCOMPARE(json.value(QStringLiteral("bad_blocks")).toArray(), QJsonArray{9});
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestVerifyParts)
#include "tst_verifyparts.moc"
