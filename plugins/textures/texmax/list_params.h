// Reading the list parameters of a texture at frame begin.
#pragma once

#include "sdk/interfaces/parameters.h"

namespace nyra_TexMax {

// The entries of a list parameter: a single value counts as one, an unset parameter as none.
inline int listEntryCount(NUtils::NyraPluginParameter* p) {
  if (!p) return 0;
  const int n = p->getCount(0.0);
  return n < 0 ? 1 : n;
}

}  // namespace nyra_TexMax
