// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

struct CliContext;

// Raw NAND images through an ECC layout; no board.
int nandExtract(CliContext &c); // nand extract RAW OUT
int nandEncode(CliContext &c);  // nand encode DATA OUT
