#include "jobs/FlasherThread.h"

#include "jobs/BoardOpenText.h"
#include "link/ProgrammerLink.h"

FlasherThread::FlasherThread(ProgrammerLink &boardLink, CommonOptions options)
    : QThread(nullptr),
      link(boardLink),
      Double(options.Double),
      Differential(options.Differential),
      Verify(options.Verify),
      ByteSwap(options.ByteSwap),
      AbortOnError(options.AbortOnError),
      Period(options.Period)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

CommonOptions FlasherThread::commonOptions() const
{
    CommonOptions o;
    o.Double = Double;
    o.Differential = Differential;
    o.Verify = Verify;
    o.ByteSwap = ByteSwap;
    o.AbortOnError = AbortOnError;
    o.Period = Period;
    return o;
}

void FlasherThread::onCanceled()
{
    canceled.store(true);
}

void FlasherThread::run()
{
    if (!link.OpenBoard()) {
        emit statusTextAdded(boardOpenFailureText(link.openFailure()));
        return;
    }
    {
        const ProgrammerLink::CancelBinding binding(link, canceled);
        doWork();
    }
    link.CloseBoard();
    emit statusTextAdded(tr("Finished"));
}
