// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "board/UsbTransport.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <libusb.h>

static_assert(LIBUSB_ERROR_NO_DEVICE == BoardTransport::ErrorNoDevice, "the seam's gone-board error is libusb's");

struct UsbTransport::QueuedWrite
{
    UsbTransport *owner = nullptr;
    libusb_transfer *transfer = nullptr;
    int ended = 0; // libusb's completion flag
    int moved = 0;
    int error = 0;

    QueuedWrite() = default;
    QueuedWrite(const QueuedWrite &) = delete;
    QueuedWrite &operator=(const QueuedWrite &) = delete;
    // Only once ended: libusb no longer holds the transfer.
    ~QueuedWrite()
    {
        if (transfer)
            libusb_free_transfer(transfer);
    }
};

UsbTransport::UsbTransport(UsbBoardSelector selector) : m_selector(std::move(selector)) {}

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

bool UsbBoardSelector::parse(const std::string &text, UsbBoardSelector *selector)
{
    static const std::string SerialPrefix = "serial=";
    if (text.empty()) {
        *selector = UsbBoardSelector{};
        return true;
    }
    if (text.compare(0, SerialPrefix.size(), SerialPrefix) == 0) {
        if (text.size() == SerialPrefix.size())
            return false;
        *selector = UsbBoardSelector{Serial, text.substr(SerialPrefix.size())};
        return true;
    }
    // BUS-PORT[.PORT]...: numbers, a dash after the bus, dots between ports.
    bool digitsBefore = false;
    bool dashSeen = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digitsBefore = true;
        } else if ((c == '-' && !dashSeen) || (c == '.' && dashSeen)) {
            if (!digitsBefore)
                return false;
            dashSeen = dashSeen || c == '-';
            digitsBefore = false;
        } else {
            return false;
        }
    }
    if (!dashSeen || !digitsBefore)
        return false;
    *selector = UsbBoardSelector{Path, text};
    return true;
}

namespace {

bool isBoard(libusb_device *device)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS
           && descriptor.idVendor == UsbTransport::VendorId && descriptor.idProduct == UsbTransport::ProductId;
}

// The bus and port path the kernel names the device by ("1-4.2"): where it is
// plugged in, which stays the same when it enumerates again.
std::string portPath(libusb_device *device)
{
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < depth; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

// The serial string as the kernel read it at enumeration: readable without
// opening the board, so also for a board this user may not open or another
// program holds.
std::string serialOf(const std::string &path)
{
    std::ifstream file("/sys/bus/usb/devices/" + path + "/serial");
    std::string serial;
    if (!file || !std::getline(file, serial))
        return {};
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r' || serial.back() == ' '))
        serial.pop_back();
    return serial;
}

// The libusb list of one listing, freed with it.
class DeviceList
{
public:
    explicit DeviceList(libusb_context *context)
    {
        const ssize_t count = libusb_get_device_list(context, &m_devices);
        if (count < 0) {
            qWarning("USB: cannot list devices: %s", libusb_error_name(static_cast<int>(count)));
            m_devices = nullptr;
            return;
        }
        for (ssize_t i = 0; i < count; ++i)
            if (isBoard(m_devices[i]))
                m_boards.push_back(m_devices[i]);
    }
    ~DeviceList()
    {
        if (m_devices)
            libusb_free_device_list(m_devices, 1);
    }
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;
    // The boards among the devices, in the library's order.
    const std::vector<libusb_device *> &boards() const { return m_boards; }

private:
    libusb_device **m_devices = nullptr;
    std::vector<libusb_device *> m_boards;
};

// The one board the choice fits, or null with the reason. Without a choice
// the board must be the only one: taking one of several by the library's
// order could flash the wrong device.
libusb_device *chosenBoard(const std::vector<libusb_device *> &boards, const UsbBoardSelector &selector,
                           BoardOpenFailure *refusal)
{
    std::vector<libusb_device *> fitting;
    for (libusb_device *device : boards) {
        if (selector.kind == UsbBoardSelector::Path && portPath(device) != selector.value)
            continue;
        if (selector.kind == UsbBoardSelector::Serial && serialOf(portPath(device)) != selector.value)
            continue;
        fitting.push_back(device);
    }
    if (fitting.size() == 1)
        return fitting.front();
    *refusal = fitting.empty() ? BoardOpenFailure::NotFound : BoardOpenFailure::Ambiguous;
    return nullptr;
}

} // namespace

std::string UsbTransport::name() const
{
    if (!m_identity.empty())
        return m_identity;
    switch (m_selector.kind) {
    case UsbBoardSelector::Only:
        break;
    case UsbBoardSelector::Path:
        return "usb:" + m_selector.value;
    case UsbBoardSelector::Serial:
        return "usb:serial=" + m_selector.value;
    }
    return "usb";
}

std::vector<UsbBoardInfo> UsbTransport::listBoards(Probe probe)
{
    std::vector<UsbBoardInfo> found;
    libusb_context *context = nullptr;
    if (const int rc = libusb_init(&context); rc != LIBUSB_SUCCESS) {
        qWarning("USB: cannot initialise libusb: %s", libusb_error_name(rc));
        return found;
    }
    {
        const DeviceList list(context);
        for (libusb_device *device : list.boards()) {
            UsbBoardInfo info;
            info.path = portPath(device);
            info.serial = serialOf(info.path);
            info.bus = libusb_get_bus_number(device);
            info.address = libusb_get_device_address(device);
            if (probe == Probe::None) {
                found.push_back(info);
                continue;
            }
            libusb_device_handle *handle = nullptr;
            if (const int rc = libusb_open(device, &handle); rc != LIBUSB_SUCCESS) {
                info.state = failureOf(rc);
                // Gone between the listing and the open: not there any more.
                if (info.state != BoardOpenFailure::NotFound)
                    found.push_back(info);
                continue;
            }
            if (probe == Probe::Claim) {
                libusb_set_auto_detach_kernel_driver(handle, 1);
                if (const int rc = libusb_claim_interface(handle, Interface); rc == LIBUSB_SUCCESS)
                    libusb_release_interface(handle, Interface);
                else
                    info.state = failureOf(rc) == BoardOpenFailure::NotFound ? BoardOpenFailure::Unusable
                                                                              : failureOf(rc);
            }
            libusb_close(handle);
            found.push_back(info);
        }
    }
    libusb_exit(context);
    // In the order of the bus and the ports, so that a listing reads the
    // same every time.
    auto numbers = [](const std::string &path) {
        std::vector<int> parts;
        int value = 0;
        for (const char c : path + ".") {
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
            } else {
                parts.push_back(value);
                value = 0;
            }
        }
        return parts;
    };
    std::sort(found.begin(), found.end(), [&](const UsbBoardInfo &a, const UsbBoardInfo &b) {
        return numbers(a.path) < numbers(b.path);
    });
    return found;
}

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
    Placement placement;
    BoardOpenFailure refusal = BoardOpenFailure::None;
    {
        const DeviceList list(m_context);
        libusb_device *device = chosenBoard(list.boards(), m_selector, &refusal);
        if (device) {
            placement.bus = libusb_get_bus_number(device);
            placement.address = libusb_get_device_address(device);
            std::uint8_t ports[8];
            const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
            placement.ports.assign(ports, ports + std::max(depth, 0));
            // Known from here on, also when the board then refuses: the lock
            // tells which of this program's processes holds a busy board.
            m_identity = "usb:" + portPath(device);
            m_address = placement.address;
            if (const int rc = libusb_open(device, &m_handle); rc != LIBUSB_SUCCESS) {
                qWarning("USB: cannot open board %s: %s", m_identity.c_str(), libusb_error_name(rc));
                m_handle = nullptr;
                refusal = failureOf(rc);
            }
        }
    }
    // After the list is freed: failOpen() ends the library's context.
    if (refusal != BoardOpenFailure::None) {
        failOpen(refusal);
        return false;
    }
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
    // No write may outlive the handle, nor reach libusb after its context
    // is gone; the caller's buffers are free once this returns.
    abortWrites();
    m_writes.clear();
    m_outHalted = false;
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
    // A write beside queued ones could overtake them.
    if (endpoint == OutEndpoint && !m_writes.empty())
        return LIBUSB_ERROR_BUSY;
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

namespace {

// The error libusb_bulk_transfer() would have returned for a transfer that
// ended so.
int errorOf(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_CANCELLED:
        return LIBUSB_ERROR_INTERRUPTED;
    default:
        return LIBUSB_ERROR_IO;
    }
}

} // namespace

int UsbTransport::queueWrite(const std::uint8_t *data, int length)
{
    if (!m_handle)
        return LIBUSB_ERROR_NO_DEVICE;
    if (static_cast<int>(m_writes.size()) >= WriteQueueDepth)
        return LIBUSB_ERROR_BUSY;
    if (!m_writes.empty()) {
        // A write that ended short since the last look must not get another
        // behind it: the board would take that one's bytes after a gap.
        const int look = 0;
        handleEvents(look, 0);
        for (const auto &write : m_writes)
            if (write->ended && write->error != LIBUSB_SUCCESS)
                return write->error;
    }
    clearOutHaltWhenIdle();

    auto write = std::make_unique<QueuedWrite>();
    write->owner = this;
    write->transfer = libusb_alloc_transfer(0);
    if (!write->transfer)
        return LIBUSB_ERROR_NO_MEM;
    // libusb takes a non-const buffer; an OUT transfer only reads it.
    libusb_fill_bulk_transfer(write->transfer, m_handle, OutEndpoint, const_cast<std::uint8_t *>(data), length,
                              &UsbTransport::onWriteEnded, write.get(), 0);
    if (const int rc = libusb_submit_transfer(write->transfer); rc != LIBUSB_SUCCESS)
        return rc; // the transfer is freed with `write`
    m_writes.push_back(std::move(write));
    return 0;
}

void UsbTransport::onWriteEnded(libusb_transfer *transfer)
{
    auto *write = static_cast<QueuedWrite *>(transfer->user_data);
    write->moved = transfer->actual_length;
    write->error = errorOf(transfer->status);
    if (write->error == LIBUSB_SUCCESS && write->moved < transfer->length)
        write->error = LIBUSB_ERROR_IO;
    write->ended = 1;
    if (write->error == LIBUSB_ERROR_PIPE)
        write->owner->m_outHalted = true;
    // The writes behind it may already be under way (the bus goes on with
    // the next one once this one ended): the sooner they end, the fewer
    // bytes follow the gap.
    if (write->error != LIBUSB_SUCCESS)
        write->owner->endWritesBehind(write);
}

void UsbTransport::endWritesBehind(const QueuedWrite *write)
{
    for (auto it = m_writes.rbegin(); it != m_writes.rend() && it->get() != write; ++it)
        if (!(*it)->ended)
            libusb_cancel_transfer((*it)->transfer);
}

BoardTransport::QueuedWriteEnd UsbTransport::finishWrite(unsigned timeoutMs)
{
    if (m_writes.empty())
        return {true, 0, LIBUSB_ERROR_NOT_FOUND};
    QueuedWrite &write = *m_writes.front();
    handleEvents(write.ended, timeoutMs);
    if (!write.ended)
        return {};
    const QueuedWriteEnd end{true, write.moved, write.error};
    m_writes.pop_front();
    clearOutHaltWhenIdle();
    return end;
}

void UsbTransport::abortWrites()
{
    // The newest first, and each only once the one behind it has ended: a
    // write cut while a later one is still queued would let that one start.
    for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it) {
        QueuedWrite &write = **it;
        if (write.ended)
            continue;
        // NOT_FOUND: it has just ended and its report is on the way.
        libusb_cancel_transfer(write.transfer);
        // libusb reports every cancelled transfer, also of a board that is
        // gone; until it has, the transfer may still read the caller's bytes.
        while (!write.ended)
            handleEvents(write.ended, 1000);
    }
}

void UsbTransport::handleEvents(const int &flag, unsigned timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval wait{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
        const int rc = libusb_handle_events_timeout_completed(m_context, &wait, const_cast<int *>(&flag));
        if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_INTERRUPTED) {
            qWarning("USB: cannot handle events: %s", libusb_error_name(rc));
            // Not a busy loop while the library keeps failing.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } while (!flag && Clock::now() < deadline);
}

void UsbTransport::clearOutHaltWhenIdle()
{
    if (!m_outHalted || !m_handle)
        return;
    for (const auto &write : m_writes)
        if (!write->ended)
            return;
    m_outHalted = false;
    if (const int rc = libusb_clear_halt(m_handle, OutEndpoint); rc != LIBUSB_SUCCESS)
        qWarning("USB: cannot clear the halt of endpoint 0x%02x: %s", unsigned(OutEndpoint), libusb_error_name(rc));
}
