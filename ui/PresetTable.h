#pragma once

#include <QVariant>

#include <array>

// What a preset holds: one settings key per option widget, in the order the
// keys are written and read. The order matters when loading, because each
// widget's slot runs before the next key is read and may change later widgets
// (a NAND block count clears its custom range, "16 Bit" clears "Swap Bytes").
namespace PresetTable {

enum class Kind { Check, Index, Value }; // check box, combo box index, spin box value

struct Key
{
    const char *name;   // settings key inside "presets/<number>"
    const char *widget; // object name of the widget it mirrors
    Kind kind;
    int defaultValue;   // check boxes: 0 or 1
};

inline constexpr std::array<Key, 42> Keys{{
    {"Differential", "cboxDifferential", Kind::Check, 1},
    {"Verify", "cboxVerify", Kind::Check, 1},
    {"AbortOnError", "cboxAbortOnError", Kind::Check, 0},
    {"Double", "cboxDouble", Kind::Check, 1},
    {"ByteSwap", "cboxByteSwap", Kind::Check, 0},
    {"Period", "cbPeriod", Kind::Index, 5},
    {"NorDeviceSize", "spNorDeviceSize", Kind::Value, 20},
    {"NorChipCount", "spNorChipCount", Kind::Value, 1},
    {"NorRegion1BlockSize", "spNorRegion1BlockSize", Kind::Value, 131072},
    {"NorRegion1BlockCount", "spNorRegion1BlockCount", Kind::Value, 8},
    {"NorRegion2Enabled", "cboxNorRegion2", Kind::Check, 0},
    {"NorRegion2BlockSize", "spNorRegion2BlockSize", Kind::Value, 0},
    {"NorRegion2BlockCount", "spNorRegion2BlockCount", Kind::Value, 1},
    {"NorRegion3Enabled", "cboxNorRegion3", Kind::Check, 0},
    {"NorRegion3BlockSize", "spNorRegion3BlockSize", Kind::Value, 0},
    {"NorRegion3BlockCount", "spNorRegion3BlockCount", Kind::Value, 1},
    {"NorRegion4Enabled", "cboxNorRegion4", Kind::Check, 0},
    {"NorRegion4BlockSize", "spNorRegion4BlockSize", Kind::Value, 0},
    {"NorRegion4BlockCount", "spNorRegion4BlockCount", Kind::Value, 1},
    {"NorRangeStartEnabled", "cboxNorRangeStart", Kind::Check, 0},
    {"NorRangeStart", "spNorRangeStart", Kind::Value, 0},
    {"NorRangeEndEnabled", "cboxNorRangeEnd", Kind::Check, 0},
    {"NorRangeEnd", "spNorRangeEnd", Kind::Value, 0},
    {"NorRangeSync", "cboxNorRangeSync", Kind::Check, 0},
    {"NorWriteMethod", "cbNorWriteMethod", Kind::Index, 0},
    {"NorBufferedMaxBytes", "spNorBufferedMaxBytes", Kind::Value, 6},
    {"Nand1", "cboxNand1", Kind::Check, 0},
    {"Nand1BlockSize", "cbNand1PagesPerBlock", Kind::Index, 0},
    {"Nand1BlockCount", "cbNand1BlockCount", Kind::Index, 0},
    {"Nand1CustomRange", "cboxNand1CustomRange", Kind::Check, 0},
    {"Nand1BlockStart", "cbNand1BlockStart", Kind::Index, 0},
    {"Nand1BlockEnd", "cbNand1BlockEnd", Kind::Index, 0},
    {"Nand1BigBlock", "cboxNand1BigBlock", Kind::Check, 0},
    {"Nand1Raw", "cboxNand1Raw", Kind::Check, 0},
    {"Nand2", "cboxNand2", Kind::Check, 0},
    {"Nand2BlockSize", "cbNand2PagesPerBlock", Kind::Index, 0},
    {"Nand2BlockCount", "cbNand2BlockCount", Kind::Index, 0},
    {"Nand2CustomRange", "cboxNand2CustomRange", Kind::Check, 0},
    {"Nand2BlockStart", "cbNand2BlockStart", Kind::Index, 0},
    {"Nand2BlockEnd", "cbNand2BlockEnd", Kind::Index, 0},
    {"Nand2BigBlock", "cboxNand2BigBlock", Kind::Check, 0},
    {"Nand2Raw", "cboxNand2Raw", Kind::Check, 0},
}};

// One widget change of a predefined preset.
struct Step
{
    const char *widget;
    int value; // check state (0 or 1), combo box index or spin box value
};

struct Predefined
{
    int listIndex; // its place in the preset list
    const Step *steps;
    int stepCount;
};

// The predefined chip presets, each touching only the widgets it lists.
const Predefined *predefined(int listIndex);

// A stored value as the widget's integer, or the key's default when the store
// holds something that is no such value (hand-edited or damaged). Numbers
// beyond int are clamped; widgets clamp further to their own ranges.
int toWidgetValue(const Key &key, const QVariant &stored);

} // namespace PresetTable
