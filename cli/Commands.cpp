// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/Commands.h"

#include "cli/EccCommands.h"

#include "cli/BoardRuns.h"
#include "jobs/core/ChipIdJson.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "jobs/core/BoardOpenText.h"
#include "chips/CfiDecoder.h"
#include "jobs/nand/NandBlankCheckThread.h"
#include "files/NandChipFiles.h"
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEccCheck.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "jobs/nand/NandIdentifyThread.h"
#include "jobs/nand/NandScanThread.h"
#include "jobs/nand/NandVerifyThread.h"
#include "jobs/nor/NorBlankCheckThread.h"
#include "jobs/nor/NorDetectListing.h"
#include "jobs/nor/NorDumpCFIThread.h"
#include "jobs/nor/NorDumpThread.h"
#include "jobs/nor/NorEraseThread.h"
#include "jobs/nor/NorFlashThread.h"
#include "jobs/nor/NorIdentifyThread.h"
#include "jobs/nor/NorVerifyThread.h"
#include "files/DumpManifest.h"
#include "options/PresetStore.h"
#include "options/SizeText.h"
#include "link/ProgrammerLink.h"
#include "tools/BoardSelfTest.h"
#include "tools/FilePatcher.h"
#include "tools/NandImageEcc.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// These four accessors shorten the way into the parsed command line. They return references into
// the context's invocation, so what they give is valid only as long as that context, and a lambda
// that captures `c` by reference must run before the context goes.
const NorJobParams &nor(CliContext &c) { return c.invocation.options.nor; }
const NandJobParams &nand(CliContext &c) { return c.invocation.options.nand; }
const CommonOptions &common(CliContext &c) { return c.invocation.options.common; }
// Uses at(), which needs the index to exist: a runner may ask only for arguments its command is
// sure to have been given. StandardStream::active() uses value() instead, because it has to cope
// with an empty list.
const QString &argument(CliContext &c, int i) { return c.invocation.arguments.at(i); }

// An image to flash must be there before the board is opened.
bool readableImage(CliContext &c, const QString &path)
{
    // A directory can be readable too, so being a regular file is asked for separately. QFileInfo
    // follows symbolic links, so a link to an image passes.
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable())
        return true;
    c.session.error(QStringLiteral("cannot read the image file %1").arg(path));
    return false;
}

// An image longer than what the range takes is flashed only with --truncate:
// its end would silently be missing from the chip.
bool imageFits(CliContext &c, const QString &path, std::uint64_t taken)
{
    // Call readableImage() first: QFileInfo::size() gives 0 for a file that is not there, and 0
    // fits any range. An image of exactly `taken` bytes, or a shorter one, passes. With 4096 bytes
    // in the file and 2048 taken, the command is refused, unless --truncate was given, which lets
    // the first 2048 through.
    const auto size = std::uint64_t(QFileInfo(path).size());
    if (size <= taken || c.invocation.truncate)
        return true;
    c.session.error(QStringLiteral("%1; --truncate flashes the first %2 of it")
                        .arg(FlasherThread::imageLongerText(path, size, taken), formatSize(taken)));
    return false;
}

// "-" as FILE stands for standard input (an image) or standard output (a
// dump). Either goes through a temporary file: an image is read whole before
// the board is opened, and a dump reaches standard output only once its job
// completed, never in part.
class StandardStream
{
public:
    explicit StandardStream(CliContext &c) : m_c(c) {}

    // value(0) yields an empty string when there are no arguments, so the question may be asked of
    // any command. path() is stricter: without "-" it takes the first argument with at(0), so that
    // argument must exist.
    bool active() const { return m_c.invocation.arguments.value(0) == QLatin1String("-"); }
    // The path the job works on: FILE, or the temporary file for "-".
    QString path() { return active() ? m_dir.filePath(QStringLiteral("stream")) : m_c.invocation.arguments.at(0); }

    // Copies standard input into `into`. False after reporting.
    bool readInput(const QString &into)
    {
        QFile file(into);
        QFile in;
        // QFile opened on a FILE handle does not close that handle when it is destroyed, so stdin
        // itself stays open after this copy.
        if (!file.open(QIODevice::WriteOnly) || !in.open(stdin, QIODevice::ReadOnly)) {
            m_c.session.error(QStringLiteral("cannot keep standard input in %1: %2").arg(into, file.errorString()));
            return false;
        }
        // Copying goes in pieces of 1 MiB, so memory use does not grow with the image. The buffer
        // may start uninitialized because only the `got` bytes just read are written out.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0) {
                m_c.session.error(QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
                return false;
            }
            // Zero is the end of the input, a negative count an error. The two must stay apart:
            // taking an error for the end would pass a shortened image on to be flashed.
            if (got == 0)
                break;
            // A write that takes fewer bytes than asked, as on a full disk, counts as a failure,
            // since the temporary image would then have a hole or a missing end.
            if (file.write(buffer.constData(), got) != got) {
                m_c.session.error(QStringLiteral("cannot keep standard input in %1: %2").arg(into, file.errorString()));
                return false;
            }
        }
        return true;
    }

    // Copies a completed dump to standard output. False after reporting.
    bool writeOutput(const QString &from)
    {
        QFile file(from);
        if (!file.open(QIODevice::ReadOnly)) {
            m_c.session.error(QStringLiteral("cannot read the dump back from %1: %2").arg(from, file.errorString()));
            return false;
        }
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 got = 0;
        while ((got = file.read(buffer.data(), buffer.size())) > 0) {
            if (std::fwrite(buffer.constData(), 1, size_t(got), stdout) != size_t(got)) {
                m_c.session.error(QStringLiteral("cannot write the dump to standard output: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
                return false;
            }
        }
        // fwrite() may have left the last bytes in the C library's buffer, and a full disk or a
        // closed pipe then shows only when they are flushed. Without this check the command could
        // report success for a dump whose end was lost.
        if (std::fflush(stdout) != 0) {
            m_c.session.error(QStringLiteral("cannot write the dump to standard output: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        return got == 0;
    }

    // The result names "-" rather than the temporary file.
    void rename(const QString &used)
    {
        // Does nothing for an ordinary FILE, so callers need not ask active() themselves. They
        // call it after runJob(), with the path the job really used, which for NAND is the
        // per-chip name and not path().
        if (active())
            m_c.session.renameFile(used, QStringLiteral("-"));
    }

private:
    CliContext &m_c;
    // Created together with the object, even when FILE is an ordinary path, and deleted with its
    // contents when the object goes. A caller must therefore keep its StandardStream alive until
    // the job has ended and any copy to standard output is done.
    QTemporaryDir m_dir;
};

// A stream has no folder to keep a manifest in, and the temporary file that
// stands in for it goes: the job writes none, and says so.
void withoutManifest(CliContext &c, FlasherThread *job, const QString &why)
{
    // This has to come before runJob(), which returns only when the job is over.
    job->setWritesManifests(false);
    c.session.statusLine(QStringLiteral("No manifest is written: %1").arg(why));
}

// Runs a dump job on FILE, or on a temporary file copied to standard output
// once the job completed. manifest: the job writes one beside FILE.
template <typename MakeJob>
int runDump(CliContext &c, MakeJob makeJob, const QString &written, bool manifest = true)
{
    // `makeJob` builds the job from the path, because the path is known only once the stream
    // exists. `written` tells how the job names its file: empty when it writes to the path as
    // given, otherwise the zero-based chip index as text, from which chipFileName() derives the
    // name.
    StandardStream stream(c);
    const QString path = stream.path();
    FlasherThread *job = makeJob(path);
    // A job that writes no manifest anyway passes manifest = false, so that the user is not told
    // about the lack of one.
    if (stream.active() && manifest)
        withoutManifest(c, job, QStringLiteral("the dump goes to standard output"));
    int status = c.session.runJob(job);
    if (!stream.active())
        return status;
    // With `written` = "1" the dump is looked for under chipFileName(path, 1). An empty string has
    // to be caught first, because toUInt() would turn it into 0 and so into the name of the first
    // chip's file.
    const QString used = written.isEmpty() ? path : chipFileName(path, written.toUInt());
    // Only a job that ended with Ok is copied, so a failed or cancelled dump puts no data on
    // standard output. A failed copy turns the Ok into File; another status is kept as the job
    // gave it.
    if (status == ExitStatus::Ok && !stream.writeOutput(used))
        status = ExitStatus::File;
    stream.rename(used);
    return status;
}

// A NOR dump, flash or erase compares its layout with the chips': it warns
// when they differ, or with --layout-from-chip takes theirs.
template <typename Job>
Job *comparingLayout(CliContext &c, Job *job)
{
    // A template rather than a function on FlasherThread, so that the caller gets its own job type
    // back: norFlash goes on to call setTruncationAllowed() on it. The same pointer is returned,
    // which lets the call wrap a `new` expression.
    if (c.invocation.layoutFromChip)
        job->setLayoutPolicy(NorLayoutPolicy::UseChip);
    else
        job->setLayoutPolicy(NorLayoutPolicy::Warn, QStringLiteral("--layout-from-chip takes the chips' layout"));
    return job;
}

// Reports the error itself, so callers just return Usage. They ask before making a job, so the
// mistake shows without the board being touched. nandId does without it, as it reads both chips
// when none is enabled.
bool anyNandEnabled(CliContext &c)
{
    if (nand(c).chip[0].enabled || nand(c).chip[1].enabled)
        return true;
    c.session.error(QStringLiteral("no NAND chip is enabled (set Nand1 or Nand2, or use a NAND preset)"));
    return false;
}

int norDump(CliContext &c)
{
    return runDump(c,
                   [&c](const QString &path) {
                       // The lambda holds `c` by reference, which is fine here because runDump()
                       // calls it before returning and does not keep it.
                       return comparingLayout(c, new NorDumpThread(c.link, path, common(c), nor(c)));
                   },
                   QString());
}

int norFlash(CliContext &c)
{
    // The order matters: standard input is first copied to the temporary file, because the checks
    // for readability and size look at that file. `stream` also has to outlive runJob(), as the
    // job reads the image from the folder it owns.
    StandardStream stream(c);
    const QString path = stream.path();
    if (stream.active() && !stream.readInput(path))
        return ExitStatus::File;
    if (!readableImage(c, path))
        return ExitStatus::File;
    // With the chips' layout the range is known once the board was asked;
    // the job checks the image then.
    if (!c.invocation.layoutFromChip && !imageFits(c, path, norImageBytesTaken(nor(c))))
        return ExitStatus::Usage;
    auto *job = comparingLayout(c, new NorFlashThread(c.link, path, common(c), nor(c)));
    // Set even when the size was checked above: with --layout-from-chip that check was skipped,
    // and the job needs to know whether it may cut the image.
    job->setTruncationAllowed(c.invocation.truncate);
    if (stream.active())
        withoutManifest(c, job, QStringLiteral("the image came from standard input"));
    const int status = c.session.runJob(job);
    stream.rename(path);
    return status;
}

int norVerify(CliContext &c)
{
    if (!readableImage(c, argument(c, 0)))
        return ExitStatus::File;
    return c.session.runJob(new NorVerifyThread(c.link, argument(c, 0), common(c), nor(c)));
}

// Hashes a file again against the manifest beside it.
int check(CliContext &c)
{
    const QString &path = argument(c, 0);
    const ManifestCheck result = checkAgainstManifest(path);
    // Without a readable manifest or file there is no verdict, so this is neither "same" nor
    // "changed". It returns before the "check" field is set, and the JSON then carries no such
    // field.
    if (result.status == ManifestCheck::Status::Unreadable) {
        c.session.error(result.reason);
        return ExitStatus::File;
    }
    QJsonArray changed;
    for (const ManifestBlock &block : result.changedBlocks) {
        QJsonObject entry;
        QString where;
        // Chip 0 marks a block that is named by address, any other number a NAND chip's block. So
        // chip 0 at 131072 becomes the string "0x20000" and the text "address 0x20000", while chip
        // 2 at 17 becomes the number 17 and the text "block 17@NAND 2".
        if (block.chip == 0) {
            entry.insert(QStringLiteral("address"), QStringLiteral("0x%1").arg(block.where, 0, 16));
            where = QStringLiteral("address 0x%1").arg(block.where, 0, 16);
        } else {
            entry.insert(QStringLiteral("chip"), block.chip);
            // QJsonValue has no constructor for unsigned 64-bit numbers, so counts and offsets are
            // cast to qint64 here and in the other JSON objects below.
            entry.insert(QStringLiteral("block"), qint64(block.where));
            where = QStringLiteral("block %1@NAND %2").arg(block.where).arg(block.chip);
        }
        entry.insert(QStringLiteral("offset"), qint64(block.offset));
        entry.insert(QStringLiteral("kind"), QStringLiteral("changed"));
        c.session.addFailure(entry);
        c.session.statusLine(QStringLiteral("Changed: the block at %1 (file offset 0x%2)")
                                 .arg(where)
                                 .arg(block.offset, 0, 16));
        // The same entry goes to two places: to the session's failures, which all commands share,
        // and to "changed_blocks" in this command's own "check" field.
        changed.append(entry);
    }
    if (result.sizeChanged)
        c.session.statusLine(QStringLiteral("The file holds %1 bytes, the manifest records %2")
                                 .arg(result.size)
                                 .arg(result.recordedSize));
    const bool same = result.status == ManifestCheck::Status::Same;
    c.session.statusLine(same ? QStringLiteral("%1 is as its manifest records").arg(path)
                              : QStringLiteral("%1 changed since its manifest was written").arg(path));
    // Set before the verdict is returned, so the JSON holds the sizes for an unchanged file as
    // well.
    c.session.setResultField(QStringLiteral("check"),
                             QJsonObject{{QStringLiteral("same"), same},
                                         {QStringLiteral("size"), qint64(result.size)},
                                         {QStringLiteral("recorded_size"), qint64(result.recordedSize)},
                                         {QStringLiteral("changed_blocks"), changed}});
    if (same)
        return ExitStatus::Ok;
    // A size that differs with no block to name is still a change.
    if (result.changedBlocks.empty())
        c.session.addFailure(QJsonObject{{QStringLiteral("kind"), QStringLiteral("size")}});
    return ExitStatus::Failures;
}

int norBlank(CliContext &c)
{
    return c.session.runJob(new NorBlankCheckThread(c.link, common(c), nor(c)));
}

int norErase(CliContext &c)
{
    return c.session.runJob(comparingLayout(c, new NorEraseThread(c.link, common(c), nor(c))));
}

int norCfi(CliContext &c)
{
    // The final `false` says that this job writes no manifest even to an ordinary file, so with
    // "-" the notice about a missing one is left out.
    return runDump(c, [&c](const QString &path) { return new NorDumpCFIThread(c.link, path, common(c), nor(c)); },
                   QString(), false);
}

int norDetect(CliContext &c)
{
    // Works from the options alone: the link is not used, so the listing needs no board and ends
    // with Ok.
    for (const QString &line : norDetectListing(nor(c)))
        c.session.statusLine(line);
    return ExitStatus::Ok;
}

// Reads what the NOR chips say; the lines are the window's "Read Layout"
// lines. Nothing is stored: the layout the tab would take is only shown.
int norId(CliContext &c)
{
    // The job's signals are queued to the session's thread, where the lambdas fill `chips` and
    // `layout`. Both are locals captured by reference and read straight after runJob(), so this
    // counts on the queued calls being delivered before runJob() returns.
    auto *job = new NorIdentifyThread(c.link, common(c), nor(c));
    QJsonArray chips;
    // Stays a JSON null when the job sends no layout, so the "layout" field is present either way.
    QJsonValue layout;
    const bool wide = common(c).Double != 0;
    QObject::connect(job, &NorIdentifyThread::chipsRead, &c.session, [&](const QList<NorIdentity> &read) {
        for (const NorIdentity &chip : read)
            chips.append(norIdentityJson(chip, wide));
    }, Qt::QueuedConnection);
    QObject::connect(job, &NorIdentifyThread::layoutRead, &c.session,
                     [&](const NorLayout &l) { layout = norLayoutJson(l); }, Qt::QueuedConnection);
    int status = c.session.runJob(job);
    c.session.setResultField(QStringLiteral("chips"), chips);
    c.session.setResultField(QStringLiteral("layout"), layout);
    // Only an Ok is turned into Failures; a cancel or a board error keeps its own, more telling
    // status.
    if (status == ExitStatus::Ok && chips.isEmpty())
        status = ExitStatus::Failures; // no chip answered
    return status;
}

// Reads the ID of each enabled NAND chip, or of both when none is enabled.
int nandId(CliContext &c)
{
    const bool anyEnabled = nand(c).chip[0].enabled || nand(c).chip[1].enabled;
    QJsonArray chips;
    bool answered = false;
    int status = ExitStatus::Ok;
    // Each chip gets a job of its own, and the loop ends at the first status other than Ok, so
    // after a cancel or a board error on chip 1 the second chip is not asked.
    for (int i = 0; i < 2 && status == ExitStatus::Ok; ++i) {
        // With only chip[1] enabled, index 0 is skipped and the output has a single entry, for
        // chip 2. With neither enabled, both are read.
        if (anyEnabled && !nand(c).chip[i].enabled)
            continue;
        auto *job = new NandIdentifyThread(c.link, common(c), i);
        QJsonObject entry{{QStringLiteral("chip"), i + 1}};
        QObject::connect(job, &NandIdentifyThread::chipRead, &c.session, [&](int, const NandIdentity &chip) {
            const QJsonObject fields = nandIdentityJson(chip);
            // The fields are merged one by one, since assigning the whole object would drop the
            // "chip" number and a "layout" that is already there.
            for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                entry.insert(it.key(), it.value());
            answered = answered || chip.answered;
        }, Qt::QueuedConnection);
        QObject::connect(job, &NandIdentifyThread::layoutRead, &c.session, [&](int, const NandLayout &l) {
            entry.insert(QStringLiteral("layout"), nandLayoutJson(l));
        }, Qt::QueuedConnection);
        status = c.session.runJob(job);
        // A chip that gave no layout gets a null one, so each entry has the same key for scripts
        // to read.
        if (!entry.contains(QStringLiteral("layout")))
            entry.insert(QStringLiteral("layout"), QJsonValue());
        chips.append(entry);
    }
    c.session.setResultField(QStringLiteral("chips"), chips);
    // One answer is enough for Ok: when neither chip is enabled, both are tried, and a board with
    // a single chip still succeeds.
    if (status == ExitStatus::Ok && !answered)
        status = ExitStatus::Failures;
    return status;
}

// Standard input or output carries one chip's image: with both chips
// enabled there would be two.
bool oneNandForStream(CliContext &c)
{
    if (!StandardStream(c).active() || !(nand(c).chip[0].enabled && nand(c).chip[1].enabled))
        return true;
    c.session.error(QStringLiteral("%1 -: standard input and output carry one chip's image; enable only Nand1 or "
                                   "Nand2")
                        .arg(c.invocation.command->name()));
    return false;
}

QString streamedChip(CliContext &c)
{
    // The chip's zero-based index as text, in the form runDump() takes for `written`: "0" for
    // Nand1, "1" for Nand2. It names the right chip only after anyNandEnabled() and
    // oneNandForStream() passed. With an ordinary FILE and both chips enabled it says "0", which
    // runDump() then does not use.
    return nand(c).chip[0].enabled ? QStringLiteral("0") : QStringLiteral("1");
}

int nandDump(CliContext &c)
{
    if (!anyNandEnabled(c) || !oneNandForStream(c))
        return ExitStatus::Usage;
    return runDump(c, [&c](const QString &path) { return new NandDumpThread(c.link, path, common(c), nand(c)); },
                   streamedChip(c));
}

int nandFlash(CliContext &c)
{
    if (!anyNandEnabled(c) || !oneNandForStream(c))
        return ExitStatus::Usage;
    StandardStream stream(c);
    const QString base = stream.path();
    // The job is given the base path and works with per-chip names, so standard input must be
    // stored under the name chipFileName() makes for the one enabled chip, not under the base
    // itself.
    if (stream.active() && !stream.readInput(chipFileName(base, streamedChip(c).toUInt())))
        return ExitStatus::File;
    // The images of both chips are checked before the job is made, so a missing or oversized
    // second image stops the command before the first chip is changed.
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!nand(c).chip[i].enabled)
            continue;
        const QString path = chipFileName(base, i);
        if (!readableImage(c, path))
            return ExitStatus::File;
        if (!imageFits(c, path, nandImageBytesTaken(nand(c).chip[i], i)))
            return ExitStatus::Usage;
    }
    auto *job = new NandFlashThread(c.link, base, common(c), nand(c));
    job->setTruncationAllowed(c.invocation.truncate);
    if (stream.active())
        withoutManifest(c, job, QStringLiteral("the image came from standard input"));
    const int status = c.session.runJob(job);
    if (stream.active())
        stream.rename(chipFileName(base, streamedChip(c).toUInt()));
    return status;
}

// The jobs that check a chip or a dump against the ECC know Linux's software
// Hamming layouts; a BCH or file layout is for the raw-image commands.
bool hammingOnly(CliContext &c)
{
    // An empty value means that --ecc was not given. Anything but "hamming" is refused, "auto"
    // included, rather than ignored, as the user would otherwise believe another layout had been
    // checked.
    const QString &ecc = c.invocation.ecc;
    if (ecc.isEmpty() || ecc == QLatin1String("hamming"))
        return true;
    c.session.error(QStringLiteral("%1: --ecc %2: this command checks the 1-bit Hamming layout only; nand ecc "
                                   "and nand extract take every layout")
                        .arg(c.invocation.command->name(), ecc));
    return false;
}

int nandVerify(CliContext &c)
{
    if (!anyNandEnabled(c) || !hammingOnly(c))
        return ExitStatus::Usage;
    for (std::uint32_t i = 0; i < 2; ++i)
        if (nand(c).chip[i].enabled && !readableImage(c, chipFileName(argument(c, 0), i)))
            return ExitStatus::File;
    auto *job = new NandVerifyThread(c.link, argument(c, 0), common(c), nand(c));
    job->checkEcc(c.invocation.options.nandVerifyEcc != 0);
    return c.session.runJob(job);
}

int nandBlank(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    return c.session.runJob(new NandBlankCheckThread(c.link, common(c), nand(c)));
}

// Lists the blocks that carry the maker's bad-block mark, per chip; with
// --json in "chips", each with its "bad_blocks".
int nandScan(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    const int status = c.session.runJob(new NandScanThread(c.link, common(c), nand(c)));
    const JobResult &result = c.session.jobResult();
    QJsonArray chips;
    // The result keeps the bad blocks of both chips in one list, so it is filtered once per chip.
    // With block 5 marked on chip 1 and block 9 on chip 2, the lists are [5] and [9]. Entries of a
    // kind other than Marked are left out.
    for (const JobWork &work : result.work) {
        QJsonArray bad;
        for (const JobFailure &f : result.badBlocks)
            if (f.chip == work.chip && f.kind == JobFailureKind::Marked)
                bad.append(qint64(f.where));
        chips.append(QJsonObject{{QStringLiteral("chip"), work.chip},
                                 {QStringLiteral("blocks_scanned"), qint64(work.blocksDone)},
                                 {QStringLiteral("bad_blocks"), bad}});
    }
    // Set whatever the status is: after a cancelled scan, "blocks_scanned" tells how far the lists
    // of bad blocks can be relied on.
    c.session.setResultField(QStringLiteral("chips"), chips);
    return status;
}

// Calls every state other than Corrected "uncorrectable", so it may be given only pages that are
// not clean. "offset" and "bit" come as a pair, and are missing when the page has no flip with a
// known place.
QJsonObject eccPageJson(const EccPage &p)
{
    const bool corrected = p.ecc.state == PageEcc::State::Corrected;
    QJsonObject object{{QStringLiteral("block"), qint64(p.block)},
                       {QStringLiteral("page"), qint64(p.page)},
                       {QStringLiteral("state"), corrected ? QStringLiteral("corrected") : QStringLiteral("uncorrectable")},
                       {QStringLiteral("steps_corrected"), qint64(p.ecc.corrected)},
                       {QStringLiteral("steps_uncorrectable"), qint64(p.ecc.uncorrectable)}};
    if (p.ecc.hasFlip) {
        object.insert(QStringLiteral("offset"), qint64(p.ecc.flipOffset));
        object.insert(QStringLiteral("bit"), p.ecc.flipBit);
    }
    return object;
}

// A dump that holds no whole page checked nothing: it is no clean dump.
bool holdsAPage(CliContext &c, const QString &path, const EccReport &report, std::uint32_t pageSize)
{
    // With pages of 2112 bytes, a file of 1000 holds none. The count of uncorrectable pages would
    // then be 0 and nandEcc() would end with Ok, though nothing was looked at.
    if (report.pages > 0)
        return true;
    c.session.error(QCoreApplication::translate("ostwand-cli",
                                                "nand ecc: %1 holds no whole page of %2 bytes: there is nothing to check")
                        .arg(path)
                        .arg(pageSize));
    return false;
}

// The layout of a chip's raw dump that --ecc names (Linux's Hamming when it
// names none), found on the dump with "auto".
bool dumpLayout(CliContext &c, const NandChipParams &chip, const QString &path, EccLayout &layout)
{
    // The Hamming layout is needed even when --ecc names another one, because its data and spare
    // sizes tell resolveEccLayout() how a page is divided. It is null for a dump without spare
    // areas and for a page geometry that has no known layout; the message tells the two apart by
    // `raw`.
    const EccLayout *hamming = dumpEccLayout(chip);
    if (!hamming) {
        c.session.error(chip.raw ? QStringLiteral("nand ecc: no ECC layout is known for these pages")
                                 : QStringLiteral("nand ecc: the dump must hold the spare areas, where the ECC is "
                                                  "kept: set Nand%1Raw=true")
                                       .arg(chip.chipIndex + 1));
        return false;
    }
    QString found, error;
    if (!resolveEccLayout(c.invocation.ecc, path, hamming->dataBytes, hamming->spareBytes, layout, &found, &error)) {
        c.session.error(QStringLiteral("nand ecc: %1").arg(error));
        return false;
    }
    if (!found.isEmpty())
        c.session.statusLine(found);
    return true;
}

// Checks the ECC of every page of a raw dump; no board. Exit status 1 when
// a page cannot be corrected.
int nandEcc(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    // The dump of one chip: NAND 1's geometry, or NAND 2's when it is the
    // only one enabled.
    NandChipParams chip = nand(c).chip[nand(c).chip[0].enabled ? 0 : 1];
    // `chip` is a copy, so completing it leaves the options as the user gave them. It has to be
    // done before dumpLayout() and checkDumpEcc(), which both work from this geometry.
    completeGeometry(chip, chip.chipIndex);
    const QString &path = argument(c, 0);
    EccLayout layout;
    if (!dumpLayout(c, chip, path, layout))
        return ExitStatus::Usage;
    EccReport report;
    QString error;
    ChipMap map;
    if (!checkDumpEcc(path, chip, report, &error, &map, {}, &layout)) {
        c.session.error(error);
        return ExitStatus::File;
    }
    if (!holdsAPage(c, path, report, chip.pageSize))
        return ExitStatus::Usage;
    c.session.keepChipMap(map, QStringLiteral("NAND ECC check"));
    QJsonArray pages;
    for (const EccPage &p : report.listed) {
        pages.append(eccPageJson(p));
        // Three kinds of line: a corrected page with a known data bit, a corrected page where the
        // flip was in the ECC bytes, and an uncorrectable one. With 3 steps corrected, the first
        // reads "bit 3 of byte 0x1f and 2 more", as only one flip's place is kept per page.
        if (p.ecc.state == PageEcc::State::Corrected && p.ecc.hasFlip)
            c.session.statusLine(QStringLiteral("Block %1 page %2: corrected, bit %3 of byte 0x%4%5")
                                     .arg(p.block)
                                     .arg(p.page)
                                     .arg(p.ecc.flipBit)
                                     .arg(p.ecc.flipOffset, 0, 16)
                                     .arg(p.ecc.corrected > 1 ? QStringLiteral(" and %1 more").arg(p.ecc.corrected - 1)
                                                              : QString()));
        else if (p.ecc.state == PageEcc::State::Corrected)
            c.session.statusLine(QStringLiteral("Block %1 page %2: corrected, a bit of the ECC bytes").arg(p.block).arg(p.page));
        else
            c.session.statusLine(QStringLiteral("Block %1 page %2: uncorrectable").arg(p.block).arg(p.page));
    }
    QJsonArray blocks;
    for (const EccBlock &b : report.blocks) {
        blocks.append(QJsonObject{{QStringLiteral("block"), qint64(b.block)},
                                  {QStringLiteral("corrected_pages"), qint64(b.corrected)},
                                  {QStringLiteral("uncorrectable_pages"), qint64(b.uncorrectable)}});
        // A block whose pages were all corrected is listed in "blocks" but is no failure; this
        // agrees with the exit status, which looks at uncorrectable pages alone. Chip numbers
        // shown to the user start at 1, hence the + 1.
        if (b.uncorrectable > 0)
            c.session.addFailure(QJsonObject{{QStringLiteral("chip"), int(chip.chipIndex) + 1},
                                             {QStringLiteral("block"), qint64(b.block)},
                                             {QStringLiteral("kind"), QStringLiteral("uncorrectable")}});
    }
    // A partial last page is a warning and leaves the exit status alone. A file of 4300 bytes with
    // pages of 2112 has two whole pages and 76 bytes over.
    if (report.trailingBytes > 0)
        c.session.warning(QStringLiteral("%1 ends with %2 bytes that make no whole page of %3 bytes; they were not "
                                         "checked")
                              .arg(path)
                              .arg(report.trailingBytes)
                              .arg(chip.pageSize));
    c.session.statusLine(QStringLiteral("%1 pages: %2 clean (%3 of them erased), %4 corrected, %5 uncorrectable")
                             .arg(report.pages)
                             .arg(report.clean)
                             .arg(report.erased)
                             .arg(report.corrected)
                             .arg(report.uncorrectable));
    // The "left_out" numbers tell scripts when the lists are shorter than the totals: with 900
    // corrected and 300 uncorrectable pages and 1000 of them listed, "listed_left_out" is 200. The
    // subtraction counts on the lists holding only pages and blocks that are not clean.
    c.session.setResultField(
        QStringLiteral("ecc"),
        QJsonObject{{QStringLiteral("layout"), report.layout},
                    {QStringLiteral("pages"), qint64(report.pages)},
                    {QStringLiteral("strength"), qint64(report.strength)},
                    {QStringLiteral("max_flips_in_a_step"), qint64(report.maxFlips)},
                    {QStringLiteral("clean"), qint64(report.clean)},
                    {QStringLiteral("erased"), qint64(report.erased)},
                    {QStringLiteral("corrected"), qint64(report.corrected)},
                    {QStringLiteral("uncorrectable"), qint64(report.uncorrectable)},
                    {QStringLiteral("listed"), pages},
                    {QStringLiteral("listed_left_out"),
                     qint64(report.corrected + report.uncorrectable - report.listed.size())},
                    {QStringLiteral("blocks"), blocks},
                    {QStringLiteral("blocks_left_out"), qint64(report.blocksNotClean - report.blocks.size())},
                    {QStringLiteral("trailing_bytes"), qint64(report.trailingBytes)}});
    return report.uncorrectable > 0 ? ExitStatus::Failures : ExitStatus::Ok;
}

int nandErase(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    return c.session.runJob(new NandEraseThread(c.link, common(c), nand(c)));
}

int selfTest(CliContext &c)
{
    // Declared before OpenBoard() and alive until the function returns, so opening the board falls
    // under the limit as well as the test.
    ProgrammerLink::TimeLimitScope limit(c.link, LineToolTransferLimitMs);
    if (!c.link.OpenBoard()) {
        c.session.error(boardOpenFailureText(c.link.openFailure()));
        return ExitStatus::Board;
    }
    bool complete = false;
    const std::uint32_t result = TestShorts(c.link, &complete);
    // Closed before the outcome is judged, so that each of the returns below leaves the board
    // closed.
    c.link.CloseBoard();
    // Must be asked before `result` is read: a test that broke off may also give 0, which would
    // then be reported as "No shorts found".
    if (!complete) {
        c.session.error(QStringLiteral("the board stopped answering, so the test was not completed"));
        return ExitStatus::Board;
    }
    if (result == 0) {
        c.session.statusLine(QStringLiteral("No shorts found"));
        return ExitStatus::Ok;
    }
    const QStringList lines = ShortedLineNames(result);
    for (const QString &line : lines)
        c.session.addFailure(QJsonObject{{QStringLiteral("line"), line}});
    c.session.statusLine(QStringLiteral("Shorts found: %1").arg(lines.join(QStringLiteral(", "))));
    return ExitStatus::Failures;
}

int setLines(CliContext &c, bool address)
{
    // The flag picks the upper limit, and a bad or too large number is refused as Usage before the
    // link is used. The value is narrowed to 32 bits only after this check.
    const NumberReading reading = parseSize(argument(c, 0), 0, address ? AddressLinesMaximum : DataLinesMaximum);
    if (!reading.ok()) {
        c.session.error(QStringLiteral("%1: %2").arg(address ? QStringLiteral("set-address") : QStringLiteral("set-data"),
                                                     numberRefusal(reading)));
        return ExitStatus::Usage;
    }
    const auto value = std::uint32_t(reading.value);
    const bool done = address ? SetAddressLines(c.link, value) : SetDataLines(c.link, value);
    if (!done) {
        c.session.error(boardOpenFailureText(c.link.openFailure()));
        return ExitStatus::Board;
    }
    c.session.statusLine(QStringLiteral("%1 lines set to 0x%2")
                             .arg(address ? QStringLiteral("Address") : QStringLiteral("Data"))
                             .arg(value, 0, 16));
    return ExitStatus::Ok;
}

int setAddress(CliContext &c)
{
    return setLines(c, true);
}

int setData(CliContext &c)
{
    return setLines(c, false);
}

int patch(CliContext &c)
{
    const QString &input = argument(c, 0);
    const QString &list = argument(c, 1);
    const QString &output = argument(c, 2);
    QString reason;
    const FilePatcher::Result result = FilePatcher::apply(
        input, list, output, [&c](const QString &text) { c.session.warning(text); }, c.invocation.grow, &reason);
    switch (result) {
    case FilePatcher::Result::Success:
        c.session.statusLine(QStringLiteral("Patching was successful"));
        return ExitStatus::Ok;
    // Lines that could not be applied make this a job with failures, not an error of the command,
    // so the text goes out as a status line and not through error().
    case FilePatcher::Result::LinesSkipped:
        c.session.statusLine(FilePatcher::errorText(result, input, list, output));
        return ExitStatus::Failures;
    case FilePatcher::Result::OutputIsInput:
    // Both clashes of paths are mistakes in the command line, hence Usage. The results under
    // default end with File and carry the `reason` that apply() filled in.
    case FilePatcher::Result::OutputIsPatchList:
        c.session.error(FilePatcher::errorText(result, input, list, output));
        return ExitStatus::Usage;
    default:
        c.session.error(FilePatcher::errorText(result, input, list, output, reason));
        return ExitStatus::File;
    }
}

// A list of names for people and scripts alike: one "KIND: NAME" line each,
// and with --json the "presets" array.
int presets(CliContext &c)
{
    QJsonArray list;
    // One lambda prints the line and appends the JSON entry, so the listing and the "presets"
    // array cannot drift apart.
    auto add = [&](const QString &kind, const QString &name) {
        c.session.plainLine(QStringLiteral("%1: %2").arg(kind, name));
        list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("kind"), kind}});
    };
    for (const PredefinedPreset &preset : predefinedPresets())
        add(QStringLiteral("predefined"), QLatin1String(preset.name));
    if (!c.invocation.settingsProblem.isEmpty())
        c.session.warning(QStringLiteral("stored presets not listed: %1").arg(c.invocation.settingsProblem));
    QSettings store(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    for (const PresetStore::Entry &entry : PresetStore::list(store))
        add(QStringLiteral("stored"), entry.name);
    c.session.setResultField(QStringLiteral("presets"), list);
    return ExitStatus::Ok;
}

// What runs each command of the job catalog.
struct CliRunner
{
    const char *words;
    int (*run)(CliContext &context);
};

// The words must match a catalog job's name exactly. cliCommands() joins the two lists by that
// text, so a misspelled entry gives no build error: the command is simply not there.
const CliRunner Runners[] = {
    {"nor dump", norDump},       {"nor flash", norFlash},     {"nor verify", norVerify},
    {"nor blank", norBlank},     {"nor erase", norErase},     {"nor cfi", norCfi},
    {"nor detect", norDetect},   {"nor id", norId},           {"nand dump", nandDump},
    {"nand flash", nandFlash},   {"nand verify", nandVerify}, {"nand blank", nandBlank},
    {"nand scan", nandScan},     {"nand ecc", nandEcc},       {"nand erase", nandErase},
    {"nand id", nandId},         {"selftest", selfTest},      {"set-address", setAddress},
    {"set-data", setData},       {"patch", patch},            {"check", check},
    {"boards", listUsbBoards},   {"presets", presets},        {"nand extract", nandExtract},
    {"nand encode", nandEncode},
};

} // namespace

const QList<CliCommand> &cliCommands()
{
    // Built on the first call and kept for the rest of the run, in the catalog's order, not that
    // of Runners. Each entry holds a pointer to its descriptor, so jobCatalog() must return a list
    // that stays in place. A catalog job without a runner is left out.
    static const QList<CliCommand> commands = [] {
        QList<CliCommand> list;
        for (const JobDescriptor &job : jobCatalog())
            for (const CliRunner &runner : Runners)
                if (job.name() == QLatin1String(runner.words))
                    list.append(CliCommand{&job, runner.run});
        return list;
    }();
    return commands;
}

const CliCommand *findCommand(const QStringList &words, int *used)
{
    for (const CliCommand &command : cliCommands()) {
        const QStringList own = command.words();
        // Compares the leading words with the command's own. "nand dump out.bin" matches the two
        // words of "nand dump" and sets `used` to 2, the index where the arguments begin; "nand"
        // alone is too short and matches nothing. The first match wins, so no command's words may
        // be the beginning of another's.
        if (words.size() >= own.size() && words.mid(0, own.size()) == own) {
            *used = int(own.size());
            return &command;
        }
    }
    // `used` is left untouched here, so a caller may read it only after a non-null result.
    return nullptr;
}

bool writesToStandardOutput(const Invocation &invocation)
{
    const CliCommand *command = invocation.command;
    // The file use is asked for because "-" means standard input for a flash command. A null
    // command gives false, and value(0) allows for a command line without arguments.
    return command && command->job->fileUse == JobFileUse::Dump
           && invocation.arguments.value(0) == QLatin1String("-");
}
