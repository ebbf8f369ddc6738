// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/TabRefresh.h"
#include "options/SizeText.h"

namespace {

// One row of the region table on the tab. The pointers are borrowed from the form, which owns the
// widgets.
struct NorRegionWidgets
{
    QCheckBox *enable; // null for region 1, which is always in use
    SizeSpinBox *blockSize;
    QLabel *x;
    QSpinBox *blockCount;
    QLabel *total;
};

// Regions are counted from 1. Every number other than 1 to 3 yields region 4, so callers must stay
// within 1 to 4.
NorRegionWidgets regionWidgets(Ui::MainWindow *ui, int n)
{
    switch (n) {
    case 1:
        return {nullptr, ui->spNorRegion1BlockSize, ui->lblNorRegion1X,
                ui->spNorRegion1BlockCount, ui->lblNorRegion1Size};
    case 2:
        return {ui->cboxNorRegion2, ui->spNorRegion2BlockSize, ui->lblNorRegion2X,
                ui->spNorRegion2BlockCount, ui->lblNorRegion2Size};
    case 3:
        return {ui->cboxNorRegion3, ui->spNorRegion3BlockSize, ui->lblNorRegion3X,
                ui->spNorRegion3BlockCount, ui->lblNorRegion3Size};
    default:
        return {ui->cboxNorRegion4, ui->spNorRegion4BlockSize, ui->lblNorRegion4X,
                ui->spNorRegion4BlockCount, ui->lblNorRegion4Size};
    }
}

// A free function has no tr() of its own; MainWindow::tr keeps the text in the window's
// translation context.
QString totalText(quint64 bytes)
{
    return MainWindow::tr("%1 total").arg(formatSize(bytes));
}

} // namespace

// Meant to run once, after the form is built: findChildren() covers the size boxes of the whole
// window, not just this tab, and a second run would connect each of them again and log a refused
// entry twice.
void MainWindow::setupNorTab()
{
    ui->spNorRangeEnd->setAllowEnd(true);
    // A refused entry is said at the field and in the log, which stays.
    for (SizeSpinBox *box : findChildren<SizeSpinBox *>())
        connect(box, &SizeSpinBox::entryRefused, this, &MainWindow::addStatusText);
}

// Redraws the whole tab from options.nor, the reverse direction of the slots below. The steps are
// ordered: the layout goes into the range boxes before their values, and the minimum of the range
// end before its value.
void MainWindow::refreshNorTab()
{
    const NorJobParams &p = options.nor;
    const int inUse = norRegionsInUse(p.regions);

    showValue(ui->spNorDeviceSize, p.deviceSizeLog2);
    showValue(ui->spNorChipCount, p.chipCount);
    // Two chips of size 23 give 2 << 23 = 16777216 bytes, or 16 MiB. The bounds keep the shift
    // defined, and a negative chip count counts as none.
    ui->lblNorDeviceSizeTotal->setText(totalText(quint64(qMax(0, p.chipCount)) << qBound(0, p.deviceSizeLog2, 31)));

    for (int n = 1; n <= 4; ++n) {
        const NorRegionWidgets w = regionWidgets(ui, n);
        // The array starts at 0 while the regions on the tab start at 1.
        const NorRegion &region = p.regions.region[n - 1];
        showValue(w.blockSize, int(region.blockSize));
        showValue(w.blockCount, region.blockCount);
        w.total->setText(totalText(norRegionBytes(region)));
        // Region 1 has no check box, so its fields are never switched off here.
        if (!w.enable)
            continue;
        // With two regions in use, region 2 is checked, region 3 is unchecked but can be chosen,
        // and region 4 is unchecked and greyed out.
        const bool used = inUse >= n;
        showChecked(w.enable, used);
        // Regions in use stay consecutive: a region is offered once the one
        // before it is in use.
        w.enable->setEnabled(n == 2 || inUse >= n - 1);
        for (QWidget *field : {static_cast<QWidget *>(w.blockSize), static_cast<QWidget *>(w.x),
                               static_cast<QWidget *>(w.blockCount), static_cast<QWidget *>(w.total)})
            field->setEnabled(used);
    }

    // The range boxes step through a copy of the layout as it is now.
    for (EraseBlockSpinBox *box : {ui->spNorRangeStart, ui->spNorRangeEnd}) {
        box->setChipSizeLog2(p.deviceSizeLog2);
        box->setChipCount(p.chipCount);
        box->setRegionTable(p.regions);
    }
    showChecked(ui->cboxNorRangeStart, p.rangeStartEnabled != 0);
    ui->spNorRangeStart->setEnabled(p.rangeStartEnabled != 0);
    showValue(ui->spNorRangeStart, int(p.rangeStart));
    showChecked(ui->cboxNorRangeEnd, p.rangeEndEnabled != 0);
    ui->spNorRangeEnd->setEnabled(p.rangeEndEnabled != 0);
    {
        // Raising the minimum can make the spin box change its own value. Unblocked, that would
        // reach on_spNorRangeEnd_valueChanged() and write the adjusted value into the options in
        // the middle of the refresh.
        const QSignalBlocker blocker(ui->spNorRangeEnd);
        ui->spNorRangeEnd->setMinimum(int(norRangeEndMinimum(p)));
    }
    showValue(ui->spNorRangeEnd, int(p.rangeEnd));
    // The end is exclusive: a start of 0x20000 and an end of 0x60000 give 0x40000, or 262144
    // bytes, and equal offsets give 0.
    ui->lblNorRangeSize->setText(totalText(quint32(p.rangeEnd - p.rangeStart)));
    showChecked(ui->cboxNorRangeSync, p.rangeSync != 0);

    showIndex(ui->cbNorWriteMethod, p.writeMethod);
    // The chunk size only matters to buffered writes.
    ui->spNorBufferedMaxBytes->setEnabled(p.writeMethod == 0);
    // Read through the same key that the box's slot writes. The number is an exponent: the presets
    // use 5 for a 32-byte buffer and 6 for 64 bytes.
    showValue(ui->spNorBufferedMaxBytes, optionValue(options, OptionKey::NorBufferedMaxBytes));
}

// This slot and those below are connected by name when the form is set up, as
// on_<object>_<signal>. Renaming a widget or a slot on one side only still compiles but cuts the
// connection.
void MainWindow::on_spNorDeviceSize_valueChanged(int value)
{
    changeOption(OptionKey::NorDeviceSize, value);
}

void MainWindow::on_spNorChipCount_valueChanged(int value)
{
    changeOption(OptionKey::NorChipCount, value);
}

// Block sizes travel in bytes, unlike the device size, which is a power of two: a 128 KiB block is
// 131072 here.
void MainWindow::on_spNorRegion1BlockSize_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion1BlockSize, value);
}

void MainWindow::on_spNorRegion1BlockCount_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion1BlockCount, value);
}

void MainWindow::on_cboxNorRegion2_toggled(bool checked)
{
    changeOption(OptionKey::NorRegion2Enabled, checked);
}

void MainWindow::on_spNorRegion2BlockSize_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion2BlockSize, value);
}

void MainWindow::on_spNorRegion2BlockCount_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion2BlockCount, value);
}

void MainWindow::on_cboxNorRegion3_toggled(bool checked)
{
    changeOption(OptionKey::NorRegion3Enabled, checked);
}

void MainWindow::on_spNorRegion3BlockSize_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion3BlockSize, value);
}

void MainWindow::on_spNorRegion3BlockCount_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion3BlockCount, value);
}

void MainWindow::on_cboxNorRegion4_toggled(bool checked)
{
    changeOption(OptionKey::NorRegion4Enabled, checked);
}

void MainWindow::on_spNorRegion4BlockSize_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion4BlockSize, value);
}

void MainWindow::on_spNorRegion4BlockCount_valueChanged(int value)
{
    changeOption(OptionKey::NorRegion4BlockCount, value);
}

void MainWindow::on_cboxNorRangeStart_toggled(bool checked)
{
    changeOption(OptionKey::NorRangeStartEnabled, checked);
}

// A byte offset, not a block number, even though the box steps through erase blocks.
void MainWindow::on_spNorRangeStart_valueChanged(int value)
{
    changeOption(OptionKey::NorRangeStart, value);
}

void MainWindow::on_cboxNorRangeEnd_toggled(bool checked)
{
    changeOption(OptionKey::NorRangeEndEnabled, checked);
}

void MainWindow::on_spNorRangeEnd_valueChanged(int value)
{
    changeOption(OptionKey::NorRangeEnd, value);
}

void MainWindow::on_cboxNorRangeSync_toggled(bool checked)
{
    changeOption(OptionKey::NorRangeSync, checked);
}

// Index 0 is the buffered method, the only one for which refreshNorTab() leaves the chunk size box
// enabled.
void MainWindow::on_cbNorWriteMethod_currentIndexChanged(int index)
{
    changeOption(OptionKey::NorWriteMethod, index);
}

void MainWindow::on_spNorBufferedMaxBytes_valueChanged(int value)
{
    changeOption(OptionKey::NorBufferedMaxBytes, value);
}
