// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nand/NandDumpThread.h"

#include "files/NandChipFiles.h"
#include "jobs/nand/NandVerifyThread.h"

#include "link/NandOperations.h"
#include "link/ProgrammerLink.h"

#include <QByteArray>

#include <algorithm>

NandDumpThread::NandDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NandJobParams nandParams)
    : NandCommonThread(link, options, nandParams), fileName(std::move(name))
{
    setOperation(JobOperation::NandDump);
    keepMarkedBlocksInPlace();
}

bool NandDumpThread::prepare()
{
    for (const NandChipParams &chip : enabledChips()) {
        OutputFile &file = addOutput(chipFileName(fileName, chip.chipIndex));
        if (!openOutput(file))
            return false;
        outputs[chip.chipIndex] = &file;
        manifests[chip.chipIndex] = &addManifest(file, int(chip.chipIndex) + 1);
    }
    return true;
}

void NandDumpThread::processChips(const std::vector<NandChipParams> &chips)
{
    // Repeated reads take one chip at a time: a block's copies then come
    // from one chip's reads alone.
    if (chips.size() == 2 && Reads < 2)
        dumpBothChips(chips[0], chips[1]);
    else
        NandCommonThread::processChips(chips);
}

StepOutcome NandDumpThread::processChip(NandChipParams chip)
{
    const NandChipGeometry target = geometryOf(chip);

    emit statusTextAdded(tr("Dumping NAND %1").arg(chip.chipIndex + 1));
    emit progressRangeChanged(0, int(rangeLength(chip)) * (Verify && Reads < 2 ? 2 : 1));
    int progress = 0;
    emit progressChanged(progress);

    const int number = int(chip.chipIndex) + 1;
    planWork(number, std::uint64_t(rangeLength(chip)) * chip.blockSize, rangeLength(chip));
    OutputFile &file = *outputs[chip.chipIndex];
    DumpManifest &manifest = *manifests[chip.chipIndex];
    describeForManifest(manifest, chip);

    const ChunkAddresses blocks(chip.blockStart, std::uint64_t(chip.blockEnd) + 1, 1);
    QByteArray first(int(chip.blockSize), char(0xFF));
    QByteArray second(int(chip.blockSize), char(0xFF));
    RepeatedReader reader(Reads, false);
    PhaseRunner phase(*this, AbortOnError != 0);
    const bool wentThrough = phase.run(blocks, [&](std::uint64_t block) {
        const auto b = static_cast<std::uint32_t>(block);
        reachPlace(number, b);
        emit statusTextAdded(tr("Dumping block %1").arg(b));
        const RepeatedReader::Outcome read =
            readChunk(reader, number, b, 0, first.data(), chip.blockSize, [&](char *into) {
                std::fill(into, into + chip.blockSize, char(0xFF));
                return skipsBlock(chip, b) || ReadNandBlock(link, target, b, into);
            });
        if (read == RepeatedReader::Outcome::Stopped)
            return StepOutcome::Stopped;
        emit progressChanged(++progress);
        StepOutcome outcome = StepOutcome::Done;
        // Several reads compare the block already and keep the majority of
        // one that reads differently (listed, not failed).
        if (Verify && Reads < 2) {
            second.fill(char(0xFF));
            if (!readDone(skipsBlock(chip, b) || ReadNandBlock(link, target, b, second.data()), number, b))
                return StepOutcome::Stopped;
            emit progressChanged(++progress);
            if (first != second) {
                emit statusTextAdded(tr("Verification of block %1 failed").arg(b));
                recordFailure(number, b);
                markBlock(number, b, BlockState::Unstable);
                outcome = StepOutcome::Failed;
                if (AbortOnError)
                    return outcome;
            }
        }
        if (!writeOutput(file, first))
            return StepOutcome::Stopped;
        manifest.feed(std::uint64_t(b - chip.blockStart) * chip.blockSize, first.constData(), chip.blockSize);
        addWorkDone(number, chip.blockSize, 1);
        markRead(chip, b, first);
        return outcome;
    }, [](std::uint64_t) { return -1; });
    return chipEnded(wentThrough);
}

void NandDumpThread::dumpBothChips(NandChipParams nand1, NandChipParams nand2)
{
    emit statusTextAdded(tr("Dumping NAND 1 & 2"));
    const std::uint32_t longest = std::max(rangeLength(nand1), rangeLength(nand2));
    emit progressRangeChanged(0, int(longest * (Verify ? 2 : 1)));
    int progress = 0;
    emit progressChanged(0);

    planWork(1, std::uint64_t(rangeLength(nand1)) * nand1.blockSize, rangeLength(nand1));
    planWork(2, std::uint64_t(rangeLength(nand2)) * nand2.blockSize, rangeLength(nand2));
    OutputFile &file1 = *outputs[0];
    OutputFile &file2 = *outputs[1];
    describeForManifest(*manifests[0], nand1);
    describeForManifest(*manifests[1], nand2);
    const NandChipGeometry target1 = geometryOf(nand1);
    const NandChipGeometry target2 = geometryOf(nand2);

    // Reads whichever of the two blocks are in range; false when a read was
    // cut short, after reporting a board that stopped answering.
    auto readStep = [&](bool in1, bool in2, std::uint32_t i, std::uint32_t k, QByteArray &a, QByteArray &b) {
        if (!in1 && !in2)
            return true; // both blocks are kept in place as 0xFF
        if (in1 && in2)
        {
            NandSetStep both;
            both.on[0] = both.on[1] = true;
            both.block[0] = i;
            both.block[1] = k;
            std::uint8_t *into[2] = {reinterpret_cast<std::uint8_t *>(a.data()), reinterpret_cast<std::uint8_t *>(b.data())};
            return readDone(chipSet.read(link, both, into), 1, i);
        }
        if (in1)
            return readDone(ReadNandBlock(link, target1, i, a.data()), 1, i);
        return readDone(ReadNandBlock(link, target2, k, b.data()), 2, k);
    };

    // One step reads block `step` of each chip's range.
    const ChunkAddresses steps(0, longest, 1);
    QByteArray a(int(nand1.blockSize), char(0xFF));
    QByteArray b(int(nand2.blockSize), char(0xFF));
    QByteArray a2(int(nand1.blockSize), char(0xFF));
    QByteArray b2(int(nand2.blockSize), char(0xFF));
    PhaseRunner phase(*this, AbortOnError != 0);
    phase.run(steps, [&](std::uint64_t step) {
        const std::uint32_t i = nand1.blockStart + std::uint32_t(step);
        const std::uint32_t k = nand2.blockStart + std::uint32_t(step);
        const bool in1 = i <= nand1.blockEnd;
        const bool in2 = k <= nand2.blockEnd;
        // Marked blocks kept in place are not read: their buffers stay 0xFF.
        const bool read1 = in1 && !skipsBlock(nand1, i), read2 = in2 && !skipsBlock(nand2, k);
        if (in1)
            reachPlace(1, i);
        else
            reachPlace(2, k);
        emit statusTextAdded(tr("Dumping block %1@NAND 1 and %2@NAND 2").arg(i).arg(k));
        a.fill(char(0xFF));
        b.fill(char(0xFF));
        if (!readStep(read1, read2, i, k, a, b))
            return StepOutcome::Stopped;
        emit progressChanged(++progress);

        StepOutcome outcome = StepOutcome::Done;
        if (Verify) {
            a2.fill(char(0xFF));
            b2.fill(char(0xFF));
            if (!readStep(read1, read2, i, k, a2, b2))
                return StepOutcome::Stopped;
            emit progressChanged(++progress);
            if (in1 && a != a2) {
                emit statusTextAdded(tr("Verification of block %1@NAND 1 failed").arg(i));
                recordFailure(1, i);
                markBlock(1, i, BlockState::Unstable);
                outcome = StepOutcome::Failed;
                if (AbortOnError)
                    return outcome;
            }
            if (in2 && b != b2) {
                emit statusTextAdded(tr("Verification of block %1@NAND 2 failed").arg(k));
                recordFailure(2, k);
                markBlock(2, k, BlockState::Unstable);
                outcome = StepOutcome::Failed;
                if (AbortOnError)
                    return outcome;
            }
        }
        if (in1) {
            if (!writeOutput(file1, a))
                return StepOutcome::Stopped;
            manifests[0]->feed(std::uint64_t(step) * nand1.blockSize, a.constData(), nand1.blockSize);
            addWorkDone(1, nand1.blockSize, 1);
            markRead(nand1, i, a);
        }
        if (in2) {
            if (!writeOutput(file2, b))
                return StepOutcome::Stopped;
            manifests[1]->feed(std::uint64_t(step) * nand2.blockSize, b.constData(), nand2.blockSize);
            addWorkDone(2, nand2.blockSize, 1);
            markRead(nand2, k, b);
        }
        return outcome;
    }, [](std::uint64_t) { return -1; });
}

void NandDumpThread::markRead(const NandChipParams &chip, std::uint32_t block, const QByteArray &bytes)
{
    const int number = int(chip.chipIndex) + 1;
    markBlock(number, block, nandBlockMarkedBad(bytes.constData(), chip) ? BlockState::FactoryBad : BlockState::Good);
}
