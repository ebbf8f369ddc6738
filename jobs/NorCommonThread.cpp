#include "jobs/NorCommonThread.h"

#include "jobs/CfiDecoder.h"

#include "link/ProgrammerLink.h"

#include <algorithm>

NorCommonThread::NorCommonThread(ProgrammerLink &link, CommonOptions options, NorJobParams norParams)
    : FlasherThread(link, options), params(norParams), bus(makeNorBusConfig(options, norParams))
{
}

void NorCommonThread::handOver()
{
    PrepareNorBus(link);
}

std::uint64_t NorCommonThread::walkEnd() const
{
    std::uint64_t end = 0;
    walkNorBlocks(params, [] { return false; }, [&end](NorBlock block) {
        end = std::max(end, std::uint64_t(block.address) + block.size);
        return true;
    });
    return end;
}

void NorCommonThread::learnChipTiming()
{
    if (timingKnown)
        return;
    std::uint8_t cfi[CfiBufferSize];
    QueryCfi(link, bus, cfi, sizeof cfi);
    bus.timing = cfiChipTiming(cfi, sizeof cfi);
    eraseLimit = cfiEraseTimeLimit(cfi, sizeof cfi);
    // The query leaves the bus 8 bits wide, and the erase cycles go out
    // under the configuration in force: start the bus afresh.
    PrepareNorBus(link);
    timingKnown = true;
}

NorErasePolling NorCommonThread::erasePolling()
{
    learnChipTiming();
    NorErasePolling polling;
    polling.limit = eraseLimit;
    polling.canceled = [this] { return isCanceled(); };
    return polling;
}

void NorCommonThread::slowDownProgramming()
{
    bus.timing.wordProgramUs = std::max(bus.timing.wordProgramUs, bus.timing.wordProgramMaxUs);
    bus.timing.bufferProgramUs = std::max(bus.timing.bufferProgramUs, bus.timing.bufferProgramMaxUs);
}
