// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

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
    // Both chips together when both are accepted.
    void processChips(const std::vector<NandChipParams> &chips) override;
    StepOutcome processChip(NandChipParams chip) override;
    void dumpBothChips(NandChipParams nand1, NandChipParams nand2);

    QString fileName;

private:
    // A block read into the file: good, or bad by the maker's mark.
    void markRead(const NandChipParams &chip, std::uint32_t block, const QByteArray &bytes);
    // The open file of a chip (0 or 1).
    OutputFile *outputs[2] = {nullptr, nullptr};
    DumpManifest *manifests[2] = {nullptr, nullptr};
};
