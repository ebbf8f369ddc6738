// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardClaim.h"
#include "link/BoardTransport.h"
#include "link/LinkRecords.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why the transfers of an open connection were given up on.
enum class BoardLoss {
    None,
    NoAnswer,     // the board stopped taking commands or sending answers
    Disconnected, // the board went away (unplugged, or its socket closed)
    OutOfStep,    // a transfer error left a gap in the commands the board took, or
                  // answers owed by a cut read did not come
};

// The connection to one programmer board: the command stream that every
// operation appends to, the queue of callers waiting for answer bytes, and the
// rules that decide when the stream leaves in a bulk transfer. The front end
// (window or command line) makes one, installs its transport and hands it to
// every job and tool it starts.
//
// Used by one thread at a time (the running job, or the window's tools while
// no job runs); only CancelTransfers() may be called from another thread.
class ProgrammerLink
{
public:
    static constexpr std::uint32_t CommandStreamSize = 1u << 20;
    // A stream with reads in it leaves once this many command bytes have
    // piled up behind the first unanswered read.
    static constexpr std::uint32_t AutoFlushThreshold = 1000;
    // A stream of commands alone (and one inside an AnswerBatch) leaves in
    // transfers this large: the time per transfer on USB, not the bytes, is
    // what would bound a job otherwise.
    static constexpr std::uint32_t LargeFlushThreshold = 512u << 10;
    static constexpr unsigned TransferTimeoutMs = 1000;
    static constexpr std::uint32_t MaxCyclesPerCommand = 0xFFFF;
    // How long OpenBoard() waits for answers that a cancelled read left behind.
    static constexpr unsigned UnclaimedAnswerTimeoutMs = 100;
    // A transfer that moved nothing for this long is reported to the stall
    // observer.
    static constexpr unsigned StallNoticeMs = 5000;

    ProgrammerLink();
    ~ProgrammerLink();
    ProgrammerLink(const ProgrammerLink &) = delete;
    ProgrammerLink &operator=(const ProgrammerLink &) = delete;

    // Installs the transport that OpenBoard() will claim. Must not be called
    // while the board is open.
    void setTransport(std::shared_ptr<BoardTransport> transport);
    std::shared_ptr<BoardTransport> transport() const { return m_transport; }

    // --- connection and transfers ---
    // False when no usable board was opened; openFailure() tells why. A
    // command that an earlier connection could not finish is finished here
    // first when the transport knows the board is still inside it; when the
    // board may be inside it but the transport cannot tell, or the board
    // still takes no data, the board is refused as out of step until it has
    // been re-enumerated or reconnected.
    //
    // The board is locked for this process until CloseBoard() (another
    // process that holds it: InUse, with its id in boardHolder()). A board
    // that another process left while a command was in flight (it ended
    // without closing) is restarted first where the transport can
    // (boardRestarted() then tells so), and refused as out of step where it
    // cannot; nothing is sent to it before that.
    bool OpenBoard();
    void CloseBoard();
    bool isOpen() const { return m_open; }
    BoardOpenFailure openFailure() const { return m_openFailure; }
    // The process that holds the board, after OpenBoard() failed with InUse.
    long boardHolder() const { return m_claim.holder(); }
    // A lock that cannot be taken (its folder is not the user's own, a link,
    // writable by others) refuses the board (NoLock, with lockProblem()
    // saying why): two processes could otherwise drive one board. Optional
    // only when the user said to run without the lock.
    void setLockOptional(bool optional) { m_lockOptional = optional; }
    QString lockProblem() const { return m_claim.problem(); }
    // True when the last OpenBoard() restarted a board an ended process had
    // left inside a command.
    bool boardRestarted() const { return m_boardRestarted; }
    // Lets go of the board as a process that is killed does: no more bytes,
    // the lock is released by the system, and the board, its in-flight
    // marker and whatever command it was inside stay as they are. For tests
    // that model such a process.
    void abandonBoard();
    // Sends every pending command byte and waits until every batch handed
    // to the board has gone. Returns false when this or any transfer since
    // the last ReadBack() was cut short (cancelled or out of time): commands
    // were dropped.
    //
    // A transport that queues writes gets the batches that leave on their own
    // (a large stream of commands alone) without the link waiting for them:
    // it goes on encoding while the board takes them. FlushCommands() and
    // ReadBack() wait for every one, so what they return covers them all.
    bool FlushCommands();
    // Sends what is pending, then receives every expected answer byte and hands
    // it to the queued destinations in order. Returns false when this or any
    // transfer since the previous ReadBack() (automatic ones included) was cut
    // short: the destinations then hold undefined bytes that must not be used.
    bool ReadBack();
    // Cuts the transfer in progress short; callable from any thread.
    void CancelTransfers();

    // Transfers retry until cancelled. Work on the window's thread has no
    // Cancel button to reach, so it gives a transfer this long (0 = no limit)
    // before treating it as cancelled. Like a job's Cancel, a transfer that
    // ran out of time ends every later one at once until the caller collects
    // the failure with ReadBack() (or the board is opened again): a board that
    // stopped answering costs one limit, not one per automatic transfer.
    void setTransferTimeLimit(unsigned milliseconds)
    {
        m_timeLimitMs = milliseconds;
        m_timeLimitHit = false;
    }
    unsigned transferTimeLimit() const { return m_timeLimitMs; }

    // A transfer that has moved no byte for this long (0 = never) gives the
    // board up for the rest of the connection: the transfer and every later
    // one end at once, ReadBack() and FlushCommands() return false, and
    // boardLoss() tells why. Unlike the time limit it counts from the last
    // byte that moved, so a long job on a slow board is never cut. The
    // window waits for the user instead; the command line gives up.
    void setBoardGiveUpTime(unsigned milliseconds) { m_giveUpMs = milliseconds; }
    unsigned boardGiveUpTime() const { return m_giveUpMs; }
    // Callable from any thread (a job's cancel check reads it).
    BoardLoss boardLoss() const { return m_boardLoss.load(std::memory_order_relaxed); }

    // Called on the transferring thread once a transfer has moved no byte
    // for the stall notice time (StallNoticeMs unless set), once per stall:
    // again only after bytes moved in between. The job installs it for its
    // run to tell the user; it must not use the link.
    void setStallObserver(std::function<void()> observer) { m_stallObserver = std::move(observer); }
    void setStallNoticeTime(unsigned milliseconds) { m_stallNoticeMs = milliseconds; }
    unsigned stallNoticeTime() const { return m_stallNoticeMs; }

    // A running job's own cancel flag, bound for the whole run: the one way a
    // job is cancelled. Unlike the link's own flag it is never cleared, so a
    // Cancel pressed between two transfers still stops the next one, and
    // every transfer the job makes after it stops at once. Bound and unbound
    // by the job's thread only.
    void bindCancelFlag(const std::atomic<bool> *flag) { m_jobCancel = flag; }

    // Binds a job's cancel flag for one scope.
    class CancelBinding
    {
    public:
        CancelBinding(ProgrammerLink &link, const std::atomic<bool> &flag) : m_link(link)
        {
            link.bindCancelFlag(&flag);
        }
        ~CancelBinding() { m_link.bindCancelFlag(nullptr); }
        CancelBinding(const CancelBinding &) = delete;
        CancelBinding &operator=(const CancelBinding &) = delete;

    private:
        ProgrammerLink &m_link;
    };

    // Sets a transfer time limit for one scope.
    class TimeLimitScope
    {
    public:
        TimeLimitScope(ProgrammerLink &link, unsigned milliseconds)
            : m_link(link), m_previous(link.transferTimeLimit())
        {
            link.setTransferTimeLimit(milliseconds);
        }
        ~TimeLimitScope() { m_link.setTransferTimeLimit(m_previous); }
        TimeLimitScope(const TimeLimitScope &) = delete;
        TimeLimitScope &operator=(const TimeLimitScope &) = delete;

    private:
        ProgrammerLink &m_link;
        unsigned m_previous;
    };

    // Lets the reads queued in one scope wait for their answers until the
    // stream is large (LargeFlushThreshold) or the scope's owner reads back,
    // instead of 1000 command bytes after the first of them. For operations
    // whose answers are a few bytes each (status samples) spread over a long
    // stream: they are collected in one read-back rather than one per read.
    class AnswerBatch
    {
    public:
        explicit AnswerBatch(ProgrammerLink &link) : m_link(link), m_previous(link.m_batching)
        {
            link.m_batching = true;
        }
        ~AnswerBatch() { m_link.m_batching = m_previous; }
        AnswerBatch(const AnswerBatch &) = delete;
        AnswerBatch &operator=(const AnswerBatch &) = delete;

    private:
        ProgrammerLink &m_link;
        bool m_previous;
    };

    // --- command encoders ---
    void ReadGpLines(std::uint16_t *destination);
    void SetAddress(std::uint32_t address, bool autoIncrement);
    void WriteWord(std::uint16_t value);
    void WriteByte(std::uint8_t value);
    void WriteCycles(std::uint32_t cycles, const void *source);
    void ReadCycles(std::uint32_t cycles, void *destination);
    void SetBusConfig(BusConfig config);
    void SetGpLevels(std::uint16_t levels);
    void SetGpOutputs(std::uint16_t mask);
    void WaitTicks(std::uint8_t ticks);
    void DelayUs(std::uint16_t micros);
    void DelayMs(std::uint16_t millis);
    // A board-side pause of at least `micros` microseconds, in as few wait
    // commands as the tick count allows (runs of 255 ticks). Nothing is
    // flushed: the pause travels with the commands around it.
    void WaitUs(std::uint32_t micros);
    void WriteWordAt(std::uint32_t address, std::uint16_t value);

    // --- state the encoders and chip operations consult ---
    std::uint8_t lastBusConfig() const { return m_lastConfig; }
    bool wide() const { return (m_lastConfig & BusConfigBits::Wide) != 0; }
    const NandLineMasks &lineMasks() const { return m_lineMasks; }
    // Bytes one cycle carries under the last configuration appended.
    std::uint32_t bytesPerCycle() const { return wide() ? 2u : 1u; }

    // --- inspection (tests, diagnostics) ---
    std::uint32_t pendingBytes() const { return m_pending; }
    std::uint32_t readMark() const { return m_readMark; }
    std::uint32_t expectedAnswerBytes() const { return m_expected; }
    // True once the transfers were cancelled: by CancelTransfers() since the
    // last transfer began, or by the bound job flag.
    bool cancelFlag() const { return m_cancel.load() || (m_jobCancel && m_jobCancel->load()); }
    // Commands that were refused because they did not fit the stream.
    std::uint32_t rejectedCommands() const { return m_rejected; }
    std::uint32_t unclaimedAnswerBytes() const { return m_unclaimedAnswers; }
    // The unsent rest of a command the board has begun but not received whole.
    std::uint32_t cutCommandBytes() const { return static_cast<std::uint32_t>(m_cutCommand.size()); }
    // Batches handed to a queueing transport that it has not reported yet.
    std::uint32_t queuedBatches() const { return static_cast<std::uint32_t>(m_queuedBatches.size()); }

private:
    struct ReadBackEntry
    {
        std::uint8_t *destination;
        std::uint32_t count;
    };

    // Space for n more bytes at the pending end, or nullptr when they do not
    // fit (or the board is not open). Nothing is written past the buffer.
    std::uint8_t *reserve(std::uint32_t n)
    {
        if (m_stream && n <= CommandStreamSize - m_pending)
            return m_stream.get() + m_pending;
        return reserveFailed(n);
    }
    std::uint8_t *reserveFailed(std::uint32_t n);
    void commit(std::uint32_t n) { m_pending += n; }
    // Every command passes here and through autoFlushCheck(): both are
    // inline so that a command costs a few stores and a compare.
    bool appendBytes(std::initializer_list<std::uint8_t> bytes)
    {
        const auto n = static_cast<std::uint32_t>(bytes.size());
        std::uint8_t *at = reserve(n);
        if (!at)
            return false;
        for (const std::uint8_t b : bytes)
            *at++ = b;
        commit(n);
        return true;
    }
    void expectAnswer(void *destination, std::uint32_t count);
    void autoFlushCheck()
    {
        // Unsigned on purpose: after a plain flush with reads still queued the
        // mark lies beyond the pending count and the difference wraps to a
        // large value, so the next command brings the answers home.
        const std::uint32_t threshold = m_expected > 0 && !m_batching ? AutoFlushThreshold : LargeFlushThreshold;
        if (m_pending - m_readMark >= threshold)
            autoFlush();
    }
    void autoFlush();
    // The progress of one transfer loop, for its time limit, the stall
    // notice and the give-up.
    struct TransferWatch
    {
        std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point lastProgress = begun;
        bool noticed = false;
        int lastError = 0;
        void moved(int result)
        {
            if (result > 0) {
                lastProgress = std::chrono::steady_clock::now();
                noticed = false;
            } else if (result < 0) {
                lastError = result;
            }
        }
    };
    // True once a transfer loop should give up.
    bool stopRequested(TransferWatch &watch);
    // Records that a command may be in flight, before the first byte of a
    // connection goes to the board.
    void markInFlight()
    {
        if (!m_markedInFlight)
            writeInFlightMarker();
    }
    void writeInFlightMarker();
    // Takes the board's lock and settles a marker another process left;
    // false (with the failure set) when the board must not be used.
    bool claimBoard();
    // The transfers themselves; the public calls add the memory of earlier cuts.
    bool flushNow();
    bool readBackNow();
    // Drops the pending stream unsent; its reads owe no answer.
    void dropPending();
    // Sends bytes [from, length) of a stream that began under `startConfig`,
    // retrying until they went or the transfer is stopped; a stopped one
    // finishes the command in flight and keeps what it could not send of it
    // as the cut command. With `resend` false only that finishing is done.
    // True when every byte went.
    bool sendStream(const std::uint8_t *bytes, std::uint32_t length, std::uint8_t startConfig, std::uint32_t from,
                    TransferWatch &watch, bool resend);
    // Hands the pending stream to a queueing transport.
    bool queueStream();
    // How queued batches are waited for: with the rules of every transfer,
    // or (when the board is closed) each given one transfer timeout, with
    // only the command in flight finished when one ends short.
    enum class Collect { Resend, Finish };
    // Waits until at most `keep` batches are queued. False when a batch ended
    // short and what followed it could not all be sent: everything queued is
    // settled then (the writes behind it ended, sent the plain way or
    // dropped).
    bool collectWrites(std::size_t keep, Collect how);
    // Ends every queued write and sends what they left the plain way;
    // `first` is the end of the oldest when it is already known.
    bool settleQueuedWrites(const BoardTransport::QueuedWriteEnd *first, TransferWatch &watch, Collect how);
    // Gives a batch's stream back for reuse.
    void recycle(std::unique_ptr<std::uint8_t[]> stream);
    // Reads the expected answer bytes; returns how many arrived.
    std::uint32_t receiveAnswers();
    // Reads and drops the answers a cancelled read left behind; the count
    // is zero after it.
    void discardUnclaimedAnswers();
    // The same, but keeps the count of those that did not come.
    void drainUnclaimedAnswers();
    // The same within a connection, before anything more is sent. False when
    // the board could be read but some did not come within the short wait.
    bool collectUnclaimedAnswers();
    // Sends bytes [from, to) of `bytes`; returns where it stopped.
    std::uint32_t sendBytes(const std::uint8_t *bytes, std::uint32_t from, std::uint32_t to, bool stopOnCancel,
                            TransferWatch &watch);
    // Settles a command an earlier connection left cut, right after the
    // transport opened; false when the board must be refused.
    bool settleCutCommand();
    // Sends what it can of that rest to the board; true once all went.
    bool sendCutCommandRest();
    // The end of the command that covers offset `offset` of a stream of
    // `length` bytes that began under `startConfig`; with `answersAfter`,
    // also the answer bytes the commands from there to its end would bring
    // (the reads that do not leave when the stream is cut there).
    static std::uint32_t commandBoundary(const std::uint8_t *stream, std::uint32_t length, std::uint8_t startConfig,
                                         std::uint32_t offset, std::uint32_t *answersAfter);
    // The answer bytes the board was sent reads for since they were last
    // collected.
    std::uint32_t answersOwed() const { return m_expected - std::min(m_answersDropped, m_expected); }

    std::shared_ptr<BoardTransport> m_transport;
    bool m_open = false;
    std::unique_ptr<std::uint8_t[]> m_stream;
    std::uint32_t m_pending = 0;
    std::vector<ReadBackEntry> m_queue;
    std::uint32_t m_expected = 0;
    std::uint32_t m_readMark = 0;
    std::vector<std::uint8_t> m_receiveBuffer;
    std::atomic<bool> m_cancel{false};
    std::uint8_t m_lastConfig = 0;
    // The configuration in force where the pending stream begins, so a cut
    // command's length can be worked out.
    std::uint8_t m_streamStartConfig = 0;
    NandLineMasks m_lineMasks = Nand1LineMasks;
    std::uint32_t m_rejected = 0;
    // Answer bytes a cancelled read-back stopped waiting for; they may still
    // arrive and are thrown away before anything more is sent, or when the
    // board is closed or next opened.
    std::uint32_t m_unclaimedAnswers = 0;
    // The rest of a command whose start reached the board but whose end could
    // not be sent; kept across connections until it is sent or the board is
    // known to have started afresh.
    std::vector<std::uint8_t> m_cutCommand;
    BoardOpenFailure m_openFailure = BoardOpenFailure::None;
    unsigned m_timeLimitMs = 0;
    // A transfer ran out of time since the caller last collected answers.
    bool m_timeLimitHit = false;
    // A transfer was cut short since the caller last collected answers.
    bool m_transferCut = false;
    bool m_batching = false;
    const std::atomic<bool> *m_jobCancel = nullptr;

    unsigned m_giveUpMs = 0;
    std::atomic<BoardLoss> m_boardLoss{BoardLoss::None};
    unsigned m_stallNoticeMs = StallNoticeMs;
    std::function<void()> m_stallObserver;

    BoardClaim m_claim;
    bool m_lockOptional = false;
    // The marker of this connection is written.
    bool m_markedInFlight = false;
    // What this link wrote into its last marker: a marker with other text
    // was left by someone else.
    std::string m_markerText;
    bool m_boardRestarted = false;
    // Read commands went to the board since the answers were last collected.
    bool m_answersOwed = false;
    // Answer bytes of queued reads whose commands were dropped unsent.
    std::uint32_t m_answersDropped = 0;

    // A batch handed to a queueing transport: its bytes stay here until the
    // transport reported the write, for what it may leave to be sent.
    struct QueuedBatch
    {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t length = 0;
        std::uint8_t startConfig = 0;
    };
    std::deque<QueuedBatch> m_queuedBatches; // oldest first
    // Streams of earlier batches, for the next ones.
    std::vector<std::unique_ptr<std::uint8_t[]>> m_spareStreams;
    // The board took bytes of a queued batch after a gap (a batch ahead of it
    // ended short): where it stands in the command stream is unknown until
    // it starts afresh.
    bool m_streamBroken = false;
};
