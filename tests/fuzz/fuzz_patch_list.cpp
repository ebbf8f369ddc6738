// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The patcher on arbitrary patch lists: every line is applied or skipped with
// a warning (and a skipped line fails the result), nothing crashes or hangs,
// the input image is never written and the copy keeps its size: growing it
// needs to be asked for.
//
// The list's folder holds two data files ("data", 64 bytes, and "big",
// 4 KiB) that lines may name; the input image is 256 bytes.

#include "tests/fuzz/FuzzCheck.h"
#include "tools/FilePatcher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

struct Folder
{
    QTemporaryDir dir;
    QString input = dir.filePath(QStringLiteral("input.bin"));
    QString list = dir.filePath(QStringLiteral("patches.txt"));
    QString output = dir.filePath(QStringLiteral("output.bin"));
    QByteArray image = QByteArray(256, '\x5a');

    Folder()
    {
        FUZZ_CHECK(dir.isValid());
        write(input, image);
        write(dir.filePath(QStringLiteral("data")), QByteArray(64, '\x11'));
        write(dir.filePath(QStringLiteral("big")), QByteArray(4096, '\x22'));
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(bytes) == bytes.size());
    }
};

Folder &folder()
{
    static Folder f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Folder &f = folder();
    const QByteArray listText(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Folder::write(f.list, listText);

    int warnings = 0;
    const FilePatcher::Result result
        = FilePatcher::apply(f.input, f.list, f.output, [&](const QString &text) {
              FUZZ_CHECK(!text.isEmpty());
              ++warnings;
          });
    FUZZ_CHECK(result == (warnings == 0 ? FilePatcher::Result::Success : FilePatcher::Result::LinesSkipped));
    FUZZ_CHECK(warnings <= listText.count('\n') + 1);

    QFile input(f.input);
    FUZZ_CHECK(input.open(QIODevice::ReadOnly));
    FUZZ_CHECK(input.readAll() == f.image);
    FUZZ_CHECK(QFileInfo(f.output).size() == f.image.size());
    FUZZ_CHECK(!QFileInfo::exists(f.output + QStringLiteral(".part")));
    QFile::remove(f.output);
    return 0;
}
