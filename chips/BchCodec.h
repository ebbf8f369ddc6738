// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A binary BCH code over GF(2^m) that corrects up to t flipped bits in a
// step of data plus its code, as NAND controllers and Linux's software ECC
// keep them in the spare area.
//
// Bit order is the one Linux's lib/bch uses: the data is a polynomial whose
// highest coefficient is the most significant bit of the first byte; the
// code is the remainder of data * x^deg(g) divided by the generator g,
// stored most significant coefficient first, the last byte padded with
// zero bits. The field is built on the primitive polynomial Linux uses for
// each m, so codes agree bit for bit with what a device running it wrote.
class BchCodec
{
public:
    // m from 5 to 15, t from 1 to 64 (and m * t below 2^m - 1). A code that
    // cannot exist is refused with std::invalid_argument.
    BchCodec(int m, int t);

    int m() const { return m_m; }
    int t() const { return m_t; }
    // Bits and bytes of one step's code.
    int codeBits() const { return m_degree; }
    std::size_t codeBytes() const { return (static_cast<std::size_t>(m_degree) + 7) / 8; }
    // The most data bytes one step can hold.
    std::size_t maxDataBytes() const;

    // The code of `length` data bytes into code[codeBytes()].
    void encode(const std::uint8_t *data, std::size_t length, std::uint8_t *code) const;

    // True when the code is that of the data (the fast answer for a clean
    // step; padding bits of the code's last byte are no part of it).
    bool isCodeword(const std::uint8_t *data, std::size_t length, const std::uint8_t *code) const;

    // Corrects data and code in place. Returns how many bits were flipped
    // (0 for a clean step), or -1 when the step holds more flips than the
    // code corrects; the bytes are then left as they were. `positions`, when
    // given, receives the bit index of each flip: 8 * byte + bit number,
    // counting the data bytes first and then the code bytes (bit 0 is the
    // least significant).
    int decode(std::uint8_t *data, std::size_t length, std::uint8_t *code,
               std::vector<std::uint32_t> *positions = nullptr) const;

    // The generator polynomial's coefficients, degree 0 first (for tests).
    const std::vector<std::uint8_t> &generator() const { return m_generator; }
    // The primitive polynomial of the field for m (Linux's choice).
    static std::uint32_t primitivePolynomial(int m);

private:
    int mul(int a, int b) const;
    // The remainder of the code's residue evaluated at alpha^power.
    int evaluateResidue(const std::vector<std::uint64_t> &residue, int power) const;
    // Berlekamp-Massey: the error locator from the 2t syndromes; empty when
    // its degree exceeds t.
    std::vector<int> errorLocator(const std::vector<int> &syndromes) const;
    // The remainder of `length` data bytes, left-aligned in words.
    void remainder(const std::uint8_t *data, std::size_t length, std::vector<std::uint64_t> &r) const;
    // remainder() XOR the stored code: zero for a codeword.
    void residueOf(const std::uint8_t *data, std::size_t length, const std::uint8_t *code,
                   std::vector<std::uint64_t> &residue) const;

    int m_m;
    int m_t;
    int m_n; // 2^m - 1
    int m_degree;
    std::size_t m_words; // 64-bit words of the remainder register
    std::vector<int> m_exp; // alpha^i, i in [0, 2n)
    std::vector<int> m_log;
    std::vector<std::uint8_t> m_generator;
    // The remainder of each byte value times x^deg, left-aligned, m_words each.
    std::vector<std::uint64_t> m_byteTable;
};
