// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "files/FileDigest.h"
#include "files/JobFiles.h"
#include "results/JobResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One block of a file as the manifest names it: where it lies in the file,
// where it came from on the chip, and its SHA-256.
struct ManifestBlock
{
    int chip = 0;            // 0 for the NOR array, 1 or 2 for NAND 1 or 2
    std::uint32_t where = 0; // the NOR block's address, or the NAND block number
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    QByteArray sha256; // 32 bytes once the block's bytes went by
};

// The record kept beside a dumped or flashed file (NAME.json): what was read
// or written, from which chip, with which settings, and the digests of the
// whole file and of each block, so an old backup can be told good from
// changed long after. Schema 1. Built on the job's thread while the bytes
// go by (no second pass over the file) and written by the job frame once the
// file itself was committed.
class DumpManifest
{
public:
    static constexpr int Schema = 1;
    static QString pathOf(const QString &dataPath) { return dataPath + QStringLiteral(".json"); }

    // chip: what the file holds, 0 for the NOR array, 1 or 2 for NAND 1 or 2.
    explicit DumpManifest(int chip = 0) : m_target(chip) {}

    void setOperation(JobOperation operation) { m_operation = operation; }
    // How the job ended: a flash that failed still records what it sent.
    void setOutcome(JobOutcome outcome) { m_outcome = outcome; }
    void setBoard(const QString &board) { m_board = board; }
    void setChip(const QJsonValue &chip) { m_chip = chip; }
    void setJob(const QJsonObject &job) { m_job = job; }
    const QJsonObject &job() const { return m_job; }
    // What reading each chunk several times found; the manifest keeps the
    // chunks of its own chip.
    void setStability(const ReadStability &stability) { m_stability = stability; }
    // The bad blocks the job found; the manifest keeps those of its own chip.
    void setBadBlocks(const std::vector<JobFailure> &badBlocks);

    // The blocks, in file order, before the first byte is fed.
    void addBlock(int chip, std::uint32_t where, std::uint64_t offset, std::uint64_t size);
    // The file's bytes at offset, in file order; bytes outside every block
    // go only into the whole file's digest, which the output keeps.
    void feed(std::uint64_t offset, const char *data, std::uint64_t length);
    const std::vector<ManifestBlock> &blocks() const { return m_blocks; }

    // The manifest of file (as committed), stamped with the current UTC time.
    // When only part of the file went to the chip (file.chipPart), that part's
    // digests are kept beside the whole file's.
    QJsonObject toJson(const JobFile &file) const;

    enum class Written {
        Yes,
        Kept,   // NAME.json is a file this program did not write: left as it is
        Failed, // error says why
    };
    // Writes NAME.json through NAME.json.part and a rename, over an older
    // manifest but never over a file that is not one.
    Written write(const JobFile &file, FileError *error) const;
    // True when the file at path is a manifest this program wrote (it names
    // its schema), so a new one may take its place.
    static bool isManifestFile(const QString &path);

private:
    int m_target = 0;
    JobOutcome m_outcome = JobOutcome::Completed;
    std::vector<std::uint32_t> m_badBlocks;
    JobOperation m_operation = JobOperation::NorDump;
    QString m_board;
    QJsonValue m_chip;
    QJsonObject m_job;
    ReadStability m_stability;
    std::vector<ManifestBlock> m_blocks;
    std::size_t m_cursor = 0; // the block the next byte may fall into
    std::unique_ptr<FileDigest> m_digest;
};

// What `check` finds when it hashes a file again against its manifest.
struct ManifestCheck
{
    enum class Status {
        Same,       // every byte as recorded
        Changed,    // the file differs from what the manifest records
        Unreadable, // the file or its manifest cannot be read or understood
    };
    Status status = Status::Unreadable;
    QString reason;               // for Unreadable: what could not be read, and why
    bool sizeChanged = false;
    std::uint64_t size = 0;       // the file's size now
    std::uint64_t recordedSize = 0;
    std::vector<ManifestBlock> changedBlocks; // as recorded; size 0 past the file's end
};

// What a manifest records, as `check` reads it.
struct ManifestRecord
{
    std::uint64_t size = 0;
    QByteArray sha256;
    std::vector<ManifestBlock> blocks; // in file order, each with its digest
};

// The largest manifest read: a few hundred bytes per block leave room for
// hundreds of thousands of blocks, and reading stays quick.
inline constexpr qint64 ManifestSizeLimit = qint64(16) << 20;

// Reads a manifest's text; false when it is not one this program can read
// (not JSON, another schema, a digest or size missing, blocks out of order).
bool parseManifest(const QByteArray &text, ManifestRecord *record);

// Hashes the file at path and each block its manifest (path + ".json")
// names, and compares them with the manifest's digests.
ManifestCheck checkAgainstManifest(const QString &path);
