#pragma once

#include <cstdint>

class ProgrammerLink;

// NAND chip operations built from board commands. The board knows nothing of
// NAND: the link drives each chip's latch and enable lines as GP lines and
// sends command, address and data bytes as plain 8-bit bus cycles. NAND 2 sits
// on the exchanged byte lane, so every NAND 2 configuration sets UpperLane.
//
// All of these run on the job's thread; the geometry of a chip must have been
// set with SetNandGeometry before any block operation names it.

// Stores the geometry the link derives address bytes from.
void SetNandGeometry(ProgrammerLink &link, std::uint16_t pageSize, std::uint32_t pagesPerBlock,
                     std::uint32_t blockCount, bool bigBlock, bool nand2);

// Number of row (page) address bytes a chip takes: 2, 3 or 4 by its total pages.
unsigned NandRowAddressBytes(const ProgrammerLink &link, bool nand2);

// Reads every page of a block; page i lands at destination + i * pageSize.
// Returns false when the transfer was cancelled: the destination then holds
// bytes that never arrived and must not be used.
bool ReadNandBlock(ProgrammerLink &link, std::uint32_t block, void *destination, bool nand2);

// Reads a block of NAND 1 and a block of NAND 2 in one pass with their commands
// interleaved, so the answers of both chips travel in shared read-backs.
// Returns false when cancelled, as ReadNandBlock.
bool ReadNandBlockPair(ProgrammerLink &link, std::uint32_t block1, std::uint32_t block2,
                       void *destination1, void *destination2);

// Erases a block; returns the chip's status byte (bit 0 set = failure).
std::uint8_t EraseNandBlock(ProgrammerLink &link, std::uint32_t block, bool nand2);

// Programs every page of a block that holds a byte other than 0xFF; returns the
// OR of the status bytes of the pages written (0 when none was).
std::uint8_t ProgramNandBlock(ProgrammerLink &link, std::uint32_t block, const void *source, bool nand2);

// Sends one page program without waiting for its status. Only the run from the
// first to the last byte other than 0xFF travels: the page buffer is 0xFF after
// the program setup command. Must not be called for an all-0xFF page.
void ProgramNandPage(ProgrammerLink &link, std::uint32_t page, const void *source, bool nand2);

// Queues a status read; the byte is valid after the next read-back.
void ReadNandStatus(ProgrammerLink &link, std::uint8_t *destination);
