// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Takes the README's picture of the window: the NOR tab during a dump on the
// simulated board, drawn by the program itself so it can be refreshed in one
// step on any machine (the offscreen platform needs no display):
//   QT_QPA_PLATFORM=offscreen ostwand_screenshot docs/screenshot.png
#include "board/BoardSelection.h"
#include "link/ProgrammerLink.h"
#include "ui/DialogService.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers the dump's file question with a scratch file; every other dialog
// would mean the picture shows something unexpected, so it stops the tool.
class ScratchFileDialogs : public DialogService
{
public:
    explicit ScratchFileDialogs(QString file) : file(std::move(file)) {}

    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return unexpected();
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return file;
    }
    QString getText(QWidget *, const QString &, const QString &, const QString &, bool *ok) override
    {
        *ok = false;
        return unexpected();
    }
    void critical(QWidget *, const QString &, const QString &) override { unexpected(); }
    void warning(QWidget *, const QString &, const QString &) override { unexpected(); }
    void information(QWidget *, const QString &, const QString &) override { unexpected(); }
    bool question(QWidget *, const QString &, const QString &) override
    {
        // Only a question before a destructive action could come here; a
        // dump asks none, so "No" keeps the chips as they are.
        unexpected();
        return false;
    }
    int choose(QWidget *, const QString &, const QString &, const QStringList &buttons) override
    {
        // The layout matches the simulated board's chips: no question comes.
        unexpected();
        return int(buttons.size()) - 1;
    }

private:
    QString unexpected()
    {
        std::fprintf(stderr, "ostwand_screenshot: the window showed an unexpected dialog\n");
        QCoreApplication::exit(3);
        return {};
    }

    QString file;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "ostwand_screenshot: no scratch folder\n");
        return 4;
    }

    // The window reads the user's stored settings; the picture must not.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());

    ProgrammerLink link;
    link.setTransport(makeBoardTransport(parseBoardChoice("simulator")));
    ScratchFileDialogs dialogs(scratch.filePath(QStringLiteral("nor-dump.bin")));
    MainWindow window(nullptr, &dialogs, &link);
    window.show();

    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *dump = window.findChild<QPushButton *>(QStringLiteral("btnNorDump"));
    auto *cancel = window.findChild<QPushButton *>(QStringLiteral("btnCancel"));
    if (!tabs || !progress || !dump || !cancel) {
        std::fprintf(stderr, "ostwand_screenshot: the window lacks its NOR tab widgets\n");
        return 3;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(dump))
            tabs->setCurrentIndex(i);
    }

    // The simulated board's chips: two of 8 MiB of 128 KiB blocks, large
    // enough that the dump is still running when the picture is taken.
    auto *deviceSize = window.findChild<QSpinBox *>(QStringLiteral("spNorDeviceSize"));
    auto *chipCount = window.findChild<QSpinBox *>(QStringLiteral("spNorChipCount"));
    auto *blockCount = window.findChild<QSpinBox *>(QStringLiteral("spNorRegion1BlockCount"));
    if (!deviceSize || !chipCount || !blockCount) {
        std::fprintf(stderr, "ostwand_screenshot: the window lacks its NOR layout widgets\n");
        return 3;
    }
    deviceSize->setValue(23);
    chipCount->setValue(2);
    blockCount->setValue(64);

    int status = 0;
    bool taken = false;
    // A third of the way in: the log shows a few lines and the bar moves. The
    // picture is taken as the bar reaches it, while the job goes on.
    QObject::connect(progress, &QProgressBar::valueChanged, &window, [&](int value) {
        if (taken || progress->maximum() <= 0 || value * 3 < progress->maximum())
            return;
        taken = true;
        if (!window.grab().save(args.at(1))) {
            std::fprintf(stderr, "ostwand_screenshot: cannot write %s\n", qPrintable(args.at(1)));
            status = 4;
        }
        cancel->click();
    });
    // The window becomes idle again (Dump enabled) once the job has ended.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (taken && dump->isEnabled())
            app.exit(status);
    });
    QTimer::singleShot(0, dump, &QPushButton::click);
    poll.start();
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "ostwand_screenshot: the dump did not get far enough in two minutes\n");
        app.exit(5);
    });
    return app.exec();
}
