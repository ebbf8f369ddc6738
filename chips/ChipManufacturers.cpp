// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/ChipManufacturers.h"

#include <iterator>

namespace {

struct Manufacturer
{
    std::uint8_t code;
    const char *name;
};

// Makers of parallel NOR and NAND flash; names as the chips' datasheets give
// the maker, later owners after a slash.
constexpr Manufacturer Manufacturers[] = {
    {0x01, "AMD/Spansion"},
    {0x04, "Fujitsu"},
    {0x07, "Hitachi"},
    {0x1F, "Atmel"},
    {0x20, "STMicroelectronics/Numonyx"},
    {0x2C, "Micron"},
    {0x45, "SanDisk"},
    {0x89, "Intel"},
    {0x8F, "National Semiconductor"},
    {0x97, "Texas Instruments"},
    {0x98, "Toshiba/Kioxia"},
    {0x9D, "ISSI"},
    {0xB0, "Sharp"},
    {0xAD, "Hynix"},
    {0xBF, "SST"},
    {0xC2, "Macronix"},
    {0xC8, "GigaDevice"},
    {0xDA, "Winbond"},
    {0xEC, "Samsung"},
};

} // namespace

QString jedecManufacturerName(std::uint8_t code)
{
    for (const Manufacturer &m : Manufacturers)
        if (m.code == code)
            return QString::fromLatin1(m.name);
    return QString();
}
