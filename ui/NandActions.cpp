// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NAND tab's buttons: each checks its inputs, asks for a file where it
// needs one and starts its job with a copy of the NAND parameter set.
#include "ui/MainWindow.h"

#include "ui/DialogService.h"

#include "jobs/core/ChipLayoutOptions.h"
#include "jobs/nand/NandBlankCheckThread.h"
#include "jobs/nand/NandDumpThread.h"
#include "jobs/nand/NandEraseThread.h"
#include "jobs/nand/NandFlashThread.h"
#include "files/NandChipFiles.h"
#include "jobs/nand/NandIdentifyThread.h"
#include "jobs/nand/NandScanThread.h"
#include "jobs/nand/NandVerifyThread.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString binaryFileFilter()
{
    // A free function has no tr() of its own, so the translation context is named here.
    return QCoreApplication::translate("Global", "Binary files (*.bin);;All files (*)");
}

// The NAND parameter set with only one chip taking part.
NandJobParams onlyChip(NandJobParams params, int chip)
{
    // 1 - chip is the other chip's index, so chip must be 0 or 1: for chip 1, entry 0 is switched
    // off and entry 1 on. The chosen chip takes part even when its box on the tab is off. params
    // is a copy, so the window's record keeps both settings.
    params.chip[1 - chip].enabled = 0;
    params.chip[chip].enabled = 1;
    return params;
}

bool anyNandEnabled(const NandJobParams &params)
{
    return params.chip[0].enabled || params.chip[1].enabled;
}

} // namespace

void MainWindow::startNandDump(int)
{
    // Checked before the dialog, so the user is not asked for a file that no chip would fill.
    if (!anyNandEnabled(options.nand)) {
        showError(tr("No NANDs have been enabled, nothing to do!"));
        return;
    }
    const QString fileName = dialogs->getSaveFileName(this, tr("Dump destination..."),
                                                      dialogStart(FolderKind::Output, QStringLiteral("nand-dump.bin")),
                                                      binaryFileFilter());
    // A cancelled dialog gives an empty name: no job starts and the remembered folder stays.
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Output, fileName);
    startJob(new NandDumpThread(*m_link, fileName, options.common, options.nand));
}

void MainWindow::startNandFlash(int)
{
    if (!anyNandEnabled(options.nand)) {
        showError(tr("No NANDs have been enabled, nothing to do!"));
        return;
    }
    const QString fileName =
        dialogs->getOpenFileName(this, tr("Flash source..."), dialogStart(FolderKind::Image), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Image, fileName);
    bool truncated = false;
    // Each enabled chip has its own image, named from the chosen file. All are checked before the
    // job is made, so a refusal for the second chip also keeps the first from being flashed.
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!options.nand.chip[i].enabled)
            continue;
        const QString image = chipFileName(fileName, i);
        const std::uint64_t taken = nandImageBytesTaken(options.nand.chip[i], i);
        // The order matters: the question about the length comes only for an image that was
        // accepted.
        if (!acceptImage(image) || !agreeToTruncate(image, taken))
            return;
        // True once any image is longer than its range: with 1000 bytes taken, a file of 1000
        // leaves it unchanged and one of 1001 sets it. The permission covers the whole job, not
        // one chip.
        truncated = truncated || std::uint64_t(QFileInfo(image).size()) > taken;
    }
    auto *job = new NandFlashThread(*m_link, fileName, options.common, options.nand);
    job->setTruncationAllowed(truncated);
    startJob(job);
}

void MainWindow::startNandErase(int)
{
    QStringList parts;
    for (int i = 0; i < 2; ++i) {
        const NandChipParams &chip = options.nand.chip[i];
        // Chips count from 0 in the record but from 1 in what the user reads.
        if (chip.enabled)
            parts << tr("blocks %1–%2 on NAND %3").arg(chip.blockStart).arg(chip.blockEnd).arg(i + 1);
    }
    // With no chip enabled the job erases nothing: nothing to ask.
    if (!parts.isEmpty() && !confirmDestruction(tr("Erase %1?").arg(parts.join(tr(" and ")))))
        return;
    startJob(new NandEraseThread(*m_link, options.common, options.nand));
}

void MainWindow::startNandVerify(int chip)
{
    const QString fileName = dialogs->getOpenFileName(this, tr("Verify NAND %1 against...").arg(chip + 1),
                                                      dialogStart(FolderKind::Image), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Image, fileName);
    // The job gets the picked file and a single chip, where a flash looks up one image per enabled
    // chip.
    auto *job = new NandVerifyThread(*m_link, fileName, options.common, onlyChip(options.nand, chip));
    job->compareWithFileAsGiven();
    // This setting lies outside both parameter sets the job was given, so it is passed separately,
    // before the start.
    job->checkEcc(options.nandVerifyEcc != 0);
    startJob(job);
}

void MainWindow::startNandBlankCheck(int chip)
{
    startJob(new NandBlankCheckThread(*m_link, options.common, onlyChip(options.nand, chip)));
}

void MainWindow::startNandScan(int chip)
{
    startJob(new NandScanThread(*m_link, options.common, onlyChip(options.nand, chip)));
}

void MainWindow::startNandReadId(int chip)
{
    auto *job = new NandIdentifyThread(*m_link, options.common, chip);
    // Connected before the start so that no layout is missed. Queued, so the slot runs from the
    // window's event loop, where the record and the widgets may be changed.
    connect(job, &NandIdentifyThread::layoutRead, this, &MainWindow::takeNandLayout, Qt::QueuedConnection);
    startJob(job);
}

void MainWindow::takeNandLayout(int chip, const NandLayout &layout)
{
    // The record must change first: the refresh shows what the record holds.
    applyNandLayout(options, chip, layout);
    refreshNandTab();
}

// Buttons of one chip (Verify, Blank Check, Scan, Read ID) get the chip
// their button stands for; the others, which work on every enabled chip, 0.
const std::vector<MainWindow::WindowJob> &MainWindow::nandWindowJobs()
{
    // Built on the first call and kept, so the returned reference stays valid. The entries share
    // one pointer type, which is why the starts that need no chip still take an int.
    static const std::vector<WindowJob> jobs{
        {"nand dump", &MainWindow::startNandDump},        {"nand flash", &MainWindow::startNandFlash},
        {"nand erase", &MainWindow::startNandErase},      {"nand verify", &MainWindow::startNandVerify},
        {"nand blank", &MainWindow::startNandBlankCheck}, {"nand scan", &MainWindow::startNandScan},
        {"nand id", &MainWindow::startNandReadId},
    };
    return jobs;
}
