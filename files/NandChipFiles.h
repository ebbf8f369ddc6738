// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>

#include <cstdint>

// The file of a chip: the chosen name for NAND 1, "name.1" for NAND 2.
QString chipFileName(const QString &fileName, std::uint32_t chipIndex);
