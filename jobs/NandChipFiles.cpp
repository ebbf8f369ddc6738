/*
 * Gives NAND 1 the chosen file name, NAND 2 a suffixed one.
 */
#include "jobs/NandChipFiles.h"

QString chipFileName(const QString &fileName, std::uint32_t chipIndex)
{
    if (chipIndex == 0)
        return fileName;
    return QStringLiteral("%1.%2").arg(fileName).arg(chipIndex);
}
