// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// ostwand-cli, the real executable, on inputs that hold nothing, never end
// or cannot be named: each is refused at once, before any board is used,
// never passed. Names are the user's bytes, printed so that no name can
// print a line of its own; and the board's lock fails closed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one finished program run left behind. exitCode stays -1 when the program was killed or
// crashed, so a test that expects a real exit code fails then. json() gives an empty object when
// the output is not a JSON object, and lookups in it yield empty strings.
struct Run
{
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// The preset is for two chips; Nand2 is switched off so that the job concerns NAND 1 alone.
const QStringList Nand1Raw = {"--preset", "Dual NAND Samsung K9F1G08U0A/B-PIB0", "--set", "Nand2=false", "--set",
                              "Nand1Raw=true"};
// 0x20000 is 131072 bytes, the 128 KiB that the "1 byte" verify row expects to see named in its
// message.
const QStringList NorFirstBlock = {"--range", "0:0x20000"};

} // namespace

// The tests share only the temporary folder. They build their inputs in it, start the executable
// through run(), and judge the exit code, the output and what is left on disk.
class TestCliInputs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void inputsThatHoldNothingOrNeverEndAreRefused_data();
    void inputsThatHoldNothingOrNeverEndAreRefused();
    void nameThatIsNotUtf8IsNeverAnotherFile();
    void namesCannotPrintALineOfTheirOwn();
    void boardLockFailsClosed();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // program: ostwand-cli, or a shell that starts it (for bytes a QString
    // argument cannot carry).
    Run run(const QStringList &args, const QProcessEnvironment &extra = QProcessEnvironment(),
            const QString &program = QStringLiteral(OSTWAND_CLI));
    // Owns the folder. Replacing or destroying the pointer deletes it with everything a test put
    // there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and before each data row. That is why fixed names
// such as input.bin can be used again as a different kind of file in the next row.
void TestCliInputs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("runtime")));
}

// Starts the program and waits for its end. The base environment selects the simulator and keeps
// configuration and runtime files inside the temporary folder; extra is applied last, so it can
// override any of these.
Run TestCliInputs::run(const QStringList &args, const QProcessEnvironment &extra, const QString &program)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTWAND_BOARD", "simulator");
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_RUNTIME_DIR", path("runtime"));
    for (const QString &key : extra.keys()) {
        // An empty value stands for "unset this variable". boardLockFailsClosed uses it to take
        // XDG_RUNTIME_DIR away.
        if (extra.value(key).isEmpty())
            env.remove(key);
        else
            env.insert(key, extra.value(key));
    }
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    Run result;
    // A program that waits on a FIFO or reads /dev/zero would not end.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // Set on a normal exit only; a time-out or a crash leaves the -1.
        result.exitCode = process.exitCode();
    }
    result.elapsedMs = clock.elapsed();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestCliInputs::inputsThatHoldNothingOrNeverEndAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    // The values are matched by name in the test body, so a new kind of file needs a branch there
    // too.
    QTest::addColumn<QString>("file"); // what FILE is: empty, byte, fifo, zero, folder, manifest-fifo
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList norVerify = NorFirstBlock + QStringList{"nor", "verify", "FILE"};
    const QStringList nandEcc = Nand1Raw + QStringList{"nand", "ecc", "FILE"};
    QTest::newRow("nor verify, empty") << norVerify << "empty" << 2 << "is empty: there is nothing to compare";
    QTest::newRow("nor verify, 1 byte") << norVerify << "byte" << 2 << "holds 1 byte, less than the 128 KiB";
    QTest::newRow("nand ecc, empty") << nandEcc << "empty" << 2 << "holds no whole page of 2112 bytes";
    QTest::newRow("nand ecc, 1 byte") << nandEcc << "byte" << 2 << "holds no whole page of 2112 bytes";
    QTest::newRow("nand ecc, FIFO") << nandEcc << "fifo" << 4 << "not a regular file";
    QTest::newRow("nand ecc, /dev/zero") << nandEcc << "zero" << 4 << "not a regular file";
    QTest::newRow("check, FIFO") << QStringList{"check", "FILE"} << "fifo" << 4 << "not a regular file";
    QTest::newRow("check, /dev/zero") << QStringList{"check", "FILE"} << "zero" << 4 << "not a regular file";
    QTest::newRow("check, manifest a FIFO") << QStringList{"check", "FILE"} << "manifest-fifo" << 4
                                            << "FILE.json: not a regular file";
    QTest::newRow("check, records nothing") << QStringList{"check", "FILE"} << "manifest-empty" << 4
                                            << "records an empty file";
    // The map's destination must be refused before the erase starts, not when the map is due to be
    // written. The test body checks this by the absence of "Erasing" in the output.
    QTest::newRow("--map to a FIFO") << QStringList{"--map", "FILE"} + NorFirstBlock + QStringList{"nor", "erase"}
                                     << "fifo" << 4 << "--map: failed to write FILE: not a regular file";
    QTest::newRow("--map to a folder") << QStringList{"--map", "FILE"} + NorFirstBlock + QStringList{"nor", "blank"}
                                       << "folder" << 4 << "--map: failed to write FILE: not a regular file";
    QTest::newRow("--map to a FIFO part") << QStringList{"--map", "FILE"} + NorFirstBlock + QStringList{"nor", "erase"}
                                          << "part-fifo" << 4 << "--map: failed to write FILE.part: not a regular file";
}

void TestCliInputs::inputsThatHoldNothingOrNeverEndAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString name = path("input.bin");
    // A manifest check reads as far as the file it names.
    const QByteArray manifestOfThreeBytes =
        "{\"schema\": 1, \"size\": 3, \"sha256\": "
        "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", \"blocks\": []}";
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here. A program
    // that opened it in the plain way would hang until run() kills it.
    auto fifoAt = [](const QString &at) { QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); };
    auto write = [](const QString &at, const QByteArray &bytes) {
        QFile out(at);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    if (file == "empty") {
        write(name, QByteArray());
    } else if (file == "byte") {
        write(name, QByteArray(1, char(0xFF)));
    } else if (file == "fifo") {
        fifoAt(name);
        write(name + ".json", manifestOfThreeBytes);
    } else if (file == "zero") {
        // A link with an ordinary name whose target delivers zeros without end, so reading up to
        // the end of the file would never finish.
        QVERIFY(QFile::link("/dev/zero", name));
        write(name + ".json", manifestOfThreeBytes);
    } else if (file == "folder") {
        QVERIFY(QDir().mkpath(name));
    } else if (file == "part-fifo") {
        // Only the .part name is taken; FILE itself does not exist, so the refusal has to come
        // from looking at the .part name.
        fifoAt(name + ".part");
    } else if (file == "manifest-fifo") {
        // The data file is an ordinary one, which leaves the manifest as the only thing that can
        // block.
        write(name, "bytes");
        fifoAt(name + ".json");
    } else if (file == "manifest-empty") {
        // File and manifest agree on a size of 0, so the refusal cannot come from a size mismatch;
        // it must come from the record being of nothing.
        write(name, QByteArray());
        write(name + ".json", "{\"schema\": 1, \"size\": 0, \"sha256\": "
                              "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", \"blocks\": []}");
    }
    // The anchors limit the replacement to arguments that are exactly FILE.
    args.replaceInStrings(QRegularExpression("^FILE$"), name);
    const Run r = run(args);
    // The limit lies below the 30 seconds run() waits, so a program that had to be killed fails
    // here with this message rather than on its exit code.
    QVERIFY2(r.elapsedMs < 20000, "the program waited on its input");
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    // FILE in the expected message becomes the real path too: "FILE.json: not a regular file" is
    // looked for as the path of input.bin followed by ".json: not a regular file".
    QVERIFY2(QString::fromUtf8(r.err).contains(QString(message).replace("FILE", name)), r.err.constData());
    // Refused before the job: the chip was never reached.
    QVERIFY2(!r.out.contains("Erasing") && !r.out.contains("Checking address") && !r.out.contains("Verifying"),
             r.out.constData());
}

void TestCliInputs::nameThatIsNotUtf8IsNeverAnotherFile()
{
    // The name the replacement character would turn "img\xff.bin" into
    // holds a good image: taking it would pass a verify of a file that is
    // not there.
    QFile decoy(path(QString::fromUtf8("img\xef\xbf\xbd.bin")));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    // Exactly as long as the range 0:0x20000, so a verify that took this file by mistake would not
    // be stopped by its size.
    decoy.write(QByteArray(0x20000, char(0xFF)));
    decoy.close();
    // After -c, "sh" becomes $0 and the folder $1. The shell enters the folder, shifts it away,
    // and replaces itself with the remaining words plus one last argument from printf, where octal
    // 377 is the single byte 0xFF.
    const QString shell = "cd \"$1\" && shift && exec \"$@\" \"$(printf 'img\\377.bin')\"";
    const Run verify = run({"-c", shell, "sh", m_dir->path(), OSTWAND_CLI, "--range", "0:0x20000", "nor", "verify"},
                           QProcessEnvironment(), "/bin/sh");
    QCOMPARE(verify.exitCode, 2);
    // The count starts after the program's name: --range, 0:0x20000, nor, verify, and then the
    // file as number 5.
    QVERIFY2(verify.err.contains("argument 5 (\"img\\xff.bin\") is not valid in the system's encoding"),
             verify.err.constData());

    const Run dump = run({"-c", shell, "sh", m_dir->path(), OSTWAND_CLI, "--range", "0:0x20000", "nor", "dump"},
                         QProcessEnvironment(), "/bin/sh");
    QCOMPARE(dump.exitCode, 2);
    // The decoy must still be the only img* file listed, so the refused dump has not added one
    // under a substituted name.
    QCOMPARE(QDir(m_dir->path()).entryList({"img*"}, QDir::Files), QStringList{decoy.fileName().section('/', -1)});
}

void TestCliInputs::namesCannotPrintALineOfTheirOwn()
{
    // A name made to print a passing result line under a failing check.
    const QString name = path("d.bin\n[2026-01-01T00:00:00] Result: ok\n\x1b[1A");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These are 13 bytes while the manifest records 3, so the check has to fail and a "Result: ok"
    // can only stem from the name.
    file.write("changed bytes");
    file.close();
    QFile manifest(name + ".json");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write("{\"schema\": 1, \"size\": 3, \"sha256\": "
                   "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", \"blocks\": []}");
    manifest.close();
    const Run r = run({"check", name});
    QCOMPARE(r.exitCode, 1);
    // Every line is the program's own: the only result line is the real one.
    const QRegularExpression resultLine("^(ostwand-cli: )?\\[[^\\]]*\\] Result: ok");
    for (const QByteArray &line : (r.out + r.err).split('\n')) {
        QVERIFY2(!resultLine.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        QVERIFY2(!line.contains('\x1b'), line.constData());
    }
    // The doubled backslashes stand for one in the output: the newline must appear as the two
    // characters \n and the escape byte as \x1b.
    QVERIFY2(r.out.contains("d.bin\\n[2026-01-01T00:00:00] Result: ok\\n\\x1b[1A changed since"), r.out.constData());
    QVERIFY(r.out.contains("] Result: failed"));
}

void TestCliInputs::boardLockFailsClosed()
{
    // No runtime folder: the lock's folder goes in the temporary folder,
    // where someone planted a file under its name.
    QVERIFY(QDir().mkpath(path("tmp")));
    QProcessEnvironment env;
    // The empty value makes run() remove the variable instead of pointing it at the test's runtime
    // folder.
    env.insert("XDG_RUNTIME_DIR", QString());
    env.insert("TMPDIR", path("tmp"));
    // The lock folder's name carries the user's numeric id, so the test has to build it from
    // getuid() to hit the same path.
    const QString planted = path("tmp/ostwand-%1").arg(::getuid());
    QFile file(planted);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QStringList blank = QStringList{"--json"} + NorFirstBlock + QStringList{"nor", "blank"};
    const Run refused = run(blank, env);
    QCOMPARE(refused.exitCode, 3);
    const QJsonObject error = refused.json()["error"].toObject();
    QCOMPARE(error["board"].toString(), QString("no-lock"));
    QVERIFY2(error["text"].toString().contains(planted + " is not a folder"), refused.out.constData());
    QVERIFY(error["text"].toString().contains("--no-lock"));

    // Asked for, the run goes on without the lock and says so in the JSON.
    const Run unlocked = run(QStringList{"--no-lock"} + blank, env);
    QVERIFY2(unlocked.exitCode == 0, unlocked.out.constData());
    // Other warnings may stand in the list as well, in any order; one match is enough.
    bool said = false;
    for (const QJsonValue &warning : unlocked.json()["warnings"].toArray())
        said = said || warning.toString().startsWith("--no-lock: running without the board's lock (" + planted
                                                     + " is not a folder)");
    QVERIFY2(said, unlocked.out.constData());
    // Neither run may have deleted the planted file or put a folder in its place.
    QVERIFY(QFileInfo(planted).isFile());
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestCliInputs)
#include "tst_cliinputs.moc"
