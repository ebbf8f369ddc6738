// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TestLink.h"
#include "tools/BoardSelfTest.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/ScriptedDialogService.h"
#include "ui/DialogService.h"
#include "ui/MainWindow.h"
#include "link/ProgrammerLink.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"
#include "jobs/core/FlasherThread.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QPlainTextEdit>

#include <atomic>
#include <thread>

#include <memory>
#include <vector>

namespace {

// Copies the bytes into a QByteArray, which QCOMPARE can print when a check fails and which can be
// searched by its start and end. An empty vector gives an empty array.
QByteArray bytes(const std::vector<std::uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// Holds the board until it is cancelled, as a long job does.
class HoldingJob : public FlasherThread
{
public:
    // Works on the shared link, the same one the window is given, so that job and window really
    // compete for one board.
    HoldingJob() : FlasherThread(testLink(), CommonOptions{}) {}
    // Has to be set before the job starts, since doWork() writes through it without a check. It is
    // atomic because the test reads it while the job is running.
    std::atomic<bool> *working = nullptr;

protected:
    // Reports that it is running and then sleeps in short steps until cancelled. It sends nothing
    // itself, so bytes that turn up meanwhile come from elsewhere.
    void doWork() override
    {
        working->store(true);
        while (!isCanceled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The window with scripted dialogs, talking to the test's board through the
// process-wide link as the real program does.
struct Window
{
    // Comes before the window, which keeps using it through the pointer passed in, so it is built
    // first and destroyed last.
    ScriptedDialogService dialogs;
    std::unique_ptr<MainWindow> window;
    Window() : window(std::make_unique<MainWindow>(nullptr, &dialogs, &testLink())) {}
    // Gives null for an unknown name, and so does edit() below; the tests use the result directly.
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) { return window->findChild<QLineEdit *>(QLatin1String(name)); }
    // The log's lines without their time stamps.
    QStringList log()
    {
        QStringList lines;
        const QString text = window->findChild<QPlainTextEdit *>(QStringLiteral("logBox"))->toPlainText();
        // Everything up to the first "] " is cut off as the time stamp, so the tests can compare
        // whole lines. This relies on each line having a stamp.
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(QLatin1String("] ")) + 2);
        return lines;
    }
};

} // namespace

// Checks the board self-test and the tools that set single lines, both by direct calls and through
// the window's buttons. A simulated board sits behind a recording transport, so a test can look at
// the bytes sent as well as at the state they left on the board. The board, its transports and the
// test's own link are new for every test.
class SelfTestTest : public QObject
{
    Q_OBJECT

private:
    // Shared with the transport, so a test can join lines before a run and read the registers
    // after it.
    std::shared_ptr<sim::SimBoard> board;
    std::shared_ptr<sim::SimTransport> simTransport;
    // Keeps a log of the transfers, so that the byte stream and the order of
    // writes and reads can be checked.
    std::shared_ptr<RecordingTransport> transport;
    // For tests that call the tools directly. The window uses testLink() instead, and init() gives
    // both the same transport.
    std::unique_ptr<ProgrammerLink> link;

    // Runs the test in a session of its own and returns its mask of shorted lines. If the board
    // cannot be opened it returns a value that none of the tests expects, so this cannot pass for
    // the 0 of a clean board.
    std::uint32_t runSelfTest()
    {
        if (!link->OpenBoard())
            return 0xDEADBEEF;
        const std::uint32_t result = TestShorts(*link);
        link->CloseBoard();
        return result;
    }

    // One directory serves the whole class, as nothing here depends on what an earlier test
    // stored.
    QTemporaryDir settingsDir;

private slots:
    // Runs once, before the first window is built, so that these windows do not touch the settings
    // of whoever runs the tests.
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    // The shared link belongs to the process and outlives this object, so it must not hold on to
    // the last test's transport.
    void cleanupTestCase()
    {
        testLink().setTransport(nullptr);
    }

    // Builds the chain from the board outwards: the simulated transport talks to the board, and
    // the recording one passes traffic on to it and notes it down.
    void init()
    {
        board = std::make_shared<sim::SimBoard>();
        simTransport = std::make_shared<sim::SimTransport>(board);
        transport = std::make_shared<RecordingTransport>(simTransport);
        link = std::make_unique<ProgrammerLink>();
        link->setTransport(transport);
        testLink().setTransport(transport);
    }

    void cleanup()
    {
        // Checked after every test, so a malformed command fails a test even if its own results
        // look right.
        QVERIFY2(!board->hasProtocolError(), board->protocolError().c_str());
        link.reset();
    }

    // Bits 0 to 15 of the result stand for DQ0 to DQ15 and bits 16 to 31 for GP0 to GP15. So 0x18,
    // bits 3 and 4, gives DQ3 and DQ4, and bit 17 gives GP1.
    void shortedLineNames_data()
    {
        QTest::addColumn<quint32>("result");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << 0u << QStringList();
        QTest::newRow("DQ3 and DQ4") << 0x18u << QStringList{"DQ3", "DQ4"};
        QTest::newRow("DQ2 and GP1") << ((1u << 2) | (1u << 17)) << QStringList{"DQ2", "GP1"};
        // The bits are written from high to low here, while the names must come out from low to
        // high.
        QTest::newRow("data lines before GP lines") << ((1u << 31) | (1u << 16) | (1u << 15) | 1u)
                                                    << QStringList{"DQ0", "DQ15", "GP0", "GP15"};
    }

    void shortedLineNames()
    {
        QFETCH(quint32, result);
        QFETCH(QStringList, names);
        QCOMPARE(ShortedLineNames(result), names);
    }

    void cleanBoardPasses()
    {
        QCOMPARE(runSelfTest(), 0u);
    }

    // A short shows up as both of its lines. The pairs cover two data lines, two GP lines and one
    // of each, with the first and last line of both groups.
    void joinedLinesAreFound_data()
    {
        QTest::addColumn<unsigned>("lineA");
        QTest::addColumn<unsigned>("lineB");
        QTest::addColumn<quint32>("result");
        QTest::newRow("DQ3-DQ4") << sim::dataLine(3) << sim::dataLine(4) << 0x18u;
        QTest::newRow("DQ2-GP1") << sim::dataLine(2) << sim::gpLine(1) << ((1u << 2) | (1u << 17));
        QTest::newRow("GP0-GP15") << sim::gpLine(0) << sim::gpLine(15) << ((1u << 16) | (1u << 31));
        QTest::newRow("DQ0-DQ15") << sim::dataLine(0) << sim::dataLine(15) << ((1u << 0) | (1u << 15));
    }

    void joinedLinesAreFound()
    {
        QFETCH(unsigned, lineA);
        QFETCH(unsigned, lineB);
        QFETCH(quint32, result);
        board->joinLines(lineA, lineB);
        QCOMPARE(runSelfTest(), result);
    }

    // Fixes the exact byte stream of a run on a clean board. The test walks through the 16 lines,
    // raising one bit per round.
    void commandStreamAndSingleReadBack()
    {
        QCOMPARE(runSelfTest(), 0u);

        std::vector<std::uint8_t> expected{0x05, 0x1A};
        const auto repeat = [&expected](std::initializer_list<std::uint8_t> command, int times) {
            for (int n = 0; n < times; ++n)
                expected.insert(expected.end(), command);
        };
        for (int i = 0; i < 16; ++i) {
            // The walking bit split into low and high byte. For i = 9, 0x0200 gives lo = 0x00 and
            // hi = 0x02.
            const auto lo = std::uint8_t((1u << i) & 0xFF);
            const auto hi = std::uint8_t((1u << i) >> 8);
            repeat({0x02, 0x00, 0x00, 0x00}, 1);
            repeat({0x03, 0x01, 0x00, lo, hi}, 1);
            repeat({0x09, 0x30}, 20);
            repeat({0x04, 0x01, 0x00}, 1);
            repeat({0x07, 0xFF, 0xFF}, 1);
            repeat({0x06, 0x00, 0x00}, 22);
            repeat({0x09, 0xFF}, 2);
            repeat({0x06, lo, hi}, 1);
            repeat({0x07, lo, hi}, 1);
            repeat({0x09, 0x30}, 20);
            repeat({0x07, 0x00, 0x00}, 1);
            repeat({0x01}, 1);
        }
        QCOMPARE(bytes(transport->sent), bytes(expected));

        // Every answer comes home in the final read-back, after the last command.
        QCOMPARE(transport->readBytes, 64);
        const auto firstRead = std::find(transport->events.begin(), transport->events.end(), 'R');
        QVERIFY(firstRead != transport->events.end());
        // After the first read no write may follow. Reading inside the rounds would cost a trip to
        // the board and back each time.
        QVERIFY(std::find(firstRead, transport->events.end(), 'W') == transport->events.end());
    }
    // Values go out low byte first: address 0x7FFFFF becomes ff ff 7f and data 0xABCD becomes cd
    // ab. The rows with too large a value show which bits are dropped: 0x12345 is sent as 0x2345.
    void manualLinesStayAfterClose_data()
    {
        QTest::addColumn<bool>("address");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("address") << true << 0x7FFFFFu << QByteArray::fromHex("02ffff7f");
        // Bit 23 of an address is the auto-increment flag; higher bits are not sent.
        QTest::newRow("address beyond 23 bits") << true << 0x1FFFFFFu << QByteArray::fromHex("02ffffff");
        QTest::newRow("data") << false << 0xABCDu << QByteArray::fromHex("030100cdab");
        QTest::newRow("data keeps the low 16 bits") << false << 0x12345u << QByteArray::fromHex("0301004523");
    }

    void manualLinesStayAfterClose()
    {
        QFETCH(bool, address);
        QFETCH(quint32, value);
        QFETCH(QByteArray, command);

        // These tools open and close the link themselves, so it is handed over closed and must
        // come back closed.
        QVERIFY(address ? SetAddressLines(*link, value) : SetDataLines(*link, value));
        QVERIFY(!link->isOpen());
        QVERIFY(!simTransport->isOpen());

        const QByteArray out = bytes(transport->sent);
        QVERIFY(out.startsWith(QByteArray::fromHex("051a")));
        // The bus start-up runs before the value and leaves the bus 16 bits wide.
        QVERIFY(out.contains(QByteArray::fromHex("070f00")));
        // The value has to be the last thing sent. Anything after it, for example on closing,
        // could change the lines that the user wants to measure. On failure the last eight bytes
        // are printed.
        QVERIFY2(out.endsWith(command), out.right(8).toHex(' ').constData());
        QCOMPARE(transport->readBytes, 0);

        QCOMPARE(board->busConfig(), std::uint8_t(0x5A));
        if (address) {
            // For 0x1FFFFFF the register keeps the low 23 bits, 0x7FFFFF, and bit 23 turns
            // auto-increment on. For 0x7FFFFF that bit is clear and auto-increment stays off.
            QCOMPARE(board->addressRegister(), value & 0x7FFFFFu);
            QCOMPARE(board->autoIncrement(), (value & 0x800000u) != 0);
        } else {
            QCOMPARE(board->dataLines(), std::uint16_t(value));
        }
    }

    // With no board both calls report failure, and not a single byte goes out.
    void manualLinesWithoutBoard()
    {
        simTransport->unplug();
        QVERIFY(!SetAddressLines(*link, 0x1234));
        QVERIFY(!SetDataLines(*link, 0x1234));
        QVERIFY(transport->sent.empty());
    }

    // Each row sets up a board and gives the one box the user must see. The joins are either empty
    // or exactly two lines.
    void shortsBoxes_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<QList<unsigned>>("joins");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("clean board") << true << QList<unsigned>{} << int(ScriptedDialogService::Information)
                                     << "No shorts found! Device is properly working.";
        QTest::newRow("DQ3-DQ4") << true << QList<unsigned>{sim::dataLine(3), sim::dataLine(4)}
                                 << int(ScriptedDialogService::Warning) << "Shorts found! Please check DQ3, DQ4!";
        // GP1 is joined first but named last, as the names follow the bits of the result and not
        // the order of joining.
        QTest::newRow("DQ2-GP1") << true << QList<unsigned>{sim::gpLine(1), sim::dataLine(2)}
                                 << int(ScriptedDialogService::Warning) << "Shorts found! Please check DQ2, GP1!";
        QTest::newRow("no board")
            << false << QList<unsigned>{} << int(ScriptedDialogService::Critical)
            << "Device not found! No programmer board answered, so the board was not tested. Connect the board and "
               "try again.";
        // A board that is there but held by another program: the leads are fine.
        QTest::newRow("board in use") << true << QList<unsigned>{} << int(ScriptedDialogService::Critical)
                                      << "The board was found, but another program is using the board.";
    }

    void shortsBoxes()
    {
        QFETCH(bool, plugged);
        QFETCH(QList<unsigned>, joins);
        QFETCH(int, kind);
        QFETCH(QString, text);
        if (!plugged)
            simTransport->unplug();
        // The row's name switches on the refusal, so renaming that row means changing this text
        // too.
        if (QByteArray(QTest::currentDataTag()) == "board in use")
            transport->refuseOpen = BoardOpenFailure::Busy;
        if (!joins.isEmpty())
            board->joinLines(joins[0], joins[1]);

        Window w;
        w.button("btnTestShorts")->click();
        QCOMPARE(w.dialogs.shown.size(), 1);
        QCOMPARE(int(w.dialogs.last().kind), kind);
        QCOMPARE(w.dialogs.last().title, QString("Ostwand shorts information"));
        QCOMPARE(w.dialogs.last().text, text);
        // The box must belong to the main window, so that it appears in front of it.
        QCOMPARE(w.dialogs.last().parent, w.window.get());
        // Whatever the outcome, the board is released again.
        QVERIFY(!simTransport->isOpen());
    }

    // The self-test runs in the window's own thread, so a board that goes silent would freeze the
    // program unless a time limit ends the transfer.
    void boardThatStopsAnsweringEndsTheTestWithAnError()
    {
        // The window's thread has no Cancel to reach: the test must end by itself.
        simTransport->failReads(sim::SimTransport::Fault::Timeout, sim::SimTransport::Always);
        Window w;
        QElapsedTimer timer;
        timer.start();
        w.button("btnTestShorts")->click();
        // Some room above the limit of a single transfer, but far from waiting once for each of
        // the test's steps.
        QVERIFY(timer.elapsed() < 3 * qint64(LineToolTransferLimitMs));
        QCOMPARE(w.dialogs.shown.size(), 1);
        QCOMPARE(int(w.dialogs.last().kind), int(ScriptedDialogService::Critical));
        QVERIFY(w.dialogs.last().text.startsWith("The board stopped answering"));
        QVERIFY(!simTransport->isOpen());
        // The link is shared with the jobs, so the limit must be back at 0 after the test or it
        // would apply to them as well.
        QCOMPARE(testLink().transferTimeLimit(), 0u);
    }

    void setButtonsDriveTheLines()
    {
        Window w;
        w.edit("addrEdit")->setText("0x7FFFFF");
        w.button("btnSetAddr")->click();
        QVERIFY(bytes(transport->sent).endsWith(QByteArray::fromHex("02ffff7f")));
        QCOMPARE(board->addressRegister(), 0x7FFFFFu);

        // Binary input with the prefix b: 1010 1011 1100 1101 is 0xABCD.
        w.edit("dataEdit")->setText("b1010101111001101");
        w.button("btnSetData")->click();
        QVERIFY(bytes(transport->sent).endsWith(QByteArray::fromHex("030100cdab")));
        QCOMPARE(board->dataLines(), std::uint16_t(0xABCD));
        // The address set before is still there.
        QCOMPARE(board->addressRegister(), 0x7FFFFFu);
        QVERIFY(w.dialogs.shown.isEmpty());
        QVERIFY(!simTransport->isOpen());
        // Each button says what it did.
        QCOMPARE(w.log(), (QStringList{"Address lines set to 0x7fffff", "Data lines set to 0xabcd"}));
    }

    // Without a board the lines stay as they were, and the log says why.
    void setButtonsWithoutBoardSayWhy()
    {
        simTransport->unplug();
        Window w;
        // Without a prefix the number is decimal, so 12 appears in the log as 0xc.
        w.edit("addrEdit")->setText("12");
        w.edit("dataEdit")->setText("0");
        w.button("btnSetAddr")->click();
        w.button("btnSetData")->click();
        QVERIFY(w.dialogs.shown.isEmpty());
        QVERIFY(transport->sent.empty());
        const QStringList lines = w.log();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith("Address lines not set to 0xc: Device not found! Check the USB cable"),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith("Data lines not set to 0x0: Device not found!"), qPrintable(lines.at(1)));
    }

    // What is no number, or more than the lines carry, reaches no line: the
    // user is told why, and the board is not even opened.
    void setButtonsRefuseWhatTheLinesCannotTake_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("address beyond 23 bits")
            << "addrEdit" << "0x800000" << "\"0x800000\" is too large; the largest value here is 8388607 (0x7fffff).";
        QTest::newRow("data beyond 16 bits")
            << "dataEdit" << "0x10000" << "\"0x10000\" is too large; the largest value here is 65535 (0xffff).";
        QTest::newRow("no number") << "addrEdit" << "x10"
                                   << "\"x10\" is not a number. Write it in decimal, as 0x followed by hexadecimal "
                                      "digits, or with a unit such as 128 KiB.";
        QTest::newRow("empty") << "dataEdit" << "" << "No number was entered.";
    }
    void setButtonsRefuseWhatTheLinesCannotTake()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        Window w;
        // Both fields start with a good value and then one is spoilt, so the warning can only be
        // about the field under test.
        w.edit("addrEdit")->setText("0x1234");
        w.edit("dataEdit")->setText("0x1234");
        w.edit(qPrintable(field))->setText(text);
        w.button(field == "addrEdit" ? "btnSetAddr" : "btnSetData")->click();
        QCOMPARE(w.dialogs.shown.size(), 1);
        QCOMPARE(int(w.dialogs.last().kind), int(ScriptedDialogService::Warning));
        QCOMPARE(w.dialogs.last().text, reason);
        QVERIFY(transport->sent.empty());
        // The rejected text stays in the field, where the user can correct it.
        QCOMPARE(w.edit(qPrintable(field))->text(), text);
    }

    // While a job has the board, the line tools must keep off the shared link, both by disabled
    // buttons and by a check in the actions themselves.
    void lineToolsWaitForARunningJob()
    {
        Window w;
        std::atomic<bool> working{false};
        auto *job = new HoldingJob;
        job->working = &working;
        w.window->startJob(job);
        // Waits with the event loop running until the job is really at work. The byte count taken
        // next is then steady, because the job just sleeps.
        QTRY_VERIFY(working.load());
        const std::size_t sentByJob = transport->sent.size();

        QVERIFY(!w.button("btnSetAddr")->isEnabled());
        QVERIFY(!w.button("btnSetData")->isEnabled());
        QVERIFY(!w.button("btnTestShorts")->isEnabled());
        // Even when reached some other way than the disabled buttons, the
        // actions refuse instead of using the link under the job.
        w.edit("addrEdit")->setText("0x1234");
        // Calls the slot by name, past the disabled button. The result is checked because a
        // renamed slot would otherwise be skipped unnoticed.
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "on_btnSetAddr_clicked"));
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "on_btnSetData_clicked"));
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "on_btnTestShorts_clicked"));
        // One warning for each refused action.
        QCOMPARE(w.dialogs.messages(ScriptedDialogService::Warning).size(), 3);
        QCOMPARE(w.dialogs.last().title, QString("Ostwand warning"));

        w.button("btnCancel")->click();
        // Cancelling takes a moment: the job has to notice it and the window has to hear that it
        // ended before the buttons come back.
        QTRY_VERIFY(w.button("btnSetAddr")->isEnabled());
        QVERIFY(w.button("btnSetData")->isEnabled());
        // Neither the three refused actions nor the end of the job sent a byte.
        QCOMPARE(transport->sent.size(), sentByJob);
        QVERIFY(board->addressRegister() != 0x1234u);

        // The field still holds 0x1234, and the click that was refused during the job now reaches
        // the board.
        w.button("btnSetAddr")->click();
        QCOMPARE(board->addressRegister(), 0x1234u);
    }
};

// Supplies main() with the application object for the widgets and runs the private slots of the
// class as tests.
QTEST_MAIN(SelfTestTest)
#include "tst_selftest.moc"
