/*
 * Expresses the shading point and the world's axes in the object's space, then shifts and divides
 * each coordinate so that the object's bounding box becomes the unit cube.
 */
#include "plugins/textures/texmax/uvwgen_objbbox.h"

#include <cmath>

#include "core/renderer.h"
#include "plugins/geometry/meshbase/shadeiface.h"

namespace nyra_TexMax {

Transform UVWGenObjectBBox::getBaseTransform(const NyraContext& rc, bool& valid) {
  valid = true;
  Transform t(1);
  const Vector p = rc.point.toVector();
  PluginBase* instance = rc.isData.shadeInstance;
  if (auto* osi = instance ? static_cast<ObjectShadeInstance*>(instance->newInterface(EXT_OBJECT_SHADE_INSTANCE))
                           : nullptr) {
    // Column f[k] receives the image of world axis k, so component i of every column belongs to
    // box axis i below.
    const Vector axes[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
    for (int k = 0; k < 3; ++k) osi->worldToObjectVector(t.m.f[k], rc, axes[k]);
    osi->worldToObjectPoint(t.offs, rc, p);
  } else {
    // Without an object space, the world's: the frame renders in its scene space, the world less
    // its offset.
    const TracePoint o = rc.core ? rc.core->getFrameData().sceneOffset : TracePoint(0.0, 0.0, 0.0);
    t.offs = TracePoint(rc.point.x + o.x, rc.point.y + o.y, rc.point.z + o.z).toVector();
  }
  // The unit box stands when the hit data offers no surface info; it leaves the coordinates
  // unchanged.
  StaticBox box;
  for (int k = 0; k < 3; ++k) {
    box.pmin[k] = 0.0f;
    box.pmax[k] = 1.0f;
  }
  PluginBase* data = rc.hitShadeData();
  if (auto* info = data ? static_cast<SurfaceInfoInterface*>(data->newInterface(EXT_SURFACE_INFO)) : nullptr)
    info->getObjectBBox(box);
  for (int i = 0; i < 3; ++i) {
    const float size = box.pmax[i] - box.pmin[i];
    // A flat axis gets coordinate 0 and no change along it, as its size cannot be divided by.
    if (std::fabs(size) < 1e-12f) {
      for (int k = 0; k < 3; ++k) t.m.f[k][i] = 0.0f;
      t.offs[i] = 0.0f;
    } else {
      // In a box from 2 to 6, a coordinate of 3 becomes (3 - 2) / 4 = 0.25; the columns are
      // directions, so they are divided but not shifted.
      t.offs[i] = (t.offs[i] - box.pmin[i]) / size;
      for (int k = 0; k < 3; ++k) t.m.f[k][i] /= size;
    }
  }
  return t;
}

}  // namespace nyra_TexMax
