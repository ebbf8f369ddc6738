// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The Patcher tab: a patched copy of an image file from a text patch list.
#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/DialogService.h"
#include "tools/FilePatcher.h"

#include <QCoreApplication>

namespace {

QString binaryFilter()
{
    return QCoreApplication::translate("Global", "Binary files (*.bin);;All files (*)");
}

} // namespace

void MainWindow::on_btnInputFileBrowse_clicked()
{
    const QString fileName = dialogs->getOpenFileName(this, tr("Patch input file..."), dialogStart(), binaryFilter());
    rememberFolder(fileName);
    ui->lineInputFile->setText(fileName);
}

void MainWindow::on_btnPatchFileBrowse_clicked()
{
    const QString fileName = dialogs->getOpenFileName(
        this, tr("Patch file..."), dialogStart(),
        QCoreApplication::translate("Global", "Patch files (*.txt);;All files (*)"));
    rememberFolder(fileName);
    ui->linePatchFile->setText(fileName);
}

void MainWindow::on_btnApply_clicked()
{
    const QString input = ui->lineInputFile->text();
    const QString patchList = ui->linePatchFile->text();
    if (input.isEmpty()) {
        showError(tr("No input file selected!"));
        return;
    }
    if (patchList.isEmpty()) {
        showError(tr("No patch file selected!"));
        return;
    }
    const QString output = dialogs->getSaveFileName(this, tr("Patch output file..."), dialogStart(), binaryFilter());
    if (output.isEmpty()) {
        showError(tr("No patch output file selected!"));
        return;
    }
    rememberFolder(output);

    // Every skipped line goes into one message at the end, not a box each.
    QStringList skipped;
    const FilePatcher::Result result =
        FilePatcher::apply(input, patchList, output, [&skipped](const QString &text) { skipped << text; });
    if (!skipped.isEmpty())
        showWarning(tr("%1 lines of %2 were skipped:\n%3")
                        .arg(skipped.size())
                        .arg(patchList, skipped.join(QLatin1Char('\n'))));
    if (result != FilePatcher::Result::Success) {
        showError(FilePatcher::errorText(result, input, patchList, output));
        return;
    }
    if (skipped.isEmpty())
        showInformation(tr("Patching was successful!"));
    else if (skipped.size() == 1)
        showInformation(tr("Patching finished with 1 line skipped"));
    else
        showInformation(tr("Patching finished with %1 lines skipped").arg(skipped.size()));
}
