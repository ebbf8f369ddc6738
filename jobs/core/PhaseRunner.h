// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "jobs/core/FlasherThread.h"

#include <cstdint>
#include <iterator>

// How one step of a phase ended.
enum class StepOutcome {
    Done,    // the unit was handled
    Failed,  // the step reported a failure; the phase goes on unless AbortOnError
    Stopped, // the step cannot go on (cancelled transfer, unreadable file): the phase ends
};

// Runs a job's phases (the chips of a NAND job; the chunks of a dump; the
// erase, program and verify passes of a flash) over their units with the
// rules every phase shares: look for Cancel (or a board the link gave up on)
// before each unit, report progress
// after each unit, and end the phase at a failure when the job was asked to
// abort on errors. This is the one place that rule lives. Each step emits its
// own status lines.
class PhaseRunner
{
public:
    // Progress counts one step per unit in `progress`.
    PhaseRunner(FlasherThread &job, bool abortOnError, int &progress)
        : m_job(job), m_abortOnError(abortOnError), m_progress(&progress)
    {
    }
    // A phase whose steps report their own progress (a chip loop).
    PhaseRunner(FlasherThread &job, bool abortOnError) : m_job(job), m_abortOnError(abortOnError) {}

    // True when the phase went through every unit and the job was not
    // cancelled; false when it ended early and the job must stop.
    template <typename Units, typename Step>
    bool run(const Units &units, Step &&step)
    {
        return run(units, step, [this](const auto &) { return m_progress ? ++*m_progress : -1; });
    }

    // As above; progressAfter(unit) gives the progress value to report after
    // a unit, or a negative value for none.
    template <typename Units, typename Step, typename Progress>
    bool run(const Units &units, Step &&step, Progress &&progressAfter)
    {
        for (const auto &unit : units) {
            if (m_job.mustStop())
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
            const int value = progressAfter(unit);
            if (value >= 0)
                emit m_job.progressChanged(value);
        }
        return !m_job.mustStop();
    }

private:
    FlasherThread &m_job;
    bool m_abortOnError;
    int *m_progress = nullptr;
};

// The start addresses of the chunks that cover [start, end): a phase's units
// without a list in memory.
class ChunkAddresses
{
public:
    ChunkAddresses(std::uint64_t start, std::uint64_t end, std::uint64_t chunk)
        : m_start(start), m_count(end > start ? (end - start + chunk - 1) / chunk : 0), m_chunk(chunk)
    {
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::uint64_t *;
        using reference = const std::uint64_t &;

        const_iterator(std::uint64_t address, std::uint64_t chunk) : m_address(address), m_chunk(chunk) {}
        const std::uint64_t &operator*() const { return m_address; }
        const_iterator &operator++()
        {
            m_address += m_chunk;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_address != other.m_address; }
        bool operator==(const const_iterator &other) const { return m_address == other.m_address; }

    private:
        std::uint64_t m_address;
        std::uint64_t m_chunk;
    };

    const_iterator begin() const { return const_iterator(m_start, m_chunk); }
    const_iterator end() const { return const_iterator(m_start + m_count * m_chunk, m_chunk); }
    std::uint64_t count() const { return m_count; }

private:
    std::uint64_t m_start;
    std::uint64_t m_count;
    std::uint64_t m_chunk;
};
