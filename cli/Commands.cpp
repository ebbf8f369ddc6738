// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/Commands.h"

#include "cli/BoardRuns.h"
#include "cli/ChipIdJson.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "jobs/BoardOpenText.h"
#include "jobs/CfiDecoder.h"
#include "jobs/NandChipFiles.h"
#include "jobs/NandDumpThread.h"
#include "jobs/NandEraseThread.h"
#include "jobs/NandFlashThread.h"
#include "jobs/NandIdentifyThread.h"
#include "jobs/NandVerifyThread.h"
#include "jobs/NorDetectListing.h"
#include "jobs/NorDumpCFIThread.h"
#include "jobs/NorDumpThread.h"
#include "jobs/NorEraseThread.h"
#include "jobs/NorFlashThread.h"
#include "jobs/NorIdentifyThread.h"
#include "jobs/NorVerifyThread.h"
#include "jobs/DumpManifest.h"
#include "jobs/PresetStore.h"
#include "jobs/SizeText.h"
#include "link/ProgrammerLink.h"
#include "tools/BoardSelfTest.h"
#include "tools/FilePatcher.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

namespace {

const NorJobParams &nor(CliContext &c) { return c.invocation.options.nor; }
const NandJobParams &nand(CliContext &c) { return c.invocation.options.nand; }
const CommonOptions &common(CliContext &c) { return c.invocation.options.common; }
const QString &argument(CliContext &c, int i) { return c.invocation.arguments.at(i); }

// An image to flash must be there before the board is opened.
bool readableImage(CliContext &c, const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable())
        return true;
    c.session.error(QStringLiteral("cannot read the image file %1").arg(path));
    return false;
}

bool anyNandEnabled(CliContext &c)
{
    if (nand(c).chip[0].enabled || nand(c).chip[1].enabled)
        return true;
    c.session.error(QStringLiteral("no NAND chip is enabled (set Nand1 or Nand2, or use a NAND preset)"));
    return false;
}

int norDump(CliContext &c)
{
    return c.session.runJob(new NorDumpThread(c.link, argument(c, 0), common(c), nor(c)));
}

int norFlash(CliContext &c)
{
    if (!readableImage(c, argument(c, 0)))
        return ExitStatus::File;
    return c.session.runJob(new NorFlashThread(c.link, argument(c, 0), common(c), nor(c)));
}

int norVerify(CliContext &c)
{
    if (!readableImage(c, argument(c, 0)))
        return ExitStatus::File;
    return c.session.runJob(new NorVerifyThread(c.link, argument(c, 0), common(c), nor(c)));
}

// Hashes a file again against the manifest beside it.
int check(CliContext &c)
{
    const QString &path = argument(c, 0);
    const ManifestCheck result = checkAgainstManifest(path);
    if (result.status == ManifestCheck::Status::Unreadable) {
        c.session.error(result.reason);
        return ExitStatus::File;
    }
    QJsonArray changed;
    for (const ManifestBlock &block : result.changedBlocks) {
        QJsonObject entry;
        QString where;
        if (block.chip == 0) {
            entry.insert(QStringLiteral("address"), QStringLiteral("0x%1").arg(block.where, 0, 16));
            where = QStringLiteral("address 0x%1").arg(block.where, 0, 16);
        } else {
            entry.insert(QStringLiteral("chip"), block.chip);
            entry.insert(QStringLiteral("block"), qint64(block.where));
            where = QStringLiteral("block %1@NAND %2").arg(block.where).arg(block.chip);
        }
        entry.insert(QStringLiteral("offset"), qint64(block.offset));
        entry.insert(QStringLiteral("kind"), QStringLiteral("changed"));
        c.session.addFailure(entry);
        c.session.statusLine(QStringLiteral("Changed: the block at %1 (file offset 0x%2)")
                                 .arg(where)
                                 .arg(block.offset, 0, 16));
        changed.append(entry);
    }
    if (result.sizeChanged)
        c.session.statusLine(QStringLiteral("The file holds %1 bytes, the manifest records %2")
                                 .arg(result.size)
                                 .arg(result.recordedSize));
    const bool same = result.status == ManifestCheck::Status::Same;
    c.session.statusLine(same ? QStringLiteral("%1 is as its manifest records").arg(path)
                              : QStringLiteral("%1 changed since its manifest was written").arg(path));
    c.session.setResultField(QStringLiteral("check"),
                             QJsonObject{{QStringLiteral("same"), same},
                                         {QStringLiteral("size"), qint64(result.size)},
                                         {QStringLiteral("recorded_size"), qint64(result.recordedSize)},
                                         {QStringLiteral("changed_blocks"), changed}});
    if (same)
        return ExitStatus::Ok;
    // A size that differs with no block to name is still a change.
    if (result.changedBlocks.empty())
        c.session.addFailure(QJsonObject{{QStringLiteral("kind"), QStringLiteral("size")}});
    return ExitStatus::Failures;
}

int norErase(CliContext &c)
{
    return c.session.runJob(new NorEraseThread(c.link, common(c), nor(c)));
}

int norCfi(CliContext &c)
{
    return c.session.runJob(new NorDumpCFIThread(c.link, argument(c, 0), common(c), nor(c)));
}

int norDetect(CliContext &c)
{
    for (const QString &line : norDetectListing(nor(c)))
        c.session.statusLine(line);
    return ExitStatus::Ok;
}

// Reads what the NOR chips say; the lines are the window's "Read Layout"
// lines. Nothing is stored: the layout the tab would take is only shown.
int norId(CliContext &c)
{
    auto *job = new NorIdentifyThread(c.link, common(c), nor(c));
    QJsonArray chips;
    QJsonValue layout;
    const bool wide = common(c).Double != 0;
    QObject::connect(job, &NorIdentifyThread::chipsRead, &c.session, [&](const QList<NorIdentity> &read) {
        for (const NorIdentity &chip : read)
            chips.append(norIdentityJson(chip, wide));
    }, Qt::QueuedConnection);
    QObject::connect(job, &NorIdentifyThread::layoutRead, &c.session,
                     [&](const NorLayout &l) { layout = norLayoutJson(l); }, Qt::QueuedConnection);
    int status = c.session.runJob(job);
    c.session.setResultField(QStringLiteral("chips"), chips);
    c.session.setResultField(QStringLiteral("layout"), layout);
    if (status == ExitStatus::Ok && chips.isEmpty())
        status = ExitStatus::Failures; // no chip answered
    return status;
}

// Reads the ID of each enabled NAND chip, or of both when none is enabled.
int nandId(CliContext &c)
{
    const bool anyEnabled = nand(c).chip[0].enabled || nand(c).chip[1].enabled;
    QJsonArray chips;
    bool answered = false;
    int status = ExitStatus::Ok;
    for (int i = 0; i < 2 && status == ExitStatus::Ok; ++i) {
        if (anyEnabled && !nand(c).chip[i].enabled)
            continue;
        auto *job = new NandIdentifyThread(c.link, common(c), i);
        QJsonObject entry{{QStringLiteral("chip"), i + 1}};
        QObject::connect(job, &NandIdentifyThread::chipRead, &c.session, [&](int, const NandIdentity &chip) {
            const QJsonObject fields = nandIdentityJson(chip);
            for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                entry.insert(it.key(), it.value());
            answered = answered || chip.answered;
        }, Qt::QueuedConnection);
        QObject::connect(job, &NandIdentifyThread::layoutRead, &c.session, [&](int, const NandLayout &l) {
            entry.insert(QStringLiteral("layout"), nandLayoutJson(l));
        }, Qt::QueuedConnection);
        status = c.session.runJob(job);
        if (!entry.contains(QStringLiteral("layout")))
            entry.insert(QStringLiteral("layout"), QJsonValue());
        chips.append(entry);
    }
    c.session.setResultField(QStringLiteral("chips"), chips);
    if (status == ExitStatus::Ok && !answered)
        status = ExitStatus::Failures;
    return status;
}

int nandDump(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    return c.session.runJob(new NandDumpThread(c.link, argument(c, 0), common(c), nand(c)));
}

int nandFlash(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    for (std::uint32_t i = 0; i < 2; ++i)
        if (nand(c).chip[i].enabled && !readableImage(c, chipFileName(argument(c, 0), i)))
            return ExitStatus::File;
    return c.session.runJob(new NandFlashThread(c.link, argument(c, 0), common(c), nand(c)));
}

int nandVerify(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    for (std::uint32_t i = 0; i < 2; ++i)
        if (nand(c).chip[i].enabled && !readableImage(c, chipFileName(argument(c, 0), i)))
            return ExitStatus::File;
    return c.session.runJob(new NandVerifyThread(c.link, argument(c, 0), common(c), nand(c)));
}

int nandErase(CliContext &c)
{
    if (!anyNandEnabled(c))
        return ExitStatus::Usage;
    return c.session.runJob(new NandEraseThread(c.link, common(c), nand(c)));
}

int selfTest(CliContext &c)
{
    ProgrammerLink::TimeLimitScope limit(c.link, LineToolTransferLimitMs);
    if (!c.link.OpenBoard()) {
        c.session.statusLine(boardOpenFailureText(c.link.openFailure()));
        return ExitStatus::Board;
    }
    bool complete = false;
    const std::uint32_t result = TestShorts(c.link, &complete);
    c.link.CloseBoard();
    if (!complete) {
        c.session.error(QStringLiteral("the board stopped answering, so the test was not completed"));
        return ExitStatus::Board;
    }
    if (result == 0) {
        c.session.statusLine(QStringLiteral("No shorts found"));
        return ExitStatus::Ok;
    }
    const QStringList lines = ShortedLineNames(result);
    for (const QString &line : lines)
        c.session.addFailure(QJsonObject{{QStringLiteral("line"), line}});
    c.session.statusLine(QStringLiteral("Shorts found: %1").arg(lines.join(QStringLiteral(", "))));
    return ExitStatus::Failures;
}

int setLines(CliContext &c, bool address)
{
    const NumberReading reading = parseSize(argument(c, 0), 0, address ? AddressLinesMaximum : DataLinesMaximum);
    if (!reading.ok()) {
        c.session.error(QStringLiteral("%1: %2").arg(address ? QStringLiteral("set-address") : QStringLiteral("set-data"),
                                                     numberRefusal(reading)));
        return ExitStatus::Usage;
    }
    const auto value = std::uint32_t(reading.value);
    const bool done = address ? SetAddressLines(c.link, value) : SetDataLines(c.link, value);
    if (!done) {
        c.session.statusLine(QStringLiteral("Device not found!"));
        return ExitStatus::Board;
    }
    c.session.statusLine(QStringLiteral("%1 lines set to 0x%2")
                             .arg(address ? QStringLiteral("Address") : QStringLiteral("Data"))
                             .arg(value, 0, 16));
    return ExitStatus::Ok;
}

int setAddress(CliContext &c)
{
    return setLines(c, true);
}

int setData(CliContext &c)
{
    return setLines(c, false);
}

int patch(CliContext &c)
{
    const FilePatcher::Result result = FilePatcher::apply(
        argument(c, 0), argument(c, 1), argument(c, 2), [&c](const QString &text) { c.session.statusLine(text); });
    switch (result) {
    case FilePatcher::Result::Success:
        c.session.statusLine(QStringLiteral("Patching was successful"));
        return ExitStatus::Ok;
    case FilePatcher::Result::OutputIsInput:
    case FilePatcher::Result::OutputIsPatchList:
        c.session.error(FilePatcher::errorText(result));
        return ExitStatus::Usage;
    default:
        c.session.error(FilePatcher::errorText(result));
        return ExitStatus::File;
    }
}

int presets(CliContext &c)
{
    for (const PredefinedPreset &preset : predefinedPresets())
        c.session.statusLine(QStringLiteral("predefined: %1").arg(QLatin1String(preset.name)));
    QSettings store(QStringLiteral("Tindrow"), QStringLiteral("Tindrow"));
    for (const PresetStore::Entry &entry : PresetStore::list(store))
        c.session.statusLine(QStringLiteral("stored: %1").arg(entry.name));
    return ExitStatus::Ok;
}

} // namespace

QString CliCommand::synopsis() const
{
    QStringList parts = words;
    parts << argumentNames;
    return parts.join(QLatin1Char(' '));
}

const QList<CliCommand> &cliCommands()
{
    static const QList<CliCommand> commands = {
        {{"nor", "dump"}, {"FILE"}, "read the NOR range into FILE",
         "Reads the NOR work range into FILE in whole chunks of 128 KiB. With Verify\n"
         "every chunk is read twice and must read the same.",
         true, norDump},
        {{"nor", "flash"}, {"FILE"}, "write FILE into the NOR range",
         "Writes FILE into the NOR work range block by block: erase, program and,\n"
         "with Verify, read back. With Differential only blocks that differ are written.",
         true, norFlash},
        {{"nor", "verify"}, {"FILE"}, "compare the NOR range with FILE",
         "Reads the NOR work range block by block and compares it with FILE, laid\n"
         "over the range as \"nor flash\" would write it. Nothing is written. Lists each\n"
         "erase block that differs with its count of differing bytes and bits and the\n"
         "first differing address (\"verify\" in the JSON). Exit status 1 when any byte\n"
         "differs.",
         true, norVerify},
        {{"nor", "erase"}, {}, "erase the NOR range",
         "Erases every erase block of the NOR work range; with Verify each must read\nback blank.", true, norErase},
        {{"nor", "cfi"}, {"FILE"}, "save the CFI answer into FILE and decode it",
         "Reads the chip's CFI query answer (256 bytes) into FILE and prints its decoding.", true, norCfi},
        {{"nor", "detect"}, {}, "list the erase-block boundaries of the layout",
         "Lists 0 and every erase-block boundary of the NOR layout up to the end of\nthe array. Needs no board.",
         false, norDetect},
        {{"nor", "id"}, {}, "read the NOR chips' codes and CFI layout",
         "Reads the autoselect codes and the CFI table of each NOR chip (as many as\n"
         "NorChipCount says) and prints the maker, device codes, size, bus width,\n"
         "erase-block regions, write buffer and times. With --json the decoded fields\n"
         "are in \"chips\", and the layout the NOR tab would take (null when the chips\n"
         "differ or it cannot be held) in \"layout\". Nothing is stored. Exit status 1\n"
         "when no chip answered.",
         true, norId},
        {{"nand", "dump"}, {"FILE"}, "read the NAND range(s) into FILE (and FILE.1)",
         "Reads the block range of each enabled NAND chip: NAND 1 into FILE, NAND 2\ninto FILE.1.", true,
         nandDump},
        {{"nand", "flash"}, {"FILE"}, "write FILE (and FILE.1) into the NAND range(s)",
         "Writes FILE into NAND 1 and FILE.1 into NAND 2 (each enabled chip): erase,\n"
         "program and, with Verify, read back. Failing blocks are reported as bad.",
         true, nandFlash},
        {{"nand", "verify"}, {"FILE"}, "compare the NAND range(s) with FILE (and FILE.1)",
         "Reads the block range of each enabled NAND chip and compares it with FILE\n"
         "(NAND 1) and FILE.1 (NAND 2), as \"nand flash\" would write them. Nothing is\n"
         "written. Lists each block that differs with its count of differing bytes and\n"
         "bits and the first differing offset (\"verify\" in the JSON); with Raw, blocks\n"
         "that carry the maker's bad-block mark are listed apart, not compared. Exit\n"
         "status 1 when any byte differs.",
         true, nandVerify},
        {{"nand", "erase"}, {}, "erase the NAND range(s)",
         "Erases the block range of each enabled NAND chip; a failing block is\nreported as bad.", true, nandErase},
        {{"nand", "id"}, {}, "read the NAND chips' ID bytes and ONFI page",
         "Reads the ID bytes of each enabled NAND chip (both when none is enabled)\n"
         "and, on ONFI chips, the parameter page with its CRC checked, and prints the\n"
         "maker, device code and geometry. With --json the decoded fields of each chip\n"
         "are in \"chips\", with the geometry the NAND tab would take (or null) in\n"
         "\"layout\". Exit status 1 when no chip answered.",
         true, nandId},
        {{"selftest"}, {}, "test the board for shorted lines",
         "Drives every data and general-purpose line in turn and reports the lines\n"
         "that do not read back. The board must have nothing attached.",
         true, selfTest},
        {{"set-address"}, {"VALUE"}, "put VALUE on the address lines",
         "Puts VALUE (decimal or 0x-hex, bits 0-22) on the address lines, where the\nboard keeps it for probing.",
         true, setAddress},
        {{"set-data"}, {"VALUE"}, "put VALUE on the data lines",
         "Puts VALUE (decimal or 0x-hex, bits 0-15) on the data lines, where the\nboard keeps it for probing.", true,
         setData},
        {{"patch"}, {"INPUT", "LIST", "OUTPUT"}, "write a patched copy of INPUT to OUTPUT",
         "Copies INPUT to OUTPUT and applies the patch list LIST (lines of\n"
         "\"offset;length;data file\", offset and length hexadecimal). INPUT is never written.",
         false, patch},
        {{"check"}, {"FILE"}, "compare FILE with the manifest beside it",
         "Hashes FILE again and compares it with FILE.json, the manifest written\n"
         "beside every dump: names the blocks that changed since. Needs no board.\n"
         "Exit status 0 when the file is as recorded, 1 when it changed, 4 when the\n"
         "file or its manifest cannot be read.",
         false, check},
        {{"boards"}, {}, "list the USB boards and whether each can be used",
         "Lists every programmer board on USB by its bus and port path (the PATH of\n"
         "--board usb:PATH) and its serial string where it has one, and says for each\n"
         "whether it can be used or why not (no permission, busy). With --json the\n"
         "boards are in \"boards\". Each board's interface is claimed for a moment to\n"
         "find out whether it is busy.",
         false, listUsbBoards},
        {{"presets"}, {}, "list the predefined and stored presets",
         "Lists the predefined presets and the presets stored by the window, by the\nnames --preset takes.", false,
         presets},
    };
    return commands;
}

const CliCommand *findCommand(const QStringList &words, int *used)
{
    for (const CliCommand &command : cliCommands()) {
        if (words.size() < command.words.size())
            continue;
        if (words.mid(0, command.words.size()) == command.words) {
            *used = int(command.words.size());
            return &command;
        }
    }
    return nullptr;
}

QString programHelp()
{
    QString text = QStringLiteral(
        "Usage: ostwand-cli [--board BOARD]... [--preset NAME]\n"
        "                   [--set KEY=VALUE]... [--json] [--quiet] COMMAND...\n"
        "\n"
        "Dumps, flashes and erases NOR and NAND flash chips on the programmer board,\n"
        "with the jobs, presets and settings of the Ostwand window.\n"
        "\n"
        "Commands:\n");
    for (const CliCommand &command : cliCommands())
        text += QStringLiteral("  %1%2\n").arg(command.synopsis(), -26).arg(QLatin1String(command.summary));
    text += QStringLiteral(
        "  help COMMAND              describe a command\n"
        "\n"
        "Options (before the command):\n"
        "  --board BOARD      usb (the only USB board), usb:PATH (the board at that bus\n"
        "                     and port path, e.g. usb:1-4.2), usb:serial=SERIAL,\n"
        "                     simulator or socket:PATH (default: OSTWAND_BOARD, else\n"
        "                     usb); \"ostwand-cli boards\" lists the USB boards.\n"
        "                     More than once, or usb:all (every USB board): the\n"
        "                     command runs on each board at once, lines begin with\n"
        "                     the board's name, {board} in FILE becomes it (a dump\n"
        "                     needs it), and the exit status is the worst of them\n"
        "  --preset NAME      start from a predefined or stored preset instead of\n"
        "                     \"Default settings\"\n"
        "  --set KEY=VALUE    set one preset key (in order, after the preset); VALUE as\n"
        "                     the settings store holds it: true/false/1/0, or a number\n"
        "  --range START:END  NOR work range, e.g. 0x20000:0x40000 or 128KiB:256KiB\n"
        "  --nor-size SIZE    size of one NOR chip, e.g. 16MiB\n"
        "  --nor-chips N      number of NOR chips one after another\n"
        "  --method M         NOR write method: buffered, word or double\n"
        "  --json             print one JSON object at the end instead of the lines\n"
        "  --quiet            print only errors and the result line\n"
        "  --verbose          libusb's debug log on standard error\n"
        "  --help             this text\n"
        "  --version          the program's version\n"
        "\n"
        "Numbers: decimal, 0x-hex or b-binary, optionally with a unit: bytes, KiB, MiB,\n"
        "GiB (powers of 1024) or KB, MB, GB (powers of 1000), as in the window.\n"
        "\n"
        "Keys:");
    int column = 80;
    for (const OptionKeyInfo &key : OptionKeyTable) {
        const QString name = QLatin1String(key.name);
        if (column + name.size() + 1 > 78) {
            text += QStringLiteral("\n ");
            column = 1;
        }
        text += QLatin1Char(' ') + name;
        column += int(name.size()) + 1;
    }
    text += QStringLiteral(
        "\n\n"
        "Exit status: 0 ok, 1 the job reported failures, 2 invalid usage, 3 no board or\n"
        "a board error, 4 a file error; canceled: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP,\n"
        "141 standard output closed.\n");
    return text;
}

QString commandHelp(const CliCommand &command)
{
    return QStringLiteral("Usage: ostwand-cli [OPTIONS] %1\n\n%2\n")
        .arg(command.synopsis(), QLatin1String(command.details));
}
