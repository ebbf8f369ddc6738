#pragma once

#include "jobs/NandCommonThread.h"

#include <QString>

class QFile;

// Reads the block range of one NAND chip, or of both side by side, into files:
// NAND 1 into the chosen name, NAND 2 into the name with ".1" appended.
class NandDumpThread : public NandCommonThread
{
    Q_OBJECT

public:
    NandDumpThread(ProgrammerLink &link, QString fileName, CommonOptions options, NandJobParams params);

protected:
    // Replaces the chip loop: both chips together when both are enabled.
    void doWork() override;
    bool processChip(NandChipParams chip) override;
    bool dumpBothChips(NandChipParams nand1, NandChipParams nand2);

    QString fileName;

private:
    // Appends a block; reports and returns false when the file takes less.
    bool appendBlock(QFile &file, const QByteArray &block);
};
