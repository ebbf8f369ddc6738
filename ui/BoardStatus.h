// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "board/BoardPresence.h"

#include <QObject>
#include <QString>

#include <vector>

class ProgrammerLink;
class QComboBox;
class QLabel;
class QStatusBar;
class QTimer;
class UsbHotplugWatch;

// The board the window works with, in the status bar: which one and whether
// it can be used ("Board 1-4.2 ready", "No board", "Board present, no
// permission"). It follows plugging and unplugging through libusb's hotplug
// events where libusb has them, else by looking at the bus every two seconds;
// either way only while no job runs (a job has the board; its own lines say
// how it goes). When several boards are there, a list beside the text lets
// the user choose one; the choice becomes the link's transport, which the
// next job opens.
class BoardStatus : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 2000;
    // How long after a hotplug event the bus is looked at: the events of
    // boards plugged in together are answered once.
    static constexpr int SettleMs = 300;

    BoardStatus(ProgrammerLink &link, QStatusBar *bar, QObject *parent);

    // Looks at the bus now and shows what it found.
    void refresh();
    // Whether the window is idle: the bus is only watched then, and the
    // board can only be changed then.
    void setIdle(bool idle);

    QString text() const;
    // Where the boards on the bus come from: the bus unless a test says
    // otherwise.
    // A test's bus has no hotplug events: it is followed by the poll unless
    // the test also calls followHotplug().
    void setBoardLister(UsbBoardLister lister)
    {
        m_lister = std::move(lister);
        m_hotplugDecided = true;
    }
    // Follows the bus by the watch's events instead of the poll (taking the
    // watch over); a watch that gets no events leaves the poll on. Done on
    // the first look at a USB board unless a test did it before.
    void followHotplug(UsbHotplugWatch *watch);
    bool followsHotplug() const;
    QLabel *label() const { return m_label; }
    QComboBox *choice() const { return m_choice; }

private:
    void choose(int index);
    void onBoardsChanged();
    void showChoice(const BoardPresence &presence);
    static QString presenceText(const BoardPresence &presence);
    void say(const QString &text);

    ProgrammerLink &m_link;
    QLabel *m_label;
    QComboBox *m_choice;
    QTimer *m_poll;
    QTimer *m_settle;
    UsbHotplugWatch *m_hotplug = nullptr;
    bool m_hotplugDecided = false;
    bool m_idle = true;
    UsbBoardLister m_lister;
};
