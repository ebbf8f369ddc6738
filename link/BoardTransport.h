#pragma once

#include <cstdint>

// The seam below ProgrammerLink: finding and claiming the board and moving raw
// bytes over its two bulk endpoints. Retry, cancel and flush rules live above
// this seam, in ProgrammerLink, so every transport behaves the same.
class BoardTransport
{
public:
    virtual ~BoardTransport() = default;

    // Finds and claims the board; false when there is none.
    virtual bool open() = 0;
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
};
