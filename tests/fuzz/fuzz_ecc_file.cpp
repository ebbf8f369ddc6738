// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

// The ECC check of a raw NAND dump on arbitrary bytes. The first byte picks
// the page kind and the pages per block; the rest is the dump, handed over
// as a file in memory. Every whole page is counted once in exactly one
// state, the bytes that make no page are the trailing ones, and the lists
// stay within their bounds.

#include "jobs/nand/NandEccCheck.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    NandChipParams chip;
    chip.enabled = 1;
    chip.raw = 1;
    chip.bigBlock = data[0] & 1;
    chip.pagesPerBlock = 1u << ((data[0] >> 1) & 7); // 1 to 128
    chip.blockCount = 1024;
    chip.blockEnd = chip.blockCount - 1;
    chip.blockStart = (data[0] >> 4) & 3;
    completeGeometry(chip, 0);
    // A file in memory: a regular file, as the check insists, without a disk.
    const int fd = ::memfd_create("dump", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    const std::size_t length = size - 1;
    FUZZ_CHECK(length == 0 || ::write(fd, data + 1, length) == ssize_t(length));
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    EccReport report;
    QString error;
    ChipMap map;
    const bool checked = checkDumpEcc(path, chip, report, &error, &map);
    ::close(fd);
    FUZZ_CHECK(checked);
    const std::uint64_t pageSize = chip.pageSize;
    FUZZ_CHECK(report.pages == length / pageSize);
    FUZZ_CHECK(report.trailingBytes == length % pageSize);
    FUZZ_CHECK(report.clean + report.corrected + report.uncorrectable == report.pages);
    FUZZ_CHECK(report.erased <= report.clean);
    FUZZ_CHECK(report.listed.size() <= EccReport::KeptPages);
    FUZZ_CHECK(report.listed.size() <= report.corrected + report.uncorrectable);
    FUZZ_CHECK(report.blocks.size() <= report.blocksNotClean);
    return 0;
}
