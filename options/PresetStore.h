// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "options/OptionSet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

class QSettings;

// One field change of a predefined preset.
struct PresetStep
{
    OptionKey key;
    int value;
};

// A preset that comes with the program. "Default settings" sets every key to
// its default; the chip presets change only the fields they list, in order.
struct PredefinedPreset
{
    const char *name; // untranslated; translated in the context "MainWindow"
    const PresetStep *steps;
    std::size_t stepCount;
    bool allDefaults;
};

// The predefined presets in the order the window lists them, "Default
// settings" first.
const QList<PredefinedPreset> &predefinedPresets();

// Applies a predefined preset to the set.
void applyPredefinedPreset(const PredefinedPreset &preset, OptionSet &set);

// The user presets in the settings store: group "presets", one subgroup per
// preset named by its number in decimal, holding "Name" and the option keys.
namespace PresetStore {

struct Entry
{
    int number;
    QString name;
};

// The stored presets in the store's order (text order: "10" before "2").
// Groups not named exactly like a number this program writes are no presets.
QList<Entry> list(QSettings &settings);

// The smallest number no stored group uses (numbers freed by removal come
// back).
int nextNumber(QSettings &settings);

// Reads preset `number` into the set key by key, each through the set's rules;
// a missing or damaged value takes the key's default. A number below 0 is
// never stored: every key then takes its default.
void load(QSettings &settings, int number, OptionSet &set);

// Writes every option key of the set into preset `number`; "Name" stays.
void write(QSettings &settings, int number, const OptionSet &set);

// Stores a new preset under nextNumber() and returns that number.
int create(QSettings &settings, const QString &name, const OptionSet &set);

void remove(QSettings &settings, int number);

// The files a settings store of `organization` and `application` reads on
// this system, the user's own first.
QStringList settingsFiles(const QString &organization, const QString &application);

// The first of those files that exists but is no regular file (a FIFO, a
// device, a socket), on which reading would wait for a writer or never end;
// empty when there is none. Asks the file system only, never opens.
QString irregularSettingsFile(const QString &organization, const QString &application);

// Why those files cannot be read (irregularSettingsFile() in words), or
// empty when they can.
QString settingsFileProblem(const QString &organization, const QString &application);

// To be called before the first settings store of the process is made, by the
// window and the command line alike: when irregularSettingsFile() finds a
// file, every settings store of this process is pointed at an empty folder
// of its own for the rest of the run, so that no read ever waits on that
// file. Returns that file (empty when the stores were left as they are).
QString keepSettingsOffIrregularFiles(const QString &organization, const QString &application);

} // namespace PresetStore
