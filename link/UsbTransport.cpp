#include "link/UsbTransport.h"

#include <QtGlobal>

#include <libusb.h>

UsbTransport::~UsbTransport()
{
    close();
}

bool UsbTransport::open()
{
    close();

    if (const int rc = libusb_init(&m_context); rc != LIBUSB_SUCCESS) {
        qWarning("USB: cannot initialise libusb: %s", libusb_error_name(rc));
        m_context = nullptr;
        return false;
    }
    libusb_set_option(m_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_DEBUG);

    libusb_device **devices = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &devices);
    if (count < 0) {
        qWarning("USB: cannot list devices: %s", libusb_error_name(static_cast<int>(count)));
    }

    // Every matching board is opened and the last one in the library's order
    // is kept, as the board has always been chosen; the earlier handles are
    // closed again so that nothing leaks.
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
            continue;
        }
        if (m_handle)
            libusb_close(m_handle);
        m_handle = handle;
    }
    if (devices)
        libusb_free_device_list(devices, 1);

    if (!m_handle) {
        libusb_exit(m_context);
        m_context = nullptr;
        return false;
    }

    // The board works without these on some systems, so a failure does not
    // stop the connection; it is logged because a permission problem shows
    // up here first.
    if (const int rc = libusb_set_configuration(m_handle, Configuration); rc != LIBUSB_SUCCESS)
        qWarning("USB: cannot set configuration %d: %s", Configuration, libusb_error_name(rc));
    if (const int rc = libusb_claim_interface(m_handle, Interface); rc != LIBUSB_SUCCESS)
        qWarning("USB: cannot claim interface %d: %s", Interface, libusb_error_name(rc));
    return true;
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
