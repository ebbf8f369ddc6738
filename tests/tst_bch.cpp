// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/BchCodec.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// A second encoder, written apart from the codec: the field by shift and
// reduce (no tables), each minimal polynomial as the product over its
// conjugates, and the code by long division one bit at a time.
struct ReferenceBch
{
    // Field elements are integers below 1 << m, bit i being the coefficient of x^i. prim must
    // include its x^m term, because mul() uses it to clear bit m.
    int m;
    std::uint32_t prim;

    // With m 5 and prim 37, mul(16, 2) doubles 16 to 32, which reaches bit 5, and reduces it to 32
    // ^ 37 = 5.
    int mul(int a, int b) const
    {
        int p = 0;
        while (b) {
            if (b & 1)
                p ^= a;
            b >>= 1;
            a <<= 1;
            // a was below 1 << m before the shift, so one XOR is enough to bring it back into
            // range.
            if (a & (1 << m))
                a ^= static_cast<int>(prim);
        }
        return p;
    }
    // Raises the element x, written 2, to the power j; power(0) is 1.
    int power(int j) const
    {
        int x = 1;
        for (int i = 0; i < j; ++i)
            x = mul(x, 2);
        return x;
    }

    // Binary polynomials as bit vectors, degree 0 first.
    std::vector<int> generator(int t) const
    {
        // The powers of x repeat after n steps, so exponents are taken modulo n.
        const int n = (1 << m) - 1;
        std::set<int> done;
        std::vector<int> g{1};
        for (int i = 0; i < t; ++i) {
            // Odd exponents suffice: squaring a root gives another root of the same minimal
            // polynomial, so the even ones come along with smaller odd ones.
            const int j = 2 * i + 1;
            // An earlier class may hold this exponent already. With m 5, doubling from 5 visits
            // 10, 20 and 9, so 9 is skipped; multiplying it in again would make the generator too
            // long.
            if (done.count(j))
                continue;
            std::vector<int> minimal{1}; // field coefficients
            int c = j;
            // The test comes last because c starts out equal to j. Doubling modulo the odd n leads
            // back to j, which ends the loop.
            do {
                done.insert(c);
                const int beta = power(c);
                // Multiplies minimal by (x + beta): the shifted copy is the x part, the scaled
                // copy the beta part. Addition and subtraction are both XOR here.
                std::vector<int> next(minimal.size() + 1, 0);
                for (std::size_t k = 0; k < minimal.size(); ++k) {
                    next[k + 1] ^= minimal[k];
                    next[k] ^= mul(minimal[k], beta);
                }
                minimal = next;
                c = (2 * c) % n;
            } while (c != j);
            // With all conjugates multiplied in, the coefficients of minimal are 0 or 1, so &
            // serves as the product below.
            std::vector<int> product(g.size() + minimal.size() - 1, 0);
            for (std::size_t a = 0; a < g.size(); ++a)
                for (std::size_t b = 0; b < minimal.size(); ++b)
                    product[a + b] ^= g[a] & minimal[b];
            g = product;
        }
        return g;
    }

    // The code bytes of data under generator g, most significant first.
    static QByteArray encode(const std::vector<int> &g, const QByteArray &data)
    {
        const int deg = static_cast<int>(g.size()) - 1;
        std::vector<int> bits; // highest degree first: data, then deg zeros
        for (char ch : data)
            for (int b = 7; b >= 0; --b)
                bits.push_back((static_cast<unsigned char>(ch) >> b) & 1);
        bits.resize(bits.size() + static_cast<std::size_t>(deg), 0);
        // i covers the data bits and stops before the deg appended zeros, where the remainder
        // collects.
        for (std::size_t i = 0; i + static_cast<std::size_t>(deg) < bits.size(); ++i) {
            if (!bits[i])
                continue;
            // g is stored lowest degree first but bits highest first, hence deg - k. The leading 1
            // of g clears bits[i] itself.
            for (int k = 0; k <= deg; ++k)
                bits[i + static_cast<std::size_t>(k)] ^= g[static_cast<std::size_t>(deg - k)];
        }
        // Rounded up to whole bytes: 52 code bits take 7 bytes, and the low four bits of the last
        // one stay zero.
        QByteArray code((deg + 7) / 8, '\0');
        for (int k = 0; k < deg; ++k)
            if (bits[bits.size() - static_cast<std::size_t>(deg) + static_cast<std::size_t>(k)])
                code[k / 8] = static_cast<char>(code[k / 8] | (0x80 >> (k % 8)));
        return code;
    }
};

QByteArray randomBytes(std::mt19937 &rng, int length)
{
    QByteArray bytes(length, '\0');
    for (char &b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// Flips `count` distinct bits of data followed by code; returns their indexes
// as the codec names them (8 * byte + bit number).
std::vector<std::uint32_t> flipBits(std::mt19937 &rng, QByteArray &data, QByteArray &code, int count, int codeBits)
{
    const int dataBits = 8 * static_cast<int>(data.size());
    std::set<std::uint32_t> chosen;
    // The set drops repeated picks, so the loop runs until count distinct bits are found; count
    // must not exceed dataBits + codeBits.
    while (static_cast<int>(chosen.size()) < count) {
        // Only the code's real bits: its padding is no part of the codeword.
        const int k = static_cast<int>(rng() % static_cast<unsigned>(dataBits + codeBits));
        std::uint32_t index;
        if (k < dataBits) {
            // k counts from the top bit of each byte, while the index counts from the bottom one:
            // k 0 becomes 7, k 10 becomes 13.
            index = static_cast<std::uint32_t>(8 * (k / 8) + 7 - k % 8);
        } else {
            const int c = k - dataBits;
            index = static_cast<std::uint32_t>(8 * (data.size() + c / 8) + 7 - c % 8);
        }
        chosen.insert(index);
    }
    for (std::uint32_t index : chosen) {
        QByteArray &bytes = index / 8 < static_cast<std::uint32_t>(data.size()) ? data : code;
        // Code bytes are numbered on from the data. After 512 data bytes, the first code bit has
        // index 4103, which is byte 512, so code[0], bit 7.
        const int byte = static_cast<int>(index / 8) - (&bytes == &code ? static_cast<int>(data.size()) : 0);
        bytes[byte] = static_cast<char>(bytes[byte] ^ (1 << (index % 8)));
    }
    // The set iterates in ascending order, so the result is sorted.
    return {chosen.begin(), chosen.end()};
}

// data() detaches the array from copies sharing its storage, so a decode through this pointer
// leaves earlier copies unchanged.
std::uint8_t *bytesOf(QByteArray &a)
{
    return reinterpret_cast<std::uint8_t *>(a.data());
}

} // namespace

class TstBch : public QObject
{
    Q_OBJECT

private slots:
    void textbookGenerator()
    {
        // The (31,21) double-error-correcting code on x^5 + x^2 + 1:
        // g = 1 + x^3 + x^5 + x^6 + x^8 + x^9 + x^10.
        const BchCodec codec(5, 2);
        // The position in the list is the degree, lowest first; the reversed list would be a
        // different polynomial.
        const std::vector<std::uint8_t> expected{1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1};
        QCOMPARE(codec.generator(), expected);
        QCOMPARE(codec.codeBits(), 10);
    }

    void impossibleCodesAreRefused()
    {
        // The cases sit at the limits: m 4 is one below the 5 used above, and t 65 is one above
        // the 64 used below. In the last, m * t is 75, more than the 31 positions of that field.
        const int cases[][2] = {{4, 2}, {13, 0}, {13, 65}, {5, 15}};
        for (const auto &c : cases) {
            bool refused = false;
            try {
                BchCodec codec(c[0], c[1]);
            } catch (const std::invalid_argument &) {
                refused = true;
            }
            QVERIFY2(refused, qPrintable(QStringLiteral("m %1 t %2").arg(c[0]).arg(c[1])));
        }
    }

    // Data and code bits together must fit in 2^m - 1 positions. 1024 bytes are 8192 bits, one
    // more than m 13 offers, so those rows need m 14 or 15.
    void codecAgreesWithItsReference_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("step");
        QTest::newRow("m13 t1 512") << 13 << 1 << 512;
        QTest::newRow("m13 t4 512 (Linux's default)") << 13 << 4 << 512;
        QTest::newRow("m13 t8 512") << 13 << 8 << 512;
        QTest::newRow("m14 t8 1024") << 14 << 8 << 1024;
        QTest::newRow("m13 t12 512 (three words)") << 13 << 12 << 512;
        QTest::newRow("m14 t16 1024 (four words)") << 14 << 16 << 1024;
        QTest::newRow("m14 t24 1024") << 14 << 24 << 1024;
        QTest::newRow("m15 t40 1024") << 15 << 40 << 1024;
        QTest::newRow("m14 t64 1024") << 14 << 64 << 1024;
    }
    void codecAgreesWithItsReference()
    {
        QFETCH(int, m);
        QFETCH(int, t);
        QFETCH(int, step);
        const BchCodec codec(m, t);
        const ReferenceBch reference{m, BchCodec::primitivePolynomial(m)};
        const std::vector<int> g = reference.generator(t);
        QCOMPARE(codec.codeBits(), static_cast<int>(g.size()) - 1);
        // Holds while each of the t odd exponents adds a new minimal polynomial of full degree m.
        QCOMPARE(codec.codeBits(), m * t);

        // The seed depends on the row alone, so a failing row fails again with the same bytes.
        std::mt19937 rng(static_cast<unsigned>(m * 131 + t));
        for (int round = 0; round < 3; ++round) {
            QByteArray data = randomBytes(rng, step);
            QByteArray code(static_cast<int>(codec.codeBytes()), '\0');
            codec.encode(bytesOf(data), static_cast<std::size_t>(data.size()), bytesOf(code));
            // Whole bytes are compared, so the codec must leave the padding bits zero too.
            QCOMPARE(code.toHex(), ReferenceBch::encode(g, data).toHex());
            // A codeword as written is clean.
            QCOMPARE(codec.decode(bytesOf(data), static_cast<std::size_t>(data.size()), bytesOf(code)), 0);
        }
    }

    void flipsUpToTheStrengthAreCorrected_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("step");
        QTest::newRow("m13 t4 512") << 13 << 4 << 512;
        QTest::newRow("m13 t8 512") << 13 << 8 << 512;
        QTest::newRow("m14 t16 1024") << 14 << 16 << 1024;
        QTest::newRow("m14 t64 1024") << 14 << 64 << 1024;
        // A shortened code: 256 data bits still get 52 code bits, and the reported positions must
        // follow the shorter data.
        QTest::newRow("m13 t4 short step") << 13 << 4 << 32;
    }
    void flipsUpToTheStrengthAreCorrected()
    {
        QFETCH(int, m);
        QFETCH(int, t);
        QFETCH(int, step);
        const BchCodec codec(m, t);
        std::mt19937 rng(static_cast<unsigned>(7 * m + t));
        // For t 4 this tries 1, 3 and 4 flips.
        for (int flips : {1, t / 2 + 1, t}) {
            const QByteArray data = randomBytes(rng, step);
            QByteArray code(static_cast<int>(codec.codeBytes()), '\0');
            codec.encode(reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(step),
                         bytesOf(code));
            const QByteArray goodCode = code;
            QByteArray readData = data;
            std::vector<std::uint32_t> flipped = flipBits(rng, readData, code, flips, codec.codeBits());
            std::vector<std::uint32_t> positions;
            QCOMPARE(codec.decode(bytesOf(readData), static_cast<std::size_t>(step), bytesOf(code), &positions),
                     flips);
            QCOMPARE(readData, data);
            QCOMPARE(code, goodCode);
            // Sorted to match flipBits(), so the order in which decode() reports positions does
            // not matter.
            std::sort(positions.begin(), positions.end());
            QCOMPARE(positions, flipped);
        }
    }

    // Codewords differ in at least 2t + 1 bits, so t + 1 flips cannot pass for t or fewer flips of
    // the original. They can still fall within t of another codeword, so the expected -1 depends
    // on the fixed seeds; take care when changing them or the rounds.
    void oneFlipMoreIsDetectedAndLeavesTheBytes()
    {
        for (int t : {4, 8, 16}) {
            const BchCodec codec(13, t);
            std::mt19937 rng(static_cast<unsigned>(1000 + t));
            for (int round = 0; round < 20; ++round) {
                QByteArray data = randomBytes(rng, 512);
                QByteArray code(static_cast<int>(codec.codeBytes()), '\0');
                codec.encode(bytesOf(data), 512, bytesOf(code));
                flipBits(rng, data, code, t + 1, codec.codeBits());
                // Copied after the flips, since a refused decode must leave the damaged bytes as
                // they were read.
                const QByteArray readData = data, readCode = code;
                QCOMPARE(codec.decode(bytesOf(data), 512, bytesOf(code)), -1);
                QCOMPARE(data, readData);
                QCOMPARE(code, readCode);
            }
        }
    }
};

// These tests need no application object or event loop.
QTEST_APPLESS_MAIN(TstBch)
#include "tst_bch.moc"
