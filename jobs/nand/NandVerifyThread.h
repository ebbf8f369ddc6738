// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

class FileDigest;

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

// True when a block as read (raw, pages with their spare area) carries the
// maker's bad-block mark: a byte other than 0xFF at the marker's place of
// the spare area of its first or second page (byte 0 on 2048-byte pages,
// byte 5 on 512-byte pages). Without the spare area there is nothing to see.
bool nandBlockMarkedBad(const char *block, const NandChipParams &chip);

// Compares the block range of each enabled NAND chip with its file (NAND 1
// with the chosen name, NAND 2 with ".1" appended), laid over the range as a
// flash would write it, without writing anything. A block that carries the
// maker's bad-block mark is listed apart rather than compared.
class NandVerifyThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandVerifyThread(ProgrammerLink &link, QString fileName, CommonOptions options, NandJobParams params);

    // Compares every enabled chip with the chosen file itself, NAND 2
    // included (a verify of one chip the user picked the file for).
    void compareWithFileAsGiven() { fileAsGiven = true; }

    // Differences in pages whose ECC (the Hamming layout of the page size;
    // Raw must be on) corrects them to the file's bytes count as
    // correctable rather than as failures (the NandVerifyEcc option).
    void checkEcc(bool on) { m_checkEcc = on; }

protected:
    bool prepare() override;
    void processChips(const std::vector<NandChipParams> &chips) override;

    QString fileName;

private:
    // Each chip's file, the blocks it reaches and whether the chip is still
    // being compared; by the set's positions.
    struct VerifyFiles
    {
        QFile file[2];
        std::uint32_t compared[2] = {0, 0};
        bool going[2] = {false, false};
    };
    QString fileOf(const NandChipParams &chip) const;
    // False when a file could not be opened and that ends the job.
    bool openFiles(const std::vector<NandChipParams> &chips, VerifyFiles &files);
    // Compares block k of every chip's range with its file, step by step.
    void verifySteps(const std::vector<NandChipParams> &chips, VerifyFiles &files);
    // One chip's block as read (set right by the ECC where asked) against
    // the file's bytes: the map, the report and the status lines.
    StepOutcome compareBlockRead(const NandChipParams &chip, std::uint32_t block, const QByteArray &expected,
                                 QByteArray &actual);
    // What a chip compared to its end says of its file.
    void finishChip(const NandChipParams &chip, QFile &file, std::uint32_t compared, const FileDigest &digest);
    bool fileAsGiven = false;
    bool m_checkEcc = false;
};
