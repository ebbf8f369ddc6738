// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nor/NorCommonThread.h"

// Erases every erase block of the NOR work range in ascending order,
// optionally checking that each reads back blank.
class NorEraseThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorEraseThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

protected:
    void doWork() override;

private:
    // Erases one block by the chips' command set.
    StepOutcome eraseOne(const NorBlock &block, const NorErasePolling &polling);
};
