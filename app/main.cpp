// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "app/Startup.h"
#include "app/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // The window takes no options of its own; these two are answered before
    // the application object exists, so they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("ostwand " OSTWAND_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs("Usage: ostwand [Qt options]\n"
                       "The window of the USB flash-chip programmer board; see ostwand(1).\n"
                       "For scripts use ostwand-cli.\n"
                       "  --help     this text\n"
                       "  --version  the program's version\n",
                       stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTWAND_VERSION));
    // Ties the window to its desktop entry (Wayland's app id, the launcher's
    // icon and grouping); the entry is installed under this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ostwand.Ostwand"));
    return runApplication(app, askBetaWarning);
}
