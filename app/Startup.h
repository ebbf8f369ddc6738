#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QLocale;
class QTranslator;

// Shows the beta warning (title, text) and returns true when the user accepts.
using BetaWarningConfirmation = std::function<bool(const QString &title, const QString &text)>;

// The real warning box: no parent, Yes and No, No the default. Escape and
// closing the box answer No.
bool askBetaWarning(const QString &title, const QString &text);

// "Tindrow_" + the locale's name, looked up in translationDirectories().
QString translationFileName();

// Where the translation is looked for, first match wins: the working
// directory, then ../share/ostwand beside the executable.
QStringList translationDirectories();

// Loads Qt's own translation for the locale from Qt's translations folder
// (Debian: qt6-translations-l10n); false when there is none.
bool loadQtTranslation(QTranslator &translator, const QLocale &locale);

// Everything of the program after the application object exists: installs the
// translation, asks for the beta warning, then shows the main window and runs
// the event loop. Returns the exit status: 1 when the warning was declined,
// otherwise the event loop's result.
int runApplication(QApplication &app, const BetaWarningConfirmation &confirm);
