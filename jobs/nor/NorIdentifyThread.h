// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nor/NorCommonThread.h"
#include "chips/NorIdentity.h"

// Reads the autoselect codes and the CFI table of every chip of the NOR
// array (as many as answer alike, mirrors of a chip not counted; see
// NorArrayReading), logs what they say and, when the chips agree and the NOR
// tab can hold their layout, hands the layout with its chip count over with
// layoutRead(). Changes nothing on the chips and stores nothing.
class NorIdentifyThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorIdentifyThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

signals:
    // What the chips said, chip i of the array as entry i (a place that only
    // mirrors a chip is left out); sent once they are read, unless no chip
    // answered.
    void chipsRead(const QList<NorIdentity> &chips);
    void layoutRead(const NorLayout &layout);

protected:
    void doWork() override;
};
