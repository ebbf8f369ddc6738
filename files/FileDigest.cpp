// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "files/FileDigest.h"

#include <openssl/evp.h>
#include <zlib.h>

void FileDigest::ContextFree::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

FileDigest::FileDigest() : m_sha(EVP_MD_CTX_new())
{
    if (m_sha && EVP_DigestInit_ex(m_sha.get(), EVP_sha256(), nullptr) != 1)
        m_sha.reset();
}

FileDigest::~FileDigest() = default;

std::uint32_t FileDigest::crc32(const char *data, std::uint64_t length, std::uint32_t running)
{
    // zlib answers a null buffer with the initial value, not the running one.
    if (length == 0 || !data)
        return running;
    return std::uint32_t(::crc32_z(running, reinterpret_cast<const Bytef *>(data), z_size_t(length)));
}

void FileDigest::add(const char *data, std::uint64_t length)
{
    if (length == 0 || !data)
        return;
    if (m_sha && EVP_DigestUpdate(m_sha.get(), data, std::size_t(length)) != 1)
        m_sha.reset();
    m_crc = crc32(data, length, m_crc);
    m_size += length;
}

JobFile FileDigest::record(const QString &path) const
{
    JobFile file;
    file.path = path;
    file.size = m_size;
    file.crc32 = m_crc;
    // Finish a copy, so the running digest can take more bytes afterwards.
    std::unique_ptr<evp_md_ctx_st, ContextFree> done(EVP_MD_CTX_new());
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned int shaLength = 0;
    if (m_sha && done && EVP_MD_CTX_copy_ex(done.get(), m_sha.get()) == 1
        && EVP_DigestFinal_ex(done.get(), sha, &shaLength) == 1)
        file.sha256 = QByteArray(reinterpret_cast<const char *>(sha), int(shaLength));
    return file;
}
