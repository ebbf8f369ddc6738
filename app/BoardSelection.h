// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/ProgrammerLink.h"

#include <memory>
#include <string>

namespace sim {
class SimBoard;
}

// Which board the program talks to, chosen by the environment variable
// OSTWAND_BOARD: unset or "usb" for the USB board, "simulator" for the
// built-in simulated board, "socket:PATH" for a board model listening on a
// Unix-domain stream socket.
struct BoardChoice
{
    enum Kind { Usb, Simulator, Socket, Invalid };
    Kind kind = Usb;
    std::string socketPath; // Socket only
};

// Reads a value of OSTWAND_BOARD; nullptr means unset.
BoardChoice parseBoardChoice(const char *value);

// The board "simulator" stands for, with its chips attached.
std::shared_ptr<sim::SimBoard> makeDefaultSimulatedBoard();

// A fresh transport for the choice; nullptr for Invalid (no board).
std::shared_ptr<BoardTransport> makeBoardTransport(const BoardChoice &choice);

// Installs the transport OSTWAND_BOARD asks for into the link. An unknown
// value is reported on stderr and leaves the link without a board, so that
// opening it fails rather than talking to a board the user did not mean.
void installBoardFromEnvironment(ProgrammerLink &link);
