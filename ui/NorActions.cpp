// The NOR tab's buttons: each asks for a file where it needs one and starts
// its job with copies of the Common options and the NOR parameter set.
#include "ui/MainWindow.h"

#include "ui/DialogService.h"

#include "jobs/CfiDecoder.h"
#include "jobs/ChipLayoutOptions.h"
#include "jobs/NorDumpCFIThread.h"
#include "jobs/NorDumpThread.h"
#include "jobs/NorEraseThread.h"
#include "jobs/NorFlashThread.h"
#include "jobs/NorIdentifyThread.h"
#include "jobs/NorDetectListing.h"

#include <QCoreApplication>

namespace {

QString binaryFileFilter()
{
    return QCoreApplication::translate("Global", "Binary files (*.bin);;All files (*)");
}

} // namespace

void MainWindow::on_btnNorDump_clicked()
{
    const QString fileName = dialogs->getSaveFileName(this, tr("Dump destination..."), QString(), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    startJob(new NorDumpThread(*m_link, fileName, options.common, options.nor));
}

void MainWindow::on_btnNorFlash_clicked()
{
    const QString fileName = dialogs->getOpenFileName(this, tr("Flash source..."), QString(), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    startJob(new NorFlashThread(*m_link, fileName, options.common, options.nor));
}

void MainWindow::on_btnNorErase_clicked()
{
    startJob(new NorEraseThread(*m_link, options.common, options.nor));
}

void MainWindow::on_btnNorDumpCFI_clicked()
{
    const QString fileName =
        dialogs->getSaveFileName(this, tr("CFI dump destination..."), QString(), binaryFileFilter());
    if (fileName.isEmpty())
        return;
    startJob(new NorDumpCFIThread(*m_link, fileName, options.common, options.nor));
}

void MainWindow::on_btnNorDetect_clicked()
{
    const QStringList lines = norDetectListing(options.nor);
    for (const QString &line : lines)
        addStatusText(line);
}

void MainWindow::on_btnNorReadLayout_clicked()
{
    auto *job = new NorIdentifyThread(*m_link, options.common, options.nor);
    connect(job, &NorIdentifyThread::layoutRead, this, &MainWindow::takeNorLayout, Qt::QueuedConnection);
    startJob(job);
}

void MainWindow::takeNorLayout(const NorLayout &layout)
{
    applyNorLayout(options, layout);
    refreshNorTab();
}
