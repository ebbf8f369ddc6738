// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/ChipMap.h"

#include "link/BoardTransport.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

// What a job did, built on the job's thread while it runs and handed to the
// front end once at its end. It is the one contract between a job and
// whoever shows it: the window's result line and the command line's text,
// JSON and exit status are all made from it. Status lines are for people;
// nothing reads them back.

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
    NorVerify,
    NandVerify,
    NorBlankCheck,
    NandBlankCheck,
    NandScan,
};

// How a job ended.
enum class JobOutcome {
    Completed, // every unit done, no failure
    Canceled,  // the user cancelled it
    Failed,    // it ran, but verification or a chip status failed
    Error,     // it could not do its work: no board, a file or range it cannot use
};

// Why a job could not do its work (outcome Error).
enum class JobErrorKind {
    None,
    BoardOpen, // the board could not be opened; boardFailure tells why
    BoardLost, // the board stopped answering during the work
    File,      // a file could not be opened, read or written; path and reason
    Refused,   // the input asks for what the job cannot do; reason
};

struct JobError
{
    JobErrorKind kind = JobErrorKind::None;
    BoardOpenFailure boardFailure = BoardOpenFailure::None;
    QString path;   // the file, for File
    QString reason; // the system's reason (File), or why the input was refused
    QString text;   // the status line the job logged for it
};

// What went wrong at a failing place.
enum class JobFailureKind {
    Verify,  // the chip did not read back what it should hold
    Erase,   // an erase did not finish, or the chip reported it failed
    Program, // a program did not finish, or the chip reported it failed
    NotBlank, // a blank check found a byte other than 0xFF
    Marked,   // the block carries the maker's bad-block mark
};

// One place that failed: a NOR byte address, or a NAND chip's block. A place
// is listed once, with the first kind of failure seen there.
struct JobFailure
{
    int chip = 0;            // 0 for the NOR array, 1 or 2 for NAND 1 or 2
    std::uint32_t where = 0; // the NOR address or the NAND block number
    JobFailureKind kind = JobFailureKind::Verify;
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
    // A dump that did not complete: path is the partial file beside the
    // name the user chose, which the job left untouched.
    bool partial = false;
    // An image of which only a part went to the chip (longer than the range,
    // or read at the range's own addresses): the fields above are the whole
    // file's, these the part's.
    bool chipPart = false;
    std::uint64_t chipSize = 0;
    QByteArray chipSha256;
    std::uint32_t chipCrc32 = 0;
};

// A block (a NOR erase block, a NAND block) whose bytes on the chip differ
// from the file's.
struct BlockDifference
{
    int chip = 0;                   // as in JobFailure
    std::uint32_t block = 0;        // the NOR block's address, or the NAND block number
    std::uint32_t size = 0;         // bytes compared in the block
    std::uint32_t bytes = 0;        // bytes that differ
    std::uint32_t bits = 0;         // bits that differ
    std::uint32_t firstAddress = 0; // NOR: the chip address; NAND: the offset in the block
    std::uint8_t expected = 0;      // the file's byte there
    std::uint8_t actual = 0;        // the chip's byte there
};

// What a comparison of the chip with a file found, over the whole job.
struct VerifyReport
{
    bool ran = false;
    std::uint64_t blocksCompared = 0;
    std::uint64_t blocksDiffering = 0;
    std::uint64_t bytesDiffering = 0;
    std::uint64_t bitsDiffering = 0;
    // With the ECC check (NAND): blocks whose every difference lay in pages
    // the ECC corrects, and such pages over all blocks. Those differences
    // are not counted above and fail nothing.
    std::uint64_t blocksCorrectable = 0;
    std::uint64_t pagesCorrectable = 0;
    // Blocks left out of the comparison because they carry a factory
    // bad-block marker (NAND), by chip and block number.
    std::vector<JobFailure> badBlocks;
    // The first KeptDifferences differing blocks, in order.
    std::vector<BlockDifference> blocks;
    // Per data line (bit of the bus word): bits the chip gave as 1 where the
    // file holds 0, and as 0 where it holds 1. What a stuck or floating line
    // leaves behind.
    std::array<std::uint64_t, 16> readHigh{};
    std::array<std::uint64_t, 16> readLow{};

    static constexpr std::size_t KeptDifferences = 1000;
};

// A place a blank check found written: a NOR erase block, or a page of a
// NAND block.
struct NonBlankPlace
{
    int chip = 0;                   // as in JobFailure
    std::uint32_t block = 0;        // the NOR block's address, or the NAND block number
    std::uint32_t page = 0;         // NAND: the page in the block; NOR: 0
    std::uint32_t firstAddress = 0; // NOR: the chip address; NAND: the offset in the page
    std::uint8_t value = 0xFF;      // the byte found there
    std::uint32_t bytes = 0;        // bytes other than 0xFF in the block (NOR) or page (NAND)
};

// What a blank check found, over the whole job.
struct BlankReport
{
    bool ran = false;
    std::uint64_t blocksChecked = 0;
    std::uint64_t blankBlocks = 0;
    std::uint64_t placesNotBlank = 0;
    std::vector<NonBlankPlace> notBlank; // the first KeptPlaces, in order
    // NAND blocks (raw) that carry a factory bad-block mark, left out.
    std::vector<JobFailure> badBlocks;

    static constexpr std::size_t KeptPlaces = 1000;
};

// The most reads of each chunk a job takes (the Reads option's top).
inline constexpr std::uint32_t MaxReads = 9;
// A chunk whose reads differ is read this many more times at most.
inline constexpr std::uint32_t MaxExtraReads = 4;

// A bit that did not read the same every time.
struct UnstableBit
{
    std::uint32_t address = 0; // NOR: the chip address of its byte; NAND: the offset in the block
    std::uint8_t bit = 0;      // 0..7 in that byte
    std::uint8_t changes = 0;  // reads that gave the other value than the majority
};

// A chunk (a NOR dump chunk or erase block, a NAND block) whose reads
// differed; the file got the bitwise majority of them.
struct UnstableChunk
{
    int chip = 0;            // as in JobFailure
    std::uint32_t where = 0; // the chunk's first NOR address, or the NAND block number
    std::uint32_t reads = 0; // reads it took, re-reads included
    std::uint32_t bitCount = 0;
    // No read gave the bytes the majority made: every read differed.
    bool noReadAgreed = false;
    std::vector<UnstableBit> bits; // the first KeptBits, in address order
    std::array<std::uint32_t, 16> lineBits{}; // its unstable bits per data line

    static constexpr std::size_t KeptBits = 64;
};

// What reading each chunk several times (Reads above 1) found.
struct ReadStability
{
    std::uint32_t reads = 1;         // the option's value; 1: nothing was compared
    std::uint64_t chunksRead = 0;    // chunks read that many times
    std::uint64_t extraReads = 0;    // re-reads of chunks whose reads differed
    std::uint64_t unstableChunks = 0;
    std::vector<UnstableChunk> unstable; // the first KeptChunks, in order
    // Unstable bits per data line: bits that change on many addresses
    // but on one line only point at the line, not at the cells.
    std::array<std::uint64_t, 16> lineChanges{};

    static constexpr std::size_t KeptChunks = 1000;
};

struct JobResult
{
    JobOperation operation = JobOperation::NorDump;
    JobOutcome outcome = JobOutcome::Completed;
    bool abortedOnFailure = false; // a failure ended the work early
    std::vector<JobWork> work;     // one entry per target that took part
    std::uint64_t failureCount = 0;   // distinct failing places
    std::vector<JobFailure> failures; // the first KeptFailures of them, in order
    std::vector<JobFile> files;
    QStringList warnings; // what the user should know although the job went on
    std::int64_t elapsedMs = 0;
    JobError error; // the first error, for Error
    VerifyReport verify; // for the jobs that compare the chip with a file
    ReadStability stability; // for the jobs that read the chip
    BlankReport blank;       // for the blank checks
    ChipMap map;             // what the job found per block, for the jobs that keep one
    // NAND blocks the job found bad (the chip reported an erase or a program
    // failed, or the block carries a bad-block marker), by chip and block
    // number, each once, in the order found. The manifest beside a chip's
    // file lists that chip's.
    std::vector<JobFailure> badBlocks;
    // NOR jobs that compared their layout with the chips: the bytes of the
    // work range, and what the chips on the board hold (0: not known).
    std::uint64_t rangeBytes = 0;
    std::uint64_t boardBytes = 0;

    // Enough for any listing a person reads; a worn chip with more bad
    // blocks than this is summed up by failureCount.
    static constexpr std::size_t KeptFailures = 1000;
    // How many of them the result line names.
    static constexpr std::size_t NamedFailures = 8;

    std::uint64_t bytesDone() const;
    std::uint64_t bytesPlanned() const;
};

// Stable ASCII names ("nor-dump", "completed", ...) for machine-readable output.
const char *jobOperationName(JobOperation operation);
const char *jobOutcomeName(JobOutcome outcome);
const char *jobErrorKindName(JobErrorKind kind);
const char *jobFailureKindName(JobFailureKind kind);
// Why a board could not be opened: "not-found", "no-permission", ...
const char *boardOpenFailureName(BoardOpenFailure failure);

// What a job is, for people: "NAND dump". Translated in the context
// "FlasherThread".
QString jobOperationText(JobOperation operation);

// The log line that sums a job up: what, how much of how much, time, rate and
// outcome with the first failures, and how much of the board's chips the
// range covers where that is not all of them. Translated in the context
// "FlasherThread".
QString jobResultLine(const JobResult &result);

// One line per file: path, size, SHA-256 and CRC-32; a partial dump says
// where it was kept.
QString jobFileLine(const JobFile &file);

// An approximate byte count with one decimal ("1.5 MiB"), for rates and
// amounts that need not be exact.
QString approximateSize(double bytes);

Q_DECLARE_METATYPE(JobResult)
