// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <vector>

// What a job did, built on the job's thread while it runs and handed to the
// front end once at its end: the window turns it into the last log line
// before "Finished", the command line can print it as it is.

// What a job is.
enum class JobOperation {
    NorDump,
    NorFlash,
    NorErase,
    NorCfiDump,
    NorIdentify,
    NandDump,
    NandFlash,
    NandErase,
    NandIdentify,
};

// How a job ended.
enum class JobOutcome {
    Completed, // every unit done, no failure
    Canceled,  // the user cancelled it
    Failed,    // it ran, but verification or a chip status failed
    Error,     // it could not do its work: no board, a file or range it cannot use
};

// One place that failed: a NOR byte address, or a NAND chip's block.
struct JobFailure
{
    int chip = 0;            // 0 for the NOR array, 1 or 2 for NAND 1 or 2
    std::uint32_t where = 0; // the NOR address or the NAND block number
};

// What one target (the NOR array, NAND 1, NAND 2) saw: done against planned.
struct JobWork
{
    int chip = 0; // as in JobFailure
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesPlanned = 0;
    std::uint64_t blocksDone = 0;
    std::uint64_t blocksPlanned = 0;
};

// A file the job wrote or read, and the digests of the bytes that went
// between it and the chip.
struct JobFile
{
    QString path;
    std::uint64_t size = 0; // bytes digested
    QByteArray sha256;      // 32 bytes
    std::uint32_t crc32 = 0;
};

struct JobResult
{
    JobOperation operation = JobOperation::NorDump;
    JobOutcome outcome = JobOutcome::Completed;
    bool abortedOnFailure = false; // a failure ended the work early
    std::vector<JobWork> work;     // one entry per target that took part
    std::uint64_t failureCount = 0;
    std::vector<JobFailure> failures; // the first few, in the order they happened
    std::vector<JobFile> files;
    std::int64_t elapsedMs = 0;
    QString errorText; // the first error line, for Error

    static constexpr std::size_t KeptFailures = 8;

    std::uint64_t bytesDone() const;
    std::uint64_t bytesPlanned() const;
};

// Stable ASCII names ("nor-dump", "completed", ...) for machine-readable output.
const char *jobOperationName(JobOperation operation);
const char *jobOutcomeName(JobOutcome outcome);

// The log line that sums a job up: what, how much of how much, time, rate and
// outcome with the first failures. Translated in the context "FlasherThread".
QString jobResultLine(const JobResult &result);

// One line per file: path, size, SHA-256 and CRC-32.
QString jobFileLine(const JobFile &file);

// An approximate byte count with one decimal ("1.5 MiB"), for rates and
// amounts that need not be exact.
QString approximateSize(double bytes);

Q_DECLARE_METATYPE(JobResult)
