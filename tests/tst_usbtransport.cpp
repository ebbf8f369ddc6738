// The USB transport against emulated boards: the real libusb enumerates,
// opens, claims and moves bulk data while umockdev answers the usbdevfs
// ioctls of each board node from the code below. Runs under umockdev-wrapper;
// exits 77 (skipped) anywhere else.
// GLib headers first: Qt's "signals" keyword would break their structs.
#include <umockdev.h>

#include "link/ProgrammerLink.h"
#include "link/UsbTransport.h"

#include <QtTest>

#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    MockBoard(UMockdevTestbed *testbed, int devnum, std::uint16_t vendor = UsbTransport::VendorId,
              std::uint16_t product = UsbTransport::ProductId)
        : m_devnum(devnum)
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
            "A: bConfigurationValue=1\n"
            "A: bNumConfigurations=1\n"
            "A: busnum=1\n"
            "A: devnum=" + devnumText + "\n"
            "A: speed=480\n"
            "H: descriptors=" + descriptors + "\n";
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
    // Every later urb submission fails with ENODEV, as on an unplugged board.
    void unplug()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unplugged = true;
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
            m_configuration = static_cast<int>(*reinterpret_cast<unsigned int *>(value->data));
            g_object_unref(value);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            UMockdevIoctlData *value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
            const unsigned int interface = *reinterpret_cast<unsigned int *>(value->data);
            g_object_unref(value);
            if (interface != UsbTransport::Interface) {
                m_faults << QStringLiteral("interface %1 claimed or released").arg(interface);
                umockdev_ioctl_client_complete(client, -1, ENOENT);
                return;
            }
            m_claimed = request == USBDEVFS_CLAIMINTERFACE;
            umockdev_ioctl_client_complete(client, 0, 0);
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
            if (m_halted.count(u->endpoint)) {
                u->status = -EPIPE;
                m_done.push_back(urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            if (m_urbFault.status != 0 && m_urbFault.endpoint == u->endpoint) {
                const int n = std::min(m_urbFault.bytes, u->buffer_length);
                if (u->endpoint == UsbTransport::OutEndpoint) {
                    m_received.append(reinterpret_cast<const char *>(urb.buffer->data), n);
                } else {
                    std::copy_n(m_answers.begin(), n, urb.buffer->data);
                    m_answers.erase(m_answers.begin(), m_answers.begin() + n);
                }
                u->actual_length = n;
                u->status = m_urbFault.status;
                if (u->status == -EPIPE)
                    m_halted.insert(u->endpoint);
                m_urbFault = UrbFault{};
                m_done.push_back(urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
            if (u->type != USBDEVFS_URB_TYPE_BULK) {
                m_faults << QStringLiteral("non-bulk urb type %1").arg(u->type);
            } else if (u->endpoint == UsbTransport::OutEndpoint) {
                const int n = m_stallAfter > 0 ? std::min(m_stallAfter, u->buffer_length) : u->buffer_length;
                m_received.append(reinterpret_cast<const char *>(urb.buffer->data), n);
                u->actual_length = n;
                if (n == u->buffer_length) {
                    u->status = 0;
                    m_done.push_back(urb);
                } else {
                    m_pending.push_back(urb);
                }
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            } else if (u->endpoint != UsbTransport::InEndpoint) {
                m_faults << QStringLiteral("urb on endpoint 0x%1").arg(u->endpoint, 0, 16);
            }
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
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return;
                }
            }
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        default:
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
    int m_stallAfter = 0;
    struct UrbFault
    {
        unsigned char endpoint = 0;
        int bytes = 0;
        int status = 0;
    } m_urbFault;
    std::set<unsigned int> m_halted;
    QList<int> m_clearedHalts;
    int m_configuration = 0;
    bool m_claimed = false;
    int m_opens = 0;
    QStringList m_faults;
};

// libusb's messages go here instead of stderr: the transport asks for the
// most verbose level, which would bury the test output.
std::atomic<int> g_debugMessages{0};
void LIBUSB_CALL collectLibusbLog(libusb_context *, enum libusb_log_level level, const char *)
{
    if (level == LIBUSB_LOG_LEVEL_DEBUG)
        ++g_debugMessages;
}

} // namespace

class TestUsbTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openClaimsTheBoardAndCloseReleasesIt();
    void noMatchingBoardMeansNoBoard();
    void lastOfSeveralBoardsIsUsed();
    void commandsReachOutEndpointAndAnswersComeBack();
    void largeStreamsArriveWhole();
    void partialTransferBeforeTimeoutCountsItsBytes();
    void partialTransferThenErrorIsNeitherRepeatedNorLost_data();
    void partialTransferThenErrorIsNeitherRepeatedNorLost();
    void unpluggedBoardSpinsUntilCancelled();

private:
    UMockdevTestbed *m_testbed = nullptr;
    std::vector<std::unique_ptr<MockBoard>> m_boards;
    ProgrammerLink m_link;

    MockBoard &addBoard(int devnum, std::uint16_t product = UsbTransport::ProductId)
    {
        m_boards.push_back(std::make_unique<MockBoard>(m_testbed, devnum, UsbTransport::VendorId, product));
        return *m_boards.back();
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
    QVERIFY2(g_debugMessages > 0, "libusb was not set to its most verbose level");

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

void TestUsbTransport::noMatchingBoardMeansNoBoard()
{
    QVERIFY(!m_link.OpenBoard()); // empty bus

    MockBoard &other = addBoard(4, /*product*/ 0x0002);
    QVERIFY(!m_link.OpenBoard());
    QCOMPARE(other.everOpened(), 0);
    QVERIFY(!m_link.isOpen());
}

void TestUsbTransport::lastOfSeveralBoardsIsUsed()
{
    addBoard(2);
    addBoard(3);
    addBoard(5, /*product*/ 0x0007);

    // The order is whatever libusb lists; find its last matching board.
    libusb_context *context = nullptr;
    QCOMPARE(libusb_init(&context), 0);
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    int lastDevnum = -1;
    int matching = 0;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        if (d.idVendor == UsbTransport::VendorId && d.idProduct == UsbTransport::ProductId) {
            lastDevnum = libusb_get_device_address(list[i]);
            ++matching;
        }
    }
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    QCOMPARE(matching, 2);

    QVERIFY(m_link.OpenBoard());
    m_link.SetGpOutputs(0xBEEF);
    QVERIFY(m_link.FlushCommands());

    MockBoard &chosen = *(lastDevnum == 2 ? m_boards[0] : m_boards[1]);
    MockBoard &passed = *(lastDevnum == 2 ? m_boards[1] : m_boards[0]);
    QCOMPARE(chosen.devnum(), lastDevnum);
    QCOMPARE(chosen.received(), QByteArray::fromHex("07efbe"));
    QVERIFY(chosen.claimed());
    QCOMPARE(passed.received(), QByteArray());
    QVERIFY(!passed.claimed());
    // The other board was opened on the way and closed again, not leaked.
    QCOMPARE(passed.everOpened(), 1);
    QCOMPARE(passed.openHandles(), 0);
    QCOMPARE(chosen.openHandles(), 1);
    QCOMPARE(m_boards[2]->everOpened(), 0);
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

QTEST_GUILESS_MAIN(TestUsbTransport)
#include "tst_usbtransport.moc"
