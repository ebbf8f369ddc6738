// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/PhaseRunner.h"
#include "jobs/nor/NorCommonThread.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

class QFile;

// One erase block the flash job will write.
struct NorFlashBlock
{
    QByteArray fileData;     // the file's bytes for the block; shorter where the file ends inside it
    std::uint32_t length = 0; // the block size
    bool erased = false;     // the chip's block already reads all 0xFF (differential only)

    // The bytes the block is programmed with and verified against: the
    // file's, and 0xFF where the file ended inside the block.
    QByteArray image() const;
};

// The blocks to write, by block address in ascending order.
using NorFlashPlan = std::map<std::uint32_t, NorFlashBlock>;

// The bytes of an image the work range takes: the sum of its blocks, or with
// RangeSync (the file read at the chip's addresses) up to the range's end.
std::uint64_t norImageBytesTaken(const NorJobParams &params);

// Writes an image file into the NOR work range block by block: plan (with
// differential reading), erase, program, then optionally verify. Only the
// blocks the image reaches are touched: those wholly past its end keep what
// they hold. An image longer than the range is refused before the board is
// opened unless truncation was allowed; its end is then left out, and said so.
class NorFlashThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorFlashThread(ProgrammerLink &link, QString fileName, CommonOptions options, NorJobParams params);

protected:
    bool prepare() override;
    void doWork() override;

    QString fileName;

private:
    struct ImageReading;

    // Reads the file block by block into the plan; with Differential also
    // reads the chip and keeps only the blocks that differ. Reports and
    // returns false when the file cannot be read.
    bool buildPlan(QFile &file, NorFlashPlan &plan, int &counter);
    // One block of the walk: false ends it (the image ended, the file could
    // not be read, or the job stops).
    bool planBlock(QFile &file, NorBlock block, ImageReading &reading, NorFlashPlan &plan, int &counter);
    // Says how much of the range the image covers and records the file.
    void reportImageCoverage(QFile &file, ImageReading &reading);
    // Records the planned work and sets the progress for it; false (with
    // the job done) when no block needs writing.
    bool startPlan(const NorFlashPlan &plan, int total, int counter);
    // The three passes over the plan, one block each.
    StepOutcome eraseBlock(std::uint32_t address, const NorFlashBlock &block, const NorErasePolling &polling);
    StepOutcome programBlock(std::uint32_t address, const NorFlashBlock &block);
    StepOutcome verifyBlock(std::uint32_t address, const NorFlashBlock &block);

    // The record beside the image, made in prepare().
    DumpManifest *m_manifest = nullptr;
};
