// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/FlasherThread.h"

#include "link/NandJobParams.h"

// The base of the NAND jobs: completes each chip's geometry and runs the job's
// per-chip work for NAND 1, then NAND 2.
class NandCommonThread : public FlasherThread
{
    Q_OBJECT

public:
    NandCommonThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

    // The job's own copy of the parameter set.
    const NandJobParams &nandParams() const { return params; }

protected:
    // The chip loop: each enabled chip in turn, until cancelled, or until a
    // chip's file cannot be opened and AbortOnError is set.
    void doWork() override;

    // One chip's work, given its completed record. Returns false only when the
    // chip's file could not be opened.
    virtual bool processChip(NandChipParams chip) = 0;

    // Checks a chip's geometry before anything touches it; reports and returns
    // false for one the link or the job's buffers cannot handle.
    bool acceptGeometry(const NandChipParams &chip);

    // Resets an accepted chip before its work: a job cancelled before, or a
    // connection cut, may have left it busy or halfway through a command
    // (a program waiting for its data or confirm), and a reset is the one
    // command a chip takes in any state.
    void resetChip(const NandChipParams &chip);

    // The chip and geometry the link's NAND operations address.
    static NandChipGeometry geometryOf(const NandChipParams &chip);

    // Blocks in the chip's range.
    static std::uint32_t rangeLength(const NandChipParams &chip) { return chip.blockEnd + 1 - chip.blockStart; }

    NandJobParams params;
};
