// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/CfiTable.h"

CfiTable::CfiTable(const std::uint8_t *answer, std::size_t length)
    : answerLength(length)
{
    // The fixed fields end with the region count at 0x2C.
    valid = length > 0x2C - 0x10 && answer[0] == 'Q' && answer[1] == 'R' && answer[2] == 'Y';
    if (!valid)
        return;
    const auto at = [answer](std::size_t offset) { return answer[offset - 0x10]; };
    const auto le16 = [&at](std::size_t offset) { return std::uint16_t(at(offset) | (at(offset + 1) << 8)); };

    primaryCommandSet = le16(0x13);
    primaryTableOffset = le16(0x15);
    vccMin = at(0x1B);
    vccMax = at(0x1C);
    vppMin = at(0x1D);
    vppMax = at(0x1E);
    wordProgram = {at(0x1F), at(0x23)};
    bufferWrite = {at(0x20), at(0x24)};
    blockErase = {at(0x21), at(0x25)};
    chipErase = {at(0x22), at(0x26)};
    deviceSizeLog2 = at(0x27);
    interfaceCode = le16(0x28);
    writeBufferLog2 = le16(0x2A);
    regionCount = at(0x2C);
    for (std::size_t k = 0; k < regionCount && 0x30 + 4 * k - 0x10 < length; ++k) {
        const std::size_t base = 0x2D + 4 * k;
        NorRegion region;
        region.blockCount = std::int32_t(le16(base)) + 1;
        region.blockSize = std::uint32_t(le16(base + 2)) * 256;
        regions.push_back(region);
    }

    // "PRI", version, features ..., then at P + 0x0E the number of protection
    // register fields and the first field's lock address and sizes.
    const std::size_t p = primaryTableOffset;
    if ((primaryCommandSet == 0x0001 || primaryCommandSet == 0x0003) && p >= 0x10 && p + 0x12 - 0x10 < length
        && at(p) == 'P' && at(p + 1) == 'R' && at(p + 2) == 'I' && at(p + 3) == '1' && at(p + 4) >= '1'
        && at(p + 0x0E) > 0) {
        hasProtectionField = true;
        protectionField.lockAddress = le16(p + 0x0F);
        protectionField.factoryBytesLog2 = at(p + 0x11);
        protectionField.userBytesLog2 = at(p + 0x12);
    }
}
