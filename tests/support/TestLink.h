// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include "link/ProgrammerLink.h"

// The link a test executable hands to its jobs and windows, as a front end
// would; each test installs the transport it needs.
inline ProgrammerLink &testLink()
{
    static ProgrammerLink link;
    return link;
}
