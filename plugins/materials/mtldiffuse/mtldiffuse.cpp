// MtlDiffuse: a one-sided Lambert surface with a diffuse colour (optionally under a texture), a
// mirror reflection and a transparency, copying its colour and alpha into two render channels. It
// shades through a DiffuseBRDF on the stack and hands pooled ones out as its BSDF.
#include <algorithm>
#include <cstring>

#include "core/render_channels.h"
#include "core/renderer.h"
#include "core/shading/channels.h"
#include "core/shading/shader_source.h"
#include "core/shading/services.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/brdfbases/reflective_source.h"
#include "plugins/materials/brdfbases/shading_maths.h"
#include "plugins/materials/brdfbases/texture_blend.h"

namespace NUtils {

// The material's BRDF: Lambert light in its colour, the diffuse bounce, and a mirror ray in its
// reflection colour. Opaque; its BSDF answers the front side only.
class DiffuseBRDF : public BRDFSampler, public BSDFSampler {
 public:
  void init(const NyraContext& rc, const Color& diffuse, const Color& mirror) {
    color = diffuse;
    reflection = mirror;
    normal = rc.normal;
    gathering = rc.services && rc.services->lightManager ? rc.services->lightManager->isGatheringPoint(rc) : 0;
  }

  Color getDiffuseColor(Color& lightMult) override {
    const Color r = color * lightMult;
    lightMult = Color(0.0f, 0.0f, 0.0f);
    return r;
  }
  Color getLightMult(Color& lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(const NyraContext&, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override {
    Color r(0.0f, 0.0f, 0.0f);
    if (flags & 1) {
      float c = std::max(0.0f, float(dot(dir, normal)));
      if (gathering) c = misWeighted(c * 2.0f, probLight) * 0.5f;
      r = lightColor * color * c;
    }
    lightColor = origLightColor = Color(0.0f, 0.0f, 0.0f);
    return r;
  }
  // The diffuse light, then (unlike the shading call, which traces its own) the mirror ray, so
  // that a wrapping material that shades this BRDF keeps the reflection.
  void traceForward(NyraContext& rc, int doDiffuse) override {
    ShadeResult& r = rc.result;
    r.color = doDiffuse ? color * rc.evalDiffuseFor(color) : Color(0.0f, 0.0f, 0.0f);
    r.transparency = r.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
    r.alpha = Color(1.0f, 1.0f, 1.0f);
    BRDFSampler::traceForward(rc, doDiffuse);
  }
  NyraContext* getNewContext(const NyraContext& rc, int&, int) override {
    if ((double(reflection.r) + reflection.g + reflection.b) / 3.0 < 1e-10) return nullptr;
    return rc.newSpawnContext(1, reflection, 0x8002, -rc.dir);
  }
  float setupContext(const NyraContext& rc, NyraContext& nrc, float, int) override {
    const Vector r = mirrorReflection(rc.dir, rc.normal, rc.gnormal);
    setReflectDerivs(rc, nrc, r, 0, 1e18f);
    nrc.setRay(rc.point, r, rc.services ? rc.services->rayBias : 1e-4, 1e18);
    return 1.0f;
  }

  BRDFSampler* getBRDF(BSDFSide side) override { return side == bsdfSideFront ? this : nullptr; }
  NyraVolume* getVolume(const NyraContext&) override { return nullptr; }

  Color color{0.0f, 0.0f, 0.0f};
  Color reflection{0.0f, 0.0f, 0.0f};
  // The shading normal it was built under: a wrapping material's bent normal lights it.
  Vector normal{0.0f, 0.0f, 1.0f};
  int gathering = 0;
};

}  // namespace NUtils

namespace nyra_MtlDiffuse {

using namespace NUtils;

namespace {

Color opacityOf(const Color& t) {
  return Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
}

float meanOf(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

}  // namespace

class MtlDiffuse : public NyraMaterial, public RTMtlInterface {
 public:
  static constexpr const char* typeName = "MtlDiffuse";
  static constexpr PluginID pluginID = 2004101502;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlDiffuse;
  static void parameters(ParamTable<T>& p) {
    p.addParamColor("diffuse", &T::diffuse, Color(0.5f, 0.5f, 0.5f), -1);
    p.addParamTexture("diffuse_tex", &T::diffuseTex, -1);
    p.addParamFloat("diffuse_tex_mult", &T::diffuseTexMult, 1.0f, -1);
    p.addParamColor("reflection", &T::reflection, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamColor("transparency", &T::transparency, Color(0.0f, 0.0f, 0.0f), -1);
    p.addParamPlugin("render_channel_color", &T::colorChannelPlugin, EXT_RENDER_CHANNEL, -1);
    p.addParamPlugin("render_channel_alpha", &T::alphaChannelPlugin, EXT_RENDER_CHANNEL, -1);
  }

  explicit MtlDiffuse(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  ~MtlDiffuse() override { pools.free(); }

  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTMTL) return static_cast<RTMtlInterface*>(this);
    return NyraMaterial::newInterface(id);
  }

  void renderBegin(NyraRenderer* renderer) override {
    pools.free();
    pools.init(getRenderThreadCount(renderer));
  }
  void renderEnd(NyraRenderer*) override { pools.free(); }
  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    colorChannel = channelIndex(colorChannelPlugin);
    alphaChannel = channelIndex(alphaChannelPlugin);
  }

  void shade(NyraContext& rc) override {
    const Color O = opacityOf(transparency);
    ShadeResult& r = rc.result;
    if ((rc.rayFlags & rayFlagShadow) || rc.backSide) {
      r.color = Color(0.0f, 0.0f, 0.0f);
      r.transparency = r.alphaTransparency = transparency;
      r.alpha = O;
      if (!(rc.rayFlags & rayFlagShadow)) traceThrough(rc, transparency);
      storeChannels(rc);
      return;
    }
    const Color R = reflection * O;
    DiffuseBRDF brdf;
    brdf.init(rc, diffuseAt(rc) * std::max(0.0f, 1.0f - meanOf(R)) * O, reflection);
    const Color L = rc.evalLight(&brdf);
    const Color G = rc.evalDiffuseFor(brdf.color);
    r.color = brdf.color * G + L;
    r.transparency = r.alphaTransparency = transparency;
    r.alpha = O;
    const ShadingServices* s = rc.services;
    const Color w = reflection * rc.rayWeight;
    if (s && rc.rayLevel < s->maxRayLevel && (!(rc.rayFlags & rayFlagGI) || s->mtl.reflectCaustics) &&
        w.r * w.r + w.g * w.g + w.b * w.b >= 1e-6f) {
      const Vector dir = mirrorReflection(rc.dir, rc.normal, rc.gnormal);
      // One level deeper, so that facing mirrors end at the depth limit.
      if (NyraContext* child = rc.newSpawnContext(1, R, 0x8002, dir)) {
        setReflectDerivs(rc, *child, dir, 0, 1e18f);
        child->rayProb = 1e18f;
        child->setRay(rc.point, dir, s->rayBias, 1e18);
        r.color += R * child->traceCurrentRay();
        child->releaseContext();
      }
    }
    traceThrough(rc, transparency);
    storeChannels(rc);
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (!pool) return nullptr;
    Element* e = pool->take();
    e->init(rc, diffuseAt(rc) * std::max(0.0f, 1.0f - meanOf(reflection)), reflection);
    return static_cast<BSDFSampler*>(e);
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (!sampler) return;
    if (BlockPool<Element>* pool = pools.get(rc.threadIndex))
      pool->giveBack(static_cast<Element*>(static_cast<DiffuseBRDF*>(sampler)));
  }

  int getRTMtlFlags() override { return 0; }
  void updateRTMtl(void*) override {}
  int getRTMtlSource(const char* part, const char* var, const char* scope, ShaderSource& s, OCLData& ocl) override;

  Color diffuse{0.5f, 0.5f, 0.5f};
  Color reflection{0.0f, 0.0f, 0.0f};
  Color transparency{0.0f, 0.0f, 0.0f};
  TextureInterface* diffuseTex = nullptr;
  float diffuseTexMult = 1.0f;
  PluginBase* colorChannelPlugin = nullptr;
  PluginBase* alphaChannelPlugin = nullptr;
  int colorChannel = -1;
  int alphaChannel = -1;

 private:
  using Element = PoolElement<DiffuseBRDF>;

  static int channelIndex(PluginBase* plugin) {
    auto* ch = plugin ? static_cast<RenderChannelInterface*>(plugin->newInterface(EXT_RENDER_CHANNEL)) : nullptr;
    return ch ? ch->getChannelIndex() : -1;
  }
  // The diffuse colour under its texture (looked up with the path weight scaled by the multiplier).
  Color diffuseAt(const NyraContext& rc) const {
    return blendTextureColor(rc, diffuse, diffuseTex, diffuseTexMult, false);
  }
  void storeChannels(NyraContext& rc) const {
    if (!rc.channels) return;
    // The channels are named by their index in the output-channel table, whatever their alias.
    rc.channels->storeAt(colorChannel, rc.result.color);
    rc.channels->storeAt(alphaChannel, rc.result.alpha);
  }

  PerThreadPools<Element> pools;
};

int MtlDiffuse::getRTMtlSource(const char* part, const char* var, const char* scope, ShaderSource& s, OCLData& ocl) {
  const char* name = getName() ? getName() : "(null)";
  const int id = int(uint32_t(getInstanceID()));
  if (!var) var = "";
  const double r = diffuse.r, g = diffuse.g, b = diffuse.b;
  if (scope && std::strcmp(scope, "MaterialDescriptor") == 0) {
    s.append("diffuse\n");
    s.printf("color %f %f %f\n", r, g, b);
    if (RTTexInterface* rt = findRTTex(diffuseTex)) {
      rt->getRTTexSource("color", "", scope, s, ocl);
      s.printf("bitmap_mult %f\n", double(diffuseTexMult));
    }
    return 1;
  }
  if (!part) return 0;
  if (std::strcmp(part, "initBRDF") == 0) {
    s.printf("// Initialize BRDF for plugin %s\n", name);
    writeOneSidedSideSource(s, id);
    return 1;
  }
  if (std::strcmp(part, "evalBRDF") == 0) {
    s.printf("// evalBRDF for plugin %s\n", name);
    s.append("{\n");
    writeLambertSource(s, id);
    s.printf("  %s=(float4)( %f, %f, %f, 0.0f )*k*lightAmount;\n", var, r, g, b);
    s.append("}\n");
    return 1;
  }
  if (std::strcmp(part, "traceForward") == 0) {
    s.printf("// traceForward for plugin %s\n", name);
    s.append("  if (RAY_STATE_GI_DEPTH>=renderData->numGIBounces) {\n");
    s.printf("    %s=false;\n", var);
    s.append("  } else {\n");
    // The indentation stays raised after this text.
    s.indent(1);
    writeDiffuseRaySource(s, id, var);
    s.printf("    rayState->rayMultResult *= (float4)( %f, %f, %f, 0.0f );\n", r, g, b);
    s.printf("    %s=true;\n", var);
    s.append("  }\n");
    s.append("}\n");
    return 1;
  }
  return 0;
}

}  // namespace nyra_MtlDiffuse

NYRA_PLUGIN_LIBRARY(nyra_MtlDiffuse::MtlDiffuse, "Diffuse Material plugin for Nyra")
