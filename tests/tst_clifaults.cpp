// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// ostwand-cli, the real executable, against a board behind a socket that
// fails as real boards and cables do: every job meets every fault and must
// end by itself within its board time-out as a board error that names where
// it got to, leaving a file that was already at a dump's name as it was. A
// program killed mid-flash never leads the next one into a wrong byte, and a
// second program on a board in use is turned away at once.
#include "tests/support/SocketBoardServer.h"

#include "sim/NandChip.h"
#include "sim/NorChip.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

using Fault = SocketBoardServer::Fault;

namespace {

// Short, so that a table of every fault and job stays a matter of seconds.
constexpr int BoardTimeoutSeconds = 2;

const QString DualNand = QStringLiteral("Dual NAND Samsung K9F1G08U0A/B-PIB0");
constexpr std::uint32_t NorBlock = 0x20000;
constexpr std::uint32_t NorBlocks = 8;
constexpr int NandBlock = 64 * 2112;
constexpr int NandBlocks = 6;

QByteArray patternBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// What the chips hold before a job: a dump reads it, a verify compares it
// with itself.
QByteArray norContent()
{
    return patternBytes(int(NorBlock * NorBlocks), 1);
}

QByteArray nandContent()
{
    QByteArray bytes;
    for (int b = 0; b < NandBlocks; ++b) {
        QByteArray block = patternBytes(NandBlock, 100 + b);
        // The spare areas' marker places read "good".
        for (int page = 0; page < 64; ++page)
            block[page * 2112 + 2048] = char(0xFF);
        bytes += block;
    }
    return bytes;
}

// One board: a 1 MiB NOR chip and NAND 1.
struct Board
{
    std::shared_ptr<sim::SimBoard> board = std::make_shared<sim::SimBoard>();
    std::shared_ptr<sim::NorChip> nor;
    std::shared_ptr<sim::NandChip> nand;

    Board()
    {
        sim::NorChip::Geometry geometry;
        geometry.regions = {{NorBlock, NorBlocks}};
        nor = std::make_shared<sim::NorChip>(geometry, 0);
        const QByteArray norBytes = norContent();
        nor->setBytes(0, norBytes.constData(), std::uint32_t(norBytes.size()));
        nand = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, sim::NandChip::Geometry(64, 1024, true));
        const QByteArray nandBytes = nandContent();
        for (int b = 0; b < NandBlocks; ++b)
            nand->fillBlock(std::uint32_t(b), reinterpret_cast<const std::uint8_t *>(nandBytes.constData()) + b * NandBlock,
                            std::size_t(NandBlock));
        board->attach(nor);
        board->attach(nand);
    }
};

// A job as a user starts it; FILE stands for the file it reads or writes.
struct Job
{
    const char *name;
    QStringList args;
    bool dump; // FILE is written
    // Where the fault strikes, as a share of the command bytes of a clean
    // run: inside the work. The NOR read jobs send most of their bytes in
    // setting the chip up, and few per chunk read.
    double strikeAt;
};

QStringList norJob(const char *command, bool file)
{
    QStringList args{"--nor-size", "1MiB", "--nor-chips", "1", "--set", "NorRegion1BlockCount=8", "nor", command};
    if (file)
        args << QStringLiteral("FILE");
    return args;
}

QStringList nandJob(const char *command, bool file)
{
    QStringList args{"--preset", DualNand, "--set", "Nand2=false", "--set", "Nand1CustomRange=true", "--set",
                     QStringLiteral("Nand1BlockEnd=%1").arg(NandBlocks - 1), "nand", command};
    if (file)
        args << QStringLiteral("FILE");
    return args;
}

const std::vector<Job> &jobs()
{
    static const std::vector<Job> all = {
        {"nor dump", norJob("dump", true), true, 0.97},
        {"nor flash", norJob("flash", true), false, 0.5},
        {"nor erase", norJob("erase", false), false, 0.5},
        {"nor verify", norJob("verify", true), false, 0.97},
        {"nand dump", nandJob("dump", true), true, 0.5},
        {"nand flash", nandJob("flash", true), false, 0.5},
        {"nand erase", nandJob("erase", false), false, 0.5},
        {"nand verify", nandJob("verify", true), false, 0.5},
    };
    return all;
}

struct FaultCase
{
    const char *name;
    Fault fault;
};

const FaultCase Faults[] = {
    {"connection dropped", Fault::Drop},
    {"board hangs", Fault::Stall},
    {"short answer", Fault::ShortAnswer},
    {"board model exits", Fault::Exit},
};

// One run of the program, with the time it took from start to end.
struct Run
{
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    qint64 elapsedMs = -1;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

} // namespace

class TestCliFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyJobEndsOnEveryFault();
    void killedMidFlashNeverLeadsToAWrongByte_data();
    void killedMidFlashNeverLeadsToAWrongByte();
    void secondProgramOnTheBoardIsRefusedAtOnce();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<Run> start(const QStringList &args, const QString &board);
    // Runs them side by side until every one has ended (or a minute passed).
    void finishAll(const std::vector<Run *> &runs);
    // The image a flash writes and a verify compares with.
    QString imageFor(const Job &job);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath(QStringLiteral("runtime"));
}

std::unique_ptr<Run> TestCliFaults::start(const QStringList &args, const QString &board)
{
    auto run = std::make_unique<Run>();
    run->process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OSTWAND_BOARD"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    // The board locks and in-flight markers of these runs stay among them.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    run->process->setProcessEnvironment(env);
    QProcess *process = run->process.get();
    Run *raw = run.get();
    QObject::connect(process, &QProcess::finished, process, [raw](int code, QProcess::ExitStatus status) {
        raw->elapsedMs = raw->clock.elapsed();
        raw->exitCode = status == QProcess::NormalExit ? code : -1;
    });
    run->clock.start();
    process->start(QStringLiteral(OSTWAND_CLI), QStringList{"--board", board} + args);
    if (!process->waitForStarted())
        qFatal("ostwand-cli did not start");
    return run;
}

void TestCliFaults::finishAll(const std::vector<Run *> &runs)
{
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer waited;
    waited.start();
    connect(&tick, &QTimer::timeout, &loop, [&] {
        bool all = true;
        for (Run *run : runs) {
            // Read as it comes: a full pipe would hold a program up.
            run->out += run->process->readAllStandardOutput();
            run->err += run->process->readAllStandardError();
            all = all && run->elapsedMs >= 0;
        }
        if (all || waited.elapsed() > 60000)
            loop.quit();
    });
    tick.start(10);
    loop.exec();
    for (Run *run : runs) {
        if (run->elapsedMs < 0) {
            run->process->kill();
            run->process->waitForFinished();
        }
        run->out += run->process->readAllStandardOutput();
        run->err += run->process->readAllStandardError();
    }
}

QString TestCliFaults::imageFor(const Job &job)
{
    const QString name = QString::fromLatin1(job.name);
    const bool nand = name.startsWith(QLatin1String("nand"));
    // A flash changes every block; a verify finds the chip as it is.
    const bool same = name.endsWith(QLatin1String("verify"));
    const QString file = path(QStringLiteral("%1-%2.bin").arg(nand ? "nand" : "nor", same ? "content" : "image"));
    if (!QFile::exists(file)) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the image");
        if (same)
            out.write(nand ? nandContent() : norContent());
        else
            out.write(nand ? patternBytes(NandBlock * NandBlocks, 77) : patternBytes(int(NorBlock * NorBlocks), 55));
    }
    return file;
}

void TestCliFaults::everyJobEndsOnEveryFault()
{
    struct Case
    {
        const Job *job;
        const FaultCase *fault; // null: the clean run that measures the job
        std::unique_ptr<Board> board;
        std::unique_ptr<SocketBoardServer> server;
        std::unique_ptr<Run> run;
        QString file;
        std::uint64_t commandBytes = 0;
    };
    const QByteArray precious = QByteArrayLiteral("a backup made last year, not to be overwritten\n");
    int serial = 0;
    auto launch = [&](Case &c, std::uint64_t strikeAfter) {
        ++serial;
        c.board = std::make_unique<Board>();
        c.server = std::make_unique<SocketBoardServer>(path(QStringLiteral("board%1").arg(serial)), c.board->board);
        if (c.fault)
            c.server->strike(c.fault->fault, strikeAfter);
        c.server->start();
        QStringList args = c.job->args;
        if (c.job->dump) {
            c.file = path(QStringLiteral("dump%1.bin").arg(serial));
            QFile file(c.file);
            if (!file.open(QIODevice::WriteOnly) || file.write(precious) != precious.size())
                qFatal("cannot write the earlier dump");
        } else {
            c.file = imageFor(*c.job);
        }
        args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), c.file);
        c.run = start(QStringList{"--json", "--board-timeout", QString::number(BoardTimeoutSeconds)} + args,
                      c.server->boardOption());
    };

    // Clean runs first: they show every job works here, and how many
    // command bytes it sends, so each fault can strike inside the work.
    std::vector<Case> clean(jobs().size());
    std::vector<Run *> runs;
    for (std::size_t i = 0; i < jobs().size(); ++i) {
        clean[i].job = &jobs()[i];
        clean[i].fault = nullptr;
        launch(clean[i], 0);
        runs.push_back(clean[i].run.get());
    }
    finishAll(runs);
    for (Case &c : clean) {
        c.server->stop();
        QVERIFY2(c.run->exitCode == 0, qPrintable(QString::fromLatin1(c.job->name) + ": " + c.run->out + c.run->err));
        c.commandBytes = c.board->board->bytesReceived();
    }

    std::vector<Case> cases;
    cases.reserve(std::size(Faults) * jobs().size());
    runs.clear();
    for (const FaultCase &fault : Faults) {
        for (const Case &measured : clean) {
            cases.push_back(Case{measured.job, &fault, nullptr, nullptr, nullptr, QString(), 0});
            launch(cases.back(), std::uint64_t(double(measured.commandBytes) * measured.job->strikeAt));
            runs.push_back(cases.back().run.get());
        }
    }
    finishAll(runs);

    // The table the lead asked for comes from these lines.
    for (const Case &c : cases) {
        c.server->stop();
        const QJsonObject result = c.run->json();
        const QJsonObject error = result["error"].toObject();
        const QString row = QStringLiteral("%1 / %2").arg(QLatin1String(c.fault->name), QLatin1String(c.job->name));
        qInfo("fault table: %-20s | %-11s | %-9s %-10s | %6lld ms | exit %d | %s", c.fault->name, c.job->name,
              qPrintable(result["result"].toString()), qPrintable(error["kind"].toString()), c.run->elapsedMs,
              c.run->exitCode, qPrintable(error["text"].toString()));
        QVERIFY2(c.server->struck(), qPrintable(row + ": the fault never struck"));
        QVERIFY2(c.run->elapsedMs >= 0, qPrintable(row + ": did not end within a minute"));
        // The give-up time, plus one transfer call under way, plus the
        // program's start and end on a busy machine.
        QVERIFY2(c.run->elapsedMs < (BoardTimeoutSeconds + 4) * 1000,
                 qPrintable(row + QStringLiteral(": %1 ms").arg(c.run->elapsedMs)));
        QVERIFY2(c.run->exitCode == 3, qPrintable(row + ": " + c.run->out + c.run->err));
        QCOMPARE(result["result"].toString(), QStringLiteral("error"));
        QCOMPARE(error["kind"].toString(), QStringLiteral("board-lost"));
        // Where it got to: the last address or block reached.
        const QString text = error["text"].toString();
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("at address 0x[0-9a-f]+|at block \\d+@NAND 1"))),
                 qPrintable(row + ": " + text));
        if (c.job->dump) {
            QFile file(c.file);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == precious, qPrintable(row + ": the earlier dump was changed"));
        }
    }
}

void TestCliFaults::killedMidFlashNeverLeadsToAWrongByte_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("status"); // of the program that was stopped; -1: killed
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGKILL") << int(SIGKILL) << -1;
}

void TestCliFaults::killedMidFlashNeverLeadsToAWrongByte()
{
    QFETCH(int, signalNumber);
    QFETCH(int, status);
    Board board;
    SocketBoardServer server(path(QStringLiteral("board")), board.board);
    // Slow answers: the flash is still under way when the signal comes.
    server.throttle(64, std::chrono::milliseconds(1));
    server.start();
    const Job &flash = jobs()[1];
    // Every block is written, none read first.
    QStringList args = QStringList{"--set", "Differential=false"} + flash.args;
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), imageFor(flash));
    QFile imageFile(imageFor(flash));
    QVERIFY(imageFile.open(QIODevice::ReadOnly));
    const QByteArray image = imageFile.readAll();

    std::unique_ptr<Run> first = start(args, server.boardOption());
    QDeadlineTimer deadline(30000);
    while (!first->out.contains("Flashing address 0x20000") && !deadline.hasExpired()) {
        first->process->waitForReadyRead(50);
        first->out += first->process->readAllStandardOutput();
    }
    QVERIFY2(first->out.contains("Flashing address 0x20000"), first->out.constData());
    ::kill(pid_t(first->process->processId()), signalNumber);
    QVERIFY(first->process->waitForFinished(10000));
    first->out += first->process->readAllStandardOutput();
    QCOMPARE(first->exitCode, status);

    // A program that cancelled cleanly left the board between commands: the
    // next one simply runs. One that was killed may have left the board
    // inside a command, which a socket cannot reset: the next one is turned
    // away before it sends a byte, until the board has been restarted.
    server.settledConnections();
    if (status < 0) {
        const std::uint64_t before = board.board->bytesReceived();
        std::unique_ptr<Run> refused = start(QStringList{"--json"} + args, server.boardOption());
        finishAll({refused.get()});
        QCOMPARE(refused->exitCode, 3);
        const QJsonObject error = refused->json()["error"].toObject();
        QCOMPARE(error["board"].toString(), QStringLiteral("out-of-step"));
        QVERIFY2(error["text"].toString().contains(QLatin1String("unplug")), qPrintable(error["text"].toString()));
        server.settledConnections();
        QCOMPARE(board.board->bytesReceived(), before);
        server.restartModel();
    }
    server.throttle(0, std::chrono::microseconds(0));
    std::unique_ptr<Run> next = start(QStringList{"--json"} + args, server.boardOption());
    finishAll({next.get()});
    QVERIFY2(next->exitCode == 0, next->out + next->err);
    server.stop();
    QVERIFY2(!board.board->hasProtocolError(), board.board->protocolError().c_str());
    QVERIFY(board.nor->bytes() == std::vector<std::uint8_t>(image.begin(), image.end()));
}

void TestCliFaults::secondProgramOnTheBoardIsRefusedAtOnce()
{
    Board board;
    SocketBoardServer server(path(QStringLiteral("board")), board.board);
    server.throttle(4096, std::chrono::milliseconds(5));
    server.start();
    const Job &dump = jobs()[0];
    QStringList args = dump.args;
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path(QStringLiteral("first.bin")));
    std::unique_ptr<Run> first = start(args, server.boardOption());
    QDeadlineTimer deadline(30000);
    while (!first->out.contains("Dumping address 0x20000") && !deadline.hasExpired()) {
        first->process->waitForReadyRead(50);
        first->out += first->process->readAllStandardOutput();
    }
    QVERIFY2(first->out.contains("Dumping address 0x20000"), first->out.constData());

    // An erase on the same board while the dump runs.
    const std::vector<std::uint8_t> before = board.nor->bytes();
    std::unique_ptr<Run> second = start(QStringList{"--json"} + jobs()[2].args, server.boardOption());
    finishAll({second.get()});
    QCOMPARE(second->exitCode, 3);
    QVERIFY2(second->elapsedMs < 2000, qPrintable(QString::number(second->elapsedMs)));
    const QJsonObject error = second->json()["error"].toObject();
    QCOMPARE(error["board"].toString(), QStringLiteral("in-use"));
    QCOMPARE(error["text"].toString(),
             QStringLiteral("The board is in use by process %1").arg(first->process->processId()));

    // The first goes on undisturbed.
    server.throttle(0, std::chrono::microseconds(0));
    finishAll({first.get()});
    QVERIFY2(first->exitCode == 0, first->out.constData());
    server.stop();
    QVERIFY(board.nor->bytes() == before);
    QFile dumped(path(QStringLiteral("first.bin")));
    QVERIFY(dumped.open(QIODevice::ReadOnly));
    QVERIFY(dumped.readAll() == QByteArray(reinterpret_cast<const char *>(before.data()), int(before.size())));
}

QTEST_GUILESS_MAIN(TestCliFaults)
#include "tst_clifaults.moc"
