// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "link/UsbTransport.h"

#include <QtGlobal>

#include <algorithm>

#include <libusb.h>

static_assert(LIBUSB_ERROR_NO_DEVICE == BoardTransport::ErrorNoDevice, "the seam's gone-board error is libusb's");

UsbTransport::~UsbTransport()
{
    close();
}

namespace {

// What a failed libusb_open, libusb_set_configuration or
// libusb_claim_interface says about the board.
BoardOpenFailure failureOf(int rc)
{
    switch (rc) {
    case LIBUSB_ERROR_ACCESS:
        return BoardOpenFailure::NoPermission;
    case LIBUSB_ERROR_BUSY:
        return BoardOpenFailure::Busy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return BoardOpenFailure::NotFound;
    default:
        return BoardOpenFailure::Unusable;
    }
}

} // namespace

bool UsbTransport::open()
{
    close();
    m_openFailure = BoardOpenFailure::None;
    m_identity.clear();
    m_address = -1;

    if (const int rc = libusb_init(&m_context); rc != LIBUSB_SUCCESS) {
        qWarning("USB: cannot initialise libusb: %s", libusb_error_name(rc));
        m_context = nullptr;
        m_openFailure = BoardOpenFailure::NotFound; // no board can be seen at all
        return false;
    }
    // libusb's log stays at libusb's own default (silent): a window started
    // from the desktop would otherwise fill the journal with a few lines per
    // transfer. LIBUSB_DEBUG (which ostwand-cli --verbose sets) asks for more.

    // A fresh list at every open: a board that vanished and came back is
    // found under its new address.
    libusb_device **devices = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &devices);
    if (count < 0) {
        qWarning("USB: cannot list devices: %s", libusb_error_name(static_cast<int>(count)));
    }

    // Every matching board is opened and the last one in the library's order
    // is kept, as the board has always been chosen; the earlier handles are
    // closed again so that nothing leaks. When none opens, the last refusal
    // is the reason given.
    BoardOpenFailure refusal = BoardOpenFailure::NotFound;
    Placement placement;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != LIBUSB_SUCCESS)
            continue;
        if (descriptor.idVendor != VendorId || descriptor.idProduct != ProductId)
            continue;
        libusb_device_handle *handle = nullptr;
        const int rc = libusb_open(devices[i], &handle);
        if (rc != LIBUSB_SUCCESS) {
            qWarning("USB: cannot open board at bus %u address %u: %s",
                     unsigned(libusb_get_bus_number(devices[i])),
                     unsigned(libusb_get_device_address(devices[i])), libusb_error_name(rc));
            refusal = failureOf(rc);
            continue;
        }
        if (m_handle)
            libusb_close(m_handle);
        m_handle = handle;
        placement.bus = libusb_get_bus_number(devices[i]);
        placement.address = libusb_get_device_address(devices[i]);
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(devices[i], ports, sizeof ports);
        placement.ports.assign(ports, ports + std::max(depth, 0));
    }
    if (devices)
        libusb_free_device_list(devices, 1);

    if (!m_handle) {
        failOpen(refusal);
        return false;
    }
    m_identity = "usb:" + std::to_string(placement.bus);
    for (std::size_t i = 0; i < placement.ports.size(); ++i)
        m_identity += (i == 0 ? "-" : ".") + std::to_string(placement.ports[i]);
    m_address = placement.address;
    if (!claim())
        return false;
    m_continuity = placement == m_lastPlacement ? BoardContinuity::Continued : BoardContinuity::Restarted;
    m_lastPlacement = placement;
    return true;
}

bool UsbTransport::claim()
{
    // A kernel driver bound to the interface would make the claim fail; it is
    // given back when the interface is released.
    if (const int rc = libusb_set_auto_detach_kernel_driver(m_handle, 1);
        rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_NOT_SUPPORTED)
        qWarning("USB: cannot detach kernel drivers automatically: %s", libusb_error_name(rc));

    // Selecting the configuration the board is already in would reset it
    // (and fails while anyone holds an interface), so it is only selected
    // when the board is in another one.
    int current = -1;
    if (libusb_get_configuration(m_handle, &current) != LIBUSB_SUCCESS || current != Configuration) {
        if (const int rc = libusb_set_configuration(m_handle, Configuration); rc != LIBUSB_SUCCESS) {
            qWarning("USB: cannot set configuration %d: %s", Configuration, libusb_error_name(rc));
            failOpen(failureOf(rc));
            return false;
        }
    }
    if (const int rc = libusb_claim_interface(m_handle, Interface); rc != LIBUSB_SUCCESS) {
        qWarning("USB: cannot claim interface %d: %s", Interface, libusb_error_name(rc));
        failOpen(failureOf(rc));
        return false;
    }
    return true;
}

std::string UsbTransport::boardInstance() const
{
    return "address " + std::to_string(m_address);
}

bool UsbTransport::restartBoard()
{
    if (!m_handle)
        return false;
    // libusb claims the interface again after the reset. A board whose
    // descriptors changed comes back as a new device (NOT_FOUND) that this
    // handle no longer reaches: refused, it is found anew at the next open.
    const int rc = libusb_reset_device(m_handle);
    if (rc == LIBUSB_SUCCESS)
        return true;
    qWarning("USB: cannot reset the board: %s", libusb_error_name(rc));
    return false;
}

void UsbTransport::failOpen(BoardOpenFailure failure)
{
    if (m_handle) {
        libusb_close(m_handle);
        m_handle = nullptr;
    }
    if (m_context) {
        libusb_exit(m_context);
        m_context = nullptr;
    }
    m_openFailure = failure;
}

void UsbTransport::close()
{
    if (m_handle) {
        libusb_release_interface(m_handle, Interface);
        libusb_close(m_handle);
        m_handle = nullptr;
    }
    if (m_context) {
        libusb_exit(m_context);
        m_context = nullptr;
    }
}

int UsbTransport::transfer(unsigned char endpoint, std::uint8_t *data, int length, unsigned timeoutMs)
{
    if (!m_handle)
        return LIBUSB_ERROR_NO_DEVICE;
    int moved = 0;
    const int rc = libusb_bulk_transfer(m_handle, endpoint, data, length, &moved, timeoutMs);
    if (rc == LIBUSB_ERROR_PIPE) {
        // A halted endpoint refuses every later transfer until the halt is
        // cleared, so the retry that follows would stall again.
        if (const int cleared = libusb_clear_halt(m_handle, endpoint); cleared != LIBUSB_SUCCESS)
            qWarning("USB: cannot clear the halt of endpoint 0x%02x: %s", unsigned(endpoint),
                     libusb_error_name(cleared));
    }
    // Whatever ended the call (timeout, stall, bus error, overflow, unplug),
    // the bytes that moved before it went through: the board took them or
    // they are in the buffer. Reporting them keeps the link from sending them
    // twice or waiting for them again; the error, if it lasts, shows on the
    // next call.
    if (moved > 0)
        return moved;
    return rc == LIBUSB_SUCCESS ? 0 : rc;
}

int UsbTransport::bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs)
{
    // libusb takes a non-const buffer for both directions; an OUT transfer
    // only reads it.
    return transfer(OutEndpoint, const_cast<std::uint8_t *>(data), length, timeoutMs);
}

int UsbTransport::bulkRead(std::uint8_t *data, int length, unsigned timeoutMs)
{
    return transfer(InEndpoint, data, length, timeoutMs);
}
