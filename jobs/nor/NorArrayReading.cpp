// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorArrayReading.h"

#include "options/SizeText.h"

#include "link/NorOperations.h"
#include "link/ProgrammerLink.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <vector>

namespace {

// Walks the chip places of a NOR array upward from address 0, counts those that answer as chips of
// their own, and puts the result into words. readNorArray() fills one NorArrayReading: each pass
// reads the autoselect codes and the CFI query of one place, and the places lie one chip size
// apart, as chip 1's CFI table states it. A caller reads the count together with the end:
// countKnown() tells whether the number stands for the whole array, norArrayEndText() why the walk
// ended there. describeNorArray() needs no reading, only a layout.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(NorIdentifyThread)
};

using Answer = std::array<std::uint8_t, CfiBufferSize>;

} // namespace

bool NorArrayReading::countKnown() const
{
    // Differs and Unclear leave a count above 0 as well, but there something did answer at the
    // next place, so the number is not the array's.
    return count > 0
           && (end == End::Empty || end == End::Mirror || end == End::BeyondReach || end == End::Limit);
}

std::uint64_t NorArrayReading::chipBytes() const
{
    // The test for an empty list comes first because front() must not be called on one.
    return chips.isEmpty() || !chips.front().cfi ? 0 : chips.front().deviceBytes();
}

NorArrayReading readNorArray(ProgrammerLink &link, const NorBusConfig &bus, int maxChips,
                             const std::function<bool()> &stop)
{
    NorArrayReading reading;
    using End = NorArrayReading::End;
    // The query answers of the chips counted, for telling a mirror.
    std::vector<Answer> answers;
    for (int i = 0;; ++i) {
        // Tested before the place is read: with maxChips 2 and two chips counted, i is 2 and the
        // walk ends without touching the bus again.
        if (i >= maxChips) {
            reading.end = End::Limit;
            break;
        }
        // Without a size chipBytes() is 0, so every further base would be 0 too and chip 1 would
        // be read again as chip 2.
        if (i > 0 && !reading.chips.front().cfi) {
            reading.end = End::NoCfi;
            break;
        }
        // Worked out in 64 bits, since 32 chips of 128 MiB put the next base at 0x100000000; the
        // test below must see that before the casts to 32 bits cut it to 0.
        const std::uint64_t base = std::uint64_t(i) * reading.chipBytes();
        if (base > 0xFFFFFFFFu || !norRangeReachable(bus.Double, base, 0x100u << bus.Double)) {
            reading.end = End::BeyondReach;
            break;
        }
        NorAutoselectAnswer codes;
        Answer answer{};
        // The order matters: no read starts after a cancel, the query follows only codes that were
        // read, and the last stop() drops the answer of a place during whose reading the job was
        // cancelled.
        if (stop() || !ReadNorAutoselect(link, bus, std::uint32_t(base), codes)
            || !ReadNorQuery(link, bus, std::uint32_t(base), std::uint32_t(base), answer.data(), answer.size())
            || stop()) {
            reading.end = End::Stopped;
            break;
        }
        const NorIdentity chip = decodeNorIdentity(codes, CfiTable(answer.data(), answer.size()));
        if (!chip.answered) {
            // Silence at the first place means there is no chip at all; at a later one it is the
            // normal end of the array.
            reading.end = i == 0 ? End::NoChip : End::Empty;
            break;
        }
        if (i > 0) {
            // This place alone in query mode: a place counted before that
            // now reads the query answer it gave itself is this one, seen
            // through an address line the board does not decode.
            bool unclear = false;
            // With 8 MiB chips and i = 1, the query command goes to 0x800000 and the answer is
            // read at 0. Reading the answer chip 1 gave itself makes mirrored 1, which also ends
            // the loop.
            for (int j = 0; j < i && reading.mirrored == 0; ++j) {
                Answer seen{};
                if (!ReadNorQuery(link, bus, std::uint32_t(base), std::uint32_t(std::uint64_t(j) * reading.chipBytes()),
                                  seen.data(), seen.size())
                    || stop()) {
                    reading.end = End::Stopped;
                    return reading;
                }
                // answers[j] belongs to place j because an answer is stored only when its place is
                // counted, at the end of the pass.
                if (seen == answers[std::size_t(j)])
                    reading.mirrored = j + 1;
                else if (CfiTable(seen.data(), seen.size()).valid)
                    unclear = true;
            }
            if (reading.mirrored != 0) {
                reading.end = End::Mirror;
                break;
            }
            // Added before the two tests that follow, so after Unclear or Differs the list is one
            // longer than count; norArrayEndText() takes the differing chip from its end.
            reading.chips << chip;
            if (unclear) {
                reading.end = End::Unclear;
                break;
            }
            if (!sameNorChip(chip, reading.chips.front())) {
                reading.end = End::Differs;
                break;
            }
        } else {
            reading.chips << chip;
        }
        answers.push_back(answer);
        reading.count = i + 1;
    }
    return reading;
}

QString norArrayEndText(const NorArrayReading &reading, bool wideBus)
{
    using End = NorArrayReading::End;
    const int next = reading.count + 1;
    // The first place not counted: two chips of 8 MiB give 0x1000000.
    const QString place = QStringLiteral("0x%1").arg(std::uint64_t(reading.count) * reading.chipBytes(), 0, 16);
    switch (reading.end) {
    case End::NoChip:
        return Text::tr("No chip answered on NOR");
    case End::NoCfi:
        return Text::tr("NOR: without CFI the size of chip 1 is unknown, so further chips were not looked for");
    case End::Mirror:
        return Text::tr("NOR: at %1, where chip %2 would begin, chip %3 answers again: the board does not tell "
                        "the two places apart, so it is counted once")
            .arg(place)
            .arg(next)
            .arg(reading.mirrored);
    case End::Differs:
        return Text::tr("NOR: chip %1 differs from chip 1: %2").arg(next).arg(describeNorIdentity(reading.chips.last(), wideBus));
    case End::Unclear:
        return Text::tr("NOR: at %1 a chip answers that cannot be told apart from a mirror of an earlier one: the "
                        "chip count was not changed")
            .arg(place);
    case End::Limit:
        return Text::tr("NOR: the NOR tab holds no more than %1 chips").arg(reading.count);
    case End::BeyondReach:
        return Text::tr("NOR: chip %1 would lie beyond the board's address range and was not looked for").arg(next);
    case End::Stopped:
    case End::Empty:
        break;
    }
    return QString();
}

QString describeNorArray(int count, std::int32_t deviceSizeLog2, const NorRegionTable &regions)
{
    QStringList parts;
    for (int k = 0; k < norRegionsInUse(regions); ++k)
        parts << Text::tr("%1 × %2").arg(regions.region[k].blockCount).arg(formatSize(regions.region[k].blockSize));
    // Held to 0 to 40 so that the shift stays defined for any value; 23 gives 8 MiB.
    const QString size = formatSize(std::uint64_t(1) << qBound(0, int(deviceSizeLog2), 40));
    const QString blocks = parts.join(QLatin1String(" + "));
    if (count == 1)
        return Text::tr("1 chip of %1, %2").arg(size, blocks);
    if (count > 1)
        return Text::tr("%1 chips of %2, %3").arg(count).arg(size, blocks);
    return Text::tr("chips of %1, %2").arg(size, blocks);
}
