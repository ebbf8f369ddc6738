// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The per-board lock fails closed: whatever is planted where its folder goes
// (a file, a link, a folder others may write to, another user's folder)
// refuses the board, so two processes never drive one board unseen, unless
// the user asked to go without the lock.
#include "link/BoardClaim.h"
#include "link/ProgrammerLink.h"
#include "sim/SimBoard.h"
#include "sim/SimTransport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

class TestBoardClaim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void plantedLockFolderRefusesTheBoard_data();
    void plantedLockFolderRefusesTheBoard();
    void anotherUsersRuntimeFolderIsNotUsed();

private:
    QString lockFolder() const { return m_tmp->filePath(QStringLiteral("ostwand-%1").arg(::getuid())); }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_savedRuntime;
    QByteArray m_savedTmp;
};

void TestBoardClaim::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
}

void TestBoardClaim::cleanup()
{
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    if (m_savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmp);
}

void TestBoardClaim::plantedLockFolderRefusesTheBoard_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("problem");
    QTest::newRow("nothing: made as the user's own") << "" << "";
    QTest::newRow("the user's own folder") << "own" << "";
    QTest::newRow("a file") << "file" << "is not a folder";
    QTest::newRow("a link to a folder") << "link" << "is a link, not a folder";
    QTest::newRow("a folder anyone may write to") << "open" << "other users may write to the folder";
    QTest::newRow("a folder its group may write to") << "group" << "other users may write to the folder";
    QTest::newRow("another user's folder") << "foreign" << "belongs to another user";
}

void TestBoardClaim::plantedLockFolderRefusesTheBoard()
{
    QFETCH(QString, planted);
    QFETCH(QString, problem);
    const QByteArray folder = QFile::encodeName(lockFolder());
    if (planted == "own" || planted == "open" || planted == "group" || planted == "foreign")
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    if (planted == "file") {
        QFile file(lockFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (planted == "link") {
        QVERIFY(QDir().mkpath(m_tmp->filePath("elsewhere")));
        QVERIFY(QFile::link(m_tmp->filePath("elsewhere"), lockFolder()));
    } else if (planted == "open") {
        QCOMPARE(::chmod(folder.constData(), 01777), 0);
    } else if (planted == "group") {
        QCOMPARE(::chmod(folder.constData(), 0770), 0);
    } else if (planted == "foreign") {
        if (::getuid() != 0)
            QSKIP("only the superuser can give a folder to another user");
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
    }

    BoardClaim claim;
    const BoardClaim::Result taken = claim.take("simulator:claim-test");
    QCOMPARE(taken, problem.isEmpty() ? BoardClaim::Result::Taken : BoardClaim::Result::Unavailable);
    QVERIFY2(claim.problem().contains(problem), qPrintable(claim.problem()));
    if (!problem.isEmpty())
        QVERIFY(claim.problem().contains(lockFolder()));
    claim.release();

    // The link refuses the board for it, unless told to go without the lock.
    ProgrammerLink link;
    link.setTransport(std::make_shared<sim::SimTransport>(std::make_shared<sim::SimBoard>()));
    QCOMPARE(link.OpenBoard(), problem.isEmpty());
    if (!problem.isEmpty()) {
        QCOMPARE(link.openFailure(), BoardOpenFailure::NoLock);
        QVERIFY(link.lockProblem().contains(problem));
        link.setLockOptional(true);
        QVERIFY(link.OpenBoard());
    }
    link.CloseBoard();
    // Nothing was written into a folder that is not the user's own.
    if (planted == "link")
        QVERIFY(QDir(m_tmp->filePath("elsewhere")).isEmpty());
}

void TestBoardClaim::anotherUsersRuntimeFolderIsNotUsed()
{
    // A runtime folder that is not the user's (kept by sudo, say) is no
    // place of this user's: the lock goes to the temporary folder instead.
    if (::getuid() != 0)
        QSKIP("only the superuser can give a folder to another user");
    const QString runtime = m_tmp->filePath("runtime-of-another");
    QVERIFY(QDir().mkpath(runtime));
    QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QString problem;
    QCOMPARE(QString::fromStdString(BoardClaim::folder(&problem)), lockFolder());
    QVERIFY(problem.isEmpty());
    QVERIFY(!QFileInfo::exists(runtime + "/ostwand"));
}

QTEST_GUILESS_MAIN(TestBoardClaim)
#include "tst_boardclaim.moc"
