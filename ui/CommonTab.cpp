// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/TabRefresh.h"

void MainWindow::setupCommonTab()
{
    // One 48th of a microsecond per step: the board's clock.
    for (int i = 0; i < 16; ++i)
        ui->cbPeriod->addItem(tr("%1ns").arg((i + 1) * 20.833333333333332, 0, 'g', 6));

    // "clicked" is only emitted for the user's own clicks; a change made from
    // code must reach the record too.
    connect(ui->cboxAbortOnError, &QCheckBox::toggled, this,
            &MainWindow::on_cboxAbortOnError_clicked);
}

void MainWindow::refreshCommonTab()
{
    const CommonOptions &o = options.common;
    showChecked(ui->cboxDifferential, o.Differential);
    showChecked(ui->cboxVerify, o.Verify);
    showChecked(ui->cboxAbortOnError, o.AbortOnError);
    showChecked(ui->cboxDouble, o.Double);
    showChecked(ui->cboxByteSwap, o.ByteSwap);
    // Byte swapping only means something on a 16-bit bus.
    ui->cboxByteSwap->setEnabled(o.Double != 0);
    showIndex(ui->cbPeriod, int(o.Period));
    showValue(ui->spReads, int(o.Reads));
}

void MainWindow::on_cboxDifferential_toggled(bool checked)
{
    changeOption(OptionKey::Differential, checked);
}

void MainWindow::on_cboxVerify_toggled(bool checked)
{
    changeOption(OptionKey::Verify, checked);
}

void MainWindow::on_cboxAbortOnError_clicked(bool checked)
{
    changeOption(OptionKey::AbortOnError, checked);
}

void MainWindow::on_cboxByteSwap_toggled(bool checked)
{
    changeOption(OptionKey::ByteSwap, checked);
}

void MainWindow::on_cboxDouble_toggled(bool checked)
{
    changeOption(OptionKey::Double, checked);
}

void MainWindow::on_cbPeriod_currentIndexChanged(int index)
{
    changeOption(OptionKey::Period, index);
}

void MainWindow::on_spReads_valueChanged(int reads)
{
    changeOption(OptionKey::Reads, reads);
}
