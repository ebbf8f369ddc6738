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
    ui->lineInputFile->setText(dialogs->getOpenFileName(this, tr("Patch input file..."), QString(), binaryFilter()));
}

void MainWindow::on_btnPatchFileBrowse_clicked()
{
    ui->linePatchFile->setText(dialogs->getOpenFileName(
        this, tr("Patch file..."), QString(),
        QCoreApplication::translate("Global", "Patch files (*.txt);;All files (*)")));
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
    const QString output = dialogs->getSaveFileName(this, tr("Patch output file..."), QString(), binaryFilter());
    if (output.isEmpty()) {
        showError(tr("No patch output file selected!"));
        return;
    }

    const FilePatcher::Result result =
        FilePatcher::apply(input, patchList, output, [this](const QString &text) { showWarning(text); });
    if (result != FilePatcher::Result::Success) {
        showError(FilePatcher::errorText(result, input, patchList, output));
        return;
    }
    showInformation(tr("Patching was successful!"));
}
