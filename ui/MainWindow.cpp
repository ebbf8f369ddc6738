// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/BoardStatus.h"
#include "ui/ChipMapView.h"
#include "ui/DialogService.h"
#include "files/ChipMapPicture.h"
#include "jobs/core/FlasherThread.h"
#include "jobs/core/JobCatalog.h"
#include "jobs/nor/NorCommonThread.h"
#include "options/PresetStore.h"
#include "options/SizeText.h"
#include "link/ProgrammerLink.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerIconResource()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Keys of the window's own state, beside the group "presets".
const QString GeometryKey = QStringLiteral("WindowGeometry");
const QString ImageFolderKey = QStringLiteral("ImageFolder");
const QString OutputFolderKey = QStringLiteral("OutputFolder");

// The settings store, unless its file is a FIFO or a device, on which the
// store's first read would wait for ever: then a scratch file in `scratch`.
QSettings *openSettings(QString *problem, std::unique_ptr<QTemporaryDir> *scratch)
{
    *problem = PresetStore::settingsFileProblem(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    if (problem->isEmpty())
        return new QSettings(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    *scratch = std::make_unique<QTemporaryDir>();
    return new QSettings((*scratch)->filePath(QStringLiteral("Tindrow.conf")), QSettings::IniFormat);
}

} // namespace

MainWindow::MainWindow(QWidget *parent, DialogService *dialogService, ProgrammerLink *boardLink)
    : QMainWindow(parent, Qt::WindowFlags()),
      ui(new Ui::MainWindow),
      settings(nullptr),
      dialogs(dialogService ? dialogService : &DialogService::standard()),
      ownLink(boardLink ? nullptr : std::make_unique<ProgrammerLink>()),
      m_link(boardLink ? boardLink : ownLink.get())
{
    // Once the members that say why the store may be a scratch file exist.
    settings = openSettings(&settingsProblem, &scratchSettings);
    registerIconResource();
    ui->setupUi(this);
    setWindowTitle(applicationName());

    // ---- Tab set-up (each tab's owner adds its call) --------------------
    // NAND size combo boxes: 23 items each, power by power (NandTab.cpp).
    setupNandTab();
    // Cycle-period list (CommonTab.cpp).
    setupCommonTab();
    // Only the end box may step onto the end of the array (NorTab.cpp).
    setupNorTab();
    // --------------------------------------------------------------------
    options = defaultOptionSet();
    refreshTabs();
    connectJobButtons();

    // What the jobs find per block, on a page of its own after the form's.
    chipMapView = new ChipMapView(ui->tabWidget);
    ui->tabWidget->addTab(chipMapView, ChipMapView::title());
    connect(chipMapView, &ChipMapView::saveRequested, this, &MainWindow::saveChipMap);

    ui->tabWidget->setCurrentIndex(0);

    // Combo boxes are as wide as their longest item, in any language; not
    // the block range lists, whose items are numbers and may run into the
    // millions.
    for (QComboBox *combo : findChildren<QComboBox *>()) {
        if (!combo->objectName().contains(QLatin1String("BlockStart"))
            && !combo->objectName().contains(QLatin1String("BlockEnd")))
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }

    progressTextTimer = new QTimer(this);
    progressTextTimer->setInterval(1000);
    connect(progressTextTimer, &QTimer::timeout, this, &MainWindow::updateProgressText);

    // A long job writes millions of lines; the log keeps the newest.
    ui->logBox->setMaximumBlockCount(LogLineLimit);
    actionSaveLog = new QAction(tr("Save log…"), this);
    actionSaveLog->setObjectName(QStringLiteral("actionSaveLog"));
    connect(actionSaveLog, &QAction::triggered, this, &MainWindow::saveLog);
    ui->logBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->logBox, &QWidget::customContextMenuRequested, this, &MainWindow::showLogMenu);

    // ---- Preset list, selecting "Default settings" (Presets.cpp) -------
    fillPresetList();
    // --------------------------------------------------------------------
    // The status bar under the tabs takes the place of the layout's bottom
    // margin: with both, the window's least height would pass its first one.
    QMargins margins = ui->verticalLayout_2->contentsMargins();
    margins.setBottom(0);
    ui->verticalLayout_2->setContentsMargins(margins);
    m_boardStatus = new BoardStatus(*m_link, statusBar(), this);
    restoreWindowState();
    if (!settingsProblem.isEmpty())
        addStatusText(tr("The settings cannot be read (%1): stored presets, the window's size and the last folders "
                         "are not available in this run")
                          .arg(settingsProblem));
}

void MainWindow::restoreWindowState()
{
    restoreGeometry(settings->value(GeometryKey).toByteArray());
    // A folder that is gone since is no place to start from.
    const auto folder = [this](const QString &key) {
        const QString path = settings->value(key).toString();
        return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
    };
    imageFolder = folder(ImageFolderKey);
    outputFolder = folder(OutputFolderKey);
}

MainWindow::~MainWindow()
{
    delete ui;
    delete settings;
}

QString MainWindow::applicationName()
{
    return QStringLiteral("Ostwand");
}

void MainWindow::changeOption(OptionKey key, int value)
{
    setOption(options, key, value);
    // Whether or not the rules took the value, the tab shows what they kept.
    if (static_cast<int>(key) < static_cast<int>(OptionKey::NorDeviceSize))
        refreshCommonTab();
    else if (static_cast<int>(key) < static_cast<int>(OptionKey::Nand1))
        refreshNorTab();
    else
        refreshNandTab();
}

void MainWindow::refreshTabs()
{
    refreshCommonTab();
    refreshNorTab();
    refreshNandTab();
}

void MainWindow::on_btnClear_clicked()
{
    ui->logBox->clear();
    linesSinceLogNote = -1;
}

void MainWindow::setProgressRange(int min, int max)
{
    ui->progressBar->setMinimum(min);
    ui->progressBar->setMaximum(max);
    updateProgressText();
}

void MainWindow::setProgress(int cur)
{
    ui->progressBar->setValue(cur);
    updateProgressText();
}

void MainWindow::onWorkProgressed(quint64 bytesDone, quint64 bytesPlanned)
{
    Q_UNUSED(bytesPlanned);
    jobBytesDone = bytesDone;
    updateProgressText();
}

void MainWindow::updateProgressText()
{
    static const QString percent = QStringLiteral("%p%");
    if (!busy || !jobClock.isValid()) {
        ui->progressBar->setFormat(percent);
        return;
    }
    const qint64 elapsed = jobClock.elapsed();
    QStringList parts{percent};
    if (elapsed > 0 && jobBytesDone > 0)
        parts << tr("%1/s").arg(approximateSize(double(jobBytesDone) * 1000.0 / double(elapsed)));
    const QProgressBar *bar = ui->progressBar;
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    const qint64 done = qint64(bar->value()) - bar->minimum();
    // Time left from the share of the steps done so far, once there is one
    // worth projecting from.
    if (span > 0 && done > 0 && done < span && elapsed >= 1000) {
        const qint64 left = (elapsed * (span - done) / done + 999) / 1000;
        parts << tr("%1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    ui->progressBar->setFormat(parts.join(QStringLiteral(" · ")));
}

void MainWindow::addStatusText(const QString &text)
{
    // The line about to be appended pushes the oldest out.
    const bool full = ui->logBox->blockCount() >= LogLineLimit;
    // Both placeholders in one pass: a "%1" inside the text stays as it is.
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    ui->logBox->appendPlainText(QStringLiteral("[%1] %2").arg(stamp, text));
    if (!full)
        return;
    if (linesSinceLogNote >= 0 && linesSinceLogNote < LogLineLimit - 1) {
        ++linesSinceLogNote;
        return;
    }
    ui->logBox->appendPlainText(
        QStringLiteral("[%1] %2").arg(stamp, tr("The log keeps the last %1 lines; older lines were dropped")
                                                 .arg(LogLineLimit)));
    linesSinceLogNote = 0;
}

void MainWindow::showLogMenu(const QPoint &position)
{
    QMenu *menu = ui->logBox->createStandardContextMenu(position);
    menu->addSeparator();
    menu->addAction(actionSaveLog);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(ui->logBox->viewport()->mapToGlobal(position));
}

void MainWindow::saveLog()
{
    const QString fileName =
        dialogs->getSaveFileName(this, tr("Save log..."), dialogStart(FolderKind::Output, QStringLiteral("ostwand-log.txt")),
                                 QCoreApplication::translate("Global", "Text files (*.txt);;All files (*)"));
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Output, fileName);
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(ui->logBox->toPlainText().toUtf8());
        file.write("\n");
        if (file.commit())
            return;
    }
    showError(tr("Failed to save the log to %1: %2").arg(fileName, file.errorString()));
}

void MainWindow::saveChipMap()
{
    const QString fileName =
        dialogs->getSaveFileName(this, tr("Save chip map..."), dialogStart(FolderKind::Output, QStringLiteral("chip-map.png")),
                                 tr("PNG pictures (*.png);;All files (*)"));
    if (fileName.isEmpty())
        return;
    rememberFolder(FolderKind::Output, fileName);
    FileError error;
    if (!saveChipMapPicture(chipMapView->map(), chipMapView->pictureTitle(), fileName, &error))
        showError(tr("Failed to save the chip map to %1: %2").arg(fileName, error.reason));
}

QString MainWindow::dialogStart(FolderKind kind, const QString &proposedName) const
{
    const QString &own = kind == FolderKind::Image ? imageFolder : outputFolder;
    const QString folder = own.isEmpty() ? (kind == FolderKind::Image ? outputFolder : imageFolder) : own;
    if (folder.isEmpty())
        return proposedName;
    if (proposedName.isEmpty())
        return folder;
    return QDir(folder).filePath(proposedName);
}

void MainWindow::rememberFolder(FolderKind kind, const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QString &folder = kind == FolderKind::Image ? imageFolder : outputFolder;
    folder = QFileInfo(fileName).absolutePath();
    settings->setValue(kind == FolderKind::Image ? ImageFolderKey : OutputFolderKey, folder);
}

bool MainWindow::confirmDestruction(const QString &question)
{
    return dialogs->question(this, applicationName(), question);
}

bool MainWindow::acceptImage(const QString &path)
{
    const QString problem = FlasherThread::imageFileProblem(path);
    if (problem.isEmpty())
        return true;
    showError(problem);
    return false;
}

bool MainWindow::agreeToTruncate(const QString &image, std::uint64_t taken)
{
    const auto size = std::uint64_t(QFileInfo(image).size());
    if (size <= taken)
        return true;
    return dialogs->question(this, applicationName(),
                             tr("%1.\n\nFlash only its first %2?")
                                 .arg(FlasherThread::imageLongerText(image, size, taken), formatSize(taken)));
}

void MainWindow::onJobResult(const JobResult &result)
{
    m_lastResult = result;
    chipMapView->finishJob(result.map, jobOperationText(result.operation));
}

void MainWindow::onFinished()
{
    setBusy(false);
    // A job that never set a range leaves the bar's busy animation running:
    // the bar rests, full after a job that completed.
    QProgressBar *bar = ui->progressBar;
    if (bar->maximum() <= bar->minimum()) {
        bar->setRange(0, 1);
        bar->setValue(m_lastResult.outcome == JobOutcome::Completed ? 1 : 0);
    }
    progressTextTimer->stop();
    jobClock.invalidate();
    updateProgressText();
    if (waitingForJob)
        waitingForJob->quit();
}

void MainWindow::connectJobButtons()
{
    std::vector<WindowJob> starters = norWindowJobs();
    const std::vector<WindowJob> &nand = nandWindowJobs();
    starters.insert(starters.end(), nand.begin(), nand.end());
    for (const JobDescriptor &job : jobCatalog()) {
        const QStringList names = job.buttonNames();
        for (int i = 0; i < names.size(); ++i) {
            auto *button = findChild<QPushButton *>(names[i]);
            Q_ASSERT_X(button, "connectJobButtons", qPrintable(names[i]));
            if (!button)
                continue;
            jobButtons << button;
            for (const WindowJob &starter : starters) {
                if (job.name() != QLatin1String(starter.words))
                    continue;
                const auto start = starter.start;
                connect(button, &QPushButton::clicked, this, [this, start, i] { (this->*start)(i); });
            }
        }
    }
}

void MainWindow::setBusy(bool isBusy)
{
    busy = isBusy;
    // The manual line tools are among them: they use the link too, which
    // serves one user at a time.
    for (QPushButton *button : std::as_const(jobButtons))
        button->setDisabled(isBusy);
    ui->btnCancel->setDisabled(!isBusy);
    // The board cannot change under a job, and the job says how it goes.
    if (m_boardStatus)
        m_boardStatus->setIdle(!isBusy);
}

void MainWindow::connectJob(FlasherThread *job)
{
    connect(job, &FlasherThread::progressChanged, this, &MainWindow::setProgress,
            Qt::QueuedConnection);
    connect(job, &FlasherThread::progressRangeChanged, this, &MainWindow::setProgressRange,
            Qt::QueuedConnection);
    connect(job, &FlasherThread::statusTextAdded, this, &MainWindow::addStatusText,
            Qt::QueuedConnection);
    connect(job, &FlasherThread::workProgressed, this, &MainWindow::onWorkProgressed, Qt::QueuedConnection);
    connect(job, &FlasherThread::chipMapChanged, chipMapView, &ChipMapView::applyUpdate, Qt::QueuedConnection);
    connect(job, &FlasherThread::resultReady, this, &MainWindow::onJobResult, Qt::QueuedConnection);
    connect(job, &QThread::finished, this, &MainWindow::onFinished, Qt::QueuedConnection);
    connect(ui->btnCancel, &QPushButton::clicked, job, &FlasherThread::onCanceled);
}

void MainWindow::startJob(FlasherThread *job)
{
    setBusy(true);
    jobClock.start();
    jobBytesDone = 0;
    progressTextTimer->start();
    chipMapView->startJob();
    connectJob(job);
    runningJob = job;
    job->start();
}

void MainWindow::startNorJob(NorCommonThread *job)
{
    job->setLayoutPolicy(NorLayoutPolicy::Ask);
    const QPointer<NorCommonThread> asking(job);
    connect(job, &NorCommonThread::layoutQuestion, this, [this, asking](const NorLayoutDifference &difference) {
        const NorLayoutAnswer answer = askNorLayout(difference);
        if (asking)
            asking->answerLayoutQuestion(answer);
    }, Qt::QueuedConnection);
    // The tab shows the layout the job works with.
    connect(job, &NorCommonThread::layoutTaken, this, &MainWindow::takeNorLayout, Qt::QueuedConnection);
    startJob(job);
}

NorLayoutAnswer MainWindow::askNorLayout(const NorLayoutDifference &difference)
{
    const int choice = dialogs->choose(
        this, applicationName(),
        tr("%1.\n\nWith the chips' layout the job's range spans %2.").arg(difference.text, difference.chipsRange),
        {tr("Use the chips' layout"), tr("Keep mine"), tr("Cancel")});
    switch (choice) {
    case 0:
        return NorLayoutAnswer::UseChip;
    case 1:
        return NorLayoutAnswer::Keep;
    default:
        return NorLayoutAnswer::Cancel;
    }
}

void MainWindow::showError(const QString &text)
{
    dialogs->critical(this, tr("%1 error").arg(applicationName()), text);
}

void MainWindow::showWarning(const QString &text)
{
    dialogs->warning(this, tr("%1 warning").arg(applicationName()), text);
}

void MainWindow::showInformation(const QString &text)
{
    dialogs->information(this, applicationName(), text);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (waitingForJob) {
        // Already waiting for the job to end; that close finishes the job.
        event->ignore();
        return;
    }
    if (!busy) {
        settings->setValue(GeometryKey, saveGeometry());
        event->accept();
        return;
    }
    if (!dialogs->question(this, applicationName(),
                           tr("A job is still running.\n"
                              "Cancel it and close the window?"))) {
        event->ignore();
        return;
    }

    // The question box ran an event loop: the job may have ended meanwhile.
    if (busy) {
        QEventLoop loop;
        waitingForJob = &loop;
        // The job's cancel flag stays set and is bound to the link, so this one
        // cancel also ends a transfer that starts after it.
        ui->btnCancel->click();
        // onFinished() quits the loop once the job's end signal arrived, after
        // every line and progress value the job sent before it.
        while (busy)
            loop.exec();
        waitingForJob = nullptr;
    }
    // The thread announced its end; let it return fully, so no file the job
    // had open and no running thread outlive the window.
    if (runningJob)
        runningJob->wait();
    settings->setValue(GeometryKey, saveGeometry());
    event->accept();
}
