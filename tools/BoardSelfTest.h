#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class ProgrammerLink;

// Reads a number typed by the user: "0x"/"0X" prefix for hexadecimal, a
// lower-case "b" prefix for binary, decimal otherwise. Text that does not
// parse gives 0; there is no range check.
std::uint32_t ParseNumberEntry(const QString &text);

// Drives every data line (DQ0-DQ15) and every general-purpose line (GP0-GP15)
// in turn and returns the lines that did not read back as driven: bit i for
// DQi, bit 16 + i for GPi. Needs an open board with nothing attached.
std::uint32_t TestShorts(ProgrammerLink &link);

// "DQ3", "DQ4", "GP1", ... for the set bits of a self-test result, data lines
// first, each group in ascending order.
QStringList ShortedLineNames(std::uint32_t result);
