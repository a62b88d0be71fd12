// Reading list parameters at frame begin: the entry count of a list at a time, and the stable
// ordering of curve or ramp points by position.
#pragma once

#include <utility>
#include <vector>

#include "sdk/interfaces/parameters.h"
#include "sdk/utils/refcount.h"

namespace NUtils {

// The entries of a list parameter at time t: a single value counts as one, an unset parameter as
// none.
inline int frameListCount(NyraPluginParameter* p, double t) {
  if (!p) return 0;
  const int n = p->getCount(t);
  return n < 0 ? 1 : n;
}

// A list parameter's entries at time t: the whole list when the parameter hands one out, else a
// copy read element by element with read(i); an empty list for an unset or empty parameter.
template <class T, class Read>
RefList<T> frameList(NyraPluginParameter* p, double t, RefList<T> whole, Read read) {
  if (whole.isValid() || !p) return whole;
  const int n = p->getCount(t);
  if (n <= 0) return whole;
  RefList<T> copy(n);
  for (int i = 0; i < n; ++i) copy[i] = read(i);
  return copy;
}

// Orders points by position(point), slot by slot: each slot takes the smallest position among it
// and the later points, a later point replacing the candidate only when smaller by more than 1e-6.
template <class Point, class Position>
void sortByPosition(std::vector<Point>& points, Position position) {
  for (size_t c = 0; c < points.size(); ++c) {
    size_t m = c;
    float p = position(points[c]);
    for (size_t i = c + 1; i < points.size(); ++i)
      if (position(points[i]) < p - 0.000001f) {
        m = i;
        p = position(points[i]);
      }
    std::swap(points[c], points[m]);
  }
}

}  // namespace NUtils
