#include "jobs/NorDumpCFIThread.h"

#include "jobs/CfiDecoder.h"

#include "link/ProgrammerLink.h"

#include <QFile>

NorDumpCFIThread::NorDumpCFIThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
}

void NorDumpCFIThread::doWork()
{
    emit progressRangeChanged(0, 0);
    emit progressChanged(0);

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit statusTextAdded(tr("Failed to open file for writing"));
        return;
    }

    handOver();

    std::uint8_t cfi[CfiBufferSize] = {};
    QueryCfi(link, bus, cfi, sizeof cfi);
    // A query answer cut short by Cancel holds bytes that never arrived.
    if (isCanceled())
        return;
    // The answer fits the file's write buffer: a full disk shows at the flush.
    if (file.write(reinterpret_cast<const char *>(cfi), sizeof cfi) != qint64(sizeof cfi) || !file.flush())
        emit statusTextAdded(tr("Failed to write file %1").arg(fileName));

    const QStringList lines = decodeCfi(cfi, sizeof cfi);
    for (const QString &line : lines)
        emit statusTextAdded(line);
    file.close();
}
