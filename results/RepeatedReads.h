// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <QByteArray>
#include <QJsonArray>

#include <cstdint>
#include <functional>
#include <vector>

// Reads one chunk of the chip several times and keeps the bitwise majority:
// a weak cell or a loose contact then shows as bits that change between
// reads, instead of as a silently wrong byte in a backup. A chunk whose
// reads all agree costs its reads and a comparison; one whose reads differ
// is read again, up to MaxExtraReads times, until every changing bit has a
// clear majority (two votes ahead). Holds the copies of one chunk only.
class RepeatedReader
{
public:
    // One read of the chunk into `into`; false when the read was cut short.
    using ReadOnce = std::function<bool(char *into)>;

    enum class Outcome { Stable, Unstable, Stopped };

    // `wide`: a 16-bit bus, where odd bytes ride D8-D15.
    RepeatedReader(std::uint32_t reads, bool wide);

    std::uint32_t reads() const { return m_reads; }

    // Reads the chunk into out. With one read, that is all (nothing to
    // compare). `firstAddress` names the chunk's first byte in `found`
    // (NOR address, NAND offset 0). On Unstable, found lists the changing
    // bits; its chip and where are the caller's.
    Outcome read(char *out, std::uint32_t length, const ReadOnce &readOnce, std::uint32_t firstAddress,
                 UnstableChunk &found);

private:
    // The majority of the first `count` copies into out; true when every
    // bit's majority is at least two votes ahead.
    bool vote(std::uint32_t count, char *out);
    void describe(std::uint32_t count, const char *majority, std::uint32_t firstAddress, UnstableChunk &found) const;

    std::uint32_t m_reads;
    std::uint32_t m_length = 0;
    bool m_wide;
    std::vector<QByteArray> m_copies;
    // Offsets of the bytes on which the copies disagree.
    std::vector<std::uint32_t> m_differing;
};

// Adds a chunk's finding to the job's record.
void recordStability(ReadStability &stability, const UnstableChunk &chunk, bool unstable);

// The unstable chunks as JSON (NOR: "address"; NAND: "chip" and "block"),
// those of one chip when `chip` is 0, 1 or 2, all of them when it is -1.
QJsonArray unstableChunksJson(const std::vector<UnstableChunk> &chunks, int chip = -1);
