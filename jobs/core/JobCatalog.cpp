// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "jobs/core/JobCatalog.h"

#include <QtGlobal>

#include <iterator>

namespace {

// The command line speaks English; the texts are marked so a translation
// can take them up in the context "ostwand-cli".
const JobDescriptor Catalog[] = {
    {"nor dump", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "read the NOR range into FILE"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the NOR work range into FILE in whole chunks of 128 KiB. With Verify\n"
         "every chunk is read twice and must read the same; with --reads N each chunk\n"
         "is read N times and each bit kept as most reads gave it. A completed dump gets\n"
         "FILE.json beside it, its manifest (see \"check\")."),
     TakesReads | TakesMap | TakesLayoutFromChip, false, true, JobFileUse::Dump, "btnNorDump", JobOperation::NorDump},
    {"nor flash", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "write FILE into the NOR range"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Writes FILE into the NOR work range block by block: erase, program and,\n"
         "with Verify, read back. With Differential only blocks that differ are written.\n"
         "A flash that went through (completed or failed) leaves FILE.json beside FILE:\n"
         "what went to which chip, and the digests \"check\" compares FILE with."),
     TakesTruncate | TakesLayoutFromChip, true, true, JobFileUse::Image, "btnNorFlash", JobOperation::NorFlash},
    {"nor verify", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "compare the NOR range with FILE"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the NOR work range block by block and compares it with FILE, laid\n"
         "over the range as \"nor flash\" would write it. Nothing is written. Lists each\n"
         "erase block that differs with its count of differing bytes and bits and the\n"
         "first differing address (\"verify\" in the JSON). Exit status 1 when any byte\n"
         "differs."),
     TakesReads | TakesMap, false, true, JobFileUse::None, "btnNorVerify", JobOperation::NorVerify},
    {"nor blank", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "check that the NOR range is erased"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the NOR work range block by block and lists each erase block that is\n"
         "not blank with its first byte other than 0xFF and how many there are\n"
         "(\"blank\" in the JSON), then the count of blank blocks. Nothing is written.\n"
         "Exit status 1 when any block is not blank."),
     TakesReads | TakesMap, false, true, JobFileUse::None, "btnNorBlankCheck", JobOperation::NorBlankCheck},
    {"nor erase", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "erase the NOR range"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Erases every erase block of the NOR work range; with Verify each must read\nback blank."),
     TakesMap | TakesLayoutFromChip, true, true, JobFileUse::None, "btnNorErase", JobOperation::NorErase},
    {"nor cfi", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "save the CFI answer into FILE and decode it"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the chip's CFI query answer (256 bytes) into FILE and prints its decoding."),
     0, false, true, JobFileUse::Dump, "btnNorDumpCFI", JobOperation::NorCfiDump},
    {"nor detect", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "list the erase-block boundaries of the layout"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Lists 0 and every erase-block boundary of the NOR layout up to the end of\nthe array. Needs no board."),
     0, false, false, JobFileUse::None, "btnNorDetect", std::nullopt},
    {"nor id", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "read the NOR chips' codes and CFI layout"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the autoselect codes and the CFI table of each NOR chip (as many as\n"
         "answer alike one after another; a place that only shows chip 1 again, as on a\n"
         "board that does not decode an upper address line, is not counted) and prints\n"
         "the maker, device codes, size, bus width, erase-block regions, write buffer\n"
         "and times. With --json the decoded fields are in \"chips\", and the layout the\n"
         "NOR tab would take (null when the chips differ or it cannot be held; its\n"
         "\"chips\" null when the count cannot be told) in \"layout\". Nothing is stored.\n"
         "Exit status 1 when no chip answered."),
     0, false, true, JobFileUse::None, "btnNorReadLayout", JobOperation::NorIdentify},
    {"nand dump", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "read the NAND range(s) into FILE (and FILE.1)"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the block range of each enabled NAND chip: NAND 1 into FILE, NAND 2\n"
         "into FILE.1; --reads N reads each block N times and keeps each bit's majority.\n"
         "Each completed file gets its manifest beside it (FILE.json, FILE.1.json)."),
     TakesReads | TakesMap | TakesSkipBadBlocks, false, true, JobFileUse::Dump, "btnNandDump", JobOperation::NandDump},
    {"nand flash", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "write FILE (and FILE.1) into the NAND range(s)"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Writes FILE into NAND 1 and FILE.1 into NAND 2 (each enabled chip): erase,\n"
         "program and, with Verify, read back. Failing blocks are reported as bad.\n"
         "Each image gets its manifest beside it (FILE.json, FILE.1.json), with the\n"
         "chip's ID bytes and the blocks found bad on it."),
     TakesMap | TakesTruncate | TakesSkipBadBlocks, true, true, JobFileUse::Image, "btnNandFlash", JobOperation::NandFlash},
    {"nand verify", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "compare the NAND range(s) with FILE (and FILE.1)"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the block range of each enabled NAND chip and compares it with FILE\n"
         "(NAND 1) and FILE.1 (NAND 2), as \"nand flash\" would write them. Nothing is\n"
         "written. Lists each block that differs with its count of differing bytes and\n"
         "bits and the first differing offset (\"verify\" in the JSON); with Raw, blocks\n"
         "that carry the maker's bad-block mark are listed apart, not compared. With\n"
         "--ecc hamming (Raw), pages whose ECC corrects them to the file's bytes are\n"
         "correctable (\"correctable_blocks\", \"correctable_pages\") and fail nothing.\n"
         "Exit status 1 when any other byte differs."),
     TakesReads | TakesMap | TakesEcc, false, true, JobFileUse::None, "btnNand%1Verify", JobOperation::NandVerify},
    {"nand blank", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "check that the NAND range(s) are erased"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the block range of each enabled NAND chip and lists, for each page\n"
         "that is not blank, its first byte other than 0xFF (the spare area included\n"
         "with Raw) and how many there are (\"blank\" in the JSON), then the count of\n"
         "blank blocks. With Raw, blocks that carry the maker's bad-block mark are\n"
         "listed apart. Nothing is written. Exit status 1 when any block is not blank."),
     TakesReads | TakesMap, false, true, JobFileUse::None, "btnNand%1BlankCheck", JobOperation::NandBlankCheck},
    {"nand scan", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "list the blocks marked bad in the NAND range(s)"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the factory bad-block mark of every block in the range of each enabled\n"
         "NAND chip (the first spare byte of the block's first and second page; on\n"
         "512-byte pages the sixth) and lists the marked blocks. Only those bytes are\n"
         "read; nothing is erased or written. With --json each chip is in \"chips\"\n"
         "with the blocks scanned and its \"bad_blocks\". Marked blocks are no failure:\n"
         "exit status 0 once every block was read."),
     TakesMap, false, true, JobFileUse::None, "btnNand%1Scan", JobOperation::NandScan},
    {"nand ecc", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "check the software ECC of every page of a raw NAND dump"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Checks every page of FILE, a raw dump (Raw: pages with their spare areas) of\n"
         "the block range of NAND 1 (or of NAND 2 when only it is enabled), against the\n"
         "1-bit Hamming ECC that Linux's software ECC keeps in the spare area (3 bytes\n"
         "per 256; 512-byte pages: spare bytes 0-3, 6, 7; 2048-byte pages: 40-63). Each\n"
         "page is clean (erased pages too), corrected (one flipped bit per 256 bytes,\n"
         "named) or uncorrectable. With --json the counts, the first 1000 pages that\n"
         "are not clean and every block with such a page are in \"ecc\". --ecc names\n"
         "another layout (bch:T, bch:T:STEP, a layout file, or auto to find it). Needs\n"
         "no board. Exit status 1 when a page cannot be corrected."),
     TakesMap | TakesEcc, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"nand extract", "RAW OUT",
     QT_TRANSLATE_NOOP("ostwand-cli", "write the corrected data of a raw NAND dump without its spare areas"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads RAW, a raw dump (pages with their spare areas), corrects every step the\n"
         "ECC of its layout can and writes the data alone to OUT: what the device's\n"
         "file systems read. --ecc names the layout: hamming, bch:T (Linux's software\n"
         "BCH, T bits per 512 bytes), bch:T:STEP, a layout file (.json), or auto (the\n"
         "default): every built-in layout is tried on the dump's pages and the one whose\n"
         "codes agree is taken. Pages are NAND 1's (or --page DATA+SPARE, such as\n"
         "4096+224). A step that cannot be corrected is kept as read and its page named;\n"
         "with --skip-bad-blocks the blocks that carry a bad-block mark are left out.\n"
         "Needs no board. Exit status 1 when a page cannot be corrected."),
     TakesEcc | TakesPage | TakesSkipBadBlocks, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"nand encode", "DATA OUT",
     QT_TRANSLATE_NOOP("ostwand-cli", "make raw NAND pages with valid ECC from a data image"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Writes OUT, raw pages ready to flash (Raw): the data of DATA in each page's\n"
         "steps, the code of each step as the layout --ecc names places it (hamming,\n"
         "bch:T, bch:T:STEP or a layout file), 0xFF in the rest of the spare area, as\n"
         "the device's own driver writes them. A last page that is not whole is filled\n"
         "with 0xFF. Pages are NAND 1's (or --page DATA+SPARE). Needs no board."),
     TakesEcc | TakesPage, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"nand erase", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "erase the NAND range(s)"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Erases the block range of each enabled NAND chip; a failing block is\nreported as bad."),
     TakesMap, true, true, JobFileUse::None, "btnNandErase", JobOperation::NandErase},
    {"nand id", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "read the NAND chips' ID bytes and ONFI page"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Reads the ID bytes of each enabled NAND chip (both when none is enabled)\n"
         "and, on ONFI chips, the parameter page with its CRC checked, and prints the\n"
         "maker, device code and geometry. With --json the decoded fields of each chip\n"
         "are in \"chips\", with the geometry the NAND tab would take (or null) in\n"
         "\"layout\". Exit status 1 when no chip answered."),
     0, false, true, JobFileUse::None, "btnNand%1ReadId", JobOperation::NandIdentify},
    {"selftest", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "test the board for shorted lines"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Drives every data and general-purpose line in turn and reports the lines\n"
         "that do not read back. The board must have nothing attached."),
     0, false, true, JobFileUse::None, "btnTestShorts", std::nullopt},
    {"set-address", "VALUE",
     QT_TRANSLATE_NOOP("ostwand-cli", "put VALUE on the address lines"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Puts VALUE (decimal or 0x-hex, bits 0-22) on the address lines, where the\nboard keeps it for probing."),
     0, false, true, JobFileUse::None, "btnSetAddr", std::nullopt},
    {"set-data", "VALUE",
     QT_TRANSLATE_NOOP("ostwand-cli", "put VALUE on the data lines"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Puts VALUE (decimal or 0x-hex, bits 0-15) on the data lines, where the\nboard keeps it for probing."),
     0, false, true, JobFileUse::None, "btnSetData", std::nullopt},
    {"patch", "INPUT LIST OUTPUT",
     QT_TRANSLATE_NOOP("ostwand-cli", "write a patched copy of INPUT to OUTPUT"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Copies INPUT to OUTPUT and applies the patch list LIST (lines of\n"
         "\"offset;length;data file\", offset and length hexadecimal). INPUT is never written;\n"
         "OUTPUT is written as OUTPUT.part and renamed once every line was dealt with.\n"
         "A line that would write past the end of INPUT is skipped unless --grow is\n"
         "given. Exit status 1 when a line was skipped (the others still apply)."),
     TakesGrow, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"check", "FILE",
     QT_TRANSLATE_NOOP("ostwand-cli", "compare FILE with the manifest beside it"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Hashes FILE again and compares it with FILE.json, the manifest written\n"
         "beside every dump and flashed image: names the blocks that changed since.\n"
         "Needs no board.\n"
         "Exit status 0 when the file is as recorded, 1 when it changed, 4 when the\n"
         "file or its manifest cannot be read."),
     0, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"boards", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "list the USB boards and whether each can be used"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Lists every programmer board on USB by its bus and port path (the PATH of\n"
         "--board usb:PATH) and its serial string where it has one, and says for each\n"
         "whether it can be used or why not (no permission, busy). With --json the\n"
         "boards are in \"boards\". Each board's interface is claimed for a moment to\n"
         "find out whether it is busy."),
     0, false, false, JobFileUse::None, nullptr, std::nullopt},
    {"presets", "",
     QT_TRANSLATE_NOOP("ostwand-cli", "list the predefined and stored presets"),
     QT_TRANSLATE_NOOP("ostwand-cli",
         "Lists the predefined presets and the presets stored by the window, by the\nnames --preset takes."),
     0, false, false, JobFileUse::None, nullptr, std::nullopt},
};

} // namespace

// Splits the name at every single space, so "nor dump" gives "nor" and "dump" while "selftest"
// gives one word. These are the words in the order in which they stand in the table, and joined
// again with single spaces they give back exactly the text that findJob() compares with.
QStringList JobDescriptor::wordList() const
{
    // Empty parts are kept here, unlike in argumentNames(): a doubled, leading or trailing space
    // in a table name would show up as an empty word. Names in the table therefore need exactly
    // one space between words and none at either end.
    return name().split(QLatin1Char(' '));
}

// Gives the placeholders a job takes, one list entry for each, so the size of the list is the
// number of arguments: "INPUT LIST OUTPUT" gives three, "FILE" one, and the empty text of "nor
// erase" none. A placeholder cannot contain a space itself, because it would be counted as two.
QStringList JobDescriptor::argumentNames() const
{
    // Skipping empty parts is what makes a job without arguments come out right: splitting an
    // empty string otherwise yields a list holding one empty string, and "nor erase" would seem to
    // take one argument. It also makes extra spaces in the table harmless here. The text is read
    // as Latin-1, one character for each byte, so placeholders should stay plain ASCII; a UTF-8
    // letter would turn into several wrong characters.
    return QString::fromLatin1(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Joins the name and the argument text into one line as it stands in the table, without going
// through wordList() or argumentNames(): "patch" becomes "patch INPUT LIST OUTPUT". Options are
// not part of it, even where the job's flags allow some.
QString JobDescriptor::synopsis() const
{
    // The first character is tested so that a job without arguments gives "nor erase" and not "nor
    // erase" with a space at its end. The test reads through the pointer, so a table entry that
    // takes no arguments must hold "" and never nullptr; this differs from the button field, where
    // nullptr is a permitted value.
    return *arguments ? name() + QLatin1Char(' ') + QLatin1String(arguments) : name();
}

// Turns the one button text of a table entry into zero, one or two names. A null pointer gives an
// empty list, a plain name gives itself, and a name with the marker %1 gives one name for each of
// the two NAND chips. A caller can thus loop over the result without treating these cases apart.
QStringList JobDescriptor::buttonNames() const
{
    // Entries such as "patch", "check" and "nand ecc" hold nullptr here. The test has to come
    // before the pointer is used as a string, and it is for null only: an empty text would pass it
    // and give a list with one empty name.
    if (!button)
        return {};
    // Wraps the table's literal for the search and the two substitutions below. The table stores
    // these names as plain C strings, read here as Latin-1.
    const QString pattern = QLatin1String(button);
    // The marker must be looked for before arg() is called. On a text without a marker arg()
    // leaves the text as it was and prints a warning, so "btnNorDump" would come back twice. Only
    // %1 is recognised: a table entry using another number would be returned with its marker still
    // in it.
    if (!pattern.contains(QLatin1String("%1")))
        return {pattern};
    // Chip 1 comes first, then chip 2: "btnNand%1Verify" gives "btnNand1Verify" and
    // "btnNand2Verify". Each arg() call returns a new string and leaves the pattern unchanged, so
    // the second call still finds the marker.
    return {pattern.arg(1), pattern.arg(2)};
}

// The way to the table from outside this source file, since the array itself sits in an unnamed
// namespace. Entries come in the order of the array, from "nor dump" to "presets", so moving an
// entry there changes the order for everything that walks this list.
const std::vector<JobDescriptor> &jobCatalog()
{
    // Built from the array on the first call and kept until the program ends; C++ makes this first
    // construction happen once even when several threads call at the same time. Taking the size
    // from std::begin and std::end means a new table entry needs no count changed elsewhere. The
    // copied entries still point at the same string literals, which live as long as the program,
    // so nothing has to be freed.
    static const std::vector<JobDescriptor> catalog(std::begin(Catalog), std::end(Catalog));
    // Handed out by reference to a const vector that never grows or shrinks, so references and
    // pointers to its entries stay valid until the program's static objects are destroyed.
    // findJob() relies on this.
    return catalog;
}

// Looks a job up by its full name, words joined with one space: "nor dump" is found, while "nor",
// "NOR dump" or the same words with two spaces between them are not. The returned pointer leads
// into the shared catalog; the caller does not own it and must not delete it.
const JobDescriptor *findJob(const QString &words)
{
    // The loop variable has to stay a reference: the address returned below must be that of the
    // catalog's entry, and with a copy it would dangle as soon as the function returned. The
    // search goes in table order and stops at the first match, so if two entries ever had the same
    // name, the later one could not be reached through here.
    for (const JobDescriptor &job : jobCatalog())
        if (job.name() == words)
            return &job;
    // An unknown name is an ordinary result, reported by a null pointer and nothing else, so
    // callers must test for it before using the descriptor. An empty text ends here too, as no
    // table entry has an empty name.
    return nullptr;
}
