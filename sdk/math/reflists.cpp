/*
 * Emits the one shared instantiation of the colour and vector counters that the header declares
 * extern.
 */
#include "sdk/math/reflists.h"

namespace NUtils {

template class RefCounter<Color>;
template class RefCounter<Vector>;

}  // namespace NUtils
