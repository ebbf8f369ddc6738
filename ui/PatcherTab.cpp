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
    const QString fileName = dialogs->getOpenFileName(this, tr("Patch input file..."), dialogStart(FolderKind::Image),
                                                      binaryFilter());
    rememberFolder(FolderKind::Image, fileName);
    ui->lineInputFile->setText(fileName);
}

void MainWindow::on_btnPatchFileBrowse_clicked()
{
    const QString fileName = dialogs->getOpenFileName(
        this, tr("Patch file..."), dialogStart(FolderKind::Image),
        QCoreApplication::translate("Global", "Patch files (*.txt);;All files (*)"));
    rememberFolder(FolderKind::Image, fileName);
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
    const QString output = dialogs->getSaveFileName(this, tr("Patch output file..."),
                                                    dialogStart(FolderKind::Output), binaryFilter());
    if (output.isEmpty()) {
        showError(tr("No patch output file selected!"));
        return;
    }
    rememberFolder(FolderKind::Output, output);

    // A line past the end of the input grows the copy, maybe by gigabytes:
    // only when the user says so.
    bool grow = false;
    if (const int past = FilePatcher::linesPastEnd(input, patchList); past > 0)
        grow = dialogs->question(this, applicationName(),
                                 tr("%1 lines of %2 write past the end of the input file %3, which makes the output "
                                    "longer than the input. Write them?")
                                     .arg(past)
                                     .arg(patchList, input));

    // Every skipped line goes into one message at the end, not a box each.
    QStringList skipped;
    QString reason;
    const FilePatcher::Result result = FilePatcher::apply(
        input, patchList, output, [&skipped](const QString &text) { skipped << text; }, grow, &reason);
    if (!skipped.isEmpty())
        showWarning(tr("%1 lines of %2 were skipped:\n%3")
                        .arg(skipped.size())
                        .arg(patchList, skipped.join(QLatin1Char('\n'))));
    // Skipped lines are a failure, although the others were applied.
    if (result == FilePatcher::Result::LinesSkipped)
        showError(skipped.size() == 1 ? tr("Patching finished with 1 line skipped")
                                      : tr("Patching finished with %1 lines skipped").arg(skipped.size()));
    else if (result != FilePatcher::Result::Success)
        showError(FilePatcher::errorText(result, input, patchList, output, reason));
    else
        showInformation(tr("Patching was successful!"));
}
