// Size text typed by the user: any text reads without a crash, and every
// count that formatSize writes reads back as the same count.

#include "jobs/SizeText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const quint64 parsed = parseSize(text);
    // What the box shows for the parsed count must read as that count again.
    FUZZ_CHECK(parseSize(formatSize(parsed)) == parsed);

    if (size >= sizeof(quint64)) {
        quint64 v = 0;
        std::memcpy(&v, data, sizeof v);
        FUZZ_CHECK(parseSize(formatSize(v)) == v);
        FUZZ_CHECK(parseSize(QStringLiteral("  %1 bytes ").arg(v)) == v);
        FUZZ_CHECK(parseSize(QStringLiteral("%1kib").arg(v)) == v * 1024u);
    }
    return 0;
}
