// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Fills the command section of ostwand-cli's man page and the command words
// of its bash completion from the job catalog, so neither can miss a command:
//   CatalogDocs man.in man.out bash.in bash.out
// The man page's line ".\" CATALOG-COMMANDS" becomes one entry per command;
// the completion's @TOP_WORDS@, @GROUP_WORDS@, @FILE_COMMANDS@,
// @FIRST_WORD_FILES@ and @COMMAND_OPTIONS@ become the words and cases.
#include "jobs/core/JobCatalog.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <cstdio>

namespace {

// Plain text as roff shows it: backslashes escaped, dashes as minus signs,
// no line taken for a request.
QString roff(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Backslashes go first, because the dash step adds backslashes of its own: in the other
        // order "-" would end up as "\e-".
        line.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
        line.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        // The zero-width "\&" keeps the dot or apostrophe from opening the line. It is added after
        // the escaping, so its own backslash stays intact.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds one tagged paragraph per job in catalog order: .TP, the tag line, then the details as the
// body. .TP takes the line right after it as the tag, so this order must hold.
QString manCommands()
{
    QString text;
    for (const JobDescriptor &job : jobCatalog()) {
        const QString words = roff(job.name());
        text += QStringLiteral(".TP\n");
        // .BI alternates bold and italic and joins its arguments without a gap, so the blank after
        // the command name sits inside the quotes.
        if (job.argumentNames().isEmpty())
            text += QStringLiteral(".B %1\n").arg(words);
        else
            text += QStringLiteral(".BI \"%1 \" \"%2\"\n").arg(words, QLatin1String(job.arguments));
        text += roff(QLatin1String(job.details)) + QLatin1Char('\n');
    }
    return text;
}

// The options a command takes beyond those every command takes.
QStringList ownOptions(const JobDescriptor &job)
{
    // A QMap iterates by key, so the options come out in the order of their flag values, whatever
    // their order here.
    static const QMap<unsigned, QString> names{
        {TakesReads, QStringLiteral("--reads")},
        {TakesMap, QStringLiteral("--map")},
        {TakesTruncate, QStringLiteral("--truncate")},
        {TakesLayoutFromChip, QStringLiteral("--layout-from-chip")},
        {TakesSkipBadBlocks, QStringLiteral("--skip-bad-blocks")},
        {TakesEcc, QStringLiteral("--ecc")},
        {TakesGrow, QStringLiteral("--grow")},
        {TakesPage, QStringLiteral("--page")},
    };
    QStringList own;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        if (job.options & it.key())
            own << it.value();
    return own;
}

// A name of several words is quoted so that bash reads it as one pattern; a single word stays
// bare.
QString shellWord(const QString &name)
{
    return name.contains(QLatin1Char(' ')) ? QLatin1Char('"') + name + QLatin1Char('"') : name;
}

// Walks the catalog once and gathers the five replacement texts, keyed by placeholder for
// convert(). Each job needs at least one word, since words.first() is read without a check.
QMap<QString, QString> completionWords()
{
    QStringList top;
    QMap<QString, QStringList> groups;
    QStringList fileCommands;
    QStringList firstWordFiles;
    QString options;
    QStringList anyOptions;
    for (const JobDescriptor &job : jobCatalog()) {
        const QStringList words = job.wordList();
        // Commands of one group share their first word, which is to be offered once.
        if (!top.contains(words.first()))
            top << words.first();
        if (words.size() > 1)
            groups[words.first()] << words.mid(1).join(QLatin1Char(' '));
        // A job counts as taking files when it has arguments and none of them is named VALUE.
        const bool files = !job.argumentNames().isEmpty() && !job.argumentNames().contains(QLatin1String("VALUE"));
        if (files && words.size() == 1)
            firstWordFiles << words.first();
        if (files)
            fileCommands << (words.size() == 1 ? words.first() + QStringLiteral("\\ *") : shellWord(job.name()));
        const QStringList own = ownOptions(job);
        for (const QString &option : own)
            if (!anyOptions.contains(option))
                anyOptions << option;
        // The blank before the star lets the command match with arguments after it, but not a
        // longer word that merely begins the same way.
        if (!own.isEmpty())
            options += QStringLiteral("            \"%1\" | \"%1 \"*) own=\"%2\" ;;\n").arg(job.name(), own.join(QLatin1Char(' ')));
    }
    // Before the command, any of them.
    options += QStringLiteral("            \"\") own=\"%1\" ;;\n").arg(anyOptions.join(QLatin1Char(' ')));
    QString groupCases;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
        groupCases += QStringLiteral("                %1) COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")) ;;\n")
                          .arg(it.key(), it.value().join(QLatin1Char(' ')));
    top << QStringLiteral("help");
    // Two keys include the newline because their values are whole lines that bring their own;
    // otherwise an empty line would remain after them.
    return {{QStringLiteral("@TOP_WORDS@"), top.join(QLatin1Char(' '))},
            {QStringLiteral("@GROUP_WORDS@\n"), groupCases},
            {QStringLiteral("@FILE_COMMANDS@"), fileCommands.join(QStringLiteral(" | "))},
            {QStringLiteral("@FIRST_WORD_FILES@"), firstWordFiles.join(QStringLiteral(" | "))},
            {QStringLiteral("@COMMAND_OPTIONS@\n"), options}};
}

// Fills one template. The replacements run in key order over the same text, and the output is
// opened only after each key was found, so a template without its marker leaves an existing output
// file as it was.
bool convert(const char *from, const char *to, const QMap<QString, QString> &replacements)
{
    QFile in(QString::fromLocal8Bit(from));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "CatalogDocs: cannot read %s\n", from);
        return false;
    }
    QString text = QString::fromUtf8(in.readAll());
    for (auto it = replacements.constBegin(); it != replacements.constEnd(); ++it) {
        if (!text.contains(it.key())) {
            std::fprintf(stderr, "CatalogDocs: %s holds no %s\n", from, qPrintable(it.key().trimmed()));
            return false;
        }
        text.replace(it.key(), it.value());
    }
    QFile out(QString::fromLocal8Bit(to));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "CatalogDocs: cannot write %s\n", to);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s man.in man.out bash.in bash.out\n", argv[0]);
        return 2;
    }
    // The key covers the whole marker line, newline included; manCommands() ends each entry with a
    // newline, so the text that follows still starts on its own line.
    const QMap<QString, QString> man{{QStringLiteral(".\\\" CATALOG-COMMANDS\n"), manCommands()}};
    // The completion is tried only after the man page succeeded. A failure of either gives status
    // 1, wrong usage 2.
    if (!convert(argv[1], argv[2], man) || !convert(argv[3], argv[4], completionWords()))
        return 1;
    return 0;
}
