// The uvw generators of the XSI-style textures: a mapping channel (or another generator) with
// the XSI option of alternating tiles, and the environment projections of a ray direction.
#pragma once

#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/uvwgen_base.h"

namespace nyra_TexXSI {
using namespace NUtils;

// The XSI wrap rule of one coordinate; alternate mirrors every other tile.
float xsiWrap(float a, float coverage, int crop, int wrap, int wrapMode, bool alternate, bool& valid);

// Supplies a base transform and an axis wrap rule to UVWGenBase by overriding its hooks. A
// connected generator replaces the surface's channel as the source of coordinates.
class xsiUVWGenChannel : public UVWGenBase {
 public:
  static constexpr const char* typeName = "xsiUVWGenChannel";
  static constexpr PluginID pluginID = 2009041481;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  // The defaults here repeat the member initialisers below, so a changed default belongs in both
  // places.
  static void parameters(ParamTable<xsiUVWGenChannel>& p) {
    addUVWGenParams(p);
    p.addParamInt("uvw_channel", &xsiUVWGenChannel::uvw_channel, 1, -1);
    p.addParamPlugin("uvwgen", &xsiUVWGenChannel::uvwgen, EXT_UVWGEN, -1,
                     "Optional UVWGen from which the initial uvw coordinates will be taken, instead of the surface point");
    p.addParamInt("u_alternate", &xsiUVWGenChannel::u_alternate, 0, -1, "alternate image in u direction");
    p.addParamInt("v_alternate", &xsiUVWGenChannel::v_alternate, 0, -1, "alternate image in v direction");
  }

  explicit xsiUVWGenChannel(NyraPluginDesc* desc) : UVWGenBase(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  Transform getBaseTransform(const NyraContext& rc, bool& valid) override;
  float wrapAxis(int axis, float x, bool& valid) override;

  int uvw_channel = 1;
  PluginBase* uvwgen = nullptr;
  // Any non-zero value switches mirroring on; the third axis has no such switch.
  int u_alternate = 0;
  int v_alternate = 0;
  // Not a parameter: frameBegin derives it from uvwgen each frame and leaves it null without one.
  // It is borrowed and not deleted here.
  UVWGenInterface* source = nullptr;
};

// Maps the ray direction alone, so the position of the shaded point has no influence on the
// result. uvw_matrix acts first, then project applies uvw_transform and the chosen shape.
class xsiUVWGenEnvironment : public NyraUVWGen {
 public:
  static constexpr const char* typeName = "xsiUVWGenEnvironment";
  static constexpr PluginID pluginID = 2009061543;
  static constexpr InterfaceID mainInterface = EXT_UVWGEN;

  static void parameters(ParamTable<xsiUVWGenEnvironment>& p) {
    p.addParamMatrix("uvw_matrix", &xsiUVWGenEnvironment::uvw_matrix, Matrix(1), -1, "Transformation of the input directions");
    p.addParamTransform("uvw_transform", &xsiUVWGenEnvironment::uvw_transform, 0, Transform(1), -1,
                        "Transformation of the resulting UVW coordinates");
    p.addParamInt("mapping_type", &xsiUVWGenEnvironment::mapping_type, 1, -1,
                  "spherical(0), cylindrical(1), cubic strip(2), cubic cross sideways(3), cubic cross(4)");
  }

  explicit xsiUVWGenEnvironment(NyraPluginDesc* desc) : NyraUVWGen(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  Vector getUVW(const NyraContext& rc, bool& valid) override;
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override;
  // A direction projection is not one affine map of a point, so callers asking for a transform get
  // the identity, marked valid.
  Transform getUVWTransform(const NyraContext&, bool& valid) override {
    valid = true;
    return Transform(1);
  }

  // The projection of a direction in the generator's input space.
  Vector project(const Vector& d, bool& valid) const;

  Matrix uvw_matrix{1};
  // Used inside project before the shape is met: its matrix turns the direction and its offset
  // moves the ray's origin, so an offset can make cylinder and cube lookups miss.
  TraceTransform uvw_transform = TraceTransform(Transform(1));
  // Selects the branch in project; frameBegin rewrites values outside 0..5 to -1.
  int mapping_type = 1;
};

}  // namespace nyra_TexXSI
