/*
 * Reads typed numbers: hexadecimal after "0x" or "0X", binary after a small "b", otherwise
 * decimal; unreadable or too large text gives 0.
 */
#include "tools/NumberEntry.h"

std::uint32_t ParseNumberEntry(const QString &text)
{
    int base = 10;
    QString digits = text;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = text.mid(2);
    } else if (text.startsWith(QLatin1Char('b'))) {
        base = 2;
        digits = text.mid(1);
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    return ok ? value : 0;
}
