// Reading a list parameter at a time: the whole list in one call when the parameter supplies it,
// element by element otherwise, and the empty list when the parameter is absent (or its count is
// not a list's, or the elements would not fit in memory).
#pragma once

#include <cstdint>

#include "sdk/interfaces/parameters.h"
#include "sdk/utils/memory.h"

namespace NUtils {

template <class T>
void readSharedList(RefList<T>& target, NyraPluginParameter* p, double time,
                    RefList<T> (NyraPluginParameter::*whole)(double), T (NyraPluginParameter::*one)(int, double)) {
  target.freeMem();
  if (!p) return;
  target = (p->*whole)(time);
  if (target.size() > 0) return;
  target.freeMem();
  const int n = p->getCount(time);
  if (n <= 0 || !allocationFits(uint64_t(n), sizeof(T))) return;
  target.allocate(n);
  for (int i = 0; i < n; ++i) target[i] = (p->*one)(i, time);
}

inline void readSharedList(IntRefList& target, NyraPluginParameter* p, double time) {
  readSharedList(target, p, time, &NyraPluginParameter::getIntList, &NyraPluginParameter::getInt);
}
inline void readSharedList(FloatRefList& target, NyraPluginParameter* p, double time) {
  readSharedList(target, p, time, &NyraPluginParameter::getFloatList, &NyraPluginParameter::getFloat);
}
inline void readSharedList(VectorRefList& target, NyraPluginParameter* p, double time) {
  readSharedList(target, p, time, &NyraPluginParameter::getVectorList, &NyraPluginParameter::getVector);
}
inline void readSharedList(ColorRefList& target, NyraPluginParameter* p, double time) {
  readSharedList(target, p, time, &NyraPluginParameter::getColorList, &NyraPluginParameter::getColor);
}

}  // namespace NUtils
