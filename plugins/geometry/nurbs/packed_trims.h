// The packed trims of a "TrimmingRegionsComplex": regions, loops, runs and curve headers in one
// int list, the curves' (u, v) control vertices and their knots in two float lists.
#pragma once

#include <vector>

#include "plugins/geometry/nurbs/trim_records.h"

namespace NUtils {

// Decodes the three lists into regions, each list read front to back with its own cursor. The
// lists are read against their lengths: a packing that asks for more values than a list holds,
// or a negative size where one is expected, stops the decoding, and the regions completed before
// it are kept. Answers false when the decoding stopped early.
bool decodePackedTrims(const int* counts, int countLength, const float* cvs, int cvLength, const float* knots,
                       int knotLength, std::vector<TrimRegion>& regions);

}  // namespace NUtils
