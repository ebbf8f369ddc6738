// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "sim/SimTransport.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace sim {

// Moves bytes between the host link and an in-process SimBoard while counting calls, failures and
// modelled USB time. A transfer needs a successful open() and a plugged cable, then consults its
// own fault schedule, and only then exchanges data with the board: bulkWrite feeds it bytes,
// bulkRead collects pending answers. Both schedules step through nextFault, so writes and reads
// fail by the same rules but independently.
SimTransport::SimTransport(std::shared_ptr<SimBoard> board, std::string name)
    : m_board(std::move(board)), m_name(std::move(name))
{
}

bool SimTransport::open()
{
    ++m_openCalls;
    // Later calls dereference m_board after testing only m_open and the plug, so a null board must
    // leave m_open false here.
    m_open = m_board && isPlugged();
    return m_open;
}

std::string SimTransport::boardIdentity() const
{
    char text[64];
    std::snprintf(text, sizeof text, "simulator:%ld:%p", static_cast<long>(::getpid()),
                  static_cast<const void *>(m_board.get()));
    return text;
}

bool SimTransport::restartBoard()
{
    // unplug() leaves m_open true, so the plug is tested again here; after plugIn() work resumes
    // without a new open().
    if (!m_open || !isPlugged())
        return false;
    ++m_restarts;
    m_board->restartCommandReader();
    return true;
}

void SimTransport::close()
{
    m_open = false;
}

void SimTransport::failWrites(Fault fault, int times, int after)
{
    m_writeFaults = Schedule{true, fault, times, std::max(after, 0)};
}

void SimTransport::failReads(Fault fault, int times, int after)
{
    m_readFaults = Schedule{true, fault, times, std::max(after, 0)};
}

void SimTransport::clearFaults()
{
    m_writeFaults = Schedule{};
    m_readFaults = Schedule{};
}

// Transfers refused for a missing device or a length of zero or less never get here and use up
// nothing. With times 2 and after 1, the first call passes, the second and third fail, and the
// fourth finds times at 0 and disarms. A negative times is never decremented, so it lasts until
// cleared or replaced.
bool SimTransport::nextFault(Schedule &schedule, Fault &fault)
{
    if (!schedule.armed)
        return false;
    if (schedule.skip > 0) {
        --schedule.skip;
        return false;
    }
    if (schedule.times == 0) {
        schedule.armed = false;
        return false;
    }
    if (schedule.times > 0)
        --schedule.times;
    fault = schedule.fault;
    return true;
}

int SimTransport::bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs)
{
    ++m_writeCalls;
    if (!m_open || !isPlugged()) {
        ++m_failedWrites;
        return ErrorNoDevice;
    }
    if (length <= 0)
        return 0;

    auto moved = static_cast<std::size_t>(length);
    Fault fault;
    if (nextFault(m_writeFaults, fault)) {
        ++m_failedWrites;
        switch (fault) {
        case Fault::Timeout:
            charge(timeoutMs / 1000.0);
            return ErrorTimeout;
        case Fault::Unplugged:
            return ErrorNoDevice;
        case Fault::Partial:
            // Of 5 bytes 2 move; a single byte still moves, so a partial write never reports 0.
            moved = std::max<std::size_t>(1, moved / 2);
            break;
        }
    }
    // The bytes travel before the board can run them.
    chargeTransfer(moved);
    m_board->receive(data, moved);
    m_bytesWritten += moved;
    return static_cast<int>(moved);
}

int SimTransport::bulkRead(std::uint8_t *data, int length, unsigned timeoutMs)
{
    ++m_readCalls;
    if (!m_open || !isPlugged()) {
        ++m_failedReads;
        return ErrorNoDevice;
    }
    if (length <= 0)
        return 0;

    // Without a fault, asking for 512 bytes with 10 pending returns 10 and counts as no failure.
    std::size_t wanted = std::min(static_cast<std::size_t>(length), m_board->answerBytesAvailable());
    Fault fault;
    if (nextFault(m_readFaults, fault)) {
        ++m_failedReads;
        switch (fault) {
        case Fault::Timeout:
            charge(timeoutMs / 1000.0);
            return ErrorTimeout;
        case Fault::Unplugged:
            return ErrorNoDevice;
        case Fault::Partial:
            // Half of what is there, at least a byte; with nothing there the
            // read times out below like any other.
            wanted = wanted > 1 ? wanted / 2 : wanted;
            break;
        }
    }
    if (wanted == 0) {
        ++m_failedReads;
        charge(timeoutMs / 1000.0);
        if (m_onStall)
            m_onStall();
        return ErrorTimeout;
    }
    const std::size_t moved = m_board->takeAnswers(data, wanted);
    m_bytesRead += moved;
    chargeTransfer(moved);
    return static_cast<int>(moved);
}

} // namespace sim
