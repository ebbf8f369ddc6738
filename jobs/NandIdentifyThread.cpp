// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NandIdentifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <vector>

namespace {

// Enough for the longest classic ID (six bytes) and then some, so a chip
// that answers only a few bytes shows them repeating.
constexpr std::uint32_t IdBytes = 8;

} // namespace

// An index other than 0 becomes 1, so chipIndex names one of the two chips.
NandIdentifyThread::NandIdentifyThread(ProgrammerLink &link, CommonOptions options, int index)
    : FlasherThread(link, options), chipIndex(index == 0 ? 0 : 1)
{
    // Qt carries a custom type through queued signals between threads only once it is registered.
    qRegisterMetaType<NandLayout>();
    setOperation(JobOperation::NandIdentify);
    qRegisterMetaType<NandIdentity>();
}

void NandIdentifyThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);
    const NandChipSelect select = nandChipAt(std::uint32_t(chipIndex));
    const QString name = chipIndex == 0 ? tr("NAND 1") : tr("NAND 2");

    ResetNandChip(link, select);
    // The last vector stays empty unless the signature reads "ONFI"; the decoder then has only the
    // ID bytes to go by.
    std::vector<std::uint8_t> id(IdBytes), signature(4), pages;
    if (!ReadNandId(link, select, 0x00, id.data(), IdBytes) || !ReadNandId(link, select, 0x20, signature.data(), 4))
        return; // cancelled
    if (std::equal(signature.begin(), signature.end(), "ONFI")) {
        // Makes room for the copies together, so one that fails its CRC can be replaced by a later
        // one.
        pages.resize(OnfiPageBytes * OnfiPageCopies);
        if (!ReadNandParameterPage(link, select, pages.data(), std::uint32_t(pages.size())))
            return;
    }
    // A cancel may leave the buffers incomplete, so nothing is decoded from them.
    if (isCanceled())
        return;

    chip = decodeNandIdentity(id, signature, pages);
    emit chipRead(chipIndex, chip);
    if (!chip.answered) {
        emit statusTextAdded(tr("%1: no chip answered").arg(name));
        return;
    }
    emit statusTextAdded(tr("%1: %2").arg(name, describeNandIdentity(chip)));
    // onfiCopy counts from 0: 0 is the first copy and needs no message, 1 is shown as copy 2, and
    // a negative value means none passed.
    if (chip.onfiSignature && chip.onfiCopy > 0)
        emit statusTextAdded(tr("%1: the ONFI parameter page failed its CRC check; copy %2 was used")
                                 .arg(name)
                                 .arg(chip.onfiCopy + 1));
    else if (chip.onfiSignature && chip.onfiCopy < 0)
        emit statusTextAdded(tr("%1: no copy of the ONFI parameter page passed its CRC check; the ID bytes were used")
                                 .arg(name));

    QString whyNot;
    // An empty whyNot means the layout can be used. Otherwise chipRead has already given the
    // identity, and layoutRead is not sent.
    const NandLayout layout = nandLayoutOf(chip, &whyNot);
    if (!whyNot.isEmpty()) {
        emit statusTextAdded(tr("%1: the layout was not changed: %2").arg(name, whyNot));
        return;
    }
    emit layoutRead(chipIndex, layout);
}
