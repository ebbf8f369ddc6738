// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

// The generated form class, for code outside this folder (tests build the bare
// form to check its initial state). Only this library's targets run uic on
// mainwindow.ui, so others include the form through here.
#include "ui_mainwindow.h"
