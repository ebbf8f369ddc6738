// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/FlasherThread.h"
#include "chips/NandIdentity.h"

// Reads the ID bytes of one NAND chip and, on ONFI chips, its parameter page;
// logs what they say and, when the NAND tab's lists can hold the geometry,
// hands it over with layoutRead(). Changes nothing on the chip.
class NandIdentifyThread : public FlasherThread
{
    Q_OBJECT

public:
    // chipIndex 0 is NAND 1, 1 is NAND 2.
    NandIdentifyThread(ProgrammerLink &link, CommonOptions options, int chipIndex);

signals:
    // What the chip said (also when nothing answered), once it is read.
    void chipRead(int chipIndex, const NandIdentity &chip);
    void layoutRead(int chipIndex, const NandLayout &layout);

protected:
    void doWork() override;

private:
    const int chipIndex;
    NandIdentity chip;
};
