// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tools/NandImageEcc.h"

#include "files/JobFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NandImageEcc", text);
}

// Opens an input that must be a regular file with something in it.
bool openInput(QFile &file, QString *error)
{
    const QString notRegular = notRegularFileReason(file.fileName());
    if (!notRegular.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(file.fileName(), notRegular);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    if (file.size() == 0) {
        *error = tr("%1: the file is empty").arg(file.fileName());
        return false;
    }
    return true;
}

bool fail(QString *error, const FileError &e)
{
    *error = QStringLiteral("%1: %2").arg(e.path, e.reason);
    return false;
}

void count(EccImageReport &report, const PageEcc &ecc, std::uint64_t page)
{
    ++report.pages;
    switch (ecc.state) {
    case PageEcc::State::Clean:
        ++report.clean;
        report.erased += ecc.erased;
        break;
    case PageEcc::State::Corrected:
        ++report.corrected;
        break;
    case PageEcc::State::Uncorrectable:
        ++report.uncorrectable;
        if (report.uncorrectablePages.size() < EccImageReport::KeptPages)
            report.uncorrectablePages.push_back(page);
        break;
    }
    report.flippedBits += ecc.flippedBits;
    report.maxFlips = std::max(report.maxFlips, ecc.maxFlips);
}

} // namespace

bool extractEccImage(const QString &rawPath, const QString &outPath, const EccImageOptions &options,
                     EccImageReport &report, QString *error, const std::function<bool(std::uint64_t)> &progress)
{
    const EccLayout &layout = options.layout;
    report = EccImageReport{};
    report.layout = QString::fromUtf8(layout.name);
    report.badBlocksSkipped = options.skipBadBlocks;
    QFile in(rawPath);
    if (!openInput(in, error))
        return false;
    const std::uint64_t rawPage = layout.rawPageBytes();
    if (std::uint64_t(in.size()) % rawPage) {
        *error = tr("%1: %2 bytes are no whole number of raw pages of %3 + %4 bytes; check the page and spare sizes")
                     .arg(rawPath).arg(in.size()).arg(layout.dataBytes).arg(layout.spareBytes);
        return false;
    }
    OutputFile out(outPath);
    FileError fileError;
    if (!out.open(&fileError))
        return fail(error, fileError);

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
        const std::uint32_t pages = std::uint32_t(std::uint64_t(got) / rawPage);
        const bool bad = raw[layout.badBlockOffset] != 0xFF;
        if (bad)
            report.badBlocks.push_back(block);
        for (std::uint32_t p = 0; p < pages; ++p, ++page) {
            const std::uint8_t *pageBytes = raw.data() + p * rawPage;
            std::copy(pageBytes, pageBytes + rawPage, repaired.begin());
            count(report, checkPage(layout, pageBytes, repaired.data()), page);
            extractPageData(layout, repaired.data(), data.data() + std::size_t(p) * layout.dataBytes);
        }
        if (!(bad && options.skipBadBlocks)
            && !out.write(reinterpret_cast<const char *>(data.data()), std::uint64_t(pages) * layout.dataBytes,
                          &fileError))
            return fail(error, fileError);
        if (progress && !progress(page * rawPage)) {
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

bool encodeEccImage(const QString &dataPath, const QString &outPath, const EccLayout &layout,
                    EccImageReport &report, QString *error, const std::function<bool(std::uint64_t)> &progress)
{
    report = EccImageReport{};
    report.layout = QString::fromUtf8(layout.name);
    QFile in(dataPath);
    if (!openInput(in, error))
        return false;
    OutputFile out(outPath);
    FileError fileError;
    if (!out.open(&fileError))
        return fail(error, fileError);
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
        const std::uint64_t pages = (std::uint64_t(got) + layout.dataBytes - 1) / layout.dataBytes;
        report.paddedBytes += pages * layout.dataBytes - std::uint64_t(got);
        std::fill(data.begin() + got, data.begin() + std::ptrdiff_t(pages * layout.dataBytes), 0xFF);
        for (std::uint64_t p = 0; p < pages; ++p)
            encodePage(layout, data.data() + p * layout.dataBytes, raw.data() + p * layout.rawPageBytes());
        report.pages += pages;
        if (!out.write(reinterpret_cast<const char *>(raw.data()), pages * layout.rawPageBytes(), &fileError))
            return fail(error, fileError);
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
