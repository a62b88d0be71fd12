/*
 * Holds the parts of the single-value parameters that need more than a line: copying their text,
 * converting a real to an int or a bool, and handing out interfaces by id. Each newInterface tries
 * its own ids first and leaves the rest to PluginBase.
 */
#include "sdk/params/params.h"

#include <cmath>
#include <cstring>

namespace NUtils {

void OwnedText::set(const char* text) {
  if (!text) {
    chars.reset();
    return;
  }
  const size_t size = std::strlen(text) + 1;
  // The copy is complete before the old buffer goes, so text may point into the current one.
  auto copy = std::make_unique<char[]>(size);
  std::memcpy(copy.get(), text, size);
  chars = std::move(copy);
}

// The casts matter: each base can lie at its own address inside the object.
PluginInterface* DefIntParam::newInterface(InterfaceID id) {
  if (id == EXT_TEXTURE_INT) return static_cast<TextureIntInterface*>(this);
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefRealParam::newInterface(InterfaceID id) {
  if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
  return PluginBase::newInterface(id);
}

int DefRealParam::getInt(int, double) {
  // Converting NaN or a value outside the int range is undefined in C++, so these cases are
  // settled before the cast, which drops the fraction: -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// Any value not within 1e-12 of zero is true: 0.5 gives 1 here though getInt gives 0.
int DefRealParam::getBool(int, double) { return std::fabs(value) < 1e-12 ? 0 : 1; }

PluginInterface* DefColorParam::newInterface(InterfaceID id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefAColorParam::newInterface(InterfaceID id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  if (id == EXT_TEXTURE) return static_cast<TextureInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefTransformParam::newInterface(InterfaceID id) {
  if (id == EXT_TEXTURE_TRANSFORM) return static_cast<TextureTransformInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefStringParam::newInterface(InterfaceID id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginInterface* DefPluginParam::newInterface(InterfaceID id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

}  // namespace NUtils
