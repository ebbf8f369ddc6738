// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// The tests' board transport: passes every transfer to a board behind it (a
// simulated one, usually) or, with none, stands in for a board that takes
// every byte and answers every read itself. It keeps what went through and
// strikes the faults a test asks for.

#include "link/BoardTransport.h"
#include "link/ProgrammerLink.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class RecordingTransport : public BoardTransport
{
public:
    RecordingTransport() = default;
    explicit RecordingTransport(std::shared_ptr<BoardTransport> board) : m_board(std::move(board)) {}

    // --- what went through ---------------------------------------------------
    // Every byte the board took, in order, while `recording`.
    std::vector<std::uint8_t> sent;
    bool recording = true;
    std::vector<int> writeSizes; // the bytes offered by each write call
    std::vector<char> events;    // 'W' or 'R' for each call that moved bytes
    int readCalls = 0;
    int readBytes = 0; // bytes answered

    // --- answers when no board stands behind ----------------------------------
    std::uint8_t answer = 0x00;
    bool answerCounts = false; // answer, answer + 1, ... so a test can tell which byte went where
    int maxReadChunk = INT_MAX;

    // --- faults and hooks ------------------------------------------------------
    BoardOpenFailure refuseOpen = BoardOpenFailure::None;
    BoardContinuity continuityAtOpen = BoardContinuity::Unknown;
    // Runs in place of the board taking a write; its result is the call's.
    std::function<int()> onWrite;
    // Runs at the start of every read (to cancel in the middle of one).
    std::function<void()> beforeRead;
    // The read call of this number (1-based) gets half its answer, then
    // `canceller`'s transfers are cancelled, as the Cancel button does while
    // a transfer waits; `onCancel` follows, so a job's own flag can too.
    int cancelAtRead = -1;
    ProgrammerLink *canceller = nullptr;
    std::function<void()> onCancel;

    bool open() override
    {
        return refuseOpen == BoardOpenFailure::None && (!m_board || m_board->open());
    }
    BoardOpenFailure openFailure() const override
    {
        if (refuseOpen != BoardOpenFailure::None)
            return refuseOpen;
        return m_board ? m_board->openFailure() : BoardOpenFailure::NotFound;
    }
    BoardContinuity continuity() const override { return continuityAtOpen; }
    void close() override
    {
        if (m_board)
            m_board->close();
    }

    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        writeSizes.push_back(length);
        int moved = 0;
        if (onWrite)
            moved = onWrite();
        else
            moved = m_board ? m_board->bulkWrite(data, length, timeoutMs) : length;
        if (moved > 0) {
            if (recording)
                sent.insert(sent.end(), data, data + moved);
            events.push_back('W');
        }
        return moved;
    }

    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override
    {
        ++readCalls;
        if (beforeRead)
            beforeRead();
        length = std::min(length, maxReadChunk);
        const bool cut = readCalls == cancelAtRead;
        const int moved = take(data, cut ? length / 2 : length, timeoutMs);
        if (cut) {
            if (canceller)
                canceller->CancelTransfers();
            if (onCancel)
                onCancel();
        }
        if (moved > 0) {
            readBytes += moved;
            events.push_back('R');
        }
        return moved;
    }

private:
    int take(std::uint8_t *data, int length, unsigned timeoutMs)
    {
        if (m_board)
            return m_board->bulkRead(data, length, timeoutMs);
        for (int i = 0; i < length; ++i)
            data[i] = answerCounts ? answer++ : answer;
        return length;
    }

    std::shared_ptr<BoardTransport> m_board;
};
