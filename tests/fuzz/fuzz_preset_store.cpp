// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Preset loading from a damaged settings store: the store's file holds
// arbitrary text. Listing and loading never crash, every field ends inside
// the range its widget can show, and a loaded preset written back and loaded
// again gives the same options.

#include "options/OptionKeys.h"
#include "options/OptionSet.h"
#include "options/PresetStore.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void checkRanges(const OptionSet &set)
{
    for (const OptionKeyInfo &key : OptionKeyTable) {
        // Without a custom range a NAND chip's range list is empty: the range
        // is the whole chip (checked below).
        const int maximum = optionMaximum(set, key.key);
        if (maximum < optionMinimum(set, key.key))
            continue;
        const int value = optionValue(set, key.key);
        FUZZ_CHECK(value >= optionMinimum(set, key.key));
        FUZZ_CHECK(value <= maximum);
    }
    for (int i = 0; i < 2; ++i) {
        const NandChipParams &chip = set.nand.chip[i];
        FUZZ_CHECK(chip.blockStart <= chip.blockEnd);
        FUZZ_CHECK(chip.blockEnd < chip.blockCount);
        if (!set.nandCustomRange[i])
            FUZZ_CHECK(chip.blockStart == 0 && chip.blockEnd == chip.blockCount - 1);
    }
}

bool sameOptions(const OptionSet &a, const OptionSet &b)
{
    for (const OptionKeyInfo &key : OptionKeyTable)
        if (optionValue(a, key.key) != optionValue(b, key.key))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A new file each time: QSettings caches what it parsed per file name.
    static unsigned serial = 0;
    const QString path = folder().filePath(QStringLiteral("store-%1.ini").arg(++serial));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }

    QList<int> numbers{-1, 0, 1};
    {
        QSettings store(path, QSettings::IniFormat);
        for (const PresetStore::Entry &entry : PresetStore::list(store))
            numbers << entry.number;
        FUZZ_CHECK(PresetStore::nextNumber(store) >= 0);
    }
    const QString copyPath = path + QStringLiteral(".copy");
    for (int number : numbers) {
        OptionSet loaded = defaultOptionSet();
        {
            QSettings store(path, QSettings::IniFormat);
            PresetStore::load(store, number, loaded);
        }
        checkRanges(loaded);

        OptionSet again = defaultOptionSet();
        {
            QSettings copy(copyPath, QSettings::IniFormat);
            PresetStore::write(copy, 0, loaded);
            PresetStore::load(copy, 0, again);
        }
        FUZZ_CHECK(sameOptions(loaded, again));
        QFile::remove(copyPath);
    }
    QFile::remove(path);
    return 0;
}
