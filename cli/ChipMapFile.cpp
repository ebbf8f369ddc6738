// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/ChipMapFile.h"

#include "cli/CliSession.h"
#include "files/ChipMapPicture.h"

#include <QJsonArray>

// Turns the block map that a finished command left in its session into a picture file and a JSON
// entry, and settles the exit status that follows. The map comes from the session's job result,
// and the entry is added only once the picture has been saved, so the JSON object never names a
// file that failed to be written.
QJsonObject chipMapJson(const ChipMap &map, const QString &path)
{
    QJsonArray chips;
    for (const ChipMap::Chip &chip : map.chips()) {
        QJsonObject states;
        // A state with no block is left out, so a reader takes a missing state as 0.
        for (int s = 0; s < BlockStateCount; ++s)
            if (chip.counts[std::size_t(s)] > 0)
                states.insert(QLatin1String(blockStateName(BlockState(s))), qint64(chip.counts[std::size_t(s)]));
        QJsonObject entry{{QStringLiteral("blocks"), qint64(chip.layout.cellCount)}, {QStringLiteral("states"), states}};
        if (chip.layout.isNor())
            entry.insert(QStringLiteral("chip"), QStringLiteral("nor"));
        else
            entry.insert(QStringLiteral("nand"), chip.layout.chip);
        chips.append(entry);
    }
    return QJsonObject{{QStringLiteral("file"), path}, {QStringLiteral("chips"), chips}};
}

int writeChipMapFile(CliSession &session, const QString &path, int status)
{
    const JobResult &result = session.jobResult();
    if (result.map.isEmpty()) {
        // Stopped before any chip was laid out (no board, a refused range):
        // the command's own error says why.
        if (status == ExitStatus::Ok)
            session.warning(QStringLiteral("--map %1: the command reached no block, no map was drawn").arg(path));
        return status;
    }
    FileError error;
    if (!saveChipMapPicture(result.map, session.mapTitle(), path, &error)) {
        session.error(QStringLiteral("--map: failed to write %1: %2").arg(error.path, error.reason));
        // The file error replaces only Ok and Failures. A command that ended with a board error
        // keeps that status, since it tells more than the missing picture.
        return status == ExitStatus::Ok || status == ExitStatus::Failures ? ExitStatus::File : status;
    }
    session.statusLine(QStringLiteral("Chip map written to %1").arg(path));
    session.setResultField(QStringLiteral("map"), chipMapJson(result.map, path));
    return status;
}
