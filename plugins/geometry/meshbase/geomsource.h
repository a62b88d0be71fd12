// The static-geometry-source side of a geometry plug-in: the interface through which a scene node
// asks for one instance of the geometry, and the primary-visibility query.
#pragma once

#include "core/shading/interfaces.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/math/transform.h"

namespace NUtils {

constexpr InterfaceID EXT_STATIC_GEOM_SOURCE = 0x77770003;
constexpr InterfaceID EXT_PRIMARY_VISIBILITY = 0x77B12D05;

class VolumetricInterface;
class NyraRenderer;
class NyraContext;

// One scene node's use of a geometry source, compiled every frame by the core: compileGeometry with
// the node's transforms at count ascending, evenly spaced sample times, then clearGeometry.
class NyraStaticGeometry : public PluginBase {
 public:
  virtual void compileGeometry(NyraRenderer* /*renderer*/, const TraceTransform* /*tms*/, const double* /*times*/,
                               int /*count*/) {}
  virtual int clearGeometry(NyraRenderer* renderer) = 0;
  virtual void setupInstance(MaterialInterface* /*material*/, BSDFInterface* /*bsdf*/, int /*nodeKey*/,
                             VolumetricInterface* /*volume*/, NyraPluginList* /*lights*/, int /*objectID*/) {}
  // The shade data and the shade instance of a hit at the context's ray time.
  virtual PluginBase* getShadeData(const NyraContext& /*rc*/) { return nullptr; }
  virtual PluginBase* getShadeInstance(const NyraContext& /*rc*/) { return nullptr; }
};

// "EXT_STATIC_GEOM_SOURCE".
class StaticGeomSourceInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_STATIC_GEOM_SOURCE; }
  const char* getInterfaceName() override { return "EXT_STATIC_GEOM_SOURCE"; }
  // The node's material, BSDF, key, volume, lights, base transform, object id, user-attribute text
  // and primary visibility.
  virtual NyraStaticGeometry* newInstance(MaterialInterface* material, BSDFInterface* bsdf, int nodeKey,
                                          VolumetricInterface* volume, NyraPluginList* lights,
                                          const TraceTransform& baseTransform, int objectID,
                                          const char* userAttributes, int primaryVisibility) = 0;
  virtual void deleteInstance(NyraStaticGeometry* instance) = 0;
};

// "EXT_PRIMARY_VISIBILITY": nonzero when hits of the geometry make G-buffer data.
class PrimaryVisibilityInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_PRIMARY_VISIBILITY; }
  const char* getInterfaceName() override { return "EXT_PRIMARY_VISIBILITY"; }
  virtual int getPrimaryVisibility() = 0;
};

// A renderer plug-in that is a static geometry source.
class NyraStaticGeomSource : public NyraPlugin, public StaticGeomSourceInterface {
 public:
  explicit NyraStaticGeomSource(NyraPluginDesc* desc) : NyraPlugin(desc) {}

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_STATIC_GEOM_SOURCE) return static_cast<StaticGeomSourceInterface*>(this);
    if (id == EXT_NYRA_PLUGIN) return static_cast<NyraPluginInterface*>(this);
    return PluginBase::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
};

}  // namespace NUtils
