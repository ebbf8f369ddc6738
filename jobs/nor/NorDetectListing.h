// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/NorJobParams.h"

#include <QStringList>

// The Detect button's listing: 0 and then every erase-block boundary of the
// layout (nextBlockBoundary of the previous one), in decimal, up to the end of
// the array (chip count times chip size, but at least one layout). Capped at
// MaxDetectLines boundaries, with a last line saying the listing stops there.
inline constexpr int MaxDetectLines = 65536;
QStringList norDetectListing(const NorJobParams &params);
