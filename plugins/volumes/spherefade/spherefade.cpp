// Shows only what lies inside a set of spheres: camera-ray hits outside every sphere take a flat
// empty colour, with a falloff band at each sphere's rim.
#include <algorithm>
#include <cmath>

#include "core/camera.h"
#include "core/records.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/volume_multi.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/context.h"

namespace nyra_spherefade {
using namespace NUtils;

constexpr InterfaceID EXT_SPHERE_FADE_GIZMO = 0x2010002018;

class SphereFadeGizmoInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SPHERE_FADE_GIZMO; }
  const char* getInterfaceName() override { return nullptr; }
  // The sphere's centre (the transform's offset) and its radius (not scaled by the transform).
  virtual void getCenter(double center[3]) = 0;
  virtual float getRadius() = 0;
};

class SphereFadeGizmo : public NyraPlugin, public SphereFadeGizmoInterface {
 public:
  static constexpr const char* typeName = "SphereFadeGizmo";
  static constexpr PluginID pluginID = 201004021;
  static constexpr InterfaceID mainInterface = EXT_SPHERE_FADE_GIZMO;

  using T = SphereFadeGizmo;
  static void parameters(ParamTable<T>& p) {
    p.addParamTransform("transform", &T::transform, 1, Transform(1));
    p.addParamFloat("radius", &T::radius, 1.0f);
  }
  explicit SphereFadeGizmo(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SPHERE_FADE_GIZMO) return static_cast<SphereFadeGizmoInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  void getCenter(double center[3]) override {
    center[0] = transform.offs.x;
    center[1] = transform.offs.y;
    center[2] = transform.offs.z;
  }
  float getRadius() override { return radius; }

  TraceTransform transform{Transform(1)};
  float radius = 1.0f;
};

class SphereFadeRenderSettings : public NyraRenderSettings, public NyraIntersectionShader, public VolumetricInterface {
 public:
  static constexpr const char* typeName = "SphereFade";
  static constexpr PluginID pluginID = 201004020;
  static constexpr InterfaceID mainInterface = EXT_RENDER_SETTINGS;

  using T = SphereFadeRenderSettings;
  static void parameters(ParamTable<T>& p) {
    p.addParamPlugin("gizmos", &T::gizmos, EXT_SPHERE_FADE_GIZMO, 0, "List of gizmos");
    p.addParamColor("empty_color", &T::emptyColor, Color(0.5f, 0.5f, 0.5f));
    p.addParamBool("affect_alpha", &T::affectAlpha, false);
    p.addParamFloat("falloff", &T::falloff, 0.2f);
  }
  explicit SphereFadeRenderSettings(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_VOLUMETRIC) return static_cast<VolumetricInterface*>(this);
    return NyraRenderSettings::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  // Installs the fade as the sequence's intersection shader, remembering the one it replaces. A
  // second call while the fade is installed keeps what the first remembered.
  void writeSettings(NyraSequenceData* sequence) override {
    if (!sequence) return;
    NyraIntersectionShader* self = this;
    if (sequence->intersectionShader == self) return;
    previous = sequence->intersectionShader;
    sequence->intersectionShader = self;
  }
  // Gives the sequence's slot back to the shader the fade replaced.
  void renderEnd(NyraRenderer* renderer) override {
    NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
    NyraIntersectionShader* self = this;
    if (sequence && sequence->intersectionShader == self) sequence->intersectionShader = previous;
    previous = nullptr;
  }

  void shade(NyraContext& rc) override {
    if (rc.rayLevel > 0) {
      shadeNormally(rc);
      return;
    }
    const float q = coverage(worldPoint(rc));
    const Color empty = emptyColorFor(rc);
    if (q < 0.001f) {
      // Only the surface's transparency: what it does not let through shows the empty colour.
      const int flags = rc.rayFlags;
      rc.rayFlags |= rayFlagShadow;
      rc.shadeSurface();
      rc.rayFlags = flags;
      rc.result.color = opacity(rc.result.transparency) * empty;
      if (affectAlpha) rc.result.alpha.makeZero();
      return;
    }
    shadeNormally(rc);
    const ShadeResult kept = rc.result;
    const Color qc(q, q, q);
    rc.result.color *= q;
    if (rc.channels) rc.channels->scale(qc, 1);
    rc.result.color += opacity(kept.transparency) * empty * (1.0f - q);
    rc.result.transparency = kept.transparency;
    rc.result.alpha = kept.alpha;
    rc.result.alphaTransparency = kept.alphaTransparency;
    if (affectAlpha) rc.result.alpha *= q;
  }

  // Camera rays that reach the fade as a volume see the empty colour.
  void sampleVolume(NyraContext& rc) override {
    if (rc.rayLevel > 0 || (rc.hitKind & 3)) return;
    rc.result.color = emptyColorFor(rc);
    rc.result.transparency.makeZero();
    if (affectAlpha) {
      rc.result.alpha.makeZero();
      rc.result.alphaTransparency.makeZero();
    }
  }
  float getIOR(const NyraContext&) override { return 1.0f; }
  float getMaxDensity(const NyraContext&) override { return 1.0f; }

  // How much of the point the spheres show: 1 inside a sphere's solid core, falling to 0 over the
  // falloff band at its rim; overlapping bands add up to at most 1. A falloff of 0 or below is a
  // hard rim.
  float coverage(const TracePoint& p) {
    float q = 0.0f;
    for (int i = 0; i < gizmos.count(); ++i) {
      PluginBase* object = gizmos[i];
      auto* gizmo = object ? static_cast<SphereFadeGizmoInterface*>(object->newInterface(EXT_SPHERE_FADE_GIZMO)) : nullptr;
      if (!gizmo) continue;
      double c[3];
      gizmo->getCenter(c);
      const float r = gizmo->getRadius();
      const float dx = float(p.x - c[0]), dy = float(p.y - c[1]), dz = float(p.z - c[2]);
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d > r) continue;
      if (!(falloff > 0.0f) || (1.0f - falloff) * r > d) return 1.0f;
      q += (1.0f - d / r) * (1.0f / falloff);
      if (q > 1.0f) return 1.0f;
    }
    return q;
  }

  NyraPluginList gizmos;
  Color emptyColor{0.5f, 0.5f, 0.5f};
  int affectAlpha = 0;
  float falloff = 0.2f;

 private:
  void shadeNormally(NyraContext& rc) {
    if (previous)
      previous->shade(rc);
    else
      rc.shadeSurface();
  }
  // The hit lies in the frame's scene space, the gizmos' centres in the world.
  static TracePoint worldPoint(const NyraContext& rc) {
    if (!rc.core) return rc.point;
    const TracePoint& o = rc.core->getFrameData().sceneOffset;
    return TracePoint(rc.point.x + o.x, rc.point.y + o.y, rc.point.z + o.z);
  }
  static Color opacity(const Color& t) {
    return Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
  }
  // The empty colour divided by the camera's colour multiplier, which the image is multiplied by
  // (a zero component of the multiplier gives 0).
  Color emptyColorFor(const NyraContext& rc) const {
    NyraSequenceData* sequence = rc.core ? rc.core->getSequenceData() : nullptr;
    if (!sequence || !sequence->renderCamera) return emptyColor;
    return divideByExposure(emptyColor, sequenceExposureColor(sequence));
  }

  NyraIntersectionShader* previous = nullptr;
};

}  // namespace nyra_spherefade

NYRA_LISTED_PLUGIN(SphereFadeDesc, nyra_spherefade::SphereFadeRenderSettings)
NYRA_LISTED_PLUGIN(SphereFadeGizmoDesc, nyra_spherefade::SphereFadeGizmo)
NYRA_PLUGIN_LIST_LIBRARY("SphereFade", "SphereFade plugin for Nyra")
