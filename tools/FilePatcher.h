// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>

#include <functional>

// Makes a patched copy of a binary image from a text patch list. Each line of
// the list reads "offset;length;data file" (offset and length hexadecimal, a
// relative data file taken relative to the list's folder) and overwrites
// length bytes of the copy at offset with the start of that data file. The
// input image itself is never written. Only regular files are opened.
namespace FilePatcher {

enum class Result {
    Success,
    OutputIsInput,        // refused before anything was touched
    OutputIsPatchList,    // likewise: the copy would replace the list
    InputNotRegular,      // a FIFO, device or socket: refused before anything was touched
    PatchListNotRegular,  // likewise
    OutputNotRegular,     // likewise; it is neither replaced nor removed
    CopyFailed,           // the input could not be read or copied; OUTPUT untouched
    PatchListUnreadable,  // OUTPUT untouched
    OutputUnwritable,     // the copy could not be written or renamed; OUTPUT untouched
    LinesSkipped,         // OUTPUT holds the lines that applied; others were skipped
};

// Receives one text per skipped line, in line order, while patching runs:
// the line's number and text, then the reason.
using WarningSink = std::function<void(const QString &text)>;

// allowGrowth: a line may write past the end of the input, growing the copy;
// without it such a line is skipped. *reason receives the system's reason of
// a file that could not be read or written.
Result apply(const QString &inputPath, const QString &patchListPath, const QString &outputPath,
             const WarningSink &warn, bool allowGrowth = false, QString *reason = nullptr);

// The lines of the list that would write past the end of the input (the
// number, for a question before apply()); 0 when either cannot be read.
int linesPastEnd(const QString &inputPath, const QString &patchListPath);

// The error box text of a failed result (translated, context "MainWindow");
// the paths name the file a refusal is about, reason is the system's.
QString errorText(Result result, const QString &inputPath = QString(), const QString &patchListPath = QString(),
                  const QString &outputPath = QString(), const QString &reason = QString());

// True for a path that names a FIFO, a device or a socket (after symbolic
// links). Such files are never opened: reading a FIFO would block until some
// other program writes to it. Folders fail to open and are reported so.
bool isSpecialFile(const QString &path);

// True when both paths name the same existing file, however they are spelled
// (relative parts, symbolic or hard links).
bool sameFile(const QString &a, const QString &b);

} // namespace FilePatcher
