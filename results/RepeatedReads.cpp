// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/RepeatedReads.h"

#include <QJsonObject>

#include <algorithm>
#include <cstring>

// Reads a chunk several times through the caller's callback, settles disagreements by a bitwise
// vote, and turns the findings into a job record and JSON. read() gathers the copies, vote()
// writes the majority and leaves the disputed offsets in m_differing, and describe() works from
// those offsets, so it has to follow the last vote(). The copies and m_length are shared between
// these steps and overwritten by the next chunk, so one reader handles one chunk at a time.
RepeatedReader::RepeatedReader(std::uint32_t reads, bool wide)
    : m_reads(std::clamp<std::uint32_t>(reads, 1, MaxReads)), m_wide(wide)
{
}

RepeatedReader::Outcome RepeatedReader::read(char *out, std::uint32_t length, const ReadOnce &readOnce,
                                             std::uint32_t firstAddress, UnstableChunk &found)
{
    m_length = length;
    // Clears what an earlier chunk left, so the caller may reuse one found; its chip and where are
    // not touched.
    found.reads = m_reads;
    found.bitCount = 0;
    found.noReadAgreed = false;
    found.bits.clear();
    found.lineBits.fill(0);
    if (m_reads == 1)
        return readOnce(out) ? Outcome::Stable : Outcome::Stopped;

    // The copies are made once, on the first chunk that needs them.
    const std::uint32_t most = m_reads + MaxExtraReads;
    if (m_copies.size() < m_reads)
        m_copies.resize(m_reads);
    for (std::uint32_t i = 0; i < m_reads; ++i) {
        m_copies[i].resize(int(m_length));
        if (!readOnce(m_copies[i].data()))
            return Outcome::Stopped;
    }
    bool same = true;
    for (std::uint32_t i = 1; i < m_reads && same; ++i)
        same = std::memcmp(m_copies[0].constData(), m_copies[i].constData(), m_length) == 0;
    if (same) {
        std::memcpy(out, m_copies[0].constData(), m_length);
        return Outcome::Stable;
    }

    // Reads are added one at a time and the vote is taken afresh over all copies. Two reads that
    // differ in a bit vote 1:1, a third makes it 2:1, still too close, and a fourth can make it
    // 3:1, which is clear. At `most` reads the loop ends without a clear majority, and out keeps
    // the last vote.
    std::uint32_t count = m_reads;
    bool clear = vote(count, out);
    while (!clear && count < most) {
        if (m_copies.size() <= count)
            m_copies.resize(count + 1);
        m_copies[count].resize(int(m_length));
        if (!readOnce(m_copies[count].data()))
            return Outcome::Stopped;
        ++count;
        clear = vote(count, out);
    }
    describe(count, out, firstAddress, found);
    return Outcome::Unstable;
}

bool RepeatedReader::vote(std::uint32_t count, char *out)
{
    // Bytes on which all copies agree are taken as they are; only the others
    // are counted bit by bit.
    std::memcpy(out, m_copies[0].constData(), m_length);
    m_differing.clear();
    const char *first = m_copies[0].constData();
    constexpr std::uint32_t Stretch = 64;
    // Comparing with copy 0 is enough: copies that all equal it also equal each other.
    for (std::uint32_t i = 1; i < count; ++i) {
        const char *copy = m_copies[i].constData();
        // Equal stretches go by at memcmp's pace; only unequal ones are walked.
        for (std::uint32_t at = 0; at < m_length; at += Stretch) {
            const std::uint32_t n = std::min(Stretch, m_length - at);
            if (std::memcmp(first + at, copy + at, n) == 0)
                continue;
            for (std::uint32_t k = at; k < at + n; ++k)
                if (first[k] != copy[k])
                    m_differing.push_back(k);
        }
    }
    // Two copies may differ from the first at the same offset, and a duplicate would make
    // describe() count its bits twice.
    std::sort(m_differing.begin(), m_differing.end());
    m_differing.erase(std::unique(m_differing.begin(), m_differing.end()), m_differing.end());

    bool clear = true;
    for (const std::uint32_t at : m_differing) {
        std::uint8_t majority = 0;
        for (int bit = 0; bit < 8; ++bit) {
            std::uint32_t ones = 0;
            for (std::uint32_t i = 0; i < count; ++i)
                ones += (std::uint8_t(m_copies[i][int(at)]) >> bit) & 1u;
            const std::uint32_t zeros = count - ones;
            // A tie keeps the first read's bit.
            const bool one = ones == zeros ? ((std::uint8_t(first[at]) >> bit) & 1u) != 0 : ones > zeros;
            if (one)
                majority = std::uint8_t(majority | (1u << bit));
            // A bit on which the copies agree is clear by itself. Otherwise the larger count comes
            // first in the subtraction, as unsigned values would wrap: 3 against 1 gives 2 and
            // passes, 3 against 2 gives 1 and does not.
            if (ones != 0 && zeros != 0 && (ones > zeros ? ones - zeros : zeros - ones) < 2)
                clear = false;
        }
        out[at] = char(majority);
    }
    return clear;
}

void RepeatedReader::describe(std::uint32_t count, const char *majority, std::uint32_t firstAddress,
                              UnstableChunk &found) const
{
    found.reads = count;
    for (const std::uint32_t at : m_differing) {
        for (int bit = 0; bit < 8; ++bit) {
            std::uint32_t other = 0;
            const std::uint32_t want = (std::uint8_t(majority[at]) >> bit) & 1u;
            for (std::uint32_t i = 0; i < count; ++i)
                other += ((std::uint8_t(m_copies[i][int(at)]) >> bit) & 1u) != want ? 1u : 0u;
            if (other == 0)
                continue;
            ++found.bitCount;
            // On a wide bus an odd address moves the bit to the upper lane: bit 2 of byte 0x1003
            // counts for D10, bit 2 of byte 0x1002 for D2.
            ++found.lineBits[std::size_t((m_wide && ((firstAddress + at) & 1) ? 8 : 0) + bit)];
            // Only this list stops at KeptBits; bitCount and lineBits go on counting.
            if (found.bits.size() < UnstableChunk::KeptBits)
                found.bits.push_back(UnstableBit{firstAddress + at, std::uint8_t(bit), std::uint8_t(other)});
        }
    }
    // Holds until one copy equals the majority over the whole chunk. Copies that each lose a
    // different bit all miss it, even where each bit was clearly outvoted.
    found.noReadAgreed = true;
    for (std::uint32_t i = 0; i < count && found.noReadAgreed; ++i)
        found.noReadAgreed = std::memcmp(m_copies[i].constData(), majority, m_length) != 0;
}

void recordStability(ReadStability &stability, const UnstableChunk &chunk, bool unstable)
{
    ++stability.chunksRead;
    if (!unstable)
        return;
    // A chunk read 5 times against 3 in the record adds 2. The comparison keeps the unsigned
    // subtraction from wrapping.
    stability.extraReads += chunk.reads > stability.reads ? chunk.reads - stability.reads : 0;
    ++stability.unstableChunks;
    for (std::size_t line = 0; line < chunk.lineBits.size(); ++line)
        stability.lineChanges[line] += chunk.lineBits[line];
    // Past KeptChunks the details are dropped, while the totals above still include the chunk.
    if (stability.unstable.size() < ReadStability::KeptChunks)
        stability.unstable.push_back(chunk);
}

QJsonArray unstableChunksJson(const std::vector<UnstableChunk> &chunks, int chip)
{
    QJsonArray list;
    for (const UnstableChunk &chunk : chunks) {
        if (chip >= 0 && chunk.chip != chip)
            continue;
        QJsonObject entry;
        if (chunk.chip == 0) {
            entry.insert(QStringLiteral("address"), QStringLiteral("0x%1").arg(chunk.where, 0, 16));
        } else {
            entry.insert(QStringLiteral("chip"), chunk.chip);
            entry.insert(QStringLiteral("block"), qint64(chunk.where));
        }
        entry.insert(QStringLiteral("reads"), qint64(chunk.reads));
        entry.insert(QStringLiteral("unstable_bits"), qint64(chunk.bitCount));
        entry.insert(QStringLiteral("every_read_differed"), chunk.noReadAgreed);
        QJsonArray bits;
        // May list fewer bits than unstable_bits says, since that count goes on past KeptBits.
        for (const UnstableBit &bit : chunk.bits) {
            QJsonObject b;
            if (chunk.chip == 0)
                b.insert(QStringLiteral("address"), QStringLiteral("0x%1").arg(bit.address, 0, 16));
            else
                b.insert(QStringLiteral("offset"), qint64(bit.address));
            b.insert(QStringLiteral("bit"), bit.bit);
            b.insert(QStringLiteral("changes"), bit.changes);
            bits.append(b);
        }
        entry.insert(QStringLiteral("bits"), bits);
        list.append(entry);
    }
    return list;
}
