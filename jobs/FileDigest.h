#pragma once

#include "jobs/JobResult.h"

#include <QCryptographicHash>

#include <cstdint>

// SHA-256 and CRC-32 (the zip/Ethernet one) over bytes as they stream
// between a file and the chip, so a job can name what it wrote or read
// without holding it.
class FileDigest
{
public:
    void add(const char *data, std::uint64_t length);
    void add(const QByteArray &data) { add(data.constData(), std::uint64_t(data.size())); }

    std::uint64_t size() const { return m_size; }
    // The record of the file at path, once every byte has been added.
    JobFile record(const QString &path) const;

    static std::uint32_t crc32(const char *data, std::uint64_t length, std::uint32_t running = 0);

private:
    QCryptographicHash m_sha{QCryptographicHash::Sha256};
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
};
