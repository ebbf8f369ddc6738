/*
 * Turns the raw bytes of a CFI answer into log lines, a time limit for block erases and a set of
 * program and erase times. The three decoders work independently on the same buffer, keep no state
 * between calls, and each checks the signature and the length before it reads a field. Fields are
 * named by their CFI offset, from which 0x10 is subtracted to get the buffer index. A buffer that
 * fails the check yields a single line of text or the default timing.
 */
#include "jobs/CfiDecoder.h"

#include "link/NorOperations.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The decoded lines belong to the CFI dump job's texts.
struct CfiText
{
    // Gives the struct a static tr() with this context, which the free functions here would
    // otherwise lack.
    Q_DECLARE_TR_FUNCTIONS(NorDumpCFIThread)
};

// 2^n in 32-bit unsigned arithmetic: the bits shifted out are lost, so n of
// 32 or more gives 0 rather than undefined behaviour.
std::uint32_t pow2(std::uint32_t n)
{
    return n < 32 ? (std::uint32_t(1) << n) : 0;
}

// Volts from a BCD-like byte: high nibble volts, low nibble tenths.
QString volts(std::uint8_t v)
{
    // 0x27 gives 2 + 7 / 10.0, shown as "2.7"; 0x30 is shown as "3", since the 'g' format drops
    // trailing zeros.
    return QString::number((v >> 4) + (v & 0x0F) / 10.0, 'g', 6);
}

QString decimal(std::uint32_t v)
{
    return QString::number(v);
}

// Region k + 1 needs buffer indices up to 32 + 4k.
constexpr int regionsFitting(std::size_t length)
{
    // 33 bytes hold one region, 36 still one, 37 two, and the full 256 hold 56. The early 0 also
    // keeps length - 33 from wrapping round in unsigned arithmetic.
    return length < 33 ? 0 : int((length - 33) / 4 + 1);
}

} // namespace

bool cfiIsValid(const std::uint8_t *buffer, std::size_t length)
{
    return length >= 3 && buffer[0] == 'Q' && buffer[1] == 'R' && buffer[2] == 'Y';
}

QStringList decodeCfi(const std::uint8_t *buffer, std::size_t length)
{
    QStringList lines;
    // 0x2D - 0x10 = 29 bytes reach up to offset 0x2C, the region count, which covers the fixed
    // fields read below. The region entries after it are bounded by regionsFitting().
    if (!cfiIsValid(buffer, length) || length < 0x2D - 0x10) {
        lines << CfiText::tr("CFI is invalid (does not begin with \"QRY\")");
        return lines;
    }
    // The byte at CFI offset o.
    auto at = [buffer](int o) { return buffer[o - 0x10]; };

    lines << CfiText::tr("Decoding CFI");
    lines << CfiText::tr(" - VCC = %1V - %2V").arg(volts(at(0x1B)), volts(at(0x1C)));
    if (at(0x1D) > 0)
        lines << CfiText::tr(" - VPP = %1V - %2V").arg(volts(at(0x1D)), volts(at(0x1E)));
    else
        lines << CfiText::tr(" - VPP = NA");

    const std::uint32_t wordProgram = pow2(at(0x1F));
    const std::uint32_t bufferWrite = pow2(at(0x20));
    const std::uint32_t blockErase = pow2(at(0x21));
    const std::uint32_t chipErase = pow2(at(0x22));

    lines << CfiText::tr(" - Timeout per word program = %1us").arg(decimal(wordProgram));
    if (at(0x20) != 0)
        lines << CfiText::tr(" - Timeout for minimum buffer write = %1us").arg(decimal(bufferWrite));
    else
        lines << CfiText::tr(" - Timeout for minimum buffer write = NA");
    lines << CfiText::tr(" - Timeout per individual block erase = %1ms").arg(decimal(blockErase));
    if (at(0x22) != 0)
        lines << CfiText::tr(" - Timeout for full chip erase = %1ms").arg(decimal(chipErase));
    else
        lines << CfiText::tr(" - Timeout for full chip erase = NA");

    lines << CfiText::tr(" - Maximum timeout per word program = %1us").arg(decimal(wordProgram * pow2(at(0x23))));
    if (at(0x20) != 0)
        lines << CfiText::tr(" - Maximum timeout for write buffer = %1us").arg(decimal(bufferWrite * pow2(at(0x24))));
    else
        lines << CfiText::tr(" - Maximum timeout for write buffer = NA");
    // The maximum is stored as a power-of-two multiplier of the typical time: exponents 10 and 4
    // give 1024 ms * 16 = 16384 ms, shown as 16s because the integer division drops the fraction.
    lines << CfiText::tr(" - Maximum timeout per block erase = %1s").arg(decimal(blockErase * pow2(at(0x25)) / 1000));
    if (at(0x22) != 0)
        lines << CfiText::tr(" - Maximum timeout for full chip erase %1ms").arg(decimal(chipErase * pow2(at(0x26))));
    else
        lines << CfiText::tr(" - Maximum timeout for full chip erase = NA");

    const std::uint32_t deviceSize = pow2(at(0x27));
    lines << CfiText::tr(" - Device size = %1MiB (%2)").arg(decimal(deviceSize >> 20), decimal(deviceSize));
    lines << CfiText::tr(" - Maximum number of bytes for buffered write = %1").arg(decimal(pow2(at(0x2A))));

    QString interface;
    switch (at(0x28)) {
    case 0:
        interface = CfiText::tr("8bits only");
        break;
    case 1:
        interface = CfiText::tr("16bits only");
        break;
    default:
        interface = CfiText::tr("8bits/16bits");
        break;
    }
    lines << CfiText::tr(" - Flash device interface code description = %1").arg(interface);

    const int count = at(0x2C);
    lines << CfiText::tr(" - Number of erase block regions = %1").arg(count);
    // The count comes from the chip and can be as high as 255, so it must be cut to what the
    // buffer holds before at() is used on the entries.
    const int decoded = std::min(count, regionsFitting(length));
    for (int k = 0; k < decoded; ++k) {
        const int base = 0x2D + 4 * k;
        // Both fields are 16-bit with the low byte first; the block count is stored less one and
        // the size in units of 256 bytes. The bytes 7F 00 00 02 give 128 blocks of 0x0200 * 256 =
        // 131072 bytes, shown as 128Kbyte.
        const std::uint32_t blocks = std::uint32_t(at(base) | (at(base + 1) << 8)) + 1;
        const std::uint32_t size = std::uint32_t(at(base + 2) | (at(base + 3) << 8)) * 256;
        const QString r = decimal(std::uint32_t(k + 1));
        lines << CfiText::tr(" - Region %1").arg(r);
        lines << CfiText::tr("    - Region %1 number of erase blocks = %2").arg(r, decimal(blocks));
        if (size < 1024)
            lines << CfiText::tr("    - Region %1 block size = %2 bytes").arg(r, decimal(size));
        else if (size < 0x100000)
            lines << CfiText::tr("    - Region %1 block size = %2Kbyte").arg(r, decimal(size / 1024));
        else
            lines << CfiText::tr("    - Region %1 block size = %2Mbyte").arg(r, decimal(size >> 20));
    }
    if (decoded < count)
        lines << CfiText::tr(" - Regions %1 to %2 lie beyond the %3-byte CFI answer and are not decoded")
                     .arg(decoded + 1)
                     .arg(count)
                     .arg(length);
    return lines;
}

std::chrono::milliseconds cfiEraseTimeLimit(const std::uint8_t *buffer, std::size_t length)
{
    if (!cfiIsValid(buffer, length) || length <= 0x25 - 0x10 || buffer[0x21 - 0x10] == 0)
        return NorErasePolling::DefaultLimit;
    // Exponents as large as a corrupt table may hold would overflow the shift.
    const unsigned exponent = std::min(unsigned(buffer[0x21 - 0x10]) + buffer[0x25 - 0x10], 26u);
    const auto maximum = std::chrono::milliseconds(std::int64_t(1) << exponent);
    // Exponents 10 and 4 give a maximum of 2^14 = 16384 ms and a limit of 33268 ms. From a sum of
    // 17 on, the doubled time exceeds the 180000 ms cap, so holding the exponent at 26 does not
    // alter the result.
    return std::min(2 * maximum + std::chrono::milliseconds(500), MaxCfiEraseTimeLimit);
}

NorChipTiming cfiChipTiming(const std::uint8_t *buffer, std::size_t length)
{
    NorChipTiming timing;
    if (!cfiIsValid(buffer, length) || length <= 0x26 - 0x10)
        return timing;
    const auto at = [buffer](int offset) { return unsigned(buffer[offset - 0x10]); };
    // A corrupt table may hold any exponent; 2^20 us or ms is beyond any chip.
    const auto power = [](unsigned exponent) { return std::uint32_t(1) << std::min(exponent, 20u); };
    // Reads a typical exponent and its multiplier four offsets later, such as 0x1F with 0x23.
    // Exponent 6 with factor 3 gives 64 and 2^9 = 512; with factor 0 the longest becomes 2^10 =
    // 1024, 16 times the typical. A typical exponent of 0 returns before either reference is
    // written, which leaves both defaults in place.
    const auto take = [&](int typicalOffset, std::uint32_t &typical, std::uint32_t &longest) {
        const unsigned exponent = at(typicalOffset);
        if (exponent == 0)
            return;
        typical = power(exponent);
        const unsigned factor = at(typicalOffset + 4);
        // A chip that states a typical time but no maximum gets the default
        // margin over it.
        longest = factor != 0 ? power(exponent + factor) : power(exponent + 4);
    };
    take(0x1F, timing.wordProgramUs, timing.wordProgramMaxUs);
    take(0x20, timing.bufferProgramUs, timing.bufferProgramMaxUs);
    take(0x21, timing.blockEraseMs, timing.blockEraseMaxMs);
    return timing;
}
