// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// Shared fixtures of the NAND tests: a simulated board with two NAND chips and
// a decoder that turns a recorded command stream (RecordingTransport) back
// into what each chip saw.

#include "link/BoardTransport.h"
#include "link/NandJobParams.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "tests/support/RecordingTransport.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace nandtest {

using Bytes = std::vector<std::uint8_t>;

inline sim::NandChip::Geometry smallChip(std::uint32_t blocks = 1024, std::uint32_t pages = 32)
{
    return {pages, blocks, false};
}

inline sim::NandChip::Geometry bigChip(std::uint32_t blocks = 1024, std::uint32_t pages = 64)
{
    return {pages, blocks, true};
}

inline Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// The record of an enabled chip as the NAND tab hands it to a job.
inline NandChipParams chipParams(std::uint32_t pagesPerBlock, std::uint32_t blockCount, std::uint32_t start,
                                 std::uint32_t end, bool big = false, bool raw = false)
{
    NandChipParams c;
    c.enabled = 1;
    c.pagesPerBlock = pagesPerBlock;
    c.blockCount = blockCount;
    c.blockStart = start;
    c.blockEnd = end;
    c.bigBlock = big;
    c.raw = raw;
    return c;
}

// A file's bytes; empty when it cannot be read.
inline Bytes readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

// False when the file could not be written whole.
inline bool writeFile(const QString &name, const Bytes &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Blocks [start, end] of a chip as a job sees them: `pageSize` bytes of each
// page (the whole page with its spare area when raw).
inline Bytes chipRange(const sim::NandChip &chip, std::uint32_t start, std::uint32_t end, std::uint32_t pageSize)
{
    Bytes out;
    for (std::uint32_t b = start; b <= end; ++b)
        for (std::uint32_t p = 0; p < chip.geometry().pagesPerBlock; ++p) {
            const Bytes page = chip.page(b * chip.geometry().pagesPerBlock + p);
            out.insert(out.end(), page.begin(), page.begin() + pageSize);
        }
    return out;
}

// Both chips on one simulated board, reached through the given link.
struct SimRig
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NandChip> nand1;
    std::shared_ptr<sim::NandChip> nand2;
    std::shared_ptr<sim::SimTransport> transport;

    SimRig(ProgrammerLink &link, const sim::NandChip::Geometry &g1, const sim::NandChip::Geometry &g2)
        : nand1(std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, g1))
        , nand2(std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, g2))
        , transport(std::make_shared<sim::SimTransport>(board))
    {
        board->attach(nand1);
        board->attach(nand2);
        // A read that can never be answered would hang the test: cut it short.
        ProgrammerLink *l = &link;
        transport->setStallHandler([l] { l->CancelTransfers(); });
        link.setTransport(transport);
    }

    sim::NandChip &chip(int index) { return index == 0 ? *nand1 : *nand2; }
};

// What each NAND chip sees in a command stream, as tokens:
//   "1:C30"           command 0x30 to NAND 1
//   "2:A C0 00 00"    consecutive address bytes to NAND 2
//   "1:W1@05"         one data write cycle to NAND 1, first byte 0x05
//   "2:R2048"         a read of 2048 cycles from NAND 2
// A chip takes part in a cycle when its CE line is driven low. "!lane" is added
// when the cycle's byte travels on the wrong lane for the chip.
inline QStringList decodeNand(const Bytes &s)
{
    struct Lines { std::uint16_t cle, ale, ce; bool upper; };
    const Lines chips[2] = {{0x0001, 0x0002, 0x0008, false}, {0x1000, 0x0800, 0x0200, true}};
    QStringList tokens;
    std::uint16_t mask = 0, levels = 0;
    std::uint8_t config = 0;
    auto hex = [](unsigned v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t op = s[i];
        switch (op) {
        case 1: i += 1; tokens << QStringLiteral("gp?"); break;
        case 2: i += 4; break;
        case 5: config = s[i + 1]; i += 2; break;
        case 6: levels = std::uint16_t(s[i + 1] | (s[i + 2] << 8)); i += 3; break;
        case 7: mask = std::uint16_t(s[i + 1] | (s[i + 2] << 8)); i += 3; break;
        case 9: i += 2; break;
        case 3:
        case 4: {
            const std::uint32_t n = s[i + 1] | (s[i + 2] << 8);
            const std::uint32_t unit = (config & 0x10) ? 2 : 1;
            const std::uint8_t *data = s.data() + i + 3;
            for (int c = 0; c < 2; ++c) {
                const Lines &l = chips[c];
                if (!(mask & l.ce) || (levels & l.ce))
                    continue;
                const QString chip = QString::number(c + 1) + QLatin1Char(':');
                const QString lane = (((config & 0x80) != 0) == l.upper) ? QString() : QStringLiteral("!lane");
                if (op == 4) {
                    tokens << chip + QStringLiteral("R%1").arg(n) + lane;
                } else if ((levels & l.cle) && !(levels & l.ale)) {
                    for (std::uint32_t k = 0; k < n; ++k)
                        tokens << chip + QLatin1Char('C') + hex(data[k * unit]) + lane;
                } else if ((levels & l.ale) && !(levels & l.cle)) {
                    for (std::uint32_t k = 0; k < n; ++k) {
                        if (!tokens.isEmpty() && tokens.last().startsWith(chip + QLatin1Char('A')))
                            tokens.last() += QLatin1Char(' ') + hex(data[k * unit]);
                        else
                            tokens << chip + QStringLiteral("A ") + hex(data[k * unit]) + lane;
                    }
                } else {
                    tokens << chip + QStringLiteral("W%1@").arg(n) + hex(data[0]) + lane;
                }
            }
            i += 3 + (op == 3 ? n * unit : 0);
            break;
        }
        default:
            tokens << QStringLiteral("bad opcode %1").arg(op);
            return tokens;
        }
    }
    return tokens;
}

} // namespace nandtest

