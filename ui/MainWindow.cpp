#include "ui/MainWindow.h"
#include "ui_mainwindow.h"

#include "ui/DialogService.h"
#include "jobs/FlasherThread.h"
#include "link/ProgrammerLink.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QSettings>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerIconResource()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent, DialogService *dialogService, ProgrammerLink *boardLink)
    : QMainWindow(parent, Qt::WindowFlags()),
      ui(new Ui::MainWindow),
      settings(new QSettings(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"))),
      dialogs(dialogService ? dialogService : &DialogService::standard()),
      ownLink(boardLink ? nullptr : std::make_unique<ProgrammerLink>()),
      m_link(boardLink ? boardLink : ownLink.get())
{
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

    ui->tabWidget->setCurrentIndex(0);

    // ---- Preset list, selecting "Default settings" (Presets.cpp) -------
    fillPresetList();
    // --------------------------------------------------------------------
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
}

void MainWindow::setProgressRange(int min, int max)
{
    ui->progressBar->setMinimum(min);
    ui->progressBar->setMaximum(max);
}

void MainWindow::setProgress(int cur)
{
    ui->progressBar->setValue(cur);
}

void MainWindow::addStatusText(const QString &text)
{
    // Both placeholders in one pass: a "%1" inside the text stays as it is.
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    ui->logBox->appendPlainText(QStringLiteral("[%1] %2").arg(stamp, text));
}

void MainWindow::onFinished()
{
    setBusy(false);
    if (waitingForJob)
        waitingForJob->quit();
}

void MainWindow::setBusy(bool isBusy)
{
    busy = isBusy;
    ui->btnNorDump->setDisabled(isBusy);
    ui->btnNorFlash->setDisabled(isBusy);
    ui->btnNorErase->setDisabled(isBusy);
    ui->btnNorDumpCFI->setDisabled(isBusy);
    ui->btnNorDetect->setDisabled(isBusy);
    ui->btnNorReadLayout->setDisabled(isBusy);
    ui->btnNand1ReadId->setDisabled(isBusy);
    ui->btnNand2ReadId->setDisabled(isBusy);
    ui->btnNandDump->setDisabled(isBusy);
    ui->btnNandFlash->setDisabled(isBusy);
    ui->btnNandErase->setDisabled(isBusy);
    ui->btnTestShorts->setDisabled(isBusy);
    // The manual line tools use the link too, which serves one user at a time.
    ui->btnSetAddr->setDisabled(isBusy);
    ui->btnSetData->setDisabled(isBusy);
    ui->btnCancel->setDisabled(!isBusy);
}

void MainWindow::connectJob(FlasherThread *job)
{
    connect(job, &FlasherThread::progressChanged, this, &MainWindow::setProgress,
            Qt::QueuedConnection);
    connect(job, &FlasherThread::progressRangeChanged, this, &MainWindow::setProgressRange,
            Qt::QueuedConnection);
    connect(job, &FlasherThread::statusTextAdded, this, &MainWindow::addStatusText,
            Qt::QueuedConnection);
    connect(job, &QThread::finished, this, &MainWindow::onFinished, Qt::QueuedConnection);
    connect(ui->btnCancel, &QPushButton::clicked, job, &FlasherThread::onCanceled);
}

void MainWindow::startJob(FlasherThread *job)
{
    setBusy(true);
    connectJob(job);
    runningJob = job;
    job->start();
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
    event->accept();
}
