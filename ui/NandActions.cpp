// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NAND tab's buttons: each checks its inputs, asks for a file where it
// needs one and starts its job with a copy of the NAND parameter set.
#include "ui/MainWindow.h"

#include "ui/DialogService.h"

#include "jobs/ChipLayoutOptions.h"
#include "jobs/NandDumpThread.h"
#include "jobs/NandEraseThread.h"
#include "jobs/NandFlashThread.h"
#include "jobs/NandChipFiles.h"
#include "jobs/NandIdentifyThread.h"

#include <QCoreApplication>

namespace {

QString binaryFileFilter()
{
    return QCoreApplication::translate("Global", "Binary files (*.bin);;All files (*)");
}

bool anyNandEnabled(const NandJobParams &params)
{
    return params.chip[0].enabled || params.chip[1].enabled;
}

} // namespace

void MainWindow::on_btnNandDump_clicked()
{
    if (!anyNandEnabled(options.nand)) {
        showError(tr("No NANDs have been enabled, nothing to do!"));
        return;
    }
    const QString fileName = dialogs->getSaveFileName(this, tr("Dump destination..."),
                                                      dialogStart(QStringLiteral("nand-dump.bin")), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(fileName);
    startJob(new NandDumpThread(*m_link, fileName, options.common, options.nand));
}

void MainWindow::on_btnNandFlash_clicked()
{
    if (!anyNandEnabled(options.nand)) {
        showError(tr("No NANDs have been enabled, nothing to do!"));
        return;
    }
    const QString fileName = dialogs->getOpenFileName(this, tr("Flash source..."), dialogStart(), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(fileName);
    for (std::uint32_t i = 0; i < 2; ++i)
        if (options.nand.chip[i].enabled
            && !agreeToTruncate(chipFileName(fileName, i), nandImageBytesTaken(options.nand.chip[i], i)))
            return;
    auto *job = new NandFlashThread(*m_link, fileName, options.common, options.nand);
    job->setTruncationAllowed(true);
    startJob(job);
}

void MainWindow::on_btnNandErase_clicked()
{
    QStringList parts;
    for (int i = 0; i < 2; ++i) {
        const NandChipParams &chip = options.nand.chip[i];
        if (chip.enabled)
            parts << tr("blocks %1–%2 on NAND %3").arg(chip.blockStart).arg(chip.blockEnd).arg(i + 1);
    }
    // With no chip enabled the job erases nothing: nothing to ask.
    if (!parts.isEmpty() && !confirmDestruction(tr("Erase %1?").arg(parts.join(tr(" and ")))))
        return;
    startJob(new NandEraseThread(*m_link, options.common, options.nand));
}

void MainWindow::on_btnNand1ReadId_clicked()
{
    auto *job = new NandIdentifyThread(*m_link, options.common, 0);
    connect(job, &NandIdentifyThread::layoutRead, this, &MainWindow::takeNandLayout, Qt::QueuedConnection);
    startJob(job);
}

void MainWindow::on_btnNand2ReadId_clicked()
{
    auto *job = new NandIdentifyThread(*m_link, options.common, 1);
    connect(job, &NandIdentifyThread::layoutRead, this, &MainWindow::takeNandLayout, Qt::QueuedConnection);
    startJob(job);
}

void MainWindow::takeNandLayout(int chip, const NandLayout &layout)
{
    applyNandLayout(options, chip, layout);
    refreshNandTab();
}
