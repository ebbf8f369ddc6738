// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Boards plugged into and out of an emulated bus: umockdev adds and removes
// them and sends their uevents, the real libusb turns those into hotplug
// events, and the window's board state follows them without polling. Runs
// under umockdev-wrapper; exits 77 (skipped) anywhere else.
// GLib headers first: Qt's "signals" keyword would break their structs.
#include <umockdev.h>

#include "link/ProgrammerLink.h"
#include "board/UsbHotplug.h"
#include "board/UsbTransport.h"
#include "ui/BoardStatus.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

// The sysfs record of a device on bus 1, port `port`, with its descriptors
// (one configuration, interface 0, bulk OUT 0x01 and IN 0x82).
QByteArray deviceRecord(int port, std::uint16_t vendor, std::uint16_t product)
{
    auto hex16 = [](std::uint16_t value) {
        return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0')
               + QByteArray::number(value >> 8, 16).rightJustified(2, '0');
    };
    const QByteArray descriptors = "1201000200000040" + hex16(vendor) + hex16(product) + "000100000001"
                                   + "090220000101008032"  // configuration 1
                                     "090400000002ff0000"  // interface 0, two endpoints
                                     "07050102000200"      // bulk OUT 0x01
                                     "07058202000200";     // bulk IN 0x82
    const QByteArray number = QByteArray::number(port);
    const QByteArray padded = number.rightJustified(3, '0');
    return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + number + "\n"
           "N: bus/usb/001/" + padded + "\n"
           "E: SUBSYSTEM=usb\n"
           "E: DEVTYPE=usb_device\n"
           "E: BUSNUM=001\n"
           "E: DEVNUM=" + padded + "\n"
           "E: DEVNAME=/dev/bus/usb/001/" + padded + "\n"
           "A: bConfigurationValue=1\n"
           "A: bNumConfigurations=1\n"
           "A: busnum=1\n"
           "A: devnum=" + number + "\n"
           "A: speed=480\n"
           "H: descriptors=" + descriptors + "\n";
}

QByteArray sysPath(int port)
{
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + QByteArray::number(port);
}

} // namespace

class TestUsbHotplug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eventsReachTheReceiversThread();
    void statusBarFollowsPluggingWithoutPolling();

private:
    void plugIn(int port, std::uint16_t product = UsbTransport::ProductId);
    void unplug(int port);

    UMockdevTestbed *m_testbed = nullptr;
    std::unique_ptr<QTemporaryDir> m_claims;
};

void TestUsbHotplug::initTestCase()
{
    UMockdevTestbed *probe = umockdev_testbed_new();
    const bool mocked = umockdev_in_mock_environment();
    g_object_unref(probe);
    if (!mocked) {
        std::fprintf(stderr, "tst_usbhotplug needs umockdev-wrapper; skipped\n");
        std::exit(77);
    }
}

void TestUsbHotplug::init()
{
    m_claims = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", m_claims->path().toLocal8Bit());
    m_testbed = umockdev_testbed_new();
    QVERIFY(m_testbed);
}

void TestUsbHotplug::cleanup()
{
    g_object_unref(m_testbed);
    m_testbed = nullptr;
}

void TestUsbHotplug::plugIn(int port, std::uint16_t product)
{
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, deviceRecord(port, UsbTransport::VendorId, product).constData(),
                                          &error))
        qFatal("add_from_string: %s", error->message);
    umockdev_testbed_uevent(m_testbed, sysPath(port).constData(), "add");
}

void TestUsbHotplug::unplug(int port)
{
    umockdev_testbed_uevent(m_testbed, sysPath(port).constData(), "remove");
    umockdev_testbed_remove_device(m_testbed, sysPath(port).constData());
}

void TestUsbHotplug::eventsReachTheReceiversThread()
{
    auto watch = std::make_unique<UsbHotplugWatch>();
    QVERIFY(watch->isWatching());
    int events = 0;
    bool elsewhere = false;
    connect(watch.get(), &UsbHotplugWatch::boardsChanged, this, [&] {
        ++events;
        elsewhere = elsewhere || QThread::currentThread() != thread();
    }, Qt::QueuedConnection);

    // Another device of the vendor is no board.
    plugIn(5, 0x0002);
    QTest::qWait(300);
    QCOMPARE(events, 0);

    plugIn(2);
    QTRY_COMPARE(events, 1);
    unplug(2);
    QTRY_COMPARE(events, 2);
    QVERIFY(!elsewhere);

    // The event thread ends at once, not at its next timeout.
    QElapsedTimer clock;
    clock.start();
    watch.reset();
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
}

void TestUsbHotplug::statusBarFollowsPluggingWithoutPolling()
{
    ProgrammerLink link;
    link.setTransport(std::make_shared<UsbTransport>());
    QStatusBar bar;
    BoardStatus status(link, &bar, nullptr);
    QVERIFY(status.followsHotplug());
    QCOMPARE(status.text(), QString("No board"));

    // Well within the poll's two seconds, which is off anyway.
    const int soon = BoardStatus::PollMs / 2;
    plugIn(3);
    QTRY_COMPARE_WITH_TIMEOUT(status.text(), QString("Board 1-3 ready"), soon);
    plugIn(4);
    QTRY_COMPARE_WITH_TIMEOUT(status.text(), QString("2 boards connected: choose one"), soon);
    unplug(3);
    QTRY_COMPARE_WITH_TIMEOUT(status.text(), QString("Board 1-4 ready"), soon);

    // While a job runs the bus is left alone; its end catches up.
    status.setIdle(false);
    unplug(4);
    QTest::qWait(BoardStatus::SettleMs * 2);
    QCOMPARE(status.text(), QString("Board 1-4 ready"));
    status.setIdle(true);
    QCOMPARE(status.text(), QString("No board"));
}

QTEST_MAIN(TestUsbHotplug)
#include "tst_usbhotplug.moc"
