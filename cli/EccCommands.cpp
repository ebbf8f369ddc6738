// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "cli/EccCommands.h"

#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "link/NandJobParams.h"
#include "results/JobResultJson.h"
#include "tools/NandImageEcc.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// The raw page and block of the images: --page when given, else NAND 1's
// (or NAND 2's when only it is enabled) pages with their spare areas.
struct PageGeometry
{
    // Bytes of one page without its spare area.
    std::uint32_t data = 0;
    // Spare bytes that follow from the page size, or the count given with --page.
    std::uint32_t spare = 0;
    // At least 1, because page numbers are divided by it.
    std::uint32_t pagesPerBlock = 0;
};

PageGeometry geometryOf(const CliContext &c)
{
    const NandJobParams &nand = c.invocation.options.nand;
    // Chip 0 is taken when it is enabled and also when neither is; chip 1 is used only when it
    // alone is enabled.
    const NandChipParams &chip = nand.chip[nand.chip[0].enabled || !nand.chip[1].enabled ? 0 : 1];
    PageGeometry g{nandPageSize(chip.bigBlock, false), 0, std::max<std::uint32_t>(1, chip.pagesPerBlock)};
    // The second call gives the page with its spare area, so the difference is the spare area
    // alone.
    g.spare = nandPageSize(chip.bigBlock, true) - g.data;
    // --page replaces both sizes together, so a given page size is never paired with the chip's
    // spare size. The pages per block still come from the chip.
    if (c.invocation.pageData) {
        g.data = c.invocation.pageData;
        g.spare = c.invocation.pageSpare;
    }
    return g;
}

// The layout --ecc names for the geometry, found on `raw` with "auto".
bool layoutFor(CliContext &c, const QString &spec, const PageGeometry &g, const QString &raw, EccLayout &layout)
{
    QString found, error;
    // On failure the reason is reported here, so callers only have to return their exit status.
    if (!resolveEccLayout(spec, raw, g.data, g.spare, layout, &found, &error)) {
        c.session.error(error);
        return false;
    }
    // Filled when the lookup has something to tell, such as the layout "auto" settled on.
    if (!found.isEmpty())
        c.session.statusLine(found);
    return true;
}

// Reports the written file twice: as a line of text and as the "files" field of the JSON result,
// an array even for a single file.
void reportFile(CliContext &c, const EccImageReport &report)
{
    c.session.statusLine(jobFileLine(report.output));
    c.session.setResultField(QStringLiteral("files"), QJsonArray{jobFileJson(report.output)});
}

} // namespace

// Resolves the layout first, then lets extractEccImage do the work and turns its report into text
// and JSON. A layout that cannot be resolved ends with Usage, a failed extraction with File.
int nandExtract(CliContext &c)
{
    const QString &raw = c.invocation.arguments.at(0);
    const QString &out = c.invocation.arguments.at(1);
    const PageGeometry g = geometryOf(c);
    EccImageOptions options;
    // Without --ecc the layout is searched for on the raw image itself, which is why the image's
    // path is passed along.
    if (!layoutFor(c, c.invocation.ecc.isEmpty() ? QStringLiteral("auto") : c.invocation.ecc, g, raw, options.layout))
        return ExitStatus::Usage;
    options.pagesPerBlock = g.pagesPerBlock;
    options.skipBadBlocks = c.invocation.options.nand.skipBadBlocks != 0;
    EccImageReport report;
    QString error;
    if (!extractEccImage(raw, out, options, report, &error)) {
        c.session.error(error);
        return ExitStatus::File;
    }
    // Pages are numbered through the whole image; division splits that number. With 64 pages per
    // block, page 130 is block 2 page 2.
    for (std::uint64_t page : report.uncorrectablePages)
        c.session.statusLine(QStringLiteral("Page %1 (block %2 page %3): uncorrectable, kept as read")
                                 .arg(page).arg(page / g.pagesPerBlock).arg(page % g.pagesPerBlock));
    for (std::uint32_t block : report.badBlocks)
        c.session.statusLine(options.skipBadBlocks ? QStringLiteral("Block %1: marked bad, left out").arg(block)
                                                   : QStringLiteral("Block %1: marked bad, kept").arg(block));
    // Each arg() fills the lowest marker still open, so the order of the calls must follow %1 to
    // %9. The strength is the limit per step that the highest flip count is set against.
    c.session.statusLine(QStringLiteral("%1 pages with %2: %3 clean (%4 of them erased), %5 corrected (%6 bits, "
                                        "at most %7 of %8 in a step), %9 uncorrectable")
                             .arg(report.pages)
                             .arg(report.layout)
                             .arg(report.clean)
                             .arg(report.erased)
                             .arg(report.corrected)
                             .arg(report.flippedBits)
                             .arg(report.maxFlips)
                             .arg(options.layout.strength)
                             .arg(report.uncorrectable));
    reportFile(c, report);
    // The page and block lists are built apart from the text lines, so a script gets bare numbers.
    // QJsonValue has no unsigned 64-bit constructor, hence the casts to qint64.
    QJsonArray uncorrectable;
    for (std::uint64_t page : report.uncorrectablePages)
        uncorrectable.append(qint64(page));
    QJsonArray bad;
    for (std::uint32_t block : report.badBlocks)
        bad.append(qint64(block));
    c.session.setResultField(
        QStringLiteral("ecc"),
        QJsonObject{{QStringLiteral("layout"), report.layout},
                    {QStringLiteral("strength"), qint64(options.layout.strength)},
                    {QStringLiteral("pages"), qint64(report.pages)},
                    {QStringLiteral("clean"), qint64(report.clean)},
                    {QStringLiteral("erased"), qint64(report.erased)},
                    {QStringLiteral("corrected"), qint64(report.corrected)},
                    {QStringLiteral("flipped_bits"), qint64(report.flippedBits)},
                    {QStringLiteral("max_flips_in_a_step"), qint64(report.maxFlips)},
                    {QStringLiteral("uncorrectable"), qint64(report.uncorrectable)},
                    {QStringLiteral("uncorrectable_pages"), uncorrectable},
                    {QStringLiteral("bad_blocks"), bad},
                    {QStringLiteral("bad_blocks_skipped"), report.badBlocksSkipped}});
    // Uncorrectable pages do not undo the extraction: the file has been reported by now, and only
    // the exit status tells a script that some pages were kept as read.
    return report.uncorrectable > 0 ? ExitStatus::Failures : ExitStatus::Ok;
}

// Takes the page sizes and a named layout, has encodeEccImage write the raw image and reports it.
// Pages per block and bad blocks play no part here.
int nandEncode(CliContext &c)
{
    const QString &data = c.invocation.arguments.at(0);
    const QString &out = c.invocation.arguments.at(1);
    // Checked before anything else: "auto" needs a raw image to try layouts on, and encoding
    // starts from data alone.
    if (c.invocation.ecc.isEmpty() || c.invocation.ecc == QLatin1String("auto")) {
        c.session.error(QStringLiteral("nand encode: name the layout the device uses with --ecc (hamming, bch:T, "
                                       "bch:T:STEP or a layout file)"));
        return ExitStatus::Usage;
    }
    const PageGeometry g = geometryOf(c);
    EccLayout layout;
    // The empty path says that there is no raw image to look at; the layout comes from its name
    // and the page sizes.
    if (!layoutFor(c, c.invocation.ecc, g, QString(), layout))
        return ExitStatus::Usage;
    EccImageReport report;
    QString error;
    if (!encodeEccImage(data, out, layout, report, &error)) {
        c.session.error(error);
        return ExitStatus::File;
    }
    c.session.statusLine(QStringLiteral("%1 pages of %2 + %3 bytes with %4").arg(report.pages).arg(g.data).arg(g.spare).arg(report.layout));
    // Told only when the data did not end on a page boundary, since the image then holds bytes
    // that were not in the input.
    if (report.paddedBytes)
        c.session.statusLine(QStringLiteral("The last page was filled up with %1 bytes of 0xFF").arg(report.paddedBytes));
    reportFile(c, report);
    // padded_bytes is written even when it is 0, so the field can be read without a test for its
    // presence.
    c.session.setResultField(QStringLiteral("ecc"),
                             QJsonObject{{QStringLiteral("layout"), report.layout},
                                         {QStringLiteral("pages"), qint64(report.pages)},
                                         {QStringLiteral("padded_bytes"), qint64(report.paddedBytes)}});
    return ExitStatus::Ok;
}
