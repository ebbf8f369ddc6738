// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The board a --board value or OSTWAND_BOARD names, on arbitrary text: it
// never crashes, a socket always has a path, and every board it accepts is
// named by a text that reads back as the same board.

#include "board/BoardSelection.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A C string as the environment and the command line hand it over.
    const std::string value(reinterpret_cast<const char *>(data), size);
    const BoardChoice choice = parseBoardChoice(value.c_str());
    if (choice.kind == BoardChoice::Invalid)
        return 0;
    if (choice.kind == BoardChoice::Socket)
        FUZZ_CHECK(!choice.socketPath.empty());
    const std::string name = boardChoiceName(choice);
    FUZZ_CHECK(!name.empty());
    const BoardChoice again = parseBoardChoice(name.c_str());
    FUZZ_CHECK(again.kind == choice.kind);
    FUZZ_CHECK(boardChoiceName(again) == name);
    return 0;
}
