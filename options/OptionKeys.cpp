// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/OptionKeys.h"

#include "options/SizeText.h"

#include <limits>

namespace {

// Saturates instead of wrapping: 4294967296 becomes 2147483647, where a plain cast would give 0.
int clampToInt(qlonglong value)
{
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return int(value);
}

// The table's order is the enum's: optionKeyInfo() indexes by the enum.
constexpr bool tableFollowsEnum()
{
    for (std::size_t i = 0; i < OptionKeyTable.size(); ++i)
        if (static_cast<std::size_t>(OptionKeyTable[i].key) != i)
            return false;
    return true;
}
static_assert(tableFollowsEnum(), "OptionKeyTable must list the keys in enum order");

} // namespace

std::optional<OptionKey> optionKeyNamed(QStringView name)
{
    // The comparison is case-sensitive, so "verify" does not find "Verify".
    for (const OptionKeyInfo &info : OptionKeyTable)
        if (name == QLatin1String(info.name))
            return info.key;
    return std::nullopt;
}

int optionFromStored(const OptionKeyInfo &key, const QVariant &stored)
{
    if (!stored.isValid())
        return key.defaultValue;

    switch (stored.typeId()) {
    case QMetaType::Bool:
        // A stored bool fits check fields only: true under Period gives its default 5, not index
        // 1.
        return key.kind == OptionKind::Check ? int(stored.toBool()) : key.defaultValue;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Any nonzero number means checked, so -3 gives 1 and needs no clamping.
        if (key.kind == OptionKind::Check)
            return stored.toLongLong() != 0 ? 1 : 0;
        return clampToInt(stored.toLongLong());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        break;
    // Other types are not converted: a double 2.0 gives the default, although the text "2" would
    // be read as a number.
    default:
        return key.defaultValue;
    }

    // File-based stores hand everything back as text.
    const QString text = stored.toString().trimmed();
    // A check field whose text is neither word goes on to the number reading below: "2" gives 1,
    // "yes" gives the default. For other kinds "true" is no number and gives the default too.
    if (key.kind == OptionKind::Check) {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return 0;
    }
    bool ok = false;
    // Reads base 10 only, so "0x10" and empty text leave ok false and end in the default.
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return key.kind == OptionKind::Check ? int(number != 0) : clampToInt(number);
    return key.defaultValue;
}

std::optional<int> parseOptionValue(const OptionKeyInfo &key, QStringView text, QString *whyNot)
{
    // Stricter than optionFromStored(): the words must be lower case and the only numbers are 0
    // and 1, so "TRUE" and "2" are refused rather than read as checked.
    if (key.kind == OptionKind::Check) {
        const QStringView t = text.trimmed();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return 1;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return 0;
        if (whyNot)
            *whyNot = QStringLiteral("\"%1\" is no boolean (true, false, 1 or 0)").arg(t);
        return std::nullopt;
    }
    // The cast to int at the end relies on the upper bound passed here.
    const NumberReading reading = parseSize(text, 0, quint64(std::numeric_limits<int>::max()));
    if (!reading.ok()) {
        if (whyNot)
            *whyNot = numberRefusal(reading);
        return std::nullopt;
    }
    return int(reading.value);
}
