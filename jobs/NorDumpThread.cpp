// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NorDumpThread.h"

#include "jobs/FileDigest.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>
#include <QFile>

NorDumpThread::NorDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorDump);
}

void NorDumpThread::doWork()
{
    const std::uint32_t start = params.rangeStart;
    const std::uint32_t end = params.rangeEnd;

    emit progressRangeChanged(0, int(end - start));
    emit progressChanged(0);

    // Whole chunks are read, so the last one may reach past the range end.
    const std::uint64_t chunks = end > start ? (std::uint64_t(end - start) + ChunkSize - 1) / ChunkSize : 0;
    planWork(0, chunks * ChunkSize);
    if (chunks > 0 && refuseBeyondAddressLimit(start + chunks * ChunkSize))
        return;

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportError(tr("Failed to open %1 for writing: %2").arg(fileName, file.errorString()));
        return;
    }
    if (params.rangeSync && !file.seek(start)) {
        reportError(tr("Failed to write file %1: %2").arg(fileName, file.errorString()));
        return;
    }

    reportLayoutMismatch(start, end);
    handOver();

    FileDigest digest;
    std::uint64_t address = start;
    while (address < end && !isCanceled()) {
        const auto at = static_cast<std::uint32_t>(address);
        emit statusTextAdded(tr("Dumping address 0x%1").arg(at, 0, 16));

        QByteArray first(int(ChunkSize), char(0xFF));
        // A read cut short by Cancel holds bytes that never arrived: drop it.
        if (!ReadNorRange(link, bus, first.data(), at, ChunkSize) || isCanceled())
            break;
        if (Verify) {
            QByteArray second(int(ChunkSize), char(0xFF));
            if (!ReadNorRange(link, bus, second.data(), at, ChunkSize) || isCanceled())
                break;
            if (first != second) {
                emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(at, 0, 16));
                recordFailure(0, at);
                if (AbortOnError) {
                    recordAbort();
                    break;
                }
            }
        }
        // A chunk may fit the file's write buffer, where a full disk would
        // only show when the file is closed: flush to find out now.
        if (file.write(first) != first.size() || !file.flush()) {
            reportError(tr("Failed to write file %1: %2").arg(fileName, file.errorString()));
            break;
        }
        digest.add(first);
        addWorkDone(0, ChunkSize);
        emit progressChanged(int(address - start));
        address += ChunkSize;
    }
    emit progressChanged(int(address - start));
    file.close();
    addFile(digest.record(fileName));
}
