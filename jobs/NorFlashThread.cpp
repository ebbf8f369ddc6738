/*
 * Writes a file into NOR blocks in separate passes over one plan. buildPlan() maps block addresses
 * to file data, and with Differential leaves out blocks that already match. PhaseRunner then takes
 * the whole plan through erase, then programming, then the optional verify, so the last block is
 * erased before the first is programmed. The passes share the bus timing and one progress counter,
 * and a pass that ends early keeps the next from starting.
 */
#include "jobs/NorFlashThread.h"
#include "jobs/PhaseRunner.h"

#include "jobs/SizeText.h"

#include "link/ProgrammerLink.h"

#include <QFile>

#include <algorithm>

namespace {

bool allErased(const QByteArray &data)
{
    return std::all_of(data.cbegin(), data.cend(), [](char c) { return c == char(0xFF); });
}

} // namespace

NorFlashThread::NorFlashThread(ProgrammerLink &link, QString name, CommonOptions options, NorJobParams norParams)
    : NorCommonThread(link, options, norParams), fileName(std::move(name))
{
}

void NorFlashThread::doWork()
{
    const int total = int(norTotalBlocks(params));

    // This is the upper bound, as if every block had to be written; it is narrowed once the plan
    // is known.
    emit progressRangeChanged(0, 2 * total + (Differential ? total : 0) + (Verify ? total : 0));
    emit progressChanged(0);

    if (walkEnd() > addressLimit()) {
        emit statusTextAdded(tr("The range reaches past address 0x%1, the end of what the programmer can address")
                                 .arg(addressLimit(), 0, 16));
        return;
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        emit statusTextAdded(tr("Failed to open file for reading"));
        return;
    }

    // The bus must be running before buildPlan(), which reads the chip when Differential is set.
    handOver();

    NorFlashPlan plan;
    int counter = 0;
    const bool fileRead = buildPlan(file, plan, counter);
    file.close();

    // Both tests are needed: a cancelled plan is incomplete, yet buildPlan() still returns true
    // for it.
    if (isCanceled() || !fileRead)
        return;
    if (plan.empty()) {
        emit statusTextAdded(tr("Nothing to flash!"));
        emit progressRangeChanged(0, total);
        emit progressChanged(total);
        return;
    }

    const int n = int(plan.size());
    // The steps already counted stay in the range. With 128 blocks compared, 10 of them planned
    // and Verify on, it becomes 128 + 20 + 10 = 158; without Differential the counter is still 0
    // here.
    emit progressRangeChanged(0, counter + 2 * n + (Verify ? n : 0));
    emit progressChanged(counter);

    // Erase and programming are paced by the chip's own times.
    const NorErasePolling polling = erasePolling();
    // The runner keeps a reference to counter, so progress runs on from one phase to the next, and
    // counter must outlive it.
    PhaseRunner phases(*this, AbortOnError != 0, counter);

    const bool erased = phases.run(plan, [&](const auto &entry) {
        const auto &[address, block] = entry;
        // A blank block needs no erase, but it still returns Done and so takes its progress step,
        // which the range above counts on.
        if (block.erased)
            return StepOutcome::Done;
        emit statusTextAdded(tr("Erasing address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
        const NorEraseResult result = EraseNorBlock(link, bus, address, polling);
        if (result == NorEraseResult::Canceled)
            return StepOutcome::Stopped;
        if (result != NorEraseResult::Done) {
            emit statusTextAdded(tr("Erase of address 0x%1 did not finish").arg(address, 0, 16));
            return StepOutcome::Failed;
        }
        return StepOutcome::Done;
    });
    if (!erased)
        return;

    const bool programmed = phases.run(plan, [&](const auto &entry) {
        const auto &[address, block] = entry;
        emit statusTextAdded(tr("Flashing address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
        NorProgramResult result;
        if (std::uint32_t(block.fileData.size()) >= block.length) {
            result = ProgramNor(link, bus, address, block.fileData.constData(), block.length);
        } else {
            // The file ended inside or before this block: the rest stays erased.
            QByteArray padded = block.fileData;
            // With 40000 file bytes left for a 65536-byte block, 25536 bytes of 0xFF are added. An
            // erased NOR cell already reads as 1, so the padding leaves those bytes blank.
            padded.append(QByteArray(int(block.length - padded.size()), char(0xFF)));
            result = ProgramNor(link, bus, address, padded.constData(), block.length);
        }
        switch (result) {
        case NorProgramResult::Done:
            return StepOutcome::Done;
        case NorProgramResult::Recovered:
            emit statusTextAdded(tr("The chip at address 0x%1 was still busy after its typical program time; "
                                    "the block was programmed again at its longest program time, which the "
                                    "job keeps from here on")
                                     .arg(address, 0, 16));
            // This changes bus itself, so the calls for the following blocks use the longer times.
            slowDownProgramming();
            return StepOutcome::Done;
        case NorProgramResult::Canceled:
            return StepOutcome::Stopped;
        default:
            emit statusTextAdded(tr("Programming of address 0x%1 did not finish").arg(address, 0, 16));
            return StepOutcome::Failed;
        }
    });
    if (!programmed || !Verify)
        return;

    phases.run(plan, [&](const auto &entry) {
        const auto &[address, block] = entry;
        emit statusTextAdded(tr("Verifying address 0x%1 (%2)").arg(address, 0, 16).arg(formatSize(block.length)));
        QByteArray chip(int(block.length), char(0xFF));
        // A read that was cut short is not compared, as its buffer may still hold the 0xFF
        // filling.
        if (!ReadNorRange(link, bus, chip.data(), address, block.length) || isCanceled())
            return StepOutcome::Stopped;
        if (chip != block.fileData) {
            emit statusTextAdded(tr("Verification of address 0x%1 failed").arg(address, 0, 16));
            return StepOutcome::Failed;
        }
        return StepOutcome::Done;
    });
}

// Fills the plan in one walk over the range and puts the file position back at the end. It returns
// false only for a read error; Cancel merely stops the walk, so the caller has to check for it
// separately. The counter moves only with Differential.
bool NorFlashThread::buildPlan(QFile &file, NorFlashPlan &plan, int &counter)
{
    const qint64 position = file.pos();
    file.seek(0);

    bool fileRead = true;
    walkNorBlocks(params, [this] { return isCanceled(); }, [&](NorBlock block) {
        // With rangeSync a block at 0x20000 takes its data from file offset 0x20000. Without it
        // the reads follow on from offset 0, so the first block of the range gets the start of the
        // file.
        if (params.rangeSync)
            file.seek(block.address);
        const QByteArray data = file.read(block.size);
        // A read error would otherwise pass for the end of the file, and the
        // block would be erased and left blank.
        if (file.error() != QFileDevice::NoError) {
            emit statusTextAdded(tr("Failed to read file %1").arg(fileName));
            fileRead = false;
            return false;
        }

        if (!Differential) {
            // Blocks past the end of the file are planned too, with empty data, so they are erased
            // and left blank.
            plan[block.address] = NorFlashBlock{data, block.size, false};
            return true;
        }

        emit statusTextAdded(tr("Reading address 0x%1 (%2)").arg(block.address, 0, 16).arg(formatSize(block.size)));
        QByteArray chip(int(block.size), char(0xFF));
        // The result is kept because the buffer starts as 0xFF: after a failed read it could look
        // erased, and the block would then be programmed without an erase.
        const bool read = ReadNorRange(link, bus, chip.data(), block.address, block.size);
        if (isCanceled())
            return false;
        // A read the link gave up on says nothing about the chip: the block is
        // erased and written as if it differed.
        if (!read || chip != data)
            plan[block.address] = NorFlashBlock{data, block.size, read && allErased(chip)};
        emit progressChanged(++counter);
        return true;
    });

    file.seek(position);
    return fileRead;
}
