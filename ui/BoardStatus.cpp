// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/BoardStatus.h"

#include "link/ProgrammerLink.h"
#include "board/SocketTransport.h"
#include "board/UsbHotplug.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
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
    if (!transport) {
        say(QCoreApplication::translate("MainWindow", "No board"));
        m_choice->hide();
        return;
    }
    if (const auto *usb = dynamic_cast<const UsbTransport *>(transport.get())) {
        // libusb's hotplug events, where it has them, tell when to look
        // again; the poll stands in where it has not.
        if (!m_hotplugDecided)
            followHotplug(new UsbHotplugWatch);
        showBoards(usb->selector());
        return;
    }
    m_choice->hide();
    // A board model on a socket is there while its socket is.
    if (const auto *socket = dynamic_cast<const SocketTransport *>(transport.get());
        socket && !QFileInfo::exists(QString::fromStdString(socket->path()))) {
        say(QCoreApplication::translate("MainWindow", "No board"));
        return;
    }
    say(QCoreApplication::translate("MainWindow", "Board %1 ready").arg(QString::fromStdString(transport->name())));
}

void BoardStatus::showBoards(const UsbBoardSelector &selector)
{
    // Opening tells whether this user may use a board; claiming it would
    // take it from a program that is about to.
    m_boards = m_lister ? m_lister() : UsbTransport::listBoards(UsbTransport::Probe::Open);

    // The list, when there is a choice to make.
    const QString chosenPath = selector.kind == UsbBoardSelector::Path ? QString::fromStdString(selector.value)
                                                                       : QString();
    const UsbBoardInfo *chosen = nullptr;
    for (const UsbBoardInfo &board : m_boards) {
        const bool fits = selector.kind == UsbBoardSelector::Only
                              ? m_boards.size() == 1
                              : (selector.kind == UsbBoardSelector::Path ? board.path == selector.value
                                                                         : board.serial == selector.value);
        if (fits && !chosen)
            chosen = &board;
    }
    {
        const QSignalBlocker blocker(m_choice);
        m_choice->clear();
        if (m_boards.size() > 1) {
            if (!chosen)
                m_choice->addItem(QCoreApplication::translate("MainWindow", "Choose a board…"));
            for (const UsbBoardInfo &board : m_boards) {
                m_choice->addItem(boardText(board), QString::fromStdString(board.path));
                if (&board == chosen)
                    m_choice->setCurrentIndex(m_choice->count() - 1);
            }
        }
        m_choice->setVisible(m_boards.size() > 1);
    }

    if (m_boards.empty()) {
        say(QCoreApplication::translate("MainWindow", "No board"));
    } else if (!chosen && selector.kind == UsbBoardSelector::Only) {
        say(QCoreApplication::translate("MainWindow", "%1 boards connected: choose one").arg(m_boards.size()));
    } else if (!chosen) {
        say(QCoreApplication::translate("MainWindow", "Board %1 not connected")
                             .arg(selector.kind == UsbBoardSelector::Path
                                      ? chosenPath
                                      : QCoreApplication::translate("MainWindow", "with serial %1").arg(QString::fromStdString(selector.value))));
    } else if (chosen->state == BoardOpenFailure::None) {
        say(QCoreApplication::translate("MainWindow", "Board %1 ready").arg(QString::fromStdString(chosen->path)));
    } else if (chosen->state == BoardOpenFailure::NoPermission) {
        say(QCoreApplication::translate("MainWindow", "Board present, no permission"));
    } else {
        say(QCoreApplication::translate("MainWindow", "Board %1 cannot be opened").arg(QString::fromStdString(chosen->path)));
    }
}

void BoardStatus::choose(int index)
{
    const QString path = m_choice->itemData(index).toString();
    if (path.isEmpty() || !m_idle)
        return;
    m_link.setTransport(
        std::make_shared<UsbTransport>(UsbBoardSelector{UsbBoardSelector::Path, path.toStdString()}));
    refresh();
}

void BoardStatus::say(const QString &text)
{
    m_label->setText(text);
    m_label->setToolTip(text);
}
