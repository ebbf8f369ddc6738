#pragma once
// Fixture of the folder-map check: the simulated board sees only the transport seam.
#include "link/ProgrammerLink.h"
