// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// The benchmarks that draw the README's chip-map pictures: a job run on the
// simulated board to its end, then its map saved as PNG.
#include "files/ChipMapPicture.h"
#include "jobs/core/FlasherThread.h"
#include "link/NandJobParams.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

// Both chips, each read whole with the spare areas (Raw): the
// small-page chips of the pictures.
inline NandJobParams rawPair(std::uint32_t pagesPerBlock, std::uint32_t blocks)
{
    NandJobParams params;
    for (NandChipParams &chip : params.chip) {
        chip.enabled = 1;
        chip.pagesPerBlock = pagesPerBlock;
        chip.blockCount = blocks;
        chip.blockStart = 0;
        chip.blockEnd = blocks - 1;
        chip.raw = 1;
    }
    return params;
}

// Starts the job on its thread and waits for its end; the job deletes itself.
inline JobResult runToEnd(FlasherThread *job)
{
    JobResult result;
    QEventLoop loop;
    QObject::connect(job, &FlasherThread::resultReady, &loop, [&](const JobResult &r) { result = r; },
                     Qt::QueuedConnection);
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    job->start();
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// Saves the picture of the job's map and prints each chip's count of blocks
// in each state; 1 when the picture cannot be written.
inline int saveMapPicture(const JobResult &result, const QString &path)
{
    FileError error;
    if (!saveChipMapPicture(result.map, jobOperationText(result.operation), path, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(error.path), qPrintable(error.reason));
        return 1;
    }
    for (const ChipMap::Chip &chip : result.map.chips()) {
        std::printf("NAND %d:", chip.layout.chip);
        for (int s = 0; s < BlockStateCount; ++s)
            if (chip.counts[std::size_t(s)] > 0)
                std::printf(" %s %llu", blockStateName(BlockState(s)),
                            static_cast<unsigned long long>(chip.counts[std::size_t(s)]));
        std::printf("\n");
    }
    return 0;
}
