/*
 * Supplies ready-made option sets for certain flash chips and turns stored preset values into
 * integers that a widget can take. Each chip set is a constant array of widget names and values,
 * which predefined() finds by its place in the preset list. toWidgetValue() works apart from
 * these: it takes the kind and default from a Key, sorts the stored value by its type and parses
 * text last. Neither function keeps any state or touches a widget.
 */
#include "ui/PresetTable.h"

#include <QString>

#include <iterator>
#include <limits>

namespace PresetTable {

namespace {

// Spansion S29GL128N: 16 MiB, 128 uniform 128 KiB blocks, 32-byte write buffer.
constexpr Step S29GL128N[] = {
    {"cboxDouble", 1}, {"cboxByteSwap", 1}, {"spNorDeviceSize", 24}, {"spNorChipCount", 1},
    {"spNorRegion1BlockSize", 131072}, {"spNorRegion1BlockCount", 128}, {"cboxNorRegion2", 0},
    {"cboxNorRegion3", 0}, {"cboxNorRegion4", 0}, {"cbNorWriteMethod", 0}, {"spNorBufferedMaxBytes", 5},
};

// Spansion S29GL128P and Macronix MX29GL128ELT2I: the same with a 64-byte buffer.
constexpr Step S29GL128P[] = {
    {"cboxDouble", 1}, {"cboxByteSwap", 1}, {"spNorDeviceSize", 24}, {"spNorChipCount", 1},
    {"spNorRegion1BlockSize", 131072}, {"spNorRegion1BlockCount", 128}, {"cboxNorRegion2", 0},
    {"cboxNorRegion3", 0}, {"cboxNorRegion4", 0}, {"cbNorWriteMethod", 0}, {"spNorBufferedMaxBytes", 6},
};

// Samsung K8Q2815UQB: two 8 MiB dies with boot blocks at both ends, single
// word programming.
constexpr Step K8Q2815UQB[] = {
    {"cboxDouble", 1}, {"cboxByteSwap", 1}, {"spNorDeviceSize", 23}, {"spNorChipCount", 2},
    {"spNorRegion1BlockSize", 8192}, {"spNorRegion1BlockCount", 8}, {"cboxNorRegion2", 1},
    {"spNorRegion2BlockSize", 65536}, {"spNorRegion2BlockCount", 126}, {"cboxNorRegion3", 1},
    {"spNorRegion3BlockSize", 8192}, {"spNorRegion3BlockCount", 8}, {"cboxNorRegion4", 0},
    {"cbNorWriteMethod", 1},
};

// Two Samsung K9F1G08U0A/B: 1024 blocks of 64 big pages each.
constexpr Step DualK9F1G08[] = {
    {"cboxDouble", 0}, {"cboxByteSwap", 0}, {"cboxNand1", 1}, {"cboxNand1BigBlock", 1},
    {"cboxNand1Raw", 1}, {"cbNand1PagesPerBlock", 6}, {"cbNand1BlockCount", 10}, {"cboxNand2", 1},
    {"cboxNand2BigBlock", 1}, {"cboxNand2Raw", 1}, {"cbNand2PagesPerBlock", 6}, {"cbNand2BlockCount", 10},
};

// Hynix HY27US08281A: 1024 blocks of 32 small pages.
constexpr Step HY27US08281A[] = {
    {"cboxDouble", 0}, {"cboxByteSwap", 0}, {"cboxNand1", 1}, {"cboxNand1BigBlock", 0},
    {"cboxNand1Raw", 1}, {"cbNand1PagesPerBlock", 5}, {"cbNand1BlockCount", 10}, {"cboxNand2", 0},
};

// Places 3 and 4 share one step array, so an edit to it changes both presets. The length is stored
// beside the pointer because the pointer alone does not carry it.
constexpr Predefined Presets[] = {
    {2, S29GL128N, int(std::size(S29GL128N))},
    {3, S29GL128P, int(std::size(S29GL128P))},
    {4, S29GL128P, int(std::size(S29GL128P))},
    {5, K8Q2815UQB, int(std::size(K8Q2815UQB))},
    {6, DualK9F1G08, int(std::size(DualK9F1G08))},
    {7, HY27US08281A, int(std::size(HY27US08281A))},
};

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a plain cast could turn it
// negative.
int clampToInt(qlonglong value)
{
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return int(value);
}

} // namespace

// Returns null for a place without a chip preset, such as 0 or 1. The result points into constant
// data and must not be freed.
const Predefined *predefined(int listIndex)
{
    for (const Predefined &preset : Presets)
        if (preset.listIndex == listIndex)
            return &preset;
    return nullptr;
}

int toWidgetValue(const Key &key, const QVariant &stored)
{
    // A key missing from the store arrives as an invalid variant.
    if (!stored.isValid())
        return key.defaultValue;

    switch (stored.typeId()) {
    case QMetaType::Bool:
        // A bool makes sense only for a check box; for an index or a spin box it counts as
        // damaged.
        return key.kind == Kind::Check ? int(stored.toBool()) : key.defaultValue;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Any number but 0 means checked, so a stored 7 gives 1.
        if (key.kind == Kind::Check)
            return stored.toLongLong() != 0 ? 1 : 0;
        return clampToInt(stored.toLongLong());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        break;
    default:
        return key.defaultValue;
    }

    // File-based stores hand everything back as text.
    const QString text = stored.toString().trimmed();
    // Other words fall through to the number parser, so that "1" and "0" work for check boxes too.
    if (key.kind == Kind::Check) {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return 0;
    }
    bool ok = false;
    // Decimal only: " 12 " gives 12 after trimming, while "0x10", "1.5" and empty text fail and
    // give the default. So does a number too long for 64 bits, which is not clamped.
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return key.kind == Kind::Check ? int(number != 0) : clampToInt(number);
    return key.defaultValue;
}

} // namespace PresetTable
