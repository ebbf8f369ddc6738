// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The texts of --help, "help GROUP" and "help COMMAND": the commands and
// what takes --map come from the job catalog, the rest stands here.
#include "cli/Commands.h"

#include "options/OptionKeys.h"

namespace {

// Builds the help texts as strings and returns them without printing. The program's help joins
// fixed blocks with parts generated from the command list, the job catalog and the option key
// table, so a new command, map-drawing job or key appears without an edit here. The help of a
// group or of one command is put together from the same command entries. The fixed blocks fit
// together only in their present order: the options break off at --map, where the generated list
// of commands goes, and the tail ends at the heading of the key list.
const char HelpHead[] =
    "Usage: ostwand-cli [--board BOARD]... [--preset NAME]\n"
    "                   [--set KEY=VALUE]... [--json] [--quiet] COMMAND...\n"
    "\n"
    "Dumps, flashes and erases NOR and NAND flash chips on the programmer board,\n"
    "with the jobs, presets and settings of the Ostwand window.\n"
    "\n"
    "Commands:\n";

// The options up to --map, whose commands follow from the catalog.
const char HelpOptions[] =
    "  help COMMAND              describe a command (help nor: the NOR commands)\n"
    "\n"
    "Options (anywhere before \"--\"; every word after it is the command's):\n"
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
    "  --reads N          read each chunk N times (1-9) in dumps, verify and blank\n"
    "                     checks and keep each bit's majority\n"
    "  --truncate         flash an image longer than the range: its end is left out\n"
    "  --layout-from-chip NOR dump, flash and erase: use the layout the chips\n"
    "                     describe (size, erase blocks, chip count) in place of\n"
    "                     the preset's; without it a layout that differs is a warning\n"
    "  --skip-bad-blocks  NAND dump and flash: read the bad-block marks first and\n"
    "                     keep marked blocks in place (0xFF in the dump, neither\n"
    "                     erased nor written by a flash); NandSkipBadBlocks=true\n"
    "  --ecc hamming      nand verify: differences in pages that the 1-bit Hamming\n"
    "                     ECC in the spare area (Raw) corrects are correctable,\n"
    "                     not failures; NandVerifyEcc=true\n"
    "  --map FILE.png     draw a map of every block and its state into FILE.png:\n";

// Ends in "Keys:" without a line break, because keyList() begins with one.
const char HelpTail[] =
    "  --grow             patch: a line may reach past the end of INPUT\n"
    "  --board-timeout S  give the board up after S seconds without progress\n"
    "                     (default 30): the job ends as a board error\n"
    "  --no-lock          run even when the board's lock cannot be taken safely\n"
    "                     (its folder is not the user's own): nothing then keeps\n"
    "                     another process off the board; says so as a warning\n"
    "  --json             print one JSON object at the end instead of the lines\n"
    "  --quiet            print only errors and the result line\n"
    "  --verbose          libusb's debug log on standard error\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "FILE \"-\": a dump goes to standard output (every other line then goes to\n"
    "standard error), an image is read from standard input before the board is\n"
    "opened. Status lines go to standard output, errors and warnings to standard\n"
    "error.\n"
    "\n"
    "Numbers: decimal, 0x-hex or b-binary, optionally with a unit: bytes, KiB, MiB,\n"
    "GiB (powers of 1024) or KB, MB, GB (powers of 1000), as in the window.\n"
    "\n"
    "Keys:";

// The first line break ends the last line of keys, which keyList() leaves open; the second makes
// the empty line.
const char HelpExitStatus[] =
    "\n\n"
    "Exit status: 0 ok, 1 the job reported failures, 2 invalid usage or a refused\n"
    "input (an image longer than the range without --truncate), 3 no board or a\n"
    "board error, 4 a file error; canceled: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP,\n"
    "141 standard output closed.\n";

QString commandLine(const CliCommand &command)
{
    // The negative width pads the synopsis on the right to 26 columns, so the summaries line up. A
    // longer synopsis is not cut and pushes its summary to the right.
    return QStringLiteral("  %1%2\n").arg(command.synopsis(), -26).arg(QLatin1String(command.job->summary));
}

// "a, b and c".
QString listed(const QStringList &items)
{
    // No items give an empty text and a single item stands alone; the line below needs a last item
    // to exist.
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// The commands that take --map, a group at a time: "NOR dump, verify and
// erase; NAND dump and scan".
QString mapCommands()
{
    QStringList groups;
    QStringList lone;
    QString group;
    QStringList members;
    // Closes the group collected so far. With no members it adds nothing, so the step from the
    // empty name to the first group leaves no stray entry.
    auto endGroup = [&] {
        if (!members.isEmpty())
            groups << group.toUpper() + QLatin1Char(' ') + listed(members);
        members.clear();
    };
    // A group is closed as soon as another one follows, so the catalog has to keep the jobs of a
    // group together; otherwise the group would be listed twice.
    for (const JobDescriptor &job : jobCatalog()) {
        if (!job.drawsMap())
            continue;
        const QStringList words = job.wordList();
        // A command of one word belongs to no group. It is kept aside for the end of the list and
        // does not interrupt the group being collected.
        if (words.size() == 1) {
            lone << words.first();
            continue;
        }
        // Has to come before the new name is stored, because endGroup writes the members under the
        // old one.
        if (words.first() != group)
            endGroup();
        group = words.first();
        members << words.mid(1).join(QLatin1Char(' '));
    }
    // No other group follows the last one to close it.
    endGroup();
    if (!lone.isEmpty())
        groups << listed(lone);
    return groups.join(QStringLiteral("; "));
}

// Words filled into lines of at most 78 columns, each line indented.
QString filled(const QString &text, int indent)
{
    QString out;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        // The 1 is the space before the word. With an indent of 21 and 50 characters in the line,
        // a word of 6 ends at column 78 and fits; one of 7 moves to the next line. A word longer
        // than the width still gets a line of its own, since an empty line is never broken.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > 78) {
            out += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is still pending when the words run out.
    return out + QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
}

QString keyList()
{
    QString text;
    // Starts beyond the limit, so that the first name opens a new line below the heading.
    int column = 80;
    for (const OptionKeyInfo &key : OptionKeyTable) {
        const QString name = QLatin1String(key.name);
        if (column + name.size() + 1 > 78) {
            text += QStringLiteral("\n ");
            // Counts the space written after the line break; each name then brings one more in
            // front of it, which indents the names by two.
            column = 1;
        }
        text += QLatin1Char(' ') + name;
        column += int(name.size()) + 1;
    }
    return text;
}

} // namespace

bool isCommandGroup(const QString &word)
{
    // Only commands of two or more words make a group, so the name of a one-word command is not
    // one.
    for (const CliCommand &command : cliCommands())
        if (command.words().size() > 1 && command.words().first() == word)
            return true;
    return false;
}

QString groupHelp(const QString &group)
{
    QString text = QStringLiteral("Commands of \"%1\":\n").arg(group);
    for (const CliCommand &command : cliCommands())
        if (command.words().size() > 1 && command.words().first() == group)
            text += commandLine(command);
    text += QStringLiteral("\n\"ostwand-cli help %1 COMMAND\" describes one.\n").arg(group);
    return text;
}

QString programHelp()
{
    QString text = QLatin1String(HelpHead);
    for (const CliCommand &command : cliCommands())
        text += commandLine(command);
    // 21 is the column where the descriptions in HelpOptions begin, so the list of commands
    // continues the text of --map.
    text += QLatin1String(HelpOptions) + filled(mapCommands(), 21) + QLatin1String(HelpTail);
    return text + keyList() + QLatin1String(HelpExitStatus);
}

QString commandHelp(const CliCommand &command)
{
    // Both texts go in with one arg() call, so a percent sign followed by a digit in the synopsis
    // is not taken for a place marker.
    return QStringLiteral("Usage: ostwand-cli [OPTIONS] %1\n\n%2\n")
        .arg(command.synopsis(), QLatin1String(command.job->details));
}
