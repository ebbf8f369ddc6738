// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/OptionSet.h"

#include <algorithm>
#include <climits>

namespace {

// The helpers below do arithmetic on key positions, so the order of the enumerators in OptionKey
// is part of their contract: a key moved or inserted inside the NOR region run or the NAND run
// would make later keys of that run address the wrong field.
int keyIndex(OptionKey key)
{
    return static_cast<int>(key);
}

// The region fields run from NorRegion1BlockSize to NorRegion4BlockCount as
// (enabled, size, count) triples, region 1 without its "enabled".
struct RegionField
{
    int region; // 1..4
    enum { Enabled, Size, Count } field;
};

RegionField regionField(OptionKey key)
{
    // The + 1 takes the place of the "enabled" key that region 1 lacks and keeps the triples
    // aligned. NorRegion1BlockSize gives offset 1, so region 1 and Size; NorRegion2Enabled gives
    // 3, so region 2 and Enabled; NorRegion4BlockCount gives 11, so region 4 and Count. The cast
    // relies on the enum order Enabled, Size, Count.
    const int offset = keyIndex(key) - keyIndex(OptionKey::NorRegion1BlockSize) + 1;
    return {offset / 3 + 1, static_cast<decltype(RegionField::field)>(offset % 3)};
}

bool isRegionKey(OptionKey key)
{
    return keyIndex(key) >= keyIndex(OptionKey::NorRegion1BlockSize)
           && keyIndex(key) <= keyIndex(OptionKey::NorRegion4BlockCount);
}

// The NAND fields: eight per chip, in the same order for both.
enum class NandField { Enabled, PagesPerBlock, BlockCount, CustomRange, BlockStart, BlockEnd, BigBlock, Raw };

bool isNandKey(OptionKey key)
{
    return keyIndex(key) >= keyIndex(OptionKey::Nand1) && keyIndex(key) <= keyIndex(OptionKey::Nand2Raw);
}

int nandChipOf(OptionKey key)
{
    return keyIndex(key) >= keyIndex(OptionKey::Nand2) ? 1 : 0;
}

NandField nandField(OptionKey key)
{
    // NandField has to list its values in key order. Nand2 lies eight keys after Nand1, so its
    // remainder is 0 again and it maps to Enabled, as Nand1 does.
    return static_cast<NandField>((keyIndex(key) - keyIndex(OptionKey::Nand1)) % 8);
}

// The exponent of a power of two; the size lists hold 2^0 .. 2^22.
int log2Of(std::uint32_t value)
{
    // A value that is no power of two is rounded down (12 gives 3), and 0 gives 0 just as 1 does.
    int log2 = 0;
    while (value > 1) {
        value >>= 1;
        ++log2;
    }
    return log2;
}

std::uint32_t powerOfTwo(int index)
{
    // Shifting by a negative count or by 32 and more is undefined in C++, so such an index gives 0
    // instead.
    return index >= 0 && index < 32 ? std::uint32_t(1) << index : 0;
}

std::uint32_t flag(int value)
{
    return value != 0 ? 1 : 0;
}

int nandValue(const OptionSet &set, int chip, NandField field)
{
    const NandChipParams &c = set.nand.chip[chip];
    switch (field) {
    case NandField::Enabled: return int(c.enabled);
    case NandField::PagesPerBlock: return log2Of(c.pagesPerBlock);
    case NandField::BlockCount: return log2Of(c.blockCount);
    case NandField::CustomRange: return set.nandCustomRange[chip] ? 1 : 0;
    case NandField::BlockStart: return int(c.blockStart);
    case NandField::BlockEnd: return int(c.blockEnd);
    case NandField::BigBlock: return int(c.bigBlock);
    case NandField::Raw: return int(c.raw);
    }
    return 0;
}

void setNandValue(OptionSet &set, int chip, NandField field, int value)
{
    NandChipParams &c = set.nand.chip[chip];
    switch (field) {
    case NandField::Enabled: c.enabled = flag(value); break;
    case NandField::PagesPerBlock: c.pagesPerBlock = powerOfTwo(value); break;
    // Block count, custom range, start and end go through the rule functions because each of them
    // can change neighbouring fields of the chip too.
    case NandField::BlockCount: setNandBlockCount(set, chip, powerOfTwo(value)); break;
    case NandField::CustomRange: setNandCustomRange(set, chip, value != 0); break;
    case NandField::BlockStart: setNandBlockStart(c, std::uint32_t(value)); break;
    case NandField::BlockEnd: setNandBlockEnd(c, std::uint32_t(value)); break;
    case NandField::BigBlock: c.bigBlock = flag(value); break;
    case NandField::Raw: c.raw = flag(value); break;
    }
}

int regionValue(const NorJobParams &nor, RegionField f)
{
    const NorRegion &region = nor.regions.region[f.region - 1];
    switch (f.field) {
    // Whether a region is on is derived from the number of regions in use: with two in use,
    // regions 1 and 2 read as 1, regions 3 and 4 as 0.
    case RegionField::Enabled: return norRegionsInUse(nor.regions) >= f.region ? 1 : 0;
    case RegionField::Size: return int(region.blockSize);
    case RegionField::Count: return region.blockCount;
    }
    return 0;
}

void setRegionValue(NorJobParams &nor, RegionField f, int value)
{
    NorRegion &region = nor.regions.region[f.region - 1];
    switch (f.field) {
    case RegionField::Enabled: setNorRegionInUse(nor, f.region, value != 0); break;
    case RegionField::Size: region.blockSize = std::uint32_t(value); break;
    case RegionField::Count: region.blockCount = value; break;
    }
    // A changed size, count or number of regions moves the erase block boundaries, so the lowest
    // allowed range end has to be worked out again.
    settleNorRange(nor);
}

void applyOption(OptionSet &set, OptionKey key, int value)
{
    if (isNandKey(key)) {
        setNandValue(set, nandChipOf(key), nandField(key), value);
        return;
    }
    if (isRegionKey(key)) {
        setRegionValue(set.nor, regionField(key), value);
        return;
    }
    CommonOptions &common = set.common;
    NorJobParams &nor = set.nor;
    switch (key) {
    case OptionKey::Differential: common.Differential = flag(value); break;
    case OptionKey::Verify: common.Verify = flag(value); break;
    case OptionKey::AbortOnError: common.AbortOnError = flag(value); break;
    case OptionKey::Double: setBusWidth(common, value != 0); break;
    case OptionKey::ByteSwap: setByteSwap(common, value != 0); break;
    case OptionKey::Period: common.Period = std::uint32_t(value) & 0xFF; break;
    case OptionKey::Reads: common.Reads = std::uint32_t(value); break;
    case OptionKey::NorDeviceSize: nor.deviceSizeLog2 = value; settleNorRange(nor); break;
    case OptionKey::NorChipCount: nor.chipCount = value; settleNorRange(nor); break;
    // The switch has to be on before a start is set: settleNorRange() puts the start back to 0
    // while it is off, and setOption() then reports a nonzero start as refused. The end and its
    // switch work the same way, with the array end in place of 0.
    case OptionKey::NorRangeStartEnabled: nor.rangeStartEnabled = int(flag(value)); settleNorRange(nor); break;
    case OptionKey::NorRangeStart: nor.rangeStart = std::uint32_t(value); settleNorRange(nor); break;
    case OptionKey::NorRangeEndEnabled: nor.rangeEndEnabled = int(flag(value)); settleNorRange(nor); break;
    case OptionKey::NorRangeEnd: nor.rangeEnd = std::uint32_t(value); settleNorRange(nor); break;
    case OptionKey::NorRangeSync: nor.rangeSync = flag(value); break;
    case OptionKey::NorWriteMethod: nor.writeMethod = value; break;
    // The field holds bytes but the key holds the exponent: 5 is stored as 32, and optionValue()
    // turns 32 back into 5.
    case OptionKey::NorBufferedMaxBytes: nor.bufferedMaxBytes = 1 << value; break;
    case OptionKey::NandSkipBadBlocks: set.nand.skipBadBlocks = flag(value); break;
    case OptionKey::NandVerifyEcc: set.nandVerifyEcc = flag(value); break;
    default: break;
    }
}

} // namespace

OptionSet defaultOptionSet()
{
    OptionSet set;
    // Going through setOption() rather than assigning fields lets the rules fill in the dependent
    // ones, such as the range end. Keys apply in table order, so a later key is judged against the
    // fields set before it.
    for (const OptionKeyInfo &info : OptionKeyTable)
        setOption(set, info.key, info.defaultValue);
    return set;
}

// Has to stay the exact inverse of applyOption(), since setOption() reads a field back through it
// to decide whether the request was met. A key handled in one switch and not the other would
// report wrong results.
int optionValue(const OptionSet &set, OptionKey key)
{
    if (isNandKey(key))
        return nandValue(set, nandChipOf(key), nandField(key));
    if (isRegionKey(key))
        return regionValue(set.nor, regionField(key));
    const CommonOptions &common = set.common;
    const NorJobParams &nor = set.nor;
    switch (key) {
    case OptionKey::Differential: return int(common.Differential);
    case OptionKey::Verify: return int(common.Verify);
    case OptionKey::AbortOnError: return int(common.AbortOnError);
    case OptionKey::Double: return int(common.Double);
    case OptionKey::ByteSwap: return int(common.ByteSwap);
    case OptionKey::Period: return int(common.Period);
    case OptionKey::Reads: return int(common.Reads);
    case OptionKey::NorDeviceSize: return nor.deviceSizeLog2;
    case OptionKey::NorChipCount: return nor.chipCount;
    case OptionKey::NorRangeStartEnabled: return nor.rangeStartEnabled;
    case OptionKey::NorRangeStart: return int(nor.rangeStart);
    case OptionKey::NorRangeEndEnabled: return nor.rangeEndEnabled;
    case OptionKey::NorRangeEnd: return int(nor.rangeEnd);
    case OptionKey::NorRangeSync: return int(nor.rangeSync);
    case OptionKey::NorWriteMethod: return nor.writeMethod;
    case OptionKey::NorBufferedMaxBytes: return log2Of(std::uint32_t(nor.bufferedMaxBytes));
    case OptionKey::NandSkipBadBlocks: return int(set.nand.skipBadBlocks);
    case OptionKey::NandVerifyEcc: return int(set.nandVerifyEcc);
    default: return 0;
    }
}

int optionMinimum(const OptionSet &, OptionKey key)
{
    return optionKeyInfo(key).minimum;
}

int optionMaximum(const OptionSet &set, OptionKey key)
{
    if (isNandKey(key)) {
        const NandField field = nandField(key);
        if (field == NandField::BlockStart || field == NandField::BlockEnd) {
            const int chip = nandChipOf(key);
            if (!set.nandCustomRange[chip])
                return -1;
            // Block numbers start at 0, so 1024 blocks give a maximum of 1023. The limit to
            // INT_MAX comes before the conversion, as a larger count would not fit an int.
            return int(std::min<std::uint32_t>(set.nand.chip[chip].blockCount, INT_MAX)) - 1;
        }
    }
    return optionKeyInfo(key).maximum;
}

bool setOption(OptionSet &set, OptionKey key, int requested)
{
    const OptionKeyInfo &info = optionKeyInfo(key);
    // A check box takes any nonzero number as 1, so asking for 5 and finding 1 counts as
    // fulfilled.
    const int wanted = info.kind == OptionKind::Check ? int(requested != 0) : requested;
    int value = wanted;
    if (info.kind != OptionKind::Check) {
        const int lowest = optionMinimum(set, key);
        const int highest = optionMaximum(set, key);
        if (info.kind == OptionKind::Value) {
            // std::clamp is undefined when its upper bound lies below the lower one, which a
            // maximum of -1 can cause; raising the bound leaves lowest as the one choice. With a
            // range of 0 to 1023, a request for 2000 becomes 1023 and the call returns false.
            value = std::clamp(value, lowest, std::max(lowest, highest));
        } else if (value < lowest || value > highest) {
            // An index names an item; one beyond the list has no nearest item.
            value = info.defaultValue;
            // When even the default lies outside the current range, the field is left untouched,
            // and the result tells whether it happened to hold the wanted value already.
            if (value < lowest || value > highest)
                return optionValue(set, key) == wanted;
        }
    }
    applyOption(set, key, value);
    // Compares with the request, not with the adjusted value, so clamping, a replaced index and a
    // rule that overrode the field all give false.
    return optionValue(set, key) == wanted;
}

std::uint32_t norRangeEndMinimum(const NorJobParams &params)
{
    const int log2 = std::clamp(params.deviceSizeLog2, 0, 31);
    const std::uint32_t chipMask = (std::uint32_t(1) << log2) - 1;
    const std::uint32_t chipBase = params.rangeStart & ~chipMask;
    // The region table is searched with the offset inside one chip, and the chip's base is added
    // back afterwards. With 8 MiB chips (log2 23), a start of 0x904000 splits into base 0x800000
    // and offset 0x104000; if that block ends at 0x110000, the minimum is 0x910000.
    const std::uint32_t next = nextBlockBoundary(params.regions, params.rangeStart & chipMask);
    if (next == 0xFFFFFFFFu)
        return 0;
    // Adding in 64 bits keeps the sum from wrapping, and the INT_MAX limit lets optionValue()
    // return the end as a non-negative int.
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(chipBase) + next, INT_MAX));
}

void settleNorRange(NorJobParams &params)
{
    if (!params.rangeStartEnabled)
        params.rangeStart = 0;
    if (!params.rangeEndEnabled) {
        const int log2 = std::clamp(params.deviceSizeLog2, 0, 31);
        const std::uint64_t arrayEnd = std::uint64_t(std::uint32_t(std::max(0, params.chipCount)) << log2);
        params.rangeEnd = std::uint32_t(std::min<std::uint64_t>(arrayEnd, INT_MAX));
    }
    // Comes last because the minimum depends on the start, which may just have been reset. A
    // custom end is only ever raised here, so moving the start back down does not restore a lower
    // end.
    params.rangeEnd = std::max(params.rangeEnd, norRangeEndMinimum(params));
}

void setNorRegionInUse(NorJobParams &params, int n, bool on)
{
    int count = std::max(1, norRegionsInUse(params.regions));
    // Turning on region 3 with one region in use changes nothing, while with two in use the count
    // becomes 3. Turning on region 2 when four are in use keeps all four. Turning off region 2
    // leaves one.
    if (on && count >= n - 1)
        count = std::max(count, n);
    else if (!on)
        count = std::min(count, n - 1);
    params.regions.regionCount = count;
}

void setBusWidth(CommonOptions &options, bool wide)
{
    // Setting the width it already has must not count as a change, or it would clear a byte swap
    // chosen earlier.
    if (options.Double == flag(wide))
        return;
    options.Double = flag(wide);
    options.ByteSwap = 0;
}

void setByteSwap(CommonOptions &options, bool swap)
{
    options.ByteSwap = swap && options.Double ? 1 : 0;
}

void setNandBlockCount(OptionSet &set, int chip, std::uint32_t blockCount)
{
    NandChipParams &c = set.nand.chip[chip];
    // The same count again keeps a custom range and its blocks.
    if (c.blockCount == blockCount)
        return;
    c.blockCount = blockCount;
    // Cleared directly because setNandCustomRange() returns early when the range is already off,
    // which would leave start and end at the old block count.
    set.nandCustomRange[chip] = false;
    c.blockStart = 0;
    c.blockEnd = blockCount - 1;
}

void setNandCustomRange(OptionSet &set, int chip, bool on)
{
    // Without this return, switching on a range that is already on would throw away its start and
    // end.
    if (set.nandCustomRange[chip] == on)
        return;
    set.nandCustomRange[chip] = on;
    NandChipParams &c = set.nand.chip[chip];
    c.blockStart = 0;
    c.blockEnd = c.blockCount - 1;
}

void setNandBlockStart(NandChipParams &chip, std::uint32_t block)
{
    chip.blockStart = block;
    // With blocks 100 to 200, a new start of 300 gives 300 to 300. The block count is not checked
    // here; setOption() limits the number beforehand.
    chip.blockEnd = std::max(chip.blockEnd, block);
}

void setNandBlockEnd(NandChipParams &chip, std::uint32_t block)
{
    chip.blockEnd = block;
    chip.blockStart = std::min(chip.blockStart, block);
}
