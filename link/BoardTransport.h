// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <cstdint>
#include <string>

// Why the board could not be opened. OutOfStep is the link's own verdict: the
// board was found, but it may still be inside a command an earlier connection
// could not finish.
enum class BoardOpenFailure {
    None,
    NotFound,
    NoPermission, // present, but the user may not open its device node
    Busy,         // present, but another program holds its interface
    Unusable,     // present, but opening or claiming failed for another reason
    OutOfStep,
    InUse, // another process of this program holds the board's lock
    Ambiguous, // several boards are there and none was chosen
    NoLock,    // the board's lock cannot be taken safely (its folder is not the user's own)
};

// Whether the board open() reached is known to carry on from the previous
// connection of the same transport. The board reads its command stream
// without framing, so this decides what a command cut short in that
// connection means now.
enum class BoardContinuity {
    Unknown,   // cannot tell: the board may or may not still be inside it
    Continued, // the same board, never reset since: it is still inside it
    Restarted, // re-enumerated, reconnected or another board: it starts afresh
};

// The seam below ProgrammerLink: finding and claiming the board and moving raw
// bytes over its two bulk endpoints. Retry, cancel and flush rules live above
// this seam, in ProgrammerLink, so every transport behaves the same.
class BoardTransport
{
public:
    virtual ~BoardTransport() = default;

    // Finds and claims the board; false when there is none or it cannot be
    // used, with the reason in openFailure().
    virtual bool open() = 0;
    virtual BoardOpenFailure openFailure() const { return BoardOpenFailure::NotFound; }
    // The board's name for people and for the records kept beside files:
    // the kind of connection and, once known, which board of that kind
    // ("usb:1-4.2", "usb:serial=A1B2", "socket:/run/model", "simulator").
    // Lines, file names and the window name a board by it.
    virtual std::string name() const { return {}; }
    // Asked after a successful open().
    virtual BoardContinuity continuity() const { return BoardContinuity::Unknown; }

    // Which board open() reached, the same for every process that reaches
    // it (bus and port path, socket path): the name of its lock and of its
    // in-flight marker. Known after open() found the board, also when it
    // then failed to claim it; empty when the board has no such name.
    virtual std::string boardIdentity() const { return {}; }
    // What tells this appearance of the board from a later one that started
    // afresh (a new bus address, a new socket file): a marker an earlier
    // process left for another appearance is stale.
    virtual std::string boardInstance() const { return {}; }
    // Restarts the board's command reader after open(), for a board that an
    // ended process may have left inside a command; false when this
    // transport cannot (the board must then be replugged).
    virtual bool restartBoard() { return false; }
    // Releases the board. The board keeps its line state.
    virtual void close() = 0;

    // One bulk write to the command endpoint. Returns the number of bytes
    // moved (possibly fewer than asked) whenever any moved, whatever error
    // ended the call; a negative error (timeout, stall, gone) only when none
    // did. The board reads the stream without framing, so a byte that moved
    // but was not reported would be sent twice.
    virtual int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) = 0;
    // One bulk read from the answer endpoint, same conventions: bytes that
    // arrived before an error are reported, never dropped.
    virtual int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) = 0;

    // --- bulk writes in flight ---
    // A transport that can keep several bulk writes queued lets the link hand
    // a batch over and go on encoding the next one, so the board takes batch
    // after batch without waiting for the host between them. Each queued
    // write keeps the contract of bulkWrite(): the bytes it moved are
    // reported exactly once, whatever ended it, and nothing is sent twice.

    // How a queued write ended.
    struct QueuedWriteEnd
    {
        bool ended = false; // false: still under way when the wait ran out
        int moved = 0;      // bytes the board took of it
        int error = 0;      // why it ended short of its length; 0 otherwise
    };
    // How many bulk writes may be queued at once; 1 means none is queued
    // and the link writes with bulkWrite() alone.
    virtual int writeQueueDepth() const { return 1; }
    // Queues a bulk write to the command endpoint behind those queued before
    // it and returns without waiting for it: 0, or a negative error when it
    // was not queued (none of it moved), also when a write queued before it
    // has ended short, so that nothing goes out behind a gap. The bytes stay
    // the caller's and must not change or go away until finishWrite() has
    // reported the write.
    virtual int queueWrite(const std::uint8_t *data, int length)
    {
        (void)data;
        (void)length;
        return ErrorNotSupported;
    }
    // Waits up to `timeoutMs` for the oldest queued write and reports it once
    // it has ended (it is then forgotten). When a write ends short, the
    // writes queued behind it are ended at once; each reports what it moved
    // before that, so a gap in the stream shows.
    virtual QueuedWriteEnd finishWrite(unsigned timeoutMs)
    {
        (void)timeoutMs;
        return {true, 0, ErrorNotSupported};
    }
    // Ends every queued write, the newest first and each before the one
    // ahead of it, so that no write moves a byte after one queued ahead of
    // it stopped. finishWrite() then reports each at once.
    virtual void abortWrites() {}

    // The error every transport returns for a board that is gone (unplugged,
    // or the peer closed its end); libusb's LIBUSB_ERROR_NO_DEVICE.
    static constexpr int ErrorNoDevice = -4;
    // libusb's LIBUSB_ERROR_NOT_SUPPORTED.
    static constexpr int ErrorNotSupported = -12;
};
