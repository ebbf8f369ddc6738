// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The CFI table reader and its views on arbitrary answers of any length, and
// on answers that carry the signature so the fuzzer reaches the field
// decoding at once.

#include "chips/CfiDecoder.h"
#include "chips/NorIdentity.h"
#include "tests/fuzz/FuzzCheck.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

void decode(const std::vector<std::uint8_t> &answer)
{
    // An exact-size copy: a read past the answer is caught by the sanitizer.
    const CfiTable table(answer.data(), answer.size());
    const QStringList lines = decodeCfi(table);
    FUZZ_CHECK(!lines.isEmpty());
    FUZZ_CHECK(table.valid == lines.first().startsWith(QLatin1String("Decoding")));
    FUZZ_CHECK(table.regions.size() <= table.regionCount);

    // However damaged the table, a failed erase is given up on within the
    // cap, and no program operation holds the board longer than its cap.
    const std::chrono::milliseconds limit = cfiEraseTimeLimit(table);
    FUZZ_CHECK(limit.count() > 0);
    FUZZ_CHECK(limit <= MaxCfiEraseTimeLimit);
    const NorChipTiming timing = cfiChipTiming(table);
    FUZZ_CHECK(timing.wordProgramUs <= MaxCfiProgramTimeUs && timing.wordProgramMaxUs <= MaxCfiProgramTimeUs);
    FUZZ_CHECK(timing.bufferProgramUs <= MaxCfiProgramTimeUs && timing.bufferProgramMaxUs <= MaxCfiProgramTimeUs);

    // The identification reads the same table.
    const NorIdentity chip = decodeNorIdentity(NorAutoselectAnswer{}, table);
    FUZZ_CHECK(chip.cfi == table.valid);
    if (chip.cfi)
        FUZZ_CHECK(chip.regions.size() == table.regions.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decode(std::vector<std::uint8_t>(data, data + size));

    std::vector<std::uint8_t> signed_{'Q', 'R', 'Y'};
    signed_.insert(signed_.end(), data, data + size);
    decode(signed_);
    return 0;
}
