// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once
// Fixture of the folder-map check: the simulated board sees only the transport seam.
#include "link/ProgrammerLink.h"
