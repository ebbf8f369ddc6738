// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// ostwand-cli's exit status and JSON come from the jobs' results, not from
// their words: every command of a table runs twice in this process, once as
// it speaks and once with every status line reworded by a translation, and
// nothing but the human texts may differ.
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "link/ProgrammerLink.h"
#include "sim/NandChip.h"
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
#include <QTranslator>
#include <QtTest>

#include <cstdio>

namespace {

// Says everything differently: a prefix that breaks anchored patterns and
// other words for those a reader of the lines might look for.
class RewordingTranslator : public QTranslator
{
public:
    // A QTranslator without a loaded file counts as empty; answering false makes Qt treat this one
    // as a real translation.
    bool isEmpty() const override { return false; }
    // Context and plural count are ignored, so each text looked up while this is installed gets
    // reworded. The replacements are case-sensitive, which is why "failed" and "Failed to" are
    // separate: "Erase failed" becomes "~ Erase went wrong". Markers such as %1 stay in place for
    // the caller to fill.
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        QString text = QString::fromUtf8(sourceText);
        text.replace(QLatin1String("failed"), QLatin1String("went wrong"));
        text.replace(QLatin1String("bad block"), QLatin1String("worn block"));
        text.replace(QLatin1String("Failed to"), QLatin1String("Could not"));
        text.replace(QLatin1String("not processed"), QLatin1String("left alone"));
        return QStringLiteral("~ ") + text;
    }
};

struct Outcome
{
    // Starts at a value that no row expects, so a status never set cannot pass for an exit status.
    int status = -1;
    QJsonObject json;
};

// A board with a NOR pair and two NAND chips, with faults a command meets.
std::shared_ptr<BoardTransport> simulatedBoard(bool present)
{
    auto board = std::make_shared<sim::SimBoard>();
    sim::NorChip::Geometry geometry;
    geometry.regions = {{0x20000, 64}};
    board->attach(std::make_shared<sim::NorChip>(geometry, 0));
    auto nand1 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand1, sim::NandChip::Geometry(64, 1024, true));
    auto nand2 = std::make_shared<sim::NandChip>(sim::NandChip::Lane::Nand2, sim::NandChip::Geometry(64, 1024, true));
    // Block 2 refuses to erase and block 3 to program. Both lie inside the range that the NAND
    // rows work on, and the expected "1:2:erase" and "1:3:program" depend on these numbers.
    nand1->setEraseFails(2);
    nand1->setProgramFails(3);
    board->attach(nand1);
    board->attach(nand2);
    auto transport = std::make_shared<sim::SimTransport>(board);
    if (!present)
        transport->unplug();
    return transport;
}

// Takes over the stream and closes it, so the caller must not touch it afterwards. The rewind is
// needed because writing left the position at the end.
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

// Builds the settings object, link, board and session anew on each call. Faults and chip contents
// therefore start out the same, and two calls with the same arguments differ only in what is
// installed in the process, such as a translator.
Outcome runCommand(const QStringList &args, bool present, const QString &folder)
{
    QSettings presets(folder + QStringLiteral("/presets.ini"), QSettings::IniFormat);
    Invocation invocation;
    const QString error = parseCommandLine(QStringList{QStringLiteral("--json")} + args, nullptr, presets, invocation);
    // A command line that does not parse is a mistake in the table, not a result to compare, so it
    // ends the test program.
    if (!error.isEmpty())
        qFatal("bad test command line: %s", qPrintable(error));

    ProgrammerLink link;
    link.setTransport(simulatedBoard(present));
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    Outcome outcome;
    {
        // The inner scope ends the session before its output is read back. The job runs first; its
        // result then passes through finish, whose return value is the exit status compared later.
        CliSession session(invocation.command->name(), true, false, out, err);
        CliContext context{invocation, link, session};
        outcome.status = session.finish(invocation.command->run(context));
    }
    outcome.json = QJsonDocument::fromJson(readAndClose(out)).object();
    std::fclose(err);
    return outcome;
}

// The fields a person reads; everything else is for scripts.
QJsonObject machineFields(QJsonObject json)
{
    // The object is a copy, so the caller's JSON stays whole. The elapsed time goes too, because
    // it differs between two runs even without a translation.
    for (const char *key : {"status", "elapsed_s", "warnings"})
        json.remove(QLatin1String(key));
    // toObject gives a copy, so the shortened error has to be put back. The kind stays in and is
    // compared. A result without an error gives an empty object here, and none is added.
    QJsonObject error = json.value(QStringLiteral("error")).toObject();
    if (!error.isEmpty()) {
        // The system's reason for a file error comes in the user's language too.
        error.remove(QStringLiteral("text"));
        error.remove(QStringLiteral("reason"));
        json.insert(QStringLiteral("error"), error);
    }
    return json;
}

} // namespace

class TestCliResult : public QObject
{
    Q_OBJECT

private slots:
    void statusAndJsonDoNotDependOnTheWords_data();
    void statusAndJsonDoNotDependOnTheWords();
    void jsonKeepsTheEndsOfALongLog();
};

// OUT and IMAGE stand for files in a temporary folder. The check column holds "bytes=N",
// "error=kind" or "failure=chip:block:kind". The expected statuses are 0 for a finished job, 1 for
// failed blocks, 2 for a refused one, 3 for no board and 4 for a file error.
void TestCliResult::statusAndJsonDoNotDependOnTheWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("check");

    // Chip 1 alone, up to and including block 5, which matches the six blocks of the image file.
    const QStringList nand1 = {"--preset", "Dual NAND Samsung K9F1G08U0A/B-PIB0", "--set", "Nand2=false",
                               "--set", "Nand1CustomRange=true", "--set", "Nand1BlockEnd=5"};
    // The range end is exclusive: 0x40000 - 0 = 262144 bytes.
    QTest::newRow("nor dump") << QStringList{"--range", "0:0x40000", "nor", "dump", "OUT"} << true << 0
                              << "bytes=262144";
    // Having nothing to do is a success with 0 bytes, not an error.
    QTest::newRow("nor erase of no chip") << QStringList{"--set", "NorChipCount=0", "nor", "erase"} << true << 0
                                          << "bytes=0";
    QTest::newRow("nand erase, a block fails") << nand1 + QStringList{"nand", "erase"} << true << 1
                                               << "failure=1:2:erase";
    QTest::newRow("nand flash, a block fails")
        << nand1 + QStringList{"--set", "Verify=1", "nand", "flash", "IMAGE"} << true << 1 << "failure=1:3:program";
    // The same command as the row above, looked at for block 2: its erase fails before the flash
    // goes on, and it must be reported once, as an erase failure.
    QTest::newRow("nand flash, a block fails twice")
        << nand1 + QStringList{"--set", "Verify=1", "nand", "flash", "IMAGE"} << true << 1 << "failure=1:2:erase";
    QTest::newRow("dump into a missing folder")
        << QStringList{"--range", "0:0x20000", "nor", "dump", "missing/OUT"} << true << 4 << "error=file";
    // The declared 16MiB chip has room for this range, so the refusal has to come from what the
    // board can address.
    QTest::newRow("NOR range past what the board addresses")
        << QStringList{"--set", "Double=false", "--nor-size", "16MiB", "--set", "NorRegion1BlockCount=128",
                       "--range", "0x7E0000:0x820000", "nor", "erase"}
        << true << 2 << "error=refused";
    QTest::newRow("no board") << QStringList{"--range", "0:0x20000", "nor", "dump", "OUT"} << false << 3
                              << "error=board-open";
}

void TestCliResult::statusAndJsonDoNotDependOnTheWords()
{
    QFETCH(QStringList, args);
    QFETCH(bool, present);
    QFETCH(int, status);
    QFETCH(QString, check);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile image(dir.filePath(QStringLiteral("IMAGE")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    // 6 blocks of 64 pages with 2112 bytes each, 811008 bytes in all. The file is written for each
    // row, also for those that do not read it.
    image.write(QByteArray(6 * 64 * 2112, char(0x5A)));
    image.close();
    // Changes the arguments in place. "missing/OUT" keeps its subfolder, which is never created,
    // so opening the file has to fail.
    for (QString &arg : args)
        if (arg == QLatin1String("OUT") || arg == QLatin1String("IMAGE") || arg.startsWith(QLatin1String("missing/")))
            arg = dir.filePath(arg);

    // Both runs use the same paths, so a file name in the JSON cannot cause a difference. For a
    // dump this means that the second run finds the first one's output already there.
    const Outcome plain = runCommand(args, present, dir.path());
    RewordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const Outcome reworded = runCommand(args, present, dir.path());
    // Removed before the comparisons, since a failed one leaves the function at once.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(plain.status, status);
    QCOMPARE(reworded.status, status);
    QCOMPARE(plain.json.value(QStringLiteral("exit_status")).toInt(), status);
    // The translation did reach the lines...
    const QJsonArray lines = reworded.json.value(QStringLiteral("status")).toArray();
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.first().toString().startsWith(QLatin1String("~ ")));
    // ...and nothing a script reads changed with them.
    QCOMPARE(machineFields(reworded.json), machineFields(plain.json));

    // Splits at the first '=' only: "failure=1:2:erase" gives "failure" and "1:2:erase", which is
    // split again at the colons below.
    const QString what = check.section(QLatin1Char('='), 0, 0);
    const QString value = check.section(QLatin1Char('='), 1);
    if (what == QLatin1String("bytes")) {
        QCOMPARE(plain.json.value(QStringLiteral("bytes")).toInteger(), value.toLongLong());
    } else if (what == QLatin1String("error")) {
        QCOMPARE(plain.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("kind")).toString(), value);
    } else {
        // One entry for the failing block, however many lines named it
        // (an erase that failed is also programmed and verified).
        const QJsonArray failures = plain.json.value(QStringLiteral("failures")).toArray();
        const QStringList parts = value.split(QLatin1Char(':'));
        int entries = 0;
        // A flash run meets both faulty blocks, so entries for other blocks are passed over
        // instead of being counted as wrong.
        for (const QJsonValue &entry : failures) {
            const QJsonObject failure = entry.toObject();
            if (failure.value(QStringLiteral("chip")).toInt() != parts[0].toInt()
                || failure.value(QStringLiteral("block")).toInt() != parts[1].toInt())
                continue;
            ++entries;
            QCOMPARE(failure.value(QStringLiteral("kind")).toString(), parts[2]);
        }
        QCOMPARE(entries, 1);
        QCOMPARE(plain.json.value(QStringLiteral("failure_count")).toInt(), failures.size());
    }
}

// However long a job talks, the session keeps only the two ends of its log
// for the JSON object, and says how much it left out.
void TestCliResult::jsonKeepsTheEndsOfALongLog()
{
    FILE *out = std::tmpfile();
    // Enough lines to fill both ends and leave a gap. If KeptLines were 100, there would be 307
    // lines: 0 to 99 and 207 to 306 are kept, and 107 are left out.
    const int lines = 3 * CliSession::KeptLines + 7;
    {
        // Both streams go to one file, so any text written beside the JSON object would spoil the
        // parse and leave the list empty.
        CliSession session(QStringLiteral("nor dump"), true, false, out, out);
        for (int i = 0; i < lines; ++i)
            session.statusLine(QString::number(i));
        session.finish(0);
    }
    const QJsonObject json = QJsonDocument::fromJson(readAndClose(out)).object();
    const QJsonArray kept = json.value(QStringLiteral("status")).toArray();
    QCOMPARE(kept.size(), 2 * CliSession::KeptLines);
    QCOMPARE(json.value(QStringLiteral("status_left_out")).toInt(), lines - 2 * CliSession::KeptLines);
    QCOMPARE(kept.first().toString(), QString("0"));
    QCOMPARE(kept.at(CliSession::KeptLines - 1).toString(), QString::number(CliSession::KeptLines - 1));
    // The two entries around the seam show that the tail directly follows the head, with no marker
    // line between them and no line kept twice.
    QCOMPARE(kept.at(CliSession::KeptLines).toString(), QString::number(lines - CliSession::KeptLines));
    QCOMPARE(kept.last().toString(), QString::number(lines - 1));
    QCOMPARE(json.value(QStringLiteral("schema")).toInt(), 1);
}

// No widgets are used, so a QCoreApplication is enough; it also carries the installed translator.
QTEST_GUILESS_MAIN(TestCliResult)
#include "tst_cliresult.moc"
