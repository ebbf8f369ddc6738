// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/NandIdentity.h"

#include "chips/ChipManufacturers.h"
#include "options/OptionKeys.h"

#include "link/NandOperations.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Enough for the longest classic ID (six bytes) and then some, so a chip
// that answers only a few bytes shows them repeating.
constexpr std::uint32_t IdBytes = 8;

// Gives the free functions below a tr(). The macro sets the context by name, so their strings are
// looked up under NandIdentifyThread and not under the name of this struct.
struct Text
{
    Q_DECLARE_TR_FUNCTIONS(NandIdentifyThread)
};

// Builds the value by shifting single bytes, so neither the host's byte order nor the alignment of
// the address matters, as at the odd offsets 133 to 137 of a parameter page. Bytes D0 07 give
// 0x07D0, which is 2000. The count must not exceed 4, since a fifth byte would be shifted by 32.
std::uint32_t le(const std::uint8_t *at, unsigned bytes)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= std::uint32_t(at[i]) << (8 * i);
    return v;
}

QString hexByte(std::uint8_t v)
{
    return QLatin1String("0x") + QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The page's text fields are padded with spaces and carry no terminator, so the length is passed
// explicitly and trimmed() drops the padding.
QString pageText(const std::uint8_t *at, int length)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(at), length).trimmed();
}

// v & (v - 1) clears the lowest set bit, which leaves zero only when there was just one: 64 & 63
// is 0, but 96 & 95 is 64. Zero itself would pass that test and is excluded first.
bool isPowerOfTwo(std::uint64_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Small-page chips (512 + 16 bytes per page, 32 pages per block) by device
// code, as their datasheets list them: 1.8 V and 3.3 V parts, 8 and 16 bits.
struct SmallPageDevice
{
    std::uint8_t code;
    std::uint32_t sizeMiB;
    bool wide;
};
// No code occurs twice, here or in LargePageDevices, so the order of the search does not decide a
// match.
constexpr SmallPageDevice SmallPageDevices[] = {
    {0xE6, 8, false},   {0x33, 16, false}, {0x73, 16, false}, {0x43, 16, true},  {0x53, 16, true},
    {0x35, 32, false},  {0x75, 32, false}, {0x45, 32, true},  {0x55, 32, true},  {0x36, 64, false},
    {0x76, 64, false},  {0x46, 64, true},  {0x56, 64, true},  {0x78, 128, false}, {0x79, 128, false},
    {0x72, 128, true},  {0x74, 128, true},
};

// Large-page chips whose fourth ID byte describes page, spare and block size.
struct LargePageDevice
{
    std::uint8_t code;
    std::uint32_t sizeMiB;
};
// Only the total size comes from this table; page, spare and block size and the bus width are read
// from the ID.
constexpr LargePageDevice LargePageDevices[] = {
    {0xA1, 128},  {0xF1, 128},  {0xB1, 128},  {0xC1, 128},  {0xAA, 256},  {0xDA, 256},
    {0xBA, 256},  {0xCA, 256},  {0xAC, 512},  {0xDC, 512},  {0xBC, 512},  {0xCC, 512},
    {0xA3, 1024}, {0xD3, 1024}, {0xB3, 1024}, {0xC3, 1024}, {0xA5, 2048}, {0xD5, 2048},
    {0xB5, 2048}, {0xC5, 2048},
};

// Tests the CRC and the signature before it writes anything, so a rejected copy leaves the chip
// untouched and the caller can try the next one. The pointer must have OnfiPageBytes readable
// bytes behind it.
bool decodeOnfiPage(const std::uint8_t *p, NandIdentity &chip)
{
    if (std::uint16_t(le(p + 254, 2)) != onfiCrc16(p, 254) || !std::equal(p, p + 4, "ONFI"))
        return false;
    chip.onfiManufacturer = pageText(p + 32, 12);
    chip.onfiModel = pageText(p + 44, 20);
    chip.pageSize = le(p + 80, 4);
    chip.spareSize = le(p + 84, 2);
    chip.pagesPerBlock = le(p + 92, 4);
    // This counts the blocks of one unit, so the size of the whole chip has to come from
    // blockCount(), which multiplies by units.
    chip.blocksPerUnit = le(p + 96, 4);
    chip.units = p[100];
    chip.wideBus = (p[6] & 0x01) != 0;
    chip.programLongestUs = le(p + 133, 2);
    chip.eraseLongestUs = le(p + 135, 2);
    chip.readLongestUs = le(p + 137, 2);
    chip.geometryKnown = true;
    return true;
}

} // namespace

// XORs each byte into the upper half of the register and shifts it out bit by bit, applying the
// polynomial whenever a 1 leaves at the top. The casts cut the int results of the shifts back to
// 16 bits.
std::uint16_t onfiCrc16(const std::uint8_t *bytes, std::size_t length)
{
    std::uint16_t crc = 0x4F4E;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

bool decodeClassicNandId(const std::vector<std::uint8_t> &id, NandIdentity &chip)
{
    if (id.size() < 2)
        return false;
    const std::uint8_t code = id[1];
    for (const SmallPageDevice &d : SmallPageDevices) {
        if (d.code != code)
            continue;
        chip.pageSize = 512;
        chip.spareSize = 16;
        chip.pagesPerBlock = 32;
        // Size divided by the 16 KiB of a block: a 16 MiB chip has 1024 blocks.
        chip.blocksPerUnit = (d.sizeMiB << 20) / (512u * 32u);
        chip.units = 1;
        chip.wideBus = d.wide;
        chip.geometryKnown = true;
        return true;
    }
    for (const LargePageDevice &d : LargePageDevices) {
        // A known code without a fourth byte cannot be decoded, so a short ID ends in false.
        if (d.code != code || id.size() < 4)
            continue;
        // Example with 0xF1 and a fourth byte of 0x15: the low bits 01 give 2048-byte pages, bit 2
        // gives 16 spare bytes per 512 and so 64, bits 4 and 5 give 128 KiB blocks. That makes 64
        // pages per block and 1024 blocks; bit 6 is clear, so the bus is 8 bits wide.
        const std::uint8_t fields = id[3];
        chip.pageSize = 1024u << (fields & 0x03);
        chip.spareSize = (chip.pageSize / 512) * ((fields & 0x04) ? 16 : 8);
        const std::uint32_t blockBytes = (64u * 1024u) << ((fields >> 4) & 0x03);
        chip.pagesPerBlock = blockBytes / chip.pageSize;
        chip.blocksPerUnit = std::uint32_t((std::uint64_t(d.sizeMiB) << 20) / blockBytes);
        chip.units = 1;
        chip.wideBus = (fields & 0x40) != 0;
        chip.geometryKnown = true;
        return true;
    }
    return false;
}

NandIdentity decodeNandIdentity(const std::vector<std::uint8_t> &id, const std::vector<std::uint8_t> &signature,
                                const std::vector<std::uint8_t> &pages)
{
    NandIdentity chip;
    chip.id = id;
    // Eight equal bytes, such as all 0xFF, count as no chip, and nothing further is decoded from
    // them.
    chip.answered = !id.empty() && std::any_of(id.begin(), id.end(), [&](std::uint8_t b) { return b != id[0]; });
    if (!chip.answered)
        return chip;
    chip.onfiSignature = signature.size() >= 4 && std::equal(signature.begin(), signature.begin() + 4, "ONFI");
    if (chip.onfiSignature) {
        // The bound admits whole copies only, so an empty or short buffer skips the loop or ends
        // it early and the ID bytes are used instead.
        for (std::size_t copy = 0; (copy + 1) * OnfiPageBytes <= pages.size(); ++copy) {
            if (decodeOnfiPage(pages.data() + copy * OnfiPageBytes, chip)) {
                chip.onfiCopy = int(copy);
                return chip;
            }
        }
    }
    // The result can be ignored: on failure geometryKnown stays false, and callers go by that.
    decodeClassicNandId(id, chip);
    return chip;
}

QString describeNandIdentity(const NandIdentity &chip)
{
    QString maker = jedecManufacturerName(chip.manufacturer());
    if (maker.isEmpty())
        maker = Text::tr("unknown");
    QString text = Text::tr("manufacturer %1 (%2), device %3").arg(hexByte(chip.manufacturer()), maker, hexByte(chip.device()));
    if (chip.onfiCopy >= 0)
        text = Text::tr("%1, ONFI %2 %3").arg(text, chip.onfiManufacturer, chip.onfiModel);
    if (!chip.geometryKnown)
        return Text::tr("%1, geometry unknown").arg(text);
    text = Text::tr("%1, %2 + %3 bytes per page, %4 pages per block, %5 blocks")
               .arg(text)
               .arg(chip.pageSize)
               .arg(chip.spareSize)
               .arg(chip.pagesPerBlock)
               .arg(chip.blockCount());
    if (chip.units > 1)
        text = Text::tr("%1 in %2 units").arg(text).arg(chip.units);
    if (chip.wideBus)
        text = Text::tr("%1, 16-bit bus").arg(text);
    return text;
}

NandLayout nandLayoutOf(const NandIdentity &chip, QString *whyNot)
{
    NandLayout layout;
    QString reason;
    const bool smallPage = chip.pageSize == 512 && chip.spareSize == 16;
    const bool bigPage = chip.pageSize == 2048 && chip.spareSize == 64;
    // The lists offer 2^0 .. 2^(largest index).
    const std::uint64_t maxPages = std::uint64_t(1) << optionKeyInfo(OptionKey::Nand1BlockSize).maximum;
    const std::uint64_t maxBlocks = std::uint64_t(1) << optionKeyInfo(OptionKey::Nand1BlockCount).maximum;
    // The order matters: with unknown geometry the sizes below are still 0 and would produce a
    // misleading reason about the page size.
    if (!chip.geometryKnown)
        reason = Text::tr("its geometry is unknown");
    else if (chip.wideBus)
        reason = Text::tr("it is a 16-bit chip; the board drives NAND chips 8 bits wide");
    else if (!smallPage && !bigPage)
        reason = Text::tr("pages of %1 + %2 bytes are neither 512 + 16 nor 2048 + 64")
                     .arg(chip.pageSize)
                     .arg(chip.spareSize);
    else if (!isPowerOfTwo(chip.pagesPerBlock) || chip.pagesPerBlock > maxPages)
        reason = Text::tr("%1 pages per block is not in the list").arg(chip.pagesPerBlock);
    else if (!isPowerOfTwo(chip.blockCount()) || chip.blockCount() > maxBlocks)
        reason = Text::tr("%1 blocks is not in the list").arg(chip.blockCount());
    if (whyNot)
        *whyNot = reason;
    // An empty reason is the only sign of a fit. Otherwise the layout goes back with its zero
    // defaults.
    if (reason.isEmpty()) {
        layout.pagesPerBlock = chip.pagesPerBlock;
        layout.blockCount = std::uint32_t(chip.blockCount());
        layout.bigBlock = bigPage;
    }
    return layout;
}

// Reads everything before it touches identity, so a failed read leaves the caller's old value in
// place.
bool readNandIdentity(ProgrammerLink &link, NandChipSelect chip, NandIdentity &identity)
{
    std::vector<std::uint8_t> id(IdBytes), signature(4), pages;
    if (!ReadNandId(link, chip, 0x00, id.data(), IdBytes) || !ReadNandId(link, chip, 0x20, signature.data(), 4))
        return false;
    // The parameter page is requested only after the signature matched; for other chips pages
    // stays empty and the decoder goes straight to the classic ID.
    if (std::equal(signature.begin(), signature.end(), "ONFI")) {
        pages.resize(OnfiPageBytes * OnfiPageCopies);
        if (!ReadNandParameterPage(link, chip, pages.data(), std::uint32_t(pages.size())))
            return false;
    }
    identity = decodeNandIdentity(id, signature, pages);
    return true;
}
