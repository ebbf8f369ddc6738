/*
 * Looks up option keys by name and turns stored or typed values into the int that an option holds.
 * The two converters differ in strictness. optionFromStored() always yields a value, falling back
 * to the default or clamping, while parseOptionValue() rejects what it cannot represent, so its
 * caller can tell bad input from a real value.
 */
#include "jobs/OptionKeys.h"

#include <limits>

namespace {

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
    // Runs at compile time through the static_assert, so a misplaced table row stops the build
    // instead of returning another key's data.
    for (std::size_t i = 0; i < OptionKeyTable.size(); ++i)
        if (static_cast<std::size_t>(OptionKeyTable[i].key) != i)
            return false;
    return true;
}
static_assert(tableFollowsEnum(), "OptionKeyTable must list the keys in enum order");

} // namespace

std::optional<OptionKey> optionKeyNamed(QStringView name)
{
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
        // A stored bool fits only a Check option; for other kinds the default is used rather than
        // 0 or 1.
        return key.kind == OptionKind::Check ? int(stored.toBool()) : key.defaultValue;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        if (key.kind == OptionKind::Check)
            return stored.toLongLong() != 0 ? 1 : 0;
        // An out-of-range number is pulled to the nearest int: 5000000000 becomes 2147483647.
        return clampToInt(stored.toLongLong());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        break;
    default:
        return key.defaultValue;
    }

    // File-based stores hand everything back as text.
    const QString text = stored.toString().trimmed();
    if (key.kind == OptionKind::Check) {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return 0;
    }
    bool ok = false;
    // Only decimal text is read here, so a stored "0x10" falls through to the default, though
    // parseOptionValue() accepts it as 16.
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return key.kind == OptionKind::Check ? int(number != 0) : clampToInt(number);
    return key.defaultValue;
}

std::optional<int> parseOptionValue(const OptionKeyInfo &key, QStringView text)
{
    const QStringView t = text.trimmed();
    if (key.kind == OptionKind::Check) {
        // Unlike the stored form, this match is case-sensitive and takes no other numbers: "True"
        // and "2" are both rejected.
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return 1;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return 0;
        return std::nullopt;
    }
    bool ok = false;
    qlonglong number = 0;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        const QStringView digits = t.mid(2);
        // toLongLong would take a sign after the prefix; a hex value has none.
        if (digits.isEmpty() || digits.startsWith(u'-') || digits.startsWith(u'+'))
            return std::nullopt;
        number = digits.toLongLong(&ok, 16);
    } else {
        number = t.toLongLong(&ok, 10);
    }
    // "0x1F" gives 31, but "0xFFFFFFFF" is 4294967295, above the int maximum, and is rejected
    // rather than wrapped to -1.
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}
