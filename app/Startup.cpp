#include "app/Startup.h"

#include "app/BoardSelection.h"
#include "link/ProgrammerLink.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace {

const char *const warningTitle = QT_TRANSLATE_NOOP("Global", "%1 warning");
const char *const warningText = QT_TRANSLATE_NOOP(
    "Global",
    "Dear user,\nBy proceeding, you acknowledge that this software is still in beta phase.\n"
    "It may contain bugs and they should be reported in the forum.\n");

} // namespace

bool askBetaWarning(const QString &title, const QString &text)
{
    return QMessageBox::warning(nullptr, title, text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No)
           == QMessageBox::Yes;
}

QString translationFileName()
{
    // The default locale is the system's unless something chose another.
    return QStringLiteral("Tindrow_%1").arg(QLocale().name());
}

QStringList translationDirectories()
{
    // The working directory first, so a build started from its own folder
    // uses the files beside it; then the data folder of an installed program,
    // found from the executable so the install prefix is free.
    return {QDir::currentPath(),
            QDir::cleanPath(QCoreApplication::applicationDirPath()
                            + QStringLiteral("/../share/ostwand"))};
}

bool loadQtTranslation(QTranslator &translator, const QLocale &locale)
{
    return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

int runApplication(QApplication &app, const BetaWarningConfirmation &confirm)
{
    // A missing translation is no error: the texts stay English. The translator
    // is installed either way, before the warning, so the box is translated.
    QTranslator translator;
    for (const QString &dir : translationDirectories()) {
        if (translator.load(translationFileName(), dir))
            break;
    }
    app.installTranslator(&translator);
    // Qt's own texts (the buttons of message boxes, the file dialog) from
    // Qt's translations folder, in the same language.
    QTranslator qtTranslator;
    if (loadQtTranslation(qtTranslator, QLocale()))
        app.installTranslator(&qtTranslator);

    const QString title =
        QCoreApplication::translate("Global", warningTitle).arg(MainWindow::applicationName());
    const QString text = QCoreApplication::translate("Global", warningText);
    if (!confirm(title, text))
        return 1;

    // The one board connection of the window, handed to every job and tool it
    // starts. Declared after the translator and before the window, so it
    // outlives the window and the window is destroyed before the translator.
    ProgrammerLink link;
    installBoardFromEnvironment(link);

    MainWindow window(nullptr, nullptr, &link);
    window.show();
    return app.exec();
}
