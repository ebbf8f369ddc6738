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
    m_streamBroken = false;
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
    m_answersDropped = 0;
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
        if (m_lockOptional)
            return true; // the user's choice; the command line says so
        m_openFailure = BoardOpenFailure::NoLock;
        return false;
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
            m_streamBroken = false;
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
    m_streamBroken = false;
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
    // The batches still queued are the board's to take; it is not let go
    // while a write of this connection is under way.
    collectWrites(0, Collect::Finish);
    // Answers that a cancelled read stopped waiting for would reach the next
    // program on this board as its own: while the board is between commands
    // they are collected here, within the short wait OpenBoard() gives them,
    // so that a cancelled job leaves nothing behind. What does not come
    // within it keeps the in-flight marker.
    if (m_cutCommand.empty() && boardLoss() == BoardLoss::None && (m_answersOwed || m_unclaimedAnswers > 0)) {
        if (m_answersOwed)
            m_unclaimedAnswers += answersOwed();
        m_answersOwed = false;
        drainUnclaimedAnswers();
    }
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
    m_spareStreams.clear();
    m_pending = 0;
    m_expected = 0;
    m_answersDropped = 0;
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
    // The transport ends its queued writes as the system would: what they
    // moved stays on the board.
    m_transport->close();
    m_queuedBatches.clear();
    m_spareStreams.clear();
    m_markedInFlight = false;
    m_markerText.clear();
    m_cutCommand.clear();
    m_unclaimedAnswers = 0;
    m_stream.reset();
    m_pending = 0;
    m_expected = 0;
    m_answersDropped = 0;
    m_queue.clear();
    m_readMark = 0;
    m_answersOwed = false;
    m_open = false;
}

bool ProgrammerLink::FlushCommands()
{
    if (!flushNow())
        m_transferCut = true;
    if (!collectWrites(0, Collect::Resend))
        m_transferCut = true;
    return !m_transferCut;
}

bool ProgrammerLink::flushNow()
{
    if (m_pending == 0)
        return true;

    // A read-back of this connection that was cut short (the job going on)
    // left answers on their way, ahead of any the commands below will bring:
    // taken for a later read's own, they would shift every answer after them
    // (a page's bytes read as a chip's status). Nothing new has left since,
    // so whatever comes now is theirs. A board that can be read but does not
    // send them leaves no way to tell its next answers from them: it is given
    // up as out of step, and restarted before its next use.
    if (m_unclaimedAnswers > 0 && !m_answersOwed && !collectUnclaimedAnswers()) {
        qWarning("Board: answers a cut read left owed did not come; the board is given up");
        m_streamBroken = true;
        m_boardLoss = BoardLoss::OutOfStep;
        dropPending();
        return false;
    }
    m_cancel.store(false);
    if (!m_cutCommand.empty() && (cancelFlag() || !sendCutCommandRest())) {
        // Whatever followed now would be read as the rest of that command;
        // a cancelled job does not wait on a board that took nothing more.
        dropPending();
        return false;
    }
    if (m_transport->writeQueueDepth() > 1)
        return queueStream();
    TransferWatch watch;
    const bool complete = sendStream(m_stream.get(), m_pending, m_streamStartConfig, 0, watch, true);
    m_pending = 0;
    m_streamStartConfig = m_lastConfig;
    return complete;
}

void ProgrammerLink::dropPending()
{
    std::uint32_t dropped = 0;
    commandBoundary(m_stream.get(), m_pending, m_streamStartConfig, 0, &dropped);
    m_answersDropped += dropped;
    m_pending = 0;
    m_streamStartConfig = m_lastConfig;
}

bool ProgrammerLink::sendStream(const std::uint8_t *bytes, std::uint32_t length, std::uint8_t startConfig,
                                std::uint32_t from, TransferWatch &watch, bool resend)
{
    std::uint32_t sent = resend ? sendBytes(bytes, from, length, true, watch) : from;
    const bool complete = sent >= length;
    if (sent > 0 && m_expected > 0)
        m_answersOwed = true;
    if (!complete) {
        // The board reads the stream without framing: a command cut in half
        // would make it take the next connection's bytes for the rest of it
        // (data written to the chip, or bytes run as commands). Finish the
        // command in flight; drop only whole commands. A board that takes
        // nothing more keeps the rest for the next OpenBoard(). The reads
        // among the dropped commands owe no answer.
        std::uint32_t dropped = 0;
        const std::uint32_t boundary = commandBoundary(bytes, length, startConfig, sent, &dropped);
        m_answersDropped += dropped;
        sent = sendBytes(bytes, sent, boundary, false, watch);
        if (sent < boundary)
            m_cutCommand.assign(bytes + sent, bytes + boundary);
    }
    return complete;
}

bool ProgrammerLink::queueStream()
{
    const auto depth = static_cast<std::size_t>(m_transport->writeQueueDepth());
    if (m_queuedBatches.size() >= depth && !collectWrites(depth - 1, Collect::Resend)) {
        // A batch ahead was cut short: this one must not follow it.
        dropPending();
        return false;
    }
    markInFlight();
    // A transfer that is to stop at once (cancelled, out of time, a board
    // given up) goes the plain way, which drops it.
    const bool stopping = cancelFlag() || m_timeLimitHit || boardLoss() != BoardLoss::None;
    if (stopping || m_transport->queueWrite(m_stream.get(), static_cast<int>(m_pending)) != 0) {
        // Not queued: a write ahead ended short, or the board is gone. The
        // ones ahead are settled first, then this batch goes the plain way,
        // with the retry rules of every transfer.
        if (!collectWrites(0, Collect::Resend)) {
            dropPending();
            return false;
        }
        TransferWatch watch;
        const bool complete = sendStream(m_stream.get(), m_pending, m_streamStartConfig, 0, watch, true);
        m_pending = 0;
        m_streamStartConfig = m_lastConfig;
        return complete;
    }
    if (m_expected > 0)
        m_answersOwed = true;
    m_queuedBatches.push_back(QueuedBatch{std::move(m_stream), m_pending, m_streamStartConfig});
    if (m_spareStreams.empty()) {
        m_stream.reset(new std::uint8_t[CommandStreamSize]);
    } else {
        m_stream = std::move(m_spareStreams.back());
        m_spareStreams.pop_back();
    }
    m_pending = 0;
    m_streamStartConfig = m_lastConfig;
    return true;
}

void ProgrammerLink::recycle(std::unique_ptr<std::uint8_t[]> stream)
{
    if (stream && m_open)
        m_spareStreams.push_back(std::move(stream));
}

bool ProgrammerLink::collectWrites(std::size_t keep, Collect how)
{
    if (m_queuedBatches.size() <= keep)
        return true;
    // Waited for in short slices, so that a cancel or a lost board is seen
    // soon; a write that has not ended within one transfer timeout is ended
    // and its rest sent the plain way, which shows how far it got.
    constexpr unsigned sliceMs = 100;
    using Clock = std::chrono::steady_clock;
    TransferWatch watch;
    auto waitingSince = Clock::now();
    while (m_queuedBatches.size() > keep) {
        const BoardTransport::QueuedWriteEnd end = m_transport->finishWrite(sliceMs);
        if (end.ended) {
            QueuedBatch &batch = m_queuedBatches.front();
            watch.moved(end.moved > 0 ? end.moved : end.error);
            if (end.moved < 0 || static_cast<std::uint32_t>(end.moved) < batch.length)
                return settleQueuedWrites(&end, watch, how);
            recycle(std::move(batch.bytes));
            m_queuedBatches.pop_front();
            waitingSince = Clock::now();
            continue;
        }
        const bool stop = how == Collect::Resend ? stopRequested(watch) : boardLoss() != BoardLoss::None;
        if (stop || Clock::now() - waitingSince >= std::chrono::milliseconds(TransferTimeoutMs))
            return settleQueuedWrites(nullptr, watch, how);
    }
    return true;
}

bool ProgrammerLink::settleQueuedWrites(const BoardTransport::QueuedWriteEnd *first, TransferWatch &watch,
                                        Collect how)
{
    m_transport->abortWrites();
    std::vector<std::uint32_t> moved;
    if (first)
        moved.push_back(static_cast<std::uint32_t>(std::max(first->moved, 0)));
    while (moved.size() < m_queuedBatches.size()) {
        const BoardTransport::QueuedWriteEnd end = m_transport->finishWrite(TransferTimeoutMs);
        if (!end.ended)
            continue;
        watch.moved(end.moved > 0 ? end.moved : end.error);
        moved.push_back(static_cast<std::uint32_t>(std::max(end.moved, 0)));
    }

    // The first batch the board did not take whole; those ahead of it are done.
    std::size_t cut = 0;
    while (cut < moved.size() && moved[cut] >= m_queuedBatches[cut].length)
        ++cut;
    bool gap = false;
    for (std::size_t i = cut + 1; i < moved.size(); ++i)
        gap = gap || moved[i] > 0;

    bool complete = true;
    for (std::size_t i = 0; i < m_queuedBatches.size(); ++i) {
        QueuedBatch &batch = m_queuedBatches[i];
        if (i < cut) {
            // Taken whole.
        } else if (complete && !gap) {
            // The cut batch goes on where it stopped, those behind it from
            // their start: the board takes them in order, nothing twice.
            complete = sendStream(batch.bytes.get(), batch.length, batch.startConfig, i == cut ? moved[i] : 0, watch,
                                  how == Collect::Resend);
        } else {
            std::uint32_t dropped = 0;
            commandBoundary(batch.bytes.get(), batch.length, batch.startConfig, 0, &dropped);
            m_answersDropped += dropped;
        }
        recycle(std::move(batch.bytes));
    }
    m_queuedBatches.clear();
    if (gap) {
        // A batch ahead ended short and the bus went on with the next: the
        // board took a later batch's bytes as the rest of a command. What it
        // did with them cannot be known or undone; nothing more goes to it
        // in this connection, and it is restarted before the next.
        qWarning("Board: a transfer error left a gap in the command stream; the board is given up");
        m_streamBroken = true;
        m_boardLoss = BoardLoss::OutOfStep;
        return false;
    }
    return complete;
}

bool ProgrammerLink::settleCutCommand()
{
    if (m_streamBroken) {
        // Where the board stands in its command stream is unknown: only a
        // board that started afresh may be sent anything.
        if (m_transport->continuity() != BoardContinuity::Restarted) {
            if (!m_transport->restartBoard())
                return false;
            m_boardRestarted = true;
        }
        m_streamBroken = false;
        m_cutCommand.clear();
        m_unclaimedAnswers = 0;
        return true;
    }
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
    TransferWatch watch;
    const std::uint32_t sent = sendBytes(m_cutCommand.data(), 0, size, false, watch);
    m_cutCommand.erase(m_cutCommand.begin(), m_cutCommand.begin() + sent);
    return m_cutCommand.empty();
}

std::uint32_t ProgrammerLink::sendBytes(const std::uint8_t *bytes, std::uint32_t from, std::uint32_t to,
                                        bool stopOnCancel, TransferWatch &watch)
{
    // Finishing a cut command ignores the cancel, but gives up on a board that
    // fails several times in a row, or that was given up on already; the
    // rest is then kept and OpenBoard() settles it.
    constexpr int maxFailuresWhenFinishing = 3;
    int failures = 0;
    if (from < to)
        markInFlight();
    while (from < to) {
        if (stopOnCancel ? stopRequested(watch)
                         : failures >= maxFailuresWhenFinishing || boardLoss() != BoardLoss::None)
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

std::uint32_t ProgrammerLink::commandBoundary(const std::uint8_t *stream, std::uint32_t length,
                                              std::uint8_t startConfig, std::uint32_t offset,
                                              std::uint32_t *answersAfter)
{
    bool wide = (startConfig & BusConfigBits::Wide) != 0;
    std::uint32_t at = 0;
    std::uint32_t boundary = length;
    std::uint32_t answers = 0;
    while (at < length) {
        if (at >= offset) {
            if (boundary == length)
                boundary = at;
            if (!answersAfter)
                break;
        }
        std::uint32_t size = 1;
        switch (stream[at]) {
        case BoardOpcode::ReadGpLines:
            size = 1;
            if (at >= offset)
                answers += 2;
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
            if (at >= offset)
                answers += (stream[at + 1] | (std::uint32_t(stream[at + 2]) << 8)) * (wide ? 2 : 1);
            size = 3;
            break;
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
    if (answersAfter)
        *answersAfter = answers;
    return std::min(boundary, length);
}

bool ProgrammerLink::ReadBack()
{
    if (!readBackNow())
        m_transferCut = true;
    if (!collectWrites(0, Collect::Resend))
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
    // The answers come once their commands went.
    if (!collectWrites(0, Collect::Resend))
        complete = false;

    // A cancelled flush must not leave this read waiting for answers to
    // commands that never left: the flag stays set and the read ends at once.
    if (complete)
        m_cancel.store(false);
    const std::uint32_t received = receiveAnswers();
    if (received < m_expected) {
        // The board may still send what this read gave up on; no later read
        // (of this connection or the next) may take those bytes for its own
        // answers. Reads that never left owe nothing.
        m_unclaimedAnswers += answersOwed() - std::min(received, answersOwed());
        complete = false;
    }

    m_queue.clear();
    m_expected = 0;
    m_answersDropped = 0;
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
    drainUnclaimedAnswers();
    m_unclaimedAnswers = 0;
}

bool ProgrammerLink::collectUnclaimedAnswers()
{
    // libusb's LIBUSB_ERROR_TIMEOUT, which every transport returns for a
    // read that nothing came for.
    constexpr int NothingCame = -7;
    std::uint8_t sink[4096];
    while (m_unclaimedAnswers > 0) {
        const auto want = static_cast<int>(std::min<std::uint32_t>(m_unclaimedAnswers, sizeof sink));
        const int moved = m_transport->bulkRead(sink, want, UnclaimedAnswerTimeoutMs);
        if (moved > 0) {
            m_unclaimedAnswers -= std::min<std::uint32_t>(m_unclaimedAnswers, static_cast<std::uint32_t>(moved));
            continue;
        }
        // A board that sends nothing within the short wait holds them back
        // or lost them. One that cannot be read at all (gone) keeps them
        // for the next opening, which collects them.
        return moved != 0 && moved != NothingCame;
    }
    return true;
}

void ProgrammerLink::drainUnclaimedAnswers()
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
