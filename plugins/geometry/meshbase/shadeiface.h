// The interfaces through which the core and the shading plug-ins ask a hit's shade data and shade
// instance about the surface and the object that was hit.
#pragma once

#include "core/mapped_surface.h"
#include "core/shading/interfaces.h"
#include "raytrees/boxes.h"
#include "sdk/interfaces/context.h"
#include "sdk/math/transform.h"
#include "sdk/plugman/plugin_base.h"

namespace NUtils {

constexpr InterfaceID EXT_SURFACE_INFO = 0x77790010;
constexpr InterfaceID EXT_CHAMFERED_EDGES = 0x77A104B3;
constexpr InterfaceID EXT_NORMAL_DERIVATIVES = 0x77CF40A1;
constexpr InterfaceID EXT_QUERY_SHADA_DATA = 0x0000BAD7832AA902ULL;
constexpr InterfaceID EXT_INVERT_MAPPING = 0x0000002007070102ULL;

// Something a hit can be shaded by.
class Shadeable : public PluginBase {
 public:
  virtual void shade(NyraContext& rc) = 0;
  virtual int reservedShadeOp() { return 0; }
};

// A shadeable object with a BSDF part through which the BSDF sampler is asked for.
class BSDFShadeable : public Shadeable, public BSDFInterface {
 public:
  PluginBase* getPlugin() override { return nullptr; }
  // Shading through the object's own BSDF part: the direct light and the traced light of the
  // sampler; nothing without one.
  void shade(NyraContext& rc) override;
};

class NyraShadeInstance : public PluginBase {};

class SurfaceInfoInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_SURFACE_INFO; }
  const char* getInterfaceName() override { return "EXT_SURFACE_INFO"; }
  virtual int getFaceMtlID(const NyraContext& rc) = 0;
  virtual int getFaceFlags(int arg) = 0;
  virtual int getFaceEdgeVisibility(const NyraContext&) { return 7; }
  // The information word a mesh keeps for the hit face (0 when it keeps none).
  virtual int getFaceInfoWord(const NyraContext&) { return 0; }
  virtual StaticBox& getObjectBBox(StaticBox& box) {
    for (int k = 0; k < 3; ++k) {
      box.pmin[k] = 0.0f;
      box.pmax[k] = 1.0f;
    }
    return box;
  }
};

class ChamferedEdgesInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_CHAMFERED_EDGES; }
  const char* getInterfaceName() override { return "EXT_CHAMFERED_EDGES"; }
  virtual void getChamferedNormal(Vector& result, const NyraContext& rc, float radius) = 0;
};

class NormalDerivativesInterface : public ShadePart {
 public:
  InterfaceID getInterfaceID() override { return EXT_NORMAL_DERIVATIVES; }
  const char* getInterfaceName() override { return "EXT_NORMAL_DERIVATIVES"; }
  virtual void getNormalDerivatives(const NyraContext& rc, Vector& d1, Vector& d2) = 0;
};

}  // namespace NUtils
