// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/nand/NandCommonThread.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

class FileDigest;

// The blocks a flash pass writes, in ascending order, and where their bytes
// lie in the source file: block b at offset (b - blockStart) * blockSize. The
// bytes themselves are read again from the open file whenever a pass needs
// them, so memory stays at a few blocks whatever the size of the image.
class BlockImageMap
{
public:
    BlockImageMap() = default;
    BlockImageMap(std::uint32_t blockStart, std::uint32_t blockSize)
        : m_blockStart(blockStart), m_blockSize(blockSize) {}

    // Blocks must be added in ascending order. `length` is what the file holds
    // of the block: blockSize, or less for the block in which the file ends.
    void add(std::uint32_t block, std::uint32_t length);

    bool isEmpty() const { return m_blocks.empty(); }
    std::size_t size() const { return m_blocks.size(); }
    bool contains(std::uint32_t block) const;
    const std::vector<std::uint32_t> &blocks() const { return m_blocks; }

    qint64 fileOffset(std::uint32_t block) const
    {
        return qint64(block - m_blockStart) * qint64(m_blockSize);
    }
    // Bytes the file holds for a block of the map.
    std::uint32_t fileLength(std::uint32_t block) const
    {
        return m_hasShort && block == m_shortBlock ? m_shortLength : m_blockSize;
    }

private:
    std::uint32_t m_blockStart = 0;
    std::uint32_t m_blockSize = 0;
    std::vector<std::uint32_t> m_blocks;
    // The one block the file may hold only part of.
    std::uint32_t m_shortBlock = 0;
    std::uint32_t m_shortLength = 0;
    bool m_hasShort = false;
};

// The bytes of an image the block range of a chip takes (the chip's geometry
// is completed first; an empty or reversed range takes none).
std::uint64_t nandImageBytesTaken(NandChipParams chip, std::uint32_t chipPosition);

// Writes an image file into the block range of each enabled chip: collect the
// blocks (with Differential only those that differ from the chip), erase them,
// program them and with Verify read them back. NAND 2 reads "name.1".
class NandFlashThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandFlashThread(ProgrammerLink &link, QString fileName, CommonOptions options, NandJobParams params);

    // The collect pass over an open source file. `progress` is the chip's
    // progress counter; it grows by one per block read from the chip. The
    // bytes read from the file go into digest and, block by block, into
    // manifest when they are given.
    BlockImageMap collectBlocks(QFile &file, const NandChipParams &chip, int &progress,
                                FileDigest *digest = nullptr, DumpManifest *manifest = nullptr);

protected:
    bool prepare() override;
    // Both chips side by side when the set drives them so, else one whole
    // chip after the other.
    void processChips(const std::vector<NandChipParams> &chips) override;

    QString fileName;

private:
    // One chip's part of a flash: its file and the blocks to write.
    struct ChipWork
    {
        NandChipParams chip;
        NandChipGeometry target;
        QFile *file = nullptr;
        BlockImageMap map;
        int number = 0;
    };
    enum class Start { Go, Nothing, Stop };
    enum class Pass { Erase, Program, Verify };
    // Opens the chip's file and collects its blocks; Nothing when no block
    // is to be written (or the file could not be read), Stop when the job
    // must end. `outcome` is the chip's outcome unless the answer is Go.
    Start startChip(const NandChipParams &chip, ChipWork &work, QFile &file, int &progress, StepOutcome &outcome);
    // The chips of one group of writeGroups(); false when the job must end.
    bool flashGroup(const std::vector<NandChipParams> &chips, const std::array<bool, 2> &group);
    // Erase, program and verify passes over the blocks of the chips going.
    void flashPasses(const std::vector<NandChipParams> &chips, bool going[2]);
    void announce(Pass pass, const NandSetStep &step, bool pair);
    // One step of a pass; false when the job must end.
    bool flashStep(Pass pass, const NandSetStep &step, bool pair, StepOutcome outcome[2]);
    // What each pass found of a chip's block.
    StepOutcome erased(const ChipWork &work, std::uint32_t block, std::uint8_t status, bool pair);
    StepOutcome programmed(const ChipWork &work, std::uint32_t block, const NandProgramResult &result, bool pair);
    StepOutcome verified(const ChipWork &work, std::uint32_t block, bool same, bool pair);

    // Fills `buffer` (blockSize bytes) with the file's bytes of a block of the
    // map, 0xFF past the end of the file. False when the file no longer holds
    // them (changed since the collect pass).
    bool loadBlock(QFile &file, const BlockImageMap &map, std::uint32_t block, QByteArray &buffer);

    // The record beside each chip's image (0 or 1), made in prepare().
    DumpManifest *m_manifests[2] = {nullptr, nullptr};
    // Each chip's work, file and buffers, by the set's positions.
    ChipWork m_work[2];
    QFile m_files[2];
    QByteArray m_image[2], m_fromChip[2];
    int m_progress = 0;
};
