#include "jobs/NorDumpThread.h"

#include "link/ProgrammerLink.h"

#include <QByteArray>
#include <QFile>

NorDumpThread::NorDumpThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
}

void NorDumpThread::doWork()
{
    const std::uint32_t start = params.rangeStart;
    const std::uint32_t end = params.rangeEnd;

    emit progressRangeChanged(0, int(end - start));
    emit progressChanged(0);

    // Whole chunks are read, so the last one may reach past the range end.
    if (end > start) {
        const std::uint64_t chunks = (std::uint64_t(end - start) + ChunkSize - 1) / ChunkSize;
        const std::uint64_t last = start + chunks * ChunkSize;
        if (last > addressLimit()) {
            emit statusTextAdded(tr("The range reaches past address 0x%1, the end of what the programmer can address")
                                     .arg(addressLimit(), 0, 16));
            return;
        }
    }

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit statusTextAdded(tr("Failed to open file for writing"));
        return;
    }
    if (params.rangeSync && !file.seek(start)) {
        emit statusTextAdded(tr("Failed to write file %1").arg(fileName));
        return;
    }

    handOver();

    std::uint64_t address = start;
    while (address < end && !isCanceled()) {
        const auto at = static_cast<std::uint32_t>(address);
        emit statusTextAdded(tr("Dumping address 0x%1").arg(at, 0, 16));

        QByteArray first(int(ChunkSize), char(0xFF));
        // A read cut short by Cancel holds bytes that never arrived: drop it.
        if (!ReadNorRange(link, bus, first.data(), at, ChunkSize) || isCanceled())
            break;
        if (Verify) {
            QByteArray second(int(ChunkSize), char(0xFF));
            if (!ReadNorRange(link, bus, second.data(), at, ChunkSize) || isCanceled())
                break;
            if (first != second) {
                emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(at, 0, 16));
                if (AbortOnError)
                    break;
            }
        }
        if (file.write(first) != first.size()) {
            emit statusTextAdded(tr("Failed to write file %1").arg(fileName));
            break;
        }
        emit progressChanged(int(address - start));
        address += ChunkSize;
    }
    emit progressChanged(int(address - start));
    file.close();
}
