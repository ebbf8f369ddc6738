// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/NandCommonThread.h"

#include <QString>

class FileDigest;
class QFile;

// Reads the block range of one NAND chip, or of both side by side, into files:
// NAND 1 into the chosen name, NAND 2 into the name with ".1" appended.
class NandDumpThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandDumpThread(ProgrammerLink &link, QString fileName, CommonOptions options, NandJobParams params);

protected:
    // Replaces the chip loop: both chips together when both are enabled.
    void doWork() override;
    bool processChip(NandChipParams chip) override;
    bool dumpBothChips(NandChipParams nand1, NandChipParams nand2);

    QString fileName;

private:
    // Appends a block and adds it to the file's digest; reports and returns
    // false when the file takes less.
    bool appendBlock(QFile &file, FileDigest &digest, const QByteArray &block);
    // Opens a chip's file; reports the path and reason when it cannot.
    bool openForWriting(QFile &file);
};
