// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QCoreApplication>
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

// Where the translation is looked for, first match wins. An installed program
// (its folder <prefix>/bin) reads only its data folder, <prefix>/share/ostwand,
// so no file in whatever folder it was started from changes its texts. A
// program run from its build tree (CMakeCache.txt one folder above its own)
// reads the working directory, then its own folder, where the build puts the
// .qm files.
QStringList translationDirectories(const QString &programDir = QCoreApplication::applicationDirPath());

// Loads the program's translation for `locale` from the first of `dirs` that
// has one: "Tindrow_" + the locale's name, or its language alone (de_AT reads
// Tindrow_de); failing both, the file of another country of the same language
// (de_AT reads Tindrow_de_DE). False when there is none: the texts stay
// English.
bool loadProgramTranslation(QTranslator &translator, const QLocale &locale, const QStringList &dirs);

// Loads Qt's own translation for the locale from Qt's translations folder
// (Debian: qt6-translations-l10n); false when there is none.
bool loadQtTranslation(QTranslator &translator, const QLocale &locale);

// Everything of the program after the application object exists: installs the
// translation, asks for the beta warning, then shows the main window and runs
// the event loop. Returns the exit status: 1 when the warning was declined,
// otherwise the event loop's result.
int runApplication(QApplication &app, const BetaWarningConfirmation &confirm);
