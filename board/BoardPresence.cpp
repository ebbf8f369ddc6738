// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "board/BoardPresence.h"

#include "board/SocketTransport.h"

#include <filesystem>
#include <system_error>

namespace {

// The board on the bus a selector names, or -1.
int chosenBoard(const std::vector<UsbBoardInfo> &boards, const UsbBoardSelector &selector)
{
    // With Only, a board fits just when it is alone on the bus, so two boards give -1 rather than
    // an arbitrary first one. With a path or serial string, the first board that matches wins.
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const UsbBoardInfo &board = boards[i];
        const bool fits = selector.kind == UsbBoardSelector::Only
                              ? boards.size() == 1
                              : (selector.kind == UsbBoardSelector::Path ? board.path == selector.value
                                                                         : board.serial == selector.value);
        if (fits)
            return int(i);
    }
    return -1;
}

BoardPresence lookAtUsbBoards(const UsbBoardSelector &selector, std::vector<UsbBoardInfo> boards)
{
    BoardPresence presence;
    presence.onUsb = true;
    presence.usbBoards = std::move(boards);
    presence.chosen = chosenBoard(presence.usbBoards, selector);
    // An empty bus has to be tested first: chosen is -1 there too, and an Only selector would
    // otherwise report ChooseOne with nothing to choose from. Past this test, -1 with Only means
    // at least two boards.
    if (presence.usbBoards.empty()) {
        presence.state = BoardPresence::State::NoBoard;
    } else if (presence.chosen < 0 && selector.kind == UsbBoardSelector::Only) {
        presence.state = BoardPresence::State::ChooseOne;
    } else if (presence.chosen < 0) {
        presence.state = BoardPresence::State::NotConnected;
        // No board matched, so the name can only come from the selector itself.
        presence.name = selector.value;
        presence.bySerial = selector.kind == UsbBoardSelector::Serial;
    } else {
        const UsbBoardInfo &chosen = presence.usbBoards[std::size_t(presence.chosen)];
        // The path names the board even when it was selected by its serial string.
        presence.name = chosen.path;
        presence.state = chosen.state == BoardOpenFailure::None           ? BoardPresence::State::Ready
                         : chosen.state == BoardOpenFailure::NoPermission ? BoardPresence::State::NoPermission
                                                                          : BoardPresence::State::CannotOpen;
    }
    return presence;
}

} // namespace

bool followsUsbBus(const BoardTransport *transport)
{
    // A null transport gives false, as dynamic_cast of a null pointer is null.
    return dynamic_cast<const UsbTransport *>(transport) != nullptr;
}

BoardPresence lookAtBoard(const BoardTransport *transport, const UsbBoardLister &lister)
{
    BoardPresence presence;
    if (!transport)
        return presence;
    // An empty lister tests false, and the real bus is then listed with each board opened.
    if (const auto *usb = dynamic_cast<const UsbTransport *>(transport))
        return lookAtUsbBoards(usb->selector(), lister ? lister() : usbBoardsPresent(UsbTransport::Probe::Open));
    // A board model on a socket is there while its socket is.
    if (const auto *socket = dynamic_cast<const SocketTransport *>(transport)) {
        // With an error_code, exists() does not throw. A lookup that fails returns false and so
        // counts as no board.
        std::error_code error;
        if (!std::filesystem::exists(socket->path(), error))
            return presence;
    }
    // Whatever is neither USB nor socket, such as the simulator, comes straight here and is ready
    // without a check.
    presence.state = BoardPresence::State::Ready;
    presence.name = transport->name();
    return presence;
}

std::vector<UsbBoardInfo> usbBoardsPresent(UsbTransport::Probe probe)
{
    return UsbTransport::listBoards(probe);
}

std::vector<UsbBoardInfo> boardsToChooseFrom(const BoardChoice &choice)
{
    if (choice.kind != BoardChoice::Usb || choice.usb.kind != UsbBoardSelector::Only)
        return {};
    std::vector<UsbBoardInfo> boards = usbBoardsPresent(UsbTransport::Probe::None);
    // A single board needs no choosing, so one board gives the same empty list as none.
    if (boards.size() < 2)
        boards.clear();
    return boards;
}
