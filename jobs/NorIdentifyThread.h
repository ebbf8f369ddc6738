#pragma once

#include "jobs/NorCommonThread.h"
#include "jobs/NorIdentity.h"

// Reads the autoselect codes and the CFI table of every chip of the NOR
// array, logs what they say and, when the chips agree and the NOR tab can
// hold their layout, hands the layout over with layoutRead(). Changes nothing
// on the chips and stores nothing.
class NorIdentifyThread : public NorCommonThread
{
    Q_OBJECT

public:
    NorIdentifyThread(ProgrammerLink &link, CommonOptions options, NorJobParams params);

    // What the chips said, valid once the job has finished; empty when no
    // chip answered. Chip i of the array is entry i.
    const std::vector<NorIdentity> &identities() const { return chips; }

signals:
    void layoutRead(const NorLayout &layout);

protected:
    void doWork() override;

private:
    std::vector<NorIdentity> chips;
};
