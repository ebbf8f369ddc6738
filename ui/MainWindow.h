// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"
#include "chips/NandIdentity.h"
#include "chips/NorIdentity.h"
#include "options/OptionSet.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class BoardStatus;
class ChipMapView;
class DialogService;
class ProgrammerLink;
class FlasherThread;
class NorCommonThread;
struct NorLayoutDifference;
enum class NorLayoutAnswer;
class QAction;
class QTimer;
class QCloseEvent;
class QEventLoop;
class QLineEdit;
class QPushButton;
class QSettings;

namespace Ui {
class MainWindow;
}

// The program's only top-level window. It owns the form, the settings store
// and the option set (the records every job receives a copy of). The record
// is the truth: a widget's slot changes it through the option rules, and the
// tab's refresh function then shows it, with the widgets' signals blocked so
// no slot runs another. The slots of each tab live in a .cpp of their own
// (see the sections below); they are connected to the form's widgets by name.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // dialogs: where the window's dialogs and message boxes go; the real Qt
    // dialogs when null. link: the board connection every job and tool of the
    // window works on; when null the window makes its own, without a board
    // until a transport is installed. Neither is owned; both must outlive the
    // window.
    explicit MainWindow(QWidget *parent = nullptr, DialogService *dialogs = nullptr,
                        ProgrammerLink *link = nullptr);
    ~MainWindow() override;

    // The application name: window title and the base of every box title.
    static QString applicationName();

    // The common tail of every job-start slot: busy state, wiring, start. The
    // job must be new, without a parent and not yet started; it deletes itself
    // when its thread has finished.
    void startJob(FlasherThread *job);
    // startJob() for a NOR dump, flash or erase: when the chips describe a
    // layout other than the tab's, the job asks whether to use it.
    void startNorJob(NorCommonThread *job);

    // Message boxes of the window's convention: parent this window, OK only.
    void showError(const QString &text);       // title "Ostwand error"
    void showWarning(const QString &text);     // title "Ostwand warning"
    void showInformation(const QString &text); // title "Ostwand"

    // The board connection the window's jobs and tools use.
    ProgrammerLink &link() const { return *m_link; }

    // The log keeps this many lines; older ones drop off.
    static constexpr int LogLineLimit = 100000;

    // The board in the status bar (tests, diagnostics).
    BoardStatus &boardStatus() const { return *m_boardStatus; }

    // The result of the last job that ended (tests, diagnostics).
    const JobResult &lastJobResult() const { return m_lastResult; }

    // The records as the tabs keep them, read-only (tests, diagnostics).
    const CommonOptions &commonOptionsRecord() const { return options.common; }
    const NorJobParams &norParamsRecord() const { return options.nor; }
    const NandJobParams &nandParamsRecord() const { return options.nand; }
    bool nandVerifyEccRecord() const { return options.nandVerifyEcc != 0; }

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
    void onWorkProgressed(quint64 bytesDone, quint64 bytesPlanned);
    void onJobResult(const JobResult &result);
    void showLogMenu(const QPoint &position);
    void saveLog();
    // Saves the chip map page's picture as PNG, asking for the file.
    void saveChipMap();

    // --- Common tab (CommonTab.cpp) ---
    void on_cboxDifferential_toggled(bool checked);
    void on_cboxVerify_toggled(bool checked);
    void on_cboxAbortOnError_clicked(bool checked);
    void on_cboxByteSwap_toggled(bool checked);
    void on_cboxDouble_toggled(bool checked);
    void on_cbPeriod_currentIndexChanged(int index);
    void on_spReads_valueChanged(int reads);

    // --- NOR tab fields (NorTab.cpp) ---
    void on_spNorDeviceSize_valueChanged(int value);
    void on_spNorChipCount_valueChanged(int value);
    void on_spNorRegion1BlockSize_valueChanged(int value);
    void on_spNorRegion1BlockCount_valueChanged(int value);
    void on_cboxNorRegion2_toggled(bool checked);
    void on_spNorRegion2BlockSize_valueChanged(int value);
    void on_spNorRegion2BlockCount_valueChanged(int value);
    void on_cboxNorRegion3_toggled(bool checked);
    void on_spNorRegion3BlockSize_valueChanged(int value);
    void on_spNorRegion3BlockCount_valueChanged(int value);
    void on_cboxNorRegion4_toggled(bool checked);
    void on_spNorRegion4BlockSize_valueChanged(int value);
    void on_spNorRegion4BlockCount_valueChanged(int value);
    void on_cboxNorRangeStart_toggled(bool checked);
    void on_spNorRangeStart_valueChanged(int value);
    void on_cboxNorRangeEnd_toggled(bool checked);
    void on_spNorRangeEnd_valueChanged(int value);
    void on_cboxNorRangeSync_toggled(bool checked);
    void on_cbNorWriteMethod_currentIndexChanged(int index);
    void on_spNorBufferedMaxBytes_valueChanged(int value);

    // --- NOR jobs (NorActions.cpp) ---
    // A layout the NOR chips described: into the record, then onto the tab.
    void takeNorLayout(const NorLayout &layout);

    // --- NAND tab fields (NandTab.cpp) ---
    void on_cboxNand1_toggled(bool checked);
    void on_cbNand1PagesPerBlock_currentIndexChanged(int index);
    void on_cbNand1BlockCount_currentIndexChanged(int index);
    void on_cboxNand1CustomRange_toggled(bool checked);
    void on_cbNand1BlockStart_currentIndexChanged(int index);
    void on_cbNand1BlockEnd_currentIndexChanged(int index);
    void on_cboxNand1BigBlock_toggled(bool checked);
    void on_cboxNand1Raw_toggled(bool checked);
    void on_cboxNand2_toggled(bool checked);
    void on_cbNand2PagesPerBlock_currentIndexChanged(int index);
    void on_cbNand2BlockCount_currentIndexChanged(int index);
    void on_cboxNand2CustomRange_toggled(bool checked);
    void on_cbNand2BlockStart_currentIndexChanged(int index);
    void on_cbNand2BlockEnd_currentIndexChanged(int index);
    void on_cboxNand2BigBlock_toggled(bool checked);
    void on_cboxNand2Raw_toggled(bool checked);
    void on_cboxNandSkipBadBlocks_toggled(bool checked);
    void on_cboxNandVerifyEcc_toggled(bool checked);

    // --- NAND jobs (NandActions.cpp) ---
    // A geometry a NAND chip described: into the record, then onto the tab.
    void takeNandLayout(int chip, const NandLayout &layout);

    // --- presets (Presets.cpp) ---
    void on_cbPresets_currentIndexChanged(int index);
    void on_btnPresetNew_clicked();
    void on_btnPresetSave_clicked();
    void on_btnPresetDelete_clicked();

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
    // What a job button of the catalog starts. chip: the NAND chip (0 or 1)
    // of a button per chip, else 0.
    struct WindowJob
    {
        const char *words; // the command in the job catalog
        void (MainWindow::*start)(int chip);
    };
    static const std::vector<WindowJob> &norWindowJobs();
    static const std::vector<WindowJob> &nandWindowJobs();
    // Connects every job button the catalog names to what it starts, and
    // keeps them for the busy state.
    void connectJobButtons();
    void setBusy(bool busy);
    void connectJob(FlasherThread *job);
    // The progress bar's text: percent, and while a job runs its rate and
    // the time left.
    void updateProgressText();
    // Asks before a job that destroys data; true to go ahead.
    bool confirmDestruction(const QString &question);
    // Logs what a Set button of the Tools tab did, or why the lines stayed.
    void logLineTool(bool address, std::uint32_t value, bool done);
    // An image longer than the `taken` bytes its range takes: asks whether to
    // flash the part that fits. True when the image fits or the user agreed;
    // the job is then allowed to leave the end out.
    bool agreeToTruncate(const QString &image, std::uint64_t taken);

    // The question of a NOR job whose chips describe another layout.
    NorLayoutAnswer askNorLayout(const NorLayoutDifference &difference);
    // An image a flash would read: refused (after telling the user) when it
    // is no regular file, which a job would wait on.
    bool acceptImage(const QString &path);

    // Where the file dialogs start: images are opened from one folder, dumps
    // and other outputs saved into another, each the last one chosen for its
    // kind (or for the other kind, until one was chosen). Both are kept in
    // the settings store between runs. proposedName, when given, is offered
    // in that folder.
    enum class FolderKind { Image, Output };
    QString dialogStart(FolderKind kind, const QString &proposedName = QString()) const;
    // Remembers the folder of a chosen file (an empty name changes nothing).
    void rememberFolder(FolderKind kind, const QString &fileName);
    // Window size and position and the folders, from the settings store.
    void restoreWindowState();
    // True from startJob() until the job's thread has finished.
    bool isBusy() const { return busy; }
    // A widget's new value: into the record through its rules, then the
    // record back into that widget's tab.
    void changeOption(OptionKey key, int value);
    void refreshTabs();

    // --- Common tab (CommonTab.cpp) ---
    // Fills the cycle-period list (constructor).
    void setupCommonTab();
    void refreshCommonTab();

    // --- NOR tab fields (NorTab.cpp) ---
    void setupNorTab();
    // Shows the NOR record: values, labels, the regions offered, the range
    // boxes' layout and the end's minimum.
    void refreshNorTab();

    // --- NAND tab fields (NandTab.cpp) ---
    // Fills the four size lists and gives the range boxes their on-demand
    // block lists (constructor).
    void setupNandTab();
    void refreshNandTab();

    // --- NOR jobs (NorActions.cpp) ---
    void startNorDump(int);
    void startNorFlash(int);
    void startNorVerify(int);
    void startNorBlankCheck(int);
    void startNorErase(int);
    void startNorCfiDump(int);
    void startNorDetect(int);
    void startNorReadLayout(int);

    // --- NAND jobs (NandActions.cpp) ---
    void startNandDump(int);
    void startNandFlash(int);
    void startNandErase(int);
    // Asks for the image and compares NAND chip (0 or 1) alone with it.
    void startNandVerify(int chip);
    void startNandBlankCheck(int chip);
    void startNandScan(int chip);
    void startNandReadId(int chip);

    // --- tools (ToolsTab.cpp) ---
    // The manual line tools share the link with jobs: true (after telling
    // the user) while a job runs.
    bool refuseLineToolsWhileBusy();
    // The number typed into a line tool's field, or nothing (after telling
    // the user why) when it is no number or above maximum.
    std::optional<std::uint32_t> lineToolValue(QLineEdit *field, std::uint32_t maximum);

    // --- presets (Presets.cpp) ---
    void loadPreset(int number);
    void writePreset(int number);
    void fillPresetList();
    int nextPresetNumber();
    int createPreset(const QString &name);
    void removePreset(int number);
    // The preset number of the selected list entry, -1 when it is none.
    int selectedPresetNumber() const;
    // True when the options are those of the preset last selected or saved:
    // switching away then loses nothing.
    bool presetUnchanged() const;

    // --- members ---
    Ui::MainWindow *ui;
    OptionSet options;
    // The options as the selected preset gave them, and its list entry.
    OptionSet presetBaseline;
    int presetIndex = -1;
    QSettings *settings;
    DialogService *dialogs;
    std::unique_ptr<ProgrammerLink> ownLink;
    ProgrammerLink *m_link;
    BoardStatus *m_boardStatus = nullptr;

    // Every button of the job catalog: disabled while a job runs.
    QList<QPushButton *> jobButtons;
    // Guards, not ownership: the job deletes itself, which clears the pointer.
    QPointer<FlasherThread> runningJob;
    bool busy = false;
    // Set while closeEvent() waits for a cancelled job to end.
    QEventLoop *waitingForJob = nullptr;

    // The running job's clock and bytes, for the rate and time left.
    QElapsedTimer jobClock;
    // Keeps the time left current between slow steps.
    QTimer *progressTextTimer = nullptr;
    quint64 jobBytesDone = 0;
    JobResult m_lastResult;

    // Lines appended since the note that older lines were dropped; the note
    // is repeated once it has itself dropped off.
    int linesSinceLogNote = -1;
    QAction *actionSaveLog = nullptr;
    // The "Chip Map" page, after the form's tabs.
    ChipMapView *chipMapView = nullptr;

    QString imageFolder;
    QString outputFolder;
    // Why the settings file cannot be read (empty when it can): the store is
    // then a scratch file that nothing outlives.
    QString settingsProblem;
    std::unique_ptr<class QTemporaryDir> scratchSettings;
};
