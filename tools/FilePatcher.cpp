// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/FilePatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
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

enum class LineOutcome { Applied, Skipped };

LineOutcome applyLine(const QString &line, const QDir &listDir, QFile &output, const WarningSink &warn)
{
    const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (fields.size() != 3) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed line, skipping!")));
        return LineOutcome::Skipped;
    }

    bool ok = false;
    const qulonglong offset = fields.at(0).toULongLong(&ok, 16);
    if (!ok) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed offset, skipping!")));
        return LineOutcome::Skipped;
    }
    const qulonglong length = fields.at(1).toULongLong(&ok, 16);
    if (!ok || length == 0) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Encountered malformed length, skipping!")));
        return LineOutcome::Skipped;
    }

    const QString dataPath = listDir.filePath(fields.at(2));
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
    if (offset > maxOffset - length || !output.seek(static_cast<qint64>(offset))) {
        warn(text(QT_TRANSLATE_NOOP("MainWindow", "Failed to write patch to output file, skipping!")));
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
        if (output.write(buffer.data(), got) != got) {
            warn(text(QT_TRANSLATE_NOOP("MainWindow", "Failed to write patch to output file, skipping!")));
            return LineOutcome::Skipped;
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

Result apply(const QString &inputPath, const QString &patchListPath, const QString &outputPath,
             const WarningSink &warn)
{
    // The output is deleted before the copy: naming the input (or the list) as
    // the output would destroy it.
    if (sameFile(inputPath, outputPath))
        return Result::OutputIsInput;
    if (sameFile(patchListPath, outputPath))
        return Result::OutputIsPatchList;
    if (isSpecialFile(inputPath))
        return Result::InputNotRegular;
    if (isSpecialFile(patchListPath))
        return Result::PatchListNotRegular;
    if (isSpecialFile(outputPath))
        return Result::OutputNotRegular;

    if (QFile::exists(outputPath))
        QFile::remove(outputPath);
    if (!QFile::copy(inputPath, outputPath))
        return Result::CopyFailed;
    // The copy inherits the input's permissions; a write-protected image must
    // still give a copy that can be patched.
    const QFileDevice::Permissions permissions = QFile::permissions(outputPath);
    if (!(permissions & QFileDevice::WriteOwner))
        QFile::setPermissions(outputPath, permissions | QFileDevice::WriteOwner);

    QFile list(patchListPath);
    if (QFileInfo(patchListPath).isDir() || !list.open(QIODevice::ReadOnly | QIODevice::Text))
        return Result::PatchListUnreadable;

    QFile output(outputPath);
    // Unbuffered, so a write that fails (a full disk) is seen at its own line.
    if (!output.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        list.close();
        return Result::OutputUnwritable;
    }

    const QDir listDir = QFileInfo(patchListPath).absoluteDir();
    QTextStream lines(&list);
    int number = 0;
    while (!lines.atEnd()) {
        const QString line = lines.readLine();
        ++number;
        // Each reason names its line, so one message can list them all.
        applyLine(line, listDir, output, [&](const QString &reason) {
            warn(text(QT_TRANSLATE_NOOP("MainWindow", "Line %1 \"%2\": %3")).arg(number).arg(line, reason));
        });
    }

    output.close();
    list.close();
    return Result::Success;
}

QString errorText(Result result, const QString &inputPath, const QString &patchListPath, const QString &outputPath)
{
    switch (result) {
    case Result::Success:
        break;
    case Result::InputNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The input file \"%1\" is not a regular file!")).arg(inputPath);
    case Result::PatchListNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The patch file \"%1\" is not a regular file!")).arg(patchListPath);
    case Result::OutputNotRegular:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file \"%1\" is not a regular file!")).arg(outputPath);
    case Result::OutputIsInput:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file must not be the input file!"));
    case Result::OutputIsPatchList:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The output file must not be the patch file!"));
    case Result::CopyFailed:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to copy input file to output file!"));
    case Result::PatchListUnreadable:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to open patch file for reading!"));
    case Result::OutputUnwritable:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Failed to open output file for writing!"));
    }
    return QString();
}

} // namespace FilePatcher
