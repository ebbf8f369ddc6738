// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/DumpManifest.h"

#include "results/RepeatedReads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <mutex>

namespace {

QString hex(std::uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString crcText(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

QString translated(const char *source)
{
    return QCoreApplication::translate("DumpManifest", source);
}

QString notReadableText(const QString &manifestPath)
{
    return translated(QT_TRANSLATE_NOOP("DumpManifest", "%1 is not a manifest this program can read"))
        .arg(manifestPath);
}

// The text of the manifest at path, read without waiting on it and within
// the size a manifest can have; false with the reason otherwise.
bool readManifestText(const QString &path, QByteArray *text, QString *reason)
{
    QFile file(path);
    FileError error;
    if (!openRegularFile(file, &error)) {
        *reason = translated(QT_TRANSLATE_NOOP("DumpManifest", "Cannot read %1: %2")).arg(path, error.reason);
        return false;
    }
    // One more byte than the limit tells a manifest at the limit from a
    // larger file, without trusting the size the system states.
    *text = file.read(ManifestSizeLimit + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = translated(QT_TRANSLATE_NOOP("DumpManifest", "Cannot read %1: %2")).arg(path, file.errorString());
        return false;
    }
    if (text->size() > ManifestSizeLimit) {
        *reason = translated(QT_TRANSLATE_NOOP("DumpManifest", "%1 is larger than any manifest (%2 bytes at most)"))
                      .arg(path)
                      .arg(ManifestSizeLimit);
        return false;
    }
    return true;
}

} // namespace

void DumpManifest::addBlock(int chip, std::uint32_t where, std::uint64_t offset, std::uint64_t size)
{
    if (size > 0)
        m_blocks.push_back(ManifestBlock{chip, where, offset, size, QByteArray()});
}

void DumpManifest::setBadBlocks(const std::vector<JobFailure> &badBlocks)
{
    m_badBlocks.clear();
    for (const JobFailure &bad : badBlocks)
        if (bad.chip == m_target)
            m_badBlocks.push_back(bad.where);
}

void DumpManifest::feed(std::uint64_t offset, const char *data, std::uint64_t length)
{
    const std::uint64_t end = offset + length;
    std::uint64_t at = offset;
    while (at < end && m_cursor < m_blocks.size()) {
        ManifestBlock &block = m_blocks[m_cursor];
        const std::uint64_t blockEnd = block.offset + block.size;
        if (at >= blockEnd) {
            // A block the bytes went past without filling: it stays unnamed.
            m_digest.reset();
            ++m_cursor;
            continue;
        }
        if (at < block.offset) {
            at = std::min(end, block.offset);
            continue;
        }
        if (!m_digest)
            m_digest = std::make_unique<FileDigest>();
        const std::uint64_t take = std::min(end, blockEnd) - at;
        m_digest->add(data + (at - offset), take);
        at += take;
        if (m_digest->size() == block.size) {
            block.sha256 = m_digest->record(QString()).sha256;
            m_digest.reset();
            ++m_cursor;
        }
    }
}

QJsonObject DumpManifest::toJson(const JobFile &file) const
{
    QJsonArray blocks;
    for (const ManifestBlock &block : m_blocks) {
        if (block.sha256.isEmpty())
            continue; // the file ended inside it
        QJsonObject entry;
        if (block.chip == 0) {
            entry.insert(QStringLiteral("address"), hex(block.where));
        } else {
            entry.insert(QStringLiteral("chip"), block.chip);
            entry.insert(QStringLiteral("block"), qint64(block.where));
        }
        entry.insert(QStringLiteral("offset"), qint64(block.offset));
        entry.insert(QStringLiteral("size"), qint64(block.size));
        entry.insert(QStringLiteral("sha256"), QString::fromLatin1(block.sha256.toHex()));
        blocks.append(entry);
    }
    QJsonArray badBlocks;
    for (const std::uint32_t block : m_badBlocks)
        badBlocks.append(qint64(block));
    QJsonObject manifest{
        {QStringLiteral("schema"), Schema},
        {QStringLiteral("program"), QCoreApplication::applicationName()},
        {QStringLiteral("version"), QCoreApplication::applicationVersion().isEmpty()
                                        ? QJsonValue()
                                        : QJsonValue(QCoreApplication::applicationVersion())},
        {QStringLiteral("time_utc"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("operation"), QLatin1String(jobOperationName(m_operation))},
        {QStringLiteral("outcome"), QLatin1String(jobOutcomeName(m_outcome))},
        {QStringLiteral("board"), m_board},
        {QStringLiteral("chip"), m_chip},
        {QStringLiteral("job"), m_job},
        {QStringLiteral("reads"), qint64(m_stability.reads)},
        {QStringLiteral("unstable"), unstableChunksJson(m_stability.unstable, m_target)},
        {QStringLiteral("bad_blocks"), badBlocks},
        {QStringLiteral("file"), QFileInfo(file.path).fileName()},
        {QStringLiteral("size"), qint64(file.size)},
        {QStringLiteral("sha256"), QString::fromLatin1(file.sha256.toHex())},
        {QStringLiteral("crc32"), crcText(file.crc32)},
        {QStringLiteral("blocks"), blocks},
    };
    if (file.chipPart)
        manifest.insert(QStringLiteral("to_chip"),
                        QJsonObject{{QStringLiteral("size"), qint64(file.chipSize)},
                                    {QStringLiteral("sha256"), QString::fromLatin1(file.chipSha256.toHex())},
                                    {QStringLiteral("crc32"), crcText(file.chipCrc32)}});
    return manifest;
}

bool DumpManifest::isManifestFile(const QString &path)
{
    QByteArray text;
    QString reason;
    if (!readManifestText(path, &text, &reason))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() && document.object().contains(QStringLiteral("schema"));
}

DumpManifest::Written DumpManifest::write(const JobFile &file, FileError *error) const
{
    const QString path = pathOf(file.path);
    // One image flashed onto several boards at once is one manifest written
    // by each board's job: one after another, through the one part file, so
    // none renames the part from under another. The last one stays.
    static std::mutex oneWriterAtATime;
    const std::lock_guard<std::mutex> writing(oneWriterAtATime);
    // Whatever else the user keeps under that name stays theirs. A FIFO or
    // device there is refused by the open below, without waiting on it.
    if (QFileInfo::exists(path) && notRegularFileReason(path).isEmpty() && !isManifestFile(path))
        return Written::Kept;
    OutputFile out(path);
    if (!out.open(error))
        return Written::Failed;
    const QByteArray text = QJsonDocument(toJson(file)).toJson(QJsonDocument::Indented);
    return out.write(text, error) && out.commit(error) ? Written::Yes : Written::Failed;
}

namespace {

// Reads the file once, taking the whole file's digest and each block's as
// its bytes go by; false when a read fails.
bool hashFile(QFile &file, DumpManifest &blocks, FileDigest &whole)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        blocks.feed(whole.size(), buffer.constData(), std::uint64_t(got));
        whole.add(buffer.constData(), std::uint64_t(got));
    }
}

} // namespace

bool parseManifest(const QByteArray &text, ManifestRecord *record)
{
    QJsonParseError parseError;
    const QJsonObject manifest = QJsonDocument::fromJson(text, &parseError).object();
    record->sha256 = QByteArray::fromHex(manifest.value(QStringLiteral("sha256")).toString().toLatin1());
    if (parseError.error != QJsonParseError::NoError || manifest.value(QStringLiteral("schema")).toInt() != 1
        || record->sha256.size() != 32 || !manifest.value(QStringLiteral("size")).isDouble()
        || manifest.value(QStringLiteral("size")).toInteger(-1) < 0)
        return false;
    record->size = std::uint64_t(manifest.value(QStringLiteral("size")).toInteger());
    record->blocks.clear();
    for (const QJsonValue &value : manifest.value(QStringLiteral("blocks")).toArray()) {
        const QJsonObject entry = value.toObject();
        const bool nor = entry.contains(QStringLiteral("address"));
        bool ok = true;
        const std::uint32_t where =
            nor ? entry.value(QStringLiteral("address")).toString().toUInt(&ok, 0)
                : std::uint32_t(entry.value(QStringLiteral("block")).toInteger());
        const qint64 offset = entry.value(QStringLiteral("offset")).toInteger(-1);
        const qint64 size = entry.value(QStringLiteral("size")).toInteger(-1);
        const QByteArray sha = QByteArray::fromHex(entry.value(QStringLiteral("sha256")).toString().toLatin1());
        const ManifestBlock *previous = record->blocks.empty() ? nullptr : &record->blocks.back();
        // Blocks lie in file order, one after another; an offset and size
        // that overflow together would wrap round to pass for ordered.
        const bool ordered = !previous || std::uint64_t(offset) >= previous->offset + previous->size;
        if (!ok || offset < 0 || size <= 0 || std::uint64_t(size) > ~std::uint64_t(0) - std::uint64_t(offset)
            || sha.size() != 32 || !ordered)
            return false;
        record->blocks.push_back(ManifestBlock{nor ? 0 : entry.value(QStringLiteral("chip")).toInt(), where,
                                               std::uint64_t(offset), std::uint64_t(size), sha});
    }
    return true;
}

ManifestCheck checkAgainstManifest(const QString &path)
{
    ManifestCheck check;
    const QString manifestPath = DumpManifest::pathOf(path);
    QByteArray text;
    if (!readManifestText(manifestPath, &text, &check.reason))
        return check;
    ManifestRecord record;
    if (!parseManifest(text, &record)) {
        check.reason = notReadableText(manifestPath);
        return check;
    }
    if (record.size == 0) {
        // No job writes a manifest of nothing: an empty file "as recorded"
        // would pass for a backup.
        check.reason = translated(QT_TRANSLATE_NOOP("DumpManifest", "%1 records an empty file: nothing to compare"))
                           .arg(manifestPath);
        return check;
    }
    check.recordedSize = record.size;

    QFile file(path);
    FileError error;
    if (!openRegularFile(file, &error)) {
        check.reason = translated(QT_TRANSLATE_NOOP("DumpManifest", "Cannot read %1: %2")).arg(path, error.reason);
        return check;
    }

    // The blocks as recorded, in file order; the file is read once, and
    // each block's digest is taken as its bytes go by.
    DumpManifest blocks;
    for (const ManifestBlock &block : record.blocks)
        blocks.addBlock(block.chip, block.where, block.offset, block.size);

    FileDigest whole;
    if (!hashFile(file, blocks, whole)) {
        check.reason =
            translated(QT_TRANSLATE_NOOP("DumpManifest", "Cannot read %1: %2")).arg(path, file.errorString());
        return check;
    }
    check.size = whole.size();
    check.sizeChanged = check.size != check.recordedSize;
    for (std::size_t i = 0; i < record.blocks.size(); ++i) {
        if (blocks.blocks()[i].sha256 != record.blocks[i].sha256) {
            ManifestBlock changed = blocks.blocks()[i];
            changed.sha256 = record.blocks[i].sha256;
            check.changedBlocks.push_back(changed);
        }
    }
    const bool same = !check.sizeChanged && whole.record(path).sha256 == record.sha256 && check.changedBlocks.empty();
    check.status = same ? ManifestCheck::Status::Same : ManifestCheck::Status::Changed;
    return check;
}
