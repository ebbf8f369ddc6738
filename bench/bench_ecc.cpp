// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// ECC figures, host throughput on one core:
//   bench_ecc [MiB]   for each layout (hamming, bch:4, bch:8, bch:16:1024 on
//                     2048 + 64 or 4096 + 224 byte pages): the page check of
//                     clean pages, of pages with a flipped bit in every step,
//                     and the whole extraction of a raw image as a file
//                     (nand extract; from the page cache); default 64 MiB of
//                     data
#include "chips/EccLayout.h"
#include "tools/NandImageEcc.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Measures each ECC layout on a random image built in memory. The image is encoded page by page,
// checked as encoded, then damaged in place and checked again. The damaged image is then written
// to a scratch file for the extraction, so that figure includes pages with flipped bits. The order
// matters, because all three measurements share one raw buffer and nothing restores it.
double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const char *name, std::uint32_t data, std::uint32_t spare, std::uint64_t mib)
{
    EccLayout layout;
    QString error;
    // A layout that cannot be set up is reported and skipped; main goes on with the next one.
    if (!eccLayoutByName(QString::fromLatin1(name), data, spare, layout, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(error));
        return;
    }
    // 64 MiB with 2048-byte pages gives 32768 pages; the division drops a partial last page.
    const std::uint64_t pages = mib * 1024 * 1024 / data;
    std::vector<std::uint8_t> pageData(data), raw(std::size_t(pages) * layout.rawPageBytes());
    // The fixed seed gives the same page data on every run, so figures can be compared.
    std::mt19937 rng(1);
    for (std::uint64_t p = 0; p < pages; ++p) {
        for (std::uint8_t &b : pageData)
            b = static_cast<std::uint8_t>(rng());
        encodePage(layout, pageData.data(), raw.data() + p * layout.rawPageBytes());
    }
    std::vector<std::uint8_t> repaired(layout.rawPageBytes());
    auto check = [&] {
        std::uint64_t notClean = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t p = 0; p < pages; ++p) {
            const std::uint8_t *page = raw.data() + p * layout.rawPageBytes();
            // The check gets its own copy to work on, so raw stays as it was for the next step.
            // The copying is part of the measured time.
            std::copy(page, page + layout.rawPageBytes(), repaired.begin());
            notClean += checkPage(layout, page, repaired.data()).state != PageEcc::State::Clean;
        }
        const double s = seconds(start);
        // Only data bytes count, not the spare area: 64 MiB checked in 0.5 s gives 128 MiB/s.
        return std::make_pair(double(pages) * data / s / (1024 * 1024), notClean);
    };
    const auto clean = check();
    // One bit per step, at a byte that moves with page and step: page 3, step 2 gives 3 * 7 + 2 *
    // 13 = 47, taken modulo the step's size.
    for (std::uint64_t p = 0; p < pages; ++p)
        for (std::uint32_t s = 0; s < layout.steps(); ++s)
            raw[p * layout.rawPageBytes() + layout.stepOffset(s) + (p * 7 + s * 13) % layout.stepBytes] ^= 0x10;
    const auto flipped = check();

    QTemporaryDir dir;
    const QString rawPath = dir.filePath(QStringLiteral("raw.bin"));
    QFile f(rawPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(raw.data()), qint64(raw.size())) != qint64(raw.size()))
        return;
    // Closing flushes the buffered bytes, so the extraction finds the whole image under its path.
    f.close();
    EccImageReport report;
    const auto start = std::chrono::steady_clock::now();
    extractEccImage(rawPath, dir.filePath(QStringLiteral("out.bin")), {layout, 64, false}, report, &error);
    const double extract = double(pages) * data / seconds(start) / (1024 * 1024);
    std::printf("%-12s %4u+%-3u  clean %7.1f MiB/s   a flip per step %7.1f MiB/s (%llu corrected)   extract %7.1f MiB/s\n",
                name, data, spare, clean.first, flipped.first, static_cast<unsigned long long>(flipped.second),
                extract);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    std::printf("ECC throughput over %llu MiB of data, one core (MiB of page data per second)\n",
                static_cast<unsigned long long>(mib));
    run("hamming", 2048, 64, mib);
    run("bch:4", 2048, 64, mib);
    run("bch:8", 2048, 64, mib);
    run("bch:8", 4096, 224, mib);
    run("bch:16:1024", 4096, 224, mib);
    return 0;
}
