// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The one way a job writes a file: through NAME.part, renamed over NAME only
// when the job completed, with digests of what is on the disk and the
// system's own reason when the disk refuses.
#include "files/JobFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so tests that care
// about the difference check for existence separately.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The bytes are flushed when the QFile goes out of scope, so they
// can be read back as soon as this returns. A failed open leaves only this helper, not the calling
// test.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestJobFiles : public QObject
{
    Q_OBJECT

private slots:
    void completedFileReplacesTheOldOne();
    void unfinishedFileLeavesTheOldOneAlone();
    void skippedBytesAreDigestedAsTheyLieOnDisk();
    void filesThatAreNotRegularAreRefusedWithoutBlocking();
    void aFullFileSaysWhatTheSystemSays();
    void aPlantedPartIsReplacedNeverWrittenInto_data();
    void aPlantedPartIsReplacedNeverWrittenInto();
    void inputsThatAreNotRegularAreRefusedWithoutBlocking();

private:
    // One directory serves all tests and is removed with the test object, so each test uses file
    // names of its own.
    QTemporaryDir dir;
};

void TestJobFiles::completedFileReplacesTheOldOne()
{
    const QString name = dir.filePath("dump.bin");
    put(name, "old contents");
    OutputFile file(name);
    FileError error;
    QVERIFY(file.open(&error));
    // 300004 bytes, written in two uneven parts, so size and digest must add up across calls to
    // write().
    const QByteArray bytes = QByteArray(300000, 'x') + "tail";
    QVERIFY(file.write(bytes.left(1000), &error));
    QVERIFY(file.write(bytes.mid(1000), &error));
    // Until the job completes, the old file is what the name holds.
    QCOMPARE(contents(name), QByteArray("old contents"));
    QVERIFY(file.commit(&error));

    QCOMPARE(contents(name), bytes);
    QVERIFY(!QFile::exists(file.partPath()));
    const JobFile record = file.record();
    QCOMPARE(record.path, name);
    QVERIFY(!record.partial);
    QCOMPARE(record.size, std::uint64_t(bytes.size()));
    QCOMPARE(record.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

void TestJobFiles::unfinishedFileLeavesTheOldOneAlone()
{
    const QString name = dir.filePath("kept.bin");
    put(name, "the only good copy");
    {
        // The inner scope matters: the checks after it look at what is left once the OutputFile
        // has been destroyed.
        OutputFile file(name);
        FileError error;
        QVERIFY(file.open(&error));
        QVERIFY(file.write(QByteArray(4096, 'p'), &error));
        // Called before destruction, this keeps the part on disk, and the record then names the
        // part instead of the final file.
        file.keepPartial();
        QVERIFY(file.record().partial);
        QCOMPARE(file.record().path, name + ".part");
    }
    QCOMPARE(contents(name), QByteArray("the only good copy"));
    QCOMPARE(contents(name + ".part"), QByteArray(4096, 'p'));

    // A part nothing reached is no partial dump: it goes.
    const QString untouched = dir.filePath("untouched.bin");
    {
        OutputFile file(untouched);
        FileError error;
        QVERIFY(file.open(&error));
    }
    QVERIFY(!QFile::exists(untouched + ".part"));
    QVERIFY(!QFile::exists(untouched));
}

void TestJobFiles::skippedBytesAreDigestedAsTheyLieOnDisk()
{
    const QString name = dir.filePath("sync.bin");
    OutputFile file(name);
    FileError error;
    QVERIFY(file.open(&error));
    // Skipping to 0x40000 and writing 0x20000 bytes gives a file of 0x60000. The digest has to
    // cover the skipped stretch as well, so it is compared with one taken over the whole file read
    // back.
    QVERIFY(file.skipTo(0x40000, &error));
    QVERIFY(file.write(QByteArray(0x20000, char(0xA5)), &error));
    QVERIFY(file.commit(&error));
    const QByteArray onDisk = contents(name);
    QCOMPARE(onDisk.size(), 0x60000);
    QCOMPARE(file.record().size, std::uint64_t(onDisk.size()));
    QCOMPARE(file.record().sha256, QCryptographicHash::hash(onDisk, QCryptographicHash::Sha256));
}

void TestJobFiles::filesThatAreNotRegularAreRefusedWithoutBlocking()
{
    const QString fifo = dir.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoPart = dir.filePath("other");
    // Here the name itself is free and only its part is a FIFO, so the error must name the part.
    QCOMPARE(::mkfifo(QFile::encodeName(fifoPart + ".part").constData(), 0600), 0);
    for (const auto &[name, culprit] : {std::pair{fifo, fifo}, std::pair{fifoPart, fifoPart + ".part"},
                                        std::pair{QString("/dev/null"), QString("/dev/null")},
                                        std::pair{dir.path(), dir.path()}}) {
        OutputFile file(name);
        FileError error;
        // Opening a FIFO for writing normally waits for a reader, and there is none: coming back
        // from this call at all is the proof that it does not block.
        QVERIFY2(!file.open(&error), qPrintable(name));
        QCOMPARE(error.path, culprit);
        QCOMPARE(error.reason, QString("not a regular file"));
        QCOMPARE(notRegularFileReason(culprit), QString("not a regular file"));
    }
    // A path that does not exist gives no reason, since that is the ordinary state of an output
    // file before the job.
    QVERIFY(notRegularFileReason(dir.filePath("not there")).isEmpty());
}

void TestJobFiles::aFullFileSaysWhatTheSystemSays()
{
    // A file size limit stands in for a full disk: the write fails with
    // the system's reason, and the part holds exactly what reached it.
    struct rlimit previous = {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 8192;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const QString name = dir.filePath("full.bin");
    OutputFile file(name);
    FileError error;
    QVERIFY(file.open(&error));
    // The result is kept and checked later, because a failing QVERIFY here would return with the
    // limit and signal handler still changed, and both apply to the whole process.
    const bool written = file.write(QByteArray(20000, 'f'), &error);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(error.path, name + ".part");
    QCOMPARE(error.reason, QString("File too large"));
    file.keepPartial();
    // Of the 20000 bytes asked for, the 8192 below the limit arrived, and the record counts those
    // alone.
    QCOMPARE(file.record().size, std::uint64_t(8192));
    QCOMPARE(contents(name + ".part").size(), 8192);
    QVERIFY(!QFile::exists(name));
}

void TestJobFiles::aPlantedPartIsReplacedNeverWrittenInto_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file of other content") << "file";
    QTest::newRow("a link to another file") << "symlink";
    QTest::newRow("a hard link to another file") << "hardlink";
    QTest::newRow("a link to nowhere") << "dangling";
}

void TestJobFiles::aPlantedPartIsReplacedNeverWrittenInto()
{
    // What someone else left at NAME.part in a shared folder: their file,
    // or a link to a file of the victim's. The dump must land in a file of
    // its own and leave every other file as it was.
    QFETCH(QString, kind);
    // The kind is part of each name, so the rows do not meet each other's files in the shared
    // directory.
    const QString name = dir.filePath("planted-" + kind + ".bin");
    const QString part = name + ".part";
    const QString victim = dir.filePath("victim-" + kind);
    const QByteArray victimBytes("the victim's own bytes, never to be changed");
    put(victim, victimBytes);
    // Each kind goes wrong differently if the part is simply opened for writing: both links lead
    // into the victim's file, a plain file could keep its longer tail behind the dump, and a
    // dangling link makes the open depend on a path elsewhere.
    if (kind == "file")
        put(part, QByteArray(100000, 'z'));
    else if (kind == "symlink")
        QVERIFY(QFile::link(victim, part));
    else if (kind == "hardlink")
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(part).constData()), 0);
    else
        QVERIFY(QFile::link(dir.filePath("nowhere/at/all"), part));

    OutputFile file(name);
    FileError error;
    QVERIFY2(file.open(&error), qPrintable(error.reason));
    const QByteArray bytes("the dump");
    QVERIFY(file.write(bytes, &error));
    QVERIFY(file.commit(&error));

    QCOMPARE(contents(name), bytes);
    QCOMPARE(contents(victim), victimBytes);
    QVERIFY(!QFileInfo(name).isSymLink());
    // A link count of 1 shows that the dump has a file to itself. Had it gone into the hard-linked
    // part, the renamed file would still be shared with the victim and the count would be 2.
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &info), 0);
    QCOMPARE(info.st_nlink, nlink_t(1));
    QVERIFY(!QFileInfo::exists(part));
}

void TestJobFiles::inputsThatAreNotRegularAreRefusedWithoutBlocking()
{
    // A FIFO with no writer would hold an ordinary open for ever, and
    // /dev/zero never ends: both are refused at once.
    const QString fifo = dir.filePath("input-fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link has an ordinary name but leads to a device, so the refusal must depend on what the
    // path resolves to.
    const QString linkToZero = dir.filePath("zero.bin");
    QVERIFY(QFile::link("/dev/zero", linkToZero));
    for (const QString &path : {fifo, linkToZero, QString("/dev/zero"), dir.path()}) {
        QFile file(path);
        FileError error;
        QVERIFY2(!openRegularFile(file, &error), qPrintable(path));
        // A refused file is left closed, so the caller has nothing to clean up.
        QVERIFY(!file.isOpen());
        QCOMPARE(error.path, path);
        QCOMPARE(error.reason, QString("not a regular file"));
    }

    // A missing input is reported with the system's reason and not as an irregular file, so the
    // user can tell the two apart.
    QFile missing(dir.filePath("missing.bin"));
    FileError error;
    QVERIFY(!openRegularFile(missing, &error));
    QCOMPARE(error.reason, QString("No such file or directory"));

    const QString plain = dir.filePath("plain.bin");
    put(plain, "plain bytes");
    QFile file(plain);
    // The counterpart to the refusals: a regular file opens, positioned at its start, with all 11
    // bytes readable.
    QVERIFY(openRegularFile(file, &error));
    QCOMPARE(file.size(), qint64(11));
    QCOMPARE(file.readAll(), QByteArray("plain bytes"));
}

QTEST_GUILESS_MAIN(TestJobFiles)
#include "tst_jobfiles.moc"
