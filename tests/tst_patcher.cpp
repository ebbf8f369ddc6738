// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "ui/DialogService.h"
#include "tests/support/ScriptedDialogService.h"
#include "tools/FilePatcher.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

namespace {

// Neighbouring bytes differ (3, 10, 17 and so on) and the pattern repeats only after 256 bytes, so
// data written slightly off its place shows up in a comparison.
QByteArray imageBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Sixteen bytes, so the hexadecimal length 10 in a patch line takes the whole file.
const QByteArray FixBytes = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// Replaces the file's whole content. A failed open or a short write gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so comparing it with non-empty expected bytes fails
// as it should.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Tests the patcher on two levels: directly, mostly through run(), and through the main window
// with scripted dialogs. init() builds a new folder with an image, data files and paths for each
// case or data row, and cleanup() checks the input and removes the folder. Expected outputs are
// made by applying the same change to a copy of the original bytes in memory.
class PatcherTest : public QObject
{
    Q_OBJECT

private:
    // Owned here: made in init() and deleted in cleanup(), which also removes the folder from the
    // disk.
    QTemporaryDir *dir = nullptr;
    // Set anew by init(), so a case may point output elsewhere without affecting the next one.
    QString input, list, output;
    QByteArray original;
    QStringList warnings;

    // Writes the list, empties the warnings of an earlier run and patches, so one case can call it
    // several times. Without grow, lines reaching past the end of the input are skipped.
    FilePatcher::Result run(const QByteArray &listText, bool grow = false)
    {
        writeFile(list, listText);
        warnings.clear();
        return FilePatcher::apply(input, list, output, [this](const QString &text) { warnings << text; }, grow);
    }

    // Unlike dir, this lives as long as the test object, because the settings path is set once for
    // the whole run.
    QTemporaryDir settingsDir;

    // The window with its dialogs answered from a script.
    struct Window
    {
        // Declared before the window, which is given its address: it is therefore built first and
        // destroyed last.
        ScriptedDialogService dialogs;
        std::unique_ptr<MainWindow> window;
        Window() : window(std::make_unique<MainWindow>(nullptr, &dialogs)) {}
        // Finds a field by its object name in the window. The name must exist there, as the
        // callers use the result unchecked.
        QLineEdit *edit(const char *name) { return window->findChild<QLineEdit *>(QLatin1String(name)); }
        // click() emits its signal before it returns, so answers have to be queued beforehand and
        // the dialogs can be inspected right after.
        void click(const char *name) { window->findChild<QPushButton *>(QLatin1String(name))->click(); }
    };

private slots:
    // Sends user settings to a temporary folder, so that the windows made here neither read nor
    // change those of the person running the tests. QSettings objects that already exist would not
    // follow, hence this comes before the first window.
    void initTestCase()
    {
        // The path is kept separately for each format, so both are redirected.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    void init()
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        // The image and the output live elsewhere than the patch list, so that
        // relative data files are proven to follow the list's folder.
        QVERIFY(QDir(dir->path()).mkpath("images"));
        QVERIFY(QDir(dir->path()).mkpath("patches"));
        input = dir->filePath("images/in.bin");
        list = dir->filePath("patches/list.txt");
        output = dir->filePath("images/out.bin");
        original = imageBytes(0x400);
        QVERIFY(writeFile(input, original));
        QVERIFY(writeFile(dir->filePath("patches/fix.bin"), FixBytes));
        // Two bytes: enough for a line of length 2, too short for one of length 4.
        QVERIFY(writeFile(dir->filePath("patches/short.bin"), QByteArray::fromHex("5566")));
    }

    void cleanup()
    {
        // Whatever the case did, the input image is never written.
        QCOMPARE(readFile(input), original);
        delete dir;
        dir = nullptr;
    }

    // Each row is a list of one line in the form offset;length;file, with both numbers in
    // hexadecimal. An empty warning means that the line must be applied.
    void singleLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("offset"); // where FixBytes land; -1 = copy unchanged
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("size");

        const QString line = "Encountered malformed line, skipping!";
        const QString pastEnd = "The patch reaches past the end of the input file (0x400 bytes), skipping!";
        // Puts the first four bytes of fix.bin at 0x1F0 to 0x1F3.
        QTest::newRow("patch") << QByteArray("1F0;4;fix.bin\n") << QString() << 0x1F0 << 4 << 0x400;
        // Length 10 is 16 bytes, all of fix.bin. The missing line end also shows that a last line
        // needs none.
        QTest::newRow("whole data file") << QByteArray("0;10;fix.bin") << QString() << 0 << 16 << 0x400;
        QTest::newRow("CR LF") << QByteArray("1F0;4;fix.bin\r\n") << QString() << 0x1F0 << 4 << 0x400;
        // 0x3FC + 4 is exactly 0x400, the last position at which four bytes still fit.
        QTest::newRow("up to the end") << QByteArray("3FC;4;fix.bin") << QString() << 0x3FC << 4 << 0x400;
        // Growing the copy needs the user's word (grow): a typo in an offset
        // would otherwise make a file of gigabytes.
        QTest::newRow("straddles the end") << QByteArray("3FE;4;fix.bin") << pastEnd << -1 << 0 << 0x400;
        QTest::newRow("at the end") << QByteArray("400;4;fix.bin") << pastEnd << -1 << 0 << 0x400;
        QTest::newRow("beyond the end") << QByteArray("410;2;fix.bin") << pastEnd << -1 << 0 << 0x400;
        // The offset is 1 << 40. Cut down to 32 bits it would become 0 and the line would wrongly
        // be applied.
        QTest::newRow("far beyond the end") << QByteArray("10000000000;2;fix.bin") << pastEnd << -1 << 0 << 0x400;
        QTest::newRow("zero length") << QByteArray("10;0;fix.bin") << "Encountered malformed length, skipping!"
                                     << -1 << 0 << 0x400;
        // Digits followed by other text are rejected as a whole, not read as 4.
        QTest::newRow("bad length") << QByteArray("10;4z;fix.bin") << "Encountered malformed length, skipping!"
                                    << -1 << 0 << 0x400;
        QTest::newRow("two fields") << QByteArray("10;4") << line << -1 << 0 << 0x400;
        QTest::newRow("four fields") << QByteArray("10;4;a;b") << line << -1 << 0 << 0x400;
        // The last separator opens a fourth, empty field, and a line must have exactly three.
        QTest::newRow("trailing separator") << QByteArray("10;4;fix.bin;") << line << -1 << 0 << 0x400;
        // Blank lines are not passed over in silence: they count as malformed and make the result
        // LinesSkipped.
        QTest::newRow("blank line") << QByteArray("\n") << line << -1 << 0 << 0x400;
        QTest::newRow("bad offset") << QByteArray("G0;4;fix.bin") << "Encountered malformed offset, skipping!"
                                    << -1 << 0 << 0x400;
        QTest::newRow("empty offset") << QByteArray(";4;fix.bin") << "Encountered malformed offset, skipping!"
                                      << -1 << 0 << 0x400;
        QTest::newRow("too short") << QByteArray("10;4;short.bin") << "Patch file is too short, skipping!"
                                   << -1 << 0 << 0x400;
        // A length far beyond memory must be refused, not allocated.
        QTest::newRow("huge length") << QByteArray("10;FFFFFFFFFFFF;fix.bin") << pastEnd << -1 << 0 << 0x400;
        // Adding 4 to this offset in unsigned 64-bit arithmetic would wrap round to 3 and seem to
        // fit.
        QTest::newRow("offset beyond any file") << QByteArray("FFFFFFFFFFFFFFFF;4;fix.bin") << pastEnd << -1 << 0
                                                << 0x400;
        // The dot resolves to the folder of the patch list. Its path is not known yet, as init()
        // runs only after the rows are made, so singleLine() fills in the %1.
        QTest::newRow("data file is a folder") << QByteArray("10;4;.") << "Failed to find patch file \"%1\", skipping!"
                                               << -1 << 0 << 0x400;
    }

    // Runs one line and checks the result, the exact warning and the whole output, so a stray
    // write outside the patched bytes is caught as well.
    void singleLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, warning);
        QFETCH(int, offset);
        QFETCH(int, length);
        QFETCH(int, size);

        // A skipped line fails the patching; the copy is made all the same.
        QCOMPARE(run(line), warning.isEmpty() ? FilePatcher::Result::Success : FilePatcher::Result::LinesSkipped);
        if (warning.contains("%1"))
            warning = warning.arg(QDir(dir->filePath("patches")).filePath("."));
        // Each skipped line is named by its number and text.
        const QString text = QString::fromUtf8(line).remove('\r').remove('\n');
        QCOMPARE(warnings, warning.isEmpty() ? QStringList()
                                             : QStringList{QString("Line 1 \"%1\": %2").arg(text, warning)});

        QByteArray expected = original;
        if (offset >= 0) {
            if (expected.size() < offset)
                expected.append(offset - expected.size(), '\0');
            // Old and new parts have the same length here, so the expected size does not change.
            expected.replace(offset, length, FixBytes.left(length));
        }
        const QByteArray actual = readFile(output);
        // The size is compared first, because two differing numbers are easier to read than two
        // differing byte arrays.
        QCOMPARE(actual.size(), size);
        QCOMPARE(actual, expected);
    }

    void growingNeedsToBeAllowed_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::newRow("straddles the end") << QByteArray("3FE;4;fix.bin") << 0x3FE << 4;
        QTest::newRow("at the end") << QByteArray("400;4;fix.bin") << 0x400 << 4;
        // Leaves a gap of 0x10 bytes after the image, which must be filled with zeros. The output
        // is then 0x412 bytes long.
        QTest::newRow("beyond the end") << QByteArray("410;2;fix.bin") << 0x410 << 2;
    }
    void growingNeedsToBeAllowed()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, offset);
        QFETCH(int, length);
        writeFile(list, line);
        // The count needs the list on disk before run() writes it, hence the writeFile() above.
        QCOMPARE(FilePatcher::linesPastEnd(input, list), 1);
        QCOMPARE(run(line, true), FilePatcher::Result::Success);
        QVERIFY(warnings.isEmpty());
        QByteArray expected = original;
        // Pads up to the offset only if that lies beyond the image: nothing for 0x3FE and 0x400,
        // 0x10 zeros for 0x410.
        expected.append(offset - qMin(offset, int(expected.size())), '\0');
        // replace() removes only the bytes that exist and inserts all the new ones: at 0x3FE two
        // go and four come, which makes 0x402 bytes.
        expected.replace(offset, length, FixBytes.left(length));
        QCOMPARE(readFile(output), expected);
        // A length far beyond memory is refused, not allocated.
        QCOMPARE(run("10;FFFFFFFFFFFF;fix.bin", true), FilePatcher::Result::LinesSkipped);
        // Once growing is allowed the end of the input no longer stops this line, so the length of
        // the data file has to. In singleLine() the same line gets the other warning.
        QCOMPARE(warnings, QStringList{"Line 1 \"10;FFFFFFFFFFFF;fix.bin\": Patch file is too short, skipping!"});
        // Overflowing offsets stay refused however far growing is allowed.
        QCOMPARE(run("FFFFFFFFFFFFFFFF;4;fix.bin", true), FilePatcher::Result::LinesSkipped);
        QCOMPARE(warnings, QStringList{"Line 1 \"FFFFFFFFFFFFFFFF;4;fix.bin\": Encountered malformed offset, skipping!"});
    }

    void missingDataFileNamesTheResolvedPath()
    {
        // The list names the file without a folder, but the warning must give the full path in the
        // list's folder, so that the user sees where it was looked for.
        QCOMPARE(run("10;4;gone.bin"), FilePatcher::Result::LinesSkipped);
        QCOMPARE(warnings, QStringList{QString("Line 1 \"10;4;gone.bin\": Failed to find patch file \"%1\", skipping!")
                                           .arg(dir->filePath("patches/gone.bin"))});
    }

    void absoluteDataPathIsUsedAsWritten()
    {
        // This file is not in the list's folder, so joining the path to that folder would not find
        // it.
        const QString elsewhere = dir->filePath("images/abs.bin");
        QVERIFY(writeFile(elsewhere, QByteArray::fromHex("deadbeef")));
        QCOMPARE(run("8;4;" + elsewhere.toUtf8()), FilePatcher::Result::Success);
        QVERIFY(warnings.isEmpty());
        QCOMPARE(readFile(output).mid(8, 4), QByteArray::fromHex("deadbeef"));
    }

    void linesApplyInOrderAndWarningsKeepTheirPlace()
    {
        // Good and bad lines alternate, and the third overwrites part of what the first wrote. Bad
        // lines must neither stop the later ones nor shift the line numbers in the warnings.
        QCOMPARE(run("20;8;fix.bin\n"
                     "bogus\n"
                     "22;2;short.bin\n"
                     "30;4;short.bin\n"
                     "10;0;fix.bin\n"),
                 FilePatcher::Result::LinesSkipped);
        QCOMPARE(warnings, (QStringList{"Line 2 \"bogus\": Encountered malformed line, skipping!",
                                        "Line 4 \"30;4;short.bin\": Patch file is too short, skipping!",
                                        "Line 5 \"10;0;fix.bin\": Encountered malformed length, skipping!"}));
        QByteArray expected = original;
        expected.replace(0x20, 8, FixBytes.left(8));
        expected.replace(0x22, 2, QByteArray::fromHex("5566")); // the later line wins
        QCOMPARE(readFile(output), expected);
    }

    void allBadLinesFailWithAnUnchangedCopy()
    {
        // Five lines, each failing for a different reason: blank, bad offset, zero length, data
        // too short and data missing.
        QCOMPARE(run("\nG0;4;fix.bin\n10;0;fix.bin\n10;4;short.bin\n10;4;none.bin\n"),
                 FilePatcher::Result::LinesSkipped);
        QCOMPARE(warnings.size(), 5);
        QCOMPARE(readFile(output), original);
    }

    void existingOutputIsReplaced()
    {
        // The old output is longer than the image, so a tail left over from it would show in the
        // comparison.
        QVERIFY(writeFile(output, QByteArray(0x1000, 'x')));
        QCOMPARE(run("0;2;fix.bin"), FilePatcher::Result::Success);
        QByteArray expected = original;
        expected.replace(0, 2, FixBytes.left(2));
        QCOMPARE(readFile(output), expected);
    }

    // Each row reaches a source file by another route. Comparing the path texts would only catch
    // the plain ones.
    void outputNamingTheInputIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<FilePatcher::Result>("result");
        QTest::newRow("same path") << "images/in.bin" << FilePatcher::Result::OutputIsInput;
        // Names the same file once the dots are resolved.
        QTest::newRow("other spelling") << "patches/../images/./in.bin" << FilePatcher::Result::OutputIsInput;
        QTest::newRow("symbolic link") << "link.bin" << FilePatcher::Result::OutputIsInput;
        // A hard link has a path of its own that resolves to nothing else, so only the identity of
        // the file on the file system gives it away.
        QTest::newRow("hard link") << "hard.bin" << FilePatcher::Result::OutputIsInput;
        QTest::newRow("the patch list") << "patches/list.txt" << FilePatcher::Result::OutputIsPatchList;
    }

    void outputNamingTheInputIsRefused()
    {
        QFETCH(QString, target);
        QFETCH(FilePatcher::Result, result);
        // Both links are made for every row, whichever target it uses. QFile::link() makes a
        // symbolic link here, so the hard link needs the system call.
        QVERIFY(QFile::link(input, dir->filePath("link.bin")));
        QCOMPARE(::link(QFile::encodeName(input).constData(), QFile::encodeName(dir->filePath("hard.bin")).constData()),
                 0);
        output = dir->filePath(target);
        QCOMPARE(run("0;4;fix.bin"), result);
        QVERIFY(warnings.isEmpty());
        // In the patch list row this proves that the list was not overwritten. The input is
        // checked by cleanup().
        QCOMPARE(readFile(list), QByteArray("0;4;fix.bin"));
        QVERIFY(!FilePatcher::errorText(result).isEmpty());
    }

    // Whatever fails, an existing output keeps its bytes and no part is left.
    void errorsOfTheSetUpLeaveTheOldOutput()
    {
        // Content unlike the image and of another length, so that a partly replaced output cannot
        // pass for the old one.
        const QByteArray old(0x1000, 'x');
        QVERIFY(writeFile(output, old));
        writeFile(list, "0;4;fix.bin\n");
        QString reason;
        const QString gone = dir->filePath("images/gone.bin");
        QCOMPARE(FilePatcher::apply(gone, list, output, [](const QString &) {}, false, &reason),
                 FilePatcher::Result::CopyFailed);
        // The reason filled in by apply() is handed to errorText(), which puts the system's
        // message in brackets.
        QCOMPARE(FilePatcher::errorText(FilePatcher::Result::CopyFailed, gone, list, output, reason),
                 QString("Failed to copy the input file \"%1\" to the output file \"%2\" (No such file or directory)!")
                     .arg(gone, output));
        QCOMPARE(readFile(output), old);

        const QString none = dir->filePath("patches/none.txt");
        QCOMPARE(FilePatcher::apply(input, none, output, [](const QString &) {}, false, &reason),
                 FilePatcher::Result::PatchListUnreadable);
        QCOMPARE(FilePatcher::errorText(FilePatcher::Result::PatchListUnreadable, input, none, output, reason),
                 QString("Failed to open the patch file \"%1\" for reading (No such file or directory)!").arg(none));
        QCOMPARE(readFile(output), old);
        // The copy is built under this name beside the output, so a leftover would be found here.
        QVERIFY(!QFile::exists(output + ".part"));

        // An output in a folder that does not exist.
        QCOMPARE(FilePatcher::apply(input, list, dir->filePath("nowhere/out.bin"), [](const QString &) {}),
                 FilePatcher::Result::CopyFailed);
        // The missing folder must not be created along the way.
        QVERIFY(!QFile::exists(dir->filePath("nowhere")));
    }

    // A disk that fills up (here a file size limit) while the copy is made
    // or while a line is written: the old output stays and no part is left.
    void copyCutShortLeavesTheOldOutput_data()
    {
        // The limit is the largest file size the process may write. 0x200 cuts off the copying of
        // the 0x400 byte image; 0x800 leaves room for the copy, but not for the second line's
        // write at 0x1000.
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<QByteArray>("listText");
        QTest::addColumn<FilePatcher::Result>("result");
        QTest::newRow("copying the input") << qulonglong(0x200) << QByteArray("0;4;fix.bin\n")
                                           << FilePatcher::Result::CopyFailed;
        // The first line applies; the second, growing the copy, cannot.
        QTest::newRow("writing a line") << qulonglong(0x800) << QByteArray("0;4;fix.bin\n1000;4;fix.bin\n")
                                        << FilePatcher::Result::OutputUnwritable;
    }

    void copyCutShortLeavesTheOldOutput()
    {
        QFETCH(qulonglong, limit);
        QFETCH(QByteArray, listText);
        QFETCH(FilePatcher::Result, result);
        const QByteArray old(0x100, 'x');
        // The old output and the list have to be written before the limit is lowered, as it holds
        // for the whole process.
        QVERIFY(writeFile(output, old));
        QVERIFY(writeFile(list, listText));

        struct rlimit previous = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // By default SIGXFSZ ends the process. With the signal ignored, the write fails with an
        // error that the patcher can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again afterwards.
        small.rlim_cur = limit;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString reason;
        // Growing is allowed, as otherwise the line at 0x1000 would just be skipped and never
        // reach the limit. The result is compared only after the limit and handler are restored,
        // since a failing QCOMPARE leaves the function at once.
        const FilePatcher::Result got =
            FilePatcher::apply(input, list, output, [](const QString &) {}, true, &reason);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(got, result);
        // The system's text for EFBIG, the error of a write beyond the limit.
        QCOMPARE(reason, QString("File too large"));
        QCOMPARE(readFile(output), old);
        QVERIFY(!QFile::exists(output + ".part"));
    }

    // A FIFO wherever a file is expected is refused by name;
    // opening a FIFO would block until some other program writes to it.
    void nonRegularFilesAreRefusedByName_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<FilePatcher::Result>("result");
        QTest::addColumn<QString>("text"); // %1 is the FIFO's path
        QTest::newRow("input") << "input" << FilePatcher::Result::InputNotRegular
                               << "The input file \"%1\" is not a regular file!";
        QTest::newRow("patch list") << "list" << FilePatcher::Result::PatchListNotRegular
                                    << "The patch file \"%1\" is not a regular file!";
        QTest::newRow("output") << "output" << FilePatcher::Result::OutputNotRegular
                                << "The output file \"%1\" is not a regular file!";
        // As patch data a FIFO spoils only its own line, whereas in the other roles it stops the
        // patching.
        QTest::newRow("patch data") << "data" << FilePatcher::Result::LinesSkipped
                                    << "Patch file \"%1\" is not a regular file, skipping!";
    }

    void nonRegularFilesAreRefusedByName()
    {
        QFETCH(QString, role);
        QFETCH(FilePatcher::Result, result);
        QFETCH(QString, text);
        const QString fifo = dir->filePath("patches/fifo.bin");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The first line names the FIFO as its data file in every row, the second is an ordinary
        // line. In the other three roles no warning may appear, as the refusal comes before any
        // line is handled.
        writeFile(list, "0;4;" + QFileInfo(fifo).fileName().toUtf8() + "\n4;4;fix.bin\n");
        // Local copies, because cleanup() reads the member input and has to find the image there,
        // not the FIFO.
        QString in = input, patchList = list;
        if (role == "input")
            in = fifo;
        else if (role == "list")
            patchList = fifo;
        else if (role == "output")
            output = fifo;

        // Should the patcher open the FIFO after all, a writer comes along
        // after a while so that the test fails instead of hanging.
        std::atomic<bool> done{false};
        // Waits up to 500 * 10 ms, about five seconds, for the patcher to return, and only then
        // opens the FIFO.
        std::thread rescuer([&] {
            for (int i = 0; i < 500 && !done.load(); ++i)
                QThread::msleep(10);
            // The loop also ends when the patcher is done, and then nothing needs rescuing.
            if (!done.load()) {
                // Opening for both reading and writing does not wait for another party on Linux,
                // and it provides the writer that a blocked reader waits for.
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
                // Keeps the writer there long enough for the blocked open to get through. Closing
                // it then lets the reader see the end of the data.
                QThread::msleep(50);
                ::close(fd);
            }
        });
        warnings.clear();
        const FilePatcher::Result got =
            FilePatcher::apply(in, patchList, output, [this](const QString &line) { warnings << line; });
        // Must come before join(), which would otherwise wait for the full five seconds.
        done.store(true);
        // Joined before the first comparison: a failing one returns from the function, and
        // destroying a thread that is still joinable terminates the program.
        rescuer.join();

        QCOMPARE(got, result);
        if (result == FilePatcher::Result::LinesSkipped) {
            QCOMPARE(warnings, QStringList{"Line 1 \"0;4;fifo.bin\": " + text.arg(fifo)});
            QByteArray expected = original;
            expected.replace(4, 4, FixBytes.left(4)); // the other lines still apply
            QCOMPARE(readFile(output), expected);
        } else {
            QVERIFY(warnings.isEmpty());
            QCOMPARE(FilePatcher::errorText(got, in, patchList, output), text.arg(fifo));
            QVERIFY(QFileInfo(fifo).exists()); // a FIFO named as output is not removed either
            // For the other roles output is still the ordinary path, where nothing may have been
            // created.
            if (role != "output")
                QVERIFY(!QFileInfo::exists(output));
        }
    }

    void writeProtectedInputGivesAPatchableCopy()
    {
        // The copy must not take over this mode, or it could not be patched or edited later.
        QVERIFY(QFile::setPermissions(input, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        QCOMPARE(run("1F0;4;fix.bin"), FilePatcher::Result::Success);
        QVERIFY(warnings.isEmpty());
        QCOMPARE(readFile(output).mid(0x1F0, 4), FixBytes.left(4));
        QVERIFY(QFile::permissions(output) & QFileDevice::WriteOwner);
        // The input keeps its protection, so it was not made writable on the way.
        QVERIFY(!(QFile::permissions(input) & QFileDevice::WriteOwner));
    }

    void browseFillsTheFields()
    {
        Window w;
        // Old text in the field shows that the chosen name replaces it and is not added to it.
        w.edit("lineInputFile")->setText("old.bin");
        w.dialogs.fileNames << input;
        w.click("btnInputFileBrowse");
        QCOMPARE(w.edit("lineInputFile")->text(), input);
        QCOMPARE(w.dialogs.last().title, QString("Patch input file..."));
        QCOMPARE(w.dialogs.last().text, QString("Binary files (*.bin);;All files (*)"));
        // The dialog is given no starting name, although the field held one.
        QCOMPARE(w.dialogs.last().initial, QString());

        w.dialogs.fileNames << list;
        w.click("btnPatchFileBrowse");
        QCOMPARE(w.edit("linePatchFile")->text(), list);
        QCOMPARE(w.dialogs.last().title, QString("Patch file..."));
        QCOMPARE(w.dialogs.last().text, QString("Patch files (*.txt);;All files (*)"));

        // A cancelled dialog empties the field.
        w.click("btnInputFileBrowse");
        // No file name is queued for this click, which the scripted service answers like a
        // cancelled dialog.
        QVERIFY(w.edit("lineInputFile")->text().isEmpty());
    }

    void applyRefusesMissingChoices_data()
    {
        QTest::addColumn<bool>("withInput");
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QString>("error");
        QTest::newRow("no input") << false << true << "No input file selected!";
        QTest::newRow("no patch list") << true << false << "No patch file selected!";
        // Both fields are filled, but no file name is queued, so the dialog for the output is
        // cancelled.
        QTest::newRow("no output") << true << true << "No patch output file selected!";
    }

    void applyRefusesMissingChoices()
    {
        QFETCH(bool, withInput);
        QFETCH(bool, withList);
        QFETCH(QString, error);
        Window w;
        w.edit("lineInputFile")->setText(withInput ? input : QString());
        w.edit("linePatchFile")->setText(withList ? list : QString());
        w.click("btnApply");
        // Exactly one error may appear, naming the missing choice.
        QCOMPARE(w.dialogs.messages(ScriptedDialogService::Critical), QStringList{error});
        QCOMPARE(w.dialogs.last().title, QString("Ostwand error"));
        QVERIFY(!QFile::exists(output));
    }

    // Bad lines are gathered into one warning naming each line, and the end
    // says how many were skipped instead of claiming success.
    void applyCollectsSkippedLinesIntoOneMessage_data()
    {
        QTest::addColumn<QByteArray>("patches");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("end");
        QTest::newRow("two bad lines")
            << QByteArray("1F0;4;fix.bin\nG0;4;fix.bin\n10;4;short.bin\n")
            << QStringList{"Line 2 \"G0;4;fix.bin\": Encountered malformed offset, skipping!",
                           "Line 3 \"10;4;short.bin\": Patch file is too short, skipping!"}
            << "Patching finished with 2 lines skipped";
        // Skipped lines fail the patching (an error box), though the others
        // are applied.
        QTest::newRow("one bad line") << QByteArray("1F0;4;fix.bin\n\n")
                                      << QStringList{"Line 2 \"\": Encountered malformed line, skipping!"}
                                      << "Patching finished with 1 line skipped";
        QTest::newRow("no bad line") << QByteArray("1F0;4;fix.bin\n") << QStringList() << "Patching was successful!";
    }
    // Follows the whole sequence of dialogs after a click on Apply: choosing the output, a warning
    // if lines were skipped, and the closing message.
    void applyCollectsSkippedLinesIntoOneMessage()
    {
        QFETCH(QByteArray, patches);
        QFETCH(QStringList, skipped);
        QFETCH(QString, end);
        writeFile(list, patches);
        Window w;
        w.edit("lineInputFile")->setText(input);
        w.edit("linePatchFile")->setText(list);
        w.dialogs.fileNames << output;
        w.click("btnApply");

        // Without skipped lines there is no warning box, which leaves the save dialog and the
        // closing message.
        QCOMPARE(w.dialogs.shown.size(), skipped.isEmpty() ? 2 : 3);
        QCOMPARE(w.dialogs.shown[0].kind, ScriptedDialogService::SaveFile);
        QCOMPARE(w.dialogs.shown[0].title, QString("Patch output file..."));
        QCOMPARE(w.dialogs.shown[0].text, QString("Binary files (*.bin);;All files (*)"));
        if (!skipped.isEmpty()) {
            QCOMPARE(w.dialogs.shown[1].kind, ScriptedDialogService::Warning);
            QCOMPARE(w.dialogs.shown[1].title, QString("Ostwand warning"));
            // The count is filled in first. The other two texts go in together, so a percent sign
            // in the path cannot be taken for a place marker.
            QCOMPARE(w.dialogs.shown[1].text, QString("%1 lines of %2 were skipped:\n%3")
                                                  .arg(skipped.size())
                                                  .arg(list, skipped.join('\n')));
        }
        QCOMPARE(w.dialogs.last().kind,
                 skipped.isEmpty() ? ScriptedDialogService::Information : ScriptedDialogService::Critical);
        QCOMPARE(w.dialogs.last().title, QString(skipped.isEmpty() ? "Ostwand" : "Ostwand error"));
        QCOMPARE(w.dialogs.last().text, end);
        // The box must belong to the main window.
        QCOMPARE(w.dialogs.last().parent, w.window.get());

        QByteArray expected = original;
        // Each row contains the same good line at 0x1F0, so the expected output does not depend on
        // the skipped ones.
        expected.replace(0x1F0, 4, FixBytes.left(4));
        QCOMPARE(readFile(output), expected);
    }

    void applyRefusesTheInputAsOutput()
    {
        writeFile(list, "0;10;fix.bin\n");
        Window w;
        w.edit("lineInputFile")->setText(input);
        w.edit("linePatchFile")->setText(list);
        w.dialogs.fileNames << input;
        w.click("btnApply");
        // The window leaves this check to the patcher, so the message names the path and comes
        // after the output was chosen.
        QCOMPARE(w.dialogs.messages(ScriptedDialogService::Critical),
                 QStringList{QString("The output file \"%1\" must not be the input file!").arg(input)});
        QCOMPARE(w.dialogs.last().title, QString("Ostwand error"));
        QVERIFY(w.dialogs.messages(ScriptedDialogService::Information).isEmpty());
        // cleanup() proves the input is untouched.
    }

    void applyReportsAnUnreadablePatchList()
    {
        Window w;
        w.edit("lineInputFile")->setText(input);
        w.edit("linePatchFile")->setText(dir->filePath("patches/none.txt"));
        w.dialogs.fileNames << output;
        w.click("btnApply");
        QCOMPARE(w.dialogs.messages(ScriptedDialogService::Critical),
                 QStringList{QString("Failed to open the patch file \"%1\" for reading (No such file or directory)!")
                                 .arg(dir->filePath("patches/none.txt"))});
        QVERIFY(w.dialogs.messages(ScriptedDialogService::Information).isEmpty());
        // The list is found to be missing only after the output was chosen, and still no output
        // may appear.
        QVERIFY(!QFile::exists(output));
    }

    // Lines past the end of the input are written only once the user agreed.
    void applyAsksBeforeGrowingTheCopy_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agreed") << true;
        QTest::newRow("declined") << false;
    }
    void applyAsksBeforeGrowingTheCopy()
    {
        QFETCH(bool, agree);
        // One line lies past the end of the 0x400 byte image and one within it, which shows that
        // the answer concerns the first alone.
        writeFile(list, "410;2;fix.bin\n0;2;fix.bin\n");
        Window w;
        w.edit("lineInputFile")->setText(input);
        w.edit("linePatchFile")->setText(list);
        w.dialogs.fileNames << output;
        // Queued before the click, because the question is asked while the click is handled.
        w.dialogs.answers << agree;
        w.click("btnApply");
        QCOMPARE(w.dialogs.messages(ScriptedDialogService::Question),
                 QStringList{QString("1 lines of %1 write past the end of the input file %2, which makes the output "
                                     "longer than the input. Write them?")
                                 .arg(list, input)});
        QByteArray expected = original;
        expected.replace(0, 2, FixBytes.left(2));
        if (agree) {
            // The 0x10 zeros fill the gap from 0x400 to 0x410, where the two bytes of the first
            // line follow.
            expected.append(0x10, '\0');
            expected.append(FixBytes.left(2));
        }
        QCOMPARE(readFile(output), expected);
        // Declining does not cancel the patching: the line at 0 is still applied, but the other
        // counts as skipped, so the end is an error box.
        QCOMPARE(w.dialogs.last().kind, agree ? ScriptedDialogService::Information : ScriptedDialogService::Critical);
    }
};

// The window cases create real widgets and so need the QApplication that this macro sets up when
// Qt Widgets is in use.
QTEST_MAIN(PatcherTest)
#include "tst_patcher.moc"
