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
#include <cstring>

#include <set>

namespace {
constexpr char SocketPrefix[] = "socket:";
constexpr char UsbPrefix[] = "usb:";
}

BoardChoice parseBoardChoice(const char *value)
{
    BoardChoice choice;
    if (!value || std::strcmp(value, "usb") == 0) {
        choice.kind = BoardChoice::Usb;
    } else if (std::strcmp(value, "usb:all") == 0) {
        choice.kind = BoardChoice::UsbAll;
    } else if (std::strncmp(value, UsbPrefix, sizeof(UsbPrefix) - 1) == 0) {
        const std::string rest = value + sizeof(UsbPrefix) - 1;
        choice.kind = !rest.empty() && UsbBoardSelector::parse(rest, &choice.usb) ? BoardChoice::Usb
                                                                                  : BoardChoice::Invalid;
    } else if (std::strcmp(value, "simulator") == 0) {
        choice.kind = BoardChoice::Simulator;
    } else if (std::strncmp(value, SocketPrefix, sizeof(SocketPrefix) - 1) == 0
               && value[sizeof(SocketPrefix) - 1] != '\0') {
        choice.kind = BoardChoice::Socket;
        choice.socketPath = value + sizeof(SocketPrefix) - 1;
    } else {
        choice.kind = BoardChoice::Invalid;
    }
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
    switch (choice.kind) {
    case BoardChoice::Usb:
        return std::make_shared<UsbTransport>(choice.usb);
    case BoardChoice::Socket:
        return std::make_shared<SocketTransport>(choice.socketPath);
    case BoardChoice::Simulator:
        return std::make_shared<sim::SimTransport>(makeDefaultSimulatedBoard(), boardChoiceName(choice));
    case BoardChoice::UsbAll:
    case BoardChoice::Invalid:
        break;
    }
    return nullptr;
}

std::string boardChoiceName(const BoardChoice &choice)
{
    switch (choice.kind) {
    case BoardChoice::Usb:
        return UsbTransport(choice.usb).name();
    case BoardChoice::Socket:
        return SocketPrefix + choice.socketPath;
    case BoardChoice::Simulator:
        return choice.number > 0 ? "simulator:" + std::to_string(choice.number) : std::string("simulator");
    case BoardChoice::UsbAll:
        return "usb:all";
    case BoardChoice::Invalid:
        break;
    }
    return {};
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
        for (const UsbBoardInfo &board : UsbTransport::listBoards(UsbTransport::Probe::None)) {
            BoardChoice one;
            one.kind = BoardChoice::Usb;
            one.usb = UsbBoardSelector{UsbBoardSelector::Path, board.path};
            boards.push_back(one);
        }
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
    if (choice.kind == BoardChoice::Invalid || choice.kind == BoardChoice::UsbAll) {
        std::fprintf(stderr,
                     "ostwand: OSTWAND_BOARD=\"%s\" is not understood; use \"usb\", \"usb:PATH\", "
                     "\"usb:serial=SERIAL\", \"simulator\" or \"socket:PATH\". Continuing without a board.\n",
                     value);
    }
    link.setTransport(makeBoardTransport(choice));
}
