#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

void MainWindow::setupCommonTab()
{
    // One 48th of a microsecond per step: the board's clock.
    for (int i = 0; i < 16; ++i)
        ui->cbPeriod->addItem(tr("%1ns").arg((i + 1) * 20.833333333333332, 0, 'g', 6));

    // "clicked" is only emitted for the user's own clicks; a preset sets the
    // box programmatically, and the option must follow that too.
    connect(ui->cboxAbortOnError, &QCheckBox::toggled, this,
            &MainWindow::on_cboxAbortOnError_clicked);
}

void MainWindow::on_cboxDifferential_toggled(bool checked)
{
    commonOptions.Differential = checked ? 1 : 0;
}

void MainWindow::on_cboxVerify_toggled(bool checked)
{
    commonOptions.Verify = checked ? 1 : 0;
}

void MainWindow::on_cboxAbortOnError_clicked(bool checked)
{
    commonOptions.AbortOnError = checked ? 1 : 0;
}

void MainWindow::on_cboxByteSwap_toggled(bool checked)
{
    commonOptions.ByteSwap = checked ? 1 : 0;
}

void MainWindow::on_cboxDouble_toggled(bool checked)
{
    commonOptions.Double = checked ? 1 : 0;
    // Byte swapping only means something on a 16-bit bus, and every change of
    // the bus width starts it off.
    ui->cboxByteSwap->setChecked(false);
    ui->cboxByteSwap->setEnabled(checked);
}

void MainWindow::on_cbPeriod_currentIndexChanged(int index)
{
    commonOptions.Period = quint32(index) & 0xFF;
}
