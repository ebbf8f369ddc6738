// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The kinds of board by the value that names them, and what the window and
// the command line are told about the board a transport stands for.

#include "board/BoardPresence.h"
#include "board/BoardSelection.h"
#include "board/SocketTransport.h"
#include "board/UsbTransport.h"

#include <QtTest>

#include <memory>

// Checks how a board value becomes a choice, a name and a transport, which forms the user is told
// about, and how a transport and a list of USB boards become the presence shown to the user. Slots
// ending in _data fill a table, and Qt Test runs the slot of the same name once per row.
// Transports are made but not opened, and the USB list is handed in by the test, so the result
// does not depend on what is plugged in. The slots share no state, so their order does not matter.
Q_DECLARE_METATYPE(std::vector<UsbBoardInfo>)

class TestBoardKinds : public QObject
{
    Q_OBJECT

private slots:
    void valuesNameTheirKind_data();
    void valuesNameTheirKind();
    void everyListedFormIsUnderstood_data();
    void everyListedFormIsUnderstood();
    void refusalsSayWhatIsUnderstood();
    void usbBoardPresence_data();
    void usbBoardPresence();
    void otherBoardsArePresentWhileTheirTransportIs();
};

void TestBoardKinds::valuesNameTheirKind_data()
{
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QByteArray>("value");
    // Held as int, like the enums in the other tables, so the enum needs no metatype of its own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");      // "" for a refused value
    QTest::addColumn<bool>("oneTransport"); // makeBoardTransport() makes one

    // A row's values must have exactly the column's type, so the enumerators are turned into int
    // before they are streamed.
    const int usb = BoardChoice::Usb, all = BoardChoice::UsbAll, sim = BoardChoice::Simulator,
              socket = BoardChoice::Socket, invalid = BoardChoice::Invalid;
    QTest::newRow("unset") << true << QByteArray() << usb << "usb" << true;
    QTest::newRow("usb") << false << QByteArray("usb") << usb << "usb" << true;
    QTest::newRow("usb path") << false << QByteArray("usb:1-4.2") << usb << "usb:1-4.2" << true;
    QTest::newRow("usb serial") << false << QByteArray("usb:serial=A1 B2") << usb << "usb:serial=A1 B2" << true;
    // A valid choice that still makes no transport, because it stands for a set of boards. A null
    // transport alone therefore does not mean that the value was refused.
    QTest::newRow("usb all") << false << QByteArray("usb:all") << all << "usb:all" << false;
    QTest::newRow("simulator") << false << QByteArray("simulator") << sim << "simulator" << true;
    QTest::newRow("socket") << false << QByteArray("socket:/run/a b.sock") << socket << "socket:/run/a b.sock"
                            << true;
    // The name keeps the path as it was written; it is not made absolute.
    QTest::newRow("socket, relative") << false << QByteArray("socket:board") << socket << "socket:board" << true;
    // A prefix with nothing after it, or something it does not take.
    QTest::newRow("usb: alone") << false << QByteArray("usb:") << invalid << "" << false;
    QTest::newRow("usb bus alone") << false << QByteArray("usb:1") << invalid << "" << false;
    QTest::newRow("usb empty serial") << false << QByteArray("usb:serial=") << invalid << "" << false;
    // The word must match to its end, and what is left over is not taken as a bus path either.
    QTest::newRow("usb all, longer") << false << QByteArray("usb:allx") << invalid << "" << false;
    QTest::newRow("socket: alone") << false << QByteArray("socket:") << invalid << "" << false;
    // Numbers of simulated boards are the program's to give.
    QTest::newRow("numbered simulator") << false << QByteArray("simulator:2") << invalid << "" << false;
    QTest::newRow("wrong case") << false << QByteArray("Simulator") << invalid << "" << false;
    QTest::newRow("empty") << false << QByteArray("") << invalid << "" << false;
    // After "usb" the value must end or go on with a colon.
    QTest::newRow("prefix of a word") << false << QByteArray("usb2") << invalid << "" << false;
    QTest::newRow("unknown kind") << false << QByteArray("serial:/dev/ttyS0") << invalid << "" << false;
}

void TestBoardKinds::valuesNameTheirKind()
{
    QFETCH(bool, unset);
    QFETCH(QByteArray, value);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(bool, oneTransport);

    // The null pointer stands for a variable that is not set. It needs its own column because
    // constData() of a null QByteArray still returns a valid pointer.
    const BoardChoice choice = parseBoardChoice(unset ? nullptr : value.constData());
    QCOMPARE(int(choice.kind), kind);
    QCOMPARE(QString::fromStdString(boardChoiceName(choice)), name);
    // Making a transport does not look for the board: the socket rows get one without any socket
    // having been set up.
    const std::shared_ptr<BoardTransport> transport = makeBoardTransport(choice);
    QCOMPARE(bool(transport), oneTransport);
    // The transport goes by the name the choice has before it is opened.
    if (transport)
        QCOMPARE(QString::fromStdString(transport->name()), name);
}

void TestBoardKinds::everyListedFormIsUnderstood_data()
{
    QTest::addColumn<int>("user");
    QTest::newRow("window") << int(BoardUser::Window);
    QTest::newRow("command line") << int(BoardUser::CommandLine);
}

void TestBoardKinds::everyListedFormIsUnderstood()
{
    QFETCH(int, user);
    // "a, b, c or d", each form perhaps quoted, with placeholders in capitals.
    QString forms = QString::fromStdString(boardChoiceForms(BoardUser(user)));
    // Both spellings come down to one plain list: "usb:all, simulator or socket:PATH" gives
    // usb:all, simulator and socket:PATH.
    forms.replace(QStringLiteral(" or "), QStringLiteral(", ")).remove(QLatin1Char('"'));
    const QStringList listed = forms.split(QStringLiteral(", "));
    // If the wording changed so that the split no longer worked, the loop would see one long
    // string; the minimum count shows that first.
    QVERIFY(listed.size() >= 5);
    for (QString form : listed) {
        form.replace(QStringLiteral("serial=SERIAL"), QStringLiteral("serial=X1"));
        // Must come before the plain PATH below, which would otherwise put a file path after
        // "usb:" where a bus path like 1-4.2 belongs.
        form.replace(QStringLiteral("usb:PATH"), QStringLiteral("usb:1-4.2"));
        form.replace(QStringLiteral("PATH"), QStringLiteral("/run/board.sock"));
        const BoardChoice choice = parseBoardChoice(form.toUtf8().constData());
        QVERIFY2(choice.kind != BoardChoice::Invalid, qPrintable(form));
        // The window works with one board at a time.
        if (BoardUser(user) == BoardUser::Window)
            QVERIFY2(choice.kind != BoardChoice::UsbAll, qPrintable(form));
    }
}

void TestBoardKinds::refusalsSayWhatIsUnderstood()
{
    QCOMPARE(QString::fromStdString(boardChoiceForms(BoardUser::CommandLine)),
             QString("usb, usb:PATH, usb:serial=SERIAL, usb:all, simulator or socket:PATH"));
    // The parser itself accepts "usb:all", as the table above shows; it is the window that turns
    // it down, so its list leaves that form out.
    QCOMPARE(QString::fromStdString(windowBoardRefusal("usb:all")),
             QString("ostwand: OSTWAND_BOARD=\"usb:all\" is not understood; use \"usb\", \"usb:PATH\", "
                     "\"usb:serial=SERIAL\", \"simulator\" or \"socket:PATH\". Continuing without a board.\n"));
}

namespace {

// By default a board that can be opened and reports no serial number.
UsbBoardInfo board(const char *path, BoardOpenFailure state = BoardOpenFailure::None, const char *serial = "")
{
    UsbBoardInfo info;
    info.path = path;
    info.serial = serial;
    info.state = state;
    return info;
}

} // namespace

void TestBoardKinds::usbBoardPresence_data()
{
    QTest::addColumn<QString>("selector"); // as after "usb:"
    QTest::addColumn<std::vector<UsbBoardInfo>>("bus");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("chosen");

    using S = BoardPresence::State;
    // The board that rows choose is the second one, so a lookup that simply took the first would
    // fail with index 0 instead of 1.
    const auto two = std::vector<UsbBoardInfo>{board("1-4.2"), board("1-4.3", BoardOpenFailure::None, "A1B2")};
    QTest::newRow("nothing on the bus") << "" << std::vector<UsbBoardInfo>{} << int(S::NoBoard) << "" << -1;
    QTest::newRow("the only board") << "" << std::vector<UsbBoardInfo>{board("1-4.2")} << int(S::Ready) << "1-4.2" << 0;
    // A board that cannot be opened is still found: its name and index are filled in, and only the
    // state tells the reason.
    QTest::newRow("no permission")
        << "" << std::vector<UsbBoardInfo>{board("1-4.2", BoardOpenFailure::NoPermission)} << int(S::NoPermission)
        << "1-4.2" << 0;
    QTest::newRow("busy") << "" << std::vector<UsbBoardInfo>{board("1-4.2", BoardOpenFailure::Busy)}
                          << int(S::CannotOpen) << "1-4.2" << 0;
    // With two boards and no choice made, neither is picked: the name stays empty and the index is
    // -1.
    QTest::newRow("several, none chosen") << "" << two << int(S::ChooseOne) << "" << -1;
    QTest::newRow("chosen by path") << "1-4.3" << two << int(S::Ready) << "1-4.3" << 1;
    QTest::newRow("chosen by serial") << "serial=A1B2" << two << int(S::Ready) << "1-4.3" << 1;
    QTest::newRow("chosen path absent") << "1-2" << two << int(S::NotConnected) << "1-2" << -1;
    // An absent board goes by what was asked for, here the serial number without its "serial="
    // prefix.
    QTest::newRow("chosen serial absent") << "serial=ZZ" << two << int(S::NotConnected) << "ZZ" << -1;
    // Alone on the bus, a board that is not the chosen one is still not it.
    QTest::newRow("another board alone") << "1-2" << std::vector<UsbBoardInfo>{board("1-4.2")} << int(S::NotConnected)
                                         << "1-2" << -1;
}

void TestBoardKinds::usbBoardPresence()
{
    QFETCH(QString, selector);
    QFETCH(std::vector<UsbBoardInfo>, bus);
    QFETCH(int, state);
    QFETCH(QString, name);
    QFETCH(int, chosen);

    UsbBoardSelector chosenBy;
    QVERIFY(UsbBoardSelector::parse(selector.toStdString(), &chosenBy));
    const UsbTransport transport(chosenBy);
    QVERIFY(followsUsbBus(&transport));
    // The lister stands in for the real USB bus and returns the row's boards.
    const BoardPresence presence = lookAtBoard(&transport, [&bus] { return bus; });
    QCOMPARE(int(presence.state), state);
    QCOMPARE(QString::fromStdString(presence.name), name);
    // Set only while the name is a serial number. Once the board is found the name is its path:
    // "serial=A1B2" gives "1-4.3" and false, "serial=ZZ" gives "ZZ" and true.
    QCOMPARE(presence.bySerial, selector.startsWith("serial=") && state == int(BoardPresence::State::NotConnected));
    QCOMPARE(presence.chosen, chosen);
    QVERIFY(presence.onUsb);
    // The whole list is passed on, even when no board on it was chosen.
    QCOMPARE(presence.usbBoards.size(), bus.size());
}

void TestBoardKinds::otherBoardsArePresentWhileTheirTransportIs()
{
    QVERIFY(lookAtBoard(nullptr).state == BoardPresence::State::NoBoard);

    // The bus is never asked about a board that is not on it.
    bool asked = false;
    // Offers a board and records the call, so the check at the end covers both the simulator and
    // the socket lookups.
    const UsbBoardLister lister = [&asked] {
        asked = true;
        return std::vector<UsbBoardInfo>{board("1-4.2")};
    };
    const std::shared_ptr<BoardTransport> simulator = makeBoardTransport(parseBoardChoice("simulator"));
    BoardPresence presence = lookAtBoard(simulator.get(), lister);
    QVERIFY(presence.state == BoardPresence::State::Ready);
    QCOMPARE(QString::fromStdString(presence.name), QString("simulator"));
    QVERIFY(!presence.onUsb && presence.usbBoards.empty());
    QVERIFY(!followsUsbBus(simulator.get()));

    // A board model on a socket is there while its socket file is.
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("board.sock")).toStdString();
    const SocketTransport socket(path);
    QVERIFY(!followsUsbBus(&socket));
    // The path is named but nothing has been created there yet. This gives NoBoard, not the
    // NotConnected of an absent USB board.
    QVERIFY(lookAtBoard(&socket, lister).state == BoardPresence::State::NoBoard);
    // An ordinary empty file is enough: presence goes by the path and no connection is tried. The
    // same transport object is asked again, so the answer must be worked out afresh on each look.
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    presence = lookAtBoard(&socket, lister);
    QVERIFY(presence.state == BoardPresence::State::Ready);
    QCOMPARE(QString::fromStdString(presence.name), QString::fromStdString("socket:" + path));
    QVERIFY(!asked);
}

QTEST_GUILESS_MAIN(TestBoardKinds)
#include "tst_boardkinds.moc"
