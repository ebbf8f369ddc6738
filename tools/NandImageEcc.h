// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/EccLayout.h"
#include "results/JobResult.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What taking a raw NAND image through its ECC layout did, or what making
// one did.
struct EccImageReport
{
    QString layout;
    std::uint64_t pages = 0;
    std::uint64_t clean = 0;
    std::uint64_t erased = 0; // among the clean ones
    std::uint64_t corrected = 0;
    std::uint64_t uncorrectable = 0;
    std::uint64_t flippedBits = 0;
    std::uint32_t maxFlips = 0; // the most flips of one step
    // The pages (counted from the file's first) with a step that could not
    // be corrected, the first KeptPages of them.
    std::vector<std::uint64_t> uncorrectablePages;
    // Blocks whose first page carries a bad-block mark (by file block).
    std::vector<std::uint32_t> badBlocks;
    bool badBlocksSkipped = false;
    std::uint64_t paddedBytes = 0; // 0xFF added to make the last page whole (encoding)
    JobFile output;

    static constexpr std::size_t KeptPages = 1000;
};

struct EccImageOptions
{
    EccLayout layout;
    std::uint32_t pagesPerBlock = 64;
    bool skipBadBlocks = false;
};

// Reads a raw image (pages with their spare areas, as a raw dump holds them),
// corrects every step the layout's code can and writes the data alone to
// outPath through NAME.part; a step that cannot be corrected is kept as read
// and its page listed. With skipBadBlocks, the blocks whose first page
// carries a bad-block mark are left out of the output. `progress` hears the
// raw bytes done and may return false to stop; the output is then left as
// NAME.part, as a canceled dump leaves it.
// False with *error when a file cannot be used or the image does not hold
// whole pages of the layout.
bool extractEccImage(const QString &rawPath, const QString &outPath, const EccImageOptions &options,
                     EccImageReport &report, QString *error,
                     const std::function<bool(std::uint64_t)> &progress = {});

// Makes raw pages from data pages: the data in its steps, each step's code,
// 0xFF in the rest of the spare area, as the device's own driver writes
// them; a last page that is not whole is filled with 0xFF.
bool encodeEccImage(const QString &dataPath, const QString &outPath, const EccLayout &layout,
                    EccImageReport &report, QString *error,
                    const std::function<bool(std::uint64_t)> &progress = {});

// The layout `spec` names for raw pages of dataBytes + spareBytes: "hamming",
// "bch:T", "bch:T:STEP", a JSON layout file, or "auto": every built-in layout
// scored on up to SampledPages programmed pages spread over the raw image at
// rawPath, the one whose codes agree taken. *found says which was taken and
// on how many pages it agreed (auto only). False with *error when nothing
// fits or agrees.
bool resolveEccLayout(const QString &spec, const QString &rawPath, std::uint32_t dataBytes,
                      std::uint32_t spareBytes, EccLayout &layout, QString *found, QString *error);

inline constexpr std::uint32_t SampledPages = 256;
