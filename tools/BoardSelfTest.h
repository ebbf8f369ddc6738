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

// Puts a value on the address lines (bits 0-23 of the value, bit 23 sharing
// its place with the board's auto-increment flag) or on the data lines (low 16
// bits), where the board keeps it for probing after the connection closes.
// Opens and closes the board; false when there is none.
bool SetAddressLines(ProgrammerLink &link, std::uint32_t value);
bool SetDataLines(ProgrammerLink &link, std::uint32_t value);
