// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/FlasherThread.h"

#include "jobs/core/PhaseRunner.h"

#include "link/NandJobParams.h"
#include "link/NandOperations.h"

#include <vector>

struct NandIdentity;

// The base of the NAND jobs: completes each chip's geometry, refuses the chips
// it cannot handle before any is touched, and runs the job's per-chip work
// for NAND 1, then NAND 2.
class NandCommonThread : public FlasherThread
{
    Q_OBJECT

public:
    NandCommonThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

    // The job's own copy of the parameter set.
    const NandJobParams &nandParams() const { return params; }

protected:
    // Checks every enabled chip, resets the accepted ones and hands them to
    // processChips(). With AbortOnError a refused chip stops the job before
    // any chip is worked on.
    void doWork() override;

    // The chip loop: each accepted chip in turn, through the phase rules.
    virtual void processChips(const std::vector<NandChipParams> &chips);

    // One chip's work, given its completed record. Failed when the chip's
    // file could not be used; Stopped when the whole job must end (Cancel, a
    // board that stopped answering). A failure that ends the chip's work
    // under AbortOnError still lets the loop go on with the next chip.
    virtual StepOutcome processChip(NandChipParams chip) = 0;

    // What a chip's work whose phases ended early means for the chip loop.
    StepOutcome chipEnded(bool wentThrough) const
    {
        return wentThrough || !mustStop() ? StepOutcome::Done : StepOutcome::Stopped;
    }

    // The enabled chips with their completed records, NAND 1 first.
    std::vector<NandChipParams> enabledChips() const;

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

    // Tells a manifest the chip's geometry, the job's range and options, and
    // (withBlocks) the blocks of the chip's file, whole blocks from the
    // range's first. Reads the chip's ID bytes for it, with its ONFI
    // parameter page where it has one: a few bytes that name the part the
    // file came from or went to.
    void describeForManifest(DumpManifest &manifest, const NandChipParams &chip, bool withBlocks = true);

    // Reads what the chip says of itself (readNandIdentity()); the longest
    // program and erase times an ONFI chip states then bound how long the
    // job waits out the chip when it is found busy, instead of the defaults.
    // False when the read was cut short.
    bool identifyChip(const NandChipParams &chip, NandIdentity &identity);

    // Reads the bad-block marks of the chip's whole range (two spare-area
    // bytes per block, nothing else) and keeps the marked blocks for
    // markedBad(); each is recorded among the result's bad blocks, gets a
    // status line and is factory bad in the map. Progress counts one per
    // block in *progress when given. With markUnmarkedGood (the scan as a
    // job of its own) the other blocks read are good in the map; a job that
    // scans before its work leaves them to the work. False when the job must
    // stop (Cancel, a board that stopped answering).
    bool scanBadBlocks(const NandChipParams &chip, int *progress = nullptr, bool markUnmarkedGood = false);

    // True when the last scan of the chip found the block marked bad.
    bool markedBad(const NandChipParams &chip, std::uint32_t block) const;

    // Dump and flash: with "Skip bad blocks" the marks of every accepted
    // chip are read before the work begins, and skipsBlock() then names the
    // marked blocks the loops keep in place. Call in the constructor.
    void keepMarkedBlocksInPlace() { m_skipMarked = params.skipBadBlocks != 0; }
    bool skipsBlock(const NandChipParams &chip, std::uint32_t block) const
    {
        return m_skipMarked && markedBad(chip, block);
    }
    // The blocks the last scan of the chip found marked, ascending.
    const std::vector<std::uint32_t> &markedBlocks(const NandChipParams &chip) const
    {
        return m_marked[chip.chipIndex];
    }

    // Both chips ride eight data lines, whatever the NOR bus width.
    int dataLineCount() const override { return 8; }

    // The two chips can be driven in lockstep (both enabled and alike).
    static bool inLockstep(const std::vector<NandChipParams> &chips);

    NandJobParams params;
    // Each chip's program and erase times as the job learns them.
    NandBusyTimes busyTimes[2];

private:
    // The marked blocks of each chip's range, ascending, from scanBadBlocks().
    std::vector<std::uint32_t> m_marked[2];
    bool m_skipMarked = false;
};
