// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/BoardTransport.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

// Which of the boards on the bus a transport opens.
struct UsbBoardSelector
{
    enum Kind {
        Only,   // the one board there is; several are refused as Ambiguous
        Path,   // the board at this bus and port path ("1-4.2")
        Serial, // the board with this serial string
    };
    Kind kind = Only;
    std::string value;

    // "" (Only), "1-4.2" (Path) or "serial=A1B2" (Serial); false for
    // anything else.
    static bool parse(const std::string &text, UsbBoardSelector *selector);
};

// A board on the bus as a listing shows it.
struct UsbBoardInfo
{
    std::string path;   // bus and port path, "1-4.2"
    std::string serial; // empty when the board has none (or it cannot be read)
    int bus = -1;
    int address = -1;
    // None when the board can be used; otherwise why not (NoPermission,
    // Busy, Unusable).
    BoardOpenFailure state = BoardOpenFailure::None;
};

// The programmer board on USB, through libusb-1.0.
class UsbTransport : public BoardTransport
{
public:
    static constexpr std::uint16_t VendorId = 0x1988;
    static constexpr std::uint16_t ProductId = 0x0001;
    static constexpr int Configuration = 1;
    static constexpr int Interface = 0;
    static constexpr unsigned char OutEndpoint = 0x01;
    static constexpr unsigned char InEndpoint = 0x82;

    explicit UsbTransport(UsbBoardSelector selector = {});
    ~UsbTransport() override;
    UsbTransport(const UsbTransport &) = delete;
    UsbTransport &operator=(const UsbTransport &) = delete;

    bool open() override;
    BoardOpenFailure openFailure() const override { return m_openFailure; }
    // "usb:" and the path of the board the last open() found; before that,
    // "usb:" and the choice ("usb:1-4.2", "usb:serial=A1B2"), or "usb".
    std::string name() const override;
    // Continued when open() found the board at the bus position and address
    // of the previous open(): the bus gives a board a new address whenever it
    // enumerates it again, after an unplug or a reset of its own.
    BoardContinuity continuity() const override { return m_continuity; }
    // The bus and port path ("usb:1-2.3"): where the board is plugged in,
    // the same for every process and across re-enumeration.
    std::string boardIdentity() const override { return m_identity; }
    // The bus address, which the bus gives anew whenever the board
    // enumerates again.
    std::string boardInstance() const override;
    // A port reset (libusb_reset_device): the board sees a bus reset, as
    // after plugging it in, and starts its command reader afresh.
    bool restartBoard() override;
    void close() override;
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override;
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override;

    // Three writes in flight: the one the board is taking, the next ready
    // behind it, and one more for the time the host needs to learn that the
    // first ended and to queue another.
    static constexpr int WriteQueueDepth = 3;
    int writeQueueDepth() const override { return WriteQueueDepth; }
    // Queued writes have no timeout of their own: a write queued behind
    // others cannot start before them, so the link keeps the time, and a
    // write cut by a timeout while others wait behind it would let them
    // follow a gap. libusb's events are handled on the calling thread, inside
    // these calls.
    int queueWrite(const std::uint8_t *data, int length) override;
    QueuedWriteEnd finishWrite(unsigned timeoutMs) override;
    void abortWrites() override;
    // Writes queued and not yet reported.
    int queuedWrites() const { return static_cast<int>(m_writes.size()); }

    bool isOpen() const { return m_handle != nullptr; }
    const UsbBoardSelector &selector() const { return m_selector; }

    // How far a listing goes to find out whether a board can be used.
    enum class Probe {
        None,  // only what the bus says: every board shows as usable
        Open,  // opens each board (which the board does not notice): permission
        Claim, // also claims and releases its interface: busy. A board's
               // interface is taken for a moment, so a program that claims
               // it at that very moment finds it busy.
    };
    // Every board on the bus, in the order of bus and port numbers.
    static std::vector<UsbBoardInfo> listBoards(Probe probe);

private:
    struct QueuedWrite;
    static void onWriteEnded(libusb_transfer *transfer);
    // Ends the writes queued behind `write`, the newest first.
    void endWritesBehind(const QueuedWrite *write);
    // Handles libusb's events until `flag` is set or `timeoutMs` passed (one
    // look without waiting for 0).
    void handleEvents(const int &flag, unsigned timeoutMs);
    // Clears a halt of the command endpoint once no write is under way on it.
    void clearOutHaltWhenIdle();
    int transfer(unsigned char endpoint, std::uint8_t *data, int length, unsigned timeoutMs);
    // Detaches a kernel driver, selects the configuration and claims the
    // interface of the opened board; false (and the reason) when it cannot.
    bool claim();
    void failOpen(BoardOpenFailure failure);

    // Where a board sits on the bus and the address it was given.
    struct Placement
    {
        int bus = -1;
        int address = -1;
        std::vector<std::uint8_t> ports;
        bool operator==(const Placement &other) const
        {
            return bus == other.bus && address == other.address && ports == other.ports;
        }
    };

    UsbBoardSelector m_selector;
    libusb_context *m_context = nullptr;
    libusb_device_handle *m_handle = nullptr;
    BoardOpenFailure m_openFailure = BoardOpenFailure::None;
    BoardContinuity m_continuity = BoardContinuity::Restarted;
    // The board of the last successful open().
    Placement m_lastPlacement;
    // The board the last open() found, claimed or not.
    std::string m_identity;
    int m_address = -1;
    // Oldest first.
    std::deque<std::unique_ptr<QueuedWrite>> m_writes;
    // A queued write stalled: the halt is cleared once the writes behind it
    // ended too, so that none of them moves a byte after the gap.
    bool m_outHalted = false;
};
