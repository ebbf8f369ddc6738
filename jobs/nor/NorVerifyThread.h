// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/PhaseRunner.h"
#include "jobs/nor/NorCommonThread.h"

#include <QString>

#include <vector>

class QFile;

// Compares the NOR work range with an image file, erase block by erase
// block, without writing anything: the file is laid over the blocks as a
// flash would write it (0xFF where it ends inside a block). Each differing
// block is a failure at its first differing address, with its counts in the
// result's verify report.
class NorVerifyThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorVerifyThread(ProgrammerLink &link, QString fileName, CommonOptions options, NorJobParams params);

protected:
    bool prepare() override;
    void doWork() override;

    QString fileName;

private:
    struct Pass;

    // Records the work the image reaches; returns the range's bytes.
    std::uint64_t planComparison(const std::vector<NorBlock> &blocks, std::uint64_t fileSize);
    // Compares one block with the image's bytes for it.
    StepOutcome compareWithImage(QFile &file, const NorBlock &block, Pass &pass);
};
