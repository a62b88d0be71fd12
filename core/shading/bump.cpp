#include "core/shading/bump.h"

#include "core/context.h"
#include "core/textures.h"

namespace NUtils {

namespace {
Vector tangential(const NyraContext& rc, const Vector& g, float mult) {
  const Vector n = rc.normal;
  const Vector t = g - n * float(dot(g, n));
  return t * (mult == 0.0f ? 1.0f : mult);
}
}  // namespace

Vector getAutoBump(const NyraContext& rc, TextureInterface* tex, float mult) {
  if (!tex) return Vector(0.0f, 0.0f, 0.0f);
  return tangential(rc, tex->getColorBumpGradient(rc), mult);
}

Vector getAutoBump(const NyraContext& rc, TextureFloatInterface* tex, float mult) {
  if (!tex) return Vector(0.0f, 0.0f, 0.0f);
  return tangential(rc, tex->getFloatBumpGradient(rc), mult);
}

}  // namespace NUtils
