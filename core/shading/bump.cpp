#include "core/shading/bump.h"

#include "core/context.h"
#include "core/textures.h"

namespace NUtils {

namespace {
// The callers lean the normal by N + N x b: b = t x N makes that N + t for a unit normal, so the
// normal leans along the gradient's tangential part t.
Vector autoBump(const NyraContext& rc, const Vector& g, float mult) {
  const Vector n = rc.normal;
  const Vector t = g - n * float(dot(g, n));
  return crossProduct(t, n) * (mult == 0.0f ? 1.0f : mult);
}
}  // namespace

Vector getAutoBump(const NyraContext& rc, TextureInterface* tex, float mult) {
  if (!tex) return Vector(0.0f, 0.0f, 0.0f);
  return autoBump(rc, tex->getColorBumpGradient(rc), mult);
}

Vector getAutoBump(const NyraContext& rc, TextureFloatInterface* tex, float mult) {
  if (!tex) return Vector(0.0f, 0.0f, 0.0f);
  return autoBump(rc, tex->getFloatBumpGradient(rc), mult);
}

}  // namespace NUtils
