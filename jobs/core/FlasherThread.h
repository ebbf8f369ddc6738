// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/ChipMap.h"
#include "files/DumpManifest.h"
#include "files/JobFiles.h"
#include "results/JobResult.h"
#include "results/RepeatedReads.h"

#include "link/LinkRecords.h"

class ProgrammerLink;
class FileDigest;
class QFile;

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The base of every job: a thread that opens the job's files, opens the
// board, runs doWork() and closes the board again, reporting through queued
// signals. While it works a
// job records what it did in a JobResult; at its end the frame logs the
// result line before "Finished" and hands the result out by resultReady. A
// job is created without a parent, is given the link it works on, and deletes
// itself once its thread has finished.
class FlasherThread : public QThread
{
    Q_OBJECT
    friend class PhaseRunner;

public:
    explicit FlasherThread(ProgrammerLink &link, CommonOptions options);
    // On the thread that owns the job, once its own thread has ended.
    ~FlasherThread() override;

    bool isCanceled() const { return canceled.load(); }
    // Cancelled, or the board stopped answering (or the link gave it up):
    // nothing more can be done.
    bool mustStop() const;
    // The options this job was built with.
    CommonOptions commonOptions() const;
    // Flash jobs: an image longer than what the range takes is written in
    // part, its end left out, instead of refused. Set before start().
    void setTruncationAllowed(bool allowed) { m_truncationAllowed = allowed; }
    // Off: no manifest beside the job's files (a file that only stands in
    // for a stream has no place a user would look). Set before start().
    void setWritesManifests(bool writes) { m_writesManifests = writes; }

    // Why an image is refused before anything blocks on it (a FIFO, a device,
    // a folder), or an empty text when it may be read.
    static QString imageFileProblem(const QString &path);

    // Why an image of fileSize bytes is not flashed as it is into a range
    // that takes `taken` bytes of it.
    static QString imageLongerText(const QString &path, std::uint64_t fileSize, std::uint64_t taken);

signals:
    void progressChanged(int cur);
    void progressRangeChanged(int min, int max);
    void statusTextAdded(const QString &text);
    // Just before the status line of the same text: that line is an error
    // (isError) or a warning, which a front end may show apart from the
    // other lines.
    void noticeAdded(const QString &text, bool isError);
    // Bytes done so far against the bytes the job means to do, at most ten
    // times a second: the front end's rate and time left.
    void workProgressed(quint64 bytesDone, quint64 bytesPlanned);
    // Chips laid out on the job's map and blocks marked, batched: at most
    // ten updates a second while the job marks, and the last one before
    // resultReady. Applied in order to a ChipMap, they make the result's map.
    void chipMapChanged(const ChipMapUpdate &update);
    // Once, after the last status line and progress value.
    void resultReady(const JobResult &result);

public slots:
    // Sets the job's cancel flag. The flag is bound to the link for the whole
    // run, so it cuts the transfer in progress short and every later one, and
    // doWork() stops at its next check. Runs on the window's thread.
    virtual void onCanceled();

protected:
    void run() override;
    // Before the board is opened: opens the job's files and checks what can
    // be checked without the board, so a file the job cannot use never costs
    // a connection. False after reporting an error.
    virtual bool prepare() { return true; }
    // The job's work, on the job's thread, while the board is open. Must test
    // isCanceled() before each unit of work and stop once it is set.
    virtual void doWork() = 0;

    // --- the job's record of what it did (job thread only) ---
    void setOperation(JobOperation operation) { m_result.operation = operation; }
    // chip: 0 for the NOR array, 1 or 2 for NAND 1 or 2.
    void planWork(int chip, std::uint64_t bytes, std::uint64_t blocks = 0);
    void addWorkDone(int chip, std::uint64_t bytes, std::uint64_t blocks = 0);
    // A failed verification or chip status at a NOR address or NAND block;
    // a place that already failed is not counted again.
    void recordFailure(int chip, std::uint32_t where, JobFailureKind kind = JobFailureKind::Verify);
    // The map of what the job found per block: lays out a chip (every cell
    // not reached), then marks places in it. `where` is a place as the other
    // calls name it: a NAND block number, or a NOR address (the erase block
    // holding it). A block keeps the strongest state it was given (see
    // BlockState). Failed erases and programs (recordFailure) and unstable
    // reads (readChunk) are marked by the frame itself.
    void mapChip(const ChipMapLayout &layout);
    void markBlock(int chip, std::uint32_t where, BlockState state) { markRange(chip, where, std::uint64_t(where) + 1, state); }
    // The places [first, end): NAND blocks, or NOR byte addresses (every
    // erase block the span touches).
    void markRange(int chip, std::uint32_t first, std::uint64_t end, BlockState state);
    const ChipMap &chipMap() const { return m_result.map; }
    // A failure ended the work early (AbortOnError).
    void recordAbort() { m_result.abortedOnFailure = true; }
    // A NAND block found bad (see JobResult::badBlocks); kind says how.
    void recordBadBlock(int chip, std::uint32_t block, JobFailureKind kind);
    // Log text and end the job's outcome as an error: the work cannot be
    // done as asked. The first error is the one the result names.
    // The input asks for what the job cannot do (a range, a geometry).
    void reportRefusal(const QString &text, const QString &reason = QString());
    // A file could not be opened, read or written.
    void reportFileError(const QString &text, const FileError &error);
    // The board stopped answering at a place the job had reached (a NOR
    // address, or a NAND chip's block).
    void reportBoardLost(int chip, std::uint32_t where);
    // The place the work has reached (a NOR address, or a NAND chip's
    // block), set as each unit begins: a board that the link gives up on is
    // reported there.
    void reachPlace(int chip, std::uint32_t where)
    {
        m_placeChip = chip;
        m_placeWhere = where;
    }
    // True when a read of the unit at `where` came back whole. A read cut
    // short without a Cancel means the board stopped answering: reported so,
    // because a unit read only in part must never count as done.
    bool readDone(bool read, int chip, std::uint32_t where);
    // Logs text and keeps it among the result's warnings: the job goes on,
    // but the user should know.
    void addWarning(const QString &text);
    void addFile(const JobFile &file) { m_result.files.push_back(file); }
    // How much of what the chips on the board hold the work range covers
    // (board 0: not known); the result line names it where it is not all.
    void setCoverage(std::uint64_t rangeBytes, std::uint64_t boardBytes)
    {
        m_result.rangeBytes = rangeBytes;
        m_result.boardBytes = boardBytes;
    }

    // A file the job writes, through NAME.part: the frame renames it over
    // NAME once the job has completed, and keeps the part otherwise. Owned
    // by the job; valid until the job is destroyed.
    OutputFile &addOutput(const QString &path);
    // Opens an output made by addOutput; reports and returns false when the
    // file cannot be written.
    bool openOutput(OutputFile &file);
    // Writes to an open output; reports and returns false when the file
    // takes less.
    bool writeOutput(OutputFile &file, const char *data, std::uint64_t length);
    bool writeOutput(OutputFile &file, const QByteArray &data)
    {
        return writeOutput(file, data.constData(), std::uint64_t(data.size()));
    }
    // Refuses an image that is not a regular file before anything blocks on it.
    bool checkImageFile(const QString &path);
    // Opens an image (a QFile named by its path) for reading; reports and
    // returns false when it cannot be.
    bool openImage(QFile &file);
    // Refuses, before the board is opened, an empty image, and one longer
    // than the `taken` bytes the range takes of it unless truncation was
    // allowed.
    bool checkImageLength(const QString &path, std::uint64_t taken);
    // Refuses, before the board is opened, an image a verify would compare
    // next to nothing of: an empty one, and one that ends before `least`
    // bytes (the end of the first block or page it is compared with), whose
    // "match" would say nothing about the chip.
    bool checkVerifyImage(const QString &path, std::uint64_t least);
    // Records an image the job read: the whole file's size and digests, and
    // when `toChip` did not take all of it from its start, also the part that
    // went to the chip. Reads what `toChip` did not see.
    void addImageFile(QFile &file, FileDigest &toChip, bool takenFromStart);
    // The manifest written beside an output (NAME.json) once the output was
    // committed; a job that did not complete leaves none, so a part never
    // looks like a checked backup. Feed it the output's bytes as they go.
    // chip: 0 for the NOR array, 1 or 2 for NAND 1 or 2.
    DumpManifest &addManifest(const OutputFile &file, int chip);
    // The manifest written beside an image the job flashes (IMAGE.json) once
    // the job went through its work, completed or failed: a cancelled flash
    // or one that could not run records nothing. Add its blocks and feed it
    // the image's bytes as they are read; the image's digests come from its
    // record (addImageFile with the same path).
    DumpManifest &addImageManifest(const QString &imagePath, int chip);
    // Reads one chunk as the Reads option asks (see RepeatedReader) and
    // keeps what the reads found; an unstable chunk gets a status line.
    // Stopped after a Cancel, or after reporting a board that stopped
    // answering at (chip, where).
    RepeatedReader::Outcome readChunk(RepeatedReader &reader, int chip, std::uint32_t where,
                                      std::uint32_t firstAddress, char *out, std::uint32_t length,
                                      const RepeatedReader::ReadOnce &readOnce);
    // The data lines the job's bytes ride on: 16 on a wide NOR bus, else 8.
    virtual int dataLineCount() const { return Double ? 16 : 8; }
    // What the repeated reads found so far.
    const ReadStability &readStability() const { return m_result.stability; }
    // What a blank check found so far.
    BlankReport &blankReport() { return m_result.blank; }
    // What the comparison of the chip with a file found so far.
    VerifyReport &verifyReport() { return m_result.verify; }
    // The transport's name ("usb", "simulator", "socket") for the manifest.
    QString boardName() const;

    std::atomic<bool> canceled{false};

    // The board connection this job works on; the front end that made the
    // job keeps it alive until the job has finished.
    ProgrammerLink &link;

    // The Common tab's options, copied when the job was built.
    const std::uint32_t Double;
    const std::uint32_t Differential;
    const std::uint32_t Verify;
    const std::uint32_t ByteSwap;
    const std::uint32_t AbortOnError;
    const std::uint32_t Period;
    // Reads of each chunk by the jobs that read the chip (1: one read).
    const std::uint32_t Reads;

private:
    // What run() does, between the hand-over of the link to this thread and
    // back.
    void runJob();
    JobWork &workOf(int chip);
    void setError(JobError error);
    void finishResult();
    // Renames the outputs of a completed job, keeps the others as parts.
    void settleOutputs();
    // Writes one manifest for a file of the job; a manifest that cannot be
    // written is a warning, never a failed job.
    void writeManifest(DumpManifest &manifest, const JobFile &file);
    void writeImageManifests();
    // Sums up the repeated reads at the job's end: "stable", or warnings.
    void reportStability();
    void reportResult();
    // Hands the gathered map marks out: always when `force`, else once they
    // have waited long enough or grown large.
    void flushMapMarks(bool force);
    void markUnstable(int chip, std::uint32_t where, std::uint32_t firstAddress, std::uint32_t length,
                      const UnstableChunk &found);

    JobResult m_result;
    ChipMapBatch m_mapBatch;
    qint64 m_lastMapFlush = -1;
    bool m_truncationAllowed = false;
    std::vector<std::unique_ptr<OutputFile>> m_outputs;
    bool m_writesManifests = true;
    // A manifest and the output or image it goes beside.
    struct ManifestFor
    {
        const OutputFile *output = nullptr;
        QString image;
        std::unique_ptr<DumpManifest> manifest;
    };
    std::vector<ManifestFor> m_manifests;
    // The failing places seen so far, NAND chip in the upper half.
    std::vector<std::uint64_t> m_failedPlaces;
    QElapsedTimer m_clock;
    qint64 m_lastWorkReport = -1;
    int m_progressMax = 0;
    int m_progress = 0;
    // The place reached; chip -1 before the first.
    int m_placeChip = -1;
    std::uint32_t m_placeWhere = 0;
};
