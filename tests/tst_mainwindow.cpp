// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TestLink.h"
#include "jobs/core/FlasherThread.h"
#include "tests/support/ScriptedDialogService.h"
#include "link/ProgrammerLink.h"
#include "sim/MemoryDevice.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "board/UsbTransport.h"
#include "ui/BoardStatus.h"
#include "ui/DialogService.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowForm.h"

#include <QtTest>
#include <QFile>
#include <QDir>
#include <QAction>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include <atomic>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// A job whose work the test supplies; it counts its own destruction.
class TestJob : public FlasherThread
{
    Q_OBJECT
public:
    // All test jobs drive the one link that testLink() returns, and init() gives it a fresh
    // simulated board for each test. The work function often captures locals of the test by
    // reference, so a test must see the job end before it returns.
    TestJob(CommonOptions options, std::function<void(TestJob &)> work)
        : FlasherThread(testLink(), options), work(std::move(work))
    {
    }
    ~TestJob() override
    {
        // waitUntilIdleAndDestroyed() polls this counter from the test's thread. It is a plain
        // int, so it relies on the job being destroyed in that same thread, which
        // busyStateWhileAJobRuns checks through destroyedOn.
        ++destructions;
        destroyedOn = QThread::currentThread();
    }

    // Wrappers like this one let a work lambda emit the base class's signals from inside the job,
    // as a real job would, so the window receives them by its normal route.
    void report(const QString &text) { emit statusTextAdded(text); }
    void announceRange(int min, int max) { emit progressRangeChanged(min, max); }
    void advance(int cur) { emit progressChanged(cur); }
    using FlasherThread::addWorkDone;
    using FlasherThread::planWork;

    // Blocks the job's thread until released (or cancelled, or 5 s passed).
    void waitFor(const std::atomic<bool> &gate)
    {
        // Three things end the wait: the gate, a cancel or the deadline. The return does not say
        // which, so a caller that cares asks isCanceled() afterwards. The deadline keeps a failed
        // test from hanging the whole run.
        QDeadlineTimer deadline(5000);
        while (!gate.load() && !isCanceled() && !deadline.hasExpired())
            QThread::msleep(1);
    }

    // Static because the job is already gone when a test reads it. init() sets it back to 0, so
    // tests can pass 0 as the count before their first job.
    static int destructions;
    // Holds the thread of the latest destruction. init() does not reset it, so it means something
    // only once destructions has gone up in the same test.
    static QThread *destroyedOn;

protected:
    void doWork() override
    {
        // A job may be built with an empty function. Calling an empty std::function throws, so
        // such a job just does nothing.
        if (work)
            work(*this);
    }

private:
    std::function<void(TestJob &)> work;
};

int TestJob::destructions = 0;
QThread *TestJob::destroyedOn = nullptr;

// Remembers the log's last line at the moment Cancel is disabled, that is
// when the window returns to idle.
class IdleWatcher : public QObject
{
public:
    IdleWatcher(QPushButton *cancel, QPlainTextEdit *log) : cancel(cancel), log(log)
    {
        // The filter sees the button's events before the button does. Qt drops it when the watcher
        // is destroyed, so a watcher on a test's stack may go before the window does.
        cancel->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
        // state here. The change to enabled at the start of a job is passed over and only the
        // return to idle is recorded.
        if (watched == cancel && event->type() == QEvent::EnabledChange && !cancel->isEnabled())
            lastLineAtIdle = log->toPlainText().split('\n').last();
        // Returning false passes the event on to the button. Returning true would swallow it and
        // change the behaviour under test.
        return false;
    }
    QPushButton *cancel;
    QPlainTextEdit *log;
    // Overwritten each time Cancel is disabled, and still empty if that never happened since the
    // watcher was built.
    QString lastLineAtIdle;
};

// Group 1 is the time in whole seconds without a zone, group 2 the message. The message may be
// empty, which the "empty" row of statusLine needs.
const QRegularExpression stampedLine(
    QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\] (.*)$"),
    QRegularExpression::DotMatchesEverythingOption);

// The summary a test job ends with carries a measured time: kept by its head.
const QRegularExpression summaryLine(QStringLiteral("^(NOR dump [a-z]+)\\b.* in \\d+\\.\\d s"));

// The log's lines without their time stamps; fails on a line without one.
QStringList unstamped(const QPlainTextEdit *log)
{
    // Turns the log into lines that can be compared with fixed text. A summary such as "NOR dump
    // completed in 0.3 s" becomes "<NOR dump completed>", since the measured time differs from run
    // to run. A summary line that does not fit summaryLine is kept in full.
    QStringList result;
    const QString all = log->toPlainText();
    // Splitting an empty text gives one empty string, which would then be reported as an unstamped
    // line. An empty log has to give an empty list instead.
    if (all.isEmpty())
        return result;
    for (const QString &line : all.split('\n')) {
        const QRegularExpressionMatch m = stampedLine.match(line);
        if (!m.hasMatch()) {
            // The helper returns a value and cannot fail the test itself. The marker makes the
            // caller's comparison fail and shows the offending line in its output.
            result << QStringLiteral("<unstamped> ") + line;
            continue;
        }
        const QRegularExpressionMatch summary = summaryLine.match(m.captured(2));
        result << (summary.hasMatch() ? "<" + summary.captured(1) + ">" : m.captured(2));
    }
    return result;
}

// Object names of the buttons that must be usable when idle and disabled during a job.
// busyStateWhileAJobRuns compares the exact set of changes, so a new button that starts a job has
// to be added here.
const QStringList busyButtons{"btnNorDump",       "btnNorFlash",    "btnNorErase",    "btnNorDumpCFI",
                              "btnNorDetect",     "btnNorReadLayout", "btnNandDump",  "btnNandFlash",
                              "btnNandErase",     "btnNand1ReadId", "btnNand2ReadId", "btnTestShorts",
                              "btnNorVerify",     "btnNorBlankCheck", "btnNand1Verify", "btnNand2Verify",
                              "btnNand1BlankCheck", "btnNand2BlankCheck", "btnNand1Scan", "btnNand2Scan"};

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain test, so each row
// gets its own board, transport and window. Tests whose names start with "form" get no window and
// work on bareHost and bareForm, which are built once for the whole run. In those tests window is
// null, so widget(), log() and enabledStates() must not be used there. Other tests reach the
// window's controls by object name and steer its dialogs through the scripted service.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // the form as built, before any tab code runs
    void formWidgets_data();
    void formWidgets();
    void formSpinBoxes_data();
    void formSpinBoxes();
    void formTabsAndTexts();

    // the frame
    void frame();
    void iconHasTheSevenImages();
    void layoutFitsEveryTab_data();
    void layoutFitsEveryTab();
    void statusLine_data();
    void statusLine();
    void progressSlots();
    void messageBoxConvention();
    void refusedNumberIsSaidInTheUsersLanguage();

    // jobs in the window
    void busyStateWhileAJobRuns();
    void statusLinesInOrderAndFinishedLastBeforeIdle();
    void noBoardLogsDeviceNotFound();
    void cancelButtonStopsTheJob();
    void clearDuringARunningJob();
    void closeWhileAJobRuns_data();
    void closeWhileAJobRuns();
    void closeWhenIdleAsksNothing();
    // Qt Test runs these slots in the order they are declared. This one leaves a window size of
    // 1000 x 760 in the settings, so tests that expect the first size of 514 x 589 have to stay
    // above it.
    void windowSizeAndFoldersComeBack();
    void settingsFileThatIsNoFileIsLeftAlone();
    void progressShowsRateAndTimeLeftWhileRunning();
    void statusBarFollowsTheBoards();

    // the log
    void logKeepsTheNewestLinesAndSaysSo();
    void saveLogWritesWhatIsShown();
    void saveLogFailureNamesThePath();

private:
    template <typename T = QWidget>
    T *widget(const char *name) const
    {
        // The search goes through all descendants and needs both name and type to match, so a
        // widget that changed its class counts as missing. qFatal then ends the whole run, which
        // is why callers use the result without a null check.
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QPlainTextEdit *log() const { return widget<QPlainTextEdit>("logBox"); }
    bool waitUntilIdleAndDestroyed(int destructionsBefore);
    // Every widget of the window by name with its enabled state.
    QMap<QString, bool> enabledStates() const;

    // Lives as long as the test object, so all windows of a run share it. Nothing here empties it
    // between tests, and what one window stores can be read by a later one.
    QTemporaryDir settingsDir;
    // The bare form, built once: what the tabs' code starts from.
    std::unique_ptr<QMainWindow> bareHost;
    // Holds plain pointers to widgets that belong to bareHost, so it can be used only after
    // initTestCase() and while bareHost exists.
    Ui::MainWindow bareForm;
    std::shared_ptr<sim::SimBoard> board;
    std::shared_ptr<sim::SimTransport> transport;
    // The window keeps the address of this object. init() therefore assigns a fresh value to it
    // rather than creating a new service, and does so while no window exists.
    ScriptedDialogService dialogs;
    // Owned by the fixture through a raw pointer, since some tests delete the window and build
    // another. It must be null or valid whenever a test can return, because cleanup() deletes it.
    MainWindow *window = nullptr;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // Sends both settings formats to the temporary folder, so a run neither reads nor changes the
    // user's own settings. QSettings objects that already exist keep their path, so this has to
    // come before the first window is built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    bareHost = std::make_unique<QMainWindow>();
    // Only the generated form code runs here and no MainWindow is created. The form tests can
    // therefore tell what the form sets from what the window's constructor adds.
    bareForm.setupUi(bareHost.get());
}

void TestMainWindow::init()
{
    board = std::make_shared<sim::SimBoard>();
    board->attach(std::make_shared<sim::MemoryDevice>(sim::MemoryDevice::Width::X16, 64));
    transport = std::make_shared<sim::SimTransport>(board);
    // The link needs its transport before the window is built: statusBarFollowsTheBoards expects a
    // new window to show the simulator as ready straight away.
    testLink().setTransport(transport);
    // Drops the dialogs recorded and the answers queued by the previous test, so
    // dialogs.shown.size() counts this test's dialogs alone.
    dialogs = ScriptedDialogService();
    TestJob::destructions = 0;
    // The form tests look at the bare form only.
    if (!QByteArray(QTest::currentTestFunction()).startsWith("form"))
        window = new MainWindow(nullptr, &dialogs, &testLink());
}

void TestMainWindow::cleanup()
{
    // The window holds pointers to the dialog service and the link, so it goes before the
    // transport is taken away. After a form test the pointer is null and the delete does nothing.
    delete window;
    window = nullptr;
    testLink().setTransport(nullptr);
}

bool TestMainWindow::waitUntilIdleAndDestroyed(int destructionsBefore)
{
    QDeadlineTimer deadline(5000);
    // Going idle and destroying the job are separate events, so both are awaited. The count must
    // be the one from before the job started; taken later, it could already include the
    // destruction, and the wait would run into its limit.
    while (widget<QPushButton>("btnCancel")->isEnabled() || TestJob::destructions == destructionsBefore) {
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop. Without it, signals queued from the job's thread and deferred
        // deletions would not be handled, and neither condition could come true.
        QTest::qWait(1);
    }
    return true;
}

QMap<QString, bool> TestMainWindow::enabledStates() const
{
    QMap<QString, bool> states;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // isEnabled() gives the effective state, so a widget inside a disabled frame is recorded
        // as disabled. Names starting with "qt_" belong to Qt's own inner widgets and are left
        // out, as are widgets without a name.
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            states.insert(w->objectName(), w->isEnabled());
    }
    return states;
}

// ---------------------------------------------------------------- the form

void TestMainWindow::formWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // The widget's own setting, not the effective one. The controls inside the disabled NAND
    // frames are therefore listed as enabled.
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text"); // caption, title or text; "-" when none is fixed

    // The name serves both as the row's tag and as the object name to look up, so a failure report
    // names the widget directly.
    auto row = [](const QByteArray &name, const char *kind, bool enabled, const QString &text) {
        QTest::newRow(name.constData()) << QString::fromLatin1(name) << kind << enabled << text;
    };
    // frame
    row("verticalLayout", "QWidget", true, "-");
    row("progressBar", "QProgressBar", true, "-");
    row("logBox", "QPlainTextEdit", true, "");
    row("btnClear", "QPushButton", true, "Clear");
    row("btnCancel", "QPushButton", false, "Cancel");
    row("tabWidget", "QTabWidget", true, "-");
    // Common tab
    row("grpOptions", "QGroupBox", true, "Options");
    row("cboxDifferential", "QCheckBox", true, "Differential Flash");
    row("cboxVerify", "QCheckBox", true, "Verify");
    row("cboxByteSwap", "QCheckBox", false, "Swap Bytes");
    row("cboxAbortOnError", "QCheckBox", true, "Abort on error");
    row("cboxDouble", "QCheckBox", true, "16 Bit");
    row("lblPeriod", "QLabel", true, "Cycle period:");
    row("cbPeriod", "QComboBox", true, "-");
    row("groupBox_2", "QGroupBox", true, "Presets");
    row("cbPresets", "QComboBox", true, "-");
    row("btnPresetDelete", "QPushButton", false, "Delete");
    row("btnPresetSave", "QPushButton", false, "Save");
    row("btnPresetNew", "QPushButton", true, "New");
    // NOR tab
    row("btnNorFlash", "QPushButton", true, "Flash...");
    row("btnNorDump", "QPushButton", true, "Dump...");
    row("btnNorErase", "QPushButton", true, "Erase...");
    row("btnNorDumpCFI", "QPushButton", true, "Dump CFI...");
    row("lblNorDeviceSize", "QLabel", true, "Device Size");
    row("spNorDeviceSize", "QSpinBox", true, "-");
    row("lblNorX", "QLabel", true, "x");
    row("spNorChipCount", "QSpinBox", true, "-");
    row("lblNorDeviceSizeTotal", "QLabel", true, "1 byte total");
    row("groupBox_4", "QGroupBox", true, "Erase block regions");
    row("lblNorDeviceSize_2", "QLabel", true, "Region 1");
    row("spNorRegion1BlockSize", "QSpinBox", true, "-");
    row("lblNorRegion1X", "QLabel", true, "x");
    row("spNorRegion1BlockCount", "QSpinBox", true, "-");
    row("lblNorRegion1Size", "QLabel", true, "0 byte total");
    row("cboxNorRegion2", "QCheckBox", true, "Region 2");
    row("cboxNorRegion3", "QCheckBox", false, "Region 3");
    row("cboxNorRegion4", "QCheckBox", false, "Region 4");
    // Regions 2 to 4 differ from region 1 only in their starting state: their controls are
    // disabled one by one, while those of region 1 are enabled.
    for (const QByteArray n : {"2", "3", "4"}) {
        row("spNorRegion" + n + "BlockSize", "QSpinBox", false, "-");
        row("lblNorRegion" + n + "X", "QLabel", false, "x");
        row("spNorRegion" + n + "BlockCount", "QSpinBox", false, "-");
        row("lblNorRegion" + n + "Size", "QLabel", false, "0 byte total");
    }
    row("groupBox_5", "QGroupBox", true, "Custom range");
    row("cboxNorRangeStart", "QCheckBox", true, "Start");
    row("spNorRangeStart", "QSpinBox", false, "-");
    row("cboxNorRangeEnd", "QCheckBox", true, "End");
    row("spNorRangeEnd", "QSpinBox", false, "-");
    row("cboxNorRangeSync", "QCheckBox", true, "Synchronous with file");
    row("lblNorRangeSize", "QLabel", true, "0 byte total");
    row("btnNorDetect", "QPushButton", true, "Detect");
    row("groupBox_6", "QGroupBox", true, "Options");
    row("cbNorWriteMethod", "QComboBox", true, "-");
    row("spNorBufferedMaxBytes", "QSpinBox", true, "-");
    row("lblNorOptionsMultiByteMax", "QLabel", true, "max. bytes");
    // NAND tab
    row("btnNandDump", "QPushButton", true, "Dump...");
    row("btnNandFlash", "QPushButton", true, "Flash...");
    row("btnNandErase", "QPushButton", true, "Erase...");
    for (const QByteArray n : {"1", "2"}) {
        const QByteArray c = "Nand" + n;
        row("cbox" + c, "QCheckBox", true, "NAND " + QString::fromLatin1(n));
        // Both frames of a chip start disabled: this one, and the custom range frame a few rows
        // down. The rows between and after them check the own flags of the controls, which stay
        // enabled.
        row("frm" + c, "QFrame", false, "-");
        row("lbl" + c + "BlockSize", "QLabel", true, "Pages per Block:");
        row("cb" + c + "PagesPerBlock", "QComboBox", true, "-");
        row("lbl" + c + "BlockCount", "QLabel", true, "Block Count:");
        row("cb" + c + "BlockCount", "QComboBox", true, "-");
        row("cbox" + c + "CustomRange", "QCheckBox", true, "Custom Range");
        row("frm" + c + "CustomRange", "QFrame", false, "-");
        row("lbl" + c + "BlockStart", "QLabel", true, "Block Start:");
        row("cb" + c + "BlockStart", "QComboBox", true, "-");
        row("lbl" + c + "BlockEnd", "QLabel", true, "Block End:");
        row("cb" + c + "BlockEnd", "QComboBox", true, "-");
        row("cbox" + c + "BigBlock", "QCheckBox", true, "Big Block");
        row("cbox" + c + "Raw", "QCheckBox", true, "Raw");
    }
    // Patcher tab
    row("lineInputFile", "QLineEdit", true, "");
    row("btnInputFileBrowse", "QPushButton", true, "Browse");
    row("linePatchFile", "QLineEdit", true, "");
    row("btnPatchFileBrowse", "QPushButton", true, "Browse");
    row("btnApply", "QPushButton", true, "Apply");
    // Tools tab
    row("groupBox", "QGroupBox", true, "Automated tests");
    row("btnTestShorts", "QPushButton", true, "Test for shorts");
    row("groupBox_3", "QGroupBox", true, "Manual testing helpers");
    row("addrEdit", "QLineEdit", true, "");
    row("btnSetAddr", "QPushButton", true, "Set");
    row("dataEdit", "QLineEdit", true, "");
    row("btnSetData", "QPushButton", true, "Set");
}

void TestMainWindow::formWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, enabled);
    QFETCH(QString, text);

    const QList<QWidget *> found = bareHost->findChildren<QWidget *>(name);
    // Exactly one match is required. A second widget with the same name would make lookups by
    // name, such as widget(), depend on the order of the children.
    QCOMPARE(found.size(), 1);
    QWidget *w = found.first();
    QVERIFY2(w->inherits(kind.toLatin1()), w->metaObject()->className());
    // Its own state: widgets inside a disabled frame read as disabled too.
    QCOMPARE(!w->testAttribute(Qt::WA_ForceDisabled), enabled);
    // Rows with "-" end here, so they skip the check for an unchecked button below as well as the
    // text comparison.
    if (text == "-")
        return;
    // The property has to fit the class. property() returns an invalid value for an unknown name,
    // which reads as an empty string, so a wrong name would let rows that expect "" pass without
    // testing anything.
    const char *property = w->inherits("QGroupBox") ? "title"
                           : w->inherits("QPlainTextEdit") ? "plainText"
                                                           : "text";
    QCOMPARE(w->property(property).toString(), text);
    if (auto *check = qobject_cast<QAbstractButton *>(w))
        QVERIFY(!check->isChecked());
}

void TestMainWindow::formSpinBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("keyboardTracking");

    // With keyboard tracking off, the box reports a new value when editing ends and not after each
    // key, so half-typed numbers are not acted on.
    QTest::newRow("device size") << "spNorDeviceSize" << 0 << 24 << 1 << 0 << false;
    QTest::newRow("chip count") << "spNorChipCount" << 0 << 32 << 1 << 0 << true;
    // Adds eight rows, a size and a count for each region. Sizes go up to 16777216 (0x1000000) in
    // steps of 256 and may be 0, while a count is at least 1.
    for (int n = 1; n <= 4; ++n) {
        const QString size = QStringLiteral("spNorRegion%1BlockSize").arg(n);
        const QString count = QStringLiteral("spNorRegion%1BlockCount").arg(n);
        QTest::newRow(qPrintable(size)) << size << 0 << 16777216 << 256 << 0 << false;
        QTest::newRow(qPrintable(count)) << count << 1 << 65536 << 1 << 1 << true;
    }
    // 2147483647 is the largest int and so the highest value a QSpinBox can hold.
    QTest::newRow("range start") << "spNorRangeStart" << 0 << 2147483647 << 1 << 0 << false;
    QTest::newRow("range end") << "spNorRangeEnd" << 0 << 2147483647 << 1 << 0 << false;
    QTest::newRow("buffered max") << "spNorBufferedMaxBytes" << 0 << 10 << 1 << 5 << true;
}

void TestMainWindow::formSpinBoxes()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    QFETCH(int, value);
    QFETCH(bool, keyboardTracking);

    auto *box = bareHost->findChild<QSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->value(), value);
    QCOMPARE(box->keyboardTracking(), keyboardTracking);
}

void TestMainWindow::formTabsAndTexts()
{
    const Ui::MainWindow &form = bareForm;
    const QStringList pages{"tabCommon", "tabNOR", "tabNAND", "tab", "tab_2"};
    const QStringList captions{"Common", "NOR", "NAND", "Patcher", "Tools"};
    // Checked before the loop because widget(i) returns null for an index past the last tab.
    // QCOMPARE leaves the function on failure, so the loop is then not reached.
    QCOMPARE(form.tabWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(form.tabWidget->widget(i)->objectName(), pages[i]);
        QCOMPARE(form.tabWidget->tabText(i), captions[i]);
    }
    QCOMPARE(form.tabWidget->currentIndex(), 0);
    QCOMPARE(form.tabWidget->minimumSize(), QSize(477, 390));

    QCOMPARE(form.cbNorWriteMethod->count(), 3);
    QCOMPARE(form.cbNorWriteMethod->itemText(0), QStringLiteral("Buffered write (default)"));
    QCOMPARE(form.cbNorWriteMethod->itemText(1), QStringLiteral("Single word program"));
    QCOMPARE(form.cbNorWriteMethod->itemText(2), QStringLiteral("Double word program"));
    QCOMPARE(form.cbNorWriteMethod->currentIndex(), 0);
    // Filled by the window's constructor, not by the form.
    for (QComboBox *box : {form.cbPeriod, form.cbPresets, form.cbNand1PagesPerBlock,
                           form.cbNand1BlockCount, form.cbNand2PagesPerBlock, form.cbNand2BlockCount})
        QCOMPARE(box->count(), 0);

    QCOMPARE(form.cboxNorRangeSync->toolTip(),
             QStringLiteral("If this is checked, the offset in the file will always be the same\n"
                            "as the offset in the flash. If it is unchecked, it will be offset by\n"
                            "the number of bytes in start. Unchecked is the mode that was\n"
                            "used before this setting was added."));
    QCOMPARE(form.btnTestShorts->toolTip(),
             QStringLiteral("This button tests the device for shorts. Use this when you have nothing "
                            "connected to the device because you will get false positives otherwise."));
    QCOMPARE(form.addrEdit->toolTip(),
             QStringLiteral("The address to set, 23 bits, prefix with 0x for base 16 (hex) or b for "
                            "base 2 (binary)"));
    QCOMPARE(form.dataEdit->toolTip(),
             QStringLiteral("The data to set, 16 bits, prefix with 0x for base 16 (hex) or b for "
                            "base 2 (binary)"));
    QCOMPARE(form.btnPresetDelete->toolTip(), QStringLiteral("Delete"));

    // NAND labels: right-aligned, vertically centred.
    for (QLabel *label : {form.lblNand1BlockSize, form.lblNand2BlockEnd, form.lblNand2BlockStart})
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QCOMPARE(form.frmNand1->frameShape(), QFrame::Box);
    QCOMPARE(form.frmNand2CustomRange->frameShadow(), QFrame::Raised);
}

// ---------------------------------------------------------------- the frame

void TestMainWindow::frame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Ostwand"));
    QCOMPARE(window->size(), QSize(514, 589));
    QCOMPARE(window->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(window->parent(), nullptr);
    QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("verticalLayout"));

    // The cast gives null for any other kind of layout, and the QVERIFY below stops the test
    // before the pointer is used.
    auto *layout = qobject_cast<QVBoxLayout *>(window->centralWidget()->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout_2"));
    QCOMPARE(layout->spacing(), 6);
    // The status bar below the tabs stands in for the bottom margin.
    QCOMPARE(layout->contentsMargins(), QMargins(11, 11, 11, 0));
    // The four items are checked by position from top to bottom: progress bar, log, button row,
    // tabs. A widget inserted between them shifts the indices below.
    QCOMPARE(layout->count(), 4);
    QCOMPARE(layout->itemAt(0)->widget(), widget("progressBar"));
    QCOMPARE(layout->itemAt(1)->widget(), widget("logBox"));
    QCOMPARE(layout->itemAt(2)->layout()->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(layout->itemAt(3)->widget(), widget("tabWidget"));
    QLayout *buttons = layout->itemAt(2)->layout();
    QCOMPARE(buttons->count(), 3);
    QVERIFY(buttons->itemAt(0)->spacerItem());
    QCOMPARE(buttons->itemAt(1)->widget(), widget("btnClear"));
    QCOMPARE(buttons->itemAt(2)->widget(), widget("btnCancel"));

    auto *progress = widget<QProgressBar>("progressBar");
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->alignment(), Qt::AlignCenter);

    QPlainTextEdit *logBox = log();
    QVERIFY(logBox->isReadOnly());
    // family() returns the name that was asked for, so this holds even where the font is not
    // installed and another one is drawn.
    QCOMPARE(logBox->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(logBox->maximumBlockCount(), 100000);
    QCOMPARE(logBox->minimumSize(), QSize(0, 100));
    QVERIFY(logBox->toPlainText().isEmpty());

    QVERIFY(!widget("btnCancel")->isEnabled());
    for (const QString &name : busyButtons)
        QVERIFY2(widget(name.toLatin1())->isEnabled(), qPrintable(name));
    QCOMPARE(widget<QTabWidget>("tabWidget")->currentIndex(), 0);
}

void TestMainWindow::iconHasTheSevenImages()
{
    // 24 and 32 bits per pixel images of one size read back alike; Qt lists
    // each size it can serve.
    const QIcon icon(QStringLiteral(":/icons/res/tindrow.ico"));
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QString::number(s)));
    QVERIFY(!window->windowIcon().isNull());

    QFile file(QStringLiteral(":/icons/res/tindrow.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QCOMPARE(ico.size() > 6, true);
    // An ICO header is 6 bytes long, with the number of images in bytes 4 and 5, low byte first.
    // The shift binds tighter than the |, so the expression needs no brackets.
    const int count = quint8(ico[4]) | quint8(ico[5]) << 8;
    QCOMPARE(count, 7);
    QList<QPair<int, int>> entries; // (size, bits per pixel)
    for (int i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the header, so entry 1 starts at 6 + 16 = 22. Byte
        // 0 is the width and bytes 6 and 7 the bits per pixel.
        const char *e = ico.constData() + 6 + 16 * i;
        // One byte cannot hold 256, so the format writes that width as 0.
        const int size = quint8(e[0]) == 0 ? 256 : quint8(e[0]);
        entries << qMakePair(size, int(quint8(e[6]) | quint8(e[7]) << 8));
    }
    // The lists are compared in order, so images rearranged in the file fail the test even if all
    // seven are there.
    const QList<QPair<int, int>> expected{{16, 24}, {32, 24}, {48, 24}, {16, 32},
                                          {32, 32}, {48, 32}, {256, 32}};
    QCOMPARE(entries, expected);
}

void TestMainWindow::layoutFitsEveryTab_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("German") << "de";
}

void TestMainWindow::layoutFitsEveryTab()
{
    QFETCH(QString, language);
    // Saves a picture of each tab when asked to, for looking at the layout.
    const QString shots = qEnvironmentVariable("OSTWAND_SCREENSHOT_DIR");

    // German texts run longer; the window is built with them installed.
    QTranslator translator;
    if (language != "en") {
        // The translation is taken from the build tree, relative to the test program. The app's
        // folder must therefore be built and lie beside the one this test runs from.
        QVERIFY(translator.load(QCoreApplication::applicationDirPath() + "/../app/Tindrow_de_DE.qm"));
        // Installed before the new window is built, so that its texts are German from the start.
        // The window from init() is replaced for that reason. The translator removes itself from
        // the application when it is destroyed at the end of the test.
        QCoreApplication::installTranslator(&translator);
        delete window;
        window = new MainWindow(nullptr, &dialogs, &testLink());
        // Shows that the translation took hold. Without it the German row could measure English
        // texts and pass.
        QCOMPARE(widget<QPushButton>("btnClear")->text(), QStringLiteral("Leeren"));
    }

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(514, 589));
    // If the layout needed more than 514 x 589, the window could not keep its first size. The hint
    // is checked on its own so that a failure prints the size needed.
    const QSize needed = window->minimumSizeHint();
    QVERIFY2(needed.width() <= 514 && needed.height() <= 589,
             qPrintable(QStringLiteral("%1 x %2").arg(needed.width()).arg(needed.height())));

    auto *tabs = widget<QTabWidget>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QWidget *page = tabs->widget(i);
        // A page is laid out when it is shown. Handling the pending events first makes sure the
        // sizes measured below are the final ones and not those from before the switch.
        QCoreApplication::processEvents();
        if (!shots.isEmpty())
            window->grab().save(QDir(shots).filePath(QStringLiteral("ostwand-%1-tab%2.png").arg(language).arg(i)));
        for (QWidget *w : page->findChildren<QWidget *>()) {
            // isVisibleTo() asks whether the widget would show if the page did, so controls hidden
            // on purpose are skipped. Unnamed widgets and Qt's inner ones are skipped too.
            if (!w->isVisibleTo(page) || w->objectName().startsWith("qt_") || w->objectName().isEmpty())
                continue;
            // mapTo() gives the position relative to the page however deeply the widget is nested,
            // so it can be compared with the page's own rectangle.
            const QRect inPage(w->mapTo(page, QPoint(0, 0)), w->size());
            QVERIFY2(page->rect().contains(inPage),
                     qPrintable(w->objectName() + " leaves tab " + page->objectName()));
            const QSize least = w->minimumSizeHint();
            QVERIFY2(w->width() >= least.width() && w->height() >= least.height(),
                     qPrintable(w->objectName() + " is squeezed below its minimum size"));
            // A combo box narrower than its longest item cuts that item off.
            if (auto *combo = qobject_cast<QComboBox *>(w)) {
                // The probe holds copies of the first 64 items at most and sizes itself to the
                // widest of them. Its width hint is what the real box needs, including frame and
                // arrow. The limit keeps long lists from slowing the test.
                QComboBox probe;
                probe.setFont(combo->font());
                for (int k = 0; k < std::min(combo->count(), 64); ++k)
                    probe.addItem(combo->itemText(k));
                probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
                QVERIFY2(combo->width() >= probe.sizeHint().width(),
                         qPrintable(QStringLiteral("%1 is %2 wide, its longest item needs %3")
                                        .arg(w->objectName())
                                        .arg(combo->width())
                                        .arg(probe.sizeHint().width())));
            }
        }
    }

    // The status bar with the choice among several boards, one of them with
    // a long serial string, still leaves the window its first size.
    BoardStatus &status = window->boardStatus();
    // The list is fixed, so the result does not depend on what is plugged into the machine. The
    // second board carries a serial of 32 characters to make its entry wide.
    status.setBoardLister([] {
        UsbBoardInfo first, second;
        first.path = "1-4.2";
        second.path = "1-4.3";
        second.serial = "0123456789ABCDEF0123456789ABCDEF";
        return std::vector<UsbBoardInfo>{first, second};
    });
    // The list of boards concerns USB, so the simulator's transport is replaced first. refresh()
    // then brings the status line up to date at once instead of waiting for the next poll.
    testLink().setTransport(std::make_shared<UsbTransport>());
    status.refresh();
    QVERIFY(widget("cbBoard")->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), QSize(514, 589));
    if (!shots.isEmpty())
        window->grab().save(QDir(shots).filePath(QStringLiteral("ostwand-%1-boards.png").arg(language)));
    for (const char *name : {"lblBoardState", "cbBoard"}) {
        QWidget *w = widget(name);
        QVERIFY2(window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())), name);
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), name);
    }
    // Its text is not cut off beside the list.
    QVERIFY(widget("lblBoardState")->width() >= widget("lblBoardState")->sizeHint().width());
}

void TestMainWindow::refusedNumberIsSaidInTheUsersLanguage()
{
    QTranslator translator;
    QVERIFY(translator.load(QCoreApplication::applicationDirPath() + "/../app/Tindrow_de_DE.qm"));
    QCoreApplication::installTranslator(&translator);
    auto *box = widget<QSpinBox>("spNorRegion1BlockSize");
    const int before = box->value();
    // A spin box takes its input through an inner line edit. Typing there sends the text through
    // the box's own parsing, which setValue() would bypass. All text is selected first so that the
    // first key replaces the old value.
    QLineEdit *edit = box->findChild<QLineEdit *>();
    edit->selectAll();
    // 32 MiB are 33554432, twice the box's maximum of 16777216, so the unit is understood and the
    // number is still refused.
    QTest::keyClicks(edit, "32 MiB");
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::removeTranslator(&translator);

    const QString said = QString::fromUtf8("\"32 MiB\" ist zu groß; der größte Wert hier ist 16777216 (0x1000000).");
    // A refused entry leaves the old value in place. The reason appears both as the box's tooltip
    // and as the last line of the log.
    QCOMPARE(box->value(), before);
    QCOMPARE(box->toolTip(), said);
    QVERIFY2(log()->toPlainText().endsWith("] " + said), qPrintable(log()->toPlainText()));
}

void TestMainWindow::statusLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Finished";
    // This row and the next fail if the text is used as a pattern for arg() on its way to the log,
    // since %1 or %L1 would then be replaced.
    QTest::newRow("placeholder kept") << "Erasing address 0x%1 (%2)";
    QTest::newRow("percent sequences") << "100% done, %L1 %% %";
    QTest::newRow("empty") << "";
}

void TestMainWindow::statusLine()
{
    QFETCH(QString, text);

    // The second added on either side gives some slack around the two calls.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Called by name through the meta-object system, which reaches a slot whatever its access.
    // Window and test share a thread, so the call is direct and the line is in the log when it
    // returns. The result is false if no such slot exists.
    QVERIFY(QMetaObject::invokeMethod(window, "addStatusText", Q_ARG(QString, QStringLiteral("first"))));
    QVERIFY(QMetaObject::invokeMethod(window, "addStatusText", Q_ARG(QString, text)));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = log()->toPlainText().split('\n');
    QCOMPARE(lines.size(), 2);
    QDateTime previous;
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch m = stampedLine.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(2), i == 0 ? QStringLiteral("first") : text);
        const QDateTime stamp = QDateTime::fromString(m.captured(1), Qt::ISODate);
        // Stamps carry whole seconds, so the lower bound is cut to the second too. With a bound of
        // 10.7 s, a valid stamp of 10 s would otherwise count as too early.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
        if (i == 1)
            QVERIFY(stamp >= previous);
        previous = stamp;
    }
}

void TestMainWindow::progressSlots()
{
    auto *bar = widget<QProgressBar>("progressBar");
    QVERIFY(QMetaObject::invokeMethod(window, "setProgressRange", Q_ARG(int, 10), Q_ARG(int, 90)));
    QVERIFY(QMetaObject::invokeMethod(window, "setProgress", Q_ARG(int, 40)));
    QCOMPARE(bar->minimum(), 10);
    QCOMPARE(bar->maximum(), 90);
    QCOMPARE(bar->value(), 40);
    // The minimum goes first: a new range above the old maximum still lands.
    QVERIFY(QMetaObject::invokeMethod(window, "setProgressRange", Q_ARG(int, 200), Q_ARG(int, 300)));
    QCOMPARE(bar->minimum(), 200);
    QCOMPARE(bar->maximum(), 300);
}

void TestMainWindow::messageBoxConvention()
{
    window->showError(QStringLiteral("e"));
    window->showWarning(QStringLiteral("w"));
    window->showInformation(QStringLiteral("i"));
    // Checked before the loop, which indexes the list up to 2.
    QCOMPARE(dialogs.shown.size(), 3);
    const QList<ScriptedDialogService::Kind> kinds{ScriptedDialogService::Critical,
                                                   ScriptedDialogService::Warning,
                                                   ScriptedDialogService::Information};
    const QStringList titles{"Ostwand error", "Ostwand warning", "Ostwand"};
    const QStringList texts{"e", "w", "i"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(dialogs.shown[i].kind, kinds[i]);
        QCOMPARE(dialogs.shown[i].title, titles[i]);
        QCOMPARE(dialogs.shown[i].text, texts[i]);
        QCOMPARE(dialogs.shown[i].parent, window);
    }
}

// ---------------------------------------------------------------- jobs

void TestMainWindow::statusBarFollowsTheBoards()
{
    auto *state = widget<QLabel>("lblBoardState");
    auto *choice = widget<QComboBox>("cbBoard");
    BoardStatus &status = window->boardStatus();
    QCOMPARE(state->text(), QString("Board simulator ready"));
    // The window is not shown in this test, so isVisible() would be false for any of its widgets.
    // isHidden() gives the widget's own state and so does tell the two cases apart.
    QVERIFY(choice->isHidden());

    // USB boards as the bus lists them, plugged and unplugged by the test.
    std::vector<UsbBoardInfo> bus;
    // The lister captures bus by reference, so each assignment to bus below is what the next poll
    // or refresh finds.
    status.setBoardLister([&bus] { return bus; });
    testLink().setTransport(std::make_shared<UsbTransport>());
    // Within this test the helper hides the fixture's member of the same name. Its defaults
    // describe a usable board without a serial.
    auto board = [](const char *path, BoardOpenFailure state = BoardOpenFailure::None, const char *serial = "") {
        UsbBoardInfo info;
        info.path = path;
        info.serial = serial;
        info.state = state;
        return info;
    };
    status.refresh();
    QCOMPARE(state->text(), QString("No board"));

    // Plugged in: followed by the poll, without a refresh of the test's own.
    bus = {board("1-4.2")};
    // Three poll periods leave room for a late timer. The macro runs the event loop while it
    // waits, without which the timer could not fire.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QString("Board 1-4.2 ready"), 3 * BoardStatus::PollMs);
    QVERIFY(choice->isHidden());
    bus = {board("1-4.2", BoardOpenFailure::NoPermission)};
    status.refresh();
    QCOMPARE(state->text(), QString("Board present, no permission"));

    // Several: the user chooses, and the choice is the link's board.
    bus = {board("1-4.2"), board("1-4.3", BoardOpenFailure::None, "A1B2")};
    status.refresh();
    QCOMPARE(state->text(), QString("2 boards connected: choose one"));
    QVERIFY(!choice->isHidden());
    // While nothing is chosen the list has one entry more than there are boards, so the second
    // board is at index 2. After the choice that entry is gone, leaving two entries with the same
    // board at index 1.
    QCOMPARE(choice->count(), 3);
    QCOMPARE(choice->itemText(2), QString("1-4.3 (serial A1B2)"));
    // A combo box emits activated when the user picks an entry, not when the program sets the
    // index, so the test emits it itself.
    emit choice->activated(2);
    QCOMPARE(QString::fromStdString(testLink().transport()->name()), QString("usb:1-4.3"));
    QCOMPARE(state->text(), QString("Board 1-4.3 ready"));
    QCOMPARE(choice->count(), 2);
    QCOMPARE(choice->currentIndex(), 1);

    // The chosen board unplugged: said, and no other board taken instead.
    bus = {board("1-4.2")};
    status.refresh();
    QCOMPARE(state->text(), QString("Board 1-4.3 not connected"));
    QCOMPARE(QString::fromStdString(testLink().transport()->name()), QString("usb:1-4.3"));

    // While a job runs the board stays as it is.
    status.setIdle(false);
    QVERIFY(!choice->isEnabled());
    bus = {board("1-4.2"), board("1-4.3")};
    status.refresh();
    QCOMPARE(state->text(), QString("Board 1-4.3 not connected"));
    status.setIdle(true);
    QCOMPARE(state->text(), QString("Board 1-4.3 ready"));

    testLink().setTransport(nullptr);
    status.refresh();
    QCOMPARE(state->text(), QString("No board"));
}

void TestMainWindow::busyStateWhileAJobRuns()
{
    std::atomic<bool> release{false};
    const QMap<QString, bool> idle = enabledStates();

    // The job holds in waitFor() until release is set. The states are read right after startJob()
    // returns, before any event is handled, so the window has to switch to busy inside that call.
    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &job) { job.waitFor(release); }));

    const QMap<QString, bool> busy = enabledStates();
    QStringList changed;
    // Collects each widget whose state differs, in either direction, so Cancel being enabled
    // counts as well. Comparing the whole set also catches a control that is disabled without
    // need.
    for (auto it = idle.cbegin(); it != idle.cend(); ++it) {
        if (busy.value(it.key()) != it.value())
            changed << it.key();
    }
    QStringList expected = busyButtons;
    // The manual line buttons share the board with the job, so they rest too.
    // So does the choice of the board.
    expected << "btnCancel" << "btnSetAddr" << "btnSetData" << "cbBoard";
    expected.sort();
    changed.sort();
    QCOMPARE(changed, expected);
    QVERIFY(widget("btnCancel")->isEnabled());

    release = true;
    QVERIFY(waitUntilIdleAndDestroyed(0));
    // The complete map is compared, so a widget left in the wrong state after the job shows up
    // even if it is not one of the busy buttons.
    QCOMPARE(enabledStates(), idle);
    QCOMPARE(TestJob::destructions, 1);
    QCOMPARE(TestJob::destroyedOn, QThread::currentThread());
}

void TestMainWindow::statusLinesInOrderAndFinishedLastBeforeIdle()
{
    // Must exist before the job starts, or a quick job could return the window to idle unseen.
    IdleWatcher watcher(widget<QPushButton>("btnCancel"), log());
    std::atomic<int> wordsWritten{0};

    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &job) {
        ProgrammerLink &link = testLink();
        link.SetBusConfig(BusConfig(0).withWide());
        job.announceRange(0, 50);
        for (int i = 0; i < 50; ++i) {
            link.WriteWordAt(i, std::uint16_t(i));
            job.report(QStringLiteral("line %1").arg(i));
            job.advance(i + 1);
        }
        // Only a successful flush stores 50. The count therefore stands for the commands having
        // left through the link, not for the loop having run.
        wordsWritten = link.FlushCommands() ? 50 : 0;
    }));
    QVERIFY(waitUntilIdleAndDestroyed(0));

    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("line %1").arg(i);
    // The log ends up with 52 lines: the 50 reported, the summary and "Finished".
    expected << "<NOR dump completed>" << "Finished";
    QCOMPARE(unstamped(log()), expected);
    // Takes what follows the time stamp. "Finished" must already be in the log when Cancel is
    // disabled; were it added after that, the watcher would have seen the summary line instead.
    QCOMPARE(watcher.lastLineAtIdle.section("] ", 1), QStringLiteral("Finished"));
    QCOMPARE(wordsWritten.load(), 50);
    auto *bar = widget<QProgressBar>("progressBar");
    QCOMPARE(bar->maximum(), 50);
    QCOMPARE(bar->value(), 50);
    QCOMPARE(TestJob::destructions, 1);
}

void TestMainWindow::noBoardLogsDeviceNotFound()
{
    // The transport stays set but its board is gone, so the job fails before its work. The worked
    // flag proves that the work function was not reached.
    transport->unplug();
    std::atomic<bool> worked{false};
    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &) { worked = true; }));
    QVERIFY(waitUntilIdleAndDestroyed(0));
    // The likely causes, the result line and the end.
    const QStringList lines = unstamped(log());
    // The size is checked before the lines are used by index. A job that fails at the start must
    // still go through the normal end: a result line, "Finished", usable buttons and destruction.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.first().startsWith("Device not found! Check the USB cable, that the udev rule is installed"));
    QVERIFY(lines.at(1).contains(" ended"));
    QCOMPARE(lines.last(), QString("Finished"));
    QVERIFY(!worked);
    for (const QString &name : busyButtons)
        QVERIFY(widget(name.toLatin1())->isEnabled());
    QCOMPARE(TestJob::destructions, 1);
}

void TestMainWindow::cancelButtonStopsTheJob()
{
    // This gate is not opened anywhere, so only the cancel or the 5 s limit ends the wait. The
    // line reported at the end, "stopped" or "ran out", tells which it was.
    std::atomic<bool> never{false};
    std::atomic<bool> waiting{false};
    std::atomic<bool> linkFlagSeen{false};
    std::atomic<int> unitsAfterCancel{0};

    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &job) {
        waiting = true;
        job.waitFor(never);
        if (job.isCanceled())
            linkFlagSeen = testLink().cancelFlag();
        // Stands for the units of a real job, which asks before each one. The cancel is already
        // set when the wait ends, so not a single unit may run.
        for (int unit = 0; unit < 10 && !job.isCanceled(); ++unit)
            ++unitsAfterCancel;
        job.report(job.isCanceled() ? QStringLiteral("stopped") : QStringLiteral("ran out"));
    }));
    // The click has to come once the job is inside its work. Cancelled any earlier, the job might
    // not reach the lines this test compares.
    QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 5000);

    QTest::mouseClick(widget<QPushButton>("btnCancel"), Qt::LeftButton);
    QVERIFY(waitUntilIdleAndDestroyed(0));
    QVERIFY(linkFlagSeen);
    QCOMPARE(unitsAfterCancel.load(), 0);
    QCOMPARE(unstamped(log()), (QStringList{"stopped", "<NOR dump canceled>", "Finished"}));
    QCOMPARE(window->lastJobResult().outcome, JobOutcome::Canceled);
    QVERIFY(!widget("btnCancel")->isEnabled());
}

void TestMainWindow::clearDuringARunningJob()
{
    std::atomic<bool> cleared{false};
    std::atomic<bool> firstSent{false};
    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &job) {
        job.report(QStringLiteral("before clear"));
        firstSent = true;
        job.waitFor(cleared);
        job.report(QStringLiteral("after %1 clear"));
    }));
    // Both conditions are needed. firstSent says the job has emitted the line, the text says the
    // window has received it. If Clear were clicked between the two, the line would arrive after
    // it and stay in the log.
    QTRY_VERIFY_WITH_TIMEOUT(firstSent.load() && !log()->toPlainText().isEmpty(), 5000);

    QTest::mouseClick(widget<QPushButton>("btnClear"), Qt::LeftButton);
    QVERIFY(log()->toPlainText().isEmpty());
    cleared = true;
    QVERIFY(waitUntilIdleAndDestroyed(0));
    // The line reported after the clear keeps its %1, and nothing from before the clear comes
    // back.
    QCOMPARE(unstamped(log()), (QStringList{"after %1 clear", "<NOR dump completed>", "Finished"}));
}

void TestMainWindow::closeWhileAJobRuns_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("Yes cancels, waits and closes") << true;
    QTest::newRow("No keeps the window") << false;
}

void TestMainWindow::closeWhileAJobRuns()
{
    QFETCH(bool, answerYes);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.bin"));
    std::atomic<bool> never{false};
    std::atomic<bool> started{false};
    // The file shows how far the job got before the window closed. It reads "begin;cancelled;"
    // only if the cancel reached the job and its last write was finished by then.
    auto *job = new TestJob(CommonOptions{}, [&](TestJob &job) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("begin;");
        started = true;
        job.waitFor(never);
        // Slow on purpose: a window that closes without waiting misses this.
        QThread::msleep(50);
        file.write(job.isCanceled() ? "cancelled;" : "timed out;");
        file.close();
    });
    window->startJob(job);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);

    // The answer is queued before close(), because the question is asked and answered inside that
    // call.
    dialogs.answers << answerYes;
    const bool closed = window->close();
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().kind, ScriptedDialogService::Question);
    QCOMPARE(dialogs.last().title, QStringLiteral("Ostwand"));
    QCOMPARE(dialogs.last().parent, window);

    if (answerYes) {
        QVERIFY(closed);
        QVERIFY(!window->isVisible());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("begin;cancelled;"));
        QCOMPARE(unstamped(log()).last(), QStringLiteral("Finished"));
        QVERIFY(!widget("btnCancel")->isEnabled());
        // The thread has finished by now, but the job object may be deleted by a later pass of the
        // event loop, so the count is awaited.
        QTRY_COMPARE(TestJob::destructions, 1);
    } else {
        QVERIFY(!closed);
        QVERIFY(window->isVisible());
        QVERIFY(widget("btnCancel")->isEnabled());
        QCOMPARE(TestJob::destructions, 0);
        // After "No" the job is still running and uses locals of this test. It has to be cancelled
        // and awaited here before they go out of scope.
        QTest::mouseClick(widget<QPushButton>("btnCancel"), Qt::LeftButton);
        QVERIFY(waitUntilIdleAndDestroyed(0));
    }
    // Gives late events a chance to run, so that the check below also shows that the count stays
    // at 1.
    QTest::qWait(10);
    QCOMPARE(TestJob::destructions, 1);
}

void TestMainWindow::closeWhenIdleAsksNothing()
{
    window->show();
    QVERIFY(window->close());
    QVERIFY(dialogs.shown.isEmpty());
}

// The next run starts where this one ended: the window's size, the folder
// images came from and the one outputs went to.
void TestMainWindow::windowSizeAndFoldersComeBack()
{
    QTemporaryDir images;
    QTemporaryDir outputs;
    window->show();
    window->resize(1000, 760);
    // The size may be applied only after the window system has answered, so it is awaited. Closing
    // too early could store the old size.
    QTRY_COMPARE(window->size(), QSize(1000, 760));
    // The scripted dialog hands out this name on the next click. The file itself is not created,
    // as only its folder matters to this test.
    dialogs.fileNames << images.filePath("input.bin");
    QTest::mouseClick(widget<QPushButton>("btnInputFileBrowse"), Qt::LeftButton);
    dialogs.fileNames << outputs.filePath("log.txt");
    window->findChild<QAction *>("actionSaveLog")->trigger();
    // The window is closed before it is deleted, as at the end of a normal run, and a second
    // window then has to find the stored values.
    QVERIFY(window->close());
    delete window;

    window = new MainWindow(nullptr, &dialogs, &testLink());
    QCOMPARE(window->size(), QSize(1000, 760));
    // No file name is queued for this second round. What counts is where the dialog was asked to
    // start: the folder itself for opening, the folder with the default file name for saving.
    QTest::mouseClick(widget<QPushButton>("btnInputFileBrowse"), Qt::LeftButton);
    QCOMPARE(dialogs.last().initial, images.path());
    window->findChild<QAction *>("actionSaveLog")->trigger();
    QCOMPARE(dialogs.last().initial, QDir(outputs.path()).filePath("ostwand-log.txt"));
}

// A settings file that is a FIFO would hold the window at its start: it is
// not read, and the log says why.
void TestMainWindow::settingsFileThatIsNoFileIsLeftAlone()
{
    delete window;
    // The checks below can leave the function before a new window exists. cleanup() would then
    // delete the old one a second time if the pointer were kept.
    window = nullptr;
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath("Tindrow"));
    const QString fifo = config.filePath("Tindrow/Tindrow.conf");
    // Opening a FIFO for reading normally blocks until some process opens it for writing. Nobody
    // does here, so a window that tried to read it would not finish its constructor.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    window = new MainWindow(nullptr, &dialogs, &testLink());
    // The changed folder is needed only while the window is built. It is put back at once so that
    // the remaining tests run in the usual environment.
    qputenv("XDG_CONFIG_HOME", before);
    const QStringList lines = unstamped(log());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("The settings cannot be read (the settings file " + fifo
                                      + " is not a regular file)"),
             qPrintable(lines.first()));
    // The presets that come with the program are still there.
    QVERIFY(widget<QComboBox>("cbPresets")->count() > 1);
}

void TestMainWindow::progressShowsRateAndTimeLeftWhileRunning()
{
    std::atomic<bool> release{false};
    window->startJob(new TestJob(CommonOptions{}, [&](TestJob &job) {
        // Plans 8 MiB and reports 2 MiB of them done, in line with the bar's 2 of 8. Six MiB
        // remain, so there is something to estimate a time for.
        job.planWork(0, 8 << 20);
        job.announceRange(0, 8);
        job.addWorkDone(0, 2 << 20);
        job.advance(2);
        job.waitFor(release);
    }));
    auto *bar = widget<QProgressBar>("progressBar");
    // The time left needs a second of history; the window refreshes it itself.
    QTRY_VERIFY_WITH_TIMEOUT(bar->format().contains("left"), 4000);
    // format() returns the pattern and not the drawn text, so Qt's own percentage placeholder %p%
    // appears here unexpanded. The job holds for up to 5 s and the wait above ends after 4 s, so
    // the job is still running when this is compared.
    static const QRegularExpression running(QStringLiteral("^%p% · [0-9.]+ [KMG]?i?B(ytes)?/s · \\d+:\\d\\d left$"));
    QVERIFY2(running.match(bar->format()).hasMatch(), qPrintable(bar->format()));
    release = true;
    QVERIFY(waitUntilIdleAndDestroyed(0));
    QCOMPARE(bar->format(), QStringLiteral("%p%"));
    // The job itself advanced only to 2. A completed job leaves the bar full.
    QCOMPARE(bar->value(), 8);
}

void TestMainWindow::logKeepsTheNewestLinesAndSaysSo()
{
    const int limit = MainWindow::LogLineLimit;
    QCOMPARE(limit, 100000);
    for (int i = 0; i < limit + 10; ++i)
        QMetaObject::invokeMethod(window, "addStatusText", Q_ARG(QString, QString::number(i)));
    QCOMPARE(log()->blockCount(), limit);
    const QStringList lines = unstamped(log());
    const QString note = QStringLiteral("The log keeps the last 100000 lines; older lines were dropped");
    QCOMPARE(lines.count(note), 1);
    QCOMPARE(lines.last(), QString::number(limit + 9));
    // The oldest lines went first.
    QCOMPARE(lines.first(), QString::number(11));
}

void TestMainWindow::saveLogWritesWhatIsShown()
{
    QMetaObject::invokeMethod(window, "addStatusText", Q_ARG(QString, QStringLiteral("first")));
    QMetaObject::invokeMethod(window, "addStatusText", Q_ARG(QString, QStringLiteral("second")));
    QTemporaryDir dir;
    const QString name = dir.filePath("saved.txt");
    dialogs.fileNames << name;
    auto *save = window->findChild<QAction *>(QStringLiteral("actionSaveLog"));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Save log…"));
    save->trigger();
    QCOMPARE(dialogs.last().kind, ScriptedDialogService::SaveFile);
    // Without a remembered folder the suggestion is the bare file name. After the save, the same
    // name is offered inside the folder just used.
    QCOMPARE(dialogs.last().initial, QStringLiteral("ostwand-log.txt"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the log as shown, time stamps included, plus a line end after the last line.
    QCOMPARE(QString::fromUtf8(file.readAll()), log()->toPlainText() + '\n');

    // The next file dialog starts in that folder.
    save->trigger();
    QCOMPARE(dialogs.last().initial, QDir(dir.path()).filePath("ostwand-log.txt"));
}

void TestMainWindow::saveLogFailureNamesThePath()
{
    QTemporaryDir dir;
    // The folders in between do not exist, so the file cannot be created. The error then has to
    // follow the file dialog as the last one shown.
    const QString name = dir.filePath("no/such/folder/log.txt");
    dialogs.fileNames << name;
    window->findChild<QAction *>(QStringLiteral("actionSaveLog"))->trigger();
    QCOMPARE(dialogs.last().kind, ScriptedDialogService::Critical);
    QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Failed to save the log to %1: ").arg(name)),
             qPrintable(dialogs.last().text));
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The include
// below brings in the meta-object code for the Q_OBJECT classes defined in this source file,
// without which their slots and signals would not link.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
