// The interpreter lock and owned references for the distributed-rendering classes, which run
// inside PyNyra and inside the slave program alike (no link to the Python library itself).
#pragma once

#include "sdk/kelpy/python_setup.h"
