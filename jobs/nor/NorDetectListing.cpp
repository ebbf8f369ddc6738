// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorDetectListing.h"

#include <QCoreApplication>

#include <algorithm>

QStringList norDetectListing(const NorJobParams &params)
{
    const std::uint64_t end = std::max(norArrayBytes(params), norLayoutBytes(params.regions));
    QStringList lines;
    std::uint32_t boundary = 0;
    lines << QString::number(boundary);
    while (boundary < end) {
        const std::uint32_t next = nextBlockBoundary(params.regions, boundary);
        // A block size of 0 has no next boundary; a step past 4 GiB wraps.
        if (next == 0xFFFFFFFFu || next <= boundary || next > end)
            break;
        if (lines.size() > MaxDetectLines) {
            lines << QCoreApplication::translate("MainWindow", "Listing stopped after %1 boundaries")
                         .arg(MaxDetectLines);
            break;
        }
        lines << QString::number(next);
        boundary = next;
    }
    return lines;
}
