// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/NandChipFiles.h"

QString chipFileName(const QString &fileName, std::uint32_t chipIndex)
{
    if (chipIndex == 0)
        return fileName;
    return QStringLiteral("%1.%2").arg(fileName).arg(chipIndex);
}
