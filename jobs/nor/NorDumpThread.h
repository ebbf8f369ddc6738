// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/PhaseRunner.h"
#include "jobs/nor/NorCommonThread.h"

#include <QString>

// Reads the NOR work range into a file in whole chunks of 128 KiB, optionally
// reading every chunk twice to check that the chips answer the same.
class NorDumpThread : public NorCommonThread
{
    Q_OBJECT

public:
    static constexpr std::uint32_t ChunkSize = 0x20000;

    NorDumpThread(ProgrammerLink &link, QString fileName, CommonOptions options, NorJobParams params);

protected:
    bool prepare() override;
    void doWork() override;

    QString fileName;

private:
    struct Pass;

    // The erase blocks the file holds from start to readEnd, each by the
    // part of it the file takes.
    void addManifestBlocks(std::uint64_t start, std::uint64_t readEnd, std::uint64_t fileBase,
                           std::uint64_t chipSize);
    // Reads one chunk (twice when asked to check it) and writes it.
    StepOutcome dumpChunk(std::uint64_t address, Pass &pass);

    OutputFile *output = nullptr;
    DumpManifest *manifest = nullptr;
};
