// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nor/NorCommonThread.h"

#include <QString>

// Reads the chip's CFI query answer into a 256-byte file and writes a
// readable decoding of it to the log.
class NorDumpCFIThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorDumpCFIThread(ProgrammerLink &link, QString fileName, CommonOptions options, NorJobParams params);

protected:
    bool prepare() override;
    void doWork() override;

    QString fileName;

private:
    OutputFile *output = nullptr;
};
