// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "app/Startup.h"

#include "board/BoardSelection.h"
#include "link/ProgrammerLink.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

QStringList translationDirectories(const QString &programDir)
{
    const QString program = QDir::cleanPath(programDir);
    if (QFileInfo::exists(program + QStringLiteral("/../CMakeCache.txt")))
        return {QDir::currentPath(), program};
    return {QDir::cleanPath(program + QStringLiteral("/../share/ostwand"))};
}

bool loadProgramTranslation(QTranslator &translator, const QLocale &locale, const QStringList &dirs)
{
    const QString name = QStringLiteral("Tindrow_%1").arg(locale.name());
    // QTranslator drops the country itself: Tindrow_de_AT, then Tindrow_de.
    for (const QString &dir : dirs) {
        if (translator.load(name, dir))
            return true;
    }
    const QString language = locale.name().section(QLatin1Char('_'), 0, 0);
    const QStringList sameLanguage{QStringLiteral("Tindrow_%1_*.qm").arg(language)};
    for (const QString &dir : dirs) {
        const QStringList files = QDir(dir).entryList(sameLanguage, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            if (translator.load(file, dir))
                return true;
        }
    }
    return false;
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
    loadProgramTranslation(translator, QLocale(), translationDirectories());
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
