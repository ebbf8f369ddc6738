// Presets: named sets of every option field, kept in the settings store under
// "presets/<number>", plus the predefined chip presets. Presets only move
// values into the widgets; the parameter records follow through the widgets'
// own slots, exactly as with user input.
#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/DialogService.h"
#include "ui/PresetTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QSpinBox>

#include <set>

namespace {

const QString PresetsGroup = QStringLiteral("presets");
const QString NameKey = QStringLiteral("Name");
constexpr int NoPreset = -1;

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
    if (!ok || n < 0 || QString::number(n) != group)
        return false;
    *number = n;
    return true;
}

} // namespace

void MainWindow::setOptionWidget(const char *objectName, int value, int fallback)
{
    QWidget *widget = findChild<QWidget *>(QLatin1String(objectName));
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        box->setChecked(value != 0);
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->setValue(value); // clamps to the box's range
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // An index names an item; one beyond the list has no nearest meaning.
        if (value < 0 || value >= combo->count())
            value = fallback;
        if (value >= 0 && value < combo->count())
            combo->setCurrentIndex(value);
    }
}

void MainWindow::loadPreset(int number)
{
    // Numbers below 0 are never stored: every key takes its default, whatever
    // a hand-edited store may hold.
    if (number >= 0)
        settings->beginGroup(presetGroup(number));
    for (const PresetTable::Key &key : PresetTable::Keys) {
        const QVariant stored = number >= 0 ? settings->value(QLatin1String(key.name)) : QVariant();
        // Each change runs the widget's slot before the next key is read.
        setOptionWidget(key.widget, PresetTable::toWidgetValue(key, stored), key.defaultValue);
    }
    if (number >= 0)
        settings->endGroup();
    updateNorRange();
}

void MainWindow::writePreset(int number)
{
    settings->beginGroup(presetGroup(number));
    for (const PresetTable::Key &key : PresetTable::Keys) {
        QWidget *widget = findChild<QWidget *>(QLatin1String(key.widget));
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            settings->setValue(QLatin1String(key.name), box->isChecked());
        else if (auto *spin = qobject_cast<QSpinBox *>(widget))
            settings->setValue(QLatin1String(key.name), spin->value());
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            settings->setValue(QLatin1String(key.name), combo->currentIndex());
    }
    settings->endGroup();
}

void MainWindow::applyPredefinedPreset(int index)
{
    const PresetTable::Predefined *preset = PresetTable::predefined(index);
    if (!preset)
        return;
    for (int i = 0; i < preset->stepCount; ++i)
        setOptionWidget(preset->steps[i].widget, preset->steps[i].value, preset->steps[i].value);
}

void MainWindow::fillPresetList()
{
    QComboBox *list = ui->cbPresets;
    const QString fixed[] = {
        tr("--- Predefined ---"),
        tr("Default settings"),
        tr("NOR Spansion S29GL128N90TFIR2"),
        tr("NOR Spansion S29GL128P90TFIR2"),
        tr("NOR Macronix MX29GL128ELT2I-90G"),
        tr("NOR Samsung K8Q2815UQB-PI4B"),
        tr("Dual NAND Samsung K9F1G08U0A/B-PIB0"),
        tr("NAND HYNIX HY27US08281A"),
        tr("--- User defined ---"),
    };
    for (const QString &text : fixed)
        list->addItem(text, NoPreset);
    list->insertSeparator(list->count());

    settings->beginGroup(PresetsGroup);
    const QStringList groups = settings->childGroups();
    for (const QString &group : groups) {
        int number = 0;
        if (presetNumber(group, &number))
            list->addItem(settings->value(group + QLatin1Char('/') + NameKey).toString(), number);
    }
    settings->endGroup();

    list->setCurrentIndex(1);
}

int MainWindow::nextPresetNumber()
{
    std::set<int> used;
    settings->beginGroup(PresetsGroup);
    const QStringList groups = settings->childGroups();
    settings->endGroup();
    for (const QString &group : groups) {
        int number = 0;
        if (presetNumber(group, &number))
            used.insert(number);
    }
    int number = 0;
    while (used.count(number))
        ++number;
    return number;
}

int MainWindow::createPreset(const QString &name)
{
    const int number = nextPresetNumber();
    settings->setValue(presetGroup(number) + QLatin1Char('/') + NameKey, name);
    writePreset(number);
    settings->sync();
    return number;
}

void MainWindow::removePreset(int number)
{
    settings->remove(presetGroup(number));
    settings->sync();
}

int MainWindow::selectedPresetNumber() const
{
    // The separator carries no data at all: it is no preset either.
    const QVariant data = ui->cbPresets->currentData();
    return data.isValid() ? data.toInt() : NoPreset;
}

void MainWindow::on_cbPresets_currentIndexChanged(int index)
{
    if (index < 1)
        return;
    const int number = selectedPresetNumber();
    if (number != NoPreset) {
        loadPreset(number);
        ui->btnPresetSave->setEnabled(true);
        ui->btnPresetDelete->setEnabled(true);
        return;
    }
    ui->btnPresetSave->setEnabled(false);
    ui->btnPresetDelete->setEnabled(false);
    if (index == 1)
        loadPreset(NoPreset);
    else
        applyPredefinedPreset(index);
}

void MainWindow::on_btnPresetNew_clicked()
{
    bool accepted = false;
    const QString name = dialogs->getText(this, applicationName(), tr("Name for preset:"), QString(), &accepted);
    if (!accepted || name.isEmpty())
        return;
    const int number = createPreset(name);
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
}

void MainWindow::on_btnPresetDelete_clicked()
{
    const int index = ui->cbPresets->currentIndex();
    if (index < 1)
        return;
    const int number = selectedPresetNumber();
    if (number == NoPreset)
        return;
    removePreset(number);
    // The list then selects a neighbour, which is handled like any selection.
    ui->cbPresets->removeItem(index);
}
