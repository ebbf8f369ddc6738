// Numbers typed into the line tools: any text reads without a crash, and
// every 32-bit value written in one of the three accepted forms reads back.

#include "tests/fuzz/FuzzCheck.h"
#include "tools/NumberEntry.h"

#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)ParseNumberEntry(text);
    (void)ParseNumberEntry(text.toUpper());

    if (size >= sizeof(std::uint32_t)) {
        std::uint32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        FUZZ_CHECK(ParseNumberEntry(QString::number(v)) == v);
        FUZZ_CHECK(ParseNumberEntry(QStringLiteral("0x") + QString::number(v, 16)) == v);
        FUZZ_CHECK(ParseNumberEntry(QStringLiteral("0X") + QString::number(v, 16).toUpper()) == v);
        FUZZ_CHECK(ParseNumberEntry(QStringLiteral("b") + QString::number(v, 2)) == v);
    }
    return 0;
}
