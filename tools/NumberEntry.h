#pragma once

#include <QString>

#include <cstdint>

// Reads a number typed by the user: "0x"/"0X" prefix for hexadecimal, a
// lower-case "b" prefix for binary, decimal otherwise. Text that does not
// parse gives 0; there is no range check.
std::uint32_t ParseNumberEntry(const QString &text);
