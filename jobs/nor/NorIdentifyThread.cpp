// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorIdentifyThread.h"

#include "chips/CfiDecoder.h"
#include "jobs/nor/NorArrayReading.h"
#include "options/OptionKeys.h"

#include "link/ProgrammerLink.h"

// Asks the NOR chips what they are and passes the answer on in two stages: first the identities,
// then a layout worked out from the first chip. One array reading supplies both, and each later
// check can only end the job sooner. A run may therefore send nothing, the chips alone, or the
// chips followed by the layout.
NorIdentifyThread::NorIdentifyThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams)
{
    // Qt needs the signals' argument types registered before it can queue them to a receiver in
    // another thread.
    qRegisterMetaType<NorLayout>();
    setOperation(JobOperation::NorIdentify);
    qRegisterMetaType<QList<NorIdentity>>();
}

void NorIdentifyThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);
    handOver();

    // The chips say how large each one is and how many answer, as many as
    // the NOR tab can hold.
    const NorArrayReading reading =
        readNorArray(link, bus, optionKeyInfo(OptionKey::NorChipCount).maximum, [this] { return mustStop(); });
    // Tested before the chip list, so a stopped reading sends nothing even if some chips had
    // already answered.
    if (reading.end == NorArrayReading::End::Stopped) {
        readDone(false, 0, 0);
        return;
    }
    if (reading.chips.isEmpty()) {
        emit statusTextAdded(norArrayEndText(reading, Double != 0));
        return;
    }
    const NorIdentity &first = reading.chips.front();
    emit statusTextAdded(tr("NOR: %1").arg(describeNorIdentity(first, Double != 0)));
    if (first.cfi)
        emit statusTextAdded(tr("NOR: %1").arg(describeNorTimes(first)));
    // A width mismatch is only logged and the job goes on. Interface codes other than 0 and 1 are
    // not held against the bus.
    if (first.cfi && first.interfaceCode == 1 && !Double)
        emit statusTextAdded(tr("NOR: the chip is 16 bits wide, but the bus is set to 8 bits"));
    else if (first.cfi && first.interfaceCode == 0 && Double)
        emit statusTextAdded(tr("NOR: the chip is 8 bits wide, but the bus is set to 16 bits"));
    // The first chip is described above, so a count of 3 logs chips 2 and 3.
    for (int i = 1; i < reading.count; ++i)
        emit statusTextAdded(tr("NOR: chip %1 is the same").arg(i + 1));
    const QString end = norArrayEndText(reading, Double != 0);
    if (!end.isEmpty())
        emit statusTextAdded(end);

    emit chipsRead(reading.chips);
    // A second chip of another kind: the tab describes chips alike only.
    if (reading.end == NorArrayReading::End::Differs) {
        emit statusTextAdded(tr("NOR: the layout was not changed"));
        return;
    }
    QString whyNot;
    NorLayout layout = norLayoutOf(first, &whyNot);
    // The reason text doubles as the failure flag: the layout is used only while it stays empty.
    if (!whyNot.isEmpty()) {
        emit statusTextAdded(tr("NOR: the layout was not changed: %1").arg(whyNot));
        return;
    }
    // A count the reading could not settle goes out as 0, not as the number of chips that
    // answered.
    layout.chipCount = reading.countKnown() ? reading.count : 0;
    emit statusTextAdded(tr("NOR: the layout the chips describe: %1")
                             .arg(describeNorArray(layout.chipCount, layout.deviceSizeLog2, layout.regions)));
    emit layoutRead(layout);
}
