/*
 * Instantiates RefCounter for the element types the header declares extern.
 */
#include "sdk/utils/refcount.h"

namespace NUtils {

template class RefCounter<char>;
template class RefCounter<unsigned char>;
template class RefCounter<int>;
template class RefCounter<float>;

}  // namespace NUtils
