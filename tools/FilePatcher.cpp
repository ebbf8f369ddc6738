// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/FilePatcher.h"

#include "files/JobFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace FilePatcher {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

// Patch data is moved in pieces so that a line asking for a huge length costs
// no more memory than a small one.
constexpr qint64 CopyChunk = 1 << 20;

enum class LineOutcome { Applied, Skipped, WriteFailed };

// A parsed line: where, how much, from which data file.
struct PatchLine
{
    qulonglong offset = 0;
    qulonglong length = 0;
    QString dataPath;
};

// Parses a line; warns and returns false for one that is malformed.
bool parseLine(const QString &line, const QDir &listDir, PatchLine &parsed, const WarningSink &warn)
{
    const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (fields.size() != 3) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed line, skipping!")));
        return false;
    }

    bool ok = false;
    const qulonglong offset = fields.at(0).toULongLong(&ok, 16);
    if (!ok) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed offset, skipping!")));
        return false;
    }
    const qulonglong length = fields.at(1).toULongLong(&ok, 16);
    if (!ok || length == 0) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed length, skipping!")));
        return false;
    }

    parsed = PatchLine{offset, length, listDir.filePath(fields.at(2))};
    return true;
}

LineOutcome applyLine(const QString &line, const QDir &listDir, OutputFile &output, qulonglong inputSize,
                      bool allowGrowth, const WarningSink &warn, QString *reason)
{
    PatchLine parsed;
    if (!parseLine(line, listDir, parsed, warn))
        return LineOutcome::Skipped;
    const qulonglong offset = parsed.offset;
    const qulonglong length = parsed.length;
    const QString &dataPath = parsed.dataPath;
    // A line past the end would grow the copy, by up to terabytes of a
    // sparse file: only when that is what the user asked for.
    if (!allowGrowth && (offset > inputSize || length > inputSize - offset)) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "The patch reaches past the end of the input file (0x%1 bytes), "
                                                  "skipping!"))
                 .arg(inputSize, 0, 16));
        return LineOutcome::Skipped;
    }
    if (isSpecialFile(dataPath)) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Patch file \"%1\" is not a regular file, skipping!")).arg(dataPath));
        return LineOutcome::Skipped;
    }
    QFile data(dataPath);
    if (QFileInfo(dataPath).isDir() || !data.open(QIODevice::ReadOnly)) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Failed to find patch file \"%1\", skipping!")).arg(dataPath));
        return LineOutcome::Skipped;
    }
    // Checked before anything is written, so a short file leaves the copy
    // untouched at that place.
    if (static_cast<qulonglong>(data.size()) < length) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Patch file is too short, skipping!")));
        return LineOutcome::Skipped;
    }

    constexpr auto maxOffset = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
    if (offset > maxOffset - length) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed offset, skipping!")));
        return LineOutcome::Skipped;
    }
    std::vector<char> buffer(static_cast<std::size_t>(std::min<qulonglong>(length, CopyChunk)));
    qulonglong left = length;
    while (left > 0) {
        const qint64 want = static_cast<qint64>(std::min<qulonglong>(left, CopyChunk));
        const qint64 got = data.read(buffer.data(), want);
        if (got != want) {
            warn(text(QT_TRANSLATE_NOOP("MainWindow", "Patch file is too short, skipping!")));
            return LineOutcome::Skipped;
        }
        // A copy written in part is no copy: the whole patching fails.
        FileError error;
        if (!output.writeAt(offset + (length - left), buffer.data(), std::uint64_t(got), &error)) {
            *reason = error.reason;
            return LineOutcome::WriteFailed;
        }
        left -= static_cast<qulonglong>(got);
    }
    return LineOutcome::Applied;
}

} // namespace

bool isSpecialFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    if (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath())
        return true;
    // Hard links have different names but one inode.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                       std::filesystem::path(QFile::encodeName(b).toStdString()), error)
        && !error;
}

namespace {

// Refuses, before anything is opened, an output that would replace one of
// the sources and any file that is not a regular one; Success when there is
// nothing to refuse.
Result refuseByName(const QString &inputPath, const QString &patchListPath, const QString &outputPath)
{
    if (sameFile(inputPath, outputPath))
        return Result::OutputIsInput;
    if (sameFile(patchListPath, outputPath))
        return Result::OutputIsPatchList;
    if (isSpecialFile(inputPath))
        return Result::InputNotRegular;
    if (isSpecialFile(patchListPath))
        return Result::PatchListNotRegular;
    if (isSpecialFile(outputPath) || isSpecialFile(OutputFile::partPathOf(outputPath)))
        return Result::OutputNotRegular;
    return Result::Success;
}

// Opens a file to read; a folder is refused with the system's words for it.
bool openToRead(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    if (QFileInfo(file.fileName()).isDir()) {
        *why = QStringLiteral("Is a directory");
        return false;
    }
    if (file.open(mode))
        return true;
    *why = file.errorString();
    return false;
}

// Copies the input into the output's part, with the input's permissions:
// a write-protected image still gives a copy that can be patched.
bool copyInput(QFile &input, OutputFile &output, QString *why)
{
    FileError error;
    if (!output.open(&error)) {
        *why = error.reason;
        return false;
    }
    std::vector<char> buffer(static_cast<std::size_t>(CopyChunk));
    for (;;) {
        const qint64 got = input.read(buffer.data(), CopyChunk);
        if (got < 0) {
            *why = input.errorString();
            return false;
        }
        if (got == 0)
            break;
        if (!output.write(buffer.data(), std::uint64_t(got), &error)) {
            *why = error.reason;
            return false;
        }
    }
    QFile::setPermissions(output.partPath(), QFile::permissions(input.fileName()) | QFileDevice::WriteOwner);
    return true;
}

// Applies the list's lines to the copy in their order, each warning naming
// its line. False when the copy could not be written; *skipped counts the
// lines that were not applied.
bool applyLines(QFile &list, OutputFile &output, qulonglong inputSize, bool allowGrowth, const WarningSink &warn,
                int *skipped, QString *why)
{
    const QDir listDir = QFileInfo(list.fileName()).absoluteDir();
    QTextStream lines(&list);
    int number = 0;
    while (!lines.atEnd()) {
        const QString line = lines.readLine();
        ++number;
        // Each reason names its line, so one message can list them all.
        const LineOutcome outcome =
            applyLine(line, listDir, output, inputSize, allowGrowth, [&](const QString &reasonText) {
                warn(text(QT_TRANSLATE_NOOP("MainWindow", "Line %1 \"%2\": %3")).arg(number).arg(line, reasonText));
            }, why);
        if (outcome == LineOutcome::WriteFailed)
            return false;
        if (outcome == LineOutcome::Skipped)
            ++*skipped;
    }
    return true;
}

} // namespace

Result apply(const QString &inputPath, const QString &patchListPath, const QString &outputPath,
             const WarningSink &warn, bool allowGrowth, QString *reason)
{
    QString ignored;
    QString &why = reason ? *reason : ignored;
    if (const Result refused = refuseByName(inputPath, patchListPath, outputPath); refused != Result::Success)
        return refused;

    // Everything is read and written before OUTPUT is touched: a missing
    // input, an unreadable list or a full disk leave an old output as it was.
    QFile input(inputPath);
    if (!openToRead(input, QIODevice::ReadOnly, &why))
        return Result::CopyFailed;
    const auto inputSize = static_cast<qulonglong>(input.size());
    QFile list(patchListPath);
    if (!openToRead(list, QIODevice::ReadOnly | QIODevice::Text, &why))
        return Result::PatchListUnreadable;
    // A folder cannot take the copy's name.
    if (QFileInfo(outputPath).isDir()) {
        why = QString::fromLocal8Bit(std::strerror(EISDIR));
        return Result::OutputUnwritable;
    }

    OutputFile output(outputPath);
    if (!copyInput(input, output, &why)) {
        output.discard();
        return Result::CopyFailed;
    }
    input.close();
    int skipped = 0;
    FileError error;
    if (!applyLines(list, output, inputSize, allowGrowth, warn, &skipped, &why)) {
        output.discard();
        return Result::OutputUnwritable;
    }
    // On the disk before it takes OUTPUT's name, so a crash leaves either the
    // old output or the whole new one.
    if (!output.commit(&error)) {
        why = error.reason;
        output.discard();
        return Result::OutputUnwritable;
    }
    return skipped > 0 ? Result::LinesSkipped : Result::Success;
}

int linesPastEnd(const QString &inputPath, const QString &patchListPath)
{
    const QFileInfo input(inputPath);
    QFile list(patchListPath);
    if (!input.isFile() || !QFileInfo(patchListPath).isFile() || !list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const auto size = static_cast<qulonglong>(input.size());
    const QDir listDir = QFileInfo(patchListPath).absoluteDir();
    QTextStream lines(&list);
    int count = 0;
    while (!lines.atEnd()) {
        PatchLine parsed;
        if (parseLine(lines.readLine(), listDir, parsed, [](const QString &) {})
            && (parsed.offset > size || parsed.length > size - parsed.offset))
            ++count;
    }
    return count;
}

QString errorText(Result result, const QString &inputPath, const QString &patchListPath, const QString &outputPath,
                  const QString &reason)
{
    const QString because = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
    switch (result) {
    case Result::Success:
        break;
    case Result::LinesSkipped:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Some lines of the patch file \"%1\" were skipped; the output "
                                                    "file \"%2\" holds the others!"))
            .arg(patchListPath, outputPath);
    case Result::InputNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The input file \"%1\" is not a regular file!")).arg(inputPath);
    case Result::PatchListNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The patch file \"%1\" is not a regular file!")).arg(patchListPath);
    case Result::OutputNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file \"%1\" is not a regular file!")).arg(outputPath);
    case Result::OutputIsInput:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file \"%1\" must not be the input file!"))
            .arg(outputPath);
    case Result::OutputIsPatchList:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file \"%1\" must not be the patch file!"))
            .arg(outputPath);
    case Result::CopyFailed:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to copy the input file \"%1\" to the output file \"%2\"%3!"))
            .arg(inputPath, outputPath, because);
    case Result::PatchListUnreadable:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to open the patch file \"%1\" for reading%2!"))
            .arg(patchListPath, because);
    case Result::OutputUnwritable:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to write the output file \"%1\"%2!"))
            .arg(outputPath, because);
    }
    return QString();
}

} // namespace FilePatcher
