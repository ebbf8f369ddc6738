// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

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

protected:
    bool prepare() override;
    void processChips(const std::vector<NandChipParams> &chips) override;
    StepOutcome processChip(NandChipParams chip) override;

    QString fileName;

private:
    QString fileOf(const NandChipParams &chip) const;
    // Two chips alike read side by side; false when a file could not be
    // opened and the chips were left to the one-by-one loop.
    bool verifyBothChips(const std::vector<NandChipParams> &chips);
    bool fileAsGiven = false;
    // NandJobParams::verifyEcc: differences in pages whose ECC (the Hamming
    // layout of the page size; Raw must be on) corrects them to the file's
    // bytes count as correctable rather than as failures.
    bool m_checkEcc = false;
};
