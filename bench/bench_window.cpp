// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The window's own costs that a user feels during a job, on the offscreen
// platform:
//   log      status lines appended to the log as a long job emits them,
//            lines per second with the event loop running between batches
//   lists    opening the NAND block-start list of the largest chip the
//            block-count list offers (every row laid out once)
// Prints one "row" line per figure for the benchmark table.
#include "link/ProgrammerLink.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Feeds the log through the same slot the jobs' queued status lines reach.
double logLinesPerSecond(MainWindow &window, int lines)
{
    const QString text = QStringLiteral("Verifying address 0x%1 (%2 KiB)");
    constexpr int batch = 1000;
    QElapsedTimer timer;
    timer.start();
    for (int done = 0; done < lines; done += batch) {
        for (int i = 0; i < batch; ++i) {
            QMetaObject::invokeMethod(&window, "addStatusText", Qt::QueuedConnection,
                                      Q_ARG(QString, text.arg(done + i, 6, 16, QLatin1Char('0'))
                                                         .arg(done + i)));
        }
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return lines / (timer.nsecsElapsed() / 1e9);
}

double listOpeningSeconds(MainWindow &window)
{
    auto *enabled = window.findChild<QCheckBox *>(QStringLiteral("cboxNand1"));
    auto *custom = window.findChild<QCheckBox *>(QStringLiteral("cboxNand1CustomRange"));
    auto *count = window.findChild<QComboBox *>(QStringLiteral("cbNand1BlockCount"));
    auto *start = window.findChild<QComboBox *>(QStringLiteral("cbNand1BlockStart"));
    if (!enabled || !custom || !count || !start)
        return -1;
    // Choosing the count clears the custom range; ticking it fills the lists.
    enabled->setChecked(true);
    count->setCurrentIndex(count->count() - 1);
    custom->setChecked(true);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    start->showPopup();
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    start->hidePopup();
    std::printf("%-34s %d blocks in the list\n", "", start->count());
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    ProgrammerLink link;
    MainWindow window(nullptr, nullptr, &link);
    window.show();
    QCoreApplication::processEvents();

    constexpr int lines = 50000;
    const double rate = logLinesPerSecond(window, lines);
    std::printf("%-34s %.0f lines/s over %d lines, peak RSS %ld KiB\n", "window log", rate, lines,
                peakKiB());
    std::printf("row\twindow log\tlines/s=%.0f\n", rate);

    const double opening = listOpeningSeconds(window);
    std::printf("%-34s %.3f s\n", "NAND block list opening", opening);
    std::printf("row\tNAND block list opening, 4M blocks\ts=%.3f\n", opening);
    return opening < 0 ? 1 : 0;
}
