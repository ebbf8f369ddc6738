// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/NorIdentity.h"

#include "chips/ChipManufacturers.h"
#include "options/OptionKeys.h"
#include "options/SizeText.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// Gives the free functions in this file a tr() whose strings belong to the NorIdentifyThread
// context.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(NorIdentifyThread)
};

// The digit count is a minimum: rightJustified() pads but does not cut, so 0x227E keeps its four
// digits even when two are asked for.
QString hexCode(std::uint16_t code, int digits)
{
    return QLatin1String("0x") + QString::number(code, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString widthText(std::uint16_t interfaceCode, bool wideBus)
{
    switch (interfaceCode) {
    case 0:
        return QStringLiteral("x8");
    case 1:
        return QStringLiteral("x16");
    case 2:
        // Code 2 is a chip that can work in either width, so the bus it is used on decides; the
        // other codes ignore wideBus.
        return wideBus ? QStringLiteral("x16") : QStringLiteral("x8");
    case 3:
        return QStringLiteral("x32");
    case 4:
        return QStringLiteral("x16/x32");
    default:
        return Text::tr("unknown width (code %1)").arg(interfaceCode);
    }
}

// "16 us" or "1 ms" or "2 s": the largest unit that keeps it whole.
QString duration(std::uint64_t value, bool milliseconds)
{
    std::uint64_t us = milliseconds ? value * 1000 : value;
    if (us % 1000000 == 0)
        return Text::tr("%1 s").arg(us / 1000000);
    if (us % 1000 == 0)
        return Text::tr("%1 ms").arg(us / 1000);
    return Text::tr("%1 us").arg(us);
}

// Zero means not stated for both values. Without a typical time the maximum is not shown either.
QString timePair(std::uint64_t typical, std::uint64_t maximum, bool milliseconds)
{
    if (typical == 0)
        return Text::tr("not stated");
    if (maximum == 0)
        return duration(typical, milliseconds);
    return Text::tr("%1 (max %2)").arg(duration(typical, milliseconds), duration(maximum, milliseconds));
}

} // namespace

// Fills the identity in stages: whether anything answered, then the autoselect codes, then what
// the CFI table adds. Each early return leaves the later fields at their defaults, so the table's
// values mean something only when cfi is true.
NorIdentity decodeNorIdentity(const NorAutoselectAnswer &autoselect, const CfiTable &table)
{
    NorIdentity chip;
    chip.cfi = table.valid;
    const bool uniform = std::all_of(std::begin(autoselect.word), std::end(autoselect.word),
                                     [&](std::uint16_t w) { return w == autoselect.word[0]; });
    // A valid table is proof enough of a chip. Without one, the autoselect words must differ among
    // themselves, since a bus nobody drives tends to read the same everywhere.
    chip.answered = chip.cfi || !uniform;
    if (!chip.answered)
        return chip;

    chip.manufacturer = autoselect.manufacturer();
    chip.deviceCodes.push_back(autoselect.device());
    // A low byte of 0x7E announces that the real device code follows in two further words. The
    // mask lets the 16-bit form 0x227E match as well as the 8-bit one.
    if ((autoselect.device() & 0xFF) == 0x7E) {
        chip.deviceCodes.push_back(autoselect.extendedDevice1());
        chip.deviceCodes.push_back(autoselect.extendedDevice2());
    }
    if (!chip.cfi)
        return chip;

    chip.deviceSizeLog2 = table.deviceSizeLog2;
    chip.interfaceCode = table.interfaceCode;
    // An exponent of 0 is kept as 0 bytes, meaning no write buffer, and not as a buffer of 2^0 = 1
    // byte.
    chip.writeBufferBytes = table.writeBufferLog2 == 0 ? 0 : table.writeBufferBytes();
    // Times the chip does not state stay 0.
    const auto typical = [](const CfiTime &t) { return t.stated() ? std::uint64_t(t.typical()) : 0; };
    // A maximum also needs a factor exponent other than 0. Otherwise it stays 0 and timePair()
    // shows the typical time alone.
    const auto longest = [](const CfiTime &t) { return t.stated() && t.factorLog2 ? std::uint64_t(t.longest()) : 0; };
    chip.wordProgramUs = typical(table.wordProgram);
    chip.bufferWriteUs = typical(table.bufferWrite);
    chip.blockEraseMs = typical(table.blockErase);
    chip.chipEraseMs = typical(table.chipErase);
    chip.wordProgramMaxUs = longest(table.wordProgram);
    chip.bufferWriteMaxUs = longest(table.bufferWrite);
    chip.blockEraseMaxMs = longest(table.blockErase);
    chip.chipEraseMaxMs = longest(table.chipErase);
    chip.regions = table.regions;
    return chip;
}

// Compares identity and layout but leaves the times out, so two chips that differ only in stated
// timing count as the same. Two identities that both did not answer are equal too.
bool sameNorChip(const NorIdentity &a, const NorIdentity &b)
{
    if (a.answered != b.answered || a.manufacturer != b.manufacturer || a.deviceCodes != b.deviceCodes
        || a.cfi != b.cfi)
        return false;
    // The flags are already known to agree, so neither chip has a table and there is nothing more
    // to compare.
    if (!a.cfi)
        return true;
    const auto sameRegion = [](const NorRegion &x, const NorRegion &y) {
        return x.blockSize == y.blockSize && x.blockCount == y.blockCount;
    };
    // The form of std::equal with both end iterators also returns false for lists of different
    // length, so no separate size check is needed.
    return a.deviceSizeLog2 == b.deviceSizeLog2 && a.interfaceCode == b.interfaceCode
           && a.writeBufferBytes == b.writeBufferBytes
           && std::equal(a.regions.begin(), a.regions.end(), b.regions.begin(), b.regions.end(), sameRegion);
}

QString describeNorIdentity(const NorIdentity &chip, bool wideBus)
{
    // Device codes are padded to the width of the bus, four digits on 16 bits and two on 8. The
    // manufacturer is reduced to its low byte for both the name lookup and the text.
    const int digits = wideBus ? 4 : 2;
    QString maker = jedecManufacturerName(static_cast<std::uint8_t>(chip.manufacturer));
    if (maker.isEmpty())
        maker = Text::tr("unknown");
    QStringList codes;
    for (std::uint16_t code : chip.deviceCodes)
        codes << hexCode(code, digits);
    QString text = Text::tr("manufacturer %1 (%2), device %3")
                       .arg(hexCode(static_cast<std::uint8_t>(chip.manufacturer), 2), maker, codes.join(QLatin1Char('/')));
    if (!chip.cfi)
        return Text::tr("%1, no CFI table").arg(text);

    QStringList regions;
    for (const NorRegion &r : chip.regions)
        regions << Text::tr("%1 × %2").arg(r.blockCount).arg(formatSize(r.blockSize));
    text = Text::tr("%1, %2 %3, %4")
               .arg(text, formatSize(chip.deviceBytes()), widthText(chip.interfaceCode, wideBus),
                    regions.isEmpty() ? Text::tr("no erase-block regions") : regions.join(QLatin1String(" + ")));
    if (chip.writeBufferBytes)
        return Text::tr("%1, buffer %2").arg(text, formatSize(chip.writeBufferBytes));
    return Text::tr("%1, no write buffer").arg(text);
}

// The flags tell timePair() the unit of the fields: program and buffer times are held in
// microseconds, erase times in milliseconds.
QString describeNorTimes(const NorIdentity &chip)
{
    return Text::tr("word program %1, buffer write %2, block erase %3, chip erase %4")
        .arg(timePair(chip.wordProgramUs, chip.wordProgramMaxUs, false),
             timePair(chip.bufferWriteUs, chip.bufferWriteMaxUs, false),
             timePair(chip.blockEraseMs, chip.blockEraseMaxMs, true),
             timePair(chip.chipEraseMs, chip.chipEraseMaxMs, true));
}

// Checks the chip against the limits of the options and keeps the first reason found. The layout
// is filled only after every check has passed, so a refused chip gets the default layout and never
// a partial one.
NorLayout norLayoutOf(const NorIdentity &chip, QString *whyNot)
{
    NorLayout layout;
    QString reason;
    if (!chip.cfi) {
        // The limits here are exponents, like deviceSizeLog2 itself. An exponent above
        // CfiLargestExponent is printed as a power, without asking deviceBytes() for the size.
        reason = Text::tr("the chip has no CFI table that describes its layout");
    } else if (chip.deviceSizeLog2 < std::uint32_t(optionKeyInfo(OptionKey::NorDeviceSize).minimum)
               || chip.deviceSizeLog2 > std::uint32_t(optionKeyInfo(OptionKey::NorDeviceSize).maximum)) {
        reason = Text::tr("a chip of %1 is beyond the device sizes the NOR tab offers")
                     .arg(chip.deviceSizeLog2 <= CfiLargestExponent ? formatSize(chip.deviceBytes()) : QStringLiteral("2^%1").arg(chip.deviceSizeLog2));
    } else if (chip.regions.empty() || chip.regions.size() > 4) {
        reason = Text::tr("%n erase-block region(s), the NOR tab holds one to four", nullptr, int(chip.regions.size()));
    } else {
        // Summed in 64 bits and compared with the stated size below. For example, 8 blocks of 8
        // KiB and 127 of 64 KiB cover 64 KiB + 8128 KiB = 8 MiB, which fits a deviceSizeLog2 of
        // 23.
        std::uint64_t covered = 0;
        for (const NorRegion &r : chip.regions) {
            if (r.blockSize == 0 || r.blockSize > std::uint32_t(optionKeyInfo(OptionKey::NorRegion1BlockSize).maximum)
                || r.blockCount > optionKeyInfo(OptionKey::NorRegion1BlockCount).maximum) {
                reason = Text::tr("a region of %1 blocks of %2 is beyond what the NOR tab holds")
                             .arg(r.blockCount)
                             .arg(formatSize(r.blockSize));
                break;
            }
            covered += norRegionBytes(r);
        }
        // After a refused region the sum is incomplete, so this comparison runs only while there
        // is no reason yet and cannot replace the earlier one.
        if (reason.isEmpty() && covered != chip.deviceBytes())
            reason = Text::tr("its regions cover %1, not the %2 it states").arg(formatSize(covered), formatSize(chip.deviceBytes()));
    }
    if (whyNot)
        *whyNot = reason;
    if (!reason.isEmpty())
        return layout;

    layout.deviceSizeLog2 = std::int32_t(chip.deviceSizeLog2);
    layout.regions.regionCount = std::int32_t(chip.regions.size());
    // The earlier limit of four regions bounds this index.
    for (std::size_t k = 0; k < chip.regions.size(); ++k)
        layout.regions.region[k] = chip.regions[k];
    // A buffer larger than the tab offers is used in parts of the largest size
    // it does offer, which every chip with such a buffer accepts.
    const std::uint32_t largest = 1u << optionKeyInfo(OptionKey::NorBufferedMaxBytes).maximum;
    // The option's maximum is an exponent, but the layout takes bytes. A chip without a write
    // buffer yields 0.
    layout.bufferedMaxBytes = std::int32_t(std::min(chip.writeBufferBytes, largest));
    return layout;
}
