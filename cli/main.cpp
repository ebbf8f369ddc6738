// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "app/Version.h"
#include "cli/BoardRuns.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/FileArguments.h"
#include "options/PresetStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// --map draws a picture with text, which needs the fonts of a
// QGuiApplication; no window is ever shown, so it runs without a display.
bool drawsPicture(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--map") == 0 || std::strncmp(argv[i], "--map=", 6) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (drawsPicture(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("ostwand-cli"));
    // The manifests beside dumped files name the program that wrote them.
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTWAND_VERSION));

    // The presets the window stores are found in the same settings store. A
    // settings file that is a FIFO or a device would hold the program in its
    // first read: then the store is pointed at a folder without files, and a
    // stored preset is refused with the reason.
    Invocation invocation;
    // A name the system's encoding cannot hold would come back as another
    // name: the program would read or write another file than the user's.
    if (const QString unusable = unrepresentableArgument(argc, argv); !unusable.isEmpty()) {
        // The words are not read yet; a script that asked for JSON still gets its object.
        bool json = false;
        for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            json = json || std::strcmp(argv[i], "--json") == 0;
        CliSession session(QString(), json, false);
        session.error(unusable);
        return session.finish(ExitStatus::Usage);
    }
    if (!PresetStore::keepSettingsOffIrregularFiles(QStringLiteral("Tindrow"), QStringLiteral("Tindrow")).isEmpty())
        invocation.settingsProblem = PresetStore::settingsFileProblem(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    QSettings presets(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    const QString error =
        parseCommandLine(QCoreApplication::arguments().mid(1), std::getenv("OSTWAND_BOARD"), presets, invocation);
    if (!error.isEmpty()) {
        // A script that asked for JSON gets its object here too.
        CliSession session(invocation.command ? invocation.command->name() : QString(), invocation.json, false);
        // Only the list of a group's commands spans several lines.
        session.error(error, invocation.group.isEmpty() ? CliSession::OneLine : CliSession::Lines);
        return session.finish(ExitStatus::Usage);
    }
    if (invocation.version) {
        std::fputs("ostwand-cli " OSTWAND_VERSION "\n", stdout);
        return ExitStatus::Ok;
    }
    // libusb stays silent unless asked: LIBUSB_DEBUG as the user set it, or
    // its debug level for --verbose. libusb reads it whenever the board opens.
    if (invocation.verbose && !qEnvironmentVariableIsSet("LIBUSB_DEBUG"))
        qputenv("LIBUSB_DEBUG", "4");
    if (invocation.help) {
        const QString text = invocation.command           ? commandHelp(*invocation.command)
                             : !invocation.group.isEmpty() ? groupHelp(invocation.group)
                                                           : programHelp();
        std::fputs(qPrintable(text), stdout);
        return ExitStatus::Ok;
    }

    return runOnBoards(invocation);
}
