// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/BchCodec.h"
#include "chips/EccLayout.h"

#include <QtTest>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The generator is passed by reference and moves on, so successive calls give different pages
// while the whole sequence stays repeatable.
Bytes randomData(std::mt19937 &rng, std::size_t length)
{
    Bytes data(length);
    for (std::uint8_t &b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

EccLayout layoutNamed(const QString &name, std::uint32_t data, std::uint32_t spare)
{
    EccLayout layout;
    QString error;
    if (!eccLayoutByName(name, data, spare, layout, &error))
        qFatal("%s", qPrintable(error));
    return layout;
}

// The rows of a data function use this, so a fault in their JSON ends the program with the
// parser's message instead of failing one row.
EccLayout layoutFrom(const char *json, std::uint32_t data, std::uint32_t spare)
{
    EccLayout layout;
    QString error;
    if (!layoutFromJson(json, data, spare, layout, &error))
        qFatal("%s", qPrintable(error));
    return layout;
}

// Flips `count` bits of step `step`'s data in a raw page.
void flipInStep(Bytes &raw, const EccLayout &layout, std::uint32_t step, int count)
{
    for (int i = 0; i < count; ++i) {
        // The offsets run 5, 42, 79 and so on, wrapped at the step's end. Since 37 is odd, no
        // offset comes twice within a step whose size is a power of two until every byte was hit,
        // so no flip undoes another.
        const std::uint32_t offset = layout.stepOffset(step) + static_cast<std::uint32_t>(37 * i + 5) % layout.stepBytes;
        raw[offset] ^= static_cast<std::uint8_t>(1u << (i % 8));
    }
}

} // namespace

// Lets a layout travel through a test table's column. It has to stand outside any namespace and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(EccLayout)

class TstEccLayout : public QObject
{
    Q_OBJECT

private slots:
    // Where Linux's software BCH keeps its codes, for the common geometries.
    void linuxBchPlacement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("spare");
        QTest::addColumn<int>("codeBytes");
        QTest::addColumn<int>("firstPosition");
        QTest::addColumn<int>("lastPosition");
        // Four steps of 512 bytes with 7 code bytes each take 28 bytes at the end of the spare
        // area: 64 - 28 = 36 is the first position, 63 the last.
        QTest::newRow("bch:4 2048+64") << "bch:4" << 2048 << 64 << 7 << 36 << 63;
        // Four codes of 13 bytes take 52, and 64 - 52 = 12.
        QTest::newRow("bch:8 2048+64") << "bch:8" << 2048 << 64 << 13 << 12 << 63;
        // Eight steps here, so 104 code bytes, and 224 - 104 = 120.
        QTest::newRow("bch:8 4096+224") << "bch:8" << 4096 << 224 << 13 << 120 << 223;
        // Steps of 1024 bytes make four codes of 28 bytes, 112 in all, which fill the second half
        // of the 224.
        QTest::newRow("bch:16:1024 4096+224") << "bch:16:1024" << 4096 << 224 << 28 << 112 << 223;
        QTest::newRow("bch:1 512+16, around the mark") << "bch:1" << 512 << 16 << 2 << 0 << 1;
        // Seven code bytes spread over positions 0 to 8 leave two of the nine free. The loop in
        // the test checks that the mark is not among those used.
        QTest::newRow("bch:4 512+16, around the mark") << "bch:4" << 512 << 16 << 7 << 0 << 8;
    }
    void linuxBchPlacement()
    {
        QFETCH(QString, name);
        QFETCH(int, data);
        QFETCH(int, spare);
        QFETCH(int, codeBytes);
        QFETCH(int, firstPosition);
        QFETCH(int, lastPosition);
        const EccLayout layout = layoutNamed(name, data, spare);
        QCOMPARE(QString::fromLatin1(layout.name), name);
        QCOMPARE(layout.codeBytes, std::uint32_t(codeBytes));
        // Positions count from the start of the spare area, while badBlockOffset counts from the
        // start of the page. That is why dataBytes is added before the two are compared.
        QCOMPARE(layout.positions.front(), std::uint32_t(firstPosition));
        QCOMPARE(layout.positions.back(), std::uint32_t(lastPosition));
        // Nothing lands on the bad-block mark.
        for (std::uint32_t p : layout.positions)
            QVERIFY(layout.dataBytes + p != layout.badBlockOffset);
        // An erased page is what Linux writes for data of all 0xFF.
        const Bytes ones(layout.dataBytes, 0xFF);
        // The buffer starts as zeros, so encodePage has to write every byte, the spare bytes that
        // hold no code included, for the 0xFF check to pass.
        Bytes raw(layout.rawPageBytes());
        encodePage(layout, ones.data(), raw.data());
        QVERIFY(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0xFF; }));
        const PageEcc ecc = checkPage(layout, raw.data());
        QVERIFY(ecc.erased);
        QCOMPARE(ecc.state, PageEcc::State::Clean);
    }

    void namesAndGeometriesThatDoNotFitAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("spare");
        QTest::addColumn<QString>("error");
        // Sixteen bits at 13 code bits each make 26 bytes a step, and four steps need 104 bytes
        // where the spare area has 64.
        QTest::newRow("too strong for the spare") << "bch:16" << 2048 << 64 << "code bytes do not fit";
        QTest::newRow("step larger than the page") << "bch:4:1024" << 512 << 16 << "do not divide";
        QTest::newRow("no such code") << "reed-solomon" << 2048 << 64 << "no ECC layout is named";
        QTest::newRow("no Hamming for 4 KiB pages") << "hamming" << 4096 << 224 << "no Hamming layout";
        QTest::newRow("no strength") << "bch:0" << 2048 << 64 << "no BCH code corrects 0 bits";
    }
    void namesAndGeometriesThatDoNotFitAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(int, data);
        QFETCH(int, spare);
        QFETCH(QString, error);
        EccLayout layout;
        QString message;
        QVERIFY(!eccLayoutByName(name, data, spare, layout, &message));
        // Matching part of the message makes sure the layout was refused for the reason the row is
        // about and not for some other fault.
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    // Every kind of layout: a page written through it reads back clean,
    // gives back its data, and flips up to the strength in any step are
    // set right while one more is not.
    void pagesRoundTripAndFlipsAreCorrected_data()
    {
        QTest::addColumn<EccLayout>("layout");
        QTest::newRow("hamming-2048") << layoutNamed("hamming", 2048, 64);
        QTest::newRow("bch:4") << layoutNamed("bch:4", 2048, 64);
        QTest::newRow("bch:8 4K") << layoutNamed("bch:8", 4096, 224);
        QTest::newRow("bch:24:1024 8K") << layoutNamed("bch:24:1024", 8192, 448);
        QTest::newRow("file: interleaved, lsb first") << layoutFrom(
            R"({"name": "soc", "ecc": "bch", "strength": 8, "step": 512, "placement": "interleaved",
                "bit_order": "lsb", "erased_mask": false})", 2048, 64);
        // The code itself takes 7 bytes at this strength, as in the placement table, so 8 leaves
        // one byte of padding after each code.
        QTest::newRow("file: spare from offset 4, padded codes") << layoutFrom(
            R"({"ecc": "bch", "strength": 4, "placement": "spare", "code_offset": 4, "code_bytes": 8})", 2048, 64);
    }
    void pagesRoundTripAndFlipsAreCorrected()
    {
        QFETCH(EccLayout, layout);
        // The seed depends on the layout alone, so a failing row fails with the same data again.
        std::mt19937 rng(layout.strength * 31 + layout.stepBytes);
        const Bytes data = randomData(rng, layout.dataBytes);
        Bytes raw(layout.rawPageBytes());
        encodePage(layout, data.data(), raw.data());
        QCOMPARE(checkPage(layout, raw.data()).state, PageEcc::State::Clean);
        Bytes back(layout.dataBytes);
        extractPageData(layout, raw.data(), back.data());
        QCOMPARE(back, data);

        const int t = static_cast<int>(layout.strength);
        Bytes read = raw;
        flipInStep(read, layout, 0, t);
        flipInStep(read, layout, layout.steps() - 1, 1);
        // Starts as a copy of the damaged page and must end equal to the page as written, code
        // bytes included.
        Bytes repaired = read;
        PageEcc ecc = checkPage(layout, read.data(), repaired.data());
        QCOMPARE(ecc.state, PageEcc::State::Corrected);
        // Counts steps, not bits: t flips in the first step and one in the last make 2. With bch:8
        // that is nine repaired bits but still 2.
        QCOMPARE(ecc.corrected, std::uint32_t(t == 1 && layout.steps() == 1 ? 1 : 2));
        QCOMPARE(ecc.maxFlips, std::uint32_t(t));
        QVERIFY(ecc.hasFlip);
        QCOMPARE(repaired, raw);

        if (t > 1) { // one Hamming step cannot tell two flips from garbage reliably enough to test
            read = raw;
            // One flip too many, all in the second step. The other steps are untouched, so exactly
            // one is uncorrectable.
            flipInStep(read, layout, 1, t + 1);
            ecc = checkPage(layout, read.data());
            QCOMPARE(ecc.state, PageEcc::State::Uncorrectable);
            QCOMPARE(ecc.uncorrectable, std::uint32_t(1));
        }
    }

    void erasedStepsWithFlipsAreErased()
    {
        const EccLayout layout = layoutNamed("bch:8", 2048, 64);
        Bytes raw(layout.rawPageBytes(), 0xFF);
        // Each of these three bytes has a single zero bit. Byte 100 lies in the first 512-byte
        // step and byte 700 in the second. Byte 2050 is spare position 2, ahead of the first code
        // byte at position 12.
        raw[100] = 0xFE;
        raw[700] = 0x7F;
        raw[2050] = 0xEF; // in the spare area, no code byte
        Bytes repaired = raw;
        const PageEcc ecc = checkPage(layout, raw.data(), repaired.data());
        QCOMPARE(ecc.state, PageEcc::State::Corrected);
        // The reported offset is that of the first flip in the page.
        QCOMPARE(ecc.flipOffset, std::uint32_t(100));
        QVERIFY(std::all_of(repaired.begin(), repaired.begin() + 2048, [](std::uint8_t b) { return b == 0xFF; }));
        // Too many zeros in a step is damage, not an erased step.
        for (int i = 0; i < 9; ++i)
            raw[10 + i] = 0xFE;
        // With the zero bit at byte 100 the first step now has ten, more than the eight this code
        // can correct.
        QCOMPARE(checkPage(layout, raw.data()).state, PageEcc::State::Uncorrectable);
    }

    void layoutFilesWithFaultsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << QByteArray("{ecc: bch") << "not a JSON object";
        QTest::newRow("unknown code") << QByteArray(R"({"ecc": "rs"})") << "\"ecc\" must be";
        QTest::newRow("no strength") << QByteArray(R"({"ecc": "bch"})") << "\"strength\"";
        // Three steps of 600 bytes cover 1800 of the 2048, so the page cannot be divided evenly.
        QTest::newRow("step not dividing") << QByteArray(R"({"ecc": "bch", "strength": 4, "step": 600})") << "\"step\"";
        // Starting at 40 leaves 24 bytes of the spare area, fewer than the codes need.
        QTest::newRow("codes past the spare") << QByteArray(R"({"ecc": "bch", "strength": 4, "placement": "spare", "code_offset": 40})")
                                              << "\"code_offset\"";
        QTest::newRow("bad placement") << QByteArray(R"({"ecc": "bch", "strength": 4, "placement": "middle"})") << "\"placement\"";
        QTest::newRow("bad bit order") << QByteArray(R"({"ecc": "bch", "strength": 4, "bit_order": "both"})") << "\"bit_order\"";
        // Spare positions run from 0 to 63, so 64 is the first one outside.
        QTest::newRow("marker outside") << QByteArray(R"({"ecc": "bch", "strength": 4, "bad_block_marker": 64})") << "\"bad_block_marker\"";
    }
    void layoutFilesWithFaultsAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        EccLayout layout;
        QString message;
        QVERIFY(!layoutFromJson(json, 2048, 64, layout, &message));
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    // Pages written with one layout are told apart from every other
    // built-in layout of the geometry.
    void theWritingLayoutScoresBest()
    {
        for (const char *writer : {"hamming", "bch:1", "bch:4", "bch:8", "bch:4:1024"}) {
            const EccLayout layout = layoutNamed(QString::fromLatin1(writer), 2048, 64);
            std::mt19937 rng(7);
            Bytes pages;
            for (int p = 0; p < 24; ++p) {
                Bytes raw(layout.rawPageBytes(), 0xFF);
                // Pages 3, 7, 11, 15, 19 and 23 stay erased, which leaves 18 written ones.
                if (p % 4 != 3) { // every fourth page erased
                    const Bytes data = randomData(rng, layout.dataBytes);
                    encodePage(layout, data.data(), raw.data());
                    // Pages 0, 5, 10, 15 and 20 match, but 15 is erased and never gets here. Four
                    // written pages carry a flip, hence 18 - 4 = 14 clean ones below.
                    if (p % 5 == 0)
                        flipInStep(raw, layout, 0, 1);
                }
                pages.insert(pages.end(), raw.begin(), raw.end());
            }
            // The scorer sees just the bytes and the candidates, not the writer's name, and
            // returns the best match first.
            const std::vector<LayoutScore> scores = scoreLayouts(builtInLayoutsFor(2048, 64), pages.data(), 24);
            QCOMPARE(scores.front().layout.name, layout.name);
            // Erased pages are left out of the count, as they would fit more than one layout.
            QCOMPARE(scores.front().pages, std::uint64_t(18));
            QCOMPARE(scores.front().agreed, std::uint64_t(18));
            QCOMPARE(scores.front().clean, std::uint64_t(14)); // four pages have a flipped bit
            // The runner-up must not find a single clean page, so the winner stands clearly apart
            // instead of leading by a few pages.
            QCOMPARE(scores[1].clean, std::uint64_t(0));
        }
    }
};

QTEST_APPLESS_MAIN(TstEccLayout)
#include "tst_ecclayout.moc"
