#pragma once
// Fixture of the folder-map check: the link must never see the simulated board.
#include "sim/SimBoard.h"
