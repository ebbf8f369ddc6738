// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

// Erases the block range of each enabled chip; with Verify every erased block
// is read back and must hold only 0xFF bytes.
class NandEraseThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandEraseThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

protected:
    // Two chips alike are erased side by side.
    void processChips(const std::vector<NandChipParams> &chips) override;
    StepOutcome processChip(NandChipParams chip) override;

private:
    void eraseBothChips(const NandChipParams &nand1, const NandChipParams &nand2);
};
