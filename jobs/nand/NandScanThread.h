// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

// Lists the blocks of each enabled NAND chip's range that carry the maker's
// bad-block mark (JobResult::badBlocks). Only the two marker bytes of each
// block are read; nothing is erased or written. Marked blocks are no failure:
// chips leave the factory with some.
class NandScanThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandScanThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

protected:
    StepOutcome processChip(NandChipParams chip) override;
};
