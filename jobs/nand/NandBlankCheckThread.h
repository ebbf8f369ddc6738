// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

#include <QByteArray>

// Reads the block range of each enabled NAND chip and tells which blocks are
// erased: for every page that is not, the first byte other than 0xFF (the
// spare area included when Raw is on) and how many there are; and the count
// of blank blocks. Nothing is written. With Raw, a block that carries the
// maker's bad-block mark is listed apart. A block that is not blank is a
// failure, so the job completes only when every block is blank.
class NandBlankCheckThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandBlankCheckThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

protected:
    void processChips(const std::vector<NandChipParams> &chips) override;

private:
    // Block k of every chip's range a step.
    void checkSteps(const std::vector<NandChipParams> &chips);
    // One chip's block as read: blank, written or marked bad.
    StepOutcome checkBlock(const NandChipParams &chip, std::uint32_t block, const QByteArray &bytes);
};
