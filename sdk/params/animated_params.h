// Key-framed parameters: an animated value read at the core's time, the interpolating interface
// that tells the core where the value changes, and a texture part evaluated at the shading
// context's time within the frame.
#pragma once

#include <atomic>
#include <cmath>

#include "sdk/interfaces/context.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/animated.h"
#include "sdk/params/params.h"
#include "sdk/utils/sync.h"

namespace NUtils {

constexpr InterfaceID EXT_INTERPOLATING = 0x0000BABADED00001ULL;

// Where a parameter's value changes over time.
class MyInterpolatingInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_INTERPOLATING; }
  PluginBase* getPlugin() override { return nullptr; }
  const char* getInterfaceName() override { return "EXT_INTERPOLATING"; }
  virtual int getNumKeyFrames() = 0;
  // The time of key i in ascending order; -1.0 outside the keys.
  virtual double getKeyFrameTime(int i) = 0;
  // 1 when values between keys are blended, 0 when each key holds until the next.
  virtual int isIncremental() { return 1; }
};

// A parameter holding its own copy of an animated value and of its name.
template <class AV>
class BaseAnimatedParamInterface : public NyraPluginParameter, public MyInterpolatingInterface {
public:
  BaseAnimatedParamInterface(const char* name, const AV& value) : value(value), name(name) {}
  BaseAnimatedParamInterface(const BaseAnimatedParamInterface& other)
      : NyraPluginParameter(other), MyInterpolatingInterface(other), value(other.value), name(other.name) {}

  const char* getName() override { return name.get(); }
  int getNumKeyFrames() override { return value.GetNumKeyFrames(); }
  double getKeyFrameTime(int i) override { return value.GetKeyFrameTime(i); }
  int isIncremental() override { return value.IsInterpolating() ? 1 : 0; }

  const AV& animatedValue() const { return value; }

protected:
  AV value;

private:
  OwnedText name;
};

namespace detail {
// Truncated toward zero; clamped to the int range, 0 for NaN.
int truncateToInt(double v);
}  // namespace detail

class DefAnimatedIntParam : public BaseAnimatedParamInterface<AnimatedInteger>, public TextureIntInterface {
public:
  DefAnimatedIntParam(const char* name, const AnimatedInteger& value) : BaseAnimatedParamInterface(name, value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  int getInt(int, double time) override { return value.GetValue(time); }
  float getFloat(int index, double time) override { return static_cast<float>(getInt(index, time)); }
  // The int itself: any non-zero value is true.
  int getBool(int index, double time) override { return getInt(index, time); }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_int; }

  int getTexInt(const NyraContext& rc) override { return detail::truncateToInt(getFloat(0, rc.lookupTime())); }
};

class DefAnimatedFloatParam : public BaseAnimatedParamInterface<AnimatedFloat>, public TextureFloatInterface {
public:
  DefAnimatedFloatParam(const char* name, const AnimatedFloat& value) : BaseAnimatedParamInterface(name, value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  float getFloat(int, double time) override { return value.GetValue(time); }
  int getInt(int index, double time) override { return detail::truncateToInt(getFloat(index, time)); }
  // The value at the time, widened.
  double getDouble(int index, double time) override { return getFloat(index, time); }
  int getBool(int index, double time) override { return std::fabs(getFloat(index, time)) < 1e-12f ? 0 : 1; }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_float; }

  float getTexFloat(const NyraContext& rc) override { return getFloat(0, rc.lookupTime()); }
  // The lowest and highest key values, seeded with 1e6 and -1e6; computed once.
  void getTexFloatBounds(float& low, float& high) override;

private:
  std::atomic<bool> boundsValid{false};
  CriticalSection boundsLock;
  float lower = 1000000.0f;
  float upper = -1000000.0f;
};

class DefAnimatedTransformParam : public BaseAnimatedParamInterface<AnimatedTransform>,
                                  public TextureTransformInterface {
public:
  DefAnimatedTransformParam(const char* name, const AnimatedTransform& value)
      : BaseAnimatedParamInterface(name, value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  TraceTransform getTransform(int, double time) override { return TraceTransform(value.GetValue(time)); }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_transform; }

  Transform getTexTransform(const NyraContext& rc) override { return getTransform(0, rc.lookupTime()).toTransform(); }
};

// b when b <= a or the two do not compare, else a.
inline float minFloat(float a, float b) { return (b <= a || std::isunordered(a, b)) ? b : a; }
// b when b >= a or the two do not compare, else a.
inline float maxFloat(float a, float b) { return (b >= a || std::isunordered(a, b)) ? b : a; }

}  // namespace NUtils
