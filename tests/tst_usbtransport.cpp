// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The USB transport against emulated boards: the real libusb enumerates,
// opens, claims and moves bulk data while umockdev answers the usbdevfs
// ioctls of each board node from the code below. Runs under umockdev-wrapper;
// exits 77 (skipped) anywhere else.
// GLib headers first: Qt's "signals" keyword would break their structs.
#include <umockdev.h>

#include "link/ProgrammerLink.h"
#include "board/UsbTransport.h"

#include <QtTest>

#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Device descriptor 1988:0001 and one configuration (value 1) with interface 0
// carrying bulk OUT 0x01 and bulk IN 0x82.
const char BoardDescriptors[] =
    "120100020000004088190100000100000001" // device; vendor/product at hex offset 16
    "090220000101008032"                   // configuration 1, 32 bytes in all
    "090400000002ff0000"                   // interface 0, two endpoints
    "07050102000200"                       // bulk OUT 0x01
    "07058202000200";                      // bulk IN 0x82

QByteArray descriptorsHex()
{
    return QByteArray(BoardDescriptors);
}

// One emulated board on /dev/bus/usb/001/<devnum>. Its ioctls are handled on
// umockdev's worker thread, so everything the test reads goes through m_lock.
class MockBoard
{
public:
    // `activeConfiguration` 0 is a board the kernel left unconfigured.
    // `serial`: the serial string the kernel read at enumeration (none when
    // empty).
    MockBoard(UMockdevTestbed *testbed, int devnum, std::uint16_t vendor = UsbTransport::VendorId,
              std::uint16_t product = UsbTransport::ProductId, int activeConfiguration = 1,
              const QByteArray &serial = QByteArray())
        : m_devnum(devnum), m_configuration(activeConfiguration)
    {
        m_handler = umockdev_ioctl_base_new();
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&MockBoard::onIoctl), this);
        g_signal_connect(m_handler, "client-connected", G_CALLBACK(&MockBoard::onConnected), this);

        const QByteArray node = QByteArray("/dev/bus/usb/001/") + QByteArray::number(devnum).rightJustified(3, '0');
        GError *error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, node.constData(), m_handler, &error))
            qFatal("attach_ioctl: %s", error->message);

        QByteArray descriptors = descriptorsHex();
        descriptors.replace(16, 8, QByteArray::number(vendor & 0xFF, 16).rightJustified(2, '0')
                                       + QByteArray::number(vendor >> 8, 16).rightJustified(2, '0')
                                       + QByteArray::number(product & 0xFF, 16).rightJustified(2, '0')
                                       + QByteArray::number(product >> 8, 16).rightJustified(2, '0'));
        const QByteArray devnumText = QByteArray::number(devnum);
        const QByteArray devnumPadded = devnumText.rightJustified(3, '0');
        const QByteArray record =
            "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + devnumText + "\n"
            "N: bus/usb/001/" + devnumPadded + "\n"
            "E: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_device\n"
            "E: BUSNUM=001\n"
            "E: DEVNUM=" + devnumPadded + "\n"
            "E: DEVNAME=/dev/bus/usb/001/" + devnumPadded + "\n"
            "A: bConfigurationValue=" + (activeConfiguration ? QByteArray::number(activeConfiguration) : QByteArray()) + "\n"
            "A: bNumConfigurations=1\n"
            "A: busnum=1\n"
            "A: devnum=" + devnumText + "\n"
            "A: speed=480\n"
            "H: descriptors=" + descriptors + "\n"
            + (serial.isEmpty() ? QByteArray() : "A: serial=" + serial + "\n");
        if (!umockdev_testbed_add_from_string(testbed, record.constData(), &error))
            qFatal("add_from_string: %s", error->message);
    }

    ~MockBoard()
    {
        g_signal_handlers_disconnect_by_data(m_handler, this);
        std::lock_guard<std::mutex> guard(m_lock);
        for (Urb &urb : m_pending)
            urb.release();
        for (Urb &urb : m_done)
            urb.release();
        g_object_unref(m_handler);
    }

    int devnum() const { return m_devnum; }

    QByteArray received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    void queueAnswer(const QByteArray &bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answers.insert(m_answers.end(), bytes.begin(), bytes.end());
    }
    // Every later urb submission fails with ENODEV, as on an unplugged board,
    // and the urbs under way end so.
    void unplug()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unplugged = true;
        for (Urb &urb : m_pending) {
            urb.urb()->status = -ENODEV;
            m_done.push_back(urb);
        }
        m_pending.clear();
    }
    // The next OUT urb moves `bytes`, then the board is pulled out.
    void unplugAfter(int bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_urbFault = UrbFault{UsbTransport::OutEndpoint, bytes, -ENODEV};
        m_unplugAfterFault = true;
    }
    // While set, the board takes no command bytes: every OUT urb stalls at once.
    void refuseData(bool refuse)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_refuseData = refuse;
    }
    // OUT urbs take at most this many bytes and then stall until libusb gives
    // up on them; IN urbs are held until they are full. 0 = no limit.
    void stallAfter(int bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stallAfter = bytes;
    }
    // The next urb on `endpoint` moves at most `bytes` and then ends with
    // `status` (a negative errno, as the kernel completes a urb). A stall
    // (-EPIPE) halts the endpoint: every later urb on it stalls at once until
    // the host clears the halt.
    void failNextUrb(unsigned char endpoint, int bytes, int status)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_urbFault = UrbFault{endpoint, bytes, status};
    }
    // The same for the OUT urb after the next `skip` ones.
    void failLaterOutUrb(int skip, int bytes, int status)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_urbFault = UrbFault{UsbTransport::OutEndpoint, bytes, status};
        m_urbFaultSkip = skip;
    }
    // The board takes no command byte until `count` OUT urbs are queued, as
    // while it is busy with a long wait; then it takes them in order.
    void holdOutUntilQueued(int count)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdOutUntil = count;
    }
    // The most OUT urbs that were submitted and not yet reaped at once.
    int peakOutUrbsInFlight()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_peakOutInFlight;
    }
    // Urbs submitted and not yet reaped.
    int urbsInFlight()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(m_pending.size() + m_done.size());
    }
    // Endpoints whose halt the host cleared, in order.
    QList<int> clearedHalts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clearedHalts;
    }
    int configuration()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_configuration;
    }
    int configurationRequests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_configurationRequests;
    }
    // A kernel driver holds interface 0, as one may bind to any unknown
    // vendor-class device.
    void bindKernelDriver()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kernelDriver = true;
    }
    bool kernelDriverBound()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_kernelDriver;
    }
    // Another program has claimed interface 0.
    void holdElsewhere(bool held)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_heldElsewhere = held;
    }
    bool claimed()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_claimed;
    }
    // Descriptors of this process open on the board's node right now.
    int openHandles() const
    {
        const QString node = QStringLiteral("/dev/bus/usb/001/%1").arg(m_devnum, 3, 10, QLatin1Char('0'));
        int n = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
            n += fd.symLinkTarget().endsWith(node) ? 1 : 0;
        return n;
    }
    int resets()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_resets;
    }
    // What the board took since its last port reset.
    QByteArray receivedSinceReset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received.mid(m_receivedAtReset);
    }
    int everOpened()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_opens;
    }
    QStringList faults()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_faults;
    }

private:
    struct Urb
    {
        UMockdevIoctlData *urbData = nullptr; // the client's struct usbdevfs_urb
        UMockdevIoctlData *buffer = nullptr;  // its data buffer
        bool started = false;                 // an OUT urb that took its bytes and waits
        usbdevfs_urb *urb() const { return reinterpret_cast<usbdevfs_urb *>(urbData->data); }
        void release()
        {
            if (buffer)
                g_object_unref(buffer);
            if (urbData)
                g_object_unref(urbData);
            buffer = urbData = nullptr;
        }
    };

    static void onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, gpointer self)
    {
        auto *board = static_cast<MockBoard *>(self);
        std::lock_guard<std::mutex> guard(board->m_lock);
        ++board->m_opens;
    }

    static gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
    {
        auto *board = static_cast<MockBoard *>(self);
        std::lock_guard<std::mutex> guard(board->m_lock);
        board->handle(client);
        return TRUE;
    }

    // Moves queued answer bytes into waiting IN urbs, oldest first.
    void feedInUrbs()
    {
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            usbdevfs_urb *urb = it->urb();
            if (urb->endpoint != UsbTransport::InEndpoint) {
                ++it;
                continue;
            }
            const int room = urb->buffer_length - urb->actual_length;
            const int n = std::min<int>(room, static_cast<int>(m_answers.size()));
            std::copy_n(m_answers.begin(), n, it->buffer->data + urb->actual_length);
            m_answers.erase(m_answers.begin(), m_answers.begin() + n);
            urb->actual_length += n;
            const bool full = urb->actual_length == urb->buffer_length;
            // A short answer completes the urb unless the board is told to
            // stall, which holds it until it is full or discarded.
            if (full || (urb->actual_length > 0 && m_stallAfter == 0)) {
                urb->status = 0;
                m_done.push_back(*it);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Moves command bytes from the OUT urbs in their order: the oldest takes
    // what the board accepts; one behind it starts only once it ended.
    void runOutUrbs()
    {
        while (true) {
            auto it = std::find_if(m_pending.begin(), m_pending.end(), [](const Urb &urb) {
                return urb.urb()->endpoint == UsbTransport::OutEndpoint;
            });
            if (it == m_pending.end() || it->started)
                return;
            const long queued = std::count_if(m_pending.begin(), m_pending.end(), [](const Urb &urb) {
                return urb.urb()->endpoint == UsbTransport::OutEndpoint;
            });
            if (queued < m_holdOutUntil)
                return;
            m_holdOutUntil = 0;
            Urb urb = *it;
            usbdevfs_urb *u = urb.urb();
            const bool faultHere = m_urbFault.status != 0 && m_urbFault.endpoint == u->endpoint
                                   && m_urbFaultSkip == 0;
            if (m_unplugged) {
                u->status = -ENODEV;
            } else if (m_halted.count(u->endpoint) || (m_refuseData && !faultHere)) {
                u->status = -EPIPE;
            } else if (faultHere) {
                const int n = std::min(m_urbFault.bytes, u->buffer_length);
                m_received.append(reinterpret_cast<const char *>(urb.buffer->data), n);
                u->actual_length = n;
                u->status = m_urbFault.status;
                if (u->status == -EPIPE)
                    m_halted.insert(u->endpoint);
                m_unplugged = m_unplugAfterFault;
                m_unplugAfterFault = false;
                m_urbFault = UrbFault{};
            } else {
                if (m_urbFault.status != 0 && m_urbFault.endpoint == u->endpoint)
                    m_urbFaultSkip -= 1;
                const int n = m_stallAfter > 0 ? std::min(m_stallAfter, u->buffer_length) : u->buffer_length;
                m_received.append(reinterpret_cast<const char *>(urb.buffer->data), n);
                u->actual_length = n;
                if (n < u->buffer_length) {
                    it->started = true;
                    return;
                }
                u->status = 0;
            }
            m_pending.erase(it);
            m_done.push_back(urb);
        }
    }

    void handle(UMockdevIoctlClient *client)
    {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        GError *error = nullptr;

        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), &error);
            const std::uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(caps);
            return;
        }
        case USBDEVFS_SETCONFIGURATION: {
            UMockdevIoctlData *value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
            const int configuration = static_cast<int>(*reinterpret_cast<unsigned int *>(value->data));
            g_object_unref(value);
            ++m_configurationRequests;
            // The kernel refuses while any driver or program holds an interface.
            if (m_kernelDriver || m_heldElsewhere || m_claimed) {
                umockdev_ioctl_client_complete(client, -1, EBUSY);
                return;
            }
            m_configuration = configuration;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM:
        case USBDEVFS_RELEASEINTERFACE: {
            // Each of these structures begins with the interface number.
            UMockdevIoctlData *value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
            const unsigned int interface = *reinterpret_cast<unsigned int *>(value->data);
            g_object_unref(value);
            if (interface != UsbTransport::Interface) {
                m_faults << QStringLiteral("interface %1 claimed or released").arg(interface);
                umockdev_ioctl_client_complete(client, -1, ENOENT);
                return;
            }
            if (request == USBDEVFS_RELEASEINTERFACE) {
                m_claimed = false;
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            // Disconnect-and-claim unbinds a kernel driver but never takes the
            // interface from another program.
            if (request == USBDEVFS_DISCONNECT_CLAIM && !m_heldElsewhere)
                m_kernelDriver = false;
            if (m_kernelDriver || m_heldElsewhere) {
                umockdev_ioctl_client_complete(client, -1, EBUSY);
                return;
            }
            m_claimed = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_GETDRIVER:
            umockdev_ioctl_client_complete(client, -1, m_kernelDriver ? EINVAL : ENODATA);
            if (m_kernelDriver)
                m_faults << QStringLiteral("driver name asked for");
            return;
        case USBDEVFS_IOCTL: {
            // Reattaching the kernel driver after the release: none was
            // detached from the board here unless the test bound one.
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return;
        }
        case USBDEVFS_CLEAR_HALT: {
            UMockdevIoctlData *value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
            const unsigned int endpoint = *reinterpret_cast<unsigned int *>(value->data);
            g_object_unref(value);
            m_clearedHalts << int(endpoint);
            m_halted.erase(endpoint);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_RESET:
            // A port reset: the board starts its command reader afresh.
            ++m_resets;
            m_receivedAtReset = m_received.size();
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_SUBMITURB: {
            if (m_unplugged) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return;
            }
            Urb urb;
            urb.urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
            usbdevfs_urb *u = urb.urb();
            urb.buffer = umockdev_ioctl_data_resolve(urb.urbData, offsetof(usbdevfs_urb, buffer),
                                                     static_cast<gsize>(u->buffer_length), &error);
            u->actual_length = 0;
            u->status = -EINPROGRESS;
            if (u->type != USBDEVFS_URB_TYPE_BULK)
                m_faults << QStringLiteral("non-bulk urb type %1").arg(u->type);
            if (u->endpoint == UsbTransport::OutEndpoint) {
                // Taken in the order they were queued, as the bus does.
                m_pending.push_back(urb);
                m_outInFlight += 1;
                m_peakOutInFlight = std::max(m_peakOutInFlight, m_outInFlight);
                runOutUrbs();
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            if (m_halted.count(u->endpoint)) {
                u->status = -EPIPE;
                m_done.push_back(urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            if (m_urbFault.status != 0 && m_urbFault.endpoint == u->endpoint) {
                const int n = std::min(m_urbFault.bytes, u->buffer_length);
                std::copy_n(m_answers.begin(), n, urb.buffer->data);
                m_answers.erase(m_answers.begin(), m_answers.begin() + n);
                u->actual_length = n;
                u->status = m_urbFault.status;
                if (u->status == -EPIPE)
                    m_halted.insert(u->endpoint);
                m_urbFault = UrbFault{};
                m_done.push_back(urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            if (u->endpoint != UsbTransport::InEndpoint)
                m_faults << QStringLiteral("urb on endpoint 0x%1").arg(u->endpoint, 0, 16);
            m_pending.push_back(urb);
            feedInUrbs();
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            feedInUrbs();
            if (m_done.empty()) {
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return;
            }
            Urb urb = m_done.front();
            m_done.pop_front();
            if (urb.urb()->endpoint == UsbTransport::OutEndpoint)
                m_outInFlight -= 1;
            UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), &error);
            umockdev_ioctl_data_set_ptr(slot, 0, urb.urbData);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(slot);
            urb.release();
            return;
        }
        case USBDEVFS_DISCARDURB: {
            // The argument is the client's address of the urb to discard.
            const gulong target = *reinterpret_cast<const gulong *>(arg->data);
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->urbData->client_addr == target) {
                    it->urb()->status = -ENOENT;
                    m_done.push_back(*it);
                    m_pending.erase(it);
                    // The bus goes on with the next write queued.
                    runOutUrbs();
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return;
                }
            }
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        default:
            m_faults << QStringLiteral("unexpected ioctl 0x%1").arg(request, 0, 16);
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return;
        }
    }

    const int m_devnum;
    UMockdevIoctlBase *m_handler = nullptr;
    std::mutex m_lock;
    QByteArray m_received;
    std::deque<std::uint8_t> m_answers;
    std::deque<Urb> m_pending;
    std::deque<Urb> m_done;
    bool m_unplugged = false;
    bool m_unplugAfterFault = false;
    bool m_refuseData = false;
    int m_stallAfter = 0;
    int m_holdOutUntil = 0;
    int m_urbFaultSkip = 0;
    int m_outInFlight = 0;
    int m_peakOutInFlight = 0;
    struct UrbFault
    {
        unsigned char endpoint = 0;
        int bytes = 0;
        int status = 0;
    } m_urbFault;
    std::set<unsigned int> m_halted;
    QList<int> m_clearedHalts;
    int m_configuration = 0;
    int m_configurationRequests = 0;
    bool m_claimed = false;
    bool m_kernelDriver = false;
    bool m_heldElsewhere = false;
    int m_opens = 0;
    int m_resets = 0;
    qsizetype m_receivedAtReset = 0;
    QStringList m_faults;
};

// Takes every access right to a file away from this thread, as a missing
// udev rule leaves the board's node to a user: mode 0000, and for root the
// capabilities that would override it are dropped on this thread alone
// (libusb opens the node on the calling thread).
class DeniedFileAccess
{
public:
    explicit DeniedFileAccess(const QString &path) : m_path(QFile::encodeName(path))
    {
        struct stat info{};
        ::stat(m_path.constData(), &info);
        m_mode = info.st_mode & 07777;
        ::chmod(m_path.constData(), 0);
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~DeniedFileAccess()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
        ::chmod(m_path.constData(), m_mode);
    }
    DeniedFileAccess(const DeniedFileAccess &) = delete;
    DeniedFileAccess &operator=(const DeniedFileAccess &) = delete;

private:
    QByteArray m_path;
    mode_t m_mode = 0600;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// libusb's messages go here instead of stderr, counted, so a test can tell
// whether the transport left libusb's log at its silent default.
std::atomic<int> g_debugMessages{0};
void LIBUSB_CALL collectLibusbLog(libusb_context *, enum libusb_log_level level, const char *)
{
    if (level == LIBUSB_LOG_LEVEL_DEBUG)
        ++g_debugMessages;
}

// Appends `batches` batches of write commands of `chunk` bytes each (a
// batch: as much as leaves in one bulk write of a stream of commands alone)
// and returns the stream they make, patterned so that a lost, repeated or
// reordered piece shows.
QByteArray appendWriteBatches(ProgrammerLink &link, int batches, int chunk)
{
    const int command = 3 + chunk;
    const int perBatch = (int(ProgrammerLink::LargeFlushThreshold) + command - 1) / command;
    QByteArray stream;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(chunk));
    for (int c = 0; c < batches * perBatch; ++c) {
        for (int i = 0; i < chunk; ++i)
            data[std::size_t(i)] = static_cast<std::uint8_t>(c * 31 + i * 7 + (c >> 8));
        link.WriteCycles(static_cast<std::uint32_t>(chunk), data.data());
        stream.append(char(0x03)).append(char(chunk & 0xFF)).append(char(chunk >> 8));
        stream.append(reinterpret_cast<const char *>(data.data()), chunk);
    }
    return stream;
}

// The length of one batch appendWriteBatches() makes.
int batchLength(int chunk)
{
    const int command = 3 + chunk;
    return (int(ProgrammerLink::LargeFlushThreshold) + command - 1) / command * command;
}

// Compares long streams without printing them whole.
bool sameBytes(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return true;
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    qWarning("%lld bytes, expected %lld; first difference at %lld", static_cast<long long>(actual.size()),
             static_cast<long long>(expected.size()), static_cast<long long>(at));
    return false;
}

} // namespace

Q_DECLARE_METATYPE(BoardOpenFailure)
Q_DECLARE_METATYPE(BoardLoss)

class TestUsbTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openClaimsTheBoardAndCloseReleasesIt();
    void libusbLogOnlyWhenAsked();
    void noMatchingBoardMeansNoBoard();
    void severalBoardsAreListedAndOneIsChosen_data();
    void severalBoardsAreListedAndOneIsChosen();
    void selectorsAreParsed_data();
    void selectorsAreParsed();
    void listingSaysWhyABoardCannotBeUsed();
    void twoBoardsAreUsedAtOnce();
    void commandLineListsBoardsAndRefusesToGuess();
    void commandsReachOutEndpointAndAnswersComeBack();
    void largeStreamsArriveWhole();
    void partialTransferBeforeTimeoutCountsItsBytes();
    void partialTransferThenErrorIsNeitherRepeatedNorLost_data();
    void partialTransferThenErrorIsNeitherRepeatedNorLost();
    void unpluggedBoardSpinsUntilCancelled();
    void writesStayQueuedWhileTheLinkEncodes();
    void queuedWritesReportWhatEachMoved_data();
    void queuedWritesReportWhatEachMoved();
    void faultInTheSecondOfThreeQueuedWrites_data();
    void faultInTheSecondOfThreeQueuedWrites();
    void cancelOrUnplugWithWritesQueued_data();
    void cancelOrUnplugWithWritesQueued();
    void openPreparesTheBoard_data();
    void openPreparesTheBoard();
    void boardThatCannotBeOpenedSaysWhy_data();
    void boardThatCannotBeOpenedSaysWhy();
    void cutCommandIsFinishedBeforeAnythingElse();
    void unplugMidCommandThenReplug();
    void boardLeftInsideACommandIsResetFirst();
    void boardHeldByAnotherProcessSaysWhich();

private:
    UMockdevTestbed *m_testbed = nullptr;
    std::vector<std::unique_ptr<MockBoard>> m_boards;
    std::unique_ptr<QTemporaryDir> m_claims;
    ProgrammerLink m_link;

    MockBoard &addBoard(int devnum, std::uint16_t product = UsbTransport::ProductId, int activeConfiguration = 1,
                        const QByteArray &serial = QByteArray())
    {
        m_boards.push_back(std::make_unique<MockBoard>(m_testbed, devnum, UsbTransport::VendorId, product,
                                                       activeConfiguration, serial));
        return *m_boards.back();
    }
    // The board leaves the bus (its node and its device disappear).
    void removeFromBus(const MockBoard &board)
    {
        const QByteArray devnum = QByteArray::number(board.devnum());
        umockdev_testbed_remove_device(m_testbed, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + devnum);
        GError *error = nullptr;
        const QByteArray node = "/dev/bus/usb/001/" + devnum.rightJustified(3, '0');
        umockdev_testbed_detach_ioctl(m_testbed, node.constData(), &error);
        g_clear_error(&error);
    }
    QString nodeFile(const MockBoard &board) const
    {
        char *root = umockdev_testbed_get_root_dir(m_testbed);
        const QString path = QStringLiteral("%1/dev/bus/usb/001/%2").arg(QString::fromLocal8Bit(root)).arg(board.devnum(), 3, 10, QLatin1Char('0'));
        g_free(root);
        return path;
    }
    // Cancels the link's transfers from another thread after `delay`.
    std::thread cancelAfter(std::chrono::milliseconds delay)
    {
        return std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            m_link.CancelTransfers();
        });
    }
};

void TestUsbTransport::initTestCase()
{
    // The answer is only meaningful once a testbed exists (it asks whether
    // /sys is redirected) and is remembered from the first call on.
    UMockdevTestbed *probe = umockdev_testbed_new();
    const bool mocked = umockdev_in_mock_environment();
    g_object_unref(probe);
    if (!mocked) {
        std::fprintf(stderr, "tst_usbtransport needs umockdev-wrapper; skipped\n");
        std::exit(77);
    }
    qunsetenv("LIBUSB_DEBUG");
    libusb_set_log_cb(nullptr, collectLibusbLog, LIBUSB_LOG_CB_GLOBAL);
}

void TestUsbTransport::init()
{
    // Each test's boards have their locks and in-flight markers to themselves.
    m_claims = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", m_claims->path().toLocal8Bit());
    m_testbed = umockdev_testbed_new();
    QVERIFY(m_testbed);
    m_link.setTransport(std::make_shared<UsbTransport>());
}

void TestUsbTransport::cleanup()
{
    m_link.CloseBoard();
    m_link.setTransport(nullptr);
    for (auto &board : m_boards)
        QVERIFY2(board->faults().isEmpty(), qPrintable(board->faults().join("; ")));
    m_boards.clear();
    g_object_unref(m_testbed);
    m_testbed = nullptr;
}

void TestUsbTransport::openClaimsTheBoardAndCloseReleasesIt()
{
    MockBoard &board = addBoard(2);
    g_debugMessages = 0;

    QVERIFY(m_link.OpenBoard());
    QCOMPARE(board.configuration(), UsbTransport::Configuration);
    QVERIFY(board.claimed());
    QCOMPARE(board.openHandles(), 1);

    // The interface is released and the handle closed, so nothing of this
    // connection survives into the next one.
    m_link.CloseBoard();
    QVERIFY(!board.claimed());
    QCOMPARE(board.openHandles(), 0);

    QVERIFY(m_link.OpenBoard());
    QVERIFY(board.claimed());
    m_link.CloseBoard();
    QCOMPARE(board.openHandles(), 0);
}

void TestUsbTransport::libusbLogOnlyWhenAsked()
{
    // Left at libusb's default, its log is silent, so a window started from
    // the desktop writes nothing to the journal; LIBUSB_DEBUG asks for more.
    addBoard(2);
    g_debugMessages = 0;
    QVERIFY(m_link.OpenBoard());
    m_link.CloseBoard();
    QCOMPARE(g_debugMessages.load(), 0);

    qputenv("LIBUSB_DEBUG", "4");
    const auto unset = qScopeGuard([] { qunsetenv("LIBUSB_DEBUG"); });
    QVERIFY(m_link.OpenBoard());
    m_link.CloseBoard();
    QVERIFY2(g_debugMessages > 0, "LIBUSB_DEBUG=4 did not reach libusb");
}

void TestUsbTransport::noMatchingBoardMeansNoBoard()
{
    QVERIFY(!m_link.OpenBoard()); // empty bus

    MockBoard &other = addBoard(4, /*product*/ 0x0002);
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(other.everOpened(), 0);
    QVERIFY(!m_link.isOpen());
}

void TestUsbTransport::severalBoardsAreListedAndOneIsChosen_data()
{
    QTest::addColumn<QString>("choice"); // as after "usb:"; empty for plain "usb"
    QTest::addColumn<int>("chosen");     // devnum of the board opened; 0 = none
    QTest::addColumn<BoardOpenFailure>("failure");
    QTest::newRow("plain usb refuses to guess") << "" << 0 << BoardOpenFailure::Ambiguous;
    QTest::newRow("by path") << "1-3" << 3 << BoardOpenFailure::None;
    QTest::newRow("by serial") << "serial=A1B2" << 2 << BoardOpenFailure::None;
    QTest::newRow("path of no board") << "1-7" << 0 << BoardOpenFailure::NotFound;
    QTest::newRow("path of another device") << "1-5" << 0 << BoardOpenFailure::NotFound;
    QTest::newRow("serial of no board") << "serial=A1B" << 0 << BoardOpenFailure::NotFound;
}

void TestUsbTransport::severalBoardsAreListedAndOneIsChosen()
{
    QFETCH(QString, choice);
    QFETCH(int, chosen);
    QFETCH(BoardOpenFailure, failure);
    addBoard(2, UsbTransport::ProductId, 1, "A1B2");
    addBoard(3);
    addBoard(5, /*product*/ 0x0007, 1, "A1B2");

    const std::vector<UsbBoardInfo> listed = UsbTransport::listBoards(UsbTransport::Probe::None);
    QCOMPARE(int(listed.size()), 2);
    std::map<std::string, std::string> serials;
    for (const UsbBoardInfo &board : listed) {
        serials[board.path] = board.serial;
        QCOMPARE(board.state, BoardOpenFailure::None);
    }
    QCOMPARE(serials, (std::map<std::string, std::string>{{"1-2", "A1B2"}, {"1-3", ""}}));
    // Listing without probing opens nothing.
    for (const auto &board : m_boards)
        QCOMPARE(board->everOpened(), 0);

    UsbBoardSelector selector;
    QVERIFY(UsbBoardSelector::parse(choice.toStdString(), &selector));
    auto transport = std::make_shared<UsbTransport>(selector);
    m_link.setTransport(transport);
    QCOMPARE(m_link.OpenBoard(), chosen != 0);
    QCOMPARE(m_link.openFailure(), failure);
    if (chosen == 0) {
        // Nothing was opened on the way.
        for (const auto &board : m_boards)
            QCOMPARE(board->everOpened(), 0);
        return;
    }
    m_link.SetGpOutputs(0xBEEF);
    QVERIFY(m_link.FlushCommands());
    for (const auto &board : m_boards) {
        const bool isChosen = board->devnum() == chosen;
        QCOMPARE(board->received(), isChosen ? QByteArray::fromHex("07efbe") : QByteArray());
        QCOMPARE(board->claimed(), isChosen);
        QCOMPARE(board->everOpened(), isChosen ? 1 : 0);
    }
    // Named, and locked, by where it is plugged in, however it was chosen.
    const std::string path = "usb:1-" + std::to_string(chosen);
    QCOMPARE(transport->name(), path);
    QCOMPARE(transport->boardIdentity(), path);
}

void TestUsbTransport::selectorsAreParsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::newRow("only") << "" << true << int(UsbBoardSelector::Only);
    QTest::newRow("root port") << "1-4" << true << int(UsbBoardSelector::Path);
    QTest::newRow("behind hubs") << "3-1.4.2" << true << int(UsbBoardSelector::Path);
    QTest::newRow("serial") << "serial=X-1 2" << true << int(UsbBoardSelector::Serial);
    QTest::newRow("bus alone") << "1" << false << 0;
    QTest::newRow("empty port") << "1-" << false << 0;
    QTest::newRow("dot before dash") << "1.4-2" << false << 0;
    QTest::newRow("two dashes") << "1-4-2" << false << 0;
    QTest::newRow("double dot") << "1-4..2" << false << 0;
    QTest::newRow("letters") << "1-a" << false << 0;
    QTest::newRow("empty serial") << "serial=" << false << 0;
}

void TestUsbTransport::selectorsAreParsed()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, kind);
    UsbBoardSelector selector;
    QCOMPARE(UsbBoardSelector::parse(text.toStdString(), &selector), valid);
    if (valid)
        QCOMPARE(int(selector.kind), kind);
}

void TestUsbTransport::listingSaysWhyABoardCannotBeUsed()
{
    MockBoard &denied = addBoard(2);
    MockBoard &busy = addBoard(3);
    MockBoard &free = addBoard(4);
    busy.holdElsewhere(true);
    std::map<std::string, BoardOpenFailure> opened;
    std::map<std::string, BoardOpenFailure> claimed;
    {
        DeniedFileAccess noAccess(nodeFile(denied));
        for (const UsbBoardInfo &board : UsbTransport::listBoards(UsbTransport::Probe::Open))
            opened[board.path] = board.state;
        for (const UsbBoardInfo &board : UsbTransport::listBoards(UsbTransport::Probe::Claim))
            claimed[board.path] = board.state;
    }
    using F = BoardOpenFailure;
    QCOMPARE(opened, (std::map<std::string, F>{{"1-2", F::NoPermission}, {"1-3", F::None}, {"1-4", F::None}}));
    QCOMPARE(claimed, (std::map<std::string, F>{{"1-2", F::NoPermission}, {"1-3", F::Busy}, {"1-4", F::None}}));
    // The listing gives back what it took.
    QVERIFY(!free.claimed());
    QCOMPARE(free.openHandles(), 0);
    QCOMPARE(busy.openHandles(), 0);
    QCOMPARE(free.received(), QByteArray());
}

void TestUsbTransport::twoBoardsAreUsedAtOnce()
{
    // Two links, each with its own board: each has its own lock (named by
    // the board's path), so neither refuses the other.
    MockBoard &first = addBoard(2);
    MockBoard &second = addBoard(3);
    m_link.setTransport(std::make_shared<UsbTransport>(UsbBoardSelector{UsbBoardSelector::Path, "1-2"}));
    ProgrammerLink other;
    other.setTransport(std::make_shared<UsbTransport>(UsbBoardSelector{UsbBoardSelector::Path, "1-3"}));
    QVERIFY(m_link.OpenBoard());
    QVERIFY(other.OpenBoard());
    m_link.SetGpOutputs(0x0102);
    other.SetGpOutputs(0x0304);
    QVERIFY(m_link.FlushCommands());
    QVERIFY(other.FlushCommands());
    other.CloseBoard();
    QCOMPARE(first.received(), QByteArray::fromHex("070201"));
    QCOMPARE(second.received(), QByteArray::fromHex("070403"));

    // The same board chosen a second time is refused while the first holds it.
    ProgrammerLink again;
    again.setTransport(std::make_shared<UsbTransport>(UsbBoardSelector{UsbBoardSelector::Path, "1-2"}));
    first.holdElsewhere(true);
    QVERIFY(!again.OpenBoard());
    QCOMPARE(again.openFailure(), BoardOpenFailure::InUse);
    first.holdElsewhere(false);
}

void TestUsbTransport::commandLineListsBoardsAndRefusesToGuess()
{
    addBoard(2, UsbTransport::ProductId, 1, "A1B2");
    MockBoard &busy = addBoard(3);
    busy.holdElsewhere(true);
    auto run = [](const QStringList &args, QByteArray *out, QByteArray *err) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OSTWAND_BOARD"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(OSTWAND_CLI), args);
        if (!cli.waitForFinished(30000))
            return -1;
        *out = cli.readAllStandardOutput();
        *err = cli.readAllStandardError();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    };
    QByteArray out;
    QByteArray err;
    QCOMPARE(run({"--json", "boards"}, &out, &err), 0);
    const QJsonArray boards = QJsonDocument::fromJson(out).object().value("boards").toArray();
    QCOMPARE(boards.size(), 2);
    std::map<QString, QJsonObject> byName;
    for (const QJsonValue &board : boards)
        byName[board["board"].toString()] = board.toObject();
    QCOMPARE(byName["usb:1-2"]["serial"].toString(), QString("A1B2"));
    QCOMPARE(byName["usb:1-2"]["usable"].toBool(), true);
    QVERIFY(byName["usb:1-2"]["reason"].isNull());
    QVERIFY(byName["usb:1-3"]["serial"].isNull());
    QCOMPARE(byName["usb:1-3"]["usable"].toBool(), false);
    QCOMPARE(byName["usb:1-3"]["reason"].toString(), QString("busy"));

    QCOMPARE(run({"boards"}, &out, &err), 0);
    QVERIFY2(out.contains("usb:1-2 (serial A1B2): ready"), out.constData());
    QVERIFY2(out.contains("usb:1-3: present, busy"), out.constData());

    // Plain "usb" with two boards names them and touches neither.
    QCOMPARE(run({"--board", "usb", "set-data", "0x55"}, &out, &err), 3);
    QVERIFY2(err.contains("2 boards are connected") && err.contains("usb:1-2 (serial A1B2), usb:1-3"),
             err.constData());
    for (const auto &board : m_boards)
        QCOMPARE(board->received(), QByteArray());
    busy.holdElsewhere(false);

    QCOMPARE(run({"--board", "usb:serial=A1B2", "set-data", "0x55"}, &out, &err), 0);
    QVERIFY(!m_boards[0]->received().isEmpty());
    QCOMPARE(m_boards[1]->received(), QByteArray());
}

void TestUsbTransport::commandsReachOutEndpointAndAnswersComeBack()
{
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());

    board.queueAnswer(QByteArray::fromHex("3412" "a1b2c3d4"));
    m_link.SetAddress(0x123456, true);
    std::uint16_t lines = 0;
    m_link.ReadGpLines(&lines);
    std::uint8_t data[4] = {};
    m_link.ReadCycles(4, data);
    QVERIFY(m_link.ReadBack());

    QCOMPARE(board.received(), QByteArray::fromHex("02563492" "01" "040400"));
    QCOMPARE(lines, std::uint16_t(0x1234));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(data), 4), QByteArray::fromHex("a1b2c3d4"));
}

void TestUsbTransport::largeStreamsArriveWhole()
{
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());

    // One NAND-page-sized write and a 64 KiB read answer, patterned so that a
    // lost, repeated or reordered piece shows.
    std::vector<std::uint8_t> page(2112);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    QByteArray answer(65535, Qt::Uninitialized);
    for (int i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<char>(i ^ (i >> 8));
    board.queueAnswer(answer);

    m_link.WriteCycles(static_cast<std::uint32_t>(page.size()), page.data());
    std::vector<std::uint8_t> read(65535);
    m_link.ReadCycles(65535, read.data());
    QVERIFY(m_link.ReadBack());

    QByteArray expectedOut = QByteArray::fromHex("034008");
    expectedOut.append(reinterpret_cast<const char *>(page.data()), static_cast<int>(page.size()));
    expectedOut.append(QByteArray::fromHex("04ffff"));
    QCOMPARE(board.received(), expectedOut);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(read.data()), static_cast<int>(read.size())), answer);
}

void TestUsbTransport::partialTransferBeforeTimeoutCountsItsBytes()
{
    MockBoard &board = addBoard(2);
    UsbTransport transport;
    QVERIFY(transport.open());

    // The board takes 5 of 8 bytes and then stalls: the call times out but
    // the 5 bytes went through and must not be sent again.
    board.stallAfter(5);
    const std::uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QCOMPARE(transport.bulkWrite(out, 8, 100), 5);
    QCOMPARE(board.received(), QByteArray::fromHex("0102030405"));

    // Same for an answer that stops half-way.
    board.queueAnswer(QByteArray::fromHex("aabbcc"));
    std::uint8_t in[6] = {};
    QCOMPARE(transport.bulkRead(in, 6, 100), 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(in), 3), QByteArray::fromHex("aabbcc"));

    // Nothing at all within the timeout is an error, not zero bytes.
    QCOMPARE(transport.bulkRead(in, 6, 50), int(LIBUSB_ERROR_TIMEOUT));
    transport.close();
}

void TestUsbTransport::partialTransferThenErrorIsNeitherRepeatedNorLost_data()
{
    QTest::addColumn<bool>("out");
    QTest::addColumn<int>("status");
    const struct
    {
        const char *name;
        int status;
    } kinds[] = {
        {"stall", -EPIPE},        {"protocol error", -EPROTO}, {"CRC error", -EILSEQ},
        {"overflow", -EOVERFLOW}, {"bus timeout", -ETIME},     {"unplugged", -ENODEV},
        {"shut down", -ESHUTDOWN},
    };
    for (const auto &kind : kinds) {
        QTest::addRow("OUT, %s", kind.name) << true << kind.status;
        QTest::addRow("IN, %s", kind.name) << false << kind.status;
    }
}

void TestUsbTransport::partialTransferThenErrorIsNeitherRepeatedNorLost()
{
    QFETCH(bool, out);
    QFETCH(int, status);
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());
    // A halt that is never cleared makes every retry stall: give up rather
    // than hang.
    m_link.setTransferTimeLimit(3000);

    if (out) {
        // The first OUT transfer moves 5 of the 8 bytes and then fails.
        board.failNextUrb(UsbTransport::OutEndpoint, 5, status);
        m_link.SetGpLevels(0x0102);
        m_link.SetGpOutputs(0x0304);
        m_link.WaitTicks(5);
        QVERIFY(m_link.FlushCommands());
        QCOMPARE(board.received(), QByteArray::fromHex("0602010704030905"));
    } else {
        // The answer's first 3 bytes arrive, then the IN transfer fails.
        const QByteArray answer = QByteArray::fromHex("a1a2a3a4a5a6a7a8");
        board.queueAnswer(answer);
        board.failNextUrb(UsbTransport::InEndpoint, 3, status);
        std::uint8_t data[8] = {};
        m_link.ReadCycles(8, data);
        QVERIFY(m_link.ReadBack());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(data), 8), answer);
        QCOMPARE(board.received(), QByteArray::fromHex("040800"));
    }
    const QList<int> expectedClears{out ? UsbTransport::OutEndpoint : UsbTransport::InEndpoint};
    QCOMPARE(board.clearedHalts(), status == -EPIPE ? expectedClears : QList<int>());
    m_link.setTransferTimeLimit(0);
}

void TestUsbTransport::unpluggedBoardSpinsUntilCancelled()
{
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());
    board.unplug();

    UsbTransport direct;
    QVERIFY(direct.open());
    const std::uint8_t byte = 0;
    QCOMPARE(direct.bulkWrite(&byte, 1, 100), int(LIBUSB_ERROR_NO_DEVICE));
    direct.close();

    m_link.SetGpLevels(0x0001);
    using Clock = std::chrono::steady_clock;
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelledAt = Clock::now();
        m_link.CancelTransfers();
    });
    const bool complete = m_link.FlushCommands();
    const auto returnedAt = Clock::now();
    canceller.join();

    QVERIFY(!complete);
    QVERIFY(returnedAt >= cancelledAt);
    QVERIFY(returnedAt - cancelledAt < std::chrono::milliseconds(1000));
    QCOMPARE(m_link.pendingBytes(), 0u);
    QVERIFY(m_link.isOpen());
    QCOMPARE(board.received(), QByteArray());
}

void TestUsbTransport::writesStayQueuedWhileTheLinkEncodes()
{
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());
    // The board takes nothing until three writes are queued: a link that
    // waited for each batch before encoding the next would stall here.
    board.holdOutUntilQueued(UsbTransport::WriteQueueDepth);
    const QByteArray stream = appendWriteBatches(m_link, 5, 256);
    QVERIFY(m_link.FlushCommands());

    QVERIFY(sameBytes(board.received(), stream));
    // Three in flight at the board, never more.
    QCOMPARE(board.peakOutUrbsInFlight(), UsbTransport::WriteQueueDepth);
    QCOMPARE(m_link.queuedBatches(), 0u);
    QCOMPARE(board.urbsInFlight(), 0);
    QVERIFY(board.clearedHalts().isEmpty());
}

void TestUsbTransport::queuedWritesReportWhatEachMoved_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("secondError");
    QTest::addColumn<int>("thirdMoved");
    QTest::addColumn<int>("thirdError");
    // A stall halts the endpoint: the write behind stalls too and moves
    // nothing. After a transaction error the bus goes on with the next write,
    // whose bytes then follow the gap: it says so.
    QTest::newRow("stall") << -EPIPE << int(LIBUSB_ERROR_PIPE) << 0 << int(LIBUSB_ERROR_PIPE);
    QTest::newRow("transaction error") << -EPROTO << int(LIBUSB_ERROR_IO) << 8 << int(LIBUSB_SUCCESS);
}

void TestUsbTransport::queuedWritesReportWhatEachMoved()
{
    QFETCH(int, status);
    QFETCH(int, secondError);
    QFETCH(int, thirdMoved);
    QFETCH(int, thirdError);
    MockBoard &board = addBoard(2);
    UsbTransport transport;
    QVERIFY(transport.open());

    board.holdOutUntilQueued(3);
    board.failLaterOutUrb(1, 5, status);
    const std::uint8_t writes[3][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {11, 12, 13, 14, 15, 16, 17, 18},
                                       {21, 22, 23, 24, 25, 26, 27, 28}};
    for (const auto &write : writes)
        QCOMPARE(transport.queueWrite(write, 8), 0);
    // A fourth waits for room.
    QCOMPARE(transport.queueWrite(writes[0], 8), int(LIBUSB_ERROR_BUSY));

    const BoardTransport::QueuedWriteEnd first = transport.finishWrite(1000);
    const BoardTransport::QueuedWriteEnd second = transport.finishWrite(1000);
    const BoardTransport::QueuedWriteEnd third = transport.finishWrite(1000);
    QVERIFY(first.ended && second.ended && third.ended);
    QCOMPARE(first.moved, 8);
    QCOMPARE(first.error, int(LIBUSB_SUCCESS));
    QCOMPARE(second.moved, 5);
    QCOMPARE(second.error, secondError);
    QCOMPARE(third.moved, thirdMoved);
    QCOMPARE(third.error, thirdError);
    QCOMPARE(transport.queuedWrites(), 0);
    QCOMPARE(board.received(),
             QByteArray::fromHex("0102030405060708" "0b0c0d0e0f") + QByteArray::fromHex("15161718191a1b1c").left(thirdMoved));
    // The halt is cleared once no write is under way, and the next write goes.
    QCOMPARE(board.clearedHalts(), status == -EPIPE ? QList<int>{UsbTransport::OutEndpoint} : QList<int>());
    QCOMPARE(transport.queueWrite(writes[0], 8), 0);
    const BoardTransport::QueuedWriteEnd again = transport.finishWrite(1000);
    QVERIFY(again.ended);
    QCOMPARE(again.moved, 8);
    transport.close();
    QCOMPARE(board.urbsInFlight(), 0);
}

void TestUsbTransport::faultInTheSecondOfThreeQueuedWrites_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("gap");
    QTest::newRow("stall") << -EPIPE << false;
    QTest::newRow("transaction error") << -EPROTO << true;
}

void TestUsbTransport::faultInTheSecondOfThreeQueuedWrites()
{
    QFETCH(int, status);
    QFETCH(bool, gap);
    constexpr int Chunk = 256;
    constexpr int Moved = 1000; // inside the fourth command of the batch
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());

    // Three batches queued while the board is busy; the second then moves
    // 1000 bytes and fails.
    board.holdOutUntilQueued(3);
    board.failLaterOutUrb(1, Moved, status);
    const QByteArray stream = appendWriteBatches(m_link, 3, Chunk);
    const int batch = batchLength(Chunk);
    QCOMPARE(m_link.queuedBatches(), 3u);
    const bool complete = m_link.FlushCommands();
    QCOMPARE(m_link.queuedBatches(), 0u);
    QCOMPARE(board.urbsInFlight(), 0);

    if (!gap) {
        // The second batch goes on where it stopped, the third follows it:
        // every byte once, in order.
        QVERIFY(complete);
        QVERIFY(sameBytes(board.received(), stream));
        QCOMPARE(board.clearedHalts(), QList<int>{UsbTransport::OutEndpoint});
        QCOMPARE(m_link.boardLoss(), BoardLoss::None);
        return;
    }
    // The bus went on with the third batch after the gap: what the board
    // made of it is unknown. Nothing is resent to fill the gap, the board is
    // given up, and it is restarted before anything else reaches it.
    QVERIFY(!complete);
    QVERIFY(sameBytes(board.received(), stream.left(batch + Moved) + stream.mid(2 * batch)));
    QCOMPARE(m_link.boardLoss(), BoardLoss::OutOfStep);
    m_link.SetGpOutputs(0x0001);
    QVERIFY(!m_link.FlushCommands());
    QCOMPARE(board.received().size(), stream.size() - batch + Moved);
    m_link.CloseBoard();

    QVERIFY(m_link.OpenBoard());
    QVERIFY(m_link.boardRestarted());
    QCOMPARE(board.resets(), 1);
    m_link.SetGpOutputs(0x0001);
    QVERIFY(m_link.FlushCommands());
    QCOMPARE(board.receivedSinceReset(), QByteArray::fromHex("070100"));
}

void TestUsbTransport::cancelOrUnplugWithWritesQueued_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<BoardLoss>("loss");
    QTest::newRow("cancelled") << false << BoardLoss::None;
    QTest::newRow("unplugged") << true << BoardLoss::Disconnected;
}

void TestUsbTransport::cancelOrUnplugWithWritesQueued()
{
    QFETCH(bool, unplug);
    QFETCH(BoardLoss, loss);
    constexpr int Chunk = 256;
    constexpr int Taken = 1000;
    constexpr int CommandEnd = 4 * (3 + Chunk); // the end of the command byte 1000 lies in
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());
    m_link.setBoardGiveUpTime(unplug ? 300 : 0);

    // The board takes 1000 bytes of the first batch and then nothing; the
    // other two wait behind it.
    board.stallAfter(Taken);
    const QByteArray stream = appendWriteBatches(m_link, 3, Chunk);
    QCOMPARE(m_link.queuedBatches(), 3u);
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (unplug)
            board.unplug();
        else
            m_link.CancelTransfers();
    });
    const bool complete = m_link.FlushCommands();
    other.join();

    QVERIFY(!complete);
    QCOMPARE(m_link.boardLoss(), loss);
    QCOMPARE(m_link.queuedBatches(), 0u);
    QCOMPARE(board.urbsInFlight(), 0);
    if (unplug) {
        // What moved stays counted; the rest of the command in flight waits
        // for a board that comes back without starting afresh.
        QVERIFY(sameBytes(board.received(), stream.left(Taken)));
        QCOMPARE(m_link.cutCommandBytes(), std::uint32_t(CommandEnd - Taken));
        m_link.CloseBoard();
        QCOMPARE(board.openHandles(), 0);
        return;
    }
    // The writes behind the first were ended before it, so none of them
    // moved a byte; the command in flight was finished, the rest dropped.
    QVERIFY(sameBytes(board.received(), stream.left(CommandEnd)));
    QCOMPARE(m_link.cutCommandBytes(), 0u);
    QVERIFY(!m_link.ReadBack()); // the caller collects the cut
    board.stallAfter(0);
    m_link.SetGpOutputs(0x0001);
    QVERIFY(m_link.FlushCommands());
    QVERIFY(sameBytes(board.received(), stream.left(CommandEnd) + QByteArray::fromHex("070100")));
    m_link.CloseBoard();
    QCOMPARE(board.openHandles(), 0);
}

void TestUsbTransport::openPreparesTheBoard_data()
{
    QTest::addColumn<int>("activeConfiguration");
    QTest::addColumn<bool>("kernelDriver");
    QTest::addColumn<int>("configurationRequests");
    // Selecting the configuration a board is already in resets it, so only
    // an unconfigured board is asked to.
    QTest::newRow("configured") << 1 << false << 0;
    QTest::newRow("unconfigured") << 0 << false << 1;
    QTest::newRow("kernel driver bound") << 1 << true << 0;
}

void TestUsbTransport::openPreparesTheBoard()
{
    QFETCH(int, activeConfiguration);
    QFETCH(bool, kernelDriver);
    QFETCH(int, configurationRequests);
    MockBoard &board = addBoard(2, UsbTransport::ProductId, activeConfiguration);
    if (kernelDriver)
        board.bindKernelDriver();

    QVERIFY(m_link.OpenBoard());
    QCOMPARE(board.configuration(), UsbTransport::Configuration);
    QCOMPARE(board.configurationRequests(), configurationRequests);
    QVERIFY(board.claimed());
    QVERIFY(!board.kernelDriverBound());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::None);
    m_link.SetGpOutputs(0x0001);
    QVERIFY(m_link.FlushCommands());
    QCOMPARE(board.received(), QByteArray::fromHex("070100"));
}

void TestUsbTransport::boardThatCannotBeOpenedSaysWhy_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<BoardOpenFailure>("failure");
    QTest::newRow("no board on the bus") << "absent" << BoardOpenFailure::NotFound;
    QTest::newRow("device node not accessible") << "permission" << BoardOpenFailure::NoPermission;
    QTest::newRow("interface held by another program") << "busy" << BoardOpenFailure::Busy;
}

void TestUsbTransport::boardThatCannotBeOpenedSaysWhy()
{
    QFETCH(QString, obstacle);
    QFETCH(BoardOpenFailure, failure);
    MockBoard &board = addBoard(2, obstacle == "absent" ? 0x0002 : UsbTransport::ProductId);
    const QString node = nodeFile(board);
    const QFileDevice::Permissions permissions = QFile::permissions(node);
    {
        std::unique_ptr<DeniedFileAccess> denied;
        if (obstacle == "permission")
            denied = std::make_unique<DeniedFileAccess>(node);
        if (obstacle == "busy")
            board.holdElsewhere(true);

        QVERIFY(!m_link.OpenBoard());
        QCOMPARE(m_link.openFailure(), failure);
        QVERIFY(!m_link.isOpen());
        QVERIFY(!board.claimed());
        QCOMPARE(board.openHandles(), 0);
        QCOMPARE(board.received(), QByteArray());
    }
    QCOMPARE(QFile::permissions(node), permissions);
    if (obstacle == "absent")
        return;

    // Once the obstacle is gone the same link opens the board.
    board.holdElsewhere(false);
    QVERIFY(m_link.OpenBoard());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::None);
    QVERIFY(board.claimed());
}

void TestUsbTransport::cutCommandIsFinishedBeforeAnythingElse()
{
    MockBoard &board = addBoard(2);
    QVERIFY(m_link.OpenBoard());

    // The board takes the first 5 bytes of a 7-byte command, then no more
    // (its OUT endpoint stalls), and the user cancels.
    board.failNextUrb(UsbTransport::OutEndpoint, 5, -EPIPE);
    board.refuseData(true);
    const std::uint8_t words[4] = {0x11, 0x22, 0x33, 0x44};
    m_link.WriteCycles(4, words);
    m_link.SetAddress(0x000100, false);
    std::thread canceller = cancelAfter(std::chrono::milliseconds(100));
    QVERIFY(!m_link.FlushCommands());
    canceller.join();
    m_link.CloseBoard();
    QCOMPARE(board.received(), QByteArray::fromHex("0304001122"));
    QCOMPARE(m_link.cutCommandBytes(), 2u);

    // Same board, same address: it is still inside that command. While it
    // takes nothing it is refused, and nothing else is sent to it.
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::OutOfStep);
    QVERIFY(!board.claimed());

    // When it takes data again the command is finished first, once; the
    // dropped SetAddress is not sent.
    board.refuseData(false);
    QVERIFY(m_link.OpenBoard());
    QCOMPARE(m_link.cutCommandBytes(), 0u);
    m_link.SetGpOutputs(0x0001);
    QVERIFY(m_link.FlushCommands());
    QCOMPARE(board.received(), QByteArray::fromHex("0304001122" "3344" "070100"));
}

void TestUsbTransport::unplugMidCommandThenReplug()
{
    MockBoard &first = addBoard(2);
    QVERIFY(m_link.OpenBoard());

    // Pulled out after 5 bytes of a 7-byte command: every later transfer
    // finds no device until the user cancels.
    first.unplugAfter(5);
    const std::uint8_t words[4] = {0x11, 0x22, 0x33, 0x44};
    m_link.WriteCycles(4, words);
    std::thread canceller = cancelAfter(std::chrono::milliseconds(100));
    QVERIFY(!m_link.FlushCommands());
    canceller.join();
    m_link.CloseBoard();
    QCOMPARE(first.received(), QByteArray::fromHex("0304001122"));

    removeFromBus(first);
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::NotFound);

    // Plugged in again, the board is enumerated anew under another address
    // and starts with a fresh parser: the rest of the cut command must not
    // reach it, the next commands must, whole.
    MockBoard &again = addBoard(3);
    QVERIFY(m_link.OpenBoard());
    QCOMPARE(m_link.cutCommandBytes(), 0u);
    std::uint16_t lines = 0;
    again.queueAnswer(QByteArray::fromHex("3412"));
    m_link.ReadGpLines(&lines);
    QVERIFY(m_link.ReadBack());
    QCOMPARE(again.received(), QByteArray::fromHex("01"));
    QCOMPARE(lines, std::uint16_t(0x1234));
}

void TestUsbTransport::boardLeftInsideACommandIsResetFirst()
{
    MockBoard &board = addBoard(2);

    // A process is killed while 5 bytes of a 7-byte write are on the board.
    {
        ProgrammerLink killed;
        killed.setTransport(std::make_shared<UsbTransport>());
        QVERIFY(killed.OpenBoard());
        const std::uint8_t words[2] = {0x11, 0x22};
        killed.WriteCycles(2, words);
        QVERIFY(killed.FlushCommands());
        killed.abandonBoard();
    }
    QCOMPARE(board.received(), QByteArray::fromHex("0302001122"));
    QCOMPARE(board.resets(), 0);

    // The next process resets the port before its first byte: what it sends
    // is read from the start of a command.
    QVERIFY(m_link.OpenBoard());
    QVERIFY(m_link.boardRestarted());
    QCOMPARE(board.resets(), 1);
    QVERIFY(board.claimed());
    std::uint16_t lines = 0;
    board.queueAnswer(QByteArray::fromHex("3412"));
    m_link.ReadGpLines(&lines);
    QVERIFY(m_link.ReadBack());
    QCOMPARE(board.receivedSinceReset(), QByteArray::fromHex("01"));
    QCOMPARE(lines, std::uint16_t(0x1234));
    m_link.CloseBoard();

    // Closed cleanly: the connection after needs no reset.
    QVERIFY(m_link.OpenBoard());
    QVERIFY(!m_link.boardRestarted());
    QCOMPARE(board.resets(), 1);
}

void TestUsbTransport::boardHeldByAnotherProcessSaysWhich()
{
    // The kernel gives the interface to one program; when that is another
    // of this program's processes, its lock names it. Here the holder is a
    // second link of this process.
    MockBoard &board = addBoard(2);
    ProgrammerLink holder;
    holder.setTransport(std::make_shared<UsbTransport>());
    QVERIFY(holder.OpenBoard());
    board.holdElsewhere(true);
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::InUse);
    QCOMPARE(m_link.boardHolder(), long(::getpid()));
    board.holdElsewhere(false);
    holder.CloseBoard();

    // Held by a program that is not this one: busy, as before.
    board.holdElsewhere(true);
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(m_link.openFailure(), BoardOpenFailure::Busy);
    board.holdElsewhere(false);
}

QTEST_GUILESS_MAIN(TestUsbTransport)
#include "tst_usbtransport.moc"
