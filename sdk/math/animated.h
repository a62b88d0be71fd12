// Key-framed values: keys by time, held or blended linearly between keys, held at the end keys
// outside them.
#pragma once

#include <cmath>
#include <iterator>
#include <map>

#include "sdk/math/transform.h"

// The blend (1 - f) * a + f * b of two key values, f being 0 at a and 1 at b.
template <class T>
struct DefaultInterpolater;

template <>
struct DefaultInterpolater<int> {
  // Truncated toward zero. A non-finite blend (possible only with infinite key times) holds a.
  int interpolate(double f, int a, int b) const {
    const double v = (1.0 - f) * a + f * b;
    if (!(v > -2147483649.0 && v < 2147483648.0)) return a;
    return static_cast<int>(v);
  }
};

template <>
struct DefaultInterpolater<float> {
  float interpolate(double f, float a, float b) const {
    return static_cast<float>((1.0 - f) * a + f * b);
  }
};

template <>
struct DefaultInterpolater<NUtils::Transform> {
  // Component-wise with float weights; the result is not re-orthonormalised.
  NUtils::Transform interpolate(double f, const NUtils::Transform& a, const NUtils::Transform& b) const {
    const float wa = static_cast<float>(1.0 - f);
    const float wb = static_cast<float>(f);
    return wa * a + wb * b;
  }
};

namespace NUtils {

// Times less than 1e-12 apart are the same key.
struct KeyTimeLess {
  bool operator()(double a, double b) const { return std::fabs(a - b) >= 1e-12 && a < b; }
};

template <class T, class Interpolater = DefaultInterpolater<T>>
class AnimatedValue {
 public:
  explicit AnimatedValue(bool interpolating_) : interpolating(interpolating_) {}
  AnimatedValue(const AnimatedValue&) = default;
  AnimatedValue& operator=(const AnimatedValue&) = default;
  virtual ~AnimatedValue() = default;

  // Overwrites the value of a key within 1e-12 of time (keeping that key's time), else adds a key.
  void SetValue(const T& value, double time) {
    auto it = keyFrames.find(time);
    if (it != keyFrames.end())
      it->second = value;
    else
      keyFrames.emplace(time, value);
  }

  // The key's value at a key; held or blended between keys; the end key's value outside them.
  // Without keys, the type's zero.
  T GetValue(double t) const {
    if (keyFrames.empty()) return T{};
    auto match = keyFrames.find(t);
    if (match != keyFrames.end()) return match->second;

    // No key lies within the tolerance of t, so the first key after t under KeyTimeLess is the
    // first key whose time exceeds t.
    const auto next = keyFrames.upper_bound(t);
    if (next == keyFrames.begin()) return next->second;
    const auto prev = std::prev(next);
    if (next == keyFrames.end() || !interpolating) return prev->second;
    const double f = (t - prev->first) / (next->first - prev->first);
    return interpolater.interpolate(f, prev->second, next->second);
  }

  int GetNumKeyFrames() const { return static_cast<int>(keyFrames.size()); }

  // The time of the i-th key in ascending order; -1.0 for an index outside the keys.
  double GetKeyFrameTime(int i) const {
    if (i < 0 || i >= GetNumKeyFrames()) return -1.0;
    return std::next(keyFrames.begin(), i)->first;
  }

  bool IsInterpolating() const { return interpolating; }

 protected:
  std::map<double, T, KeyTimeLess> keyFrames;
  Interpolater interpolater;
  bool interpolating;
};

using AnimatedInteger = AnimatedValue<int, DefaultInterpolater<int>>;
using AnimatedFloat = AnimatedValue<float, DefaultInterpolater<float>>;
using AnimatedTransform = AnimatedValue<Transform, DefaultInterpolater<Transform>>;

}  // namespace NUtils
