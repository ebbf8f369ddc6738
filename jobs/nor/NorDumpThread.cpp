// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorDumpThread.h"

#include "chips/AddressAlias.h"
#include "results/RepeatedReads.h"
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

// One pass over the range: what it carries from chunk to chunk.
struct NorDumpThread::Pass
{
    Pass(std::uint32_t reads, bool wide, std::uint64_t chipSize, std::uint64_t base, std::uint64_t start)
        : reader(reads, wide), aliases(chipSize, wide), fileBase(base), reached(start)
    {
    }

    QByteArray first = QByteArray(int(ChunkSize), char(0xFF));
    QByteArray second = QByteArray(int(ChunkSize), char(0xFF));
    RepeatedReader reader;
    AddressAliasFinder aliases;
    std::uint64_t fileBase; // the chip address of the file's first byte
    std::uint64_t reached;  // the end of the last chunk written
};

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

    const std::uint64_t fileBase = params.rangeSync ? 0 : start;
    const std::uint64_t chipSize =
        params.deviceSizeLog2 >= 0 && params.deviceSizeLog2 < 32 ? std::uint64_t(1) << params.deviceSizeLog2 : 0;
    manifest->setChip(manifestChip());
    manifest->setJob(manifestJob());
    addManifestBlocks(start, start + chunks.count() * ChunkSize, fileBase, chipSize);

    Pass pass(Reads, Double != 0, chipSize, fileBase, start);
    PhaseRunner phase(*this, AbortOnError != 0);
    phase.run(chunks, [&](std::uint64_t address) { return dumpChunk(address, pass); },
              [&](std::uint64_t address) { return int(address - start); });
    emit progressChanged(int(pass.reached - start));
    for (const QString &hint : pass.aliases.hints())
        addWarning(hint);
}

void NorDumpThread::addManifestBlocks(std::uint64_t start, std::uint64_t readEnd, std::uint64_t fileBase,
                                      std::uint64_t chipSize)
{
    // The manifest names each erase block by the part of it the file holds.
    for (std::uint64_t from = start; from < readEnd && chipSize > 0;) {
        const std::uint64_t base = from - from % chipSize;
        const std::uint32_t boundary = nextBlockBoundary(params.regions, std::uint32_t(from - base));
        std::uint64_t to = boundary == 0xFFFFFFFFu || base + boundary <= from ? base + chipSize : base + boundary;
        to = std::min(to, readEnd);
        manifest->addBlock(0, std::uint32_t(from), from - fileBase, to - from);
        from = to;
    }
}

StepOutcome NorDumpThread::dumpChunk(std::uint64_t address, Pass &pass)
{
    const auto at = static_cast<std::uint32_t>(address);
    reachPlace(0, at);
    emit statusTextAdded(tr("Dumping address 0x%1").arg(at, 0, 16));
    const RepeatedReader::Outcome read =
        readChunk(pass.reader, 0, at, at, pass.first.data(), ChunkSize, [&](char *into) {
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
        pass.second.fill(char(0xFF));
        if (!readDone(ReadNorRange(link, bus, pass.second.data(), at, ChunkSize), 0, at))
            return StepOutcome::Stopped;
        differed = pass.first != pass.second;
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
    if (!writeOutput(*output, pass.first))
        return StepOutcome::Stopped;
    pass.aliases.feed(address, pass.first.constData(), ChunkSize);
    manifest->feed(address - pass.fileBase, pass.first.constData(), ChunkSize);
    addWorkDone(0, ChunkSize);
    markRange(0, at, address + ChunkSize, BlockState::Good);
    pass.reached = address + ChunkSize;
    return outcome;
}
