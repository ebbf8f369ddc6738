// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <cstdint>
#include <memory>

struct evp_md_ctx_st;

// SHA-256 and CRC-32 (the zip/Ethernet one) over bytes as they stream
// between a file and the chip, so a job can name what it wrote or read
// without holding it. Both come from the system's libcrypto and zlib, whose
// code uses the processor's SHA and vector instructions: the digests keep up
// with memory, so a job pays next to nothing for naming its file.
class FileDigest
{
public:
    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest &) = delete;
    FileDigest &operator=(const FileDigest &) = delete;

    void add(const char *data, std::uint64_t length);
    void add(const QByteArray &data) { add(data.constData(), std::uint64_t(data.size())); }

    std::uint64_t size() const { return m_size; }
    // The record of the file at path, once every byte has been added. More
    // bytes may follow; a later record covers them too. Should libcrypto
    // ever fail (no memory, a broken provider setup), sha256 stays empty
    // rather than naming bytes it did not see.
    JobFile record(const QString &path) const;

    static std::uint32_t crc32(const char *data, std::uint64_t length, std::uint32_t running = 0);

private:
    struct ContextFree
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_sha;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
};
