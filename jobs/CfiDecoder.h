#pragma once

#include "link/LinkRecords.h"
#include "link/NorJobParams.h"

#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>

// Decoding of a CFI query answer as QueryCfi delivers it: byte i of the buffer
// is CFI offset 0x10 + i, so the buffer starts with "QRY".

inline constexpr std::size_t CfiBufferSize = 256;

// True when the buffer begins with the "QRY" signature.
bool cfiIsValid(const std::uint8_t *buffer, std::size_t length = CfiBufferSize);

// The log lines describing the answer (texts of the context
// "NorDumpCFIThread"). An answer without "QRY" gives one line saying so.
QStringList decodeCfi(const std::uint8_t *buffer, std::size_t length = CfiBufferSize);

// How long a block erase may take before the chip is given up on: twice the
// maximum block erase time the chip states, plus room for the USB round trips
// of the polling, but never more than MaxCfiEraseTimeLimit. Chips that state
// nothing get NorErasePolling's default.
// Parallel NOR chips state seconds per block at most; a damaged table can
// claim hours, which would leave a failed erase polled for as long.
inline constexpr std::chrono::milliseconds MaxCfiEraseTimeLimit{3 * 60 * 1000};
std::chrono::milliseconds cfiEraseTimeLimit(const std::uint8_t *buffer, std::size_t length = CfiBufferSize);

// The chip's program and erase times as its table states them (CFI offsets
// 0x1F to 0x26: typical times as powers of two, maximum times as powers of
// two of the typical). What the table leaves at 0, or an answer without
// "QRY", keeps NorChipTiming's defaults.
NorChipTiming cfiChipTiming(const std::uint8_t *buffer, std::size_t length = CfiBufferSize);
