// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "sim/SimBoard.h"

#include "link/BoardTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim {

// The simulated board behind the link's transport seam, with fault injection
// and modelled USB time.
//
// USB time model (USB 2.0 high speed, bulk): every transfer call costs a fixed
// 125 us (one microframe for submission and completion) plus its bytes at
// 40 MB/s, a typical sustained bulk rate; a call that times out costs its
// whole timeout. Board time (bus cycles and waits) is added on top without
// overlap, so modelledSeconds() is an upper bound of what hardware would take.
//
// The time a transfer takes passes on the board too (its chips go on with
// what they are busy with) unless setTransferGaps(false) models a board so
// fast that commands of consecutive transfers follow each other at once.
//
// A read with no answer pending returns a timeout at once (never sleeps), but
// counts the timeout in modelled time.
//
// Faults are scheduled separately for writes and reads:
//   failWrites(Fault::Timeout, 2)                       the next two writes time out
//   failReads(Fault::Partial, SimTransport::Always, 3)  from the fourth read on,
//                                                       every read moves half
// A timed-out or "unplugged" transfer moves nothing; a partial one moves the
// first half of what it could move (rounded down, at least one byte) and
// reports that count.
//
// unplug() makes every transfer and open() fail as a vanished device does.
// The board keeps its state: it models a cable fault, not a power loss.
// unplug(), plugIn() and isPlugged() may be called from any thread; the rest
// belongs to the thread that drives the link.
class SimTransport : public BoardTransport
{
public:
    enum class Fault { Timeout, Partial, Unplugged };
    static constexpr int Always = -1;

    // Error codes as libusb reports them (ErrorNoDevice comes from the seam).
    static constexpr int ErrorTimeout = -7;

    static constexpr double TransferLatencySeconds = 125e-6;
    static constexpr double BytesPerSecond = 40e6;

    // `name` tells simulated boards of one process apart ("simulator:2").
    explicit SimTransport(std::shared_ptr<SimBoard> board, std::string name = "simulator");

    const std::shared_ptr<SimBoard> &board() const { return m_board; }

    bool open() override;
    // The simulated board never restarts (unplug() is a cable fault), so a
    // command it was left inside is still waiting for its rest.
    BoardContinuity continuity() const override { return BoardContinuity::Continued; }
    // The simulated board lives in this process: its identity is this
    // process's and the board object's.
    std::string boardIdentity() const override;
    // Drops the command the board is inside and the answers it holds; the
    // lines, configuration and chips keep their state.
    bool restartBoard() override;
    std::string name() const override { return m_name; }
    void close() override;
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override;
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override;

    void unplug() { m_plugged.store(false); }
    void plugIn() { m_plugged.store(true); }
    bool isPlugged() const { return m_plugged.load(); }
    bool isOpen() const { return m_open; }

    // `times` transfers fail (or Always), after `after` transfers that succeed.
    void failWrites(Fault fault, int times, int after = 0);
    void failReads(Fault fault, int times, int after = 0);
    void clearFaults();

    // Called when a read finds no answer on a board that will never produce
    // one (nothing was injected): the host would wait forever. Tests cancel
    // the link here instead of hanging.
    void setTransferGaps(bool on) { m_gaps = on; }
    bool transferGaps() const { return m_gaps; }

    void setStallHandler(std::function<void()> handler) { m_onStall = std::move(handler); }

    std::uint64_t openCalls() const { return m_openCalls; }
    std::uint64_t restarts() const { return m_restarts; }
    std::uint64_t writeCalls() const { return m_writeCalls; }
    std::uint64_t readCalls() const { return m_readCalls; }
    std::uint64_t failedWrites() const { return m_failedWrites; }
    std::uint64_t failedReads() const { return m_failedReads; }
    std::uint64_t bytesWritten() const { return m_bytesWritten; }
    std::uint64_t bytesRead() const { return m_bytesRead; }

    double usbSeconds() const { return m_usbSeconds; }
    double modelledSeconds() const { return m_usbSeconds + m_board->modelledSeconds(); }

private:
    struct Schedule
    {
        bool armed = false;
        Fault fault = Fault::Timeout;
        int times = 0;
        int skip = 0;
    };
    // The fault this call suffers, if any.
    static bool nextFault(Schedule &schedule, Fault &fault);
    void chargeTransfer(std::size_t bytes) { charge(TransferLatencySeconds + double(bytes) / BytesPerSecond); }
    void charge(double seconds)
    {
        m_usbSeconds += seconds;
        if (m_gaps)
            m_board->idle(seconds);
    }

    std::shared_ptr<SimBoard> m_board;
    std::string m_name;
    std::atomic<bool> m_plugged{true};
    bool m_open = false;
    Schedule m_writeFaults;
    Schedule m_readFaults;
    std::function<void()> m_onStall;
    bool m_gaps = true;

    std::uint64_t m_openCalls = 0;
    std::uint64_t m_restarts = 0;
    std::uint64_t m_writeCalls = 0;
    std::uint64_t m_readCalls = 0;
    std::uint64_t m_failedWrites = 0;
    std::uint64_t m_failedReads = 0;
    std::uint64_t m_bytesWritten = 0;
    std::uint64_t m_bytesRead = 0;
    double m_usbSeconds = 0;
};

} // namespace sim
