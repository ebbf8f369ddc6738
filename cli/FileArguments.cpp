// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/FileArguments.h"

#include "cli/CliOptions.h"
#include "files/JobFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

namespace {

// Looks a message up in the "ostwand-cli" context. QT_TRANSLATE_NOOP around the literals only
// marks them for extraction, so both must name the same context.
QString text(const char *source)
{
    return QCoreApplication::translate("ostwand-cli", source);
}

// A part file at the name that is neither a file nor a link: an output would
// be refused there, so it is refused at the start.
bool irregularPart(const QString &path)
{
    // lstat looks at the name itself and does not follow a link, so a link counts as a link
    // wherever it leads. A name that does not exist makes lstat fail, which gives false.
    struct stat info = {};
    const QByteArray part = QFile::encodeName(OutputFile::partPathOf(path));
    return ::lstat(part.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

QString refusal(const QString &path, const QString &reason)
{
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the path is not
    // mistaken for the reason's place.
    return text(QT_TRANSLATE_NOOP("ostwand-cli", "--map: failed to write %1: %2")).arg(path, reason);
}

} // namespace

QString unrepresentableArgument(int argc, char *argv[])
{
    // Starts at 1: argv[0] is the program's own name, not something the user passes as a file.
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // Decoding puts a replacement character where bytes are not valid, and encoding that gives
        // other bytes, so the comparison fails.
        if (QFile::encodeName(QFile::decodeName(bytes)) == bytes)
            continue;
        // The bytes are filled in last, so a percent sign in them is not taken as a marker.
        return text(QT_TRANSLATE_NOOP("ostwand-cli",
                                      "argument %1 (\"%2\") is not valid in the system's encoding (UTF-8), so "
                                      "the file it names cannot be told from another; rename the file"))
            .arg(i)
            .arg(printableBytes(bytes));
    }
    return {};
}

QString irregularMapFile(const Invocation &invocation)
{
    const QString &path = invocation.mapFile;
    // No --map, so there is no picture to check.
    if (path.isEmpty())
        return {};
    const QString reason = notRegularFileReason(path);
    if (!reason.isEmpty())
        return refusal(path, reason);
    // The message names the part file here, since that is the name in the way and the user did not
    // type it.
    if (irregularPart(path))
        return refusal(OutputFile::partPathOf(path), notRegularFileReason(OutputFile::partPathOf(path)));
    return {};
}

// Works on UTF-16 units. Surrogates are not in the tested ranges, so characters beyond U+FFFF pass
// through whole.
QString printableText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Besides the ASCII controls this takes U+0080 to U+009F and the line and paragraph
        // separators U+2028 and U+2029.
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
        if (!control) {
            shown += c;
            continue;
        }
        switch (u) {
        case '\n': shown += QLatin1String("\\n"); break;
        case '\r': shown += QLatin1String("\\r"); break;
        case '\t': shown += QLatin1String("\\t"); break;
        default:
            shown += u < 0x100 ? QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        }
    }
    return shown;
}

QString printableBytes(const QByteArray &bytes)
{
    QString shown;
    qsizetype i = 0;
    // Each pass consumes at least one byte, so the loop ends. The bytes 61 C3 A9 FF 62 give "aé",
    // then \xff, then "b".
    while (i < bytes.size()) {
        // The longest run that decodes cleanly, then the byte that does not.
        qsizetype end = i;
        while (end < bytes.size()) {
            const unsigned char b = static_cast<unsigned char>(bytes[end]);
            // The lead byte tells the length of the sequence; 0 stands for a byte that cannot
            // start one, such as a lone continuation byte.
            const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
            // A sequence cut off by the end of the input stops the run too, so its lead byte is
            // shown as an escape.
            if (length == 0 || end + length > bytes.size())
                break;
            // The length alone proves little: the round trip also rejects wrong continuation bytes
            // and overlong forms.
            const QByteArray one = bytes.mid(end, length);
            if (QFile::encodeName(QFile::decodeName(one)) != one)
                break;
            end += length;
        }
        // Valid UTF-8 can still hold control characters, so the run goes through printableText as
        // well.
        shown += printableText(QString::fromUtf8(bytes.mid(i, end - i)));
        if (end < bytes.size()) {
            shown += QStringLiteral("\\x%1").arg(unsigned(static_cast<unsigned char>(bytes[end])), 2, 16,
                                                  QLatin1Char('0'));
            ++end;
        }
        i = end;
    }
    return shown;
}
