// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "results/JobResultJson.h"

#include "results/RepeatedReads.h"

#include <QJsonArray>

namespace {

// JSON has no hexadecimal numbers, so addresses are written as strings, without padding: 65536
// becomes "0x10000" and 0 becomes "0x0".
QString hex(std::uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// A NOR failure has an "address" string and no "chip" key; a NAND failure has "chip" and a numeric
// "block". A reader can tell the two apart by the presence of "chip".
QJsonObject failureJson(const JobFailure &failure)
{
    QJsonObject object;
    if (failure.chip == 0) {
        object.insert(QStringLiteral("address"), hex(failure.where));
    } else {
        object.insert(QStringLiteral("chip"), failure.chip);
        // The cast picks one constructor: QJsonValue takes int, qint64 and double but no unsigned
        // type, so passing the unsigned value directly would be ambiguous. The same holds for the
        // other counters in these objects.
        object.insert(QStringLiteral("block"), qint64(failure.where));
    }
    object.insert(QStringLiteral("kind"), QLatin1String(jobFailureKindName(failure.kind)));
    return object;
}

// The "partial" key is present for each file, while "to_chip" appears only when the chip got less
// than the whole image. Its absence means that the outer size and digests are the ones to use.
QJsonObject fileJson(const JobFile &file)
{
    QJsonObject object{{QStringLiteral("path"), file.path},
                       {QStringLiteral("size"), qint64(file.size)},
                       {QStringLiteral("sha256"), QString::fromLatin1(file.sha256.toHex())},
                       {QStringLiteral("crc32"), QStringLiteral("%1").arg(file.crc32, 8, 16, QLatin1Char('0'))},
                       {QStringLiteral("partial"), file.partial}};
    // Only part of an image went to the chip: that part, beside the file.
    if (file.chipPart)
        object.insert(QStringLiteral("to_chip"),
                      QJsonObject{{QStringLiteral("size"), qint64(file.chipSize)},
                                  {QStringLiteral("sha256"), QString::fromLatin1(file.chipSha256.toHex())},
                                  {QStringLiteral("crc32"),
                                   QStringLiteral("%1").arg(file.chipCrc32, 8, 16, QLatin1Char('0'))}});
    return object;
}

// Unlike failureJson, this writes "chip" for the NOR array too, as 0, so the entries of the work
// array all have the same keys.
QJsonObject workJson(const JobWork &work)
{
    return QJsonObject{{QStringLiteral("chip"), work.chip},
                       {QStringLiteral("bytes"), qint64(work.bytesDone)},
                       {QStringLiteral("bytes_planned"), qint64(work.bytesPlanned)},
                       {QStringLiteral("blocks"), qint64(work.blocksDone)},
                       {QStringLiteral("blocks_planned"), qint64(work.blocksPlanned)}};
}

// Returns a JSON null when there was no error. The caller inserts it as it is, so the "error" key
// exists in either case.
QJsonValue errorJson(const JobError &error)
{
    if (error.kind == JobErrorKind::None)
        return QJsonValue();
    QJsonObject object{{QStringLiteral("kind"), QLatin1String(jobErrorKindName(error.kind))},
                       {QStringLiteral("text"), error.text}};
    // A file error gets its path and reason as separate fields, so a reader need not take them out
    // of the translated text.
    if (error.kind == JobErrorKind::File) {
        object.insert(QStringLiteral("path"), error.path);
        object.insert(QStringLiteral("reason"), error.reason);
    }
    if (error.kind == JobErrorKind::BoardOpen)
        object.insert(QStringLiteral("board"), QLatin1String(boardOpenFailureName(error.boardFailure)));
    return object;
}

QJsonObject differenceJson(const BlockDifference &d)
{
    QJsonObject object;
    // Same split as in failureJson, with one more difference: the NOR place is an absolute chip
    // address in hex, the NAND place a numeric offset inside the block, hence the two key names.
    if (d.chip == 0) {
        object.insert(QStringLiteral("block"), hex(d.block));
        object.insert(QStringLiteral("first_address"), hex(d.firstAddress));
    } else {
        object.insert(QStringLiteral("chip"), d.chip);
        object.insert(QStringLiteral("block"), qint64(d.block));
        object.insert(QStringLiteral("first_offset"), qint64(d.firstAddress));
    }
    QJsonArray bits;
    // XOR leaves a 1 where the two bytes disagree. Expected 0xff and actual 0xfb give 0x04, so the
    // array is [2]. It describes the first differing byte only, whereas "bits" counts over the
    // whole block.
    for (int bit = 0; bit < 8; ++bit)
        if ((d.expected ^ d.actual) & (1u << bit))
            bits.append(bit);
    object.insert(QStringLiteral("bytes"), qint64(d.bytes));
    object.insert(QStringLiteral("bits"), qint64(d.bits));
    object.insert(QStringLiteral("expected"), QStringLiteral("0x%1").arg(d.expected, 2, 16, QLatin1Char('0')));
    object.insert(QStringLiteral("actual"), QStringLiteral("0x%1").arg(d.actual, 2, 16, QLatin1Char('0')));
    object.insert(QStringLiteral("first_bits"), bits);
    return object;
}

QJsonObject verifyJson(const VerifyReport &v)
{
    QJsonArray blocks;
    for (const BlockDifference &d : v.blocks)
        blocks.append(differenceJson(d));
    QJsonArray bad;
    for (const JobFailure &b : v.badBlocks)
        bad.append(QJsonObject{{QStringLiteral("chip"), b.chip}, {QStringLiteral("block"), qint64(b.where)}});
    // The number left out is the full count minus the kept entries, for example 1500 - 1000 = 500.
    // The subtraction is unsigned, so blocksDiffering must never be smaller than the list;
    // mergeVerify keeps to this by adding the full count while it caps the list.
    return QJsonObject{{QStringLiteral("blocks_compared"), qint64(v.blocksCompared)},
                       {QStringLiteral("blocks_differing"), qint64(v.blocksDiffering)},
                       {QStringLiteral("bytes_differing"), qint64(v.bytesDiffering)},
                       {QStringLiteral("bits_differing"), qint64(v.bitsDiffering)},
                       {QStringLiteral("differences"), blocks},
                       {QStringLiteral("differences_left_out"), qint64(v.blocksDiffering - v.blocks.size())},
                       {QStringLiteral("correctable_blocks"), qint64(v.blocksCorrectable)},
                       {QStringLiteral("correctable_pages"), qint64(v.pagesCorrectable)},
                       {QStringLiteral("bad_blocks"), bad}};
}

QJsonObject blankJson(const BlankReport &b)
{
    QJsonArray places;
    for (const NonBlankPlace &p : b.notBlank) {
        QJsonObject object;
        // A NAND offset counts from the start of its page, so it needs "page" beside it to name a
        // place. For NOR the address is enough and no page is written.
        if (p.chip == 0) {
            object.insert(QStringLiteral("block"), hex(p.block));
            object.insert(QStringLiteral("first_address"), hex(p.firstAddress));
        } else {
            object.insert(QStringLiteral("chip"), p.chip);
            object.insert(QStringLiteral("block"), qint64(p.block));
            object.insert(QStringLiteral("page"), qint64(p.page));
            object.insert(QStringLiteral("first_offset"), qint64(p.firstAddress));
        }
        object.insert(QStringLiteral("value"), QStringLiteral("0x%1").arg(p.value, 2, 16, QLatin1Char('0')));
        object.insert(QStringLiteral("bytes"), qint64(p.bytes));
        places.append(object);
    }
    QJsonArray bad;
    for (const JobFailure &f : b.badBlocks)
        bad.append(QJsonObject{{QStringLiteral("chip"), f.chip}, {QStringLiteral("block"), qint64(f.where)}});
    // As with the differences, placesNotBlank counts what the capped list may have dropped, and it
    // must be at least the size of that list.
    return QJsonObject{{QStringLiteral("blocks_checked"), qint64(b.blocksChecked)},
                       {QStringLiteral("blank_blocks"), qint64(b.blankBlocks)},
                       {QStringLiteral("not_blank"), places},
                       {QStringLiteral("not_blank_left_out"), qint64(b.placesNotBlank - b.notBlank.size())},
                       {QStringLiteral("bad_blocks"), bad}};
}

void mergeBlank(BlankReport &into, const BlankReport &next)
{
    // A job without a blank check leaves the sums and the ran flag alone, so a report gathered
    // earlier survives the merge.
    if (!next.ran)
        return;
    into.ran = true;
    into.blocksChecked += next.blocksChecked;
    into.blankBlocks += next.blankBlocks;
    into.placesNotBlank += next.placesNotBlank;
    // The cap applies to the merged list while the counter above takes the full number. With 990
    // places kept and 30 more coming, 10 are added and the other 20 show up only as left out.
    // Earlier jobs keep their entries first.
    for (const NonBlankPlace &p : next.notBlank)
        if (into.notBlank.size() < BlankReport::KeptPlaces)
            into.notBlank.push_back(p);
    into.badBlocks.insert(into.badBlocks.end(), next.badBlocks.begin(), next.badBlocks.end());
}

// "stable" is derived from the counter, not from the list. It speaks only for chunks that were
// read more than once, which is why jobResultJson leaves the whole object out for single reads.
QJsonObject stabilityJson(const ReadStability &s)
{
    return QJsonObject{{QStringLiteral("reads"), qint64(s.reads)},
                       {QStringLiteral("chunks_read"), qint64(s.chunksRead)},
                       {QStringLiteral("extra_reads"), qint64(s.extraReads)},
                       {QStringLiteral("stable"), s.unstableChunks == 0},
                       {QStringLiteral("unstable_chunks"), qint64(s.unstableChunks)},
                       {QStringLiteral("unstable"), unstableChunksJson(s.unstable)},
                       {QStringLiteral("unstable_left_out"), qint64(s.unstableChunks - s.unstable.size())}};
}

void mergeStability(ReadStability &into, const ReadStability &next)
{
    // A single read compares nothing, so such a job must not reset the reads value that an earlier
    // job set.
    if (next.reads < 2)
        return;
    // This is a setting and not a sum, so the later job's value replaces the earlier one, while
    // the counters below add up.
    into.reads = next.reads;
    into.chunksRead += next.chunksRead;
    into.extraReads += next.extraReads;
    into.unstableChunks += next.unstableChunks;
    for (const UnstableChunk &c : next.unstable)
        if (into.unstable.size() < ReadStability::KeptChunks)
            into.unstable.push_back(c);
    for (std::size_t i = 0; i < into.lineChanges.size(); ++i)
        into.lineChanges[i] += next.lineChanges[i];
}

// Follows the same pattern as mergeBlank: skip what did not run, add the counters in full, and cap
// only the list of details. The bad blocks are appended without a cap and without a search for
// duplicates.
void mergeVerify(VerifyReport &into, const VerifyReport &next)
{
    if (!next.ran)
        return;
    into.ran = true;
    into.blocksCompared += next.blocksCompared;
    into.blocksDiffering += next.blocksDiffering;
    into.bytesDiffering += next.bytesDiffering;
    into.bitsDiffering += next.bitsDiffering;
    into.blocksCorrectable += next.blocksCorrectable;
    into.pagesCorrectable += next.pagesCorrectable;
    into.badBlocks.insert(into.badBlocks.end(), next.badBlocks.begin(), next.badBlocks.end());
    for (const BlockDifference &d : next.blocks)
        if (into.blocks.size() < VerifyReport::KeptDifferences)
            into.blocks.push_back(d);
    // One index serves both arrays because they have the same fixed length, one slot for each data
    // line.
    for (std::size_t i = 0; i < into.readHigh.size(); ++i) {
        into.readHigh[i] += next.readHigh[i];
        into.readLow[i] += next.readLow[i];
    }
}

} // namespace

// Folds a later job into the running result, so it has to be called in the order the jobs ran:
// lists grow at the end, the operation becomes that of the latest job, and the first error stays.
void mergeJobResult(JobResult &into, const JobResult &next)
{
    into.operation = next.operation;
    // Ranks the outcomes as Completed, Failed, Canceled, Error, and the higher one wins. Failed
    // followed by Completed stays Failed, Failed followed by Canceled becomes Canceled, and Error
    // is not replaced by any of the others.
    if (into.outcome == JobOutcome::Completed || next.outcome == JobOutcome::Error
        || (next.outcome == JobOutcome::Canceled && into.outcome != JobOutcome::Error))
        into.outcome = next.outcome;
    into.abortedOnFailure = into.abortedOnFailure || next.abortedOnFailure;
    // Entries are appended, not added up by chip, so two jobs on NAND 1 leave two entries.
    // bytesDone() still gives the right total because it sums them all.
    into.work.insert(into.work.end(), next.work.begin(), next.work.end());
    // Added in full even when the list below is already at its cap, which lets the result line and
    // the JSON give the true total. A place that failed in both jobs counts twice.
    into.failureCount += next.failureCount;
    for (const JobFailure &f : next.failures)
        if (into.failures.size() < JobResult::KeptFailures)
            into.failures.push_back(f);
    into.files.insert(into.files.end(), next.files.begin(), next.files.end());
    into.warnings << next.warnings;
    // Adds up the jobs' own times, so a pause between two jobs does not lower the combined rate.
    into.elapsedMs += next.elapsedMs;
    // The error is taken over whole, with its kind, path and text, so the fields of two errors
    // never mix.
    if (into.error.kind == JobErrorKind::None)
        into.error = next.error;
    mergeVerify(into.verify, next.verify);
    mergeStability(into.stability, next.stability);
    mergeBlank(into.blank, next.blank);
    into.map.merge(next.map);
    into.badBlocks.insert(into.badBlocks.end(), next.badBlocks.begin(), next.badBlocks.end());
    // Zero means not known, so such a job leaves an earlier finding in place. Both values are
    // replaced together and not summed, because coverageText compares them and they have to come
    // from the same job.
    if (next.boardBytes != 0) {
        into.rangeBytes = next.rangeBytes;
        into.boardBytes = next.boardBytes;
    }
}


// Operation, outcome, elapsed time, the early-stop flag, the map and the job-wide bad blocks get
// no key of their own in this object.
QJsonObject jobResultJson(const JobResult &result)
{
    QJsonArray failures;
    for (const JobFailure &f : result.failures)
        failures.append(failureJson(f));
    QJsonArray files;
    for (const JobFile &file : result.files)
        files.append(fileJson(file));
    QJsonArray work;
    for (const JobWork &w : result.work)
        work.append(workJson(w));
    // These keys are present for each job, with empty arrays where nothing was recorded.
    // "failure_count" can exceed the length of "failures", since that list is capped.
    QJsonObject object{
        {QStringLiteral("failures"), failures},
        {QStringLiteral("failure_count"), qint64(result.failureCount)},
        {QStringLiteral("bytes"), qint64(result.bytesDone())},
        {QStringLiteral("work"), work},
        {QStringLiteral("files"), files},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(result.warnings)},
        {QStringLiteral("error"), errorJson(result.error)},
    };
    // From here on the keys are optional: a missing "verify" or "blank" means that the check did
    // not run, which differs from a check that ran and found nothing.
    if (result.verify.ran)
        object.insert(QStringLiteral("verify"), verifyJson(result.verify));
    if (result.blank.ran)
        object.insert(QStringLiteral("blank"), blankJson(result.blank));
    // The same threshold as in mergeStability, where fewer than two reads count as no comparison.
    if (result.stability.reads > 1)
        object.insert(QStringLiteral("stability"), stabilityJson(result.stability));
    // What the chips hold by their own description, against the range.
    if (result.boardBytes != 0)
        object.insert(QStringLiteral("coverage"),
                      QJsonObject{{QStringLiteral("range_bytes"), qint64(result.rangeBytes)},
                                  {QStringLiteral("board_bytes"), qint64(result.boardBytes)}});
    return object;
}

// Makes the helper inside the unnamed namespace reachable from other sources, so a file described
// alone has the same keys as an entry of the "files" array.
QJsonObject jobFileJson(const JobFile &file)
{
    return fileJson(file);
}
