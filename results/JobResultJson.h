// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "results/JobResult.h"

#include <QJsonObject>

// A JobResult as JSON, for scripts: the fields the command line's --json
// object and each board's object of a run on several boards take from it
// (failures, failure_count, bytes, work, files, warnings, error, and verify,
// blank, stability and coverage where the job has them). Addresses are
// "0x..." text, NAND places chip and block numbers.
QJsonObject jobResultJson(const JobResult &result);

// One file with its digests, as "files" lists it.
QJsonObject jobFileJson(const JobFile &file);

// Adds a later job's result to those before it: one command may run several
// jobs (a NAND ID of each chip) and reports them as one.
void mergeJobResult(JobResult &into, const JobResult &next);
