// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The command line's options on arbitrary words (one per line of the input):
// reading them never crashes, a command line that is taken has every word a
// command needs and no more, and the checks on the raw words hold: a word
// the system's encoding keeps is taken, and nothing printed keeps a control
// character.

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/FileArguments.h"
#include "jobs/core/JobCatalog.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace {

QSettings &presets()
{
    static QTemporaryDir dir;
    static QSettings store(dir.filePath(QStringLiteral("presets.ini")), QSettings::IniFormat);
    return store;
}

bool printable(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> raw = input.split('\n');

    // The words as main() receives them, program name first.
    std::vector<QByteArray> kept(raw.begin(), raw.end());
    std::vector<char *> argv{const_cast<char *>("ostwand-cli")};
    for (QByteArray &word : kept)
        argv.push_back(word.data());
    const QString unusable = unrepresentableArgument(int(argv.size()), argv.data());
    bool allKept = true;
    for (const QByteArray &word : raw) {
        // A NUL ends an argument as the system passes it.
        const QByteArray passed(word.constData());
        allKept = allKept && QFile::encodeName(QFile::decodeName(passed)) == passed;
    }
    FUZZ_CHECK(unusable.isEmpty() == allKept);
    FUZZ_CHECK(printable(printableText(QString::fromUtf8(input))));
    FUZZ_CHECK(printable(printableBytes(input)));

    QStringList args;
    for (const QByteArray &word : raw)
        args << QFile::decodeName(word);
    Invocation invocation;
    const QString error = parseCommandLine(args, nullptr, presets(), invocation);
    if (!error.isEmpty() || invocation.help || invocation.version)
        return 0;
    FUZZ_CHECK(invocation.command);
    FUZZ_CHECK(!invocation.boards.empty());
    FUZZ_CHECK(invocation.arguments.size() == invocation.command->argumentNames().size());
    for (const QString &argument : invocation.arguments)
        FUZZ_CHECK(!argument.isEmpty());
    if (!invocation.mapFile.isEmpty())
        FUZZ_CHECK(invocation.command->job->drawsMap() && invocation.mapFile != QLatin1String("-"));
    return 0;
}
