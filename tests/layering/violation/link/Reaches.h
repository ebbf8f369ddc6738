// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once
// Fixture of the folder-map check: the link must never see the simulated board.
#include "sim/SimBoard.h"
