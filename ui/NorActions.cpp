// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The NOR tab's buttons: each asks for a file where it needs one and starts
// its job with copies of the Common options and the NOR parameter set.
#include "ui/MainWindow.h"

#include "ui/DialogService.h"

#include "chips/CfiDecoder.h"
#include "jobs/core/ChipLayoutOptions.h"
#include "jobs/nor/NorBlankCheckThread.h"
#include "jobs/nor/NorDumpCFIThread.h"
#include "jobs/nor/NorDumpThread.h"
#include "jobs/nor/NorEraseThread.h"
#include "jobs/nor/NorFlashThread.h"
#include "jobs/nor/NorIdentifyThread.h"
#include "jobs/nor/NorVerifyThread.h"
#include "jobs/nor/NorDetectListing.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString binaryFileFilter()
{
    return QCoreApplication::translate("Global", "Binary files (*.bin);;All files (*)");
}

} // namespace

// The unnamed int is not used; the start methods take it so that they share the one signature
// norWindowJobs() stores.
void MainWindow::startNorDump(int)
{
    const QString fileName = dialogs->getSaveFileName(
        this, tr("Dump destination..."), dialogStart(FolderKind::Output, QStringLiteral("nor-dump.bin")),
        binaryFileFilter());
    // An empty name means the dialog was cancelled. Returning here keeps the remembered folder as
    // it was and creates no thread.
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Output, fileName);
    startNorJob(new NorDumpThread(*m_link, fileName, options.common, options.nor));
}

void MainWindow::startNorFlash(int)
{
    const QString fileName =
        dialogs->getOpenFileName(this, tr("Flash source..."), dialogStart(FolderKind::Image), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Image, fileName);
    // Worked out once, because the question to the user and the truncation flag below must rest on
    // the same number.
    const std::uint64_t taken = norImageBytesTaken(options.nor);
    if (!acceptImage(fileName) || !agreeToTruncate(fileName, taken))
        return;
    // The flag has to be set before startNorJob() gets the thread. With 16 MiB taken, a 20 MiB
    // file sets it to true, while a file of exactly 16 MiB sets it to false.
    auto *job = new NorFlashThread(*m_link, fileName, options.common, options.nor);
    // Only the end the user agreed to leave out may be left out.
    job->setTruncationAllowed(std::uint64_t(QFileInfo(fileName).size()) > taken);
    startNorJob(job);
}

void MainWindow::startNorVerify(int)
{
    const QString fileName = dialogs->getOpenFileName(this, tr("Verify against..."), dialogStart(FolderKind::Image), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Image, fileName);
    startJob(new NorVerifyThread(*m_link, fileName, options.common, options.nor));
}

void MainWindow::startNorBlankCheck(int)
{
    startJob(new NorBlankCheckThread(*m_link, options.common, options.nor));
}

void MainWindow::startNorErase(int)
{
    // Six is the least number of hex digits, not a limit: 0x20000 shows as 0x020000, and larger
    // offsets simply grow. The second number is the first byte after the range, so
    // 0x000000–0x020000 covers 131072 bytes.
    const QString range = QStringLiteral("0x%1–0x%2")
                              .arg(options.nor.rangeStart, 6, 16, QLatin1Char('0'))
                              .arg(options.nor.rangeEnd, 6, 16, QLatin1Char('0'));
    const QString question = options.nor.chipCount > 1
                                 ? tr("Erase %1 on NOR (%2 chips)?").arg(range).arg(options.nor.chipCount)
                                 : tr("Erase %1 on NOR?").arg(range);
    // The job is created only after the user agrees, so a refusal leaves nothing to clean up.
    if (!confirmDestruction(question))
        return;
    startNorJob(new NorEraseThread(*m_link, options.common, options.nor));
}

void MainWindow::startNorCfiDump(int)
{
    const QString fileName = dialogs->getSaveFileName(this, tr("CFI dump destination..."),
                                                      dialogStart(FolderKind::Output, QStringLiteral("cfi.bin")),
                                                      binaryFileFilter());
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Output, fileName);
    startJob(new NorDumpCFIThread(*m_link, fileName, options.common, options.nor));
}

// Runs no job and does not use the link: the boundaries are computed from the NOR parameters
// alone, so the listing shows the layout as entered, not what a chip reports.
void MainWindow::startNorDetect(int)
{
    const QStringList lines = norDetectListing(options.nor);
    addStatusText(tr("Erase-block boundaries of the layout (byte offsets, decimal):"));
    for (const QString &line : lines)
        addStatusText(line);
    // Looked up in the FlasherThread context, so the text must match that context's entry to be
    // translated.
    addStatusText(QCoreApplication::translate("FlasherThread", "Finished"));
}

void MainWindow::startNorReadLayout(int)
{
    auto *job = new NorIdentifyThread(*m_link, options.common, options.nor);
    // Connected before the job starts, so that the signal cannot be missed. The queued connection
    // copies the layout and runs takeNorLayout() from the window's event loop, where widgets may
    // be touched.
    connect(job, &NorIdentifyThread::layoutRead, this, &MainWindow::takeNorLayout, Qt::QueuedConnection);
    startJob(job);
}

// The options are changed first and the tab is then redrawn from them; refreshNorTab() reads
// nothing but the options, so the reverse order would show the old layout.
void MainWindow::takeNorLayout(const NorLayout &layout)
{
    applyNorLayout(options, layout);
    refreshNorTab();
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. A new NOR job needs an entry here as well as its start method.
const std::vector<MainWindow::WindowJob> &MainWindow::norWindowJobs()
{
    static const std::vector<WindowJob> jobs{
        {"nor dump", &MainWindow::startNorDump},         {"nor flash", &MainWindow::startNorFlash},
        {"nor verify", &MainWindow::startNorVerify},     {"nor blank", &MainWindow::startNorBlankCheck},
        {"nor erase", &MainWindow::startNorErase},       {"nor cfi", &MainWindow::startNorCfiDump},
        {"nor detect", &MainWindow::startNorDetect},     {"nor id", &MainWindow::startNorReadLayout},
    };
    return jobs;
}
