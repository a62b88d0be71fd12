// UVWGenPlanarWorld: the uvw generator base over world positions; the base map is the identity
// with the shaded point in world space as its offset (on a surface with a reference mesh, the hit
// point on that mesh).
#include "core/mapped_surface.h"
#include "core/records.h"
#include "core/renderer.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "sdk/interfaces/context.h"

namespace nyra_UVWGenPlanarWorld {
using namespace NUtils;

class UVWGenPlanarWorld : public UVWGenBase {
 public:
  static constexpr const char* typeName = "UVWGenPlanarWorld";
  static constexpr PluginID pluginID = 2004110501;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<UVWGenPlanarWorld>& p) { addUVWGenParams(p, 1); }

  explicit UVWGenPlanarWorld(NyraPluginDesc* desc) : UVWGenBase(desc) { bindParameters(this); }

  Transform getBaseTransform(const NyraContext& rc, bool& valid) override {
    valid = true;
    Transform t(1);
    // The surfaces answer these on the shade instance; other shade data may answer them itself.
    PluginBase* const holders[2] = {rc.isData.shadeInstance, rc.isData.shadeData};
    for (PluginBase* h : holders)
      if (auto* ref = h ? static_cast<ReferencedSurface*>(h->newInterface(EXT_REFERENCED_SURFACE)) : nullptr) {
        ref->getReferencePoint(t.offs, rc);
        return t;
      }
    bool placed = false;
    for (PluginBase* h : holders)
      if (auto* si = h ? static_cast<DefaultNyraShadeInstance*>(h->newInterface(EXT_DEFAULT_SHADE_INSTANCE)) : nullptr) {
        si->getBasePoint(t.offs, rc, 1);
        placed = true;
        break;
      }
    if (!placed) t.offs = rc.point.toVector();
    const TracePoint o = rc.core ? rc.core->getFrameData().sceneOffset : TracePoint(0.0, 0.0, 0.0);
    t.offs = t.offs + Vector(float(o.x), float(o.y), float(o.z));
    return t;
  }
};

}  // namespace nyra_UVWGenPlanarWorld

NYRA_PLUGIN_LIBRARY(nyra_UVWGenPlanarWorld::UVWGenPlanarWorld, "Planar world UVWGen plugin for Nyra")
