// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "tests/support/TestLink.h"

#include <utility>

// Runs a job's frame on the calling thread, so its signals arrive directly.
// Built on the link the tests install their simulated board into.
template <typename Job>
struct Runner : Job
{
    template <typename... Args>
    explicit Runner(Args &&...args) : Job(testLink(), std::forward<Args>(args)...)
    {
    }
    void runHere() { this->run(); }
};
