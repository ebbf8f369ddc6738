// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/CfiDecoder.h"

#include "link/NorOperations.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The decoded lines belong to the CFI dump job's texts.
struct CfiText
{
    // Gives the struct a static tr() in this context; under another name the lookups would miss
    // the existing translations.
    Q_DECLARE_TR_FUNCTIONS(NorDumpCFIThread)
};

// Volts from a BCD-like byte: high nibble volts, low nibble tenths.
QString volts(std::uint8_t v)
{
    // 0x27 gives 2.7, and 0x30 prints as 3 because the 'g' format drops trailing zeros. A low
    // nibble above 9 carries over: 0x3A gives 4.
    return QString::number((v >> 4) + (v & 0x0F) / 10.0, 'g', 6);
}

QString decimal(std::uint32_t v)
{
    return QString::number(v);
}

} // namespace

QStringList decodeCfi(const CfiTable &table)
{
    QStringList lines;
    // The CfiTable constructor stops before filling its fields when the answer is not valid, so
    // there is nothing further to list.
    if (!table.valid) {
        lines << CfiText::tr("CFI is invalid (does not begin with \"QRY\")");
        return lines;
    }

    lines << CfiText::tr("Decoding CFI");
    lines << CfiText::tr(" - VCC = %1V - %2V").arg(volts(table.vccMin), volts(table.vccMax));
    // A minimum of 0 is taken as no VPP range at all, whatever the maximum says.
    if (table.vppMin > 0)
        lines << CfiText::tr(" - VPP = %1V - %2V").arg(volts(table.vppMin), volts(table.vppMax));
    else
        lines << CfiText::tr(" - VPP = NA");

    lines << CfiText::tr(" - Timeout per word program = %1us").arg(decimal(table.wordProgram.typical()));
    if (table.bufferWrite.stated())
        lines << CfiText::tr(" - Timeout for minimum buffer write = %1us").arg(decimal(table.bufferWrite.typical()));
    else
        lines << CfiText::tr(" - Timeout for minimum buffer write = NA");
    lines << CfiText::tr(" - Timeout per individual block erase = %1ms").arg(decimal(table.blockErase.typical()));
    if (table.chipErase.stated())
        lines << CfiText::tr(" - Timeout for full chip erase = %1ms").arg(decimal(table.chipErase.typical()));
    else
        lines << CfiText::tr(" - Timeout for full chip erase = NA");

    lines << CfiText::tr(" - Maximum timeout per word program = %1us").arg(decimal(table.wordProgram.longest()));
    if (table.bufferWrite.stated())
        lines << CfiText::tr(" - Maximum timeout for write buffer = %1us").arg(decimal(table.bufferWrite.longest()));
    else
        lines << CfiText::tr(" - Maximum timeout for write buffer = NA");
    // The time is in milliseconds and the division drops the rest: 4096 prints as 4s, and anything
    // under 1000 as 0s.
    lines << CfiText::tr(" - Maximum timeout per block erase = %1s").arg(decimal(table.blockErase.longest() / 1000));
    if (table.chipErase.stated())
        lines << CfiText::tr(" - Maximum timeout for full chip erase %1ms").arg(decimal(table.chipErase.longest()));
    else
        lines << CfiText::tr(" - Maximum timeout for full chip erase = NA");

    // The MiB figure is rounded down, with the exact byte count beside it: 8388608 bytes print as
    // 8MiB.
    lines << CfiText::tr(" - Device size = %1MiB (%2)").arg(decimal(table.deviceBytes() >> 20), decimal(table.deviceBytes()));
    lines << CfiText::tr(" - Maximum number of bytes for buffered write = %1").arg(decimal(table.writeBufferBytes()));

    QString interface;
    switch (table.interfaceCode) {
    case 0:
        interface = CfiText::tr("8bits only");
        break;
    case 1:
        interface = CfiText::tr("16bits only");
        break;
    // Every code other than 0 and 1 is listed as both widths.
    default:
        interface = CfiText::tr("8bits/16bits");
        break;
    }
    lines << CfiText::tr(" - Flash device interface code description = %1").arg(interface);

    const int count = table.regionCount;
    lines << CfiText::tr(" - Number of erase block regions = %1").arg(count);
    // The constructor of CfiTable stops adding regions at the end of the answer, so this can be
    // less than the stated count. The loop must follow the list, not the count.
    const int decoded = int(table.regions.size());
    for (int k = 0; k < decoded; ++k) {
        const std::uint32_t blocks = std::uint32_t(table.regions[std::size_t(k)].blockCount);
        const std::uint32_t size = table.regions[std::size_t(k)].blockSize;
        const QString r = decimal(std::uint32_t(k + 1));
        lines << CfiText::tr(" - Region %1").arg(r);
        lines << CfiText::tr("    - Region %1 number of erase blocks = %2").arg(r, decimal(blocks));
        // The unit grows with the size, and division drops any rest: 0x2000 prints as 8Kbyte,
        // 0x20000 as 128Kbyte and 0x200000 as 2Mbyte.
        if (size < 1024)
            lines << CfiText::tr("    - Region %1 block size = %2 bytes").arg(r, decimal(size));
        else if (size < 0x100000)
            lines << CfiText::tr("    - Region %1 block size = %2Kbyte").arg(r, decimal(size / 1024));
        else
            lines << CfiText::tr("    - Region %1 block size = %2Mbyte").arg(r, decimal(size >> 20));
    }
    // With four regions stated and two decoded, this names regions 3 to 4, so that the short list
    // is not taken for the whole chip.
    if (decoded < count)
        lines << CfiText::tr(" - Regions %1 to %2 lie beyond the %3-byte CFI answer and are not decoded")
                     .arg(decoded + 1)
                     .arg(count)
                     .arg(table.answerLength);
    return lines;
}

std::chrono::milliseconds cfiEraseTimeLimit(const CfiTable &table)
{
    if (!table.valid || !table.blockErase.stated())
        return NorErasePolling::DefaultLimit;
    // Without a stated factor the longest time is the typical one.
    const auto longest = std::chrono::milliseconds(table.blockErase.longest());
    // A longest time of 4096 ms gives 8692 ms; one of 100000 ms would give 200500 and is cut to
    // 180000. The cap comes last, so it bounds the margin as well.
    return std::min(2 * longest + std::chrono::milliseconds(500), MaxCfiEraseTimeLimit);
}

NorChipTiming cfiChipTiming(const CfiTable &table)
{
    // Starts from the defaults of NorChipTiming, and take() overwrites a pair only where the table
    // states a time. An invalid table therefore returns them untouched.
    NorChipTiming timing;
    if (!table.valid)
        return timing;
    const auto take = [](const CfiTime &time, std::uint32_t &typical, std::uint32_t &longest, std::uint32_t cap) {
        if (!time.stated())
            return;
        // Both times are capped separately, so a very large typical time ends up equal to the
        // longest instead of above it.
        typical = std::min(time.typical(), cap);
        // A chip that states a typical time but no longest gets the default
        // margin of 2^4 over it.
        const CfiTime withMargin{time.typicalLog2, std::uint8_t(time.factorLog2 != 0 ? time.factorLog2 : 4)};
        longest = std::min(withMargin.longest(), cap);
    };
    // The cap of 2^20 microseconds is a little over one second per program operation.
    take(table.wordProgram, timing.wordProgramUs, timing.wordProgramMaxUs, MaxCfiProgramTimeUs);
    take(table.bufferWrite, timing.bufferProgramUs, timing.bufferProgramMaxUs, MaxCfiProgramTimeUs);
    // Erases are bounded by cfiEraseTimeLimit instead.
    take(table.blockErase, timing.blockEraseMs, timing.blockEraseMaxMs, ~std::uint32_t(0));
    return timing;
}
