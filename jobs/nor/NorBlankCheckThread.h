// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nor/NorCommonThread.h"

// Reads the erase blocks of the NOR work range and tells which are erased:
// for each block that is not, the first byte other than 0xFF and how many
// there are; and the count of blank blocks. Nothing is written. A block that
// is not blank is a failure at its first written address, so the job
// completes only when the whole range is blank.
class NorBlankCheckThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorBlankCheckThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

protected:
    void doWork() override;
};
