// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

#include <QByteArray>
#include <QString>

// Reads the block range of one NAND chip, or of both side by side, into files:
// NAND 1 into the chosen name, NAND 2 into the name with ".1" appended.
class NandDumpThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandDumpThread(ProgrammerLink &link, QString fileName, CommonOptions options, NandJobParams params);

protected:
    bool prepare() override;
    // Every accepted chip in one pass, block k of each chip's range a step.
    void processChips(const std::vector<NandChipParams> &chips) override;

    QString fileName;

private:
    // The step's blocks read (twice with Verify) and written to the files.
    bool dumpStep(const std::vector<NandChipParams> &chips, const NandSetStep &step, StepOutcome outcome[2]);
    // The status line of step k.
    void announceStep(const std::vector<NandChipParams> &chips, const NandSetStep &step);
    // A block read into the file: good, or bad by the maker's mark.
    void markRead(const NandChipParams &chip, std::uint32_t block, const QByteArray &bytes);
    // The open file of a chip (0 or 1).
    OutputFile *outputs[2] = {nullptr, nullptr};
    DumpManifest *manifests[2] = {nullptr, nullptr};
    // The step's reads, by the set's positions.
    QByteArray m_first[2], m_second[2];
    RepeatedReader m_readers[2] = {RepeatedReader(1, false), RepeatedReader(1, false)};
    int m_progress = 0;
};
