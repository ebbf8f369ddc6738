// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "chips/NandIdentity.h"
#include "chips/NorIdentity.h"

#include <QJsonObject>

// What the chips said, as the fields of the JSON object of "nor id" and
// "nand id" and of the chip identification a manifest keeps. Codes are
// hexadecimal text ("0x227E"), sizes in bytes, times in microseconds or
// milliseconds as their names say, and what a chip does not state is null.
QJsonObject norIdentityJson(const NorIdentity &chip, bool wideBus);
QJsonObject norLayoutJson(const NorLayout &layout);
QJsonObject nandIdentityJson(const NandIdentity &chip);
QJsonObject nandLayoutJson(const NandLayout &layout);
