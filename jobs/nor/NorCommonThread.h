// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/FlasherThread.h"
#include "jobs/core/PhaseRunner.h"

#include "link/NorJobParams.h"
#include "link/IntelNorOperations.h"
#include "link/NorOperations.h"

#include "chips/NorCommandSet.h"
#include "chips/NorIdentity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// How a NOR job meets chips that describe a layout other than its own (size,
// erase-block regions, chip count): the front end that starts it chooses.
enum class NorLayoutPolicy {
    Skip,    // no comparison
    Warn,    // goes on with its own layout, with a warning
    UseChip, // takes the chips' layout
    Ask,     // asks with layoutQuestion() and waits for answerLayoutQuestion()
};

enum class NorLayoutAnswer { UseChip, Keep, Cancel };

// What a job that asks shows the user.
struct NorLayoutDifference
{
    QString text;        // both layouts and what the job covers with its own
    NorLayout chips;     // the chips' layout (chipCount 0: the count is not known)
    QString chipsRange;  // what the job covers with the chips' layout: "16 MiB"
};
Q_DECLARE_METATYPE(NorLayoutDifference)

// The base of the NOR jobs: keeps the job's copy of the NOR parameter set and
// does the steps every NOR job shares with the programmer link.
class NorCommonThread : public FlasherThread
{
    Q_OBJECT

public:
    NorCommonThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

    // The job's own copy of the parameter set.
    const NorJobParams &norParams() const { return params; }

    // Set before start(). hint (Warn): what the user can do about it, added
    // to the warning.
    void setLayoutPolicy(NorLayoutPolicy policy, const QString &hint = QString());
    // The answer to layoutQuestion(); from any thread.
    void answerLayoutQuestion(NorLayoutAnswer answer) { m_layoutAnswer.store(int(answer)); }

signals:
    // Ask: the chips describe another layout; the job waits (Cancel ends the
    // wait) for answerLayoutQuestion().
    void layoutQuestion(const NorLayoutDifference &difference);
    // The job took the chips' layout in place of its own.
    void layoutTaken(const NorLayout &layout);

protected:
    // The first step of a dump, flash or erase, on the open board: compares
    // the job's layout with what the chips describe (NorArrayReading) and,
    // as the policy says, warns, takes the chips' layout or asks. Records
    // how much of the chips the range covers. False when the job is to stop
    // (cancelled, or the board stopped answering).
    bool settleChipLayout();
    // settleChipLayout() replaced the job's layout with the chips'.
    bool tookChipLayout() const { return m_tookChipLayout; }
    NorLayoutPolicy layoutPolicy() const { return m_layoutPolicy; }

    // Runs the bus start-up sequence: the first chip-related step of every
    // NOR job.
    void handOver();

    // The first byte address the board cannot reach under this job's bus
    // width (2^23 bus units).
    std::uint64_t addressLimit() const { return std::uint64_t(NorBusAddressLimit) << (Double ? 1 : 0); }

    // The erase blocks of the work range, in address order.
    std::vector<NorBlock> rangeBlocks() const;
    // Lays the erase blocks out on the job's map, one cell each.
    void mapBlocks(const std::vector<NorBlock> &blocks);

    // Reads one erase block of the range into `into` (resized to the block)
    // as the Reads option asks, and counts it as work done once it was read.
    RepeatedReader::Outcome readBlock(RepeatedReader &reader, const NorBlock &block, QByteArray &into);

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

    // The chips' command set, from the CFI table learnChipTiming() reads.
    NorCommandSet commandSet()
    {
        learnChipTiming();
        return m_commandSet;
    }

    // Before the first write to the blocks at these addresses: refuses, naming
    // them, when any cannot be written (an AMD sector marked protected, an
    // Intel/Sharp block locked down), and unlocks the Intel/Sharp blocks
    // among them that are locked (their locks come back at the next reset).
    // False when the job is to stop.
    bool releaseBlocksForWriting(const std::vector<std::uint32_t> &blocks);

    // "Erase of address 0x%1 failed: block locked, erase failure" and its
    // failure record, from an Intel/Sharp operation that did not finish
    // well. Stopped when it was cancelled.
    StepOutcome reportIntelOutcome(const IntelNorOutcome &outcome, JobFailureKind kind);

    // How to poll an erase: the time limit from the chip's own CFI timing
    // and this job's cancel flag.
    NorErasePolling erasePolling();

    // Tells the link to pace the rest of the job by the chip's longest
    // program times: it has shown that it is slower than it states.
    void slowDownProgramming();

    // The chips' layout and this job's range and options, as the manifest
    // records them. The chip's record names what the chips said of
    // themselves (autoselect codes, CFI table) when settleChipLayout() read it.
    QJsonObject manifestChip() const;
    QJsonObject manifestJob() const;

    NorJobParams params;
    // What the chip operations need of this job, built from its options and
    // the chip's timing.
    NorBusConfig bus;

private:
    void takeChipLayout(const NorLayout &layout);
    // What the board's chips hold by the chips' own description, or 0.
    std::uint64_t m_boardBytes = 0;
    // The chips that answered settleChipLayout()'s reading, chip 1 first.
    QList<NorIdentity> m_chipsRead;
    NorLayoutPolicy m_layoutPolicy = NorLayoutPolicy::Skip;
    QString m_layoutHint;
    // -1 until the question is answered, then a NorLayoutAnswer.
    std::atomic<int> m_layoutAnswer{-1};
    bool m_tookChipLayout = false;
    bool timingKnown = false;
    NorCommandSet m_commandSet = NorCommandSet::Amd;
    std::uint32_t chipBaseOf(std::uint32_t address) const;
    std::chrono::milliseconds eraseLimit{0};
};
