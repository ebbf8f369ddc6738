#pragma once

#include "link/LinkRecords.h"

class ProgrammerLink;

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

// The base of every job: a thread that opens the board, runs doWork() and
// closes the board again, reporting through three queued signals. A job is
// created without a parent, is given the link it works on, and deletes itself
// once its thread has finished.
class FlasherThread : public QThread
{
    Q_OBJECT

public:
    explicit FlasherThread(ProgrammerLink &link, CommonOptions options);

    bool isCanceled() const { return canceled.load(); }
    // The options this job was built with.
    CommonOptions commonOptions() const;

signals:
    void progressChanged(int cur);
    void progressRangeChanged(int min, int max);
    void statusTextAdded(const QString &text);

public slots:
    // Sets the job's cancel flag. The flag is bound to the link for the whole
    // run, so it cuts the transfer in progress short and every later one, and
    // doWork() stops at its next check. Runs on the window's thread.
    virtual void onCanceled();

protected:
    void run() override;
    // The job's work, on the job's thread, while the board is open. Must test
    // isCanceled() before each unit of work and stop once it is set.
    virtual void doWork() = 0;

    std::atomic<bool> canceled{false};

    // The board connection this job works on; the front end that made the
    // job keeps it alive until the job has finished.
    ProgrammerLink &link;

    // The Common tab's options, copied when the job was built.
    const std::uint32_t Double;
    const std::uint32_t Differential;
    const std::uint32_t Verify;
    const std::uint32_t ByteSwap;
    const std::uint32_t AbortOnError;
    const std::uint32_t Period;
};
