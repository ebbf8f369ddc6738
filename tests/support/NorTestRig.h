// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// Shared fixtures of the NOR tests: simulated NOR chips on a simulated board
// behind the recording transport, and a decoder that turns the command stream
// into short readable tokens.

#include "link/BoardTransport.h"
#include "link/NorOperations.h"
#include "link/ProgrammerLink.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "tests/support/RecordingTransport.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace nortest {

using Bytes = std::vector<std::uint8_t>;
using sim::NorChip;

inline Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// 1 x 1 MiB of 8 x 128 KiB (x16 unless said otherwise).
inline NorChip::Geometry smallChip(NorChip::Width width = NorChip::Width::X16)
{
    NorChip::Geometry g;
    g.width = width;
    g.regions = {{0x20000, 8}};
    return g;
}

// 8 MiB of 8 x 8 KiB + 126 x 64 KiB + 8 x 8 KiB.
inline NorChip::Geometry bootBlockChip(NorChip::Width width = NorChip::Width::X16)
{
    NorChip::Geometry g;
    g.width = width;
    g.regions = {{0x2000, 8}, {0x10000, 126}, {0x2000, 8}};
    return g;
}

// The times a chip of this geometry states in its CFI table, as a job reads
// them before it programs.
inline NorChipTiming statedTiming(const NorChip::Geometry &g)
{
    NorChipTiming t;
    t.wordProgramUs = 1u << g.typicalWordProgramLog2Us;
    t.wordProgramMaxUs = t.wordProgramUs << g.maxProgramLog2Factor;
    t.bufferProgramUs = 1u << g.typicalBufferProgramLog2Us;
    t.bufferProgramMaxUs = t.bufferProgramUs << g.maxProgramLog2Factor;
    t.blockEraseMs = 1u << g.typicalBlockEraseLog2Ms;
    t.blockEraseMaxMs = t.blockEraseMs << g.maxBlockEraseLog2Factor;
    return t;
}

// Chips placed one after another on a simulated board behind the given link.
struct NorRig
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::SimTransport> simTransport = std::make_shared<sim::SimTransport>(board);
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(simTransport);
    std::vector<std::shared_ptr<NorChip>> chips;
    ProgrammerLink &link;

    NorRig(ProgrammerLink &l, const NorChip::Geometry &geometry, int chipCount = 1) : link(l)
    {
        std::uint32_t base = 0;
        for (int i = 0; i < chipCount; ++i) {
            chips.push_back(std::make_shared<NorChip>(geometry, base));
            base += chips.back()->sizeUnits();
            board->attach(chips.back());
        }
        link.setTransport(transport);
        // A read that can never be answered would hang the test: cut it short.
        simTransport->setStallHandler([this] { link.CancelTransfers(); });
    }

    ~NorRig() { link.setTransport(nullptr); }

    NorChip &chip(int i = 0) { return *chips.at(i); }

    // Every chip's bytes, one after another: what a dump of the whole array
    // should produce.
    Bytes array() const
    {
        Bytes all;
        for (const auto &c : chips)
            all.insert(all.end(), c->bytes().begin(), c->bytes().end());
        return all;
    }

    // Puts the image into the chips, starting at the first.
    void load(const Bytes &image)
    {
        std::uint32_t at = 0;
        for (const auto &c : chips) {
            const std::uint32_t n = std::min<std::uint32_t>(c->sizeBytes(), image.size() - at);
            c->setBytes(0, image.data() + at, n);
            at += n;
            if (at >= image.size())
                break;
        }
    }

    std::uint64_t eraseCommands() const
    {
        std::uint64_t n = 0;
        for (const auto &c : chips)
            n += c->eraseCommands();
        return n;
    }
    std::uint64_t programCommands() const
    {
        std::uint64_t n = 0;
        for (const auto &c : chips)
            n += c->programCommands();
        return n;
    }
};

// The command stream as tokens: "cfg 5a", "a 555" (fixed address), "a+ 20"
// (auto-increment), "w aa" (one write cycle, hex value), "w*16" (a run of
// write cycles), "r 2" (read cycles), "wait 255", "lv b", "out f", "gp".
// Addresses and values are lower-case hexadecimal, counts decimal. wide is
// the bus width in force where the stream starts.
inline QStringList decode(const Bytes &s, bool wide = false)
{
    QStringList out;
    std::size_t i = 0;
    auto hex = [](unsigned v) { return QString::number(v, 16); };
    while (i < s.size()) {
        const std::uint8_t op = s[i];
        switch (op) {
        case 1:
            out << "gp";
            i += 1;
            break;
        case 2: {
            const unsigned a = s[i + 1] | (s[i + 2] << 8) | ((s[i + 3] & 0x7F) << 16);
            out << ((s[i + 3] & 0x80) ? "a+ " : "a ") + hex(a);
            i += 4;
            break;
        }
        case 3: {
            const unsigned n = s[i + 1] | (s[i + 2] << 8);
            const std::size_t unit = wide ? 2 : 1;
            if (n == 1)
                out << "w " + hex(wide ? (s[i + 3] | (s[i + 4] << 8)) : s[i + 3]);
            else
                out << "w*" + QString::number(n);
            i += 3 + n * unit;
            break;
        }
        case 4:
            out << "r " + QString::number(s[i + 1] | (s[i + 2] << 8));
            i += 3;
            break;
        case 5:
            wide = (s[i + 1] & 0x10) != 0;
            out << "cfg " + hex(s[i + 1]);
            i += 2;
            break;
        case 6:
            out << "lv " + hex(s[i + 1] | (s[i + 2] << 8));
            i += 3;
            break;
        case 7:
            out << "out " + hex(s[i + 1] | (s[i + 2] << 8));
            i += 3;
            break;
        case 9:
            out << "wait " + QString::number(s[i + 1]);
            i += 2;
            break;
        default:
            out << "?? " + hex(op);
            i = s.size();
            break;
        }
    }
    return out;
}

} // namespace nortest
