// The growable tables over the value types; list parameters and scripts build them with growth
// step 100.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/utils/table.h"

namespace NUtils {

using IntTable = Table<int>;
using FloatTable = Table<float>;
using ColorTable = Table<Color>;
using AColorTable = Table<AColor>;
using VectorTable = Table<Vector>;
using MatrixTable = Table<Matrix>;
using TransformTable = Table<Transform>;

}  // namespace NUtils
