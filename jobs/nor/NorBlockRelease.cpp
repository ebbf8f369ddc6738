// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// What a NOR job does about protected and locked blocks before it writes,
// and how it names what an Intel/Sharp chip's status reports.
#include "jobs/nor/NorCommonThread.h"

#include "link/ProgrammerLink.h"

#include <map>

namespace {

// Finds out before a write which of the job's blocks the chips hold locked or protected, and turns
// the results of Intel commands into step outcomes. releaseBlocksForWriting() sorts the blocks by
// chip, reads the state of all of them, and only then decides: one block that cannot be released
// refuses the job, otherwise the plainly locked ones are unlocked one by one. reportIntelOutcome()
// serves that unlocking and gives a failed command its status line and failure record.
QString addressList(const std::vector<std::uint32_t> &addresses)
{
    QStringList list;
    for (std::uint32_t a : addresses)
        list << QStringLiteral("0x%1").arg(a, 0, 16);
    return list.join(QStringLiteral(", "));
}

} // namespace

std::uint32_t NorCommonThread::chipBaseOf(std::uint32_t address) const
{
    // Outside 1 to 31 the shift below would give no usable 32-bit size, so all addresses then
    // count as belonging to one chip at 0.
    if (params.deviceSizeLog2 <= 0 || params.deviceSizeLog2 >= 32)
        return 0;
    const std::uint32_t chipBytes = std::uint32_t(1) << params.deviceSizeLog2;
    // With deviceSizeLog2 23 a chip holds 0x800000 bytes, and address 0xA20000 gives base
    // 0x800000.
    return address - address % chipBytes;
}

bool NorCommonThread::releaseBlocksForWriting(const std::vector<std::uint32_t> &blocks)
{
    const NorCommandSet set = commandSet();
    // For an unknown command set there is no way here to read protection, so the job goes on
    // without a check.
    if (blocks.empty() || set == NorCommandSet::Unknown)
        return true;
    // Each read below asks one chip at its own base, so the blocks are grouped by that base;
    // within a group they keep their order, which ties states and marks to them by index.
    std::map<std::uint32_t, std::vector<std::uint32_t>> byChip;
    for (std::uint32_t block : blocks)
        byChip[chipBaseOf(block)].push_back(block);

    std::vector<std::uint32_t> refused;
    std::vector<std::uint32_t> locked;
    for (const auto &[base, list] : byChip) {
        bool read = false;
        if (set == NorCommandSet::Intel) {
            IntelNorIdentifier id;
            read = ReadIntelIdentifier(link, bus, base, list, id);
            for (std::size_t i = 0; read && i < list.size(); ++i) {
                // Bit 1 is tested first, since a block with both bits set (0x03) is locked down
                // and an unlock command would not release it.
                if (id.lockStates[i] & 0x02)
                    refused.push_back(list[i]);
                else if (id.lockStates[i] & 0x01)
                    locked.push_back(list[i]);
            }
        } else {
            std::vector<bool> marks;
            read = ReadNorSectorProtection(link, bus, base, list, marks);
            for (std::size_t i = 0; read && i < list.size(); ++i)
                if (marks[i])
                    refused.push_back(list[i]);
        }
        // A read cut short by a cancel is no lost board, so only the other case is reported.
        if (!read) {
            if (!mustStop())
                reportBoardLost(0, list.front());
            return false;
        }
    }

    // Judged after all chips were read and before any unlock, so a refusal lists every such block
    // and leaves the locks as they were.
    if (!refused.empty()) {
        const QString text = set == NorCommandSet::Intel
            ? tr("The blocks at %1 are locked down; nothing was written. A reset of the chip (power or RP#) "
                 "lifts the lock-down")
                  .arg(addressList(refused))
            : tr("The sectors at %1 are protected; nothing was written. Sector protection is changed "
                 "only with the chip maker's procedure")
                  .arg(addressList(refused));
        reportRefusal(text);
        return false;
    }
    if (locked.empty())
        return true;
    emit statusTextAdded(tr("Unlocking %n locked block(s) the job writes: %1", "", int(locked.size()))
                             .arg(addressList(locked)));
    for (std::uint32_t block : locked) {
        const IntelNorOutcome outcome = SetIntelBlockLock(link, bus, block, IntelLock::Unlock);
        // The first failed unlock ends the release; blocks unlocked before it are not locked again
        // here.
        if (!outcome.ok()) {
            reportIntelOutcome(outcome, JobFailureKind::Program);
            return false;
        }
    }
    return true;
}

StepOutcome NorCommonThread::reportIntelOutcome(const IntelNorOutcome &outcome, JobFailureKind kind)
{
    const bool erase = kind == JobFailureKind::Erase;
    switch (outcome.result) {
    case IntelNorResult::Done:
        return StepOutcome::Done;
    // A cancel leaves neither a status line nor a failure record, unlike the cases that reach
    // recordFailure() below.
    case IntelNorResult::Canceled:
        return StepOutcome::Stopped;
    case IntelNorResult::Failed: {
        const QString errors = intelStatusErrors(outcome.status).join(QStringLiteral(", "));
        emit statusTextAdded(erase ? tr("Erase of address 0x%1 failed: %2").arg(outcome.address, 0, 16).arg(errors)
                                   : tr("Programming of address 0x%1 failed: %2")
                                         .arg(outcome.address, 0, 16)
                                         .arg(errors));
        break;
    }
    default:
        emit statusTextAdded(erase ? tr("Erase of address 0x%1 did not finish").arg(outcome.address, 0, 16)
                                   : tr("Programming of address 0x%1 did not finish").arg(outcome.address, 0, 16));
        break;
    }
    recordFailure(0, outcome.address, kind);
    return StepOutcome::Failed;
}
