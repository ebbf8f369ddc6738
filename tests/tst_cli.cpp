// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// ostwand-cli as a user runs it: the real executable through QProcess, on the
// built-in simulated board or on a simulated board behind a socket that keeps
// its chips across runs and counts the connections made to it.
#include "tests/support/SocketBoardServer.h"

#include "sim/NandChip.h"
#include "sim/NandEccImage.h"
#include "sim/NorChip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

namespace {

// The arguments below match this preset name letter for letter, and helpAndPresets looks for the
// same text in the program's list. It must stay above nand1FirstFourBlocks, which copies it while
// the file's globals are being initialised in order.
const QString DualNand = QStringLiteral("Dual NAND Samsung K9F1G08U0A/B-PIB0");
// NAND 1 alone, blocks 0 to 3, answers in JSON.
const QStringList nand1FirstFourBlocks = {"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true",
                                          "--set", "Nand1BlockEnd=3", "--json"};

// What one finished run left behind. The two streams stay apart because many tests check which of
// them a line went to.
struct Run
{
    // It stays -1 when the process did not exit by itself, for example after a crash. No program
    // status has that value, so a crash cannot pass for an expected failure status.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Parses standard output afresh on each call. Output that is not a JSON object gives an empty
    // object, whose keys read as an empty string, 0 or false, so the tests check the exit status
    // or a filled-in field along with such values.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// The chips of the built-in simulated board, kept at hand for faults.
struct Chips
{
    // Shared with the SocketBoardServer, which serves this board while the test keeps the chips at
    // hand. Faults can therefore be set, and stored bytes read back, between two runs of the
    // program.
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NorChip> nor[2];
    std::shared_ptr<sim::NandChip> nand[2];

    // Builds two NOR chips of 64 blocks of 128 KiB, 8 MiB each, and two NAND chips of 1024 blocks
    // of 64 pages. The second NOR chip's base counts 16-bit words: byte address 0x800000 is word
    // 0x400000, hence the division by 2. The tests' ranges and expected block counts rest on these
    // sizes.
    Chips()
    {
        sim::NorChip::Geometry geometry;
        geometry.regions = {{0x20000, 64}};
        nor[0] = std::make_shared<sim::NorChip>(geometry, 0);
        nor[1] = std::make_shared<sim::NorChip>(geometry, (8u << 20) / 2);
        nand[0] = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, sim::NandChip::Geometry(64, 1024, true));
        nand[1] = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, sim::NandChip::Geometry(64, 1024, true));
        for (auto &chip : nor)
            board->attach(chip);
        for (auto &chip : nand)
            board->attach(chip);
    }
};

// Gives lower-case hex as bytes, the form in which the program's JSON writes its digests, so the
// two can be compared directly after toLatin1().
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A linear congruential generator that wraps modulo 2^32: the same seed gives the same bytes on
// every run, and a shorter result is the start of a longer one. With seed 7 the first state is
// 3429651764, whose top byte is 0xCC.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. Addressing errors could hide in data that repeats.
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

} // namespace

// Each slot is a test of its own, and a slot ending in _data supplies the rows for the slot of the
// same name. Tests share no state but the directory that init() replaces, so they can run alone or
// in another order.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void norFlashThenDumpRoundTrip();
    void dualNandDumpWritesBothFiles();
    void failuresGiveStatusOneAndTheirPlace_data();
    void failuresGiveStatusOneAndTheirPlace();
    void stopSignalsCancelLongDump_data();
    void stopSignalsCancelLongDump();
    void closedOutputCancelsTheJob();
    void fileAndBoardErrors_data();
    void fileAndBoardErrors();
    void invalidInputIsRefusedBeforeTheBoard_data();
    void invalidInputIsRefusedBeforeTheBoard();
    void norVerifyNamesTheDifferingBit();
    void dumpManifestAndCheck();
    void nandVerifyAndManifest();
    void norFlashManifestBesideTheImage();
    void nandFlashManifestsKeepEachChipsBadBlocks();
    void stuckDataLineIsHinted();
    void repeatedReadsFindUnstableBits();
    void stableChipReadThreeTimes();
    void norBlankCheck();
    void nandBlankCheckPerPage();
    void nandScanListsMarkedBlocksPerChip();
    void nandSkipBadBlocksKeepsOffsets();
    void nandEccOfARawDumpAndVerifyWithEcc();
    void nandImagesThroughBchLayouts();
    void chipMapPicture();
    void chipMapOfScanAndEcc();
    void eachHintForItsFault_data();
    void eachHintForItsFault();
    void helpAndPresets();
    void settingsFileThatIsAFifoHoldsNothingUp();
    void commandLineConventions();
    void standardStreamsStandForFiles();
    void patchFailsOnSkippedLinesAndGrowsOnlyWhenAsked();
    void imageLongerThanRangeNeedsTruncate_data();
    void imageLongerThanRangeNeedsTruncate();
    void chipIdentification();
    void norLayoutIsComparedWithTheChips();
    void chipIdentificationOfEmptySockets();
    void boardOptionOverridesTheEnvironment();
    void usbBoardKeepsStandardErrorReadable();
    void verboseShowsLibusbsLog();
    void severalBoardsAtOnce();

private:
    // board: the --board option; empty for none. environmentBoard:
    // OSTWAND_BOARD, unset when empty.
    // input: what standard input carries (closed after it).
    Run cli(const QStringList &args, const QString &board = QStringLiteral("simulator"),
            const QString &environmentBoard = QString(), const QByteArray &input = QByteArray());
    // The running process belongs to this object as a Qt child, so it is still cleaned up if a
    // check ends the test early. A caller that is done with it may delete it sooner.
    QProcess *startCli(const QStringList &args, const QString &board, const QString &environmentBoard = QString());
    // Only joins the name to the directory and creates nothing. Names with a folder in them need
    // that folder made first, as the settings tests do with mkpath.
    QString path(const QString &name) const { return dir->filePath(name); }

    // Holds images, dumps, the board's socket and the program's settings. Replacing the pointer
    // removes the former directory with everything in it.
    std::unique_ptr<QTemporaryDir> dir;
};

// Runs before each test and before each row of a data-driven one, so no row finds files that an
// earlier row wrote. A failed check here keeps the test itself from running.
void TestCli::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Starts the program without waiting for its end, which is what the signal test needs; cli()
// builds on it. The board comes from the option, from the environment or from neither, depending
// on which of the two strings is filled in.
QProcess *TestCli::startCli(const QStringList &args, const QString &board, const QString &environmentBoard)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the developer's shell would choose the board in the runs that give no
    // --board. It is put back only when the test asks for one.
    env.remove(QStringLiteral("OSTWAND_BOARD"));
    if (!environmentBoard.isEmpty())
        env.insert(QStringLiteral("OSTWAND_BOARD"), environmentBoard);
    // The user's own presets stay out of reach.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    // Takes effect only when set before start(); a running process keeps the environment it was
    // given.
    process->setProcessEnvironment(env);
    // The board option goes in front of the test's own arguments. Arguments that hold a second
    // --board therefore name a further board, which severalBoardsAtOnce relies on.
    QStringList all;
    if (!board.isEmpty())
        all << QStringLiteral("--board") << board;
    all += args;
    // OSTWAND_CLI is a string set by the build, the path of the executable. Program and arguments
    // are passed apart and without a shell, so spaces, semicolons or braces in an argument reach
    // the program unchanged.
    process->start(QStringLiteral(OSTWAND_CLI), all);
    if (!process->waitForStarted())
        qFatal("ostwand-cli did not start");
    return process;
}

// Runs the program to its end and collects what it left. A program that cannot start or hangs ends
// the whole test executable through qFatal, since a Run made up for it would only mislead the
// checks that follow.
Run TestCli::cli(const QStringList &args, const QString &board, const QString &environmentBoard,
                 const QByteArray &input)
{
    QProcess *process = startCli(args, board, environmentBoard);
    process->write(input);
    // The channel closes once the pending input has been written. A program reading "-" then sees
    // the end of its input, and with an empty array it sees the end at once instead of waiting for
    // more.
    process->closeWriteChannel();
    // While waiting, QProcess goes on collecting both streams, so a dump sent to standard output
    // cannot fill the pipe and block the program. The limit of 60 seconds is for a hang, not a
    // measure of speed.
    if (!process->waitForFinished(60000))
        qFatal("ostwand-cli did not finish");
    Run run;
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = process->readAllStandardOutput();
    run.err = process->readAllStandardError();
    // Both streams have been copied into the Run by now. Without this the finished processes would
    // pile up as children of the test object.
    delete process;
    return run;
}

// Writes an image across the border between the two NOR chips and reads it back in a second
// process. The bytes can only come back through the chips, since the server's board is all the two
// runs share besides files.
void TestCli::norFlashThenDumpRoundTrip()
{
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    // 0x60000 bytes are three blocks of 128 KiB, exactly the range below: 0x7e0000 on the first
    // chip, then 0x800000 and 0x820000 on the second. The end 0x840000 is not part of the range.
    const QByteArray image = randomBytes(0x60000, 7);
    QFile file(path("image.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    // Two 8 MiB chips of 64 blocks; the range crosses from one to the other.
    const QStringList range = {"--nor-size", "8MiB", "--nor-chips", "2", "--set", "NorRegion1BlockCount=64",
                               "--range", "0x7e0000:0x840000"};
    // The JSON run is checked by its fields, the dump further down by its plain text lines, so
    // both forms of output are covered by one round trip.
    const Run flash = cli(range + QStringList{"--json", "nor", "flash", path("image.bin")}, server.boardOption());
    QCOMPARE(flash.exitCode, 0);
    QCOMPARE(flash.err, QByteArray()); // no terminal: no progress bar
    const QJsonObject flashed = flash.json();
    QCOMPARE(flashed["operation"].toString(), QString("nor flash"));
    QCOMPARE(flashed["result"].toString(), QString("ok"));
    QCOMPARE(flashed["bytes"].toInteger(), 0x60000);
    QCOMPARE(flashed["files"].toArray().at(0)["sha256"].toString().toLatin1(), sha256(image));
    // 0x800000 is the first address of the second chip. Finding its line shows that the job went
    // on there with a new 128 KiB chunk.
    QVERIFY(flashed["status"].toArray().contains(QJsonValue("Flashing address 0x800000 (128 KiB)")));

    const Run dump = cli(range + QStringList{"nor", "dump", path("back.bin")}, server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    QFile back(path("back.bin"));
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), image);
    // Time-stamped lines as in the window, then the result line.
    const QList<QByteArray> lines = dump.out.trimmed().split('\n');
    QVERIFY(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] Dumping address 0x7e0000$")
                .match(QString::fromLatin1(lines.first()))
                .hasMatch());
    QVERIFY(lines.last().endsWith("] Result: ok"));
    // One connection for the flash and one for the dump: each run opens the board once.
    QCOMPARE(server.settledConnections(), 2);
}

// Covers a job run on two boards at once: the same image for both on a flash, a file of its own
// for each on a dump, and the refusal of lists that name a board twice or come out empty.
void TestCli::severalBoardsAtOnce()
{
    // Two board models outside the program, each flashed with the one image.
    Chips first;
    // A second, separate set of chips. With one set behind both sockets, a flash that reached a
    // single board would look like two good ones.
    Chips second;
    SocketBoardServer a(path("a"), first.board);
    SocketBoardServer b(path("b"), second.board);
    a.start();
    b.start();
    const QByteArray image = randomBytes(0x40000, 3);
    QFile file(path("image.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    // The default arguments of cli() are not used here: board a comes from startCli's --board and
    // board b from the one in the list, which makes two boards in one command.
    const Run flash = cli({"--board", b.boardOption(), "--range", "0:0x40000", "nor", "flash", path("image.bin")},
                          a.boardOption());
    QCOMPARE(flash.exitCode, 0);
    // Reads the simulated chips directly rather than through a dump, so an error that writing and
    // reading have in common could not hide. Only the first NOR chip is looked at, as the range
    // ends at 0x40000.
    for (const Chips *chips : {&first, &second})
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(chips->nor[0]->bytes().data()), image.size()), image);
    QVERIFY(flash.out.contains(a.boardOption().toLatin1() + ": ["));
    QVERIFY(flash.out.contains(b.boardOption().toLatin1() + ": ["));
    QVERIFY(flash.out.trimmed().endsWith("Result: ok (2 boards: 2 ok)"));

    // "simulator" twice is two simulated boards, each dumped into its own file.
    const Run dump = cli({"--board", "simulator", "--json", "--range", "0:0x20000", "nor", "dump",
                          path("d-{board}.bin")});
    // The two boards get the same name from the user, so the program numbers them. In the file
    // name {board} becomes simulator-1 and simulator-2, with a hyphen where the JSON has a colon.
    QCOMPARE(dump.exitCode, 0);
    const QJsonArray boards = dump.json()["boards"].toArray();
    QCOMPARE(boards.size(), 2);
    QCOMPARE(boards[0].toObject()["board"].toString(), QString("simulator:1"));
    QCOMPARE(boards[1].toObject()["board"].toString(), QString("simulator:2"));
    QCOMPARE(QFileInfo(path("d-simulator-1.bin")).size(), 0x20000);
    QCOMPARE(QFileInfo(path("d-simulator-2.bin")).size(), 0x20000);

    // The same board twice is refused before anything is opened.
    const Run twice = cli({"--board", a.boardOption(), "nor", "erase"}, a.boardOption());
    // Status 2 stands for a usage error. Board a still counts one connection afterwards, the one
    // from the flash above, so the refused run never reached it.
    QCOMPARE(twice.exitCode, 2);
    QVERIFY2(twice.err.contains("is named more than once"), twice.err.constData());
    QCOMPARE(a.settledConnections(), 1);

    // Every USB board, when there is none: nothing to run on.
    const Run none = cli({"nor", "erase"}, "usb:all");
    // Status 3 says that no board was found, unlike status 2 for a command that is wrong in
    // itself: usb:all is a valid choice that happens to match nothing.
    QCOMPARE(none.exitCode, 3);
    QVERIFY2(none.err.contains("no board is connected"), none.err.constData());
}

// Runs on the built-in simulated board, whose chips live only as long as the process. That is
// enough here, because the file sizes and names are checked and not the bytes.
void TestCli::dualNandDumpWritesBothFiles()
{
    const Run run = cli({"--preset", DualNand, "--set", "Nand1CustomRange=true", "--set", "Nand1BlockEnd=2",
                         "--set", "Nand2CustomRange=true", "--set", "Nand2BlockStart=5", "--set", "Nand2BlockEnd=6",
                         "--json", "nand", "dump", path("nand.bin")});
    QCOMPARE(run.exitCode, 0);
    // A raw block is 64 pages of 2112 bytes, 135168 bytes in all. NAND ranges include their end
    // block: 0 to 2 are three blocks (405504 bytes) and 5 to 6 are two (270336 bytes).
    const int block = 64 * 2112;
    QCOMPARE(QFileInfo(path("nand.bin")).size(), 3 * block);
    // The second chip's file takes the given name with ".1" added. It holds only the selected
    // blocks, so block 5 is at offset 0 and not at its offset on the chip.
    QCOMPARE(QFileInfo(path("nand.bin.1")).size(), 2 * block);
    const QJsonArray files = run.json()["files"].toArray();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0)["path"].toString(), path("nand.bin"));
    QCOMPARE(files.at(1)["path"].toString(), path("nand.bin.1"));
    QCOMPARE(files.at(1)["size"].toInteger(), 2 * block);
    // The job's byte count covers both files: 3 + 2 = 5 blocks, 675840 bytes.
    QCOMPARE(run.json()["bytes"].toInteger(), 5 * block);
}

// The expected failure is written as text with its keys in alphabetical order, because QJsonObject
// keeps its keys sorted and the compact form prints them that way. A row with the keys in another
// order would not match.
void TestCli::failuresGiveStatusOneAndTheirPlace_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("failure"); // the first failure as compact JSON

    QTest::newRow("NOR block that does not erase")
        << QStringList{"--range", "0:0x60000", "nor", "erase"} << R"({"address":"0x20000","kind":"verify"})";
    QTest::newRow("NAND 2 block that fails to erase")
        << QStringList{"--preset", DualNand, "--set", "Nand2CustomRange=true", "--set", "Nand2BlockEnd=3", "--set",
                       "Nand1=false", "nand", "erase"}
        << R"({"block":2,"chip":2,"kind":"erase"})";
}

// Both faults are present for both rows, but each row's command meets only one of them. The NOR
// chip says nothing about its block, so the failure is found by reading back ("verify"), while the
// NAND chip reports its own ("erase").
void TestCli::failuresGiveStatusOneAndTheirPlace()
{
    QFETCH(QStringList, args);
    QFETCH(QString, failure);
    Chips chips;
    // Block 0x20000 keeps its old bytes through an erase; NAND 2's block 2
    // reports a failed erase.
    const QByteArray old = randomBytes(0x20000, 3);
    // The block needs bytes other than 0xFF. If it were already blank, an ignored erase would
    // leave it looking exactly like a good one.
    chips.nor[0]->setBytes(0x20000, old.constData(), std::uint32_t(old.size()));
    chips.nor[0]->setEraseFault(0x20000, sim::NorChip::EraseFault::Ignore);
    chips.nand[1]->setEraseFails(2);
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    const Run run = cli(QStringList{"--json"} + args, server.boardOption());
    QCOMPARE(run.exitCode, 1);
    const QJsonObject result = run.json();
    QCOMPARE(result["result"].toString(), QString("failed"));
    const QJsonArray failures = result["failures"].toArray();
    // Exactly one failure: the blocks before and after the bad one, inside the same range, must
    // not be reported with it.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(QJsonDocument(failures.at(0).toObject()).toJson(QJsonDocument::Compact), failure.toLatin1());
}

// A shell reports a process ended by a signal as 128 plus the signal's number, and the program
// returns the same values: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and
// gives 129.
void TestCli::stopSignalsCancelLongDump_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

// Interrupts a dump midway and checks the status, the last line and the files left behind. It
// starts the process through startCli because cli() would wait for the end before a signal could
// be sent.
void TestCli::stopSignalsCancelLongDump()
{
    QFETCH(int, signalNumber);
    QFETCH(int, status);
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    // About 4 ms per 4 KiB: the 16 MiB dump would take many seconds.
    server.throttle(4096, std::chrono::milliseconds(4));
    server.start();

    // Two chips of 8 MiB make 4096 pieces of 4 KiB, at 4 ms each about 16 seconds. That leaves
    // ample time for the signal to arrive while the dump is still running.
    QProcess *process =
        startCli({"--nor-size", "8MiB", "--nor-chips", "2", "--set", "NorRegion1BlockCount=64", "nor", "dump",
                  path("long.bin")}, server.boardOption());
    QByteArray out;
    QDeadlineTimer deadline(30000);
    // Waits for the second chunk's line rather than the first. By then the chunk at 0 is complete,
    // so the part file must hold something when the signal comes. Output is gathered piece by
    // piece, as a line may arrive split over two reads.
    while (!out.contains("Dumping address 0x20000") && !deadline.hasExpired()) {
        process->waitForReadyRead(100);
        out += process->readAllStandardOutput();
    }
    QVERIFY2(out.contains("Dumping address 0x20000"), out.constData());
    ::kill(pid_t(process->processId()), signalNumber);
    // Ten seconds is less than the whole dump needs, so the wait also shows that the program stops
    // early instead of finishing its work first.
    QVERIFY(process->waitForFinished(10000));
    out += process->readAllStandardOutput();

    // A process killed by the signal itself would count as a crash here. NormalExit means the
    // program caught the signal, wound up the job and returned the status by itself.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), status);
    QVERIFY2(out.trimmed().endsWith("] Result: canceled"), out.constData());
    // The cancelled dump never takes the chosen name; its part holds whole
    // chunks only, and the program closed it: every chunk it announced,
    // except the one the cancel cut short.
    QVERIFY(!QFileInfo::exists(path("long.bin")));
    // A part is no backup: it gets no manifest.
    QVERIFY(!QFileInfo::exists(path("long.bin.json")));
    QVERIFY(!QFileInfo::exists(path("long.bin.part.json")));
    QVERIFY2(out.contains("Partial dump kept as " + path("long.bin.part").toUtf8()), out.constData());
    const qint64 size = QFileInfo(path("long.bin.part")).size();
    const qint64 announced = out.count("Dumping address");
    QVERIFY(size > 0);
    QVERIFY(size < (16 << 20));
    QCOMPARE(size % 0x20000, 0);
    // Each chunk is 0x20000 bytes and is announced before it is read. With three lines printed the
    // part is 0x60000 bytes long if the third chunk was still written, or 0x40000 if the cancel
    // came first.
    QVERIFY2(size == announced * 0x20000 || size == (announced - 1) * 0x20000,
             qPrintable(QString("%1 bytes, %2 chunks announced").arg(size).arg(announced)));
    delete process;
}

// A reader that goes away (a pipe into head) cancels the job cleanly: the
// board is left between commands, the result still reaches standard error,
// and the partial dump never takes the chosen name.
void TestCli::closedOutputCancelsTheJob()
{
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    // The slow board keeps the dump running long after head has left. On a fast board everything
    // might be written before the pipe is found closed.
    server.throttle(4096, std::chrono::milliseconds(4));
    server.start();

    // The first line is all head takes; the program's status is what bash
    // saw of it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    // Bash is needed for PIPESTATUS: a pipeline's own status is that of head, the last command,
    // which is 0 here. PIPESTATUS[0] is the status of the program at the front, and exit hands it
    // on to QProcess.
    process.start(QStringLiteral("bash"),
                  {"-c", QStringLiteral("\"%1\" --board %2 --nor-size 8MiB --nor-chips 2 --set NorRegion1BlockCount=64 "
                                        "nor dump \"%3\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}")
                             .arg(QStringLiteral(OSTWAND_CLI), server.boardOption(), path("piped.bin"))});
    QVERIFY(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 141 is 128 + 13, the status a shell shows for SIGPIPE. The NormalExit above belongs to bash,
    // so this number is what tells how the program ended.
    QCOMPARE(process.exitCode(), 141);
    QVERIFY2(err.contains("standard output was closed"), err.constData());
    // The result goes to standard error here because standard output has no reader left. QProcess
    // still holds the other end of standard error, which the pipe into head leaves alone.
    QVERIFY2(err.contains("Result: canceled"), err.constData());
    QVERIFY(!QFileInfo::exists(path("piped.bin")));
    QVERIFY(QFileInfo(path("piped.bin.part")).size() % 0x20000 == 0);
}

// The files are named without a folder because the rows are built before init() makes the
// directory the test will use. The test function puts the directory in front of them.
void TestCli::fileAndBoardErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("listening"); // whether a board answers on the socket
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");   // the status line that tells why
    QTest::addColumn<int>("connections");

    QTest::newRow("dump into a folder that is not there")
        << QStringList{"nor", "dump", "missing/x.bin"} << true << 4
        << "missing/x.bin for writing: No such file or directory" << 0;
    QTest::newRow("image that is not there") << QStringList{"nor", "flash", "none.bin"} << true << 4
                                             << "cannot read the image file" << 0;
    QTest::newRow("no board") << QStringList{"nor", "erase"} << false << 3 << "Device not found!" << 0;
}

// Status 4 belongs to files and status 3 to the board. The file errors occur with a board
// listening that is never connected to, which shows that files are checked first.
void TestCli::fileAndBoardErrors()
{
    QFETCH(QStringList, args);
    QFETCH(bool, listening);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(int, connections);
    Chips chips;
    std::unique_ptr<SocketBoardServer> server;
    if (listening) {
        server = std::make_unique<SocketBoardServer>(path("board"), chips.board);
        server->start();
    }
    // Changes the row's own copy of the arguments, hence the reference. Only names ending in .bin
    // are replaced, so the words of the command stay as they are.
    for (QString &arg : args)
        if (arg.endsWith(".bin"))
            arg = path(arg);

    // The board option is put together by hand because one row has no server to ask for it. In
    // that row no socket exists under the path, which is the case being tried.
    const Run run = cli(QStringList{"--json"} + args, QStringLiteral("socket:") + path("board"));
    QCOMPARE(run.exitCode, status);
    const QJsonObject result = run.json();
    QCOMPARE(result["result"].toString(), QString("error"));
    QCOMPARE(result["exit_status"].toInt(), status);
    const QJsonArray lines = result["status"].toArray();
    QVERIFY(!lines.isEmpty());
    // The reason must be the first status line, ahead of whatever the job reports while closing
    // down. The number in the JSON has to agree with the process's exit status as well.
    QVERIFY2(lines.first().toString().contains(line), qPrintable(lines.first().toString()));
    if (server)
        QCOMPARE(server->settledConnections(), connections);
}

// Each row holds one mistake and the part of the message that points at it. The message repeats
// what the user typed, so a change of wording or of a limit in the program has to be carried over
// here.
void TestCli::invalidInputIsRefusedBeforeTheBoard_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // part of the one line on standard error

    QTest::newRow("unknown key") << QStringList{"--set", "NorChips=2", "nor", "erase"} << "unknown key \"NorChips\"";
    QTest::newRow("unknown preset") << QStringList{"--preset", "NOR Foo", "nor", "erase"}
                                    << "no preset is named \"NOR Foo\"";
    QTest::newRow("value that does not parse") << QStringList{"--set", "NorChipCount=two", "nor", "erase"}
                                               << "--set NorChipCount=two: \"two\" is not a number";
    QTest::newRow("boolean that does not parse") << QStringList{"--set", "Verify=yes", "nor", "erase"}
                                                 << "\"yes\" is no boolean";
    QTest::newRow("value outside the field") << QStringList{"--set", "NorChipCount=33", "nor", "erase"}
                                             << "33 is outside 0..32";
    QTest::newRow("range end below start") << QStringList{"--range", "0x40000:0x20000", "nor", "dump", "x.bin"}
                                           << "is not above its start";
    // Blocks are 128 KiB, so a start of 0x20000 selects the block that ends at 0x40000. An end of
    // 0x30000 lies above the start but inside that same block, and is refused with the block's end
    // in the message.
    QTest::newRow("range end inside the start's block")
        << QStringList{"--set", "NorRangeStartEnabled=1", "--set", "NorRangeEndEnabled=1", "--set",
                       "NorRangeStart=0x20000", "--set", "NorRangeEnd=0x30000", "nor", "erase"}
        << "NorRangeEnd=0x30000: the range end 0x30000 lies below the end 0x40000";
    QTest::newRow("byte swap on an 8-bit bus") << QStringList{"--set", "Double=0", "--set", "ByteSwap=1", "nor", "erase"}
                                               << "ByteSwap=1: byte swapping needs the 16-bit bus";
    QTest::newRow("NAND range without custom range")
        << QStringList{"--set", "Nand1=1", "--set", "Nand1BlockStart=1", "nand", "erase"} << "needs Nand1CustomRange";
    QTest::newRow("missing file") << QStringList{"nor", "dump"} << "nor dump: missing FILE";
    QTest::newRow("missing patch output") << QStringList{"patch", "a", "b"} << "patch: missing OUTPUT";
    QTest::newRow("unknown command") << QStringList{"nor", "burn"} << "unknown command \"nor burn\"";
    QTest::newRow("unknown option") << QStringList{"--fast", "nor", "erase"} << "unknown option --fast";
    QTest::newRow("no NAND enabled") << QStringList{"nand", "dump", "x.bin"} << "no NAND chip is enabled";
    // The largest address is 0x7fffff, 23 lines all set; the row tries the next value, 8388608.
    // The data row below does the same for 16 lines with 65536.
    QTest::newRow("address beyond the lines")
        << QStringList{"set-address", "0x800000"}
        << "set-address: \"0x800000\" is too large; the largest value here is 8388607 (0x7fffff)";
    QTest::newRow("data beyond the lines") << QStringList{"set-data", "65536"} << "set-data: \"65536\" is too large";
    QTest::newRow("range with a unit that is none") << QStringList{"--range", "1MB:2M", "nor", "erase"}
                                                    << "--range 1MB:2M: In \"2M\", \"M\" is not a unit";
    // 16777216 TiB is 2^24 times 2^40, which is 2^64 bytes. In 64-bit arithmetic that would wrap
    // to 0, so the size has to be refused while it is being read and not after the multiplication.
    QTest::newRow("range that would wrap") << QStringList{"--range", "0:16777216 TiB", "nor", "erase"}
                                           << "--range 0:16777216 TiB: \"16777216 TiB\" is too large";
    // MB is accepted as a unit of a million, so 16MB is 16000000 bytes. It fails because a chip
    // size must be a power of two, not because the unit is unknown.
    QTest::newRow("chip size in decimal megabytes") << QStringList{"--nor-size", "16MB", "nor", "erase"}
                                                    << "--nor-size 16MB: expected a power of two";
    QTest::newRow("chip size beyond the field") << QStringList{"--nor-size", "32MiB", "nor", "erase"}
                                                << "--nor-size 32MiB: \"32MiB\" is too large";
    QTest::newRow("chip count that is no number") << QStringList{"--nor-chips", "two", "nor", "erase"}
                                                  << "--nor-chips two: \"two\" is not a number";
}

// The server listens so that a connection made too early would be counted. A usage error has to be
// found from the command line alone, before the program opens anything.
void TestCli::invalidInputIsRefusedBeforeTheBoard()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    const Run run = cli(args, server.boardOption());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // One line and no more: the message must neither be repeated nor followed by the help text.
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(server.settledConnections(), 0);
    QVERIFY(!QFile::exists(path("x.bin")));
}

// Shared by tests that need a file before the program runs; the file is flushed and closed when
// the function returns. A failed check in here leaves only this helper: the test is marked as
// failed, but its caller goes on.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Compares a chip with a matching file and then with one that differs in two known places, and
// checks the place, the count and the bit numbers reported.
void TestCli::norVerifyNamesTheDifferingBit()
{
    Chips chips;
    const QByteArray image = randomBytes(0x60000, 11);
    // The image sits at 0x20000 on the chip, the start of the range, so file offset n belongs to
    // address 0x20000 + n. The addresses expected below carry that shift.
    chips.nor[0]->setBytes(0x20000, image.constData(), std::uint32_t(image.size()));
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList range = {"--range", "0x20000:0x80000", "--json", "nor", "verify"};

    writeFile(path("same.bin"), image);
    const Run same = cli(range + QStringList{path("same.bin")}, server.boardOption());
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(same.json()["result"].toString(), QString("ok"));
    const QJsonObject sameResult = same.json();
    QCOMPARE(sameResult["verify"]["blocks_compared"].toInteger(), 3);
    QCOMPARE(sameResult["verify"]["blocks_differing"].toInteger(), 0);
    QCOMPARE(sameResult["files"][0]["sha256"].toString().toLatin1(), sha256(image));

    // One bit of the file flipped, and a whole byte two blocks on.
    QByteArray changed = image;
    // XOR with 0x20 flips bit 5 alone, at address 0x20000 + 0x1234 = 0x21234. The complement on
    // the next line flips all eight bits at 0x60010, which makes two bytes and nine bits in all.
    changed[0x1234] = char(changed.at(0x1234) ^ 0x20);
    changed[0x40010] = char(~changed.at(0x40010));
    writeFile(path("changed.bin"), changed);
    const Run differs = cli(range + QStringList{path("changed.bin")}, server.boardOption());
    QCOMPARE(differs.exitCode, 1);
    const QJsonObject result = differs.json();
    QCOMPARE(result["result"].toString(), QString("failed"));
    QCOMPARE(result["failures"][0]["address"].toString(), QString("0x21234"));
    QCOMPARE(result["failures"][1]["address"].toString(), QString("0x60010"));
    const QJsonObject verify = result["verify"].toObject();
    QCOMPARE(verify["blocks_differing"].toInteger(), 2);
    QCOMPARE(verify["bytes_differing"].toInteger(), 2);
    QCOMPARE(verify["bits_differing"].toInteger(), 9);
    const QJsonObject first = verify["differences"][0].toObject();
    QCOMPARE(first["block"].toString(), QString("0x20000"));
    QCOMPARE(first["first_address"].toString(), QString("0x21234"));
    QCOMPARE(first["bits"].toInteger(), 1);
    QCOMPARE(first["first_bits"].toArray(), QJsonArray{5});
    // "actual" is what the chip holds, so it comes from the untouched image. The cast to quint8
    // keeps a byte of 0x80 or more from being extended to a negative number before it is printed
    // as hex.
    QCOMPARE(first["actual"].toString(), QStringLiteral("0x%1").arg(quint8(image.at(0x1234)), 2, 16, QLatin1Char('0')));
    QCOMPARE(verify["differences"][1]["block"].toString(), QString("0x60000"));
    QCOMPARE(verify["differences"][1]["bits"].toInteger(), 8);
    // Two bits give no hint at a line.
    QVERIFY(!result["warnings"].toArray().contains(QJsonValue("Data line D5 stuck at 1?")));
    QCOMPARE(result["warnings"].toArray().size(), 0);
    // Nothing was written.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(chips.nor[0]->bytes().data()) + 0x20000, image.size()), image);
}

// Follows one dump through its manifest and then through the check command, with the file intact,
// changed, cut short, without a manifest and with a broken one. The last part is a dump that fails
// and leaves no manifest.
void TestCli::dumpManifestAndCheck()
{
    Chips chips;
    const QByteArray image = randomBytes(0x40000, 5);
    chips.nor[0]->setBytes(0x30000, image.constData(), std::uint32_t(image.size()));
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    // A range that starts and ends inside erase blocks: the manifest names
    // the parts of the blocks the file holds.
    const Run dump = cli({"--range", "0x30000:0x70000", "--json", "nor", "dump", path("d.bin")}, server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    QFile manifestFile(path("d.bin.json"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    manifestFile.close();
    QCOMPARE(manifest["schema"].toInt(), 1);
    QCOMPARE(manifest["operation"].toString(), QString("nor-dump"));
    // Which board made the dump: the one given with --board.
    QCOMPARE(manifest["board"].toString(), QStringLiteral("socket:") + path("board"));
    QCOMPARE(manifest["file"].toString(), QString("d.bin"));
    QCOMPARE(manifest["size"].toInteger(), 0x40000);
    QCOMPARE(manifest["sha256"].toString().toLatin1(), sha256(image));
    QCOMPARE(manifest["job"]["range_start"].toString(), QString("0x30000"));
    QVERIFY(QDateTime::fromString(manifest["time_utc"].toString(), Qt::ISODate).isValid());
    // What the chips said of themselves when the layout was compared: both
    // chips of the board, by autoselect codes and CFI table.
    const QJsonArray identified = manifest["chip"]["identification"].toArray();
    // One entry for each NOR chip that answered. The board has two, though the dumped range lies
    // wholly in the first.
    QCOMPARE(identified.size(), 2);
    QCOMPARE(identified[0]["manufacturer"].toString(), QString("0x01"));
    QCOMPARE(identified[0]["device"].toArray(), (QJsonArray{"0x227E", "0x2221", "0x2201"}));
    QCOMPARE(identified[0]["device_size"].toInteger(), 8 << 20);
    QCOMPARE(identified[0]["regions"].toArray(), (QJsonArray{QJsonObject{{"block_size", 0x20000}, {"blocks", 64}}}));
    QVERIFY(identified[0]["word_program_us"].toInteger() > 0);
    QCOMPARE(manifest["outcome"].toString(), QString("completed"));
    QCOMPARE(manifest["bad_blocks"].toArray(), QJsonArray());
    const QJsonArray blocks = manifest["blocks"].toArray();
    QCOMPARE(blocks.size(), 3);
    // The range 0x30000 to 0x70000 touches three blocks of 0x20000: the upper half of the first,
    // the whole of the block at 0x40000 and the lower half of the third. That gives lengths of
    // 0x10000, 0x20000 and 0x10000 at offsets 0, 0x10000 and 0x30000.
    const int offsets[] = {0, 0x10000, 0x30000};
    const int sizes[] = {0x10000, 0x20000, 0x10000};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(blocks[i]["offset"].toInteger(), offsets[i]);
        QCOMPARE(blocks[i]["size"].toInteger(), sizes[i]);
        QCOMPARE(blocks[i]["sha256"].toString().toLatin1(), sha256(image.mid(offsets[i], sizes[i])));
    }
    QCOMPARE(blocks[1]["address"].toString(), QString("0x40000"));

    const Run same = cli({"check", path("d.bin")}, QString());
    // The check names no board. It works from the dump and the manifest beside it, so it can be
    // done later without the chips.
    QCOMPARE(same.exitCode, 0);

    // One byte changed in the second block.
    QFile file(path("d.bin"));
    // ReadWrite keeps the contents; opening for writing alone would empty the file first.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Offset 0x12345 lies between 0x10000 and 0x30000, the second entry. The failure is therefore
    // reported at chip address 0x40000 and file offset 0x10000, where the entry starts, and not at
    // the changed byte.
    file.seek(0x12345);
    file.write("x");
    file.close();
    const Run changed = cli({"--json", "check", path("d.bin")}, QString());
    QCOMPARE(changed.exitCode, 1);
    const QJsonArray failures = changed.json()["failures"].toArray();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0]["address"].toString(), QString("0x40000"));
    QCOMPARE(failures[0]["offset"].toInteger(), 0x10000);

    // A file cut short: its last block is missing.
    QVERIFY(QFile::resize(path("d.bin"), 0x30000));
    const Run shorter = cli({"--json", "check", path("d.bin")}, QString());
    QCOMPARE(shorter.exitCode, 1);
    const QJsonObject shorterResult = shorter.json();
    QCOMPARE(shorterResult["check"]["size"].toInteger(), 0x30000);
    // The byte changed earlier is still in the file, so the second entry fails again beside the
    // third, which starts at 0x30000 and is missing altogether.
    QCOMPARE(shorterResult["failures"].toArray().size(), 2);

    // No manifest, or one that is not a manifest: unreadable.
    QCOMPARE(cli({"check", path("none.bin")}, QString()).exitCode, 4);
    // The JSON breaks off in the middle of a list and cannot be parsed. Status 4 separates a
    // manifest that cannot be used from status 1, a file that does not match it.
    writeFile(path("d.bin.json"), "{\"schema\": 1, \"blocks\": [");
    QCOMPARE(cli({"check", path("d.bin")}, QString()).exitCode, 4);

    // A dump that failed (a chunk read differently twice) keeps its part and
    // gets no manifest.
    chips.nor[0]->setUnstable(0x50000, 16);
    const Run failed = cli({"--range", "0x30000:0x70000", "--set", "Verify=true", "nor", "dump", path("u.bin")},
                           server.boardOption());
    // With Verify on, each chunk is read twice, and 0x50000 lies in the range. The two reads
    // disagree there, so the dump ends as failed and its file keeps the .part name.
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(QFileInfo::exists(path("u.bin.part")));
    QVERIFY(!QFileInfo::exists(path("u.bin.json")));
    QVERIFY(!QFileInfo::exists(path("u.bin.part.json")));
}

// Dumps four blocks of NAND 1, one of them marked bad, and compares them with the chip. It then
// edits the file to show that verify sets the marked block apart while the check command does not.
void TestCli::nandVerifyAndManifest()
{
    Chips chips;
    const int block = 64 * 2112;
    // The first spare byte of page 0 is at 2048 and that of page 1 at 2112 + 2048 = 4160. A random
    // value there would read as a bad-block mark, and verify would leave out the very block this
    // test changes.
    QByteArray data = randomBytes(block, 9);
    // Random bytes, but the marker's place of the first two pages' spare
    // areas reads "good".
    data[2048] = char(0xFF);
    data[2112 + 2048] = char(0xFF);
    chips.nand[0]->fillBlock(1, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(block));
    // Block 2 carries the maker's mark: byte 0 of the first page's spare area.
    const std::uint8_t mark[2049] = {};
    // The 2049 zeros cover the 2048 data bytes of the first page and one byte more, the first of
    // its spare area. That last byte is what makes the block count as marked.
    chips.nand[0]->fillBlock(2, mark, sizeof mark);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = nand1FirstFourBlocks;

    const Run dump = cli(nand1 + QStringList{"nand", "dump", path("n.bin")}, server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    QFile manifestFile(path("n.bin.json"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    QCOMPARE(manifest["operation"].toString(), QString("nand-dump"));
    QCOMPARE(manifest["chip"]["page_size"].toInteger(), 2112);
    QCOMPARE(manifest["chip"]["identification"]["answered"].toBool(), true);
    QCOMPARE(manifest["chip"]["identification"]["manufacturer"].toString(),
             manifest["chip"]["identification"]["id"][0].toString());
    QCOMPARE(manifest["job"]["raw"].toBool(), true);
    const QJsonArray blocks = manifest["blocks"].toArray();
    QCOMPARE(blocks.size(), 4);
    QCOMPARE(blocks[1]["chip"].toInteger(), 1);
    QCOMPARE(blocks[1]["block"].toInteger(), 1);
    QCOMPARE(blocks[1]["offset"].toInteger(), block);
    // The digest covers the whole raw block, data and spare areas together, so it equals the
    // digest of the bytes put on the chip.
    QCOMPARE(blocks[1]["sha256"].toString().toLatin1(), sha256(data));
    QCOMPARE(cli({"check", path("n.bin")}, QString()).exitCode, 0);

    const Run same = cli(nand1 + QStringList{"nand", "verify", path("n.bin")}, server.boardOption());
    QCOMPARE(same.exitCode, 0);
    const QJsonObject sameResult = same.json();
    // Four blocks are in the range but three are compared; block 2 goes to the list of bad blocks
    // instead. The counts add up to the range.
    QCOMPARE(sameResult["verify"]["blocks_compared"].toInteger(), 3);
    QCOMPARE(sameResult["verify"]["bad_blocks"].toArray(), (QJsonArray{QJsonObject{{"chip", 1}, {"block", 2}}}));

    // One byte of block 1 changed in the file: block 1 differs, and the
    // marked block stays apart however its bytes compare.
    QFile file(path("n.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(block + 100);
    // 0x81 has bits 7 and 0 set, so exactly those two differ, and they are listed with the lowest
    // first. The offset of 100 in the report counts from the start of block 1, not of the file.
    file.write(QByteArray(1, char(data.at(100) ^ 0x81)));
    // 5000 bytes into block 2, the marked one. Verify must not report this byte as a difference.
    file.seek(2 * block + 5000);
    file.write("x");
    file.close();
    const Run differs = cli(nand1 + QStringList{"nand", "verify", path("n.bin")}, server.boardOption());
    QCOMPARE(differs.exitCode, 1);
    const QJsonObject result = differs.json();
    QCOMPARE(result["failures"].toArray(), (QJsonArray{QJsonObject{{"chip", 1}, {"block", 1}, {"kind", "verify"}}}));
    const QJsonObject difference = result["verify"]["differences"][0].toObject();
    QCOMPARE(difference["first_offset"].toInteger(), 100);
    QCOMPARE(difference["bits"].toInteger(), 2);
    QCOMPARE(difference["first_bits"].toArray(), (QJsonArray{0, 7}));
    QCOMPARE(result["verify"]["bad_blocks"].toArray().size(), 1);
    // The file no longer matches its manifest in blocks 1 and 2.
    const Run checked = cli({"--json", "check", path("n.bin")}, QString());
    QCOMPARE(checked.exitCode, 1);
    // Check knows only the file and its digests. The marked block has a digest like the others, so
    // the change in it counts as well, which makes two failures where verify found one.
    QCOMPARE(checked.json()["failures"].toArray().size(), 2);
}

// A line that is stuck makes the same bit wrong all over the chip. The pattern of differences, not
// their number alone, lets the program name the line.
void TestCli::stuckDataLineIsHinted()
{
    Chips chips;
    const QByteArray image = randomBytes(0x40000, 13);
    chips.nor[0]->setBytes(0, image.constData(), std::uint32_t(image.size()));
    // D11 held high: bit 3 of every odd byte on the 16-bit bus reads 1.
    chips.board->setStuckDataLines(1u << 11, 0xFFFF);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    writeFile(path("good.bin"), image);

    const Run run = cli({"--range", "0:0x40000", "--json", "nor", "verify", path("good.bin")}, server.boardOption());
    QCOMPARE(run.exitCode, 1);
    const QJsonObject result = run.json();
    const QJsonArray warnings = result["warnings"].toArray();
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(warnings[0].toString(), QString("Data line D11 stuck at 1?"));
    QVERIFY(warnings[1].toString().contains("self-test"));
    QCOMPARE(result["verify"]["blocks_differing"].toInteger(), 2);
    // The range has 0x20000 odd bytes. In random data about half of them have bit 3 clear, so some
    // 0x10000 bits differ. The limit is half of that, far from both chance and zero.
    QVERIFY(result["verify"]["bits_differing"].toInteger() > 0x8000);
}

// A file that cannot be opened gives an empty array instead of an error, so the comparison with
// the expected bytes fails at the caller's own line.
QByteArray readAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing or broken file gives an empty object. Checks for a filled-in field then fail, which is
// how the tests notice that a manifest was not written.
QJsonObject readJson(const QString &name)
{
    return QJsonDocument::fromJson(readAll(name)).object();
}

// The warnings of a run but the one that compares the job's layout with the
// chips' (the tests' chips are larger than the default layout).
QStringList ownWarnings(const QJsonObject &result)
{
    // The layout warning depends on the simulated chips and the default settings, not on the
    // behaviour under test. Removing it here lets the callers compare whole lists and so notice a
    // warning they did not expect.
    QStringList warnings;
    for (const QJsonValue &warning : result["warnings"].toArray())
        if (!warning.toString().startsWith("NOR: the chips describe a layout"))
            warnings << warning.toString();
    return warnings;
}

// A flash leaves IMAGE.json beside its image: what went to the chip, from
// which board and chip, and the digests `check` compares the image with.
// The manifest is never worth a failed flash, nor a file of the user's.
void TestCli::norFlashManifestBesideTheImage()
{
    // The test flashes the same image several times and changes only what stands at the manifest's
    // place: nothing, a file of the user's, a folder blocking the write, and finally no place at
    // all.
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    // Two and a half blocks for a range of two: the chip takes the first
    // two, the file keeps its end.
    const QByteArray image = randomBytes(0x50000, 21);
    writeFile(path("img.bin"), image);
    // Without --truncate the image of 0x50000 bytes would be refused, as the range takes only
    // 0x40000. The blocks are expected to stop where the range does.
    const QStringList flash = {"--range", "0:0x40000", "--truncate", "--json", "nor", "flash", path("img.bin")};

    const Run run = cli(flash, server.boardOption());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ownWarnings(run.json()).filter("manifest"), QStringList());
    const QJsonObject manifest = readJson(path("img.bin.json"));
    QCOMPARE(manifest["schema"].toInt(), 1);
    QCOMPARE(manifest["operation"].toString(), QString("nor-flash"));
    QCOMPARE(manifest["outcome"].toString(), QString("completed"));
    QCOMPARE(manifest["board"].toString(), QStringLiteral("socket:") + path("board"));
    QCOMPARE(manifest["file"].toString(), QString("img.bin"));
    QCOMPARE(manifest["size"].toInteger(), image.size());
    QCOMPARE(manifest["sha256"].toString().toLatin1(), sha256(image));
    // The manifest has two digests: one of the whole file, which identifies it on disk, and one of
    // the first 0x40000 bytes, which is what the chip received.
    QCOMPARE(manifest["to_chip"]["size"].toInteger(), 0x40000);
    QCOMPARE(manifest["to_chip"]["sha256"].toString().toLatin1(), sha256(image.left(0x40000)));
    QCOMPARE(manifest["to_chip"]["crc32"].toString(),
             run.json()["files"][0]["to_chip"]["crc32"].toString());
    QCOMPARE(manifest["job"]["range_end"].toString(), QString("0x40000"));
    QCOMPARE(manifest["job"]["differential"].toBool(), true); // the default
    QCOMPARE(manifest["chip"]["identification"][0]["manufacturer_name"].toString(), QString("AMD/Spansion"));
    const QJsonArray blocks = manifest["blocks"].toArray();
    // Only the two blocks that were flashed are listed. The half block after them is covered by
    // the digest of the whole file alone.
    QCOMPARE(blocks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(blocks[i]["address"].toString(), QStringLiteral("0x%1").arg(i * 0x20000, 0, 16));
        QCOMPARE(blocks[i]["offset"].toInteger(), i * 0x20000);
        QCOMPARE(blocks[i]["sha256"].toString().toLatin1(), sha256(image.mid(i * 0x20000, 0x20000)));
    }
    QCOMPARE(cli({"check", path("img.bin")}, QString()).exitCode, 0);

    // A file of the user's own under that name stays as it is.
    const QByteArray mine = "{\"notes\": \"the board's serial numbers\"}";
    writeFile(path("img.bin.json"), mine);
    // The name is taken by valid JSON that lacks a manifest's fields. The flash must still
    // succeed, and a warning takes the place of overwriting the file.
    const Run kept = cli(flash, server.boardOption());
    QCOMPARE(kept.exitCode, 0);
    QCOMPARE(ownWarnings(kept.json()).filter("manifest"),
             QStringList{path("img.bin.json") + " is not a manifest written by this program: it was left as it is, "
                                                "and no manifest was written"});
    QCOMPARE(readAll(path("img.bin.json")), mine);

    // A manifest that cannot be written is a warning beside a good flash.
    QVERIFY(QFile::remove(path("img.bin.json")));
    // The manifest is first written under a .part name, and a folder of that name cannot be opened
    // as a file. The user's file from the step before had to go, or its warning would have come
    // instead.
    QVERIFY(QDir(dir->path()).mkdir("img.bin.json.part"));
    const Run unwritable = cli(flash, server.boardOption());
    QCOMPARE(unwritable.exitCode, 0);
    QCOMPARE(unwritable.json()["result"].toString(), QString("ok"));
    QCOMPARE(ownWarnings(unwritable.json()).filter("Failed to write the manifest").size(), 1);
    QVERIFY(!QFileInfo::exists(path("img.bin.json")));

    // An image from standard input has no place beside it: none, and the
    // run says so.
    const Run streamed = cli({"--range", "0:0x40000", "--json", "nor", "flash", "-"}, server.boardOption(), QString(),
                             image.left(0x40000));
    QCOMPARE(streamed.exitCode, 0);
    // Reported as a status line and not as a warning: leaving the manifest out is the expected
    // outcome for standard input. The list of warnings must therefore be empty below.
    QVERIFY(streamed.json()["status"].toArray().contains(
        QJsonValue("No manifest is written: the image came from standard input")));
    QCOMPARE(ownWarnings(streamed.json()), QStringList());
}

// Each chip's image gets its own manifest, with its own chip's ID bytes and
// the blocks found bad on that chip alone; a flash that failed records what
// it sent, and says it failed.
void TestCli::nandFlashManifestsKeepEachChipsBadBlocks()
{
    // Flashes both NAND chips with images of different length while one block of NAND 2 fails. It
    // then checks that each manifest describes its own chip and that the failure reaches both.
    Chips chips;
    chips.nand[1]->setEraseFails(2);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const int block = 64 * 2112;
    const QByteArray image1 = randomBytes(4 * block, 31);
    // The last 100 bytes fall into block 3, so the second image still touches four blocks. Its
    // manifest must end with an entry of 100 bytes, not one padded to a full block.
    const QByteArray image2 = randomBytes(3 * block + 100, 32); // ends inside block 3
    writeFile(path("n.bin"), image1);
    writeFile(path("n.bin.1"), image2);

    const Run run = cli({"--preset", DualNand, "--set", "Nand1CustomRange=true", "--set", "Nand1BlockEnd=3", "--set",
                         "Nand2CustomRange=true", "--set", "Nand2BlockEnd=3", "--json", "nand", "flash", path("n.bin")},
                        server.boardOption());
    QCOMPARE(run.exitCode, 1);
    const QJsonObject first = readJson(path("n.bin.json"));
    const QJsonObject second = readJson(path("n.bin.1.json"));
    QCOMPARE(first["operation"].toString(), QString("nand-flash"));
    // The outcome belongs to the job as a whole, so it reads "failed" for NAND 1 too, although
    // that chip took its image without a bad block.
    QCOMPARE(first["outcome"].toString(), QString("failed"));
    QCOMPARE(first["bad_blocks"].toArray(), QJsonArray());
    QCOMPARE(second["bad_blocks"].toArray(), QJsonArray{2});
    QCOMPARE(first["chip"]["nand"].toInt(), 1);
    QCOMPARE(second["chip"]["nand"].toInt(), 2);
    for (const QJsonObject &manifest : {first, second}) {
        QCOMPARE(manifest["chip"]["identification"]["answered"].toBool(), true);
        QVERIFY(manifest["chip"]["identification"]["id"].toArray().size() >= 5);
    }
    QCOMPARE(first["sha256"].toString().toLatin1(), sha256(image1));
    QCOMPARE(second["file"].toString(), QString("n.bin.1"));
    const QJsonArray blocks = second["blocks"].toArray();
    QCOMPARE(blocks.size(), 4);
    QCOMPARE(blocks[3]["chip"].toInt(), 2);
    QCOMPARE(blocks[3]["block"].toInt(), 3);
    QCOMPARE(blocks[3]["size"].toInt(), 100);
    QCOMPARE(blocks[3]["sha256"].toString().toLatin1(), sha256(image2.mid(3 * block)));
    // Status 0 although the flash failed: the check compares the image with the digests of what
    // was sent, and says nothing about what the chip kept.
    QCOMPARE(cli({"check", path("n.bin.1")}, QString()).exitCode, 0);
}

// A weak cell that flips now and then: the dump keeps what most reads gave,
// lists the bit with how often it changed, and the manifest keeps the list.
void TestCli::repeatedReadsFindUnstableBits()
{
    Chips chips;
    const QByteArray image = randomBytes(0x60000, 17);
    chips.nor[0]->setBytes(0, image.constData(), std::uint32_t(image.size()));
    // The mask 0x08 is bit 3 and 0.3 the chance of a flip on a read. The cell lies at 0x21235, in
    // the second of the range's three chunks, so the chunks on either side serve as stable
    // neighbours.
    chips.nor[0]->setWeakBits(0x21235, 0x08, 0.3);
    // With a fixed seed the flips come in the same order on every run. Without it the cell might
    // hold still through all three reads, or might lose the majority.
    chips.nor[0]->seedWeakBits(7);
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    const Run dump = cli({"--range", "0:0x60000", "--reads", "3", "--json", "nor", "dump", path("d.bin")},
                         server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    QCOMPARE(readAll(path("d.bin")), image);
    const QJsonObject result = dump.json();
    const QJsonObject stability = result["stability"].toObject();
    QCOMPARE(stability["reads"].toInt(), 3);
    QCOMPARE(stability["stable"].toBool(), false);
    // Counts the chunks of the range, 0x60000 / 0x20000 = 3, and not how often they were read.
    QCOMPARE(stability["chunks_read"].toInt(), 3);
    QCOMPARE(stability["unstable_chunks"].toInt(), 1);
    const QJsonObject chunk = stability["unstable"][0].toObject();
    const QJsonObject firstBit = chunk["bits"][0].toObject();
    QCOMPARE(chunk["address"].toString(), QString("0x20000"));
    QCOMPARE(chunk["every_read_differed"].toBool(), false);
    QCOMPARE(chunk["bits"].toArray().size(), 1);
    QCOMPARE(firstBit["address"].toString(), QString("0x21235"));
    QCOMPARE(firstBit["bit"].toInt(), 3);
    QVERIFY(firstBit["changes"].toInt() >= 1);
    // A chunk whose first three reads disagree is read again until a majority can be trusted more,
    // so its own count exceeds 3. The other chunks add nothing, which makes the job's extra reads
    // equal to this chunk's surplus.
    QVERIFY(chunk["reads"].toInt() > 3);
    // Only the unstable chunk was read again.
    QCOMPARE(stability["extra_reads"].toInt(), chunk["reads"].toInt() - 3);
    const QStringList warnings = ownWarnings(result);
    QVERIFY(warnings.value(0).startsWith("1 of 3 chunks read differently over 3 reads"));
    // One cell names no line.
    QCOMPARE(warnings.size(), 1);

    const QJsonObject manifest = readJson(path("d.bin.json"));
    QCOMPARE(manifest["reads"].toInt(), 3);
    QCOMPARE(manifest["job"]["reads"].toInt(), 3);
    // The same list stands in the result and in the manifest. Someone who finds the dump later can
    // still see which bits were doubtful.
    QCOMPARE(manifest["unstable"].toArray(), stability["unstable"].toArray());

    // Verify reads as often, and compares the majority with the file.
    chips.nor[0]->seedWeakBits(2);
    writeFile(path("same.bin"), image);
    const Run verify = cli({"--range", "0:0x60000", "--reads", "3", "--json", "nor", "verify", path("same.bin")},
                           server.boardOption());
    // Status 0 although the cell is still weak: the majority of the reads matches the file. The
    // bit is reported under stability and does not turn into a difference.
    QCOMPARE(verify.exitCode, 0);
    const QJsonObject verified = verify.json()["stability"].toObject()["unstable"][0].toObject();
    QCOMPARE(verified["bits"][0].toObject()["address"].toString(), QString("0x21235"));

    // Reads out of range are refused before the board.
    const Run refused = cli({"--reads", "10", "nor", "dump", path("x.bin")}, server.boardOption());
    // A count of 10 is outside the range that --reads accepts, which makes it a usage error like
    // the rows of invalidInputIsRefusedBeforeTheBoard.
    QCOMPARE(refused.exitCode, 2);
}

// Read three times, a sound chip says so, and costs three reads, no more.
void TestCli::stableChipReadThreeTimes()
{
    // Counts the read cycles of the simulated board to show what repeated reading costs. The count
    // runs on from one run to the next, so each measurement is a difference from a value taken
    // just before.
    Chips chips;
    const QByteArray image = randomBytes(0x40000, 19);
    chips.nor[0]->setBytes(0, image.constData(), std::uint32_t(image.size()));
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    // The layout check before the dump reads the chips' CFI tables: a dump
    // with one read shows its cost, which repeated reads do not repeat.
    std::uint64_t before = chips.board->readCyclesRun();
    QCOMPARE(cli({"--range", "0:0x40000", "--reads", "1", "nor", "dump", path("once.bin")}, server.boardOption())
                 .exitCode,
             0);
    // The range holds 0x40000 / 2 = 0x20000 words. A dump with --reads 1 still reads each chunk a
    // second time for Verify, so 0x40000 cycles belong to the data, and what is left over is the
    // cost of the layout check.
    const std::uint64_t layoutCheck = chips.board->readCyclesRun() - before - 0x40000 / 2 * 2;
    // Taken again so that the first dump does not count. Once the layout check is subtracted,
    // three reads must come to 3 × 0x20000 = 0x60000 cycles, with no fourth read for Verify.
    before = chips.board->readCyclesRun();
    const Run dump = cli({"--range", "0:0x40000", "--reads", "3", "--json", "nor", "dump", path("d.bin")},
                         server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    QCOMPARE(readAll(path("d.bin")), image);
    const QJsonObject result = dump.json();
    QCOMPARE(result["stability"]["stable"].toBool(), true);
    QCOMPARE(result["stability"]["extra_reads"].toInt(), 0);
    QVERIFY(result["status"].toArray().contains(QJsonValue("Stable over 3 reads")));
    QCOMPARE(ownWarnings(result).size(), 0);
    // 16-bit words: three reads of the range, the Verify re-read replaced.
    QCOMPARE(chips.board->readCyclesRun() - before - layoutCheck, std::uint64_t(3 * 0x40000 / 2));
    QCOMPARE(readJson(path("d.bin.json"))["unstable"].toArray().size(), 0);
}

// Writes five bytes to an otherwise erased chip and checks which blocks are reported, with the
// first byte that is not 0xFF and how many there are.
void TestCli::norBlankCheck()
{
    Chips chips;
    chips.nor[0]->fill(0xFF);
    const std::uint8_t one = 0x12;
    // One byte inside the block at 0x20000 and, two lines on, four at the very start of the block
    // at 0x60000. The first shows that a report carries the byte's address and not the block's;
    // the second shows the two coinciding.
    chips.nor[0]->setBytes(0x20010, &one, 1);
    const std::uint8_t four[4] = {0, 1, 2, 3};
    chips.nor[0]->setBytes(0x60000, four, 4);
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    const Run written = cli({"--range", "0:0x80000", "--json", "nor", "blank"}, server.boardOption());
    QCOMPARE(written.exitCode, 1);
    const QJsonObject result = written.json();
    QCOMPARE(result["result"].toString(), QString("failed"));
    QCOMPARE(result["failures"].toArray(),
             (QJsonArray{QJsonObject{{"address", "0x20010"}, {"kind", "not-blank"}},
                         QJsonObject{{"address", "0x60000"}, {"kind", "not-blank"}}}));
    const QJsonObject blank = result["blank"].toObject();
    QCOMPARE(blank["blocks_checked"].toInt(), 4);
    // The range covers blocks 0, 0x20000, 0x40000 and 0x60000. Two of them are blank, and the
    // other two make the status 1.
    QCOMPARE(blank["blank_blocks"].toInt(), 2);
    QCOMPARE(blank["not_blank"][0].toObject(),
             (QJsonObject{{"block", "0x20000"}, {"first_address", "0x20010"}, {"value", "0x12"}, {"bytes", 1}}));
    QCOMPARE(blank["not_blank"][1].toObject(),
             (QJsonObject{{"block", "0x60000"}, {"first_address", "0x60000"}, {"value", "0x00"}, {"bytes", 4}}));
    QVERIFY(result["status"].toArray().contains(QJsonValue("2 of 4 blocks blank")));

    const Run erased = cli({"--range", "0x80000:0x100000", "nor", "blank"}, server.boardOption());
    // Another part of the same chip passes, so only the blocks in the range decide the status.
    QCOMPARE(erased.exitCode, 0);
    QVERIFY(erased.out.contains("] 4 of 4 blocks blank\n"));
    // Nothing was written.
    QCOMPARE(chips.nor[0]->bytes()[0x20010], one);
}

void TestCli::nandBlankCheckPerPage()
{
    // Runs the same blank check with and without the spare areas. The two runs find different
    // things on the same chip, as marks and some written bytes exist only in the spare areas.
    Chips chips;
    const int page = 2112;
    // Block 1: erased but for a byte in page 3's spare area and one in page 9.
    QByteArray data(64 * page, char(0xFF));
    // Byte 2050 of the page is past the 2048 data bytes and so lies in the spare area. Byte 7 of
    // page 9, on the next line, is ordinary data and is found in both runs.
    data[3 * page + 2050] = char(0x00);
    data[9 * page + 7] = char(0x5A);
    chips.nand[0]->fillBlock(1, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    // Block 2 carries the maker's mark.
    const std::uint8_t mark[2049] = {};
    chips.nand[0]->fillBlock(2, mark, sizeof mark);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = nand1FirstFourBlocks;

    const Run raw = cli(nand1 + QStringList{"nand", "blank"}, server.boardOption());
    QCOMPARE(raw.exitCode, 1);
    const QJsonObject result = raw.json();
    QCOMPARE(result["failures"].toArray(), (QJsonArray{QJsonObject{{"chip", 1}, {"block", 1}, {"kind", "not-blank"}}}));
    const QJsonObject blank = result["blank"].toObject();
    // Three of the four blocks count as checked, as the marked one is set apart. Blocks 0 and 3
    // are blank and block 1 is not.
    QCOMPARE(blank["blocks_checked"].toInt(), 3);
    QCOMPARE(blank["blank_blocks"].toInt(), 2);
    QCOMPARE(blank["bad_blocks"].toArray(), (QJsonArray{QJsonObject{{"chip", 1}, {"block", 2}}}));
    QCOMPARE(blank["not_blank"].toArray(),
             (QJsonArray{QJsonObject{{"chip", 1}, {"block", 1}, {"page", 3}, {"first_offset", 2050}, {"value", "0x00"}, {"bytes", 1}},
                         QJsonObject{{"chip", 1}, {"block", 1}, {"page", 9}, {"first_offset", 7}, {"value", "0x5a"}, {"bytes", 1}}}));

    // Without Raw the spare area is not read: only page 9 is written, and
    // the marked block is just a written block.
    const Run plain = cli(nand1 + QStringList{"--set", "Nand1Raw=false", "nand", "blank"}, server.boardOption());
    QCOMPARE(plain.exitCode, 1);
    const QJsonObject plainBlank = plain.json()["blank"].toObject();
    // Page 3 has dropped out, since its only written byte is no longer read. Block 2 has come in:
    // its mark is not seen, but the zeros in its first page's data are.
    QCOMPARE(plainBlank["not_blank"].toArray().size(), 2);
    QCOMPARE(plainBlank["not_blank"][0].toObject()["page"].toInt(), 9);
    QCOMPARE(plainBlank["not_blank"][1].toObject()["block"].toInt(), 2);
    QCOMPARE(plainBlank["bad_blocks"].toArray().size(), 0);
}

void TestCli::nandScanListsMarkedBlocksPerChip()
{
    // The marks sit on the first and the last block of a chip as well as in the middle, so a scan
    // that is off by one at either end would be noticed.
    Chips chips;
    chips.nand[0]->setFactoryBad(7);
    chips.nand[0]->setFactoryBad(1023);
    chips.nand[1]->setFactoryBad(0);
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    const Run both = cli({"--preset", DualNand, "--json", "nand", "scan"}, server.boardOption());
    // Finding marks is the purpose of a scan and not a failure, so the status is 0 and the list of
    // failures stays empty.
    QCOMPARE(both.exitCode, 0);
    const QJsonObject result = both.json();
    QCOMPARE(result["result"].toString(), QString("ok"));
    QCOMPARE(result["chips"].toArray(),
             (QJsonArray{QJsonObject{{"chip", 1}, {"blocks_scanned", 1024}, {"bad_blocks", QJsonArray{7, 1023}}},
                         QJsonObject{{"chip", 2}, {"blocks_scanned", 1024}, {"bad_blocks", QJsonArray{0}}}}));
    QCOMPARE(result["failures"].toArray().size(), 0);
    // A bad-block mark can be lost for good when its block is erased, so a scan must send neither
    // an erase nor a program command.
    QCOMPARE(chips.nand[0]->eraseCommands() + chips.nand[0]->programCommands(), 0u);

    const Run text = cli({"--preset", DualNand, "--set", "Nand2=false", "nand", "scan"}, server.boardOption());
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains("Block 7@NAND 1 carries a bad-block mark"), text.out.constData());
    QVERIFY(text.out.contains("NAND 1: 2 of 1024 blocks carry a bad-block mark"));
}

// --skip-bad-blocks: the marked block is 0xFF in the dump, every other block
// at its own offset, and the manifest lists it.
void TestCli::nandSkipBadBlocksKeepsOffsets()
{
    // Fills blocks 0 to 3 with data first and marks block 1 afterwards. The marked block then
    // holds bytes other than 0xFF, which is what tells skipping it from reading it.
    Chips chips;
    sim::fillWithHammingEcc(*chips.nand[0], 0, 4, 3);
    chips.nand[0]->setFactoryBad(1);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QString file = path("skipped.bin");
    const Run run = cli({"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true", "--set",
                         "Nand1BlockEnd=3", "--skip-bad-blocks", "--json", "nand", "dump", file},
                        server.boardOption());
    QCOMPARE(run.exitCode, 0);
    QFile dump(file);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray bytes = dump.readAll();
    const int blockSize = 64 * 2112;
    // Skipping does not shorten the file: four blocks of 135168 bytes are 540672 bytes, with 0xFF
    // where block 1 would be. Blocks 2 and 3 keep the offsets they have on the chip.
    QCOMPARE(bytes.size(), 4 * blockSize);
    QCOMPARE(bytes.mid(blockSize, blockSize), QByteArray(blockSize, char(0xFF)));
    for (int b : {0, 2, 3}) {
        const std::vector<std::uint8_t> block = chips.nand[0]->block(std::uint32_t(b));
        QCOMPARE(bytes.mid(b * blockSize, blockSize),
                 QByteArray(reinterpret_cast<const char *>(block.data()), blockSize));
    }
    QFile manifest(file + ".json");
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(manifest.readAll()).object()["bad_blocks"].toArray(), (QJsonArray{1}));
    // Without the option the preset's "NandSkipBadBlocks" is off: the block is read.
    const Run plain = cli({"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true", "--set",
                           "Nand1BlockEnd=3", "nand", "dump", path("plain.bin")},
                          server.boardOption());
    QCOMPARE(plain.exitCode, 0);
    QFile plainDump(path("plain.bin"));
    QVERIFY(plainDump.open(QIODevice::ReadOnly));
    // The block must not be all 0xFF here. This also confirms that the 0xFF found above came from
    // the option and not from an empty block.
    QVERIFY(plainDump.readAll().mid(blockSize, blockSize) != QByteArray(blockSize, char(0xFF)));
}

// A raw dump of blocks with Linux's software ECC: a flipped data bit and a
// flipped code bit are corrected, two bits in one 256-byte step are not, an
// erased block is clean. Verify with --ecc hamming passes what the ECC
// corrects and still fails what it cannot.
// Data made into raw pages with Linux's BCH, flashed, worn and dumped comes
// back out as the data, the layout found by itself; a step past the code's
// strength is named and fails the extraction.
void TestCli::nandImagesThroughBchLayouts()
{
    // The way of the data is encode, flash, bit flips on the chip, dump and extract, with a check
    // of the dump at the end. The encoding and extracting runs touch only files, so they need no
    // server.
    Chips chips;
    sim::NandChip &chip = *chips.nand[0];
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = {"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true",
                               "--set", "Nand1BlockEnd=3"};
    // 256 pages of 2048 bytes for blocks 0 to 3, without spare areas; encode adds those. Page
    // numbers below count from block 0, so page 200 is page 8 of block 3.
    constexpr int Page = 2048, Pages = 4 * 64;
    QByteArray data(Pages * Page, '\0');
    quint32 x = 12345;
    // The same generator as randomBytes, written out in place. Block 2 is overwritten with 0xFF
    // afterwards to give the codes a stretch of 64 erased pages.
    for (char &b : data)
        b = char((x = x * 1103515245u + 12345u) >> 24);
    data.replace(2 * 64 * Page, 64 * Page, QByteArray(64 * Page, '\xFF')); // block 2 stays erased
    {
        QFile f(path("data.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Run run = cli(nand1 + QStringList{"--ecc", "bch:4", "nand", "encode", path("data.bin"), path("raw.bin")});
    QCOMPARE(run.exitCode, 0);
    // Each page grows by the 64 bytes of its spare area: 256 × 2112 = 540672 bytes.
    QCOMPARE(QFileInfo(path("raw.bin")).size(), qint64(Pages) * (Page + 64));
    QCOMPARE(cli(nand1 + QStringList{"nand", "flash", path("raw.bin")}, server.boardOption()).exitCode, 0);

    // The arguments are the page on the chip, the byte in the raw page and the bit. The flips come
    // after the flash, so the stored codes still belong to the data as it was.
    chip.flipStoredBit(1, 10, 0);                 // one bit
    // Page 70 gets flips at bytes 100, 200, 300 and 400. They have to stay close together: spread
    // over several steps, each step would have fewer than four to correct and the limit would not
    // be reached.
    for (int i = 0; i < 4; ++i)                   // the code's strength in one step
        chip.flipStoredBit(70, 100 + 100 * i, 2);
    chip.flipStoredBit(130, 77, 5);               // an erased page
    // Bytes 600, 690, 780, 870 and 960 of page 200 again share one step. Five flips are one more
    // than bch:4 corrects, so this page cannot be saved.
    for (int i = 0; i < 5; ++i)                   // one more than it corrects
        chip.flipStoredBit(200, 600 + 90 * i, 1);
    QCOMPARE(cli(nand1 + QStringList{"nand", "dump", path("dump.bin")}, server.boardOption()).exitCode, 0);

    run = cli(nand1 + QStringList{"--json", "nand", "extract", path("dump.bin"), path("out.bin")});
    // One page beyond repair makes the status 1, though the output file is still written in full.
    QCOMPARE(run.exitCode, 1);
    const QJsonObject ecc = run.json()["ecc"].toObject();
    QCOMPARE(ecc["layout"].toString(), QString("bch:4"));
    // Counts pages and not bits: pages 1, 70 and 130 were corrected, with one, four and one
    // flipped bits.
    QCOMPARE(ecc["corrected"].toInt(), 3);
    QCOMPARE(ecc["max_flips_in_a_step"].toInt(), 4);
    QCOMPARE(ecc["uncorrectable_pages"].toArray(), QJsonArray{200});
    // The check of the dump finds the same, with the margin left.
    run = cli(nand1 + QStringList{"--ecc", "auto", "--json", "nand", "ecc", path("dump.bin")});
    QCOMPARE(run.exitCode, 1);
    const QJsonObject check = run.json()["ecc"].toObject();
    QCOMPARE(check["layout"].toString(), QString("bch:4"));
    QCOMPARE(check["corrected"].toInt(), 3);
    QCOMPARE(check["uncorrectable"].toInt(), 1);
    QCOMPARE(check["max_flips_in_a_step"].toInt(), 4);
    // Strength 4 against a maximum of 4 flips in a step: the worst page that could still be
    // corrected had no margin left.
    QCOMPARE(check["strength"].toInt(), 4);
    QFile out(path("out.bin"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray extracted = out.readAll();
    QCOMPARE(extracted.size(), data.size());
    // The pages before and after page 200 must be equal to the original, so one bad page neither
    // stops the extraction nor shifts what follows. Page 200 itself must differ, as its wrong bits
    // are not hidden.
    QVERIFY(extracted.left(200 * Page) == data.left(200 * Page));
    QVERIFY(extracted.mid(201 * Page) == data.mid(201 * Page));
    QVERIFY(extracted.mid(200 * Page, Page) != data.mid(200 * Page, Page)); // kept as read

    // Layouts the command cannot use are refused before anything is read.
    const QList<QStringList> refused = {
        {"nand", "encode", path("data.bin"), path("x.bin")},
        {"--ecc", "bch:99", "nand", "extract", path("dump.bin"), path("x.bin")},
        {"--ecc", "reed-solomon", "nand", "extract", path("dump.bin"), path("x.bin")},
        {"--page", "2048", "nand", "extract", path("dump.bin"), path("x.bin")},
        {"--ecc", "bch:4", "nand", "verify", path("data.bin")},
    };
    // The cases share one check, so the message carries the arguments to tell which one failed.
    // Four of them would have written x.bin, and its absence below shows that they stopped before
    // creating their output.
    for (const QStringList &args : refused) {
        run = cli(nand1 + args);
        QVERIFY2(run.exitCode == 2, qPrintable(args.join(' ') + ": " + run.err));
    }
    QVERIFY(!QFile::exists(path("x.bin")));
}

// Compares a worn chip with its clean image, first plainly and then through the ECC, and
// afterwards checks a dump of the same chip. The damage grows in the middle of the test, so the
// order of the runs matters.
void TestCli::nandEccOfARawDumpAndVerifyWithEcc()
{
    Chips chips;
    sim::NandChip &chip = *chips.nand[0];
    sim::fillWithHammingEcc(chip, 0, 3, 8);
    // A copy of blocks 0 to 3 with their spare areas, made before any bit is flipped. It serves as
    // the image a user would have kept from when the chip was new.
    const std::vector<std::uint8_t> clean = [&] {
        std::vector<std::uint8_t> all;
        for (std::uint32_t b = 0; b < 4; ++b) {
            const std::vector<std::uint8_t> block = chip.block(b);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }();
    {
        QFile image(path("clean.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(reinterpret_cast<const char *>(clean.data()), qint64(clean.size()));
    }
    // Pages are counted over the whole chip: block 1 page 2 is 64 + 2 = 66. The second flip is at
    // 2048 + 41, in the spare area, where the ECC codes are kept.
    chip.flipStoredBit(1 * 64 + 2, 100, 3);   // block 1 page 2: one data bit
    chip.flipStoredBit(0 * 64 + 5, 2048 + 41, 0); // block 0 page 5: one code bit
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = {"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true",
                               "--set", "Nand1BlockEnd=3"};

    Run run = cli(nand1 + QStringList{"--json", "nand", "verify", path("clean.bin")}, server.boardOption());
    // Without --ecc each bit counts, so the two flips make the verify fail. The same chip and the
    // same file pass in the next run.
    QCOMPARE(run.exitCode, 1);
    run = cli(nand1 + QStringList{"--ecc", "hamming", "--json", "nand", "verify", path("clean.bin")},
              server.boardOption());
    QCOMPARE(run.exitCode, 0);
    QJsonObject verify = run.json()["verify"].toObject();
    // One page in each of two blocks needed the ECC. They are counted as correctable and not as
    // differing, which is why the status is 0 although the raw bytes are unequal.
    QCOMPARE(verify["correctable_blocks"].toInt(), 2);
    QCOMPARE(verify["correctable_pages"].toInt(), 2);
    QCOMPARE(verify["blocks_differing"].toInt(), 0);

    // Bytes 10 and 11 lie in the same 256-byte step. The Hamming code corrects a single bit in a
    // step and can only recognise two, so this page stays wrong.
    chip.flipStoredBit(2 * 64 + 0, 10, 1); // block 2 page 0: two bits in one step
    chip.flipStoredBit(2 * 64 + 0, 11, 1);
    run = cli(nand1 + QStringList{"--ecc", "hamming", "--json", "nand", "verify", path("clean.bin")},
              server.boardOption());
    QCOMPARE(run.exitCode, 1);
    verify = run.json()["verify"].toObject();
    QCOMPARE(verify["blocks_differing"].toInt(), 1);
    QCOMPARE(verify["differences"].toArray().first().toObject()["block"].toInt(), 2);

    QCOMPARE(cli(nand1 + QStringList{"nand", "dump", path("raw.bin")}, server.boardOption()).exitCode, 0);
    run = cli(nand1 + QStringList{"--json", "nand", "ecc", path("raw.bin")}, server.boardOption());
    QCOMPARE(run.exitCode, 1);
    const QJsonObject ecc = run.json()["ecc"].toObject();
    QCOMPARE(ecc["layout"].toString(), QString("hamming-2048"));
    // The numbers add up to the 256 pages: 253 clean, 2 corrected and 1 uncorrectable. The 64
    // erased pages are those of block 3 and are part of the clean ones, not a fourth group.
    QCOMPARE(ecc["pages"].toInt(), 256);
    QCOMPARE(ecc["corrected"].toInt(), 2);
    QCOMPARE(ecc["uncorrectable"].toInt(), 1);
    QCOMPARE(ecc["erased"].toInt(), 64);
    QCOMPARE(ecc["clean"].toInt(), 253);
    const QJsonArray listed = ecc["listed"].toArray();
    // Only the pages with errors are listed, in the order of the chip: block 0 page 5, block 1
    // page 2, block 2 page 0. The indexes used below depend on that order.
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed[1].toObject(), (QJsonObject{{"block", 1}, {"page", 2}, {"state", "corrected"}, {"steps_corrected", 1},
                                                {"steps_uncorrectable", 0}, {"offset", 100}, {"bit", 3}}));
    QCOMPARE(listed[2].toObject()["state"].toString(), QString("uncorrectable"));
    QCOMPARE(ecc["blocks"].toArray().size(), 3);

    const Run text = cli(nand1 + QStringList{"nand", "ecc", path("raw.bin")}, server.boardOption());
    QVERIFY2(text.out.contains("Block 1 page 2: corrected, bit 3 of byte 0x64"), text.out.constData());
    QVERIFY(text.out.contains("256 pages: 253 clean (64 of them erased), 2 corrected, 1 uncorrectable"));
    // Without the spare areas there is no ECC to check.
    const Run noSpare = cli(nand1 + QStringList{"--set", "Nand1Raw=false", "nand", "ecc", path("raw.bin")},
                            server.boardOption());
    // Without Raw a page has 2048 bytes and no room for codes. The command is then wrong in
    // itself, which is status 2 and not a failed check.
    QCOMPARE(noSpare.exitCode, 2);
}

// Checks the picture and the counts in the JSON that go with it, then the two ways --map can go
// wrong: a command without blocks to draw, and a path that cannot be written.
void TestCli::chipMapPicture()
{
    Chips chips;
    // NAND 1, blocks 0 to 3: block 1 written (its first page's data, the
    // spare area left erased), block 2 carries the maker's mark.
    const QByteArray data(2048, char(0x5A));
    chips.nand[0]->fillBlock(1, reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size()));
    const std::uint8_t mark[2049] = {};
    chips.nand[0]->fillBlock(2, mark, sizeof mark);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = nand1FirstFourBlocks;

    const Run blank = cli(nand1 + QStringList{"--map", path("map.png"), "nand", "blank"}, server.boardOption());
    QCOMPARE(blank.exitCode, 1); // block 1 is not blank
    const QJsonObject map = blank.json()["map"].toObject();
    QCOMPARE(map["file"].toString(), path("map.png"));
    const QJsonObject nand = map["chips"].toArray().at(0).toObject();
    QCOMPARE(nand["nand"].toInt(), 1);
    // Blocks 0 and 3 are erased, block 1 is written and so shown as good, and block 2 is marked.
    // The rest of the chip lies outside the range and counts as not reached, so the states add up
    // to the number of blocks.
    QCOMPARE(nand["states"].toObject(),
             (QJsonObject{{"erased", 2}, {"good", 1}, {"factory-bad", 1}, {"not-reached", nand["blocks"].toInt() - 4}}));
    QVERIFY(!QImage(path("map.png")).isNull());
    QVERIFY(!QFile::exists(path("map.png.part")));

    // A command without a map, and a picture that cannot be written.
    const Run id = cli({"--map", path("id.png"), "nand", "id"}, server.boardOption());
    // Refused as a usage error before the job begins, so that the user does not wait for a picture
    // that never comes.
    QCOMPARE(id.exitCode, 2);
    QVERIFY2(id.err.contains("--map: nand id keeps no map of blocks"), id.err.constData());
    QVERIFY(!QFile::exists(path("id.png")));
    QVERIFY(QDir().mkpath(path("folder.png")));
    // The later --set narrows the range to block 0, which is erased. The blank check itself
    // passes, so status 4 can only come from the picture.
    const Run folder = cli(nand1 + QStringList{"--set", "Nand1BlockEnd=0", "--map", path("folder.png"), "nand", "blank"},
                           server.boardOption());
    QCOMPARE(folder.exitCode, 4);
    QVERIFY2(folder.err.contains("--map: failed to write " + path("folder.png").toUtf8()), folder.err.constData());
}

// --map on the health commands: the scan draws the marked blocks, the ECC
// check of a raw dump the blocks it corrected and could not.
void TestCli::chipMapOfScanAndEcc()
{
    // Uses one chip for both commands. The scan looks at all of its 1024 blocks, while the ECC
    // check sees only the eight blocks that were dumped.
    Chips chips;
    sim::NandChip &chip = *chips.nand[0];
    sim::fillWithHammingEcc(chip, 0, 6, 4);
    // Block 1 lies inside the dumped range and block 700 outside it. The scan therefore counts two
    // marked blocks and the ECC map only one.
    chip.setFactoryBad(1);
    chip.setFactoryBad(700);
    // One flipped bit in block 3, which the ECC corrects, and then two neighbouring bytes in page
    // 0 of block 4, which share a step and cannot be corrected.
    chip.flipStoredBit(3 * 64 + 9, 1000, 6);
    chip.flipStoredBit(4 * 64 + 0, 5, 1);
    chip.flipStoredBit(4 * 64 + 0, 6, 1);
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QStringList nand1 = {"--preset", DualNand, "--set", "Nand2=false", "--json"};
    // Digs the counts of the first chip out of the result. The runs need --json for it, which is
    // part of the common arguments above.
    auto statesOf = [](const Run &run) {
        return run.json()["map"].toObject()["chips"].toArray().at(0).toObject()["states"].toObject();
    };

    const Run scan = cli(nand1 + QStringList{"--map", path("scan.png"), "nand", "scan"}, server.boardOption());
    QCOMPARE(scan.exitCode, 0);
    QCOMPARE(statesOf(scan), (QJsonObject{{"good", 1022}, {"factory-bad", 2}}));
    QVERIFY(!QImage(path("scan.png")).isNull());

    const QStringList range = {"--set", "Nand1CustomRange=true", "--set", "Nand1BlockEnd=7"};
    QCOMPARE(cli(nand1 + range + QStringList{"nand", "dump", path("health.bin")}, server.boardOption()).exitCode, 0);
    const Run ecc = cli(nand1 + range + QStringList{"--map", path("ecc.png"), "nand", "ecc", path("health.bin")},
                        server.boardOption());
    QCOMPARE(ecc.exitCode, 1); // block 4 cannot be corrected
    // Blocks 0, 2 and 5 are good, 1 is marked, 3 corrected, 4 uncorrectable, and 6 and 7 were
    // never filled. These are the eight blocks of the dump; the other 1016 were not reached.
    QCOMPARE(statesOf(ecc), (QJsonObject{{"good", 3},
                                         {"factory-bad", 1},
                                         {"corrected", 1},
                                         {"uncorrectable", 1},
                                         {"erased", 2},
                                         {"not-reached", 1024 - 8}}));
    const QImage picture(path("ecc.png"));
    QVERIFY(!picture.isNull());
}

// Travels through the table of rows as an int and is cast back in the test. A new kind needs a row
// with its hints and a case in the switch that sets the fault up.
enum class BoardFault { None, StuckLine, WeakCell, LooseLine, OpenAddressLine };

// An empty list is an expectation too: a sound board and a single weak cell must not send the user
// looking for a bad line.
void TestCli::eachHintForItsFault_data()
{
    QTest::addColumn<int>("faultNumber");
    QTest::addColumn<QStringList>("hints"); // the warnings put as questions
    QTest::newRow("a sound board") << int(BoardFault::None) << QStringList{};
    QTest::newRow("D3 held high") << int(BoardFault::StuckLine) << QStringList{"Data line D3 stuck at 1?"};
    QTest::newRow("one weak cell") << int(BoardFault::WeakCell) << QStringList{};
    QTest::newRow("D5 loose") << int(BoardFault::LooseLine)
                              << QStringList{"Bits changed between reads only on data line(s) D5: a loose contact?"};
    // The line is one of the 16-bit bus, so A14 counts words: 2^14 words are 32 KiB. With the line
    // open, the halves of each 64 KiB read alike, which is the repetition the hint speaks of.
    QTest::newRow("A14 open") << int(BoardFault::OpenAddressLine)
                              << QStringList{"The bytes repeat every 32 KiB: address line A14 not connected?"};
}

// Each fault of the simulated board, read three times and compared with a
// good image: the hint it should give, and none of the others.
void TestCli::eachHintForItsFault()
{
    QFETCH(int, faultNumber);
    const auto fault = BoardFault(faultNumber);
    QFETCH(QStringList, hints);
    Chips chips;
    const QByteArray image = randomBytes(0x80000, 23);
    chips.nor[0]->setBytes(0, image.constData(), std::uint32_t(image.size()));
    // Fixes the order in which weak bits flip, so that the rows with weak cells give the same
    // reads and therefore the same hints on every run.
    chips.nor[0]->seedWeakBits(5);
    switch (fault) {
    case BoardFault::None:
        break;
    case BoardFault::StuckLine:
        chips.board->setStuckDataLines(1u << 3, 0xFFFF);
        break;
    case BoardFault::WeakCell:
        chips.nor[0]->setWeakBits(0x4321, 0x04, 0.3);
        break;
    // 64 weak cells, from 0x1000 to 0x7f000 in steps of 0x2000, each in bit 5. Many cells far
    // apart with only the data line in common look like a contact, whereas the single cell of the
    // case above does not.
    case BoardFault::LooseLine:
        // Even bytes of the 16-bit bus ride D0-D7: bit 5 is D5.
        for (std::uint32_t at = 0x1000; at < 0x80000; at += 0x2000)
            chips.nor[0]->setWeakBits(at, 0x20, 0.25);
        break;
    case BoardFault::OpenAddressLine:
        chips.board->setOpenAddressLines(1u << 14);
        break;
    }
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    writeFile(path("good.bin"), image);

    // Both commands go through the same fault. Verify takes the good image as its reference, while
    // the dump has only its own repeated reads to judge by.
    for (const char *command : {"verify", "dump"}) {
        QStringList args = {"--range", "0:0x80000", "--reads", "3", "--json", "nor", command};
        args << path(command == QLatin1String("verify") ? "good.bin" : "d.bin");
        const Run run = cli(args, server.boardOption());
        QStringList asked;
        bool advised = false;
        // A hint ends in a question mark and the advice mentions the self-test; other warnings,
        // such as the one about the layout, are passed over. The advice must appear exactly when
        // there is a hint.
        for (const QJsonValue &warning : run.json()["warnings"].toArray()) {
            if (warning.toString().endsWith('?'))
                asked << warning.toString();
            advised = advised || warning.toString().contains("self-test");
        }
        // A dump has no image to tell a stuck line by.
        const QStringList expected =
            command == QLatin1String("dump") && fault == BoardFault::StuckLine ? QStringList{} : hints;
        QCOMPARE(asked, expected);
        QCOMPARE(advised, !expected.isEmpty());
    }
}

// The help texts are checked by a few phrases each, the presets by exact lines, because scripts
// may read that list.
void TestCli::helpAndPresets()
{
    const Run help = cli({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char *part : {"nor dump FILE", "nand flash FILE", "patch INPUT LIST OUTPUT", "NorBufferedMaxBytes",
                             "130 Ctrl-C", "143 SIGTERM"})
        QVERIFY2(help.out.contains(part), part);

    const Run command = cli({"help", "nand", "dump"});
    QCOMPARE(command.exitCode, 0);
    QVERIFY(command.out.startsWith("Usage: ostwand-cli [OPTIONS] nand dump FILE"));
    QVERIFY(command.out.contains("FILE.1"));

    // A preset the window stored is listed and usable by its name.
    {
        // Stands in the directory that startCli names as XDG_CONFIG_HOME, so the program finds it
        // as the user's own settings. The block around it matters: QSettings writes the file when
        // it is destroyed, before the next run.
        QSettings store(path("config/Tindrow/Tindrow.conf"), QSettings::IniFormat);
        store.setValue("presets/0/Name", "two chips");
        store.setValue("presets/0/NorChipCount", 2);
    }
    const Run listed = cli({"presets"});
    QCOMPARE(listed.exitCode, 0);
    // A list of names: no time stamps.
    QVERIFY(listed.out.startsWith("predefined: Default settings\n"));
    QVERIFY(listed.out.contains("\npredefined: " + DualNand.toUtf8() + "\n"));
    QVERIFY(listed.out.contains("\nstored: two chips\n"));
    const QJsonArray presets = cli({"presets", "--json"}).json()["presets"].toArray();
    QVERIFY(presets.contains(QJsonObject{{"name", DualNand}, {"kind", "predefined"}}));
    // Stored presets come after the predefined ones, so the only stored one is the last entry.
    QCOMPARE(presets.last().toObject(), (QJsonObject{{"name", "two chips"}, {"kind", "stored"}}));
    const Run detect = cli({"--preset", "two chips", "nor", "detect"});
    QCOMPARE(detect.exitCode, 0);
    // The preset sets just the number of chips and leaves their size at the default of 1 MiB: 2 ×
    // 1048576 = 2097152. The number therefore shows that the stored value was used.
    QVERIFY(detect.out.contains("] 2097152\n")); // the end of two 1 MiB chips
}

// A FIFO where the presets are kept would hold the program in its first
// read: every command that reads presets ends at once, the predefined ones
// still work, and a stored one is refused with the reason.
void TestCli::settingsFileThatIsAFifoHoldsNothingUp()
{
    QVERIFY(QDir().mkpath(path("config/Tindrow")));
    const QString fifo = path("config/Tindrow/Tindrow.conf");
    // Opening a FIFO for reading waits until someone opens it for writing, and no one does here.
    // If the program tried, cli() would run into its time limit and end the tests.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString problem = "the settings file " + fifo + " is not a regular file";

    const Run listed = cli({"presets"});
    // The predefined names come from the program itself, so the list still succeeds and the
    // trouble with the file is only told on standard error.
    QCOMPARE(listed.exitCode, 0);
    QVERIFY(listed.out.contains("predefined: " + DualNand.toUtf8() + "\n"));
    QVERIFY2(listed.err.contains(problem.toUtf8()), listed.err.constData());
    const Run stored = cli({"--preset", "two chips", "nor", "detect"});
    // A stored preset cannot be looked up, so the command is refused. The reason names the
    // settings file instead of claiming that no preset has this name.
    QCOMPARE(stored.exitCode, 2);
    QVERIFY2(stored.err.contains(problem.toUtf8()), stored.err.constData());
    QCOMPARE(cli({"--preset", DualNand, "nor", "detect"}).exitCode, 0);
    // The program must not have put a regular file in the FIFO's place, for instance by saving its
    // settings on the way out.
    QVERIFY(!QFileInfo(fifo).isFile());
}

// Fixes which stream each kind of text goes to and how options are told from file names, the
// things scripts around the program depend on.
void TestCli::commandLineConventions()
{
    // A group alone lists its commands: on request on standard output, as a
    // usage error on standard error.
    const Run group = cli({"help", "nor"});
    QCOMPARE(group.exitCode, 0);
    QVERIFY(group.out.contains("nor dump FILE") && group.out.contains("nor erase"));
    QVERIFY(!group.out.contains("nand dump"));
    const Run bare = cli({"nand"});
    // The same list of commands as with help, but as an error: status 2, on standard error, with
    // standard output left empty for whatever reads it.
    QCOMPARE(bare.exitCode, 2);
    QCOMPARE(bare.out, QByteArray());
    QVERIFY(bare.err.contains("nand: a command is missing") && bare.err.contains("nand flash FILE"));

    // A usage error is the one line on standard error, without a result.
    const Run wrong = cli({"nor", "burn"});
    QCOMPARE(wrong.exitCode, 2);
    QCOMPARE(wrong.out, QByteArray());

    // Options after the command, and "--" ending them.
    const Run late = cli({"nor", "detect", "--nor-chips", "2", "--json"});
    QCOMPARE(late.exitCode, 0);
    // Two chips of 1 MiB each end at 2097152. The value shows that --nor-chips worked after the
    // command, and that it can be parsed shows the same for --json.
    QVERIFY(late.json()["status"].toArray().contains(QJsonValue("2097152")));
    const Run ended = cli({"nor", "flash", "--", "--json"});
    // After "--" the word --json is the name of a file. The file does not exist, so the run ends
    // with status 4 and a message naming it, not with JSON output.
    QCOMPARE(ended.exitCode, 4);
    QVERIFY2(ended.err.contains("cannot read the image file --json"), ended.err.constData());

    // Runtime errors on standard error; standard output keeps the status
    // lines and the result.
    const Run noBoard = cli({"nor", "erase"}, QStringLiteral("socket:") + path("none"));
    QCOMPARE(noBoard.exitCode, 3);
    QVERIFY2(noBoard.err.contains("ostwand-cli: Device not found!"), noBoard.err.constData());
    // The error must not also appear among the time-stamped lines, or a user who sees both streams
    // would read it twice.
    QVERIFY(!noBoard.out.contains("] Device not found!"));
    QVERIFY(noBoard.out.contains("] Result: error"));
}

// "-" is standard input for an image (read whole before the board is opened)
// and standard output for a dump, which then carries the dump's bytes alone.
void TestCli::standardStreamsStandForFiles()
{
    // Sends an image in through standard input and gets it back through standard output, so the
    // data passes through the same pipes a shell would set up.
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QByteArray image = randomBytes(0x40000, 11);
    const QStringList range = {"--range", "0x20000:0x60000"};

    const Run flash = cli(QStringList{"nor", "flash", "-", "--json"} + range, server.boardOption(), QString(), image);
    QCOMPARE(flash.exitCode, 0);
    const QJsonObject file = flash.json()["files"].toArray().at(0).toObject();
    QCOMPARE(file["path"].toString(), QString("-"));
    QCOMPARE(file["sha256"].toString().toLatin1(), sha256(image));

    const Run dump = cli(range + QStringList{"nor", "dump", "-"}, server.boardOption());
    QCOMPARE(dump.exitCode, 0);
    // Compared as a whole: a single status line among the bytes would spoil the dump. Those lines
    // and the result have moved to standard error.
    QCOMPARE(dump.out, image);
    QVERIFY(dump.err.contains("] Dumping address 0x20000"));
    QVERIFY(dump.err.contains("] Result: ok"));
    // The dash must not be taken for a file name, which would leave a file called "-" in the
    // working directory.
    QVERIFY(!QFile::exists("-"));

    // An empty standard input is refused before the board is opened.
    const Run empty = cli({"nor", "flash", "-"}, server.boardOption());
    QCOMPARE(empty.exitCode, 2);
    QVERIFY2(empty.err.contains("is empty"), empty.err.constData());
    // The flash and the dump connected once each. The run with empty input did not, so a failed
    // command at the front of a pipe cannot lead to an erased chip.
    QCOMPARE(server.settledConnections(), 2);
}

// Works on files alone, without a board. The three parts use the same output name, so the size at
// the end also tells whether the last, failed run touched it.
void TestCli::patchFailsOnSkippedLinesAndGrowsOnlyWhenAsked()
{
    const QByteArray input = randomBytes(0x1000, 3);
    // The file is closed when the lambda returns, before the program reads it. A failed check
    // leaves only the lambda, while the test goes on.
    auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("in.bin", input);
    write("fix.bin", QByteArray(16, char(0xAA)));
    // Offset and length are hexadecimal. The first line puts 4 bytes at 0x10, the second has no
    // fields, and the third begins at 0x2000000, far past the input's 0x1000 bytes.
    write("list.txt", "10;4;fix.bin\nbogus\n2000000;4;fix.bin\n");
    write("out.bin", "old output");

    // The good line applies, the others are named on standard error, and
    // the result is a failure.
    const Run skipped = cli({"patch", path("in.bin"), path("list.txt"), path("out.bin")}, QString());
    QCOMPARE(skipped.exitCode, 1);
    QVERIFY(skipped.err.contains("ostwand-cli: warning: Line 2 \"bogus\": Encountered malformed line, skipping!"));
    QVERIFY2(skipped.err.contains("warning: Line 3 \"2000000;4;fix.bin\": The patch reaches past the end of the input "
                                  "file (0x1000 bytes), skipping!"),
             skipped.err.constData());
    QVERIFY(skipped.out.contains("] Result: failed\n"));
    QByteArray expected = input;
    // Only 4 of the 16 bytes of fix.bin are used, as the line's length says. Everything else must
    // equal the input, and nothing of the old output may remain.
    expected.replace(0x10, 4, QByteArray(4, char(0xAA)));
    QFile out(path("out.bin"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), expected);
    out.close();
    QVERIFY(!QFile::exists(path("out.bin.part")));

    // --grow lets a line lengthen the copy.
    write("list.txt", "1000;4;fix.bin\n");
    const Run grown = cli({"patch", "--grow", path("in.bin"), path("list.txt"), path("out.bin")}, QString());
    QCOMPARE(grown.exitCode, 0);
    // The patch starts exactly at the end of the input, 0x1000, and adds 4 bytes, which gives
    // 0x1004. Without --grow such a line is skipped like the third one above.
    QCOMPARE(QFileInfo(path("out.bin")).size(), 0x1004);

    // A missing input leaves the old output, and the refusal names the file.
    const Run missing = cli({"patch", path("gone.bin"), path("list.txt"), path("out.bin")}, QString());
    QCOMPARE(missing.exitCode, 4);
    QVERIFY2(missing.err.contains(QString("Failed to copy the input file \"%1\"").arg(path("gone.bin")).toUtf8()),
             missing.err.constData());
    // The size is still that of the run before, so the output is not opened or emptied until the
    // input has been found.
    QCOMPARE(QFileInfo(path("out.bin")).size(), 0x1004);
}

// "taken" is how far into the image the range reaches, counted from the start of the file. It is
// not always the number of bytes flashed, as the second row shows.
void TestCli::imageLongerThanRangeNeedsTruncate_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("taken");

    QTest::newRow("NOR") << QStringList{"--range", "0x20000:0x60000", "nor", "flash"} << 0x50000 << 0x40000;
    // Here file offsets equal chip addresses. The range ends at 0x60000, so the image is used up
    // to there, but its first 0x20000 bytes lie before the range and only 0x40000 reach the chip.
    QTest::newRow("NOR at the range's addresses")
        << QStringList{"--range", "0x20000:0x60000", "--set", "NorRangeSync=1", "nor", "flash"} << 0x70000 << 0x60000;
    // 2112 × 1024 bytes are 16 blocks of 64 pages, and the range takes block 0 alone, 135168
    // bytes.
    QTest::newRow("NAND, one block")
        << QStringList{"--preset", DualNand, "--set", "Nand2=0", "--set", "Nand1CustomRange=1", "--set",
                       "Nand1BlockEnd=0", "nand", "flash"}
        << 2112 * 1024 << 64 * 2112;
}

// Tries the same command first without and then with --truncate. An image that is too long often
// means a wrong range, so the user has to agree before part of it is left out.
void TestCli::imageLongerThanRangeNeedsTruncate()
{
    QFETCH(QStringList, args);
    QFETCH(int, imageSize);
    QFETCH(int, taken);
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();
    const QByteArray image = randomBytes(imageSize, 5);
    QFile file(path("long.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();

    const Run refused = cli(args + QStringList{path("long.bin")}, server.boardOption());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("--truncate flashes the first"), refused.err.constData());
    // Image and range are both known from the command line, so the refusal comes before the board
    // is opened.
    QCOMPARE(server.settledConnections(), 0);

    const Run flashed = cli(args + QStringList{"--truncate", "--json", path("long.bin")}, server.boardOption());
    QCOMPARE(flashed.exitCode, 0);
    const QJsonObject result = flashed.json();
    // Beside it, for NOR, that the preset's layout is not the chips'.
    QVERIFY(QJsonDocument(result["warnings"].toArray()).toJson().contains("longer than the range"));
    // The file is named by all of it, the part the chip got beside it.
    const QJsonObject named = result["files"].toArray().at(0).toObject();
    QCOMPARE(named["size"].toInteger(), imageSize);
    QCOMPARE(named["sha256"].toString().toLatin1(), sha256(image));
    // For the row with NorRangeSync the bytes before the range are subtracted: 0x60000 - 0x20000 =
    // 0x40000. For the others the range begins at the start of the file and nothing is taken off.
    QCOMPARE(named["to_chip"]["size"].toInteger(), qint64(taken) - (args.contains("NorRangeSync=1") ? 0x20000 : 0));
    if (!args.contains("NorRangeSync=1"))
        QCOMPARE(named["to_chip"]["sha256"].toString().toLatin1(), sha256(image.left(taken)));
}

// The window's "Read Layout" and "Read ID" lines, and in JSON the decoded
// fields and the layout the tabs would take.
// A NOR dump compares the preset's layout with the chips': a warning on
// standard error and in the JSON, or with --layout-from-chip the whole of the
// chips. A chip the board shows twice counts once.
void TestCli::norLayoutIsComparedWithTheChips()
{
    // Two chips of eight 128 KiB blocks, smaller than those of Chips so that they match the
    // default settings in all but their number. Their contents are the two halves of one image, so
    // a full dump can be compared in one piece.
    sim::NorChip::Geometry geometry;
    geometry.regions = {{0x20000, 8}}; // 1 MiB
    const QByteArray image = randomBytes(0x200000, 5);
    auto first = std::make_shared<sim::NorChip>(geometry, 0);
    // The base counts 16-bit words: 0x80000 words are 1 MiB, so the second chip begins where the
    // first ends.
    auto second = std::make_shared<sim::NorChip>(geometry, 0x80000);
    first->setBytes(0, image.constData(), 0x100000);
    second->setBytes(0, image.constData() + 0x100000, 0x100000);
    auto board = std::make_shared<sim::SimBoard>();
    board->attach(first);
    board->attach(second);
    SocketBoardServer server(path("board"), board);
    server.start();

    // The default settings describe one chip of 1 MiB.
    const Run warned = cli({"--json", "nor", "dump", path("part.bin")}, server.boardOption());
    QCOMPARE(warned.exitCode, 0);
    const QString warning = "NOR: the chips describe a layout other than the job's. On the board: 2 chips of 1 MiB, "
                            "8 × 128 KiB; in the job: 1 chip of 1 MiB, 8 × 128 KiB. The job's range spans 1 MiB, the "
                            "chips hold 2 MiB (--layout-from-chip takes the chips' layout)";
    QCOMPARE(QString::fromUtf8(warned.err), "ostwand-cli: warning: " + warning + "\n");
    QCOMPARE(warned.json()["warnings"].toArray(), QJsonArray{warning});
    // The two numbers are given apart from the warning's text so that a script can see that half
    // of the board was left out.
    QCOMPARE(warned.json()["coverage"].toObject()["range_bytes"].toInteger(), 0x100000);
    QCOMPARE(warned.json()["coverage"].toObject()["board_bytes"].toInteger(), 0x200000);
    QCOMPARE(QFileInfo(path("part.bin")).size(), 0x100000);
    const Run lines = cli({"nor", "dump", path("part2.bin")}, server.boardOption());
    QVERIFY2(lines.out.contains("; the range covers 1 MiB of the 2 MiB on the board\n"), lines.out.constData());

    const Run whole = cli({"--json", "--layout-from-chip", "nor", "dump", path("whole.bin")}, server.boardOption());
    // The same command with the option raises no warning, as there is nothing left to disagree
    // about, and the range grows from 1 MiB to the chips' 2 MiB.
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(whole.err, QByteArray());
    QCOMPARE(whole.json()["warnings"].toArray(), QJsonArray());
    QVERIFY(whole.json()["status"].toArray().contains(
        QJsonValue("NOR: the job takes the chips' layout: 2 chips of 1 MiB, 8 × 128 KiB")));
    QCOMPARE(whole.json()["coverage"].toObject()["range_bytes"].toInteger(), 0x200000);
    QFile dumped(path("whole.bin"));
    QVERIFY(dumped.open(QIODevice::ReadOnly));
    QCOMPARE(dumped.readAll(), image);

    // A flash with the chips' layout checks the image against their range,
    // once the board told it, before anything is erased.
    writeFile(path("long.bin"), randomBytes(0x280000, 6));
    const Run tooLong = cli({"--layout-from-chip", "nor", "flash", path("long.bin")}, server.boardOption());
    // 0x280000 bytes are 2560 KiB against 2 MiB. Unlike other images that are too long, this one
    // is refused only after the board was opened, since the range is not known before.
    QCOMPARE(tooLong.exitCode, 2);
    QVERIFY2(tooLong.err.contains("holds 2560 KiB, the range takes 2 MiB of it"), tooLong.err.constData());
    QCOMPARE(first->eraseCommands() + second->eraseCommands(), std::uint64_t(0));

    // One chip on a board that does not decode the line above it: it shows
    // again where chip 2 would be.
    auto alone = std::make_shared<sim::NorChip>(geometry, 0);
    alone->setBytes(0, image.constData(), 0x100000);
    auto mirroring = std::make_shared<sim::SimBoard>();
    mirroring->setOpenAddressLines(0x80000);
    mirroring->attach(alone);
    SocketBoardServer mirrorServer(path("mirror"), mirroring);
    mirrorServer.start();
    const Run id = cli({"--json", "--nor-chips", "2", "nor", "id"}, mirrorServer.boardOption());
    QCOMPARE(id.exitCode, 0);
    // The job speaks of two chips, and two places answer, but the answers come from one chip.
    // Taking both would produce a dump that holds the same data twice.
    QCOMPARE(id.json()["chips"].toArray().size(), 1);
    QCOMPARE(id.json()["layout"].toObject()["chips"].toInt(), 1);
    const Run one = cli({"--json", "--nor-chips", "2", "--layout-from-chip", "nor", "dump", path("one.bin")},
                        mirrorServer.boardOption());
    QCOMPARE(one.exitCode, 0);
    QFile single(path("one.bin"));
    QVERIFY(single.open(QIODevice::ReadOnly));
    QCOMPARE(single.readAll(), image.left(0x100000));
}

// Uses the chips of the built-in board, whose ID bytes, names and sizes are fixed, so whole status
// lines can be compared.
void TestCli::chipIdentification()
{
    const Run nor = cli({"--json", "--set", "NorChipCount=2", "nor", "id"});
    QCOMPARE(nor.exitCode, 0);
    const QJsonObject n = nor.json();
    QCOMPARE(n["operation"].toString(), QString("nor id"));
    QCOMPARE(n["status"].toArray().first().toString(),
             QString("NOR: manufacturer 0x01 (AMD/Spansion), device 0x227E/0x220C/0x2201, 8 MiB x16, "
                     "64 × 128 KiB, buffer 64 bytes"));
    // The second chip is not described again in full when it equals the first, but the JSON below
    // still has an entry for each of the two.
    QCOMPARE(n["status"].toArray().at(2).toString(), QString("NOR: chip 2 is the same"));
    const QJsonArray norChips = n["chips"].toArray();
    QCOMPARE(norChips.size(), 2);
    const QJsonObject first = norChips.first().toObject();
    QCOMPARE(first["manufacturer"].toString(), QString("0x01"));
    QCOMPARE(first["manufacturer_name"].toString(), QString("AMD/Spansion"));
    QCOMPARE(first["device"].toArray(), (QJsonArray{"0x227E", "0x220C", "0x2201"}));
    QCOMPARE(first["device_size"].toInteger(), 8 << 20);
    QCOMPARE(first["regions"].toArray(), (QJsonArray{QJsonObject{{"block_size", 131072}, {"blocks", 64}}}));
    QCOMPARE(first["write_buffer_bytes"].toInt(), 64);
    QCOMPARE(first["block_erase_max_ms"].toInt(), 8192);
    // The key is there with the value null, which tells a script that the chip gave no such time.
    // On a const object a missing key would be undefined, and this check would fail.
    QVERIFY(first["chip_erase_ms"].isNull());
    QCOMPARE(n["layout"].toObject()["device_size"].toInteger(), 8 << 20);
    QCOMPARE(n["layout"].toObject()["chips"].toInt(), 2);

    const Run nand = cli({"--json", "--preset", DualNand, "nand", "id"});
    QCOMPARE(nand.exitCode, 0);
    const QJsonObject d = nand.json();
    QCOMPARE(d["status"].toArray().first().toString(),
             QString("NAND 1: manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E, 2048 + 64 bytes "
                     "per page, 64 pages per block, 1024 blocks"));
    const QJsonArray nandChips = d["chips"].toArray();
    QCOMPARE(nandChips.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject chip = nandChips.at(i).toObject();
        QCOMPARE(chip["chip"].toInt(), i + 1);
        QCOMPARE(chip["device"].toString(), QString("0xF1"));
        QCOMPARE(chip["onfi_copy"].toInt(), 1);
        QCOMPARE(chip["page_size"].toInt(), 2048);
        QCOMPARE(chip["spare_size"].toInt(), 64);
        // Compared as a whole object, so a field added to the layout has to be added here too. The
        // values are in the form in which a job's settings hold them.
        QCOMPARE(chip["layout"].toObject(),
                 (QJsonObject{{"pages_per_block", 64}, {"blocks", 1024}, {"big_block", true}}));
    }

    // Without --json the same lines, time-stamped.
    const Run plain = cli({"nand", "id"});
    QCOMPARE(plain.exitCode, 0);
    QVERIFY(plain.out.contains("] NAND 2: manufacturer 0xEC (Samsung), device 0xF1, ONFI SAMSUNG K9F1G08U0E"));
}

void TestCli::chipIdentificationOfEmptySockets()
{
    // A board without any chip attached. It differs from a missing board: the connection succeeds
    // and the question is asked, but nothing answers, which is status 1 and not 3.
    auto empty = std::make_shared<sim::SimBoard>();
    SocketBoardServer server(path("board"), empty);
    server.start();
    const QString board = QStringLiteral("socket:") + path("board");

    const Run nor = cli({"--json", "nor", "id"}, board);
    QCOMPARE(nor.exitCode, 1);
    QCOMPARE(nor.json()["status"].toArray().first().toString(), QString("No chip answered on NOR"));
    QVERIFY(nor.json()["chips"].toArray().isEmpty());
    QVERIFY(nor.json()["layout"].isNull());

    const Run nand = cli({"--json", "nand", "id"}, board);
    QCOMPARE(nand.exitCode, 1);
    const QJsonArray lines = nand.json()["status"].toArray();
    QVERIFY(lines.contains(QJsonValue("NAND 1: no chip answered")));
    QVERIFY(lines.contains(QJsonValue("NAND 2: no chip answered")));
    // A NAND socket without a chip keeps its entry with "answered" set to false, so the index
    // still tells which socket is meant. The NOR list above is simply empty.
    QCOMPARE(nand.json()["chips"].toArray().at(1).toObject()["answered"].toBool(), false);
}

// Gives the program two different boards, one by the option and one by the environment, and tells
// from the server's count which of them was used.
void TestCli::boardOptionOverridesTheEnvironment()
{
    Chips chips;
    SocketBoardServer server(path("board"), chips.board);
    server.start();

    // The environment names the socket board, the option the built-in one.
    QCOMPARE(cli({"nor", "erase"}, "simulator", server.boardOption()).exitCode, 0);
    // The erase succeeded without a connection to the socket, so it ran on the built-in board. The
    // next run drops the option, and the count goes up to 1.
    QCOMPARE(server.settledConnections(), 0);
    QCOMPARE(cli({"nor", "erase"}, QString(), server.boardOption()).exitCode, 0);
    QCOMPARE(server.settledConnections(), 1);

    // A value neither understands is refused before any board.
    const Run bad = cli({"nor", "erase"}, QString(), "serial:/dev/ttyS0");
    // The message names the variable and its value, since a user may have forgotten that it is
    // set. With --board given, the same value is not even looked at, as the run after this shows.
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.contains("OSTWAND_BOARD=serial:/dev/ttyS0 is not understood"));
    QCOMPARE(cli({"nor", "erase"}, "simulator", "serial:/dev/ttyS0").exitCode, 0);

    // A USB board is chosen by a bus and port path or a serial string.
    for (const char *wrong : {"usb:1", "usb:1-a", "usb:serial=", "usb:"}) {
        const Run refused = cli({"nor", "erase"}, QLatin1String(wrong));
        // Each value starts like a USB choice but lacks a usable path or serial string. That is a
        // mistake in the command, so the status is 2 and no bus is searched.
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QByteArray("--board ") + wrong + ": expected usb, usb:PATH"),
                 refused.err.constData());
    }
    const Run absent = cli({"--json", "nor", "erase"}, "usb:1-4.2");
    // This path is well formed, so the program goes looking and finds nothing there: status 3,
    // with a word in the JSON that scripts can test for.
    QCOMPARE(absent.exitCode, 3);
    QCOMPARE(absent.json()["error"].toObject()["board"].toString(), QString("not-found"));
}

void TestCli::usbBoardKeepsStandardErrorReadable()
{
    // No programmer on this machine's USB: the answer is "no board", without
    // libusb's debug log around it.
    qunsetenv("LIBUSB_DEBUG");
    // The variable is removed from the test's own environment, which startCli copies for the
    // program. If it were set outside, libusb would print its log whatever the program does.
    const Run run = cli({"nor", "erase"}, "usb");
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.err.contains("ostwand-cli: Device not found! Check the USB cable"));
    // Only the first 300 bytes are shown on a failure, because the log being looked for can be
    // very long.
    QVERIFY2(!run.err.contains("libusb: debug"), run.err.left(300).constData());
}

void TestCli::verboseShowsLibusbsLog()
{
    // Removed here as well, so that the log found below can only have been switched on by
    // --verbose. The result is the same status 3 as without it.
    qunsetenv("LIBUSB_DEBUG");
    const Run run = cli({"--verbose", "nor", "erase"}, "usb");
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("libusb: debug"), run.err.left(300).constData());
}

// Runs the tests under a QCoreApplication, without a display. That suffices because the program is
// a separate process and QImage can load a picture without a GUI application.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
