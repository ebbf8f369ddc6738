/*
 * Keeps a running SHA-256, CRC-32 and byte count over data handed in piece by piece, and copies
 * all three into a JobFile on request.
 */
#include "jobs/FileDigest.h"

#include <QByteArrayView>

#include <array>

namespace {

// Entry i is i after eight shift steps: 128 has become 1 after seven, so the eighth makes entry
// 128 equal to 0xEDB88320.
std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

// The complement on entry undoes the one on return, so passing a result back as running continues
// the same checksum. Length 0 returns running unchanged.
std::uint32_t FileDigest::crc32(const char *data, std::uint64_t length, std::uint32_t running)
{
    static const std::array<std::uint32_t, 256> table = makeCrcTable();
    std::uint32_t c = ~running;
    for (std::uint64_t i = 0; i < length; ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return ~c;
}

void FileDigest::add(const char *data, std::uint64_t length)
{
    m_sha.addData(QByteArrayView(data, qsizetype(length)));
    m_crc = crc32(data, length, m_crc);
    m_size += length;
}

JobFile FileDigest::record(const QString &path) const
{
    JobFile file;
    file.path = path;
    file.size = m_size;
    file.sha256 = m_sha.result();
    file.crc32 = m_crc;
    return file;
}
