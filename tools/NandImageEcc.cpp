// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/NandImageEcc.h"

#include "files/JobFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <vector>

namespace {

// Free functions have no tr() of their own, so this one looks messages up under the fixed context
// "NandImageEcc".
QString tr(const char *text)
{
    return QCoreApplication::translate("NandImageEcc", text);
}

// Opens an input that must be a regular file with something in it, without
// waiting on it. The path is kept apart: an open handle names none.
bool openInput(QFile &file, const QString &path, QString *error)
{
    FileError fileError;
    if (!openRegularFile(file, &fileError)) {
        *error = QStringLiteral("%1: %2").arg(path, fileError.reason);
        return false;
    }
    // An empty image would pass the whole-pages check in extractEccImage, as 0 divides evenly, and
    // end as an empty output reported as a success.
    if (file.size() == 0) {
        *error = tr("%1: the file is empty").arg(path);
        return false;
    }
    return true;
}

// Puts path and reason into *error and returns false whatever it is given, so a caller can report
// and leave with one return statement.
bool fail(QString *error, const FileError &e)
{
    *error = QStringLiteral("%1: %2").arg(e.path, e.reason);
    return false;
}

// Adds one page's check to the totals. page is the index from the start of the file, not within
// its block, since it goes into the report's list as it is.
void count(EccImageReport &report, const PageEcc &ecc, std::uint64_t page)
{
    ++report.pages;
    switch (ecc.state) {
    case PageEcc::State::Clean:
        ++report.clean;
        // A flag added as 0 or 1: erased pages stay counted among the clean ones, so clean,
        // corrected and uncorrectable together make up pages.
        report.erased += ecc.erased;
        break;
    case PageEcc::State::Corrected:
        ++report.corrected;
        break;
    case PageEcc::State::Uncorrectable:
        ++report.uncorrectable;
        // Only the list is capped, which bounds its memory on a badly damaged image; the counter
        // above goes on past it.
        if (report.uncorrectablePages.size() < EccImageReport::KeptPages)
            report.uncorrectablePages.push_back(page);
        break;
    }
    report.flippedBits += ecc.flippedBits;
    report.maxFlips = std::max(report.maxFlips, ecc.maxFlips);
}

} // namespace

// Works through the image one block at a time: read, check and correct each page, gather the data
// areas, write them in one piece. The report is reset first, so after a failure it holds what was
// counted up to then.
bool extractEccImage(const QString &rawPath, const QString &outPath, const EccImageOptions &options,
                     EccImageReport &report, QString *error, const std::function<bool(std::uint64_t)> &progress)
{
    const EccLayout &layout = options.layout;
    report = EccImageReport{};
    report.layout = QString::fromUtf8(layout.name);
    report.badBlocksSkipped = options.skipBadBlocks;
    QFile in(rawPath);
    if (!openInput(in, rawPath, error))
        return false;
    const std::uint64_t rawPage = layout.rawPageBytes();
    // With pages of 2048 + 64 bytes the size must divide by 2112. A wrong spare size would shift
    // every page after the first, so it is refused before the output is opened.
    if (std::uint64_t(in.size()) % rawPage) {
        *error = tr("%1: %2 bytes are no whole number of raw pages of %3 + %4 bytes; check the page and spare sizes")
                     .arg(rawPath).arg(in.size()).arg(layout.dataBytes).arg(layout.spareBytes);
        return false;
    }
    OutputFile out(outPath);
    FileError fileError;
    if (!out.open(&fileError))
        return fail(error, fileError);

    // A block of 0 pages would make an empty buffer, and the first read would then look like the
    // end of the file.
    const std::uint32_t perBlock = std::max<std::uint32_t>(1, options.pagesPerBlock);
    std::vector<std::uint8_t> raw(rawPage * perBlock), repaired(rawPage), data(std::size_t(layout.dataBytes) * perBlock);
    std::uint64_t page = 0;
    for (std::uint32_t block = 0;; ++block) {
        const qint64 got = in.read(reinterpret_cast<char *>(raw.data()), qint64(raw.size()));
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(rawPath, in.errorString());
            out.keepPartial();
            return false;
        }
        if (got == 0)
            break;
        // The last block of the file may be short; only the pages really read are checked and
        // written.
        const std::uint32_t pages = std::uint32_t(std::uint64_t(got) / rawPage);
        // The mark is taken from the block's first page as read, before any correction. Any value
        // other than 0xFF counts as a mark.
        const bool bad = raw[layout.badBlockOffset] != 0xFF;
        if (bad)
            report.badBlocks.push_back(block);
        // Pages of a marked block are checked and counted even when the block is left out below,
        // so the report covers the whole input. page runs on across blocks, while p starts again
        // in each.
        for (std::uint32_t p = 0; p < pages; ++p, ++page) {
            const std::uint8_t *pageBytes = raw.data() + p * rawPage;
            // checkPage gets the page as read and a copy to correct; the data is then taken from
            // the copy, and raw keeps what the file holds.
            std::copy(pageBytes, pageBytes + rawPage, repaired.begin());
            count(report, checkPage(layout, pageBytes, repaired.data()), page);
            extractPageData(layout, repaired.data(), data.data() + std::size_t(p) * layout.dataBytes);
        }
        if (!(bad && options.skipBadBlocks)
            && !out.write(reinterpret_cast<const char *>(data.data()), std::uint64_t(pages) * layout.dataBytes,
                          &fileError))
            return fail(error, fileError);
        // page has already moved past this block, so the product is the raw bytes read so far,
        // skipped blocks included.
        if (progress && !progress(page * rawPage)) {
            out.keepPartial();
            *error = tr("Canceled");
            return false;
        }
    }
    // The output is recorded in the report only once the commit has succeeded.
    if (!out.commit(&fileError))
        return fail(error, fileError);
    report.output = out.record();
    return true;
}

// The reverse of extractEccImage, without blocks: data pages go in, raw pages with their codes
// come out, and bad-block marks play no part.
bool encodeEccImage(const QString &dataPath, const QString &outPath, const EccLayout &layout,
                    EccImageReport &report, QString *error, const std::function<bool(std::uint64_t)> &progress)
{
    report = EccImageReport{};
    report.layout = QString::fromUtf8(layout.name);
    QFile in(dataPath);
    if (!openInput(in, dataPath, error))
        return false;
    OutputFile out(outPath);
    FileError fileError;
    if (!out.open(&fileError))
        return fail(error, fileError);
    // Only the size of the buffers; the output does not depend on it.
    constexpr std::uint32_t PagesPerRead = 64;
    std::vector<std::uint8_t> data(std::size_t(layout.dataBytes) * PagesPerRead),
        raw(std::size_t(layout.rawPageBytes()) * PagesPerRead);
    std::uint64_t done = 0;
    for (;;) {
        const qint64 got = in.read(reinterpret_cast<char *>(data.data()), qint64(data.size()));
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(dataPath, in.errorString());
            out.keepPartial();
            return false;
        }
        if (got == 0)
            break;
        // Rounds up to whole pages: 5000 bytes in pages of 2048 make 3 pages, and 6144 - 5000 =
        // 1144 bytes are counted as padding.
        const std::uint64_t pages = (std::uint64_t(got) + layout.dataBytes - 1) / layout.dataBytes;
        report.paddedBytes += pages * layout.dataBytes - std::uint64_t(got);
        // Also overwrites what the previous read left in the buffer, which would otherwise be
        // encoded as data. Nothing is filled when the read ended on a page boundary.
        std::fill(data.begin() + got, data.begin() + std::ptrdiff_t(pages * layout.dataBytes), 0xFF);
        for (std::uint64_t p = 0; p < pages; ++p)
            encodePage(layout, data.data() + p * layout.dataBytes, raw.data() + p * layout.rawPageBytes());
        report.pages += pages;
        if (!out.write(reinterpret_cast<const char *>(raw.data()), pages * layout.rawPageBytes(), &fileError))
            return fail(error, fileError);
        // Counts input bytes, without the padding.
        done += std::uint64_t(got);
        if (progress && !progress(done)) {
            out.keepPartial();
            *error = tr("Canceled");
            return false;
        }
    }
    if (!out.commit(&fileError))
        return fail(error, fileError);
    report.output = out.record();
    return true;
}

namespace {

// Up to SampledPages programmed raw pages from across the image.
bool samplePages(const QString &rawPath, std::uint32_t rawPage, std::vector<std::uint8_t> &pages,
                 std::size_t &count, QString *error)
{
    QFile in(rawPath);
    if (!openInput(in, rawPath, error))
        return false;
    // A partial page at the end is ignored here; extractEccImage is the one that refuses it.
    const std::uint64_t total = std::uint64_t(in.size()) / rawPage;
    if (total == 0) {
        *error = tr("%1 holds no whole raw page of %2 bytes").arg(rawPath).arg(rawPage);
        return false;
    }
    // Every page of a small image; else pages spread evenly, so erased
    // stretches at the start do not leave the sample empty.
    const std::uint64_t stride = std::max<std::uint64_t>(1, total / (4 * SampledPages));
    std::vector<std::uint8_t> page(rawPage);
    count = 0;
    pages.clear();
    for (std::uint64_t p = 0; p < total && count < SampledPages; p += stride) {
        if (!in.seek(qint64(p * rawPage)) || in.read(reinterpret_cast<char *>(page.data()), rawPage) != rawPage) {
            *error = QStringLiteral("%1: %2").arg(rawPath, in.errorString());
            return false;
        }
        // Erased pages are passed over and do not count towards the limit. If nothing else turns
        // up, the result is still true with a count of 0, which the caller must check.
        if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        pages.insert(pages.end(), page.begin(), page.end());
        ++count;
    }
    return true;
}

bool readLayoutFile(const QString &path, std::uint32_t dataBytes, std::uint32_t spareBytes, EccLayout &layout,
                    QString *error)
{
    QFile file(path);
    if (!openInput(file, path, error))
        return false;
    // A layout is a few lines; anything large is not one.
    if (file.size() > 65536) {
        *error = tr("%1: too large for an ECC layout file").arg(path);
        return false;
    }
    QString reason;
    if (!layoutFromJson(file.readAll(), dataBytes, spareBytes, layout, &reason)) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace

// Only "auto" reads rawPath and sets *found. The .json ending is tested first, in any case, and an
// empty spec means "hamming".
bool resolveEccLayout(const QString &spec, const QString &rawPath, std::uint32_t dataBytes,
                      std::uint32_t spareBytes, EccLayout &layout, QString *found, QString *error)
{
    if (spec.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return readLayoutFile(spec, dataBytes, spareBytes, layout, error);
    if (spec != QLatin1String("auto"))
        return eccLayoutByName(spec.isEmpty() ? QStringLiteral("hamming") : spec, dataBytes, spareBytes, layout, error);

    std::vector<std::uint8_t> pages;
    std::size_t count = 0;
    if (!samplePages(rawPath, dataBytes + spareBytes, pages, count, error))
        return false;
    if (count == 0) {
        *error = tr("%1: every page looked at is erased; no ECC to find").arg(rawPath);
        return false;
    }
    // The checks below look at the front entry alone, so they rely on the best score coming first.
    const std::vector<LayoutScore> scores = scoreLayouts(builtInLayoutsFor(dataBytes, spareBytes), pages.data(), count);
    // A wrong layout finds no programmed page clean; the right one finds
    // most of them clean, the rest corrected.
    // The right layout finds most programmed pages clean, the rest
    // corrected (a worn chip: all corrected); a wrong one finds none clean
    // and "corrects" few.
    if (scores.empty() || scores.front().agreed == 0) {
        *error = tr("%1: no built-in ECC layout agrees with the pages of %2 + %3 bytes; give a layout file")
                     .arg(rawPath).arg(dataBytes).arg(spareBytes);
        return false;
    }
    // At least nine tenths must agree, reckoned in whole numbers: of 256 pages, 231 pass (2310
    // against 2304) and 230 do not (2300).
    if (scores.front().agreed * 10 < scores.front().pages * 9) {
        *error = tr("%1: %2 agrees with only %3 of %4 pages looked at; give the layout")
                     .arg(rawPath, QString::fromUtf8(scores.front().layout.name))
                     .arg(scores.front().agreed).arg(scores.front().pages);
        return false;
    }
    // Set only after both checks, so a failed search leaves the caller's layout as it was.
    layout = scores.front().layout;
    if (found)
        *found = tr("ECC found: %1, its codes agree on %2 of %3 programmed pages looked at")
                     .arg(QString::fromUtf8(layout.name)).arg(scores.front().agreed).arg(scores.front().pages);
    return true;
}
