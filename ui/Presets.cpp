// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Presets: named sets of every option field, kept in the settings store under
// "presets/<number>", plus the predefined chip presets. A preset changes the
// option set key by key through the same rules as user input; the tabs then
// show the result.
#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/DialogService.h"
#include "options/PresetStore.h"

#include <QSettings>
#include <QSignalBlocker>

namespace {

constexpr int NoPreset = -1;

} // namespace

void MainWindow::loadPreset(int number)
{
    PresetStore::load(*settings, number, options);
    refreshTabs();
}

void MainWindow::writePreset(int number)
{
    PresetStore::write(*settings, number, options);
}

void MainWindow::fillPresetList()
{
    QComboBox *list = ui->cbPresets;
    list->addItem(tr("--- Predefined ---"), NoPreset);
    for (const PredefinedPreset &preset : predefinedPresets())
        list->addItem(tr(preset.name), NoPreset);
    list->addItem(tr("--- User defined ---"), NoPreset);
    list->insertSeparator(list->count());

    for (const PresetStore::Entry &entry : PresetStore::list(*settings))
        list->addItem(entry.name, entry.number);

    list->setCurrentIndex(1);
}

int MainWindow::nextPresetNumber()
{
    return PresetStore::nextNumber(*settings);
}

int MainWindow::createPreset(const QString &name)
{
    return PresetStore::create(*settings, name, options);
}

void MainWindow::removePreset(int number)
{
    PresetStore::remove(*settings, number);
}

int MainWindow::selectedPresetNumber() const
{
    // The separator carries no data at all: it is no preset either.
    const QVariant data = ui->cbPresets->currentData();
    return data.isValid() ? data.toInt() : NoPreset;
}

bool MainWindow::presetUnchanged() const
{
    for (const OptionKeyInfo &key : OptionKeyTable)
        if (optionValue(options, key.key) != optionValue(presetBaseline, key.key))
            return false;
    return true;
}

void MainWindow::on_cbPresets_currentIndexChanged(int index)
{
    if (index < 1)
        return;
    // Edits made since a stored preset was chosen or saved are not dropped
    // without a word.
    const QVariant previous = presetIndex >= 1 ? ui->cbPresets->itemData(presetIndex) : QVariant();
    if (previous.isValid() && previous.toInt() != NoPreset && index != presetIndex && !presetUnchanged()
        && !dialogs->question(this, applicationName(),
                              tr("The settings were changed since the preset \"%1\" was chosen or saved. Switch to "
                                 "\"%2\" and drop the changes?")
                                  .arg(ui->cbPresets->itemText(presetIndex), ui->cbPresets->itemText(index)))) {
        const QSignalBlocker blocker(ui->cbPresets);
        ui->cbPresets->setCurrentIndex(presetIndex);
        return;
    }
    presetIndex = index;
    const int number = selectedPresetNumber();
    if (number != NoPreset) {
        loadPreset(number);
        presetBaseline = options;
        ui->btnPresetSave->setEnabled(true);
        ui->btnPresetDelete->setEnabled(true);
        return;
    }
    ui->btnPresetSave->setEnabled(false);
    ui->btnPresetDelete->setEnabled(false);
    // Entries 1 .. n are the predefined presets, "Default settings" first.
    const QList<PredefinedPreset> &predefined = predefinedPresets();
    if (index <= predefined.size()) {
        applyPredefinedPreset(predefined[index - 1], options);
        refreshTabs();
    }
    presetBaseline = options;
}

void MainWindow::on_btnPresetNew_clicked()
{
    bool accepted = false;
    const QString name = dialogs->getText(this, applicationName(), tr("Name for preset:"), QString(), &accepted);
    if (!accepted || name.isEmpty())
        return;
    // One name, one preset: --preset and the list pick presets by name.
    for (const PredefinedPreset &preset : predefinedPresets()) {
        if (name == QLatin1String(preset.name) || name == tr(preset.name)) {
            showError(tr("\"%1\" is the name of a predefined preset; choose another name.").arg(name));
            return;
        }
    }
    for (int i = 0; i < ui->cbPresets->count(); ++i) {
        const QVariant data = ui->cbPresets->itemData(i);
        if (!data.isValid() || data.toInt() == NoPreset || ui->cbPresets->itemText(i) != name)
            continue;
        if (!confirmDestruction(tr("A preset named \"%1\" exists already. Save the current settings over it?").arg(name)))
            return;
        writePreset(data.toInt());
        settings->sync();
        presetBaseline = options;
        ui->cbPresets->setCurrentIndex(i);
        return;
    }
    const int number = createPreset(name);
    // The new preset holds the options as they are: nothing is dropped.
    presetBaseline = options;
    ui->cbPresets->addItem(name, number);
    ui->cbPresets->setCurrentIndex(ui->cbPresets->count() - 1);
}

void MainWindow::on_btnPresetSave_clicked()
{
    if (ui->cbPresets->currentIndex() <= 0)
        return;
    const int number = selectedPresetNumber();
    if (number == NoPreset)
        return;
    writePreset(number);
    settings->sync();
    presetBaseline = options;
}

void MainWindow::on_btnPresetDelete_clicked()
{
    const int index = ui->cbPresets->currentIndex();
    if (index < 1)
        return;
    const int number = selectedPresetNumber();
    if (number == NoPreset)
        return;
    if (!confirmDestruction(tr("Delete the preset \"%1\"?").arg(ui->cbPresets->itemText(index))))
        return;
    removePreset(number);
    // The list then selects a neighbour, which is handled like any selection;
    // the deleted preset's edits are gone with it.
    presetBaseline = options;
    presetIndex = -1;
    ui->cbPresets->removeItem(index);
}
