// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/core/ChipLayoutOptions.h"

#include <algorithm>

namespace {

int log2Of(std::uint64_t v)
{
    int n = 0;
    while (n < 63 && (std::uint64_t(1) << (n + 1)) <= v)
        ++n;
    return n;
}

// Region k + 1: its check box (region 1 has none; slot 0 is never used),
// block size and block count.
constexpr OptionKey RegionEnabled[4] = {OptionKey::NorRegion2Enabled, OptionKey::NorRegion2Enabled,
                                        OptionKey::NorRegion3Enabled, OptionKey::NorRegion4Enabled};
constexpr OptionKey RegionBlockSize[4] = {OptionKey::NorRegion1BlockSize, OptionKey::NorRegion2BlockSize,
                                          OptionKey::NorRegion3BlockSize, OptionKey::NorRegion4BlockSize};
constexpr OptionKey RegionBlockCount[4] = {OptionKey::NorRegion1BlockCount, OptionKey::NorRegion2BlockCount,
                                           OptionKey::NorRegion3BlockCount, OptionKey::NorRegion4BlockCount};

} // namespace

void applyNorLayout(OptionSet &set, const NorLayout &layout)
{
    const int count = std::min(4, std::max(1, int(layout.regions.regionCount)));
    setOption(set, OptionKey::NorDeviceSize, layout.deviceSizeLog2);
    // Regions past the chip's go first: turning one off turns every later one
    // off, and one cannot be turned on after the region before it.
    if (count < 4)
        setOption(set, RegionEnabled[count], 0);
    for (int k = 0; k < count; ++k) {
        if (k > 0)
            setOption(set, RegionEnabled[k], 1);
        setOption(set, RegionBlockSize[k], int(layout.regions.region[k].blockSize));
        setOption(set, RegionBlockCount[k], int(layout.regions.region[k].blockCount));
    }
    if (layout.bufferedMaxBytes > 0)
        setOption(set, OptionKey::NorBufferedMaxBytes, log2Of(std::uint64_t(layout.bufferedMaxBytes)));
    if (layout.chipCount > 0)
        setOption(set, OptionKey::NorChipCount, layout.chipCount);
}

void applyNandLayout(OptionSet &set, int chip, const NandLayout &layout)
{
    const bool second = chip != 0;
    setOption(set, second ? OptionKey::Nand2BlockSize : OptionKey::Nand1BlockSize, log2Of(layout.pagesPerBlock));
    setOption(set, second ? OptionKey::Nand2BlockCount : OptionKey::Nand1BlockCount, log2Of(layout.blockCount));
    setOption(set, second ? OptionKey::Nand2BigBlock : OptionKey::Nand1BigBlock, layout.bigBlock ? 1 : 0);
}
