// The CFI decoder on arbitrary answers of any length, and on answers that
// carry the signature so the fuzzer reaches the field decoding at once.

#include "jobs/CfiDecoder.h"
#include "tests/fuzz/FuzzCheck.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

void decode(const std::vector<std::uint8_t> &answer)
{
    // An exact-size copy: a read past the answer is caught by the sanitizer.
    const QStringList lines = decodeCfi(answer.data(), answer.size());
    FUZZ_CHECK(!lines.isEmpty());
    FUZZ_CHECK(cfiIsValid(answer.data(), answer.size()) == lines.first().startsWith(QLatin1String("Decoding"))
               || answer.size() < 29);
    const std::chrono::milliseconds limit = cfiEraseTimeLimit(answer.data(), answer.size());
    FUZZ_CHECK(limit.count() > 0);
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
