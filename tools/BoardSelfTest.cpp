// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/BoardSelfTest.h"

#include "link/NorOperations.h"
#include "link/ProgrammerLink.h"

#include <array>

namespace {

// Looks for joined lines on the board and sets its address or data lines to a chosen value. The
// short test walks a single high bit over sixteen data and sixteen GP lines and packs the
// mismatches into one 32-bit word, which a second function turns into names. The short test works
// on the link as it finds it, while the two setters open and close the board around their one
// action.
constexpr std::uint8_t SelfTestPeriod = 10;
constexpr int LineCount = 16;
constexpr std::uint16_t SettleMicros = 20;

} // namespace

std::uint32_t TestShorts(ProgrammerLink &link, bool *complete)
{
    // Zero equals none of the masks, so a reading that never arrives shows up as a bad line, not a
    // good one.
    std::array<std::uint16_t, LineCount> dataRead{};
    std::array<std::uint16_t, LineCount> gpRead{};

    link.SetBusConfig(BusConfig(SelfTestPeriod).withWide());
    for (int i = 0; i < LineCount; ++i) {
        const auto mask = static_cast<std::uint16_t>(1u << i);

        // With nothing attached the data lines hold what was last driven.
        link.WriteWordAt(0, mask);
        link.DelayUs(SettleMicros);
        link.ReadCycles(1, &dataRead[i]);

        // Pull every GP line low for a while, then drive only line i high and
        // release it: a released line keeps its last level unless it is joined
        // to another.
        link.SetGpOutputs(0xFFFF);
        for (int n = 0; n < 22; ++n)
            link.SetGpLevels(0x0000);
        link.WaitTicks(255);
        link.WaitTicks(255);
        link.SetGpLevels(mask);
        // Line i alone is still driven, high, while the others float at the low level they were
        // just given.
        link.SetGpOutputs(mask);
        link.DelayUs(SettleMicros);
        link.SetGpOutputs(0x0000);
        link.ReadGpLines(&gpRead[i]);
    }
    // The readings are judged after this call; if it fails, the caller learns through complete,
    // which may be null, that the result does not count.
    const bool answered = link.ReadBack();
    if (complete)
        *complete = answered;

    std::uint32_t result = 0;
    for (int i = 0; i < LineCount; ++i) {
        const auto mask = static_cast<std::uint16_t>(1u << i);
        if (dataRead[i] != mask)
            result |= 1u << i;
        // GP lines take the upper half: GP5 sets bit 21. The unsigned 1u keeps the shift to bit 31
        // valid.
        if (gpRead[i] != mask)
            result |= 1u << (16 + i);
    }
    return result;
}

// Reverses the packing of TestShorts(): 0x00200008 gives DQ3, GP5, and 0 gives an empty list.
QStringList ShortedLineNames(std::uint32_t result)
{
    QStringList names;
    for (int i = 0; i < LineCount; ++i)
        if (result & (1u << i))
            names << QStringLiteral("DQ%1").arg(i);
    for (int i = 0; i < LineCount; ++i)
        if (result & (1u << (16 + i)))
            names << QStringLiteral("GP%1").arg(i);
    return names;
}

namespace {

// Runs drive between opening and closing the board. If opening fails, drive is not called. The
// board is closed even when the flush fails, and the flush result is what the caller gets.
template<typename Drive>
bool driveLines(ProgrammerLink &link, Drive drive)
{
    ProgrammerLink::TimeLimitScope limit(link, LineToolTransferLimitMs);
    if (!link.OpenBoard())
        return false;
    link.SetBusConfig(BusConfig(SelfTestPeriod).withWide());
    PrepareNorBus(link);
    drive();
    const bool sent = link.FlushCommands();
    link.CloseBoard();
    return sent;
}

} // namespace

bool SetAddressLines(ProgrammerLink &link, std::uint32_t value)
{
    return driveLines(link, [&] { link.SetAddress(value, false); });
}

bool SetDataLines(ProgrammerLink &link, std::uint32_t value)
{
    // The cast keeps the low 16 bits: 0x12345 is driven as 0x2345.
    return driveLines(link, [&] { link.WriteWord(static_cast<std::uint16_t>(value)); });
}
