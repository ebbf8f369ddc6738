// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>

#include <cstdint>

// The name of a JEDEC manufacturer code as flash chips report it in their ID
// (bank 1 codes, which is what parallel NOR and NAND parts answer), or an
// empty string for a code the table does not know.
QString jedecManufacturerName(std::uint8_t code);
