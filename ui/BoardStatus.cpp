// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/BoardStatus.h"

#include "link/ProgrammerLink.h"
#include "board/BoardPresence.h"
#include "board/UsbHotplug.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

// The status bar is the window's: its texts are in the window's context.
namespace {

QString boardText(const UsbBoardInfo &board)
{
    const QString path = QString::fromStdString(board.path);
    if (board.serial.empty())
        return path;
    return QCoreApplication::translate("MainWindow", "%1 (serial %2)").arg(path, QString::fromStdString(board.serial));
}

} // namespace

BoardStatus::BoardStatus(ProgrammerLink &link, QStatusBar *bar, QObject *parent)
    : QObject(parent), m_link(link), m_label(new QLabel(bar)), m_choice(new QComboBox(bar)), m_poll(new QTimer(this)),
      m_settle(new QTimer(this))
{
    m_label->setObjectName(QStringLiteral("lblBoardState"));
    m_choice->setObjectName(QStringLiteral("cbBoard"));
    // The status bar is as tall as its tallest item, hidden or not; a combo
    // box without its frame keeps it within the window's first size.
    m_choice->setFrame(false);
    // A long serial string is cut short in the box; the list shows it whole.
    m_choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_choice->setMaximumWidth(m_choice->fontMetrics().horizontalAdvance(QLatin1Char('X')) * 20);
    m_choice->setToolTip(QCoreApplication::translate("MainWindow", "The board the jobs and tools use"));
    m_choice->hide();
    // A long board name (a socket path) may be cut off rather than widen
    // the window; the tooltip has it whole.
    m_label->setMinimumWidth(1);
    bar->addPermanentWidget(m_label);
    bar->addPermanentWidget(m_choice);
    connect(m_choice, &QComboBox::activated, this, &BoardStatus::choose);
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &BoardStatus::refresh);
    m_poll->start();
    // Several boards plugged in at once arrive as several events: one look
    // at the bus serves them all.
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &BoardStatus::refresh);
    refresh();
}

void BoardStatus::followHotplug(UsbHotplugWatch *watch)
{
    m_hotplugDecided = true;
    if (!watch->isWatching()) {
        delete watch;
        return;
    }
    delete m_hotplug;
    m_hotplug = watch;
    watch->setParent(this);
    // The events come on libusb's event thread; they are handled here, on
    // the window's.
    connect(watch, &UsbHotplugWatch::boardsChanged, this, &BoardStatus::onBoardsChanged, Qt::QueuedConnection);
    m_poll->stop();
}

bool BoardStatus::followsHotplug() const
{
    return m_hotplug != nullptr;
}

void BoardStatus::onBoardsChanged()
{
    // While a job runs the bus is left alone; the end of the job looks at it.
    if (m_idle)
        m_settle->start();
}

QString BoardStatus::text() const
{
    return m_label->text();
}

void BoardStatus::setIdle(bool idle)
{
    m_idle = idle;
    m_choice->setEnabled(idle);
    if (!idle) {
        m_poll->stop();
        m_settle->stop();
        return;
    }
    if (!m_hotplug)
        m_poll->start();
    refresh();
}

void BoardStatus::refresh()
{
    if (!m_idle)
        return;
    const std::shared_ptr<BoardTransport> transport = m_link.transport();
    // libusb's hotplug events, where it has them, tell when to look again at
    // a USB board; the poll stands in where it has not.
    if (!m_hotplugDecided && followsUsbBus(transport.get()))
        followHotplug(new UsbHotplugWatch);
    const BoardPresence presence = lookAtBoard(transport.get(), m_lister);
    showChoice(presence);
    say(presenceText(presence));
}

void BoardStatus::showChoice(const BoardPresence &presence)
{
    // The list, when there is a choice to make.
    const std::vector<UsbBoardInfo> &boards = presence.usbBoards;
    const QSignalBlocker blocker(m_choice);
    m_choice->clear();
    if (boards.size() > 1) {
        if (presence.chosen < 0)
            m_choice->addItem(QCoreApplication::translate("MainWindow", "Choose a board…"));
        for (std::size_t i = 0; i < boards.size(); ++i) {
            m_choice->addItem(boardText(boards[i]), QString::fromStdString(boards[i].path));
            if (int(i) == presence.chosen)
                m_choice->setCurrentIndex(m_choice->count() - 1);
        }
    }
    m_choice->setVisible(boards.size() > 1);
}

QString BoardStatus::presenceText(const BoardPresence &presence)
{
    const QString name = QString::fromStdString(presence.name);
    switch (presence.state) {
    case BoardPresence::State::NoBoard:
        break;
    case BoardPresence::State::Ready:
        return QCoreApplication::translate("MainWindow", "Board %1 ready").arg(name);
    case BoardPresence::State::NoPermission:
        return QCoreApplication::translate("MainWindow", "Board present, no permission");
    case BoardPresence::State::CannotOpen:
        return QCoreApplication::translate("MainWindow", "Board %1 cannot be opened").arg(name);
    case BoardPresence::State::ChooseOne:
        return QCoreApplication::translate("MainWindow", "%1 boards connected: choose one")
            .arg(presence.usbBoards.size());
    case BoardPresence::State::NotConnected:
        return QCoreApplication::translate("MainWindow", "Board %1 not connected")
            .arg(presence.bySerial ? QCoreApplication::translate("MainWindow", "with serial %1").arg(name) : name);
    }
    return QCoreApplication::translate("MainWindow", "No board");
}

void BoardStatus::choose(int index)
{
    const QString path = m_choice->itemData(index).toString();
    if (path.isEmpty() || !m_idle)
        return;
    m_link.setTransport(makeBoardTransport(usbBoardAt(path.toStdString())));
    refresh();
}

void BoardStatus::say(const QString &text)
{
    m_label->setText(text);
    m_label->setToolTip(text);
}
