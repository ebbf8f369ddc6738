// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/FlasherThread.h"

#include "link/NorJobParams.h"
#include "link/NorOperations.h"

#include <QJsonObject>

#include <chrono>
#include <cstdint>
#include <vector>

// The base of the NOR jobs: keeps the job's copy of the NOR parameter set and
// does the steps every NOR job shares with the programmer link.
class NorCommonThread : public FlasherThread
{
    Q_OBJECT

public:
    NorCommonThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

    // The job's own copy of the parameter set.
    const NorJobParams &norParams() const { return params; }

protected:
    // Runs the bus start-up sequence: the first chip-related step of every
    // NOR job.
    void handOver();

    // The first byte address the board cannot reach under this job's bus
    // width (2^23 bus units).
    std::uint64_t addressLimit() const { return std::uint64_t(NorBusAddressLimit) << (Double ? 1 : 0); }

    // The erase blocks of the work range, in address order.
    std::vector<NorBlock> rangeBlocks() const;

    // The end of the last erase block the block walk visits (0 when none).
    std::uint64_t walkEnd() const;
    // The start of the first erase block the block walk visits (0 when none).
    std::uint64_t walkStart() const;

    // Regions that do not add up to the chip size lay the chips out
    // differently from what the chip holds: says so, naming the area
    // [from, to) the job works on. Before anything touches the chip.
    void reportLayoutMismatch(std::uint64_t from, std::uint64_t to);

    // Refuses (and says so) a job whose work reaches past the addresses the
    // board can drive.
    bool refuseBeyondAddressLimit(std::uint64_t end);

    // Reads the chip's program and erase times from its CFI table into bus,
    // once per job; the chips are then reset by a new bus start-up.
    void learnChipTiming();

    // How to poll an erase: the time limit from the chip's own CFI timing
    // and this job's cancel flag.
    NorErasePolling erasePolling();

    // Tells the link to pace the rest of the job by the chip's longest
    // program times: it has shown that it is slower than it states.
    void slowDownProgramming();

    // The chips' layout and this job's range and options, as the manifest
    // records them.
    QJsonObject manifestChip() const;
    QJsonObject manifestJob() const;

    NorJobParams params;
    // What the chip operations need of this job, built from its options and
    // the chip's timing.
    NorBusConfig bus;

private:
    bool timingKnown = false;
    std::chrono::milliseconds eraseLimit{0};
};
