// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/NorDumpCFIThread.h"

#include "jobs/CfiDecoder.h"
#include "jobs/FileDigest.h"

#include "link/ProgrammerLink.h"

#include <QFile>

NorDumpCFIThread::NorDumpCFIThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorCfiDump);
}

void NorDumpCFIThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);

    std::uint8_t cfi[CfiBufferSize] = {};
    planWork(0, sizeof cfi);

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportError(tr("Failed to open %1 for writing: %2").arg(fileName, file.errorString()));
        return;
    }

    handOver();

    QueryCfi(link, bus, cfi, sizeof cfi);
    // A query answer cut short by Cancel holds bytes that never arrived.
    if (isCanceled())
        return;
    const char *answer = reinterpret_cast<const char *>(cfi);
    // The answer fits the file's write buffer: a full disk shows at the flush.
    if (file.write(answer, sizeof cfi) != qint64(sizeof cfi) || !file.flush()) {
        reportError(tr("Failed to write file %1: %2").arg(fileName, file.errorString()));
    } else {
        addWorkDone(0, sizeof cfi);
        FileDigest digest;
        digest.add(answer, sizeof cfi);
        addFile(digest.record(fileName));
    }

    const QStringList lines = decodeCfi(CfiTable(cfi, sizeof cfi));
    for (const QString &line : lines)
        emit statusTextAdded(line);
    file.close();
}
