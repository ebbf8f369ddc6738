// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "board/BoardSelection.h"
#include "board/UsbTransport.h"

#include <functional>
#include <string>
#include <vector>

class BoardTransport;

// Where the USB boards on the bus come from: the bus itself, or a test's.
using UsbBoardLister = std::function<std::vector<UsbBoardInfo>()>;

// Whether the board a transport stands for is there and can be used, as the
// window's status bar shows it.
struct BoardPresence
{
    enum class State {
        NoBoard,      // no transport, its socket is gone, or no USB board on the bus
        Ready,        // name: the board
        NoPermission, // the USB board is there, this user may not open it
        CannotOpen,   // name: the USB board that cannot be opened for another reason
        ChooseOne,    // several USB boards and the choice is "the only one"
        NotConnected, // name: the path or serial string chosen, which no board on the bus has
    };
    State state = State::NoBoard;
    std::string name;
    bool bySerial = false; // NotConnected: name is a serial string, not a path
    // The board is one of the USB bus's: it comes and goes with plugging.
    bool onUsb = false;
    // onUsb: every board on the bus, and the one the choice names (-1: none).
    std::vector<UsbBoardInfo> usbBoards;
    int chosen = -1;
};

// Whether the transport's board is chosen among the USB bus's boards, so
// that plugging and unplugging change what lookAtBoard() finds.
bool followsUsbBus(const BoardTransport *transport);

// Looks at the board the transport stands for without claiming it. USB
// boards come from the lister, by default the bus with each board opened
// (which the board does not notice) to learn whether this user may use it.
BoardPresence lookAtBoard(const BoardTransport *transport, const UsbBoardLister &lister = {});

// Every USB board on the bus, probed as far as asked.
std::vector<UsbBoardInfo> usbBoardsPresent(UsbTransport::Probe probe);

// The boards a plain "usb" choice leaves the user to choose from: every
// board on the bus when there are several, else none (the choice is clear).
std::vector<UsbBoardInfo> boardsToChooseFrom(const BoardChoice &choice);
