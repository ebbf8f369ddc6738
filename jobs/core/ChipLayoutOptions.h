// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/NandIdentity.h"
#include "chips/NorIdentity.h"
#include "options/OptionSet.h"

// Puts a layout the chips described into the option set, field by field as
// the tab's widgets would, so the set's rules (region cascade, work range,
// NAND range) follow. Only the layout fields change: the chip count when the
// layout knows it; the work range settings, the write method and the NAND
// chips' other options stay as they were.
void applyNorLayout(OptionSet &set, const NorLayout &layout);

// chip 0 is NAND 1, 1 is NAND 2.
void applyNandLayout(OptionSet &set, int chip, const NandLayout &layout);
