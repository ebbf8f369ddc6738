// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <map>

// Looks for the mark an open address line leaves on what the chip gives
// back: every place whose address differs from another only in that line's
// bit reads the same, so the bytes repeat with a power-of-two period. A
// period of the chip's size or more is several chips holding the same
// image; a shorter one the chip cannot explain. Fed the chip's bytes chunk by
// chunk in address order; keeps one 64-bit digest per chunk, never the data.
class AddressAliasFinder
{
public:
    // chipSize: bytes per chip; wide: a 16-bit bus, whose address lines count
    // words, so line An is byte address bit n+1.
    AddressAliasFinder(std::uint64_t chipSize, bool wide);

    // length: a power of two, the same for every chunk but the last; address
    // a multiple of it.
    void feed(std::uint64_t address, const char *data, std::uint32_t length);

    // The board address lines the bytes say are open (A0 first).
    std::vector<int> openLines() const;

    // "The bytes repeat every …: address line An not connected?" for each,
    // and the advice to run the self-test; empty when none. Translated in
    // the context "LineHints".
    QStringList hints() const;

private:
    static constexpr int Bits = 40;
    std::uint64_t m_chipSize;
    bool m_wide;
    std::uint32_t m_chunk = 0;
    // Per byte address bit: still every pair that differs only in it reads
    // the same, and how many such pairs held something else than one byte
    // repeated (the evidence).
    std::array<bool, Bits> m_mirrored{};
    std::array<std::uint64_t, Bits> m_evidence{};
    struct Chunk
    {
        std::uint64_t digest;
        bool uniform; // one byte repeated: no evidence of its own
    };
    std::map<std::uint64_t, Chunk> m_chunks; // by address
};
