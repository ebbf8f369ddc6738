// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QObject>

#include <atomic>
#include <thread>

struct libusb_context;

// Tells when a board is plugged in or unplugged, from libusb's hotplug
// events. The library calls back on a thread of this object's own that runs
// its event loop; all that crosses to the receivers is boardsChanged(),
// which they connect with Qt::QueuedConnection, so they handle it on their
// own thread and nothing else is shared with the event thread.
//
// Where libusb has no hotplug events (the capability is missing, or the
// events cannot be set up), isWatching() is false and nothing is ever
// emitted: whoever follows the boards looks at the bus now and then instead.
class UsbHotplugWatch : public QObject
{
    Q_OBJECT

public:
    explicit UsbHotplugWatch(QObject *parent = nullptr);
    ~UsbHotplugWatch() override;
    UsbHotplugWatch(const UsbHotplugWatch &) = delete;
    UsbHotplugWatch &operator=(const UsbHotplugWatch &) = delete;

    bool isWatching() const { return m_events.joinable(); }

signals:
    // A board arrived or left. Emitted on the event thread.
    void boardsChanged();

private:
    libusb_context *m_context = nullptr;
    int m_callback = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_events;
};
