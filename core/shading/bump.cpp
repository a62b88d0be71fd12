#include "core/shading/bump.h"

#include <cmath>

#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"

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

Vector getBumpVector(const Vector& a, const Vector& c) {
  const double ax = a.x, ay = a.y, az = a.z, cx = c.x, cy = c.y, cz = c.z;
  const double d = cx * ax + cy * ay + cz * az;
  const double scale = std::sqrt((ax * ax + ay * ay + az * az) * (cx * cx + cy * cy + cz * cz));
  if (!(std::fabs(d) > 1e-6 * scale)) return Vector(0.0f, 0.0f, 0.0f);
  return Vector(float((cy * az - cz * ay) / d), float((cz * ax - cx * az) / d), float((cx * ay - cy * ax) / d));
}

}  // namespace NUtils
