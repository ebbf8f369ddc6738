// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/nor/NorDumpCFIThread.h"

#include "chips/CfiDecoder.h"

#include "link/ProgrammerLink.h"


// Runs the bus start-up, queries the CFI table into a local buffer, writes that to the output
// prepare() opened and logs its decoding, in that order.
NorDumpCFIThread::NorDumpCFIThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
    setOperation(JobOperation::NorCfiDump);
}

bool NorDumpCFIThread::prepare()
{
    output = &addOutput(fileName);
    return openOutput(*output);
}

void NorDumpCFIThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);

    std::uint8_t cfi[CfiBufferSize] = {};
    planWork(0, sizeof cfi);

    handOver();

    QueryCfi(link, bus, cfi, sizeof cfi);
    // A query answer cut short by Cancel holds bytes that never arrived.
    if (isCanceled())
        return;
    if (writeOutput(*output, reinterpret_cast<const char *>(cfi), sizeof cfi))
        addWorkDone(0, sizeof cfi);

    // Decoded from the buffer and not from the file, so the log gets the text even when
    // writeOutput() failed; only the work count is left out then.
    const QStringList lines = decodeCfi(CfiTable(cfi, sizeof cfi));
    for (const QString &line : lines)
        emit statusTextAdded(line);
}
