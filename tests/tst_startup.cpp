// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "app/Startup.h"
#include "ui/MainWindow.h"

#include <QtTest>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>

namespace {

QApplication &application()
{
    // QTEST_MAIN at the end of the file creates a full QApplication when the widgets module is in
    // use, so this downcast holds. With QTEST_GUILESS_MAIN the instance would be a plain
    // QCoreApplication and the cast would be invalid.
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

// Hidden windows count too, so a null result means that no MainWindow exists at all, not merely
// that none is on screen. Visibility has to be asked of the window itself.
MainWindow *findMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(w))
            return window;
    }
    return nullptr;
}

// Runs `act` once the next modal box is up (inside its own event loop).
void whenModalBoxShown(std::function<void(QMessageBox *)> act)
{
    // Call this before the blocking call that opens the box: the timer ticks only while an event
    // loop runs, and the box's own loop provides it. Until a box is up, activeModalWidget() yields
    // null or another widget, the cast fails and the next tick, 5 ms later, looks again.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Stopped before `act`, which may process events itself and must not be entered a
            // second time. The timer is still emitting its own signal here, so it is deleted later
            // rather than at once.
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start();
}

// The untranslated warning, compared in full: a change of wording in the program has to be
// repeated here.
const QString englishTitle = QStringLiteral("Ostwand warning");
const QString englishText = QStringLiteral(
    "Dear user,\nBy proceeding, you acknowledge that this software is still in beta phase.\n"
    "It may contain bugs and they should be reported in the forum.\n");

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void declinedWarningEndsWithStatusOneAndNoWindow();
    void acceptedWarningShowsTheWindowUntilItCloses();
    void warningBox_data();
    void warningBox();
    void translationFromWorkingDirectory_data();
    void translationFromWorkingDirectory();
    void translationFromInstalledDataFolder();
    void buildTreeReadsTheWorkingDirectoryThenItsOwnFolder();

private:
    QTemporaryDir settingsDir;
    QString startDir;
};

void TestStartup::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // Both formats are redirected before any test runs, because QSettings::setPath() does not
    // affect QSettings objects that already exist. The user's own settings stay out of the tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    startDir = QDir::currentPath();
}

void TestStartup::cleanup()
{
    // Runs after each test function and each data row, failed ones included, so a locale set by
    // one row cannot leak into the next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A test's local QTemporaryDir is already deleted by now, so without this the process would be
    // left in a directory that no longer exists.
    QDir::setCurrent(startDir);
}

void TestStartup::declinedWarningEndsWithStatusOneAndNoWindow()
{
    int asked = 0;
    // Starts as true so that the check below also fails if the question is never asked.
    bool windowWhileAsking = true;
    const int status = runApplication(application(), [&](const QString &title, const QString &text) {
        ++asked;
        windowWhileAsking = findMainWindow() != nullptr;
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    });
    QCOMPARE(status, 1);
    QCOMPARE(asked, 1);
    QVERIFY(!windowWhileAsking);
    QCOMPARE(findMainWindow(), nullptr);
}

void TestStartup::acceptedWarningShowsTheWindowUntilItCloses()
{
    QString title, text;
    bool shown = false;
    QString windowTitle;
    // Queued before runApplication() blocks, this fires once an event loop runs. The callback
    // below answers without starting one, so the window is looked for after the warning was
    // accepted. Closing it is what lets runApplication() return.
    QTimer::singleShot(0, [&] {
        MainWindow *window = findMainWindow();
        shown = window && window->isVisible();
        if (window) {
            windowTitle = window->windowTitle();
            window->close();
        }
    });
    const int status = runApplication(application(), [&](const QString &t, const QString &x) {
        title = t;
        text = x;
        return true;
    });
    QCOMPARE(status, 0);
    QVERIFY(shown);
    QCOMPARE(windowTitle, QStringLiteral("Ostwand"));
    QCOMPARE(title, englishTitle);
    QCOMPARE(text, englishText);
    // The window lived on runApplication's stack and is gone with it.
    QCOMPARE(findMainWindow(), nullptr);
}

void TestStartup::warningBox_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Yes") << "yes" << true;
    QTest::newRow("No") << "no" << false;
    QTest::newRow("Escape") << "escape" << false;
    // Enter gives the same result as No because No is the default button; an accidental key press
    // must not accept the warning.
    QTest::newRow("Enter picks the default") << "enter" << false;
    QTest::newRow("closing the box") << "close" << false;
}

void TestStartup::warningBox()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);

    QString title, text;
    // A non-null marker that is never dereferenced. The comparison with nullptr below passes only
    // if the lambda ran and found a box without a parent.
    QWidget *parent = reinterpret_cast<QWidget *>(1);
    QMessageBox::StandardButtons buttons;
    QAbstractButton *defaultButton = nullptr, *noButton = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModalBoxShown([&](QMessageBox *box) {
        // The properties are copied while the box is still open, since the answer that follows
        // ends it. The two button pointers are only compared afterwards, never dereferenced.
        title = box->windowTitle();
        text = box->text();
        parent = box->parentWidget();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        noButton = box->button(QMessageBox::No);
        icon = box->icon();
        if (answer == "yes")
            box->button(QMessageBox::Yes)->click();
        else if (answer == "no")
            box->button(QMessageBox::No)->click();
        else if (answer == "escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == "enter")
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->close();
    });

    QCOMPARE(askBetaWarning(englishTitle, englishText), accepted);
    QCOMPARE(title, englishTitle);
    QCOMPARE(text, englishText);
    QCOMPARE(parent, nullptr);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    // The check of `buttons` above has shown that No exists, so this cannot pass as null equal to
    // null.
    QCOMPARE(defaultButton, noButton);
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestStartup::translationFromWorkingDirectory_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("fileInDirectory");
    // `german` covers the program's own text only; `qtCancel` is checked separately because Qt's
    // texts come from another file. With fr_FR the warning stays English while Cancel becomes
    // "Annuler".
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("qtCancel"); // Qt's own button text, from Qt's translations folder

    QTest::newRow("de_DE with its file") << "de_DE" << "Tindrow_de_DE.qm" << true << "Abbrechen";
    QTest::newRow("de_AT falls back to the language") << "de_AT" << "Tindrow_de.qm" << true << "Abbrechen";
    QTest::newRow("de_AT reads de_DE's file") << "de_AT" << "Tindrow_de_DE.qm" << true << "Abbrechen";
    QTest::newRow("de_CH reads de_DE's file") << "de_CH" << "Tindrow_de_DE.qm" << true << "Abbrechen";
    QTest::newRow("fr_FR has no file") << "fr_FR" << "Tindrow_de_DE.qm" << false << "Annuler";
    QTest::newRow("de_DE without any file") << "de_DE" << "" << false << "Abbrechen";
    QTest::newRow("en_US") << "en_US" << "" << false << "Cancel";
}

void TestStartup::translationFromWorkingDirectory()
{
    QFETCH(QString, locale);
    QFETCH(QString, fileInDirectory);
    QFETCH(bool, german);
    QFETCH(QString, qtCancel);

    // Every row copies this one German file under a different name, so the outcome depends only on
    // which names the lookup tries for the locale.
    const QString built = QCoreApplication::applicationDirPath() + "/../app/Tindrow_de_DE.qm";
    QVERIFY2(QFile::exists(built), qPrintable(built));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!fileInDirectory.isEmpty())
        QVERIFY(QFile::copy(built, dir.filePath(fileInDirectory)));
    QVERIFY(QDir::setCurrent(dir.path()));
    // The directory and the default locale must both be set before runApplication(), which picks
    // its translation from them. For de_AT the name checked next is "Tindrow_de_AT", without a
    // suffix.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(translationFileName(), "Tindrow_" + locale);

    QString title, text, cancel;
    const int status = runApplication(application(), [&](const QString &t, const QString &x) {
        title = t;
        text = x;
        // Asked inside the callback because the translators are installed only during the run.
        // translate() returns the source text "Cancel" when no translator knows it.
        cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        return false;
    });
    QCOMPARE(status, 1);
    QCOMPARE(cancel, qtCancel);
    if (german) {
        QCOMPARE(title, QStringLiteral("Ostwand-Warnung"));
        QVERIFY2(text.startsWith(QStringLiteral("Liebe")), qPrintable(text));
        QVERIFY(text.endsWith('\n'));
    } else {
        QCOMPARE(title, englishTitle);
        QCOMPARE(text, englishText);
    }
    // The translator goes with the run: nothing stays translated afterwards.
    QCOMPARE(QCoreApplication::translate("Global", "%1 warning"), QStringLiteral("%1 warning"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

void TestStartup::translationFromInstalledDataFolder()
{
    // An installed program keeps its .qm files in <prefix>/share/ostwand and
    // its executable in <prefix>/bin; started from any other folder it finds
    // them, and a file planted in the folder it was started from changes
    // nothing.
    const QString built = QCoreApplication::applicationDirPath() + "/../app/Tindrow_de_DE.qm";
    QVERIFY2(QFile::exists(built), qPrintable(built));
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QString bin = prefix.filePath("bin");
    const QString dataDir = prefix.filePath("share/ostwand");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(dataDir));
    // With the program in <prefix>/bin the data folder is the sole entry: the working directory is
    // not searched.
    QCOMPARE(translationDirectories(bin), QStringList{dataDir});

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QVERIFY(QFile::copy(built, elsewhere.filePath("Tindrow_de_DE.qm")));
    QVERIFY(QFile::copy(built, elsewhere.filePath("Tindrow_de.qm")));
    // The data folder is still empty here, so a successful load could only come from the planted
    // files. They match both locales: de_DE by its full name, de_AT by its language. This loop
    // must therefore stay ahead of the copy into `dataDir`.
    for (const char *name : {"de_DE", "de_AT"}) {
        QTranslator planted;
        QVERIFY2(!loadProgramTranslation(planted, QLocale(QString::fromLatin1(name)), translationDirectories(bin)), name);
    }

    QVERIFY(QFile::copy(built, dataDir + "/Tindrow_de_DE.qm"));
    // A single de_DE file serves all three locales, as de_AT and de_CH fall back to another
    // country's file of the same language.
    for (const char *name : {"de_DE", "de_AT", "de_CH"}) {
        QTranslator installed;
        QVERIFY2(loadProgramTranslation(installed, QLocale(QString::fromLatin1(name)), translationDirectories(bin)), name);
        // The translator is queried directly and never installed in the application, so nothing
        // has to be undone afterwards.
        QCOMPARE(installed.translate("Global", "%1 warning"), QStringLiteral("%1-Warnung"));
    }
    // German is the only file present, and it must not be used as a fallback for another language.
    QTranslator english;
    QVERIFY(!loadProgramTranslation(english, QLocale(QStringLiteral("en_GB")), translationDirectories(bin)));
}

void TestStartup::buildTreeReadsTheWorkingDirectoryThenItsOwnFolder()
{
    // The tests run from the build tree, like ./ostwand.sh run's program.
    const QString program = QCoreApplication::applicationDirPath();
    // The order matters: the working directory comes first. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    QCOMPARE(translationDirectories(program), (QStringList{QDir::currentPath(), QDir::cleanPath(program)}));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
