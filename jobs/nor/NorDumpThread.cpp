// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorDumpThread.h"

#include "chips/AddressAlias.h"
#include "jobs/core/PhaseRunner.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

NorDumpThread::NorDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorDump);
}

bool NorDumpThread::prepare()
{
    output = &addOutput(fileName);
    manifest = &addManifest(*output, 0);
    return openOutput(*output);
}

void NorDumpThread::doWork()
{
    if (!settleChipLayout())
        return;
    const std::uint32_t start = params.rangeStart;
    const std::uint32_t end = params.rangeEnd;

    emit progressRangeChanged(0, int(end - start));
    emit progressChanged(0);

    // Whole chunks are read, so the last one may reach past the range end.
    const ChunkAddresses chunks(start, end, ChunkSize);
    planWork(0, chunks.count() * ChunkSize);
    if (chunks.count() > 0 && refuseBeyondAddressLimit(start + chunks.count() * ChunkSize))
        return;

    // Every byte lands at the file offset equal to its chip address.
    FileError error;
    if (params.rangeSync && !output->skipTo(start, &error)) {
        reportFileError(tr("Failed to write file %1: %2").arg(error.path, error.reason), error);
        return;
    }

    reportLayoutMismatch(start, end);
    mapBlocks(rangeBlocks());
    handOver();

    // The manifest names each erase block by the part of it the file holds.
    const std::uint64_t fileBase = params.rangeSync ? 0 : start;
    const std::uint64_t readEnd = start + chunks.count() * ChunkSize;
    manifest->setChip(manifestChip());
    manifest->setJob(manifestJob());
    const std::uint64_t chipSize =
        params.deviceSizeLog2 >= 0 && params.deviceSizeLog2 < 32 ? std::uint64_t(1) << params.deviceSizeLog2 : 0;
    for (std::uint64_t from = start; from < readEnd && chipSize > 0;) {
        const std::uint64_t base = from - from % chipSize;
        const std::uint32_t boundary = nextBlockBoundary(params.regions, std::uint32_t(from - base));
        std::uint64_t to = boundary == 0xFFFFFFFFu || base + boundary <= from ? base + chipSize : base + boundary;
        to = std::min(to, readEnd);
        manifest->addBlock(0, std::uint32_t(from), from - fileBase, to - from);
        from = to;
    }

    QByteArray first(int(ChunkSize), char(0xFF));
    QByteArray second(int(ChunkSize), char(0xFF));
    RepeatedReader reader(Reads, Double != 0);
    AddressAliasFinder aliases(chipSize, Double != 0);
    std::uint64_t reached = start;
    PhaseRunner phase(*this, AbortOnError != 0);
    phase.run(chunks, [&](std::uint64_t address) {
        const auto at = static_cast<std::uint32_t>(address);
        reachPlace(0, at);
        emit statusTextAdded(tr("Dumping address 0x%1").arg(at, 0, 16));
        const RepeatedReader::Outcome read =
            readChunk(reader, 0, at, at, first.data(), ChunkSize, [&](char *into) {
                std::fill(into, into + ChunkSize, char(0xFF));
                return ReadNorRange(link, bus, into, at, ChunkSize);
            });
        if (read == RepeatedReader::Outcome::Stopped)
            return StepOutcome::Stopped;
        // Several reads compare the chunk already and keep the majority of
        // a chunk that reads differently (listed, not failed); a single read
        // is checked by a second one when asked to.
        StepOutcome outcome = StepOutcome::Done;
        bool differed = false;
        if (Verify && Reads < 2) {
            second.fill(char(0xFF));
            if (!readDone(ReadNorRange(link, bus, second.data(), at, ChunkSize), 0, at))
                return StepOutcome::Stopped;
            differed = first != second;
        }
        if (differed) {
            emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(at, 0, 16));
            recordFailure(0, at);
            markRange(0, at, address + ChunkSize, BlockState::Unstable);
            outcome = StepOutcome::Failed;
            // A job that stops at the failure keeps the chunk out of the file.
            if (AbortOnError)
                return outcome;
        }
        if (!writeOutput(*output, first))
            return StepOutcome::Stopped;
        aliases.feed(address, first.constData(), ChunkSize);
        manifest->feed(address - fileBase, first.constData(), ChunkSize);
        addWorkDone(0, ChunkSize);
        markRange(0, at, address + ChunkSize, BlockState::Good);
        reached = address + ChunkSize;
        return outcome;
    }, [&](std::uint64_t address) { return int(address - start); });
    emit progressChanged(int(reached - start));
    for (const QString &hint : aliases.hints())
        addWarning(hint);
}
