// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <optional>

// The option fields of the Common, NOR and NAND tabs by their settings keys:
// what a preset stores, what a front end may set by name. The order is the
// order in which presets are written and read; it matters when reading,
// because each field's rules run before the next key is applied (a NAND block
// count clears its custom range, "16 Bit" clears "Swap Bytes").
enum class OptionKey {
    Differential, Verify, AbortOnError, Double, ByteSwap, Period, Reads,
    NorDeviceSize, NorChipCount, NorRegion1BlockSize, NorRegion1BlockCount,
    NorRegion2Enabled, NorRegion2BlockSize, NorRegion2BlockCount,
    NorRegion3Enabled, NorRegion3BlockSize, NorRegion3BlockCount,
    NorRegion4Enabled, NorRegion4BlockSize, NorRegion4BlockCount,
    NorRangeStartEnabled, NorRangeStart, NorRangeEndEnabled, NorRangeEnd, NorRangeSync,
    NorWriteMethod, NorBufferedMaxBytes,
    Nand1, Nand1BlockSize, Nand1BlockCount, Nand1CustomRange, Nand1BlockStart, Nand1BlockEnd,
    Nand1BigBlock, Nand1Raw,
    Nand2, Nand2BlockSize, Nand2BlockCount, Nand2CustomRange, Nand2BlockStart, Nand2BlockEnd,
    Nand2BigBlock, Nand2Raw,
    NandSkipBadBlocks, NandVerifyEcc,
};

inline constexpr int OptionKeyCount = 45;

// How a field is held: a check state (0 or 1), a list index, or a number.
enum class OptionKind { Check, Index, Value };

struct OptionKeyInfo
{
    OptionKey key;
    const char *name;   // settings key inside "presets/<number>"
    const char *widget; // object name of the window's widget that shows it
    OptionKind kind;
    int defaultValue;
    // The values the field takes. For the NAND block range the upper end is
    // the chip's last block instead (see OptionSet).
    int minimum;
    int maximum;
};

inline constexpr int MaxIntOption = 2147483647;

inline constexpr std::array<OptionKeyInfo, OptionKeyCount> OptionKeyTable{{
    {OptionKey::Differential, "Differential", "cboxDifferential", OptionKind::Check, 1, 0, 1},
    {OptionKey::Verify, "Verify", "cboxVerify", OptionKind::Check, 1, 0, 1},
    {OptionKey::AbortOnError, "AbortOnError", "cboxAbortOnError", OptionKind::Check, 0, 0, 1},
    {OptionKey::Double, "Double", "cboxDouble", OptionKind::Check, 1, 0, 1},
    {OptionKey::ByteSwap, "ByteSwap", "cboxByteSwap", OptionKind::Check, 0, 0, 1},
    {OptionKey::Period, "Period", "cbPeriod", OptionKind::Index, 5, 0, 15},
    {OptionKey::Reads, "Reads", "spReads", OptionKind::Value, 1, 1, 9},
    {OptionKey::NorDeviceSize, "NorDeviceSize", "spNorDeviceSize", OptionKind::Value, 20, 0, 24},
    {OptionKey::NorChipCount, "NorChipCount", "spNorChipCount", OptionKind::Value, 1, 0, 32},
    {OptionKey::NorRegion1BlockSize, "NorRegion1BlockSize", "spNorRegion1BlockSize", OptionKind::Value, 131072, 0, 16777216},
    {OptionKey::NorRegion1BlockCount, "NorRegion1BlockCount", "spNorRegion1BlockCount", OptionKind::Value, 8, 1, 65536},
    {OptionKey::NorRegion2Enabled, "NorRegion2Enabled", "cboxNorRegion2", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorRegion2BlockSize, "NorRegion2BlockSize", "spNorRegion2BlockSize", OptionKind::Value, 0, 0, 16777216},
    {OptionKey::NorRegion2BlockCount, "NorRegion2BlockCount", "spNorRegion2BlockCount", OptionKind::Value, 1, 1, 65536},
    {OptionKey::NorRegion3Enabled, "NorRegion3Enabled", "cboxNorRegion3", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorRegion3BlockSize, "NorRegion3BlockSize", "spNorRegion3BlockSize", OptionKind::Value, 0, 0, 16777216},
    {OptionKey::NorRegion3BlockCount, "NorRegion3BlockCount", "spNorRegion3BlockCount", OptionKind::Value, 1, 1, 65536},
    {OptionKey::NorRegion4Enabled, "NorRegion4Enabled", "cboxNorRegion4", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorRegion4BlockSize, "NorRegion4BlockSize", "spNorRegion4BlockSize", OptionKind::Value, 0, 0, 16777216},
    {OptionKey::NorRegion4BlockCount, "NorRegion4BlockCount", "spNorRegion4BlockCount", OptionKind::Value, 1, 1, 65536},
    {OptionKey::NorRangeStartEnabled, "NorRangeStartEnabled", "cboxNorRangeStart", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorRangeStart, "NorRangeStart", "spNorRangeStart", OptionKind::Value, 0, 0, MaxIntOption},
    {OptionKey::NorRangeEndEnabled, "NorRangeEndEnabled", "cboxNorRangeEnd", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorRangeEnd, "NorRangeEnd", "spNorRangeEnd", OptionKind::Value, 0, 0, MaxIntOption},
    {OptionKey::NorRangeSync, "NorRangeSync", "cboxNorRangeSync", OptionKind::Check, 0, 0, 1},
    {OptionKey::NorWriteMethod, "NorWriteMethod", "cbNorWriteMethod", OptionKind::Index, 0, 0, 2},
    {OptionKey::NorBufferedMaxBytes, "NorBufferedMaxBytes", "spNorBufferedMaxBytes", OptionKind::Value, 6, 0, 10},
    {OptionKey::Nand1, "Nand1", "cboxNand1", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand1BlockSize, "Nand1BlockSize", "cbNand1PagesPerBlock", OptionKind::Index, 0, 0, 22},
    {OptionKey::Nand1BlockCount, "Nand1BlockCount", "cbNand1BlockCount", OptionKind::Index, 0, 0, 22},
    {OptionKey::Nand1CustomRange, "Nand1CustomRange", "cboxNand1CustomRange", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand1BlockStart, "Nand1BlockStart", "cbNand1BlockStart", OptionKind::Index, 0, 0, 4194303},
    {OptionKey::Nand1BlockEnd, "Nand1BlockEnd", "cbNand1BlockEnd", OptionKind::Index, 0, 0, 4194303},
    {OptionKey::Nand1BigBlock, "Nand1BigBlock", "cboxNand1BigBlock", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand1Raw, "Nand1Raw", "cboxNand1Raw", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand2, "Nand2", "cboxNand2", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand2BlockSize, "Nand2BlockSize", "cbNand2PagesPerBlock", OptionKind::Index, 0, 0, 22},
    {OptionKey::Nand2BlockCount, "Nand2BlockCount", "cbNand2BlockCount", OptionKind::Index, 0, 0, 22},
    {OptionKey::Nand2CustomRange, "Nand2CustomRange", "cboxNand2CustomRange", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand2BlockStart, "Nand2BlockStart", "cbNand2BlockStart", OptionKind::Index, 0, 0, 4194303},
    {OptionKey::Nand2BlockEnd, "Nand2BlockEnd", "cbNand2BlockEnd", OptionKind::Index, 0, 0, 4194303},
    {OptionKey::Nand2BigBlock, "Nand2BigBlock", "cboxNand2BigBlock", OptionKind::Check, 0, 0, 1},
    {OptionKey::Nand2Raw, "Nand2Raw", "cboxNand2Raw", OptionKind::Check, 0, 0, 1},
    {OptionKey::NandSkipBadBlocks, "NandSkipBadBlocks", "cboxNandSkipBadBlocks", OptionKind::Check, 0, 0, 1},
    {OptionKey::NandVerifyEcc, "NandVerifyEcc", "cboxNandVerifyEcc", OptionKind::Check, 0, 0, 1},
}};

inline constexpr const OptionKeyInfo &optionKeyInfo(OptionKey key)
{
    return OptionKeyTable[static_cast<std::size_t>(key)];
}

// The key of that settings name (exact spelling), if there is one.
std::optional<OptionKey> optionKeyNamed(QStringView name);

// A stored value as the field's integer, or the key's default when the store
// holds something that is no such value (hand-edited or damaged). Numbers
// beyond int are clamped; setOption() brings them into the field's range.
int optionFromStored(const OptionKeyInfo &key, const QVariant &stored);

// A value as typed by a user: "true"/"false"/"1"/"0" for check fields, a
// number as parseSize reads it (0 to the largest int) for the others.
// Nothing when the text is no such value, and then *whyNot (when given) says
// why; the field's own range is not checked here.
std::optional<int> parseOptionValue(const OptionKeyInfo &key, QStringView text, QString *whyNot = nullptr);
