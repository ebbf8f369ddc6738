// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/FlasherThread.h"

#include "jobs/core/PhaseRunner.h"

#include "link/NandChipSet.h"
#include "link/NandJobParams.h"
#include "link/NandOperations.h"

#include <array>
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
    virtual StepOutcome processChip(NandChipParams) { return StepOutcome::Done; }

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

    // The accepted chips' set; made by doWork() before processChips().
    // Position i of the set is processChips()'s chips[i].
    NandChipSet chipSet;
    std::size_t positionOf(const NandChipParams &chip) const
    {
        return chipSet.positionOf(nandChipAt(chip.chipIndex));
    }
    // A step of the set that works on one chip's block alone.
    NandSetStep stepOf(const NandChipParams &chip, std::uint32_t block) const;
    // One chip's block alone through the set; as NandChipSet's.
    bool readBlock(const NandChipParams &chip, std::uint32_t block, char *into);

    // Reads the step's blocks once into into[i], each filled with 0xFF
    // first; a marked block kept in place (skipsBlock()) is not read and
    // stays 0xFF. False when the job must end.
    bool readOnce(const NandSetStep &which, const std::vector<NandChipParams> &chips, char *const into[2]);

    // Reads the step's blocks (of the chips in `which`, a subset of the
    // step's) into into[i], each filled with 0xFF first: once, or with
    // Reads > 1 each chip's block by itself as often as the repeated reads
    // ask, so that a block's copies come from that chip's reads alone
    // (readers[i] is chip i's). Stopped when the job must end.
    RepeatedReader::Outcome readStep(const NandSetStep &which, const std::vector<NandChipParams> &chips,
                                     char *const into[2], RepeatedReader *readers);

    // The chips whose erases and programs go through a job's passes
    // together, group after group: both at once when the set drives them
    // side by side, else each whole chip before the next, NAND 1 first.
    // A group's entry i is the set's chip i.
    std::vector<std::array<bool, 2>> writeGroups() const;

    // The job's steps over the set: step k works on block blockAt(i, k) of
    // each chip i still going (blockAt returns false where chip i has no
    // block at step k). `step(blocks, outcome)` does the step's work and
    // sets outcome[i] for each chip of it; it returns false when the job
    // must end. A chip whose step failed under AbortOnError stops going
    // while the other goes on, as it would one chip after the other. True
    // when the steps went through and the job was not cancelled.
    template <typename BlockAt, typename Step>
    bool runSteps(std::uint64_t count, bool going[2], BlockAt &&blockAt, Step &&step)
    {
        for (std::uint64_t k = 0; k < count; ++k) {
            if (mustStop())
                return false;
            NandSetStep blocks;
            for (std::size_t i = 0; i < chipSet.size(); ++i)
                blocks.on[i] = going[i] && blockAt(i, k, blocks.block[i]);
            if (!blocks.any())
                continue;
            StepOutcome outcome[2] = {StepOutcome::Done, StepOutcome::Done};
            if (!step(blocks, outcome))
                return false;
            for (std::size_t i = 0; i < chipSet.size(); ++i) {
                if (blocks.on[i] && outcome[i] == StepOutcome::Failed && AbortOnError) {
                    recordAbort();
                    going[i] = false;
                }
            }
            if (!going[0] && !going[1])
                return false;
        }
        return !mustStop();
    }

    NandJobParams params;

private:
    // The marked blocks of each chip's range, ascending, from scanBadBlocks().
    std::vector<std::uint32_t> m_marked[2];
    bool m_skipMarked = false;
};
