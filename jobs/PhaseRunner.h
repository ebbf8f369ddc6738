// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/FlasherThread.h"

// How one step of a phase ended.
enum class StepOutcome {
    Done,    // the unit was handled
    Failed,  // the step reported a failure; the phase goes on unless AbortOnError
    Stopped, // the step cannot go on (cancelled transfer, unreadable file): the phase ends
};

// Runs the phases of a flash job (erase, program, verify) over their units
// with the rules every phase shares: look for Cancel before each unit, count
// one progress step after each unit, and end the phase at a failure when the
// job was asked to abort on errors. Each step emits its own status lines.
class PhaseRunner
{
public:
    PhaseRunner(FlasherThread &job, bool abortOnError, int &progress)
        : m_job(job), m_abortOnError(abortOnError), m_progress(progress)
    {
    }

    // True when the phase went through every unit and the job was not
    // cancelled; false when it ended early and the job must stop.
    template <typename Units, typename Step>
    bool run(const Units &units, Step &&step)
    {
        for (const auto &unit : units) {
            if (m_job.isCanceled())
                return false;
            switch (step(unit)) {
            case StepOutcome::Done:
                break;
            case StepOutcome::Failed:
                if (m_abortOnError) {
                    m_job.recordAbort();
                    return false;
                }
                break;
            case StepOutcome::Stopped:
                return false;
            }
            emit m_job.progressChanged(++m_progress);
        }
        return !m_job.isCanceled();
    }

private:
    FlasherThread &m_job;
    bool m_abortOnError;
    int &m_progress;
};
