/*
 * Answers interface queries for the animated parameters, converts their values to int, and
 * computes a float parameter's key bounds on first use, after which they are read without the
 * lock.
 */
#include "sdk/params/animated_params.h"

namespace NUtils {

int detail::truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast, because casting a double outside the int range is
  // undefined.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

PluginInterface* DefAnimatedIntParam::newInterface(InterfaceID id) {
  // The class has more than one PluginInterface base, so the cast must name which one to hand out.
  if (id == EXT_INTERPOLATING) return static_cast<MyInterpolatingInterface*>(this);
  if (id == EXT_TEXTURE_INT) return static_cast<TextureIntInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefAnimatedFloatParam::newInterface(InterfaceID id) {
  if (id == EXT_INTERPOLATING) return static_cast<MyInterpolatingInterface*>(this);
  if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefAnimatedTransformParam::newInterface(InterfaceID id) {
  if (id == EXT_INTERPOLATING) return static_cast<MyInterpolatingInterface*>(this);
  if (id == EXT_TEXTURE_TRANSFORM) return static_cast<TextureTransformInterface*>(this);
  return PluginBase::newInterface(id);
}

void DefAnimatedFloatParam::getTexFloatBounds(float& low, float& high) {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // finished bounds.
  if (!boundsValid.load(std::memory_order_acquire)) {
    CriticalSectionLock lock(boundsLock);
    // Checked again because another thread may have done the work while this one waited for the
    // lock.
    if (!boundsValid.load(std::memory_order_relaxed)) {
      const int n = value.GetNumKeyFrames();
      for (int i = 0; i < n; i++) {
        const float v = value.GetValue(value.GetKeyFrameTime(i));
        lower = minFloat(lower, v);
        upper = maxFloat(upper, v);
      }
      boundsValid.store(true, std::memory_order_release);
    }
  }
  low = lower;
  high = upper;
}

}  // namespace NUtils
