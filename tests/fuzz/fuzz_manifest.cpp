// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The manifest reader of `check` on arbitrary text: it never crashes, and a
// manifest it takes names blocks that lie in file order without overlap,
// each with a whole digest, so the check that follows reads the file once.

#include "files/DumpManifest.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    ManifestRecord record;
    if (!parseManifest(text, &record))
        return 0;
    FUZZ_CHECK(record.sha256.size() == 32);
    std::uint64_t end = 0;
    for (const ManifestBlock &block : record.blocks) {
        FUZZ_CHECK(block.size > 0);
        FUZZ_CHECK(block.sha256.size() == 32);
        FUZZ_CHECK(block.offset >= end);
        FUZZ_CHECK(block.offset + block.size > block.offset); // no wrap
        end = block.offset + block.size;
    }
    // The same text reads the same way twice.
    ManifestRecord again;
    FUZZ_CHECK(parseManifest(text, &again));
    FUZZ_CHECK(again.size == record.size && again.sha256 == record.sha256);
    FUZZ_CHECK(again.blocks.size() == record.blocks.size());
    return 0;
}
