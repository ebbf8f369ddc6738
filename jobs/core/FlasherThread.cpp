// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/core/FlasherThread.h"

#include "files/FileDigest.h"
#include "options/SizeText.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadStorage>

#include "jobs/core/BoardOpenText.h"
#include "results/LineHints.h"
#include "link/ProgrammerLink.h"

#include <algorithm>
#include <atomic>

namespace {

// How often workProgressed may reach the front end.
constexpr qint64 WorkReportIntervalMs = 100;
// How long map marks may wait before they reach the front end.
constexpr qint64 MapReportIntervalMs = 100;

// A job's thread hands the link, the board and everything the job wrote over
// to the next thread that uses them when it ends: the front end learns of the
// end through Qt's queued signals and thread end, and only then goes on (or
// starts the next job). Qt's own locks are invisible to the thread sanitizer
// where Qt is not built with it, so that ordering is stated once more here,
// in a form the sanitizer sees: released by every job's thread as its last
// act, acquired where a job begins and where an ended job is deleted.
std::atomic<unsigned> jobsEnded{0};

// Qt still uses the job's object after run() returns: it emits finished()
// and works out the argument types of every queued connection to it from the
// object's meta-object. Its thread-local data is destroyed after that and
// before QThread::wait() returns, so the last release is made there.
struct ThreadEndMark
{
    ~ThreadEndMark() { jobsEnded.fetch_add(1, std::memory_order_release); }
};

QThreadStorage<ThreadEndMark *> &threadEndMarks()
{
    static QThreadStorage<ThreadEndMark *> marks;
    return marks;
}

} // namespace

FlasherThread::FlasherThread(ProgrammerLink &boardLink, CommonOptions options)
    : QThread(nullptr),
      link(boardLink),
      Double(options.Double),
      Differential(options.Differential),
      Verify(options.Verify),
      ByteSwap(options.ByteSwap),
      AbortOnError(options.AbortOnError),
      Period(options.Period),
      Reads(std::clamp<std::uint32_t>(options.Reads, 1, MaxReads))
{
    qRegisterMetaType<JobResult>();
    qRegisterMetaType<ChipMapUpdate>();
    // finished() reaches this object on the thread it lives on while the job's
    // thread may still be inside Qt's end of thread, reading this object; the
    // object goes only once that thread has wholly ended.
    connect(this, &QThread::finished, this, [this] {
        wait();
        deleteLater();
    });
    // Both are emitted on the job's thread and read there by the frame, which
    // puts the bar at its end after a job that did all it set out to do.
    connect(this, &FlasherThread::progressRangeChanged, this, [this](int, int max) { m_progressMax = max; },
            Qt::DirectConnection);
    connect(this, &FlasherThread::progressChanged, this, [this](int cur) { m_progress = cur; },
            Qt::DirectConnection);
}

FlasherThread::~FlasherThread()
{
    (void)jobsEnded.load(std::memory_order_acquire);
}

CommonOptions FlasherThread::commonOptions() const
{
    CommonOptions o;
    o.Double = Double;
    o.Differential = Differential;
    o.Verify = Verify;
    o.ByteSwap = ByteSwap;
    o.AbortOnError = AbortOnError;
    o.Period = Period;
    o.Reads = Reads;
    return o;
}

bool FlasherThread::mustStop() const
{
    return isCanceled() || m_result.error.kind == JobErrorKind::BoardLost || link.boardLoss() != BoardLoss::None;
}

void FlasherThread::onCanceled()
{
    canceled.store(true);
}

JobWork &FlasherThread::workOf(int chip)
{
    for (JobWork &w : m_result.work)
        if (w.chip == chip)
            return w;
    m_result.work.push_back(JobWork{chip, 0, 0, 0, 0});
    std::sort(m_result.work.begin(), m_result.work.end(),
              [](const JobWork &a, const JobWork &b) { return a.chip < b.chip; });
    return workOf(chip);
}

void FlasherThread::planWork(int chip, std::uint64_t bytes, std::uint64_t blocks)
{
    JobWork &w = workOf(chip);
    w.bytesPlanned = bytes;
    w.blocksPlanned = blocks;
}

void FlasherThread::addWorkDone(int chip, std::uint64_t bytes, std::uint64_t blocks)
{
    JobWork &w = workOf(chip);
    w.bytesDone += bytes;
    w.blocksDone += blocks;
    const qint64 now = m_clock.elapsed();
    if (m_lastWorkReport < 0 || now - m_lastWorkReport >= WorkReportIntervalMs) {
        m_lastWorkReport = now;
        emit workProgressed(m_result.bytesDone(), m_result.bytesPlanned());
    }
}

void FlasherThread::recordFailure(int chip, std::uint32_t where, JobFailureKind kind)
{
    // An erase, a program and a read-back may each report the same block:
    // it is one failing place.
    const std::uint64_t place = (std::uint64_t(std::uint32_t(chip)) << 32) | where;
    const auto at = std::lower_bound(m_failedPlaces.begin(), m_failedPlaces.end(), place);
    if (at != m_failedPlaces.end() && *at == place)
        return;
    m_failedPlaces.insert(at, place);
    if (kind == JobFailureKind::Erase || kind == JobFailureKind::Program)
        markBlock(chip, where, BlockState::Failed);
    ++m_result.failureCount;
    if (m_result.failures.size() < JobResult::KeptFailures)
        m_result.failures.push_back(JobFailure{chip, where, kind});
}

void FlasherThread::mapChip(const ChipMapLayout &layout)
{
    m_result.map.addChip(layout);
    m_mapBatch.addChip(layout);
    flushMapMarks(true);
}

void FlasherThread::markRange(int chip, std::uint32_t first, std::uint64_t end, BlockState state)
{
    const ChipMap::Chip *mapped = m_result.map.find(chip);
    if (!mapped || end <= first)
        return;
    const ChipMapLayout &layout = mapped->layout;
    std::int64_t from = 0;
    std::int64_t to = 0; // past the last cell
    if (layout.isNor()) {
        // The erase blocks that hold any byte of [first, end).
        from = layout.cellOf(first);
        if (from < 0) {
            const auto after = std::upper_bound(layout.addresses.begin(), layout.addresses.end(), first);
            from = after - layout.addresses.begin();
        }
        const auto past = std::lower_bound(layout.addresses.begin(), layout.addresses.end(), end);
        to = past - layout.addresses.begin();
    } else {
        from = std::max<std::int64_t>(0, std::int64_t(first) - layout.firstBlock);
        to = std::min<std::int64_t>(layout.cellCount, std::int64_t(end) - std::int64_t(layout.firstBlock));
    }
    if (to <= from)
        return;
    const auto firstCell = std::uint32_t(from);
    const auto cells = std::uint32_t(to - from);
    m_result.map.mark(chip, firstCell, cells, state);
    m_mapBatch.mark(chip, firstCell, cells, state);
    flushMapMarks(false);
}

void FlasherThread::markUnstable(int chip, std::uint32_t where, std::uint32_t firstAddress, std::uint32_t length,
                                 const UnstableChunk &found)
{
    // A NOR chunk may span several erase blocks: those of the changing bits
    // are marked, or the whole chunk when not all the bits were kept.
    if (chip != 0 || found.bits.empty() || found.bits.size() < found.bitCount) {
        markRange(chip, where, chip == 0 ? std::uint64_t(firstAddress) + length : std::uint64_t(where) + 1,
                  BlockState::Unstable);
        return;
    }
    for (const UnstableBit &bit : found.bits)
        markBlock(chip, bit.address, BlockState::Unstable);
}

void FlasherThread::flushMapMarks(bool force)
{
    if (m_mapBatch.isEmpty())
        return;
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (!force && !m_mapBatch.isFull() && m_lastMapFlush >= 0 && now - m_lastMapFlush < MapReportIntervalMs)
        return;
    m_lastMapFlush = now;
    emit chipMapChanged(m_mapBatch.take());
}

void FlasherThread::recordBadBlock(int chip, std::uint32_t block, JobFailureKind kind)
{
    for (const JobFailure &known : m_result.badBlocks)
        if (known.chip == chip && known.where == block)
            return;
    m_result.badBlocks.push_back(JobFailure{chip, block, kind});
}

void FlasherThread::setError(JobError error)
{
    emit noticeAdded(error.text, true);
    emit statusTextAdded(error.text);
    if (m_result.outcome != JobOutcome::Error) {
        m_result.outcome = JobOutcome::Error;
        m_result.error = std::move(error);
    }
}

void FlasherThread::reportRefusal(const QString &text, const QString &reason)
{
    JobError error;
    error.kind = JobErrorKind::Refused;
    error.reason = reason.isEmpty() ? text : reason;
    error.text = text;
    setError(std::move(error));
}

void FlasherThread::reportFileError(const QString &text, const FileError &fileError)
{
    JobError error;
    error.kind = JobErrorKind::File;
    error.path = fileError.path;
    error.reason = fileError.reason;
    error.text = text;
    setError(std::move(error));
}

void FlasherThread::reportBoardLost(int chip, std::uint32_t where)
{
    JobError error;
    error.kind = JobErrorKind::BoardLost;
    error.text = chip == 0 ? tr("The board stopped answering at address 0x%1").arg(where, 0, 16)
                           : tr("The board stopped answering at block %1@NAND %2").arg(where).arg(chip);
    error.reason = error.text;
    setError(std::move(error));
}

bool FlasherThread::readDone(bool read, int chip, std::uint32_t where)
{
    if (isCanceled())
        return false;
    if (!read)
        reportBoardLost(chip, where);
    return read;
}

void FlasherThread::addWarning(const QString &text)
{
    emit noticeAdded(text, false);
    emit statusTextAdded(text);
    m_result.warnings << text;
}

RepeatedReader::Outcome FlasherThread::readChunk(RepeatedReader &reader, int chip, std::uint32_t where,
                                                 std::uint32_t firstAddress, char *out, std::uint32_t length,
                                                 const RepeatedReader::ReadOnce &readOnce)
{
    UnstableChunk found;
    found.chip = chip;
    found.where = where;
    const RepeatedReader::Outcome outcome = reader.read(out, length, readOnce, firstAddress, found);
    if (outcome == RepeatedReader::Outcome::Stopped) {
        readDone(false, chip, where);
        return outcome;
    }
    if (reader.reads() < 2)
        return outcome;
    m_result.stability.reads = reader.reads();
    const bool unstable = outcome == RepeatedReader::Outcome::Unstable;
    recordStability(m_result.stability, found, unstable);
    if (unstable) {
        markUnstable(chip, where, firstAddress, length, found);
        const QString place = chip == 0 ? tr("Address 0x%1").arg(where, 0, 16)
                                        : tr("Block %1@NAND %2").arg(where).arg(chip);
        emit statusTextAdded(found.noReadAgreed
                                 ? tr("%1 read differently every time: %2 bits changed over %3 reads")
                                       .arg(place)
                                       .arg(found.bitCount)
                                       .arg(found.reads)
                                 : tr("%1 read differently: %2 bits changed over %3 reads")
                                       .arg(place)
                                       .arg(found.bitCount)
                                       .arg(found.reads));
    }
    return outcome;
}

void FlasherThread::reportStability()
{
    const ReadStability &s = m_result.stability;
    if (s.reads < 2 || s.chunksRead == 0)
        return;
    if (s.unstableChunks == 0) {
        emit statusTextAdded(tr("Stable over %1 reads").arg(s.reads));
        return;
    }
    addWarning(tr("%1 of %2 chunks read differently over %3 reads; each bit was taken as most reads gave it")
                   .arg(s.unstableChunks)
                   .arg(s.chunksRead)
                   .arg(s.reads));
    for (const UnstableChunk &chunk : s.unstable) {
        if (!chunk.noReadAgreed)
            continue;
        const QString place = chunk.chip == 0 ? tr("address 0x%1").arg(chunk.where, 0, 16)
                                              : tr("block %1@NAND %2").arg(chunk.where).arg(chunk.chip);
        addWarning(tr("No read of %1 gave the bytes kept: its copy in the file is a vote, not a read").arg(place));
    }
    for (const QString &hint : unstableLineHints(s, dataLineCount()))
        addWarning(hint);
}

OutputFile &FlasherThread::addOutput(const QString &path)
{
    m_outputs.push_back(std::make_unique<OutputFile>(path));
    return *m_outputs.back();
}

bool FlasherThread::openOutput(OutputFile &file)
{
    FileError error;
    if (file.open(&error))
        return true;
    reportFileError(tr("Failed to open %1 for writing: %2").arg(error.path, error.reason), error);
    return false;
}

bool FlasherThread::writeOutput(OutputFile &file, const char *data, std::uint64_t length)
{
    FileError error;
    if (file.write(data, length, &error))
        return true;
    reportFileError(tr("Failed to write file %1: %2").arg(error.path, error.reason), error);
    return false;
}

QString FlasherThread::imageFileProblem(const QString &path)
{
    const QString reason = notRegularFileReason(path);
    return reason.isEmpty() ? QString() : tr("Failed to open %1 for reading: %2").arg(path, reason);
}

bool FlasherThread::checkImageFile(const QString &path)
{
    const QString problem = imageFileProblem(path);
    if (problem.isEmpty())
        return true;
    reportFileError(problem, FileError{path, notRegularFileReason(path)});
    return false;
}

bool FlasherThread::openImage(QFile &file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    const FileError error{file.fileName(), file.errorString()};
    reportFileError(tr("Failed to open %1 for reading: %2").arg(error.path, error.reason), error);
    return false;
}

QString FlasherThread::imageLongerText(const QString &path, std::uint64_t fileSize, std::uint64_t taken)
{
    return tr("The image %1 holds %2, the range takes %3 of it: its last %4 would be left out")
        .arg(path, formatSize(fileSize), formatSize(taken), formatSize(fileSize - taken));
}

bool FlasherThread::checkImageLength(const QString &path, std::uint64_t taken)
{
    // A file that cannot be opened or read is the job's own file error; the
    // size the system states is not trusted for emptiness (files of /proc
    // state 0 and hold bytes).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    char first = 0;
    const qint64 got = file.read(&first, 1);
    if (got < 0)
        return true;
    if (got == 0) {
        reportRefusal(tr("The image %1 is empty: there is nothing to flash").arg(path));
        return false;
    }
    const auto size = std::uint64_t(file.size());
    if (size > taken && !m_truncationAllowed) {
        reportRefusal(imageLongerText(path, size, taken));
        return false;
    }
    return true;
}

bool FlasherThread::checkVerifyImage(const QString &path, std::uint64_t least)
{
    // As for a flash: what cannot be opened or read is the job's own file
    // error, and the length is counted, not taken from the size stated.
    QFile file(path);
    FileError error;
    if (!openRegularFile(file, &error))
        return true;
    std::uint64_t held = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (held < std::max<std::uint64_t>(least, 1)) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return true;
        if (got == 0)
            break;
        held += std::uint64_t(got);
    }
    if (held == 0) {
        reportRefusal(tr("The image %1 is empty: there is nothing to compare").arg(path));
        return false;
    }
    if (held < least) {
        reportRefusal(tr("The image %1 holds %2, less than the %3 of the first block it is compared with: too short "
                         "to verify")
                          .arg(path, formatSize(held), formatSize(least)));
        return false;
    }
    return true;
}

void FlasherThread::addImageFile(QFile &file, FileDigest &toChip, bool takenFromStart)
{
    const QString path = file.fileName();
    const auto size = std::uint64_t(file.size());
    if (takenFromStart && toChip.size() == size) {
        addFile(toChip.record(path));
        return;
    }
    const JobFile part = toChip.record(path);
    FileDigest fromStart;
    FileDigest &whole = takenFromStart ? toChip : fromStart;
    file.seek(qint64(whole.size()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        whole.add(buffer.constData(), std::uint64_t(got));
    }
    // A file that cannot be read to its end is named by what went to the
    // chip alone rather than by a digest of some of it.
    if (file.error() != QFileDevice::NoError || whole.size() != size) {
        addFile(part);
        return;
    }
    JobFile record = whole.record(path);
    record.chipPart = true;
    record.chipSize = part.size;
    record.chipSha256 = part.sha256;
    record.chipCrc32 = part.crc32;
    addFile(record);
}

DumpManifest &FlasherThread::addManifest(const OutputFile &file, int chip)
{
    m_manifests.push_back(ManifestFor{&file, QString(), std::make_unique<DumpManifest>(chip)});
    DumpManifest &manifest = *m_manifests.back().manifest;
    manifest.setOperation(m_result.operation);
    manifest.setBoard(boardName());
    return manifest;
}

DumpManifest &FlasherThread::addImageManifest(const QString &imagePath, int chip)
{
    m_manifests.push_back(ManifestFor{nullptr, imagePath, std::make_unique<DumpManifest>(chip)});
    DumpManifest &manifest = *m_manifests.back().manifest;
    manifest.setOperation(m_result.operation);
    manifest.setBoard(boardName());
    return manifest;
}

QString FlasherThread::boardName() const
{
    const std::shared_ptr<BoardTransport> transport = link.transport();
    return transport ? QString::fromStdString(transport->name()) : QString();
}

void FlasherThread::finishResult()
{
    m_result.elapsedMs = m_clock.elapsed();
    if (m_result.outcome == JobOutcome::Error)
        return;
    if (isCanceled())
        m_result.outcome = JobOutcome::Canceled;
    else if (m_result.failureCount > 0 || m_result.abortedOnFailure)
        m_result.outcome = JobOutcome::Failed;
    else
        m_result.outcome = JobOutcome::Completed;
}

void FlasherThread::settleOutputs()
{
    for (const std::unique_ptr<OutputFile> &file : m_outputs) {
        if (!file->isOpen())
            continue;
        FileError error;
        if (m_result.outcome == JobOutcome::Completed) {
            if (!file->commit(&error))
                reportFileError(tr("Failed to write file %1: %2").arg(error.path, error.reason), error);
            else
                for (const ManifestFor &entry : m_manifests)
                    if (entry.output == file.get())
                        writeManifest(*entry.manifest, file->record());
        } else {
            file->keepPartial();
        }
        if (file->written())
            addFile(file->record());
    }
    writeImageManifests();
}

void FlasherThread::writeImageManifests()
{
    // A flash that went through its work, failed blocks and all, records
    // what it sent; one cancelled or stopped by an error does not.
    if (m_result.outcome != JobOutcome::Completed && m_result.outcome != JobOutcome::Failed)
        return;
    for (const ManifestFor &entry : m_manifests) {
        if (entry.output)
            continue;
        for (const JobFile &file : m_result.files) {
            if (file.path == entry.image && !file.partial) {
                writeManifest(*entry.manifest, file);
                break;
            }
        }
    }
}

void FlasherThread::writeManifest(DumpManifest &manifest, const JobFile &file)
{
    if (!m_writesManifests)
        return;
    manifest.setOutcome(m_result.outcome);
    manifest.setStability(m_result.stability);
    manifest.setBadBlocks(m_result.badBlocks);
    FileError error;
    // The data file is whole (and a dump committed); only its record may be missing.
    switch (manifest.write(file, &error)) {
    case DumpManifest::Written::Yes:
        break;
    case DumpManifest::Written::Kept:
        addWarning(tr("%1 is not a manifest written by this program: it was left as it is, and no manifest was "
                      "written")
                       .arg(DumpManifest::pathOf(file.path)));
        break;
    case DumpManifest::Written::Failed:
        addWarning(tr("Failed to write the manifest %1: %2").arg(error.path, error.reason));
        break;
    }
}

void FlasherThread::reportResult()
{
    emit statusTextAdded(jobResultLine(m_result));
    for (const JobFile &file : m_result.files)
        emit statusTextAdded(jobFileLine(file));
    emit statusTextAdded(tr("Finished"));
    flushMapMarks(true);
    emit resultReady(m_result);
}

void FlasherThread::run()
{
    (void)jobsEnded.load(std::memory_order_acquire);
    if (!threadEndMarks().hasLocalData())
        threadEndMarks().setLocalData(new ThreadEndMark);
    runJob();
    jobsEnded.fetch_add(1, std::memory_order_release);
}

void FlasherThread::runJob()
{
    m_clock.start();
    if (!prepare()) {
        finishResult();
        settleOutputs();
        reportResult();
        return;
    }
    if (!link.OpenBoard()) {
        JobError error;
        error.kind = JobErrorKind::BoardOpen;
        error.boardFailure = link.openFailure();
        error.text = boardOpenFailureText(error.boardFailure, link.boardHolder(), link.lockProblem());
        error.reason = error.text;
        emit noticeAdded(error.text, true);
        emit statusTextAdded(error.text);
        m_result.outcome = JobOutcome::Error;
        m_result.error = std::move(error);
        m_result.elapsedMs = m_clock.elapsed();
        settleOutputs();
        // Ends like every job: the result line, then "Finished".
        reportResult();
        return;
    }
    if (link.boardRestarted())
        emit statusTextAdded(boardRestartedText());
    {
        const ProgrammerLink::CancelBinding binding(link, canceled);
        // Once per stall: the user learns why nothing moves, and that the job
        // goes on by itself or stops with Cancel.
        link.setStallObserver([this] { emit statusTextAdded(boardStalledText()); });
        doWork();
        link.setStallObserver({});
    }
    const BoardLoss loss = link.boardLoss();
    link.CloseBoard();
    if (loss != BoardLoss::None && !canceled.load()) {
        // Why, then where: the place the work had reached, unless a read
        // already named it.
        emit statusTextAdded(boardLostText(loss, link.boardGiveUpTime()));
        if (m_result.outcome != JobOutcome::Error && m_placeChip >= 0) {
            reportBoardLost(m_placeChip, m_placeWhere);
        } else if (m_result.outcome != JobOutcome::Error) {
            JobError error;
            error.kind = JobErrorKind::BoardLost;
            error.text = boardLostText(loss, link.boardGiveUpTime());
            error.reason = error.text;
            setError(std::move(error));
        }
    }
    if (m_result.outcome != JobOutcome::Error)
        reportStability();
    finishResult();
    settleOutputs();
    // A rename that failed turns the job into an error.
    m_result.elapsedMs = m_clock.elapsed();

    // A job that went through all of its work ends with a full bar, whatever
    // unit its steps counted in.
    const bool wentThrough = m_result.outcome == JobOutcome::Completed
                             || (m_result.outcome == JobOutcome::Failed && !m_result.abortedOnFailure);
    if (wentThrough && m_progress != m_progressMax)
        emit progressChanged(m_progressMax);
    emit workProgressed(m_result.bytesDone(), m_result.bytesPlanned());
    reportResult();
}
