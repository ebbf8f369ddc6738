// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QJsonObject>
#include <QString>

class ChipMap;
class CliSession;

// The map in the JSON object: the picture's path and, per chip, its blocks
// in each state.
QJsonObject chipMapJson(const ChipMap &map, const QString &path);

// After the command: draws the map of the jobs it ran into `path` (through
// NAME.part and a rename) and says so. Returns the exit status the command
// ends with: `status`, or File when the picture could not be written (and
// the command itself went well).
int writeChipMapFile(CliSession &session, const QString &path, int status);
