// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "board/BoardSelection.h"

#include "board/SocketTransport.h"
#include "board/UsbTransport.h"
#include "sim/NandChip.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <cstdio>
#include <cstdlib>

#include <set>

namespace {

std::shared_ptr<BoardTransport> makeUsb(const BoardChoice &choice)
{
    return std::make_shared<UsbTransport>(choice.usb);
}

std::shared_ptr<BoardTransport> makeSocket(const BoardChoice &choice)
{
    return std::make_shared<SocketTransport>(choice.socketPath);
}

std::shared_ptr<BoardTransport> makeSimulator(const BoardChoice &choice)
{
    return std::make_shared<sim::SimTransport>(makeDefaultSimulatedBoard(), boardChoiceName(choice));
}

std::string usbName(const BoardChoice &choice)
{
    return UsbTransport(choice.usb).name();
}

std::string usbAllName(const BoardChoice &)
{
    return "usb:all";
}

std::string socketName(const BoardChoice &choice)
{
    return "socket:" + choice.socketPath;
}

std::string simulatorName(const BoardChoice &choice)
{
    return choice.number > 0 ? "simulator:" + std::to_string(choice.number) : std::string("simulator");
}

bool readUsbSelector(const std::string &rest, BoardChoice *choice)
{
    return !rest.empty() && UsbBoardSelector::parse(rest, &choice->usb);
}

bool readSocketPath(const std::string &rest, BoardChoice *choice)
{
    choice->socketPath = rest;
    return !rest.empty();
}

// One way of naming a board. A row with a reader is a prefix, the rest of
// the value going to the reader; a row without one is the whole value.
struct BoardKindRow
{
    const char *written;
    BoardChoice::Kind kind;
    bool (*read)(const std::string &rest, BoardChoice *choice);
    // As refusals list them, in this order.
    std::vector<const char *> forms;
    bool window; // false: only ostwand-cli takes it
    std::shared_ptr<BoardTransport> (*make)(const BoardChoice &choice); // nullptr: no one board
    std::string (*name)(const BoardChoice &choice);
};

const std::vector<BoardKindRow> &boardKinds()
{
    static const std::vector<BoardKindRow> rows = {
        {"usb", BoardChoice::Usb, nullptr, {"usb"}, true, makeUsb, usbName},
        {"usb:", BoardChoice::Usb, readUsbSelector, {"usb:PATH", "usb:serial=SERIAL"}, true, makeUsb, usbName},
        {"usb:all", BoardChoice::UsbAll, nullptr, {"usb:all"}, false, nullptr, usbAllName},
        {"simulator", BoardChoice::Simulator, nullptr, {"simulator"}, true, makeSimulator, simulatorName},
        {"socket:", BoardChoice::Socket, readSocketPath, {"socket:PATH"}, true, makeSocket, socketName},
    };
    return rows;
}

// The row that makes and names a kind's boards; nullptr for Invalid.
const BoardKindRow *rowOf(BoardChoice::Kind kind)
{
    for (const BoardKindRow &row : boardKinds())
        if (row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

BoardChoice parseBoardChoice(const char *value)
{
    BoardChoice choice;
    // Unset is the only USB board.
    const std::string text = value ? value : "usb";
    // A whole value first: "usb:all" is not a path.
    for (const BoardKindRow &row : boardKinds()) {
        if (!row.read && text == row.written) {
            choice.kind = row.kind;
            return choice;
        }
    }
    for (const BoardKindRow &row : boardKinds()) {
        const std::string prefix = row.written;
        if (row.read && text.compare(0, prefix.size(), prefix) == 0) {
            choice.kind = row.read(text.substr(prefix.size()), &choice) ? row.kind : BoardChoice::Invalid;
            return choice;
        }
    }
    choice.kind = BoardChoice::Invalid;
    return choice;
}

std::string boardChoiceForms(BoardUser user)
{
    std::vector<std::string> forms;
    for (const BoardKindRow &row : boardKinds()) {
        if (user == BoardUser::Window && !row.window)
            continue;
        for (const char *form : row.forms)
            forms.push_back(user == BoardUser::Window ? '"' + std::string(form) + '"' : std::string(form));
    }
    std::string text;
    for (std::size_t i = 0; i < forms.size(); ++i)
        text += (i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + forms[i];
    return text;
}

std::string windowBoardRefusal(const char *value)
{
    return std::string("ostwand: OSTWAND_BOARD=\"") + (value ? value : "") + "\" is not understood; use "
           + boardChoiceForms(BoardUser::Window) + ". Continuing without a board.\n";
}

BoardChoice usbBoardAt(const std::string &path)
{
    BoardChoice choice;
    choice.kind = BoardChoice::Usb;
    choice.usb = UsbBoardSelector{UsbBoardSelector::Path, path};
    return choice;
}

std::shared_ptr<sim::SimBoard> makeDefaultSimulatedBoard()
{
    auto board = std::make_shared<sim::SimBoard>();

    // Two x16 NOR chips of 8 MiB one after another, with uniform 128 KiB
    // blocks: the default settings (128 KiB blocks) and the 16 MiB presets
    // address them correctly, and CFI detection sees both chips.
    sim::NorChip::Geometry nor;
    nor.width = sim::NorChip::Width::X16;
    nor.regions = {{0x20000, 64}};
    nor.writeBufferBytes = 64;
    nor.deviceCodes = {0x227E, 0x220C, 0x2201}; // a 64 Mbit uniform-block part
    constexpr std::uint32_t norChipWords = (8u << 20) / 2;
    board->attach(std::make_shared<sim::NorChip>(nor, 0));
    board->attach(std::make_shared<sim::NorChip>(nor, norChipWords));

    // The NAND chips come after the NOR chips: a selected NAND chip that is
    // outputting data overrides its lane, as its data lines would.
    // Two 1 Gbit chips as the dual NAND preset describes them (64 pages of
    // 2048 + 64 bytes per block, 1024 blocks), with an ONFI parameter page.
    // Storage is sparse, so they cost nothing until written.
    sim::NandChip::Geometry nand;
    nand.pagesPerBlock = 64;
    nand.blockCount = 1024;
    nand.bigBlock = true;
    nand.id = {0xEC, 0xF1, 0x00, 0x95, 0x41};
    nand.onfi = true;
    board->attach(std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, nand));
    board->attach(std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, nand));
    return board;
}

std::shared_ptr<BoardTransport> makeBoardTransport(const BoardChoice &choice)
{
    const BoardKindRow *row = rowOf(choice.kind);
    return row && row->make ? row->make(choice) : nullptr;
}

std::string boardChoiceName(const BoardChoice &choice)
{
    const BoardKindRow *row = rowOf(choice.kind);
    return row ? row->name(choice) : std::string();
}

std::vector<BoardChoice> expandBoardChoices(const std::vector<BoardChoice> &choices, std::string *error)
{
    std::vector<BoardChoice> boards;
    int simulators = 0;
    for (const BoardChoice &choice : choices) {
        if (choice.kind != BoardChoice::UsbAll) {
            boards.push_back(choice);
            simulators += choice.kind == BoardChoice::Simulator ? 1 : 0;
            continue;
        }
        for (const UsbBoardInfo &board : UsbTransport::listBoards(UsbTransport::Probe::None))
            boards.push_back(usbBoardAt(board.path));
    }
    // Each simulated board is a board of its own.
    int number = 0;
    for (BoardChoice &board : boards)
        if (board.kind == BoardChoice::Simulator && simulators > 1)
            board.number = ++number;
    // The same board twice would race itself for its lock, and two dumps
    // would be written to the same file.
    std::set<std::string> names;
    for (const BoardChoice &board : boards) {
        const std::string name = boardChoiceName(board);
        if (!names.insert(name).second) {
            *error = name + " is named more than once";
            return {};
        }
    }
    return boards;
}

std::string usbBoardText(const UsbBoardInfo &board)
{
    std::string text = "usb:" + board.path;
    if (!board.serial.empty())
        text += " (serial " + board.serial + ")";
    return text;
}

void installBoardFromEnvironment(ProgrammerLink &link)
{
    const char *value = std::getenv("OSTWAND_BOARD");
    const BoardChoice choice = parseBoardChoice(value);
    if (choice.kind == BoardChoice::Invalid || choice.kind == BoardChoice::UsbAll)
        std::fputs(windowBoardRefusal(value).c_str(), stderr);
    link.setTransport(makeBoardTransport(choice));
}
