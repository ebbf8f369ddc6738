// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "board/UsbHotplug.h"

#include "board/UsbTransport.h"

#include <libusb.h>

namespace {

int LIBUSB_CALL onHotplug(libusb_context *, libusb_device *, libusb_hotplug_event, void *watch)
{
    emit static_cast<UsbHotplugWatch *>(watch)->boardsChanged();
    return 0; // stay registered
}

} // namespace

UsbHotplugWatch::UsbHotplugWatch(QObject *parent) : QObject(parent)
{
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return;
    if (const int rc = libusb_init(&m_context); rc != LIBUSB_SUCCESS) {
        qWarning("USB: cannot initialise libusb for hotplug events: %s", libusb_error_name(rc));
        m_context = nullptr;
        return;
    }
    libusb_hotplug_callback_handle handle = 0;
    const int rc = libusb_hotplug_register_callback(
        m_context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_NO_FLAGS, UsbTransport::VendorId, UsbTransport::ProductId, LIBUSB_HOTPLUG_MATCH_ANY,
        &onHotplug, this, &handle);
    if (rc != LIBUSB_SUCCESS) {
        qWarning("USB: no hotplug events: %s", libusb_error_name(rc));
        libusb_exit(m_context);
        m_context = nullptr;
        return;
    }
    m_callback = handle;
    m_events = std::thread([this] {
        // The timeout only bounds how long a stop waits should the wake-up
        // below be missed.
        while (!m_stop.load()) {
            timeval timeout{0, 500000};
            libusb_handle_events_timeout_completed(m_context, &timeout, nullptr);
        }
    });
}

UsbHotplugWatch::~UsbHotplugWatch()
{
    if (!m_context)
        return;
    m_stop.store(true);
    // Deregistering wakes the event loop; a callback already running ends
    // first (the object is still whole until this destructor returns).
    libusb_hotplug_deregister_callback(m_context, m_callback);
    libusb_interrupt_event_handler(m_context);
    if (m_events.joinable())
        m_events.join();
    libusb_exit(m_context);
}
