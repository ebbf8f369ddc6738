// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// A transport wrapper that strikes the simulated board with one fault at a
// chosen transfer call, for the fault matrix: the same job is run again and
// again with the fault moved to seeded points of its transfer sequence.

#include "link/BoardTransport.h"
#include "link/ProgrammerLink.h"
#include "sim/SimTransport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace faults {

enum class Fault {
    None,
    // Two transfer calls in a row time out without moving a byte.
    Timeout,
    // One call moves only part of what it was given (or of the answer
    // waiting), and says so.
    Partial,
    // The write call of the given number (writes counted alone) moves part
    // of its bytes, so a command is cut; then the board takes and gives
    // nothing more until the user cancels. It works again afterwards.
    PartialThenStop,
    // The board vanishes at the call; the user cancels a few calls later and
    // plugs it in again after the job.
    UnplugThenCancel,
    // The board vanishes at the call and comes back a few calls later.
    UnplugThenReplug,
    // The user cancels just before the call.
    Cancel,
};

inline const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Timeout: return "timeout";
    case Fault::Partial: return "partial";
    case Fault::PartialThenStop: return "partial, stop, cancel";
    case Fault::UnplugThenCancel: return "unplug, cancel";
    case Fault::UnplugThenReplug: return "unplug, replug";
    case Fault::Cancel: return "cancel";
    }
    return "?";
}

class FaultInjectingTransport : public BoardTransport
{
public:
    // Calls after the fault before the user's Cancel or the replug.
    static constexpr std::uint64_t CallsUntilReaction = 3;

    explicit FaultInjectingTransport(std::shared_ptr<sim::SimTransport> inner) : m_inner(std::move(inner)) {}

    // Strikes `fault` at transfer call `atCall` (1-based, reads and writes
    // counted together; writes alone for PartialThenStop). `cancel` is what
    // the user's Cancel does.
    void arm(Fault fault, std::uint64_t atCall, std::function<void()> cancel)
    {
        m_fault = fault;
        m_at = atCall;
        m_cancel = std::move(cancel);
        m_calls = 0;
        m_writes = 0;
        m_struck = false;
    }

    // Ends the fault's lasting effects: the board is plugged in and takes data.
    void disarm()
    {
        m_fault = Fault::None;
        m_inner->plugIn();
    }

    std::uint64_t calls() const { return m_calls; }
    std::uint64_t writeCalls() const { return m_writes; }
    bool struck() const { return m_struck; }
    const std::shared_ptr<sim::SimTransport> &inner() const { return m_inner; }

    bool open() override { return m_inner->open(); }
    BoardOpenFailure openFailure() const override { return m_inner->openFailure(); }
    std::string name() const override { return m_inner->name(); }
    BoardContinuity continuity() const override { return m_inner->continuity(); }
    std::string boardIdentity() const override { return m_inner->boardIdentity(); }
    std::string boardInstance() const override { return m_inner->boardInstance(); }
    bool restartBoard() override { return m_inner->restartBoard(); }
    void close() override { m_inner->close(); }

    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        const Action action = before(true);
        if (action == Action::Fail)
            return sim::SimTransport::ErrorTimeout;
        if (action == Action::Part)
            return m_inner->bulkWrite(data, std::max(1, length / 2), timeoutMs);
        return m_inner->bulkWrite(data, length, timeoutMs);
    }

    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        // A short read that finds nothing is the link draining answers that a
        // cancelled read left behind: no one waits on it, the board is not
        // stuck, so it does not reach the simulated board's stall report.
        if (timeoutMs < ProgrammerLink::TransferTimeoutMs && m_inner->board()->answerBytesAvailable() == 0)
            return sim::SimTransport::ErrorTimeout;
        const Action action = before(false);
        if (action == Action::Fail)
            return sim::SimTransport::ErrorTimeout;
        if (action == Action::Part) {
            const int waiting = static_cast<int>(m_inner->board()->answerBytesAvailable());
            const int part = std::max(1, std::min(length, waiting) / 2);
            return m_inner->bulkRead(data, part, timeoutMs);
        }
        return m_inner->bulkRead(data, length, timeoutMs);
    }

private:
    enum class Action { Pass, Part, Fail };

    Action before(bool write)
    {
        const std::uint64_t call = ++m_calls;
        const std::uint64_t writes = write ? ++m_writes : m_writes;
        if (!m_struck) {
            const bool due = m_fault == Fault::PartialThenStop ? write && writes == m_at : call == m_at;
            if (m_fault == Fault::None || !due)
                return Action::Pass;
            m_struck = true;
            m_at = call;
        }
        const std::uint64_t after = call - m_at;
        switch (m_fault) {
        case Fault::None:
            break;
        case Fault::Timeout:
            return after < 2 ? Action::Fail : Action::Pass;
        case Fault::Partial:
            return after == 0 ? Action::Part : Action::Pass;
        case Fault::PartialThenStop:
            if (after == 0)
                return Action::Part;
            if (after == CallsUntilReaction)
                m_cancel();
            return Action::Fail;
        case Fault::UnplugThenCancel:
            if (after == 0)
                m_inner->unplug();
            if (after == CallsUntilReaction)
                m_cancel();
            break;
        case Fault::UnplugThenReplug:
            if (after == 0)
                m_inner->unplug();
            if (after == CallsUntilReaction)
                m_inner->plugIn();
            break;
        case Fault::Cancel:
            if (after == 0)
                m_cancel();
            break;
        }
        return Action::Pass;
    }

    std::shared_ptr<sim::SimTransport> m_inner;
    Fault m_fault = Fault::None;
    std::uint64_t m_at = 0;
    std::function<void()> m_cancel;
    std::uint64_t m_calls = 0;
    std::uint64_t m_writes = 0;
    bool m_struck = false;
};

} // namespace faults
