// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandIdentifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

// Resets one NAND chip, reads its identity and reports it, with a layout when one can be derived.
// chipRead() goes out even if nothing answered, layoutRead() only when nandLayoutOf() gives no
// reason against it. Any index but 0 selects NAND 2. The metatypes are registered so that the
// signals can be queued between threads.
NandIdentifyThread::NandIdentifyThread(ProgrammerLink &link, CommonOptions options, int index)
    : FlasherThread(link, options), chipIndex(index == 0 ? 0 : 1)
{
    qRegisterMetaType<NandLayout>();
    setOperation(JobOperation::NandIdentify);
    qRegisterMetaType<NandIdentity>();
}

void NandIdentifyThread::doWork()
{
    // An empty range makes a Qt progress bar show itself as busy.
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);
    const NandChipSelect select = nandChipAt(std::uint32_t(chipIndex));
    const QString name = chipIndex == 0 ? tr("NAND 1") : tr("NAND 2");

    ResetNandChip(link, select);
    if (!readNandIdentity(link, select, chip) || isCanceled())
        return;
    emit chipRead(chipIndex, chip);
    if (!chip.answered) {
        emit statusTextAdded(tr("%1: no chip answered").arg(name));
        return;
    }
    emit statusTextAdded(tr("%1: %2").arg(name, describeNandIdentity(chip)));
    // onfiCopy counts from 0: 0 logs nothing, 1 is reported as copy 2, and a negative value means
    // that no copy passed.
    if (chip.onfiSignature && chip.onfiCopy > 0)
        emit statusTextAdded(tr("%1: the ONFI parameter page failed its CRC check; copy %2 was used")
                                 .arg(name)
                                 .arg(chip.onfiCopy + 1));
    else if (chip.onfiSignature && chip.onfiCopy < 0)
        emit statusTextAdded(tr("%1: no copy of the ONFI parameter page passed its CRC check; the ID bytes were used")
                                 .arg(name));

    QString whyNot;
    const NandLayout layout = nandLayoutOf(chip, &whyNot);
    if (!whyNot.isEmpty()) {
        emit statusTextAdded(tr("%1: the layout was not changed: %2").arg(name, whyNot));
        return;
    }
    emit layoutRead(chipIndex, layout);
}
