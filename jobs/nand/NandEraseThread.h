// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

#include <QByteArray>

// Erases the block range of each enabled chip; with Verify every erased block
// is read back and must hold only 0xFF bytes.
class NandEraseThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandEraseThread(ProgrammerLink &link, CommonOptions options, NandJobParams params);

protected:
    // Both chips side by side when the set drives them so, else one whole
    // chip after the other.
    void processChips(const std::vector<NandChipParams> &chips) override;

private:
    // The chips of one group of writeGroups(), block k of each range a step.
    void eraseGroup(const std::vector<NandChipParams> &chips, const std::array<bool, 2> &group);
    bool eraseStep(const std::vector<NandChipParams> &chips, const NandSetStep &step, bool pair,
                   StepOutcome outcome[2]);
    // What an erase's status says of the block.
    StepOutcome eraseStatus(const NandChipParams &chip, std::uint32_t block, std::uint8_t status, bool pair);
    // Reads the blocks back; each must hold only 0xFF. False when the job
    // must end.
    bool verifyErased(const std::vector<NandChipParams> &chips, const NandSetStep &blocks, bool pair,
                      StepOutcome outcome[2]);

    QByteArray m_readBack[2];
    int m_progress = 0;
};
