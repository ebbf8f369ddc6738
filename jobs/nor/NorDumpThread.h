// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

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
    OutputFile *output = nullptr;
    DumpManifest *manifest = nullptr;
};
