// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/AddressAlias.h"

#include "options/SizeText.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// Finds power-of-two periods in bytes fed chunk by chunk and words them as hints about address
// lines. feed() settles the periods that fit twice into a chunk by comparing halves in place, and
// stores one digest per chunk address. openLines() joins those results with the longer periods,
// which it judges by pairing digests, and hints() turns its lines into text. The length of the
// first chunk is the border between the two ways. A period counts only if no pair contradicts it
// and at least one pair held varied bytes.
QString translated(const char *source)
{
    return QCoreApplication::translate("LineHints", source);
}

std::uint64_t digestOf(const char *data, std::uint32_t length)
{
    // The length goes into the seed, so a short last chunk starts from another state than a full
    // one.
    std::uint64_t h = 0x243F6A8885A308D3ull ^ length;
    std::uint32_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        // Copied because data need not be aligned for a 64-bit read.
        std::memcpy(&word, data + at, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; at < length; ++at)
        h = (h ^ std::uint8_t(data[at])) * 0x100000001B3ull;
    return h;
}

bool oneByteRepeated(const char *data, std::uint32_t length)
{
    // Compares the block with itself one byte on, which matches only if each byte equals its
    // neighbour. The test for 0 keeps length - 1 from wrapping.
    return length == 0 || (std::memcmp(data, data + 1, length - 1) == 0);
}

} // namespace

AddressAliasFinder::AddressAliasFinder(std::uint64_t chipSize, bool wide) : m_chipSize(chipSize), m_wide(wide)
{
    // A bit counts as mirrored until a pair disproves it; its evidence of 0 keeps an untested bit
    // from being reported.
    m_mirrored.fill(true);
}

void AddressAliasFinder::feed(std::uint64_t address, const char *data, std::uint32_t length)
{
    if (length == 0)
        return;
    if (m_chunk == 0)
        m_chunk = length;
    const bool uniform = oneByteRepeated(data, length);
    m_chunks[address] = Chunk{digestOf(data, length), uniform};
    // An erased stretch says nothing inside itself.
    if (uniform)
        return;
    // Periods inside the chunk: compare the two halves of every pair of
    // places; a pair of one byte repeated matches without saying anything.
    for (int bit = m_wide ? 1 : 0; bit < Bits && (std::uint64_t(2) << bit) <= length; ++bit) {
        if (!m_mirrored[std::size_t(bit)])
            continue;
        const std::uint32_t half = 1u << bit;
        std::uint64_t evidence = 0;
        for (std::uint32_t base = 0; base + 2 * half <= length; base += 2 * half) {
            if (std::memcmp(data + base, data + base + half, half) != 0) {
                m_mirrored[std::size_t(bit)] = false;
                break;
            }
            if (!oneByteRepeated(data + base, half))
                ++evidence;
        }
        if (m_mirrored[std::size_t(bit)])
            m_evidence[std::size_t(bit)] += evidence;
    }
}

std::vector<int> AddressAliasFinder::openLines() const
{
    std::vector<int> lines;
    if (m_chunk == 0)
        return lines;
    for (int bit = m_wide ? 1 : 0; bit < Bits; ++bit) {
        const std::uint64_t period = std::uint64_t(1) << bit;
        // Several chips with the same image repeat with the chip's size.
        if (m_chipSize != 0 && period >= m_chipSize)
            break;
        bool mirrored = true;
        std::uint64_t evidence = 0;
        // Must match the loop bound in feed(): with chunks of 4096 bytes, bit 11 was settled there
        // and bit 12 is the first to need digests.
        if (2 * period <= m_chunk) {
            mirrored = m_mirrored[std::size_t(bit)];
            evidence = m_evidence[std::size_t(bit)];
        } else {
            // Whole chunks: each with its partner one period on.
            for (const auto &[address, chunk] : m_chunks) {
                // A chunk without a partner neither supports nor refutes the period. Pairs are met
                // from both ends and so counted twice, which does no harm as only evidence above 0
                // matters.
                const auto partner = m_chunks.find(address ^ period);
                if (partner == m_chunks.end())
                    continue;
                if (partner->second.digest != chunk.digest) {
                    mirrored = false;
                    break;
                }
                evidence += chunk.uniform ? 0 : 1;
            }
        }
        if (mirrored && evidence > 0)
            lines.push_back(bit - (m_wide ? 1 : 0));
    }
    return lines;
}

QStringList AddressAliasFinder::hints() const
{
    QStringList hints;
    for (int line : openLines()) {
        // Undoes the shift made in openLines(): on a wide bus A3 is byte bit 4, a period of 16
        // bytes.
        const std::uint64_t period = std::uint64_t(1) << (line + (m_wide ? 1 : 0));
        hints << translated(QT_TRANSLATE_NOOP("LineHints", "The bytes repeat every %1: address line A%2 not connected?"))
                     .arg(formatSize(period))
                     .arg(line);
    }
    if (!hints.isEmpty())
        hints << translated(QT_TRANSLATE_NOOP("LineHints", "These are guesses from the pattern of the bytes read; the "
                                                           "board self-test checks the lines"));
    return hints;
}
