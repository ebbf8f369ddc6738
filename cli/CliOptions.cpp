// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/CliOptions.h"

#include "cli/Commands.h"
#include "options/PresetStore.h"
#include "options/SizeText.h"

#include <QRegularExpression>
#include <QSettings>

#include <map>

namespace {

// The command line speaks English only, like the job lines it prints, which
// scripts read.
QString say(const char *text)
{
    // Place markers such as %1 stay in the text; the callers fill them with arg().
    return QString::fromUtf8(text);
}

QString hex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString shown(OptionKey key, int value)
{
    // Written the way --set accepts it, so that a message can be typed back.
    if (optionKeyInfo(key).kind == OptionKind::Check)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(value);
}

// The values the user named, in the order named; the last one of a key counts.
class Requests
{
public:
    // Applies one value; a value outside the field's range is refused here.
    QString set(Invocation &inv, OptionKey key, int value, const QString &origin)
    {
        // Check keys skip the range test; verify() compares them as 0 or 1.
        const OptionKeyInfo &info = optionKeyInfo(key);
        if (info.kind != OptionKind::Check && (value < info.minimum || value > info.maximum))
            return say("%1: %2 is outside %3..%4").arg(origin).arg(value).arg(info.minimum).arg(info.maximum);
        // The value takes effect at once, while the request is remembered apart from it. Only so
        // can verify() tell later that another setting has changed it.
        setOption(inv.options, key, value);
        // A repeated key replaces both value and origin: after --reads 3 and --reads 5 only the 5
        // has to hold, and a message names the second option.
        m_requested[key] = {value, origin};
        return {};
    }

    // Every named value must hold once all are applied: a rule that changed
    // or refused one would run a job the user did not ask for.
    QString verify(const OptionSet &set) const
    {
        // The map is sorted by key, so of several values that do not hold, the one with the lowest
        // key is reported, wherever it stood on the command line.
        for (const auto &[key, request] : m_requested) {
            const int wanted = optionKeyInfo(key).kind == OptionKind::Check ? int(request.value != 0) : request.value;
            if (optionValue(set, key) != wanted)
                return request.origin + QStringLiteral(": ") + reason(set, key, wanted);
        }
        return {};
    }

private:
    struct Request
    {
        int value;
        QString origin;
    };

    // Called only for a value that did not hold. It looks at the final options for the rule that
    // explains this, and falls back to a general text when no special case applies.
    static QString reason(const OptionSet &set, OptionKey key, int wanted)
    {
        const QString name = QLatin1String(optionKeyInfo(key).name);
        const int index = static_cast<int>(key);
        switch (key) {
        case OptionKey::ByteSwap:
            return say("byte swapping needs the 16-bit bus (Double=true)");
        case OptionKey::NorRegion3Enabled:
        case OptionKey::NorRegion4Enabled:
            // The region numbers come from the key's place in the enum, three keys to a region: an
            // index from 13 to 15 gives region 3, which needs region 2, and one from 16 to 18
            // gives region 4, which needs region 3. Moving these keys in the enum changes the
            // message.
            return say("region %1 needs region %2 in use").arg((index - 7) / 3 + 1).arg((index - 7) / 3);
        case OptionKey::NorRangeStart:
            if (!set.nor.rangeStartEnabled)
                return say("a range start needs NorRangeStartEnabled=true");
            // The start is in use but has another value, which the general text at the end
            // reports.
            break;
        case OptionKey::NorRangeEnd:
            if (!set.nor.rangeEndEnabled)
                return say("a range end needs NorRangeEndEnabled=true");
            return say("the range end %1 lies below the end %2 of the erase block that holds the start %3")
                .arg(hex(quint32(wanted)), hex(norRangeEndMinimum(set.nor)), hex(set.nor.rangeStart));
        default:
            break;
        }
        // Compares places in the enum: the keys from Nand1 up to Nand2 count as the first chip's,
        // and those from Nand2 on as the second's. A key added behind them would be treated as one
        // of the second chip.
        if (key >= OptionKey::Nand1) {
            const int chip = key >= OptionKey::Nand2 ? 1 : 0;
            // Matching the end of the name covers the start and end keys of both chips with one
            // test.
            const bool rangeKey = name.endsWith(QLatin1String("BlockStart")) || name.endsWith(QLatin1String("BlockEnd"));
            if (rangeKey && !set.nandCustomRange[chip])
                return say("a block range needs Nand%1CustomRange=true").arg(chip + 1);
            // Blocks count from 0, so a value equal to the block count is already outside: of 1024
            // blocks the last is 1023.
            if (rangeKey && quint32(wanted) >= set.nand.chip[chip].blockCount)
                return say("block %1 lies beyond the chip's %2 blocks").arg(wanted).arg(set.nand.chip[chip].blockCount);
            if (rangeKey)
                return say("the block range start lies above its end");
        }
        return say("%1 became %2 through a later setting").arg(name, shown(key, optionValue(set, key)));
    }

    std::map<OptionKey, Request> m_requested;
};

// Works on the options at the point where --preset stands and records no request. A value named
// earlier that the preset changes is therefore reported by verify(), and one named later is set on
// top of the preset.
QString applyPreset(Invocation &inv, QSettings &store, const QString &name)
{
    // Predefined names are tried first: they win over a stored preset of the same name and work
    // even when the settings cannot be read.
    for (const PredefinedPreset &preset : predefinedPresets()) {
        if (name == QLatin1String(preset.name)) {
            applyPredefinedPreset(preset, inv.options);
            return {};
        }
    }
    if (!inv.settingsProblem.isEmpty())
        return say("--preset %1: %2").arg(name, inv.settingsProblem);
    int found = -1;
    for (const PresetStore::Entry &entry : PresetStore::list(store)) {
        if (entry.name != name)
            continue;
        // The name alone cannot tell two stored presets apart, so neither is loaded.
        if (found >= 0)
            return say("--preset: more than one stored preset is named \"%1\"").arg(name);
        found = entry.number;
    }
    if (found < 0)
        return say("--preset: no preset is named \"%1\" (\"ostwand-cli presets\" lists them)").arg(name);
    // Loaded only after the whole list was searched, so an unknown or ambiguous name leaves the
    // options untouched.
    PresetStore::load(store, found, inv.options);
    return {};
}

QString applySet(Invocation &inv, Requests &requests, const QString &assignment)
{
    const QString origin = QStringLiteral("--set ") + assignment;
    const int equals = assignment.indexOf(QLatin1Char('='));
    // Refuses both a missing sign (-1) and an empty key (0). The split is at the first sign, so a
    // later one belongs to the value.
    if (equals <= 0)
        return say("%1: expected KEY=VALUE").arg(origin);
    const QString name = assignment.left(equals);
    const std::optional<OptionKey> key = optionKeyNamed(name);
    if (!key)
        return say("%1: unknown key \"%2\"").arg(origin, name);
    QString whyNot;
    const std::optional<int> value =
        parseOptionValue(optionKeyInfo(*key), QStringView(assignment).mid(equals + 1), &whyNot);
    if (!value)
        return origin + QStringLiteral(": ") + whyNot;
    return requests.set(inv, *key, *value, origin);
}

QString applyRange(Invocation &inv, Requests &requests, const QString &text)
{
    const QString origin = QStringLiteral("--range ") + text;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return say("%1: expected START:END, each a byte address such as 0x20000 or 128KiB").arg(origin);
    // The upper limit bounds both addresses before they are narrowed to int further down.
    const NumberReading start = parseSize(parts[0], 0, quint64(MaxIntOption));
    if (!start.ok())
        return origin + QStringLiteral(": ") + numberRefusal(start);
    const NumberReading end = parseSize(parts[1], 0, quint64(MaxIntOption));
    if (!end.ok())
        return origin + QStringLiteral(": ") + numberRefusal(end);
    // Equal addresses are refused too, as such a range would hold no byte.
    if (end.value <= start.value)
        return say("%1: the range end %2 is not above its start %3")
            .arg(origin, hex(quint32(end.value)), hex(quint32(start.value)));
    // The switches go first, because a start or end holds only while its switch is on, and the
    // start goes before the end, whose lowest value depends on it. The first refusal skips the
    // steps that remain. All four requests carry the same origin, so a later message quotes
    // --range as typed.
    QString error = requests.set(inv, OptionKey::NorRangeStartEnabled, 1, origin);
    if (error.isEmpty())
        error = requests.set(inv, OptionKey::NorRangeEndEnabled, 1, origin);
    if (error.isEmpty())
        error = requests.set(inv, OptionKey::NorRangeStart, int(start.value), origin);
    if (error.isEmpty())
        error = requests.set(inv, OptionKey::NorRangeEnd, int(end.value), origin);
    return error;
}

QString applyNorSize(Invocation &inv, Requests &requests, const QString &text)
{
    const QString origin = QStringLiteral("--nor-size ") + text;
    const OptionKeyInfo &info = optionKeyInfo(OptionKey::NorDeviceSize);
    // The key holds the exponent, not the size, so its limits are turned into bytes here: a limit
    // of 24 stands for 16 MiB.
    const NumberReading bytes = parseSize(text, quint64(1) << info.minimum, quint64(1) << info.maximum);
    if (!bytes.ok())
        return origin + QStringLiteral(": ") + numberRefusal(bytes);
    // A power of two has a single bit set, so taking 1 away leaves no bit in common. 16 MiB
    // (0x1000000 and 0xFFFFFF) gives 0, while 24 MiB (0x1800000 and 0x17FFFFF) leaves 0x1000000
    // and is refused.
    if ((bytes.value & (bytes.value - 1)) != 0)
        return say("%1: expected a power of two such as 16MiB").arg(origin);
    int log2 = 0;
    // Ends exactly on the size, since it is a power of two: 16 MiB gives 24.
    while ((quint64(1) << log2) < bytes.value)
        ++log2;
    return requests.set(inv, OptionKey::NorDeviceSize, log2, origin);
}

QString applyMethod(Invocation &inv, Requests &requests, const QString &text)
{
    // The position in the list is the value stored in the key: buffered 0, word 1, double 2.
    // Reordering the names would select other methods.
    const QStringList methods = {QStringLiteral("buffered"), QStringLiteral("word"), QStringLiteral("double")};
    const int index = int(methods.indexOf(text));
    if (index < 0)
        return say("--method %1: expected buffered, word or double").arg(text);
    return requests.set(inv, OptionKey::NorWriteMethod, index, QStringLiteral("--method ") + text);
}

// An option that sets one numeric key within the key's own range.
QString applyCount(Invocation &inv, Requests &requests, OptionKey key, const QString &option, const QString &text)
{
    const QString origin = option + QLatin1Char(' ') + text;
    const OptionKeyInfo &info = optionKeyInfo(key);
    // The key's minimum must not be negative, as the conversion to an unsigned number would turn
    // it into a huge limit.
    const NumberReading count = parseSize(text, quint64(info.minimum), quint64(info.maximum));
    if (!count.ok())
        return origin + QStringLiteral(": ") + numberRefusal(count);
    return requests.set(inv, key, int(count.value), origin);
}

// The options that take no value and only set a flag of the invocation.
struct FlagOption
{
    const char *name;
    bool Invocation::*flag;
};

// "-h" is the only entry without two dashes, and parseCommandLine() lets it through by name.
// Another short option would need the same exception there, or it would be read as a word of the
// command.
const FlagOption FlagOptions[] = {
    {"--help", &Invocation::help},       {"-h", &Invocation::help},
    {"--version", &Invocation::version}, {"--verbose", &Invocation::verbose},
    {"--json", &Invocation::json},       {"--quiet", &Invocation::quiet},
    {"--truncate", &Invocation::truncate}, {"--grow", &Invocation::grow},
    {"--layout-from-chip", &Invocation::layoutFromChip},
    {"--no-lock", &Invocation::noLock},
};

// The command line as it is read: the options applied one by one, the
// command's words collected.
struct Reading
{
    // Both references belong to the caller of parseCommandLine() and must outlive the reading.
    Invocation &inv;
    QSettings &presets;
    Requests requests;
    bool boardGiven = false;
};

QString readBoard(Reading &r, const QString &value)
{
    // Given more than once, the command runs on each board.
    const BoardChoice choice = parseBoardChoice(value.toLocal8Bit().constData());
    // The list starts with the board from the environment. The first --board drops it, and later
    // ones add to the list.
    if (!r.boardGiven)
        r.inv.boards.clear();
    r.inv.boards.push_back(choice);
    r.boardGiven = true;
    if (choice.kind == BoardChoice::Invalid)
        return say("--board %1: expected %2")
            .arg(value, QString::fromStdString(boardChoiceForms(BoardUser::CommandLine)));
    return {};
}

QString readBoardTimeout(Reading &r, const QString &value)
{
    bool ok = false;
    const uint seconds = value.toUInt(&ok);
    // Far below the 49 days at which the milliseconds would wrap.
    if (!ok || seconds == 0 || seconds > 86400)
        return say("--board-timeout %1: expected a number of seconds from 1 to 86400").arg(value);
    r.inv.boardTimeoutSeconds = seconds;
    return {};
}

QString readEcc(Reading &r, const QString &value)
{
    static const QRegularExpression bch(QStringLiteral("^bch:\\d{1,2}(:\\d{3,4})?$"));
    // Only the form is checked here: "bch:8" and "bch:8:512" pass, "bch:100" does not, and a
    // layout file is known by its ending alone without being opened.
    const bool known = value == QLatin1String("hamming") || value == QLatin1String("auto") || bch.match(value).hasMatch()
                       || value.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    if (!known)
        return say("--ecc %1: expected hamming, bch:T, bch:T:STEP, auto or a layout file (.json)").arg(value);
    r.inv.ecc = value;
    // Every accepted form also switches the key on, as a request that verify() checks like a
    // --set.
    return r.requests.set(r.inv, OptionKey::NandVerifyEcc, 1, QStringLiteral("--ecc %1").arg(value));
}

// --page DATA+SPARE: the raw page of the image commands, such as 4096+224.
QString readPage(Reading &r, const QString &value)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{3,5})\\+(\\d{1,4})$"));
    const QRegularExpressionMatch match = form.match(value);
    // Text that does not match leaves 0 in both numbers, which the limits below refuse with the
    // same message.
    const std::uint32_t data = match.hasMatch() ? match.captured(1).toUInt() : 0;
    const std::uint32_t spare = match.hasMatch() ? match.captured(2).toUInt() : 0;
    // The spare area may be at most a quarter of the data: 4096+224 passes, as 224 is below 1024,
    // and 256+65 is refused.
    if (data < 256 || data > 65536 || spare == 0 || spare > data / 4)
        return say("--page %1: expected the data and spare bytes of a page, such as 2048+64 or 4096+224").arg(value);
    r.inv.pageData = data;
    r.inv.pageSpare = spare;
    return {};
}

QString readMap(Reading &r, const QString &value)
{
    // "-" stands for standard input or output elsewhere, but the picture needs a file name.
    if (value.isEmpty() || value == QLatin1String("-"))
        return say("--map %1: expected the name of a PNG file").arg(value);
    r.inv.mapFile = value;
    return {};
}

// The options that take a value, as the next word or after "=".
struct ValueOption
{
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything; what they
    // need comes through the Reading. An empty text means the value was accepted.
    QString (*read)(Reading &r, const QString &value);
};

const ValueOption ValueOptions[] = {
    {"--board", readBoard},
    {"--preset", [](Reading &r, const QString &v) { return applyPreset(r.inv, r.presets, v); }},
    {"--board-timeout", readBoardTimeout},
    {"--set", [](Reading &r, const QString &v) { return applySet(r.inv, r.requests, v); }},
    {"--range", [](Reading &r, const QString &v) { return applyRange(r.inv, r.requests, v); }},
    {"--nor-size", [](Reading &r, const QString &v) { return applyNorSize(r.inv, r.requests, v); }},
    {"--nor-chips",
     [](Reading &r, const QString &v) {
         return applyCount(r.inv, r.requests, OptionKey::NorChipCount, QStringLiteral("--nor-chips"), v);
     }},
    {"--reads",
     [](Reading &r, const QString &v) {
         return applyCount(r.inv, r.requests, OptionKey::Reads, QStringLiteral("--reads"), v);
     }},
    {"--ecc", readEcc},
    {"--page", readPage},
    {"--map", readMap},
    {"--method", [](Reading &r, const QString &v) { return applyMethod(r.inv, r.requests, v); }},
};

// Applies the option args[*i]; a value taken from the next word moves *i on.
QString readOption(Reading &r, const QStringList &args, int *i)
{
    // Refers to the list element itself, so it still names the option after *i has moved on to the
    // value.
    const QString &word = args[*i];
    for (const FlagOption &option : FlagOptions) {
        if (word == QLatin1String(option.name)) {
            r.inv.*option.flag = true;
            return {};
        }
    }
    // Takes no value but sets a preset key, so it goes through the requests and cannot stand in
    // FlagOptions.
    if (word == QLatin1String("--skip-bad-blocks"))
        return r.requests.set(r.inv, OptionKey::NandSkipBadBlocks, 1, word);
    for (const ValueOption &option : ValueOptions) {
        const QString name = QLatin1String(option.name);
        if (word == name) {
            // The next word is taken as it stands, even when it begins with "--".
            if (*i + 1 >= args.size())
                return say("%1 needs a value").arg(name);
            return option.read(r, args[++*i]);
        }
        // The equals sign is part of the comparison; without it "--board-timeout=5" would be taken
        // for --board. The value starts after the first sign, so "--set=KEY=1" passes on "KEY=1".
        if (word.startsWith(name + QLatin1Char('=')))
            return option.read(r, word.mid(name.size() + 1));
    }
    return say("unknown option %1").arg(word);
}

// The command named by `words` ("help" already taken off), and its
// arguments, checked against the catalog.
QString readCommand(Invocation &inv, QStringList words)
{
    if (words.isEmpty()) {
        if (inv.help)
            return {};
        return say("no command given (\"ostwand-cli --help\" lists them)");
    }
    int used = 0;
    inv.command = findCommand(words, &used);
    // Only a group name standing alone counts as a missing command. With further words it is
    // reported as an unknown command.
    if (!inv.command && words.size() == 1 && isCommandGroup(words.first())) {
        inv.group = words.first();
        if (inv.help)
            return {};
        return say("%1: a command is missing\n%2").arg(inv.group, groupHelp(inv.group).trimmed());
    }
    if (!inv.command)
        return say("unknown command \"%1\" (\"ostwand-cli --help\" lists them)").arg(words.join(QLatin1Char(' ')));
    inv.arguments = words.mid(used);
    // Help for a command needs no arguments, so they are not checked.
    if (inv.help)
        return {};
    const QString name = inv.command->name();
    const QStringList wanted = inv.command->argumentNames();
    // The number of arguments given is also the index of the first one missing: with one of two
    // given, the message names the second.
    if (inv.arguments.size() < wanted.size())
        return say("%1: missing %2").arg(name, wanted.at(inv.arguments.size()));
    if (inv.arguments.size() > wanted.size())
        return say("%1: unexpected \"%2\"").arg(name, inv.arguments.at(wanted.size()));
    for (const QString &argument : std::as_const(inv.arguments)) {
        if (argument.isEmpty())
            return say("%1: an empty argument").arg(name);
    }
    // Checked only here, because --map may stand before the command, which is not known until all
    // words are read.
    if (!inv.mapFile.isEmpty() && !inv.command->job->drawsMap())
        return say("--map: %1 keeps no map of blocks").arg(name);
    return {};
}

} // namespace

// Returns an empty text on success and otherwise the reason; inv then keeps whatever was applied
// before the refusal. The options take effect in the order given, the command is looked up once
// all words are collected, and the named values are verified last, when no later option can change
// them.
QString parseCommandLine(const QStringList &args, const char *environmentBoard, QSettings &presets,
                         Invocation &inv)
{
    inv.boards = {parseBoardChoice(environmentBoard)};
    Reading reading{inv, presets, Requests(), false};

    // Options may stand anywhere before "--"; every other word, and every
    // word after "--", is the command's. A lone "-" is a word: standard input
    // or output.
    QStringList words;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        // A word with a single dash is left to the command, with "-h" as the one exception.
        if (optionsEnded || (!word.startsWith(QLatin1String("--")) && word != QLatin1String("-h"))) {
            words << word;
        } else if (word == QLatin1String("--")) {
            // Only the first "--" is dropped; a second one is a word of the command.
            optionsEnded = true;
        } else if (const QString error = readOption(reading, args, &i); !error.isEmpty()) {
            return error;
        }
    }
    // The version needs no command and no board.
    if (inv.version)
        return {};
    // A faulty environment value matters only when no --board has replaced it.
    if (!reading.boardGiven && inv.boards.front().kind == BoardChoice::Invalid)
        return say("OSTWAND_BOARD=%1 is not understood; use %2")
            .arg(QString::fromLocal8Bit(environmentBoard), QString::fromStdString(boardChoiceForms(BoardUser::CommandLine)));

    // Makes "help nor" the same as "nor --help": the rest is read as a command or group, and
    // inv.help spares it the argument checks.
    if (!words.isEmpty() && words.first() == QLatin1String("help")) {
        inv.help = true;
        words.removeFirst();
    }
    const QString error = readCommand(inv, words);
    // Help runs no job, so values that do not hold are not reported.
    if (!error.isEmpty() || inv.help || !inv.command)
        return error;
    return reading.requests.verify(inv.options);
}
