// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NorIdentifyThread.h"

#include "jobs/CfiDecoder.h"

#include "link/ProgrammerLink.h"

// Asks each chip position of the NOR array who is there and compares the answers with the first
// chip, which serves as the reference for size and type. The loop collects identities in chips and
// clears agree on any gap or difference. What was collected is announced either way, but a layout
// is sent only when the chips agree and norLayoutOf() gives no reason against it. Cancel, or
// silence from the first chip, ends the job with no announcement.
NorIdentifyThread::NorIdentifyThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams)
{
    qRegisterMetaType<NorLayout>();
    setOperation(JobOperation::NorIdentify);
    qRegisterMetaType<QList<NorIdentity>>();
}

void NorIdentifyThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);
    handOver();

    // The chip count is the user's; the chips say how large each one is.
    const int count = std::max(1, int(params.chipCount));
    bool agree = true;
    for (int i = 0; i < count; ++i) {
        if (isCanceled())
            return;
        // Later chips are placed by the size of the first: with 4 MiB chips, the third (i = 2)
        // starts at 0x800000. The first entry exists by then, since a silent first chip ends the
        // job.
        const std::uint64_t base = i == 0 ? 0 : std::uint64_t(i) * chips.front().deviceBytes();
        if (i > 0 && !chips.front().cfi) {
            emit statusTextAdded(tr("NOR: chip %1 was not read: without CFI the size of chip 1 is unknown").arg(i + 1));
            agree = false;
            break;
        }
        // Tested in 64 bits before base is narrowed for the reads. The window is 0x100 bus units,
        // which is 0x200 bytes on a 16-bit bus.
        if (base > 0xFFFFFFFFu || !norRangeReachable(Double, base, 0x100u << Double)) {
            emit statusTextAdded(tr("NOR: chip %1 lies beyond the board's address range and was not read").arg(i + 1));
            agree = false;
            break;
        }
        NorAutoselectAnswer codes;
        std::uint8_t cfi[CfiBufferSize] = {};
        if (!ReadNorAutoselect(link, bus, std::uint32_t(base), codes))
            return; // cancelled: the codes never arrived
        QueryCfi(link, bus, cfi, sizeof cfi, std::uint32_t(base));
        if (isCanceled())
            return;
        const NorIdentity chip = decodeNorIdentity(codes, CfiTable(cfi, sizeof cfi));

        if (i == 0) {
            if (!chip.answered) {
                emit statusTextAdded(tr("No chip answered on NOR"));
                return;
            }
            chips.push_back(chip);
            emit statusTextAdded(tr("NOR: %1").arg(describeNorIdentity(chip, Double != 0)));
            if (chip.cfi)
                emit statusTextAdded(tr("NOR: %1").arg(describeNorTimes(chip)));
            // A width mismatch is only logged; agree stays true, so the layout can still be handed
            // over.
            if (chip.cfi && chip.interfaceCode == 1 && !Double)
                emit statusTextAdded(tr("NOR: the chip is 16 bits wide, but the bus is set to 8 bits"));
            else if (chip.cfi && chip.interfaceCode == 0 && Double)
                emit statusTextAdded(tr("NOR: the chip is 8 bits wide, but the bus is set to 16 bits"));
            continue;
        }
        // A silent chip is stored as well, so that entry i stays chip i of the array.
        chips.push_back(chip);
        if (!chip.answered) {
            emit statusTextAdded(tr("NOR: chip %1 did not answer").arg(i + 1));
            agree = false;
        } else if (!sameNorChip(chip, chips.front())) {
            emit statusTextAdded(tr("NOR: chip %1 differs from chip 1: %2").arg(i + 1).arg(describeNorIdentity(chip, Double != 0)));
            agree = false;
        } else {
            emit statusTextAdded(tr("NOR: chip %1 is the same").arg(i + 1));
        }
    }

    emit chipsRead(chips);
    if (!agree) {
        emit statusTextAdded(tr("NOR: the layout was not changed"));
        return;
    }
    QString whyNot;
    const NorLayout layout = norLayoutOf(chips.front(), &whyNot);
    if (!whyNot.isEmpty()) {
        emit statusTextAdded(tr("NOR: the layout was not changed: %1").arg(whyNot));
        return;
    }
    emit layoutRead(layout);
}
