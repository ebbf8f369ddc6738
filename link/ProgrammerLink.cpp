// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/ProgrammerLink.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

// A transfer that fails at once (an unplugged board answers "no device"
// immediately) would otherwise be retried in a tight loop that burns a core
// until the user cancels; pausing briefly keeps the retry loop polite.
void pauseAfterFailedTransfer(std::chrono::steady_clock::time_point started)
{
    constexpr auto minimumRetryInterval = std::chrono::milliseconds(10);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed < minimumRetryInterval)
        std::this_thread::sleep_for(minimumRetryInterval - elapsed);
}

} // namespace

ProgrammerLink::ProgrammerLink() = default;

ProgrammerLink::~ProgrammerLink()
{
    if (m_open)
        CloseBoard();
}

void ProgrammerLink::setTransport(std::shared_ptr<BoardTransport> transport)
{
    if (m_open)
        CloseBoard();
    m_transport = std::move(transport);
    // Another transport is a board this link has sent nothing to.
    m_unclaimedAnswers = 0;
    m_cutCommand.clear();
    m_markerText.clear();
}

bool ProgrammerLink::OpenBoard()
{
    if (m_open)
        CloseBoard();
    m_openFailure = BoardOpenFailure::None;
    m_boardRestarted = false;
    m_boardLoss = BoardLoss::None;
    if (!m_transport) {
        m_openFailure = BoardOpenFailure::NotFound;
        return false;
    }
    if (!m_transport->open()) {
        m_openFailure = m_transport->openFailure();
        if (m_openFailure == BoardOpenFailure::None)
            m_openFailure = BoardOpenFailure::NotFound;
        // A board another process of this program holds is busy for the
        // transport too; the lock tells which process that is.
        const std::string identity = m_transport->boardIdentity();
        if (m_openFailure == BoardOpenFailure::Busy && !identity.empty()) {
            if (m_claim.take(identity) == BoardClaim::Result::HeldElsewhere)
                m_openFailure = BoardOpenFailure::InUse;
            m_claim.release();
        }
        return false;
    }
    if (!claimBoard()) {
        m_transport->close();
        return false;
    }
    if (!settleCutCommand()) {
        m_transport->close();
        m_claim.release();
        m_openFailure = BoardOpenFailure::OutOfStep;
        return false;
    }
    discardUnclaimedAnswers();

    m_pending = 0;
    m_streamStartConfig = m_lastConfig;
    m_transferCut = false;
    m_timeLimitHit = false;
    m_expected = 0;
    m_queue.clear();
    m_readMark = 0;
    m_answersOwed = false;
    m_stream.reset(new std::uint8_t[CommandStreamSize]);
    m_cancel.store(false);
    m_open = true;
    return true;
}

bool ProgrammerLink::claimBoard()
{
    m_markedInFlight = false;
    const std::string identity = m_transport->boardIdentity();
    if (identity.empty())
        return true;
    switch (m_claim.take(identity)) {
    case BoardClaim::Result::HeldElsewhere:
        m_openFailure = BoardOpenFailure::InUse;
        return false;
    case BoardClaim::Result::Unavailable:
        // Warned; the board is still usable without the guard.
        return true;
    case BoardClaim::Result::Taken:
        break;
    }

    std::string found;
    if (!m_claim.readMarker(&found)) {
        if (!m_markerText.empty()) {
            // Another process found the marker this link left and restarted
            // the board: the command it was inside is gone.
            m_cutCommand.clear();
            m_unclaimedAnswers = 0;
            m_markerText.clear();
        }
        return true;
    }
    if (!m_markerText.empty() && found == m_markerText) {
        // This link's own earlier connection: what it left is known exactly
        // and settled by settleCutCommand().
        m_markedInFlight = true;
        return true;
    }

    // Left by a process that ended without closing the board. If the board
    // has not started afresh since (replugged, its model restarted), it may
    // be inside a command: whatever is sent next could be taken as the rest
    // of it, so nothing is sent before it is restarted.
    const std::string instance = m_transport->boardInstance() + "\n";
    if (found.compare(0, instance.size(), instance) == 0) {
        if (!m_transport->restartBoard()) {
            m_claim.release();
            m_openFailure = BoardOpenFailure::OutOfStep;
            return false;
        }
        m_boardRestarted = true;
    }
    m_claim.removeMarker();
    m_markerText.clear();
    m_cutCommand.clear();
    m_unclaimedAnswers = 0;
    return true;
}

void ProgrammerLink::writeInFlightMarker()
{
    m_markedInFlight = true;
    if (!m_claim.held())
        return;
    if (m_markerText.empty()) {
        // Tells this link's marker from any other, also from another link
        // of the same process.
        static std::atomic<unsigned> serial{0};
        m_markerText = m_transport->boardInstance() + "\n" + std::to_string(static_cast<long>(::getpid())) + "-"
                       + std::to_string(++serial) + "\n";
    }
    m_claim.writeMarker(m_markerText);
}

void ProgrammerLink::CloseBoard()
{
    if (!m_open)
        return;
    m_transport->close();
    // A board between commands that owes no answers is safe for anyone; one
    // that was given up on may be anywhere.
    const bool settled = m_cutCommand.empty() && m_unclaimedAnswers == 0 && !m_answersOwed
                         && boardLoss() == BoardLoss::None;
    if (settled && m_markedInFlight) {
        m_claim.removeMarker();
        m_markerText.clear();
    }
    m_claim.release();
    m_markedInFlight = false;
    m_stream.reset();
    m_pending = 0;
    m_expected = 0;
    m_queue.clear();
    m_readMark = 0;
    m_answersOwed = false;
    m_receiveBuffer.clear();
    m_receiveBuffer.shrink_to_fit();
    m_open = false;
}

void ProgrammerLink::abandonBoard()
{
    m_claim.abandon();
    if (!m_open)
        return;
    m_transport->close();
    m_markedInFlight = false;
    m_markerText.clear();
    m_cutCommand.clear();
    m_unclaimedAnswers = 0;
    m_stream.reset();
    m_pending = 0;
    m_expected = 0;
    m_queue.clear();
    m_readMark = 0;
    m_answersOwed = false;
    m_open = false;
}

bool ProgrammerLink::FlushCommands()
{
    if (!flushNow())
        m_transferCut = true;
    return !m_transferCut;
}

bool ProgrammerLink::flushNow()
{
    if (m_pending == 0)
        return true;

    m_cancel.store(false);
    if (!m_cutCommand.empty() && (cancelFlag() || !sendCutCommandRest())) {
        // Whatever followed now would be read as the rest of that command;
        // a cancelled job does not wait on a board that took nothing more.
        m_pending = 0;
        m_streamStartConfig = m_lastConfig;
        return false;
    }
    std::uint32_t sent = sendBytes(m_stream.get(), 0, m_pending, true);
    const bool complete = sent >= m_pending;
    if (sent > 0 && m_expected > 0)
        m_answersOwed = true;
    if (!complete && sent > 0) {
        // The board reads the stream without framing: a command cut in half
        // would make it take the next connection's bytes for the rest of it
        // (data written to the chip, or bytes run as commands). Finish the
        // command in flight; drop only whole commands. A board that takes
        // nothing more keeps the rest for the next OpenBoard().
        const std::uint32_t boundary = commandBoundaryAtOrAfter(sent);
        sent = sendBytes(m_stream.get(), sent, boundary, false);
        if (sent < boundary)
            m_cutCommand.assign(m_stream.get() + sent, m_stream.get() + boundary);
    }
    m_pending = 0;
    m_streamStartConfig = m_lastConfig;
    return complete;
}

bool ProgrammerLink::settleCutCommand()
{
    if (m_cutCommand.empty())
        return true;
    switch (m_transport->continuity()) {
    case BoardContinuity::Restarted:
        // The board's parser starts afresh, and answers it owed are gone.
        m_cutCommand.clear();
        m_unclaimedAnswers = 0;
        return true;
    case BoardContinuity::Unknown:
        return false;
    case BoardContinuity::Continued:
        break;
    }
    return sendCutCommandRest();
}

bool ProgrammerLink::sendCutCommandRest()
{
    const auto size = static_cast<std::uint32_t>(m_cutCommand.size());
    const std::uint32_t sent = sendBytes(m_cutCommand.data(), 0, size, false);
    m_cutCommand.erase(m_cutCommand.begin(), m_cutCommand.begin() + sent);
    return m_cutCommand.empty();
}

std::uint32_t ProgrammerLink::sendBytes(const std::uint8_t *bytes, std::uint32_t from, std::uint32_t to,
                                        bool stopOnCancel)
{
    // Finishing a cut command ignores the cancel, but gives up on a board that
    // fails several times in a row; the rest is then kept and OpenBoard()
    // settles it.
    constexpr int maxFailuresWhenFinishing = 3;
    int failures = 0;
    if (from < to)
        markInFlight();
    TransferWatch watch;
    while (from < to) {
        if (stopOnCancel ? stopRequested(watch) : failures >= maxFailuresWhenFinishing)
            break;
        const auto started = std::chrono::steady_clock::now();
        const int moved = m_transport->bulkWrite(bytes + from, static_cast<int>(to - from), TransferTimeoutMs);
        watch.moved(moved);
        if (moved > 0) {
            from += static_cast<std::uint32_t>(moved);
            failures = 0;
        } else {
            // A call that moved nothing without an error counts too, or a
            // board that keeps answering so would hold the finishing forever.
            ++failures;
            if (moved < 0)
                pauseAfterFailedTransfer(started);
        }
    }
    return from;
}

std::uint32_t ProgrammerLink::commandBoundaryAtOrAfter(std::uint32_t offset) const
{
    const std::uint8_t *stream = m_stream.get();
    bool wide = (m_streamStartConfig & BusConfigBits::Wide) != 0;
    std::uint32_t at = 0;
    while (at < offset && at < m_pending) {
        std::uint32_t size = 1;
        switch (stream[at]) {
        case BoardOpcode::ReadGpLines:
            size = 1;
            break;
        case BoardOpcode::SetAddress:
            size = 4;
            break;
        case BoardOpcode::WriteCycles: {
            const std::uint32_t cycles = stream[at + 1] | (std::uint32_t(stream[at + 2]) << 8);
            size = 3 + cycles * (wide ? 2 : 1);
            break;
        }
        case BoardOpcode::SetBusConfig:
            wide = (stream[at + 1] & BusConfigBits::Wide) != 0;
            size = 2;
            break;
        case BoardOpcode::ReadCycles:
        case BoardOpcode::SetGpLevels:
        case BoardOpcode::SetGpOutputs:
            size = 3;
            break;
        case BoardOpcode::WaitTicks:
            size = 2;
            break;
        default:
            break;
        }
        at += size;
    }
    return std::min(at, m_pending);
}

bool ProgrammerLink::ReadBack()
{
    if (!readBackNow())
        m_transferCut = true;
    const bool complete = !m_transferCut;
    m_transferCut = false;
    m_timeLimitHit = false;
    return complete;
}

bool ProgrammerLink::readBackNow()
{
    bool complete = true;
    if (m_pending > 0)
        complete = flushNow();
    if (m_expected == 0)
        return complete;

    // A cancelled flush must not leave this read waiting for answers to
    // commands that never left: the flag stays set and the read ends at once.
    if (complete)
        m_cancel.store(false);
    const std::uint32_t received = receiveAnswers();
    if (received < m_expected) {
        // The board may still send what this read gave up on; the next
        // connection must not take those bytes for its own answers.
        m_unclaimedAnswers += m_expected - received;
        complete = false;
    }

    m_queue.clear();
    m_expected = 0;
    m_readMark = 0;
    m_answersOwed = false;
    return complete;
}

std::uint32_t ProgrammerLink::receiveAnswers()
{
    // A single waiting caller gets the bytes straight into its buffer; several
    // share one receive buffer that is kept for the whole connection.
    std::uint8_t *target;
    if (m_queue.size() == 1) {
        target = m_queue.front().destination;
    } else {
        if (m_receiveBuffer.size() < m_expected)
            m_receiveBuffer.resize(m_expected);
        target = m_receiveBuffer.data();
    }

    std::uint32_t received = 0;
    TransferWatch watch;
    while (received < m_expected && !stopRequested(watch)) {
        const auto started = std::chrono::steady_clock::now();
        const int moved = m_transport->bulkRead(target + received,
                                                static_cast<int>(m_expected - received),
                                                TransferTimeoutMs);
        watch.moved(moved);
        if (moved > 0)
            received += static_cast<std::uint32_t>(moved);
        else if (moved < 0)
            pauseAfterFailedTransfer(started);
    }

    if (m_queue.size() != 1) {
        std::uint32_t offset = 0;
        for (const ReadBackEntry &entry : m_queue) {
            std::memcpy(entry.destination, target + offset, entry.count);
            offset += entry.count;
        }
    }
    return received;
}

void ProgrammerLink::discardUnclaimedAnswers()
{
    // Bounded by the bytes a cancelled read left behind; a short timeout ends
    // it early when the board never produced them (their commands were dropped).
    std::uint8_t sink[4096];
    while (m_unclaimedAnswers > 0) {
        const auto want = static_cast<int>(std::min<std::uint32_t>(m_unclaimedAnswers, sizeof sink));
        const int moved = m_transport->bulkRead(sink, want, UnclaimedAnswerTimeoutMs);
        if (moved <= 0)
            break;
        m_unclaimedAnswers -= std::min<std::uint32_t>(m_unclaimedAnswers, static_cast<std::uint32_t>(moved));
    }
    m_unclaimedAnswers = 0;
}

void ProgrammerLink::CancelTransfers()
{
    m_cancel.store(true);
}

bool ProgrammerLink::stopRequested(TransferWatch &watch)
{
    if (cancelFlag() || m_timeLimitHit || boardLoss() != BoardLoss::None)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (m_timeLimitMs != 0 && now - watch.begun >= std::chrono::milliseconds(m_timeLimitMs)) {
        m_timeLimitHit = true;
        return true;
    }
    const auto still = now - watch.lastProgress;
    if (m_giveUpMs != 0 && still >= std::chrono::milliseconds(m_giveUpMs)) {
        m_boardLoss = watch.lastError == BoardTransport::ErrorNoDevice ? BoardLoss::Disconnected : BoardLoss::NoAnswer;
        return true;
    }
    if (m_stallNoticeMs != 0 && !watch.noticed && still >= std::chrono::milliseconds(m_stallNoticeMs)) {
        watch.noticed = true;
        if (m_stallObserver)
            m_stallObserver();
    }
    return false;
}

std::uint8_t *ProgrammerLink::reserveFailed(std::uint32_t n)
{
    // Nothing is written past the buffer: the command is refused.
    Q_ASSERT_X(!m_open, "ProgrammerLink", "command larger than the space left in the stream");
    Q_UNUSED(n);
    ++m_rejected;
    return nullptr;
}


void ProgrammerLink::expectAnswer(void *destination, std::uint32_t count)
{
    m_queue.push_back({static_cast<std::uint8_t *>(destination), count});
    m_expected += count;
}

void ProgrammerLink::autoFlush()
{
    const bool sent = flushNow();
    const bool answered = readBackNow();
    if (!sent || !answered)
        m_transferCut = true;
}
