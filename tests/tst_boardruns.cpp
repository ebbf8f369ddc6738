// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// One command on several boards at once, in this process: simulated boards
// whose chips the test reads afterwards, faults on one board while the others
// work, and Ctrl-C while all of them wait.
#include "cli/BoardRuns.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "sim/NorChip.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// A board with two x16 NOR chips of 8 MiB one after another, as the built-in
// simulated board has.
struct Board
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NorChip> nor[2];
    std::shared_ptr<sim::SimTransport> transport;

    explicit Board(const QString &name)
    {
        sim::NorChip::Geometry geometry;
        geometry.regions = {{0x20000, 64}};
        nor[0] = std::make_shared<sim::NorChip>(geometry, 0);
        nor[1] = std::make_shared<sim::NorChip>(geometry, (8u << 20) / 2);
        for (auto &chip : nor)
            board->attach(chip);
        transport = std::make_shared<sim::SimTransport>(board, name.toStdString());
    }
    QByteArray norBytes(int length) const
    {
        return QByteArray(reinterpret_cast<const char *>(nor[0]->bytes().data()), length);
    }
};

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray readAndClose(FILE *stream)
{
    std::rewind(stream);
    QByteArray text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        text.append(buffer, qsizetype(n));
    std::fclose(stream);
    return text;
}

struct Outcome
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

} // namespace

class TestBoardRuns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void flashOnThreeBoardsLeavesEachChipEqualToTheImage();
    void dumpWritesAFileNamedAfterEachBoard();
    void eachBoardTakesTheTimeOfTheJobAlone();
    void boardUnpluggedMidJobFailsAlone();
    void stopSignalCancelsEveryBoard();
    void boardNamesBecomeFileNames_data();
    void boardNamesBecomeFileNames();

private:
    Outcome run(const QStringList &args, const std::vector<Board *> &boards, unsigned giveUpMs = BoardSetGiveUpMs);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBoardRuns::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The boards' locks stay out of the user's runtime folder.
    qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
}

Outcome TestBoardRuns::run(const QStringList &args, const std::vector<Board *> &boards, unsigned giveUpMs)
{
    QSettings presets(path(QStringLiteral("presets.ini")), QSettings::IniFormat);
    Invocation invocation;
    const QString error = parseCommandLine(args, nullptr, presets, invocation);
    if (!error.isEmpty())
        qFatal("bad test command line: %s", qPrintable(error));
    std::vector<NamedBoard> named;
    for (Board *board : boards)
        named.push_back(NamedBoard{QString::fromStdString(board->transport->name()), board->transport});
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    Outcome outcome;
    outcome.status = runOnBoardSet(invocation, named, giveUpMs, out, err);
    outcome.out = readAndClose(out);
    outcome.err = readAndClose(err);
    return outcome;
}

void TestBoardRuns::flashOnThreeBoardsLeavesEachChipEqualToTheImage()
{
    const QByteArray image = randomBytes(0x40000, 7);
    QVERIFY(writeFile(path("image.bin"), image));
    Board a("simulator:1"), b("simulator:2"), c("simulator:3");
    // Each board starts with other contents, so a chip that was skipped shows.
    a.nor[0]->fill(0x00);
    c.nor[0]->setBytes(0x100, "old", 3);

    // The job's layout is the boards' (two chips of 8 MiB), so nothing is
    // warned about.
    const Outcome outcome = run({"--nor-size", "8MiB", "--nor-chips", "2", "--set", "NorRegion1BlockCount=64",
                                 "--set", "Verify=true", "--range", "0:0x40000", "nor", "flash", path("image.bin")},
                                {&a, &b, &c});
    QCOMPARE(outcome.status, 0);
    for (Board *board : {&a, &b, &c})
        QCOMPARE(board->norBytes(image.size()), image);

    // Every line says which board it is about, and each board ends with its
    // own result before the summary.
    const QList<QByteArray> lines = outcome.out.trimmed().split('\n');
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
        QVERIFY2(line.startsWith("simulator:1: [") || line.startsWith("simulator:2: [")
                     || line.startsWith("simulator:3: ["),
                 line.constData());
    for (const char *name : {"simulator:1", "simulator:2", "simulator:3"}) {
        QVERIFY(outcome.out.contains(QByteArray(name) + ": ["));
        QVERIFY(outcome.out.contains("] Result: ok\n" + QByteArray()));
    }
    QVERIFY2(lines.last().endsWith("] Result: ok (3 boards: 3 ok)"), lines.last().constData());
    QCOMPARE(outcome.err, QByteArray());
    // The three jobs write the one manifest beside the image in turn: the
    // last one stays, whole.
    QFile manifestFile(path("image.bin.json"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    QCOMPARE(manifest["operation"].toString(), QString("nor-flash"));
    QCOMPARE(manifest["size"].toInteger(), image.size());
    QVERIFY(!QFile::exists(path("image.bin.json.part")));
}

void TestBoardRuns::dumpWritesAFileNamedAfterEachBoard()
{
    Board a("simulator:1"), b("simulator:2");
    const QByteArray first = randomBytes(0x20000, 1);
    const QByteArray second = randomBytes(0x20000, 2);
    a.nor[0]->setBytes(0, first.constData(), std::uint32_t(first.size()));
    b.nor[0]->setBytes(0, second.constData(), std::uint32_t(second.size()));

    // Without {board} both would write one file: refused before any board.
    const Outcome refused = run({"--range", "0:0x20000", "nor", "dump", path("d.bin")}, {&a, &b});
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains("{board}"), refused.err.constData());
    QCOMPARE(a.transport->openCalls() + b.transport->openCalls(), 0u);
    QVERIFY(!QFile::exists(path("d.bin")));

    const Outcome outcome = run({"--json", "--range", "0:0x20000", "nor", "dump", path("d-{board}.bin")}, {&a, &b});
    QCOMPARE(outcome.status, 0);
    QFile one(path("d-simulator-1.bin"));
    QFile two(path("d-simulator-2.bin"));
    QVERIFY(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    QCOMPARE(one.readAll(), first);
    QCOMPARE(two.readAll(), second);

    // One result per board, each with its own file, and a summary.
    const QJsonObject json = outcome.json();
    QCOMPARE(json["result"].toString(), QString("ok"));
    QCOMPARE(json["exit_status"].toInt(), 0);
    const QJsonArray boards = json["boards"].toArray();
    QCOMPARE(boards.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject board = boards[i].toObject();
        const QString name = QStringLiteral("simulator:%1").arg(i + 1);
        QCOMPARE(board["board"].toString(), name);
        QCOMPARE(board["result"].toString(), QString("ok"));
        QCOMPARE(board["bytes"].toInteger(), 0x20000);
        QCOMPARE(board["files"].toArray().first().toObject()["path"].toString(),
                 path(QStringLiteral("d-simulator-%1.bin").arg(i + 1)));
    }
    QCOMPARE(json["summary"].toObject(),
             (QJsonObject{{"boards", 2}, {"ok", 2}, {"failed", 0}, {"error", 0}, {"canceled", 0}}));
    // The manifest beside each dump names its board.
    QFile manifest(path("d-simulator-2.bin.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(manifest.readAll()).object()["board"].toString(), QString("simulator:2"));
}

// Boards sharing one host must not slow each other down on the board's side:
// each board's own clock (its bus cycles, chip times and the USB bytes it was
// sent) stays that of the job run alone.
void TestBoardRuns::eachBoardTakesTheTimeOfTheJobAlone()
{
    const QByteArray image = randomBytes(0x40000, 5);
    QVERIFY(writeFile(path("image.bin"), image));
    const QStringList args{"--set", "Verify=true", "--range", "0:0x40000", "nor", "flash", path("image.bin")};

    Board alone("simulator:1");
    QCOMPARE(run(args, {&alone}).status, 0);
    const double aloneSeconds = alone.transport->modelledSeconds();
    QVERIFY(aloneSeconds > 0);

    Board a("simulator:1"), b("simulator:2"), c("simulator:3"), d("simulator:4");
    QCOMPARE(run(args, {&a, &b, &c, &d}).status, 0);
    for (Board *board : {&a, &b, &c, &d}) {
        QCOMPARE(board->norBytes(image.size()), image);
        const double ratio = board->transport->modelledSeconds() / aloneSeconds;
        QVERIFY2(ratio >= 1 / 1.05 && ratio <= 1.05,
                 qPrintable(QStringLiteral("%1: %2 s alone, %3 s beside three others")
                                .arg(QString::fromStdString(board->transport->name()))
                                .arg(aloneSeconds)
                                .arg(board->transport->modelledSeconds())));
    }
}

void TestBoardRuns::boardUnpluggedMidJobFailsAlone()
{
    const QByteArray image = randomBytes(0x80000, 9);
    QVERIFY(writeFile(path("image.bin"), image));
    Board a("simulator:1"), b("simulator:2"), c("simulator:3");
    // The second board goes away after a few transfers and never comes back.
    b.transport->failWrites(sim::SimTransport::Fault::Unplugged, sim::SimTransport::Always, 20);

    const Outcome outcome =
        run({"--json", "--range", "0:0x80000", "nor", "flash", path("image.bin")}, {&a, &b, &c}, 3000);
    QCOMPARE(outcome.status, 3);
    QCOMPARE(a.norBytes(image.size()), image);
    QCOMPARE(c.norBytes(image.size()), image);
    QVERIFY(b.transport->failedWrites() > 0);

    const QJsonObject json = outcome.json();
    QCOMPARE(json["result"].toString(), QString("error"));
    QCOMPARE(json["summary"].toObject()["ok"].toInt(), 2);
    QCOMPARE(json["summary"].toObject()["error"].toInt(), 1);
    const QJsonArray boards = json["boards"].toArray();
    QCOMPARE(boards[0].toObject()["result"].toString(), QString("ok"));
    QCOMPARE(boards[2].toObject()["result"].toString(), QString("ok"));
    const QJsonObject lost = boards[1].toObject();
    QCOMPARE(lost["board"].toString(), QString("simulator:2"));
    QCOMPARE(lost["exit_status"].toInt(), 3);
    QCOMPARE(lost["error"].toObject()["kind"].toString(), QString("board-lost"));

    // In text, the board that failed says so on its own line.
    Board d("simulator:1"), e("simulator:2");
    e.transport->failWrites(sim::SimTransport::Fault::Unplugged, sim::SimTransport::Always, 3);
    const Outcome text = run({"--range", "0:0x80000", "nor", "flash", path("image.bin")}, {&d, &e}, 3000);
    QCOMPARE(text.status, 3);
    QVERIFY2(text.out.contains("simulator:2: [") && text.out.contains("was disconnected"), text.out.constData());
    QVERIFY(text.out.contains("simulator:1: ["));
    QVERIFY2(text.out.trimmed().endsWith("Result: error (2 boards: 1 ok, 1 error)"), text.out.constData());
}

void TestBoardRuns::stopSignalCancelsEveryBoard()
{
    Board a("simulator:1"), b("simulator:2"), c("simulator:3");
    // None of them answers: without Ctrl-C they would wait for ever.
    for (Board *board : {&a, &b, &c})
        board->transport->failReads(sim::SimTransport::Fault::Timeout, sim::SimTransport::Always);
    QTimer::singleShot(300, [] { std::raise(SIGINT); });
    const Outcome outcome = run({"--json", "--range", "0:0x40000", "nor", "dump", path("d-{board}.bin")},
                                {&a, &b, &c}, /*no give-up*/ 0);
    QCOMPARE(outcome.status, 130);
    const QJsonObject json = outcome.json();
    QCOMPARE(json["result"].toString(), QString("canceled"));
    QVERIFY2(json["summary"].toObject()["canceled"].toInt() == 3, outcome.out.constData());
    for (const QJsonValue board : json["boards"].toArray())
        QCOMPARE(board.toObject()["exit_status"].toInt(), 130);
    // No dump is left half-written under its name.
    for (const char *name : {"d-simulator-1.bin", "d-simulator-2.bin", "d-simulator-3.bin"})
        QVERIFY(!QFile::exists(path(name)));
}

void TestBoardRuns::boardNamesBecomeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("usb path") << "usb:1-4.2" << "usb-1-4.2";
    QTest::newRow("usb serial") << "usb:serial=A1 B/2" << "usb-serial=A1-B-2";
    QTest::newRow("socket") << "socket:/run/models/a" << "socket-run-models-a";
    QTest::newRow("simulator") << "simulator:2" << "simulator-2";
    QTest::newRow("no way up") << "socket:../x" << "socket-..-x";
}

void TestBoardRuns::boardNamesBecomeFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(boardFileName(name), file);
    QVERIFY(!boardFileName(name).contains(QLatin1Char('/')));
}

QTEST_GUILESS_MAIN(TestBoardRuns)
#include "tst_boardruns.moc"
