// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The simulated board's command parser on arbitrary OUT streams: no crash,
// and the same stream gives the same board, answers and chip contents
// however the transfers cut it (the board reads the stream without framing).
//
// Input: one byte that chooses where the transfers are cut, then the stream.

#include "sim/NandChip.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Board
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NorChip> nor;
    std::shared_ptr<sim::NandChip> nand1;
    std::shared_ptr<sim::NandChip> nand2;

    Board()
    {
        // Small chips keep every run cheap; two regions give the lookups work.
        sim::NorChip::Geometry g;
        g.width = sim::NorChip::Width::X16;
        g.regions = {{0x2000, 2}, {0x1000, 2}};
        g.typicalBlockEraseLog2Ms = 1;
        nor = std::make_shared<sim::NorChip>(g, 0);
        nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, sim::NandChip::Geometry{4, 4, false});
        nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, sim::NandChip::Geometry{2, 4, true});
        board->attach(nor);
        board->attach(nand1);
        board->attach(nand2);
    }

    std::vector<std::uint8_t> answers()
    {
        std::vector<std::uint8_t> out(board->answerBytesAvailable());
        board->takeAnswers(out.data(), out.size());
        return out;
    }
};

void checkSame(Board &a, Board &b)
{
    FUZZ_CHECK(a.board->hasProtocolError() == b.board->hasProtocolError());
    FUZZ_CHECK(a.board->protocolError() == b.board->protocolError());
    FUZZ_CHECK(a.board->bytesReceived() == b.board->bytesReceived());
    FUZZ_CHECK(a.board->commandsExecuted() == b.board->commandsExecuted());
    FUZZ_CHECK(a.board->busConfig() == b.board->busConfig());
    FUZZ_CHECK(a.board->addressRegister() == b.board->addressRegister());
    FUZZ_CHECK(a.board->autoIncrement() == b.board->autoIncrement());
    FUZZ_CHECK(a.board->gpOutputMask() == b.board->gpOutputMask());
    FUZZ_CHECK(a.board->gpOutputLevels() == b.board->gpOutputLevels());
    FUZZ_CHECK(a.board->gpLines() == b.board->gpLines());
    FUZZ_CHECK(a.board->dataLines() == b.board->dataLines());
    FUZZ_CHECK(a.board->modelledTicks() == b.board->modelledTicks());
    FUZZ_CHECK(a.answers() == b.answers());
    FUZZ_CHECK(a.nor->bytes() == b.nor->bytes());
    for (std::uint32_t block = 0; block < 4; ++block) {
        FUZZ_CHECK(a.nand1->block(block) == b.nand1->block(block));
        FUZZ_CHECK(a.nand2->block(block) == b.nand2->block(block));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::uint32_t cuts = data[0] * 2654435761u + 1;
    const std::uint8_t *stream = data + 1;
    const std::size_t length = size - 1;

    Board whole;
    whole.board->receive(stream, length);

    Board pieces;
    std::size_t at = 0;
    while (at < length) {
        cuts = cuts * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(length - at, 1 + (cuts >> 16) % 7);
        pieces.board->receive(stream + at, piece);
        at += piece;
    }
    checkSame(whole, pieces);
    return 0;
}
