// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "options/PresetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iterator>
#include <set>

namespace {

using K = OptionKey;

// Spansion S29GL128N: 16 MiB, 128 uniform 128 KiB blocks, 32-byte write buffer.
constexpr PresetStep S29GL128N[] = {
    {K::Double, 1}, {K::ByteSwap, 1}, {K::NorDeviceSize, 24}, {K::NorChipCount, 1},
    {K::NorRegion1BlockSize, 131072}, {K::NorRegion1BlockCount, 128}, {K::NorRegion2Enabled, 0},
    {K::NorRegion3Enabled, 0}, {K::NorRegion4Enabled, 0}, {K::NorWriteMethod, 0}, {K::NorBufferedMaxBytes, 5},
};

// Spansion S29GL128P and Macronix MX29GL128ELT2I: the same with a 64-byte buffer.
constexpr PresetStep S29GL128P[] = {
    {K::Double, 1}, {K::ByteSwap, 1}, {K::NorDeviceSize, 24}, {K::NorChipCount, 1},
    {K::NorRegion1BlockSize, 131072}, {K::NorRegion1BlockCount, 128}, {K::NorRegion2Enabled, 0},
    {K::NorRegion3Enabled, 0}, {K::NorRegion4Enabled, 0}, {K::NorWriteMethod, 0}, {K::NorBufferedMaxBytes, 6},
};

// Samsung K8Q2815UQB: two 8 MiB dies with boot blocks at both ends, single
// word programming.
constexpr PresetStep K8Q2815UQB[] = {
    {K::Double, 1}, {K::ByteSwap, 1}, {K::NorDeviceSize, 23}, {K::NorChipCount, 2},
    {K::NorRegion1BlockSize, 8192}, {K::NorRegion1BlockCount, 8}, {K::NorRegion2Enabled, 1},
    {K::NorRegion2BlockSize, 65536}, {K::NorRegion2BlockCount, 126}, {K::NorRegion3Enabled, 1},
    {K::NorRegion3BlockSize, 8192}, {K::NorRegion3BlockCount, 8}, {K::NorRegion4Enabled, 0},
    {K::NorWriteMethod, 1},
};

// Two Samsung K9F1G08U0A/B: 1024 blocks of 64 big pages each.
constexpr PresetStep DualK9F1G08[] = {
    {K::Double, 0}, {K::ByteSwap, 0}, {K::Nand1, 1}, {K::Nand1BigBlock, 1},
    {K::Nand1Raw, 1}, {K::Nand1BlockSize, 6}, {K::Nand1BlockCount, 10}, {K::Nand2, 1},
    {K::Nand2BigBlock, 1}, {K::Nand2Raw, 1}, {K::Nand2BlockSize, 6}, {K::Nand2BlockCount, 10},
};

// Hynix HY27US08281A: 1024 blocks of 32 small pages.
constexpr PresetStep HY27US08281A[] = {
    {K::Double, 0}, {K::ByteSwap, 0}, {K::Nand1, 1}, {K::Nand1BigBlock, 0},
    {K::Nand1Raw, 1}, {K::Nand1BlockSize, 5}, {K::Nand1BlockCount, 10}, {K::Nand2, 0},
};

const QString PresetsGroup = QStringLiteral("presets");
const QString NameKey = QStringLiteral("Name");

// Gives "presets/3" for 3. The path is relative to the group open in the store, so callers use it
// with no group open.
QString presetGroup(int number)
{
    return PresetsGroup + QLatin1Char('/') + QString::number(number);
}

// Only groups named exactly like the numbers this program writes are presets:
// reading "abc" or "007" as some number would make Save and Delete act on a
// different preset than the one shown.
bool presetNumber(const QString &group, int *number)
{
    bool ok = false;
    const int n = group.toInt(&ok, 10);
    // toInt() also accepts spellings such as "+5", which the comparison with the number's own text
    // rejects. "-1" would pass that comparison, so negatives need their own test; load() takes
    // them to mean no stored preset. On failure *number keeps its value.
    if (!ok || n < 0 || QString::number(n) != group)
        return false;
    *number = n;
    return true;
}

} // namespace

const QList<PredefinedPreset> &predefinedPresets()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The entries point at the step tables above rather than copying them, and two chips share one
    // table. QT_TRANSLATE_NOOP just marks a name for translation.
    static const QList<PredefinedPreset> presets = {
        {QT_TRANSLATE_NOOP("MainWindow", "Default settings"), nullptr, 0, true},
        {QT_TRANSLATE_NOOP("MainWindow", "NOR Spansion S29GL128N90TFIR2"), S29GL128N, std::size(S29GL128N), false},
        {QT_TRANSLATE_NOOP("MainWindow", "NOR Spansion S29GL128P90TFIR2"), S29GL128P, std::size(S29GL128P), false},
        {QT_TRANSLATE_NOOP("MainWindow", "NOR Macronix MX29GL128ELT2I-90G"), S29GL128P, std::size(S29GL128P), false},
        {QT_TRANSLATE_NOOP("MainWindow", "NOR Samsung K8Q2815UQB-PI4B"), K8Q2815UQB, std::size(K8Q2815UQB), false},
        {QT_TRANSLATE_NOOP("MainWindow", "Dual NAND Samsung K9F1G08U0A/B-PIB0"), DualK9F1G08, std::size(DualK9F1G08),
         false},
        {QT_TRANSLATE_NOOP("MainWindow", "NAND HYNIX HY27US08281A"), HY27US08281A, std::size(HY27US08281A), false},
    };
    return presets;
}

void applyPredefinedPreset(const PredefinedPreset &preset, OptionSet &set)
{
    // The "Default settings" entry has a null step pointer, so this branch has to return before
    // the steps are looked at.
    if (preset.allDefaults) {
        for (const OptionKeyInfo &info : OptionKeyTable)
            setOption(set, info.key, info.defaultValue);
        return;
    }
    // The order of the steps matters: changing Double clears ByteSwap, so the width comes first,
    // and region 3 can be turned on only once region 2 is. Fields without a step keep their value
    // unless a rule changes them.
    for (std::size_t i = 0; i < preset.stepCount; ++i)
        setOption(set, preset.steps[i].key, preset.steps[i].value);
}

namespace PresetStore {

QList<Entry> list(QSettings &settings)
{
    QList<Entry> entries;
    settings.beginGroup(PresetsGroup);
    // childGroups() answers for the open group, so the names come without "presets/", and the Name
    // key below is built relative to it. A preset without a stored name is still listed, with an
    // empty one.
    const QStringList groups = settings.childGroups();
    for (const QString &group : groups) {
        int number = 0;
        if (presetNumber(group, &number))
            entries.append({number, settings.value(group + QLatin1Char('/') + NameKey).toString()});
    }
    settings.endGroup();
    return entries;
}

int nextNumber(QSettings &settings)
{
    std::set<int> used;
    for (const Entry &entry : list(settings))
        used.insert(entry.number);
    int number = 0;
    // Finds the first gap: with 0, 1 and 3 in use the result is 2, and with no presets it is 0.
    // Groups that list() skips do not count as used.
    while (used.count(number))
        ++number;
    return number;
}

void load(QSettings &settings, int number, OptionSet &set)
{
    if (number >= 0)
        settings.beginGroup(presetGroup(number));
    for (const OptionKeyInfo &key : OptionKeyTable) {
        // An invalid QVariant is also what value() returns for a missing key, so the defaults for
        // a negative number and for an absent entry take the same path through optionFromStored().
        const QVariant stored = number >= 0 ? settings.value(QLatin1String(key.name)) : QVariant();
        // Each key passes the rules before the next is read.
        setOption(set, key.key, optionFromStored(key, stored));
    }
    // Has to mirror the condition of beginGroup(): an unmatched call would leave the store in the
    // wrong group for whoever uses it next.
    if (number >= 0)
        settings.endGroup();
}

void write(QSettings &settings, int number, const OptionSet &set)
{
    settings.beginGroup(presetGroup(number));
    for (const OptionKeyInfo &key : OptionKeyTable) {
        const int value = optionValue(set, key.key);
        // Check states are stored as booleans and the other kinds as integers. A changed key name
        // or type here has to match what load() and optionFromStored() read.
        if (key.kind == OptionKind::Check)
            settings.setValue(QLatin1String(key.name), value != 0);
        else
            settings.setValue(QLatin1String(key.name), value);
    }
    settings.endGroup();
}

int create(QSettings &settings, const QString &name, const OptionSet &set)
{
    // The number has to be taken before the name is stored, since that first entry makes the group
    // exist and its number used. The name is written apart because write() leaves it alone.
    const int number = nextNumber(settings);
    settings.setValue(presetGroup(number) + QLatin1Char('/') + NameKey, name);
    write(settings, number, set);
    settings.sync();
    return number;
}

void remove(QSettings &settings, int number)
{
    // Removing a group key takes the name and all options under it along, and the number becomes
    // free for nextNumber(). Preset 10 is not touched when 1 is removed.
    settings.remove(presetGroup(number));
    settings.sync();
}

} // namespace PresetStore

namespace PresetStore {

QStringList settingsFiles(const QString &organization, const QString &application)
{
    // Where the settings store keeps an organization's and an application's
    // files on this system: the user's configuration folder, then each
    // system-wide one.
    QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    // An unset and an empty variable both mean /etc/xdg. Skipping empty parts matters for a value
    // such as "/a::/b", where an empty folder would yield a path directly under the root.
    QString systemFolders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (systemFolders.isEmpty())
        systemFolders = QStringLiteral("/etc/xdg");
    folders += systemFolders.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList files;
    for (const QString &folder : folders) {
        // In each folder the application's own file comes before the one shared by the
        // organization. Paths are listed whether or not a file exists there.
        files << folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
        files << folder + QLatin1Char('/') + organization + QStringLiteral(".conf");
    }
    return files;
}

QString irregularSettingsFile(const QString &organization, const QString &application)
{
    for (const QString &file : settingsFiles(organization, application)) {
        const QFileInfo info(file);
        // A missing file is fine, as the store simply has nothing to read there. QFileInfo follows
        // symbolic links, so a link to a regular file passes, while a directory is reported like a
        // FIFO.
        if (info.exists() && !info.isFile())
            return file;
    }
    return {};
}

QString settingsFileProblem(const QString &organization, const QString &application)
{
    const QString file = irregularSettingsFile(organization, application);
    if (file.isEmpty())
        return {};
    return QStringLiteral("the settings file %1 is not a regular file").arg(QDir::toNativeSeparators(file));
}

QString keepSettingsOffIrregularFiles(const QString &organization, const QString &application)
{
    const QString file = irregularSettingsFile(organization, application);
    if (file.isEmpty())
        return {};
    // Lives until the process ends, as the stores pointed at it may.
    static QTemporaryDir *const empty = new QTemporaryDir;
    // setPath() affects only QSettings objects created afterwards, hence the call before the first
    // store. Both scopes are redirected because a user store also falls back to the system files.
    // Settings saved during such a run go to the temporary folder, not to the user's files.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, empty->path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, empty->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, empty->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, empty->path());
    return file;
}

} // namespace PresetStore
