// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/BchCodec.h"

#include <stdexcept>
#include <string>

namespace {

// Shifts a left-aligned register of words left by `bits` (1 to 8).
void shiftLeft(std::uint64_t *r, std::size_t words, int bits)
{
    // Runs from the first word on, so r[i + 1] still holds its old top bits when they are carried
    // over. With bits at 0 the right shift would be by 64, which is undefined.
    for (std::size_t i = 0; i + 1 < words; ++i)
        r[i] = (r[i] << bits) | (r[i + 1] >> (64 - bits));
    r[words - 1] <<= bits;
}

// The remainder register of a fixed number of words, kept in registers: the
// strengths of 1 KiB steps (up to 256 bits) run at a clean dump's speed.
template <std::size_t Words>
void remainderOfWords(const std::uint64_t *table, const std::uint8_t *data, std::size_t length, std::uint64_t *out)
{
    std::uint64_t r[Words] = {};
    for (std::size_t i = 0; i < length; ++i) {
        // The byte about to leave the register, XORed with the incoming data byte, picks the table
        // row that replaces eight single-bit division steps. It must be read before the shift
        // below.
        const std::uint64_t *entry = table + ((r[0] >> 56) ^ data[i]) * Words;
        for (std::size_t w = 0; w + 1 < Words; ++w)
            r[w] = (r[w] << 8 | r[w + 1] >> 56) ^ entry[w];
        r[Words - 1] = (r[Words - 1] << 8) ^ entry[Words - 1];
    }
    for (std::size_t w = 0; w < Words; ++w)
        out[w] = r[w];
}

bool bitAt(const std::vector<std::uint64_t> &r, int k)
{
    // Bit 0 is the top bit of the first word; k = 70 is bit 57 of the second.
    return (r[static_cast<std::size_t>(k) / 64] >> (63 - k % 64)) & 1u;
}

} // namespace

std::uint32_t BchCodec::primitivePolynomial(int m)
{
    // The polynomials Linux's lib/bch builds its fields on, m = 5 .. 15.
    static const std::uint32_t table[] = {0x25, 0x43, 0x83, 0x11d, 0x211, 0x409,
                                          0x805, 0x1053, 0x201b, 0x402b, 0x8003};
    return (m >= 5 && m <= 15) ? table[m - 5] : 0;
}

BchCodec::BchCodec(int m, int t)
    : m_m(m), m_t(t), m_n((1 << m) - 1)
{
    if (m < 5 || m > 15 || t < 1 || t > 64)
        throw std::invalid_argument("BCH needs m in 5..15 and t in 1..64");
    const std::uint32_t prim = primitivePolynomial(m);
    // Held twice in a row so that mul() can add two logs, at most 2n - 2, and index without a
    // modulo.
    m_exp.assign(2 * static_cast<std::size_t>(m_n), 0);
    // Zero has no logarithm: m_log[0] stays 0 as a mere filler, so users of the table must deal
    // with zero first.
    m_log.assign(static_cast<std::size_t>(m_n) + 1, 0);
    int x = 1;
    for (int i = 0; i < m_n; ++i) {
        m_exp[i] = m_exp[i + m_n] = x;
        m_log[x] = i;
        // Multiplies by alpha: shift, then reduce once bit m appears. For m = 5, 16 becomes 32,
        // and 32 XOR 0x25 gives 5.
        x <<= 1;
        if (x & (1 << m))
            x ^= static_cast<int>(prim);
    }

    // The roots of g: alpha^j for the odd j below 2t and their conjugates.
    std::vector<bool> root(static_cast<std::size_t>(m_n), false);
    for (int i = 0; i < t; ++i) {
        int j = 2 * i + 1;
        do {
            root[j] = true;
            j = (2 * j) % m_n;
        } while (j != 2 * i + 1);
    }
    // g = product of (x + alpha^r); its coefficients end up 0 or 1.
    std::vector<int> g{1};
    // Going through the marks takes each root once, even where two odd exponents share a cycle of
    // conjugates. For m = 5, 5 and 9 both lie in 5, 10, 20, 9, 18; a root multiplied in twice
    // would only lengthen the code.
    for (int r = 0; r < m_n; ++r) {
        if (!root[r])
            continue;
        std::vector<int> next(g.size() + 1, 0);
        for (std::size_t i = 0; i < g.size(); ++i) {
            // One factor (x + a): the coefficient moves up a degree for x and stays in place times
            // a. Addition in this field is XOR.
            next[i + 1] ^= g[i];
            next[i] ^= mul(g[i], m_exp[r]);
        }
        g.swap(next);
    }
    // One degree per root, so at most m * t, and less where conjugate cycles are shared or shorter
    // than m. Sizes must therefore come from m_degree, not from m * t.
    m_degree = static_cast<int>(g.size()) - 1;
    // What passes has at least 9 bits beside the code, so maxDataBytes() is at least 1.
    if (m_degree >= m_n - 8)
        throw std::invalid_argument("BCH code of m " + std::to_string(m) + " and t " + std::to_string(t)
                                    + " leaves no room for data");
    m_generator.assign(g.begin(), g.end());

    // The byte table: what each byte value leaves in an empty register.
    m_words = (static_cast<std::size_t>(m_degree) + 63) / 64;
    std::vector<std::uint64_t> low(m_words, 0); // g without x^deg, left-aligned
    for (int i = 0; i < m_degree; ++i) {
        if (m_generator[i]) {
            // The coefficient of x^(deg - 1) lands on the top bit of the first word, so feedback
            // is read from the same place whatever the degree. The x^deg term is left out, as the
            // shift drops it.
            const int k = m_degree - 1 - i;
            low[static_cast<std::size_t>(k) / 64] |= std::uint64_t{1} << (63 - k % 64);
        }
    }
    m_byteTable.assign(256 * m_words, 0);
    for (int b = 0; b < 256; ++b) {
        std::uint64_t *r = &m_byteTable[static_cast<std::size_t>(b) * m_words];
        // Plain bitwise division, most significant bit first: the generator is subtracted when the
        // outgoing bit and the incoming one differ.
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((r[0] >> 63) & 1u) != ((b >> bit) & 1);
            shiftLeft(r, m_words, 1);
            if (feedback)
                for (std::size_t w = 0; w < m_words; ++w)
                    r[w] ^= low[w];
        }
    }
}

std::size_t BchCodec::maxDataBytes() const
{
    // Rounded down to whole bytes: m = 13 and t = 8 give a code of 104 bits, so (8191 - 104) / 8
    // leaves 1010 bytes.
    return static_cast<std::size_t>(m_n - m_degree) / 8;
}

int BchCodec::mul(int a, int b) const
{
    return (a && b) ? m_exp[m_log[a] + m_log[b]] : 0;
}

void BchCodec::remainder(const std::uint8_t *data, std::size_t length, std::vector<std::uint64_t> &r) const
{
    r.assign(m_words, 0);
    std::uint64_t *reg = r.data();
    if (m_words == 1) {
        // The common strengths (m * t up to 64): one word, one table step a byte.
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < length; ++i)
            v = (v << 8) ^ m_byteTable[(v >> 56) ^ data[i]];
        reg[0] = v;
        return;
    }
    if (m_words == 2) {
        // Up to 128 bits (8 bits in steps of 1 KiB, 9 in 512 bytes) in one
        // register, so the shift is no loop.
        using Wide = unsigned __int128;
        Wide v = 0;
        for (std::size_t i = 0; i < length; ++i) {
            // Rows are two words long here, the more significant word first, hence the factor 2
            // and the order in which they are joined below.
            const std::uint64_t *entry = &m_byteTable[((std::uint64_t(v >> 120)) ^ data[i]) * 2];
            v = (v << 8) ^ (Wide(entry[0]) << 64 | entry[1]);
        }
        reg[0] = std::uint64_t(v >> 64);
        reg[1] = std::uint64_t(v);
        return;
    }
    switch (m_words) {
    case 3:
        remainderOfWords<3>(m_byteTable.data(), data, length, reg);
        return;
    case 4:
        remainderOfWords<4>(m_byteTable.data(), data, length, reg);
        return;
    default:
        break;
    }
    // Any wider register takes the same step with the word count known only at run time. The row
    // is looked up before shiftLeft() pushes out the byte that selects it.
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t *entry = &m_byteTable[((reg[0] >> 56) ^ data[i]) * m_words];
        shiftLeft(reg, m_words, 8);
        for (std::size_t w = 0; w < m_words; ++w)
            reg[w] ^= entry[w];
    }
}

void BchCodec::encode(const std::uint8_t *data, std::size_t length, std::uint8_t *code) const
{
    std::vector<std::uint64_t> r;
    remainder(data, length, r);
    // Takes the bytes from the top of each word down: code[9] is bits 55 to 48 of r[1]. Register
    // bits past the degree are zero, which gives the zero padding of the last byte.
    for (std::size_t i = 0; i < codeBytes(); ++i)
        code[i] = static_cast<std::uint8_t>(r[i / 8] >> (56 - 8 * (i % 8)));
}

void BchCodec::residueOf(const std::uint8_t *data, std::size_t length, const std::uint8_t *code,
                         std::vector<std::uint64_t> &residue) const
{
    remainder(data, length, residue);
    for (std::size_t i = 0; i < codeBytes(); ++i) {
        std::uint8_t stored = code[i];
        // With 52 code bits the seventh byte holds four of them, so the mask is 0xF0. Without it,
        // stray padding would make a good step look damaged.
        if (i + 1 == codeBytes() && m_degree % 8)
            stored &= static_cast<std::uint8_t>(0xFF << (8 - m_degree % 8)); // padding is no part of the code
        residue[i / 8] ^= std::uint64_t{stored} << (56 - 8 * (i % 8));
    }
}

bool BchCodec::isCodeword(const std::uint8_t *data, std::size_t length, const std::uint8_t *code) const
{
    // Kept between calls to spare an allocation per step, one for each thread. remainder() assigns
    // it anew, so nothing remains from a codec of another size.
    thread_local std::vector<std::uint64_t> residue;
    residueOf(data, length, code, residue);
    for (std::uint64_t w : residue)
        if (w)
            return false;
    return true;
}

int BchCodec::evaluateResidue(const std::vector<std::uint64_t> &residue, int power) const
{
    // Bit k from the left is the coefficient of x^(deg - 1 - k).
    int sum = 0;
    // The residue can stand in for the whole received word: both differ by a multiple of g, which
    // is zero at alpha^1 to alpha^2t. The result is thus the syndrome for those powers only.
    for (int k = 0; k < m_degree; ++k) {
        if (bitAt(residue, k))
            sum ^= m_exp[(static_cast<long long>(power) * (m_degree - 1 - k)) % m_n];
    }
    return sum;
}

std::vector<int> BchCodec::errorLocator(const std::vector<int> &s) const
{
    // s[1 .. 2t] are the syndromes.
    std::vector<int> c{1}, b{1};
    // b and lastDiscrepancy hold the state from before the last change of length, and shift counts
    // the steps since then.
    int length = 0, shift = 1, lastDiscrepancy = 1;
    for (int n = 0; n < 2 * m_t; ++n) {
        // The discrepancy: how far the next syndrome is from what the current locator predicts.
        // Zero means the locator still fits.
        int d = s[n + 1];
        for (int i = 1; i <= length && i < static_cast<int>(c.size()); ++i)
            d ^= mul(c[i], s[n + 1 - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        // Copied before c is corrected, because b must take the polynomial as it was before this
        // step.
        const std::vector<int> previous = c;
        // d divided by lastDiscrepancy; adding m_n keeps the difference of the logs from going
        // negative.
        const int factor = m_exp[(m_log[d] + m_n - m_log[lastDiscrepancy]) % m_n];
        if (c.size() < b.size() + shift)
            c.resize(b.size() + shift, 0);
        for (std::size_t i = 0; i < b.size(); ++i)
            c[i + shift] ^= mul(factor, b[i]);
        if (2 * length <= n) {
            length = n + 1 - length;
            b = previous;
            lastDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    // Zero top coefficients must go, since the degree is read from the size here and in decode().
    while (c.size() > 1 && c.back() == 0)
        c.pop_back();
    // A locator whose degree differs from the register length cannot have that many roots, so the
    // step is given up as uncorrectable.
    if (length > m_t || static_cast<int>(c.size()) - 1 != length)
        return {};
    return c;
}

int BchCodec::decode(std::uint8_t *data, std::size_t length, std::uint8_t *code,
                     std::vector<std::uint32_t> *positions) const
{
    if (positions)
        positions->clear();
    std::vector<std::uint64_t> residue;
    residueOf(data, length, code, residue);
    bool clean = true;
    for (std::uint64_t w : residue)
        clean = clean && w == 0;
    if (clean)
        return 0;
    // Asked only after the clean test, so an overlong step with a zero residue still returns 0.
    // Past this length two bit positions would share a power of alpha, and a flip could not be
    // placed.
    if (length > maxDataBytes())
        return -1;

    // s[0] is unused, so that an index equals its power of alpha.
    std::vector<int> s(2 * static_cast<std::size_t>(m_t) + 1, 0);
    for (int j = 1; j <= 2 * m_t; j += 2)
        s[j] = evaluateResidue(residue, j);
    // Squaring a polynomial with binary coefficients gives its value at the squared argument, so
    // S(2j) = S(j)^2. The order must rise: s[4] needs s[2] ready.
    for (int j = 2; j <= 2 * m_t; j += 2)
        s[j] = mul(s[j / 2], s[j / 2]);

    const std::vector<int> locator = errorLocator(s);
    if (locator.empty())
        return -1;
    const int errors = static_cast<int>(locator.size()) - 1;

    // Chien search over the shortened codeword's bit positions p (degrees):
    // a flip at degree p makes alpha^-p a root of the locator.
    const long long bits = 8 * static_cast<long long>(length) + m_degree;
    std::vector<long long> found;
    if (errors == 1) {
        // 1 + l1 x has its root at 1 / l1: the flip is at degree log(l1).
        const long long p = m_log[locator[1]];
        // A degree at or above bits lies in the part cut off by shortening; nothing is found then,
        // and the count check below returns -1.
        if (p < bits)
            found.push_back(p);
    } else {
        std::vector<int> term(locator.size(), -1); // log of lambda_i * alpha^(-i p)
        for (std::size_t i = 1; i < locator.size(); ++i)
            term[i] = locator[i] ? m_log[locator[i]] : -1;
        // May stop early because a polynomial has no more roots than its degree.
        for (long long p = 0; p < bits && static_cast<int>(found.size()) < errors; ++p) {
            int sum = locator[0];
            for (std::size_t i = 1; i < locator.size(); ++i) {
                if (term[i] < 0)
                    continue;
                sum ^= m_exp[term[i]];
                // The next p multiplies term i by alpha^-i, a subtraction in logs; adding m_n
                // brings it back into range and keeps -1 free as the mark of a zero coefficient.
                term[i] -= static_cast<int>(i);
                if (term[i] < 0)
                    term[i] += m_n;
            }
            if (sum == 0)
                found.push_back(p);
        }
    }
    // Nothing has been written up to here, so a failed step keeps its bytes.
    if (static_cast<int>(found.size()) != errors)
        return -1;

    for (long long p : found) {
        std::size_t byte;
        int bit;
        // The lowest degrees belong to the code, stored highest first: p = m_degree - 1 is the top
        // bit of code[0].
        if (p < m_degree) {
            const long long k = m_degree - 1 - p;
            byte = static_cast<std::size_t>(k / 8);
            bit = 7 - static_cast<int>(k % 8);
            code[byte] ^= static_cast<std::uint8_t>(1u << bit);
            // Moved behind the data only for the reported position, after the flip has used the
            // index within the code.
            byte += length;
        } else {
            // p = m_degree gives the last data bit, bit 0 of the last byte; the highest p is bit 7
            // of data[0].
            const long long q = 8 * static_cast<long long>(length) - 1 - (p - m_degree);
            byte = static_cast<std::size_t>(q / 8);
            bit = 7 - static_cast<int>(q % 8);
            data[byte] ^= static_cast<std::uint8_t>(1u << bit);
        }
        if (positions)
            positions->push_back(static_cast<std::uint32_t>(8 * byte + static_cast<std::size_t>(bit)));
    }
    return errors;
}
