// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "chips/NorCommandSet.h"

#include <QCoreApplication>

namespace {

// Supplies tr() in the NorIdentifyThread context, the same one the table entries below are marked
// with.
struct CommandSetText
{
    Q_DECLARE_TR_FUNCTIONS(NorIdentifyThread)
};

struct KnownCommandSet
{
    std::uint16_t code;
    NorCommandSet set;
    const char *name;
};

// QT_TRANSLATE_NOOP only marks the names for extraction and leaves them as plain literals, so the
// table can be constexpr. The translation happens when describeNorCommandSet() passes a name to
// tr().
constexpr KnownCommandSet KnownCommandSets[] = {
    {0x0001, NorCommandSet::Intel, QT_TRANSLATE_NOOP("NorIdentifyThread", "Intel/Sharp extended")},
    {0x0002, NorCommandSet::Amd, QT_TRANSLATE_NOOP("NorIdentifyThread", "AMD/Fujitsu standard")},
    {0x0003, NorCommandSet::Intel, QT_TRANSLATE_NOOP("NorIdentifyThread", "Intel standard")},
    {0x0004, NorCommandSet::Amd, QT_TRANSLATE_NOOP("NorIdentifyThread", "AMD/Fujitsu extended")},
};

} // namespace

NorCommandSet norCommandSetOf(const CfiTable &table)
{
    if (!table.valid)
        return NorCommandSet::Amd;
    for (const KnownCommandSet &known : KnownCommandSets)
        if (known.code == table.primaryCommandSet)
            return known.set;
    // Reached only with a valid table whose code is not listed. It must not fall back to Amd as a
    // missing table does, because the chip has named a different set.
    return NorCommandSet::Unknown;
}

QString describeNorCommandSet(std::uint16_t primaryCommandSet)
{
    // Pads to four hex digits, so code 1 is shown as 0x0001.
    const QString code = QStringLiteral("0x%1").arg(primaryCommandSet, 4, 16, QLatin1Char('0'));
    for (const KnownCommandSet &known : KnownCommandSets)
        if (known.code == primaryCommandSet)
            return CommandSetText::tr("%1 (%2)").arg(CommandSetText::tr(known.name), code);
    return CommandSetText::tr("unknown (%1)").arg(code);
}

QStringList intelStatusErrors(std::uint8_t status)
{
    QStringList errors;
    if (status & IntelStatus::VppLow)
        errors << CommandSetText::tr("programming voltage (VPP) low");
    if (status & IntelStatus::BlockLocked)
        errors << CommandSetText::tr("block locked");
    // Both failure bits together have a meaning of their own, a wrong command sequence. They are
    // therefore tested before the single bits, and one status yields at most one of these three
    // messages, after any voltage or lock message.
    const std::uint8_t both = IntelStatus::EraseFailed | IntelStatus::ProgramFailed;
    if ((status & both) == both)
        errors << CommandSetText::tr("command sequence error");
    else if (status & IntelStatus::EraseFailed)
        errors << CommandSetText::tr("erase failure");
    else if (status & IntelStatus::ProgramFailed)
        errors << CommandSetText::tr("program failure");
    return errors;
}

QString describeIntelLockState(std::uint8_t state)
{
    // Locked down is tested first because it outranks the plain lock: a state of 3 has both bits
    // set and reads "locked down".
    if (state & 0x02)
        return CommandSetText::tr("locked down");
    if (state & 0x01)
        return CommandSetText::tr("locked");
    return CommandSetText::tr("unlocked");
}
