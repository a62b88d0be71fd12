// Reference lists over colours and vectors, and the other names of the four list types.
#pragma once

#include "sdk/math/color.h"
#include "sdk/math/vector.h"
#include "sdk/utils/refcount.h"

namespace NUtils {

extern template class RefCounter<Color>;
extern template class RefCounter<Vector>;

using ColorRefList = RefList<Color>;
using VectorRefList = RefList<Vector>;

using IntList = IntRefList;
using FloatList = FloatRefList;
using ColorList = ColorRefList;
using VectorList = VectorRefList;

}  // namespace NUtils
