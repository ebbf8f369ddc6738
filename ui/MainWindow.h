#pragma once

#include "link/LinkRecords.h"
#include "link/NandJobParams.h"
#include "link/NorJobParams.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class DialogService;
class FlasherThread;
class QCloseEvent;
class QEventLoop;
class QSettings;

namespace Ui {
class MainWindow;
}

// The program's only top-level window. It owns the form, the settings store
// and the parameter records that the tabs keep current and that every job
// receives a copy of. The slots of each tab live in a .cpp of their own (see
// the sections below); they are connected to the form's widgets by name.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // dialogs: where the window's dialogs and message boxes go; the real Qt
    // dialogs when null. Not owned; must outlive the window.
    explicit MainWindow(QWidget *parent = nullptr, DialogService *dialogs = nullptr);
    ~MainWindow() override;

    // The application name: window title and the base of every box title.
    static QString applicationName();

    // The common tail of every job-start slot: busy state, wiring, start. The
    // job must be new, without a parent and not yet started; it deletes itself
    // when its thread has finished.
    void startJob(FlasherThread *job);

    // Message boxes of the window's convention: parent this window, OK only.
    void showError(const QString &text);       // title "Ostwand error"
    void showWarning(const QString &text);     // title "Ostwand warning"
    void showInformation(const QString &text); // title "Ostwand"

protected:
    // Closing while a job runs asks whether to cancel it; on Yes the job is
    // cancelled and its thread allowed to end before the window closes.
    void closeEvent(QCloseEvent *event) override;

private slots:
    // --- frame (MainWindow.cpp) ---
    void on_btnClear_clicked();
    void setProgressRange(int min, int max);
    void setProgress(int cur);
    void addStatusText(const QString &text);
    void onFinished();

    // --- Common tab (CommonTab.cpp) ---

    // --- NOR tab fields (NorTab.cpp) ---

    // --- NOR jobs (NorActions.cpp) ---

    // --- NAND tab fields (NandTab.cpp) ---

    // --- NAND jobs (NandActions.cpp) ---
    void on_btnNandDump_clicked();
    void on_btnNandFlash_clicked();
    void on_btnNandErase_clicked();

    // --- presets (Presets.cpp) ---

    // --- patcher (PatcherTab.cpp) ---
    void on_btnInputFileBrowse_clicked();
    void on_btnPatchFileBrowse_clicked();
    void on_btnApply_clicked();

    // --- tools (ToolsTab.cpp) ---
    void on_btnTestShorts_clicked();
    void on_btnSetAddr_clicked();
    void on_btnSetData_clicked();

private:
    // --- frame (MainWindow.cpp) ---
    void setBusy(bool busy);
    void connectJob(FlasherThread *job);
    // True from startJob() until the job's thread has finished.
    bool isBusy() const { return busy; }

    // --- tools (ToolsTab.cpp) ---
    // The manual line tools share the link with jobs: true (after telling
    // the user) while a job runs.
    bool refuseLineToolsWhileBusy();

    // --- members ---
    Ui::MainWindow *ui;
    CommonOptions commonOptions;
    NorJobParams norParams;
    NandJobParams nandParams;
    QSettings *settings;
    DialogService *dialogs;

    // Guards, not ownership: the job deletes itself, which clears the pointer.
    QPointer<FlasherThread> runningJob;
    bool busy = false;
    // Set while closeEvent() waits for a cancelled job to end.
    QEventLoop *waitingForJob = nullptr;
};
