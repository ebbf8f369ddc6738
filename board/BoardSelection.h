// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/ProgrammerLink.h"
#include "board/UsbTransport.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {
class SimBoard;
}

// Which board the program talks to, chosen by the environment variable
// OSTWAND_BOARD (or ostwand-cli's --board): unset or "usb" for the only USB
// board, "usb:PATH" or "usb:serial=SERIAL" for one of several, "usb:all" for
// every USB board (ostwand-cli only), "simulator" for the built-in simulated
// board, "socket:PATH" for a board model listening on a Unix-domain stream
// socket. Every kind is one row of a table in BoardSelection.cpp: how it is
// written, how its transport is made and named.
struct BoardChoice
{
    enum Kind { Usb, Simulator, Socket, UsbAll, Invalid };
    Kind kind = Usb;
    std::string socketPath; // Socket only
    UsbBoardSelector usb;   // Usb only
    // Simulator only: tells the simulated boards of one process apart
    // ("simulator:2"); 0 for the only one.
    int number = 0;
};

// Who is told which values are understood: the window knows no "usb:all"
// (it works with one board) and quotes each value; ostwand-cli does not.
enum class BoardUser { Window, CommandLine };

// Reads a value of OSTWAND_BOARD; nullptr means unset.
BoardChoice parseBoardChoice(const char *value);

// The values understood, as a refusal lists them:
// "usb, usb:PATH, usb:serial=SERIAL, usb:all, simulator or socket:PATH".
std::string boardChoiceForms(BoardUser user);

// What the window says on standard error of an OSTWAND_BOARD it does not
// understand, before it goes on without a board.
std::string windowBoardRefusal(const char *value);

// The name of the board a choice stands for, as its transport gives it
// before it is opened ("usb:1-4.2", "simulator:2").
std::string boardChoiceName(const BoardChoice &choice);

// The choice of the USB board at a bus and port path ("1-4.2"), as the
// window's list of boards makes it.
BoardChoice usbBoardAt(const std::string &path);

// The boards a list of choices stands for, one choice per board: "usb:all"
// becomes every USB board on the bus (usable or not: an unusable one fails
// on its own with its reason), and simulated boards are numbered when there
// are several. Empty, with the reason in *error, when two choices name the
// same board.
std::vector<BoardChoice> expandBoardChoices(const std::vector<BoardChoice> &choices, std::string *error);

// The text of a board as a listing shows it: "usb:1-4.2 (serial A1B2)".
std::string usbBoardText(const UsbBoardInfo &board);

// The board "simulator" stands for, with its chips attached.
std::shared_ptr<sim::SimBoard> makeDefaultSimulatedBoard();

// A fresh transport for the choice; nullptr for Invalid and UsbAll (no one
// board).
std::shared_ptr<BoardTransport> makeBoardTransport(const BoardChoice &choice);

// Installs the transport OSTWAND_BOARD asks for into the link. An unknown
// value is reported on stderr and leaves the link without a board, so that
// opening it fails rather than talking to a board the user did not mean.
void installBoardFromEnvironment(ProgrammerLink &link);
