// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/NorIdentity.h"

#include "link/LinkRecords.h"

#include <QList>
#include <QString>

#include <functional>

class ProgrammerLink;

// What the places of a NOR array say: chip 1 at address 0, then each further
// place one chip size on, for as long as a further chip like chip 1 answers
// there.
//
// A board that does not decode an upper address line shows chip 1 again at
// the place of chip 2, with the same codes and the same CFI table: counting it
// would let a later job on "chip 2" overwrite chip 1. So a place counts only
// when it is a chip of its own: it is put into CFI query mode alone, and every
// place counted before is read at the query's offsets. A chip of its own
// leaves the others in array mode; a mirror puts the chip it mirrors into
// query mode, and that place then reads the same table as its own query did.
struct NorArrayReading
{
    // Why the reading stopped at the place after the last chip it counted.
    enum class End {
        NoChip,      // chip 1 did not answer
        Stopped,     // cancelled, or the board stopped answering
        NoCfi,       // chip 1 states no size: where chip 2 would begin is unknown
        Empty,       // nothing answers at the next place
        Mirror,      // the next place shows a chip counted before
        Differs,     // another kind of chip answers there
        Unclear,     // it answers a query read from another place, but not as that place did
        BeyondReach, // the next place lies beyond the board's address range
        Limit,       // as many chips as the NOR tab holds
    };

    // Every place that was read and answered as a chip of its own, chip 1
    // first.
    QList<NorIdentity> chips;
    // Chips like chip 1, one after another from address 0.
    int count = 0;
    End end = End::NoChip;
    // Mirror: the place counted before (1-based) that the next place shows.
    int mirrored = 0;

    // The count is the number of chips the array holds: the reading ended at
    // an empty place, a mirror, the board's reach or the NOR tab's limit.
    bool countKnown() const;
    // One chip's bytes as chip 1 states them; 0 without a CFI table.
    std::uint64_t chipBytes() const;
};

// Reads the places of the array, at most maxChips of them. stop() is asked
// between the reads.
NorArrayReading readNorArray(ProgrammerLink &link, const NorBusConfig &bus, int maxChips,
                             const std::function<bool()> &stop);

// The status line that tells why the count ends where it does, or an empty
// text when there is nothing to tell (the next place is empty). Translated in
// the context "NorIdentifyThread".
QString norArrayEndText(const NorArrayReading &reading, bool wideBus);

// "2 chips of 8 MiB, 64 × 128 KiB" (count 0: the count is not known).
// Translated in the context "NorIdentifyThread".
QString describeNorArray(int count, std::int32_t deviceSizeLog2, const NorRegionTable &regions);
