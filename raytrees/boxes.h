// Bounding boxes of the geometry code.
#pragma once

namespace NUtils {

// Minimum x, y, z then maximum x, y, z. The empty box has minima 1e20 and maxima -1e20; a box is
// valid when every minimum is at most its maximum.
struct StaticBox {
  float pmin[3] = {1e20f, 1e20f, 1e20f};
  float pmax[3] = {-1e20f, -1e20f, -1e20f};

  void makeEmpty() { *this = StaticBox(); }
  bool isValid() const { return pmin[0] <= pmax[0] && pmin[1] <= pmax[1] && pmin[2] <= pmax[2]; }
  void grow(const float p[3]) {
    for (int k = 0; k < 3; ++k) {
      if (p[k] < pmin[k]) pmin[k] = p[k];
      if (p[k] > pmax[k]) pmax[k] = p[k];
    }
  }
  void grow(const StaticBox& b) {
    for (int k = 0; k < 3; ++k) {
      if (b.pmin[k] < pmin[k]) pmin[k] = b.pmin[k];
      if (b.pmax[k] > pmax[k]) pmax[k] = b.pmax[k];
    }
  }
  void intersect(const StaticBox& b) {
    for (int k = 0; k < 3; ++k) {
      if (b.pmin[k] > pmin[k]) pmin[k] = b.pmin[k];
      if (b.pmax[k] < pmax[k]) pmax[k] = b.pmax[k];
    }
  }
};

// A box moving linearly over the time interval [tmin, tmax]: the box at time t is
// base + velocity * t, bound by bound. A split code d selects the sub-box with d >> 2 (0 base,
// 1 velocity) and the axis with d & 3.
struct MovingBox {
  float tmin = 1e20f;
  float tmax = -1e20f;
  StaticBox base;
  StaticBox velocity;

  bool isValid() const { return tmin <= tmax && base.isValid() && velocity.isValid(); }
  StaticBox at(float t) const {
    StaticBox b;
    for (int k = 0; k < 3; ++k) {
      b.pmin[k] = base.pmin[k] + velocity.pmin[k] * t;
      b.pmax[k] = base.pmax[k] + velocity.pmax[k] * t;
    }
    return b;
  }
};

// Cuts two copies of a box at the position on the split code's axis: the first ends there and the
// second starts there (a moving box: its base or velocity box by the code).
inline void cutBox(StaticBox& left, StaticBox& right, int axisCode, float position) {
  const int k = axisCode & 3;
  if (k > 2) return;
  left.pmax[k] = position;
  right.pmin[k] = position;
}
inline void cutBox(MovingBox& left, MovingBox& right, int axisCode, float position) {
  const int k = axisCode & 3;
  if (k > 2) return;
  StaticBox& l = (axisCode >> 2) ? left.velocity : left.base;
  StaticBox& r = (axisCode >> 2) ? right.velocity : right.base;
  l.pmax[k] = position;
  r.pmin[k] = position;
}
// Both halves start as the box and are cut on the code's axis at the position.
template <class Box>
void splitCopy(const Box& box, int axisCode, float position, Box& left, Box& right) {
  left = box;
  right = box;
  cutBox(left, right, axisCode, position);
}

}  // namespace NUtils
