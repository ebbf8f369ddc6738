// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// Numbers as users type them, into any field of the window or any option of
// the command line: any text reads without a crash and is either taken
// within the bounds asked for or refused with a reason; every count written
// in one of the accepted forms, or as formatSize shows it, reads back.

#include "options/SizeText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cstdint>
#include <cstring>

namespace {

void readAnyText(const QString &text, quint64 minimum, quint64 maximum)
{
    const NumberReading r = parseSize(text, minimum, maximum);
    if (r.ok()) {
        FUZZ_CHECK(r.value >= minimum && r.value <= maximum);
        FUZZ_CHECK(numberRefusal(r).isEmpty());
        // What a box then shows reads as that count again.
        FUZZ_CHECK(parseSize(formatSize(r.value)).value == r.value);
    } else {
        FUZZ_CHECK(r.value == 0);
        FUZZ_CHECK(!numberRefusal(r).isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    readAnyText(text, 0, ~quint64(0));
    readAnyText(text.toUpper(), 0, ~quint64(0));
    // The bounds of the address lines and of an int field.
    readAnyText(text, 0, 0x7FFFFF);
    readAnyText(text, 0x100, 0x7FFFFFFF);

    if (size >= sizeof(quint64)) {
        quint64 v = 0;
        std::memcpy(&v, data, sizeof v);
        FUZZ_CHECK(parseSize(QString::number(v)).value == v);
        FUZZ_CHECK(parseSize(QStringLiteral("0x") + QString::number(v, 16)).value == v);
        FUZZ_CHECK(parseSize(QStringLiteral("0X") + QString::number(v, 16).toUpper()).value == v);
        FUZZ_CHECK(parseSize(QStringLiteral("b") + QString::number(v, 2)).value == v);
        FUZZ_CHECK(parseSize(formatSize(v)).value == v);
        FUZZ_CHECK(parseSize(QStringLiteral("  %1 bytes ").arg(v)).value == v);
        // A count times 1024 is taken exactly when it fits in 64 bits.
        const NumberReading kib = parseSize(QStringLiteral("%1kib").arg(v));
        FUZZ_CHECK(kib.ok() == (v <= ~quint64(0) / 1024));
        if (kib.ok())
            FUZZ_CHECK(kib.value == v * 1024u);
        // Too large for a 32-bit field is refused, never wrapped.
        const NumberReading narrow = parseSize(QString::number(v), 0, 0xFFFFFFFFu);
        FUZZ_CHECK(narrow.ok() == (v <= 0xFFFFFFFFu));
    }
    return 0;
}
