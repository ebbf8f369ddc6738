#pragma once

#include "jobs/NorCommonThread.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

class QFile;

// One erase block the flash job will write.
struct NorFlashBlock
{
    QByteArray fileData;     // the file's bytes for the block; shorter (or empty) where the file ends
    std::uint32_t length = 0; // the block size
    bool erased = false;     // the chip's block already reads all 0xFF (differential only)
};

// The blocks to write, by block address in ascending order.
using NorFlashPlan = std::map<std::uint32_t, NorFlashBlock>;

// Writes an image file into the NOR work range block by block: plan (with
// differential reading), erase, program, then optionally verify.
class NorFlashThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorFlashThread(ProgrammerLink &link, QString fileName, CommonOptions options, NorJobParams params);

protected:
    void doWork() override;

    QString fileName;

private:
    // Reads the file block by block into the plan; with Differential also
    // reads the chip and keeps only the blocks that differ. Reports and
    // returns false when the file cannot be read.
    bool buildPlan(QFile &file, NorFlashPlan &plan, int &counter);
};
