// MtlMayaRamp: a surface whose colour, transparency, incandescence, highlight, environment,
// roll-off and reflectivity are ramps looked up by the lighting or viewing geometry, read at every
// frame begin; its BRDFs are pooled per render thread from render begin to render end.
#include <algorithm>
#include <cmath>

#include "core/renderer.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/invalid_color.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/materials/mtlramp/mtlramp.h"

namespace nyra_MtlRamp {

namespace {

// The three list parameters of a ramp and the descriptions of the first two.
struct RampNames {
  const char* positions;
  const char* positionsText;
  const char* values;
  const char* valuesText;
  // Has no text beside it because rampRows gives the same description to each ramp's
  // interpolations.
  const char* interpolations;
};

// Colour, transparency, incandescence, specular and environment.
constexpr RampNames kColorRamps[5] = {
    {"color_positions", "positions of the color ramp", "color_colors", "colors of the color ramp",
     "color_interpolations"},
    {"transp_positions", "positions of the transparency ramp", "transp_colors", "colors of the transparency ramp",
     "transp_interpolations"},
    {"incan_positions", "positions of the incandescence ramp", "incan_colors", "colors of the incandescence ramp",
     "incan_interpolations"},
    {"specular_positions", "positions of the specular ramp", "specular_colors", "colors of the specular ramp",
     "specular_interpolations"},
    {"environm_positions", "positions of the environment ramp", "environm_colors", "colors of the environment ramp",
     "environm_interpolations"},
};
// Specular roll-off and reflectivity.
constexpr RampNames kFloatRamps[2] = {
    {"specularRollOff_positions", "positions of the specular roll off ramp", "specularRollOff_values",
     "values of the specular roll off ramp", "specularRollOff_interpolations"},
    {"reflectivity_positions", "positions of the reflectivity ramp", "reflectivity_values",
     "values of the reflectivity ramp", "reflectivity_interpolations"},
};

// A ramp's three rows: positions, values (colour or float textures) and interpolations, read at
// frame begin rather than bound.
template <class T>
void rampRows(ParamTable<T>& p, const RampNames& r, bool colors) {
  p.addParamFloat(r.positions, nullptr, 0.5f, -1, r.positionsText);
  // The row type must suit the key filler used in frameBegin: texture rows are read as colours,
  // float texture rows as floats.
  if (colors)
    p.addParamTexture(r.values, nullptr, 0, r.valuesText);
  else
    p.addParamTextureFloat(r.values, nullptr, 0, r.valuesText);
  p.addParamInt(r.interpolations, nullptr, 0, -1, "0: none, 1: linear, 2: smooth, 3: spline");
}

// A ramp's keys from its three list parameters at time t: as many as the shortest list has, none
// for a missing parameter or one that is not a list.
template <class Ramp, class Fill>
void loadRamp(NyraParameterList* list, const RampNames& names, double t, Ramp& ramp, Fill fill) {
  NyraPluginParameter* p = list ? list->getParam(names.positions) : nullptr;
  NyraPluginParameter* v = list ? list->getParam(names.values) : nullptr;
  NyraPluginParameter* k = list ? list->getParam(names.interpolations) : nullptr;
  // Four positions, four colours and three interpolations give three keys. A missing parameter
  // counts as 0, which also keeps the loop from touching a null pointer.
  const int n = std::min({p ? p->getCount(t) : 0, v ? v->getCount(t) : 0, k ? k->getCount(t) : 0});
  // Keys kept from the previous frame are not cleared, so the loop and fill together have to write
  // every member of a key.
  ramp.resize(n);
  for (int i = 0; i < n; ++i) {
    auto& key = ramp[i];
    fill(key, v, i);
    key.position = p->getFloat(i, t);
    key.interpolation = k->getInt(i, t);
  }
  // lookup walks the keys in ascending order, so this must follow the reading of the positions.
  // Whole keys are swapped, so each value and interpolation stays with its position.
  ramp.sort();
}

}  // namespace

// The material and the maker of its own samplers. frameBegin reads the ramps, newBSDF evaluates
// the scalar textures at a point and hands both to a pooled MayaRampBRDF, and shade drives that
// sampler, or a bump plugin's, through lights and traced rays. Pools exist only between
// renderBegin and renderEnd, so no sampler can be made outside them.
class MtlRampPlugin : public NyraMaterial {
 public:
  static constexpr const char* typeName = "MtlMayaRamp";
  static constexpr PluginID pluginID = 2009111901;
  static constexpr InterfaceID mainInterface = EXT_MATERIAL;

  using T = MtlRampPlugin;
  static void parameters(ParamTable<T>& p) {
    rampRows(p, kColorRamps[0], true);
    p.addParamInt("color_input", &T::colorInput, 0, -1,
                  "0: light angle, 1: facing angle, 2: brightness, 3: normalized brightness");
    // Starts at 1 because the colour ramp was added above, with its input mode next to it.
    for (int i = 1; i < 5; ++i) rampRows(p, kColorRamps[i], true);
    for (const RampNames& r : kFloatRamps) rampRows(p, r, false);
    p.addParamTexture("ambient_tex", &T::ambientTex, 0, "ambient texture");
    p.addParamTextureFloat("eccentricity_tex", &T::eccentricityTex, 0, "eccentricity float texture");
    p.addParamTextureFloat("specularity_tex", &T::specularityTex, 0, "specularity float texture");
    p.addParamTextureFloat("diffuse_tex", &T::diffuseTex, 0, "diffuse float texture");
    p.addParamTextureFloat("fscatter_tex", &T::scatterTex, 0, "forward scatter float texture");
    p.addParamInt("reflection_limit", &T::reflectionLimit, 0, -1, "reflection limit");
    p.addParamBool("refractions", &T::refractions, false, -1);
    p.addParamFloat("ior", &T::ior, 1.55f, -1,
                    "IOR for the material; this is ignored if the surface has a volume shader (the volume IOR is "
                    "used).");
    p.addParamInt("refraction_limit", &T::refractionLimit, -1, -1, "The maximum refraction bounces");
    p.addParamPlugin("volume", &T::volumePlugin, EXT_VOLUMETRIC, -1);
    p.addParamPlugin("bump_brdf", &T::bumpPlugin, EXT_BSDF, -1, "bump BRDF");
  }

  explicit MtlRampPlugin(NyraPluginDesc* desc) : NyraMaterial(desc) { bindParameters(this); }
  // Covers a plugin destroyed without a renderEnd.
  ~MtlRampPlugin() override { pools.free(); }

  void renderBegin(NyraRenderer* renderer) override {
    // Drops pools left by a render that did not reach renderEnd before making new ones for the
    // current thread count.
    pools.free();
    pools.init(getRenderThreadCount(renderer));
  }
  void renderEnd(NyraRenderer*) override { pools.free(); }

  void frameBegin(NyraRenderer* renderer) override {
    NyraMaterial::frameBegin(renderer);
    volume = volumePlugin ? static_cast<VolumetricInterface*>(volumePlugin->newInterface(EXT_VOLUMETRIC)) : nullptr;
    // Only these three modes are set; the transparency, incandescence, environment and
    // reflectivity ramps keep MayaRamp's default, the facing angle.
    color.inputMode = colorInput;
    specular.inputMode = rampHalfAngle;
    rollOff.inputMode = rampHalfAngle;
    // The ramp lists are sampled at this one time, so their positions and plain values hold for
    // the whole frame; textures on keys are still evaluated at each point.
    const double t = renderer ? renderer->getFrameData().t : 0.0;
    auto colorKey = [t](MayaColorRampKey& key, NyraPluginParameter* v, int i) {
      PluginBase* object = v->getObject(i, t);
      key.texture = object ? static_cast<TextureInterface*>(object->newInterface(EXT_TEXTURE)) : nullptr;
      // Read even when a texture is present; valueOf prefers the texture and leaves this unused.
      key.color = v->getAColor(i, t);
    };
    auto floatKey = [t](MayaFloatRampKey& key, NyraPluginParameter* v, int i) {
      PluginBase* object = v->getObject(i, t);
      key.texture = object ? static_cast<TextureFloatInterface*>(object->newInterface(EXT_TEXTURE_FLOAT)) : nullptr;
      key.value = v->getFloat(i, t);
    };
    // Must keep the order of kColorRamps, since the loop pairs the two arrays by index.
    MayaColorRamp* colorRamps[5] = {&color, &transparency, &incandescence, &specular, &environment};
    for (int i = 0; i < 5; ++i) loadRamp(paramList, kColorRamps[i], t, *colorRamps[i], colorKey);
    // Index 0 of kFloatRamps is the roll-off and index 1 the reflectivity.
    loadRamp(paramList, kFloatRamps[0], t, rollOff, floatKey);
    loadRamp(paramList, kFloatRamps[1], t, reflectivity, floatKey);
    guard.frameBegin(renderer);
  }

  BSDFSampler* newBSDF(const NyraContext& rc, int) override {
    // Picked by the context's thread index. Without a pool for it the result is null, which shade
    // accepts.
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (!pool) return nullptr;
    Element* e = pool->take();
    MayaRampBRDF::Inputs in;
    const float diffuse = diffuseTex ? diffuseTex->getTexFloat(rc) : 1.0f;
    const float scatter = scatterTex ? scatterTex->getTexFloat(rc) : 0.0f;
    // The sampler borrows pointers to the plugin's ramps, so they must not be reloaded while a
    // sampler is in use.
    in.color = &color;
    // Forward scatter takes its share out of the diffuse: diffuse 0.8 with scatter 0.25 leaves
    // 0.6.
    in.diffuse = diffuse - diffuse * scatter;
    // Black by default, so the ambient term in traceForward vanishes without a texture.
    in.ambient = ambientTex ? ambientTex->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
    in.specular = &specular;
    in.rollOff = &rollOff;
    in.eccentricity = eccentricityTex ? eccentricityTex->getTexFloat(rc) : 0.5f;
    in.specularity = specularityTex ? specularityTex->getTexFloat(rc) : 1.0f;
    in.refractions = refractions;
    in.refractionLimit = refractionLimit;
    in.ior = ior;
    in.volume = volume;
    in.incandescence = &incandescence;
    in.transparency = &transparency;
    in.environment = &environment;
    in.reflectivity = &reflectivity;
    in.reflectionLimit = reflectionLimit;
    // The element may have served another point, and init overwrites that state, the summed
    // brightness included.
    e->init(rc, in);
    // MayaRampBRDF has two bases, so this pointer can differ from e; deleteBSDF has to cast back
    // through MayaRampBRDF to find the element.
    return static_cast<BSDFSampler*>(e);
  }
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (!sampler) return;
    // The context must carry the same thread index as in newBSDF, or the element would go to
    // another thread's pool.
    if (BlockPool<Element>* pool = pools.get(rc.threadIndex))
      pool->giveBack(static_cast<Element*>(static_cast<MayaRampBRDF*>(sampler)));
  }

  void shade(NyraContext& rc) override {
    // A bump plugin replaces this material as the source of the sampler and may in turn give none.
    BSDFInterface* bsdf = bumpPlugin ? static_cast<BSDFInterface*>(bumpPlugin->newInterface(EXT_BSDF))
                                     : static_cast<BSDFInterface*>(this);
    BSDFSampler* sampler = bsdf ? bsdf->newBSDF(rc, 1) : nullptr;
    if (sampler) {
      ShadeResult& r = rc.result;
      // Stored before evalLight because MayaRampBRDF::eval scales the light colours by
      // rc.result.transparency.
      const Color t = sampler->getBSDFTransparency(rc);
      r.transparency = r.alphaTransparency = t;
      r.alpha = Color(std::max(0.0f, 1.0f - t.r), std::max(0.0f, 1.0f - t.g), std::max(0.0f, 1.0f - t.b));
      // Shadow rays get the transparency and alpha set above and a black colour, with no lights
      // evaluated and no further rays traced.
      if (rc.rayFlags & rayFlagShadow) {
        r.color = Color(0.0f, 0.0f, 0.0f);
      } else {
        // The lights first: the brightness the forward trace reads is then complete.
        const Color lit = rc.evalLight(sampler);
        sampler->traceBSDFForward(rc, 0);
        // Held aside until now because MayaRampBRDF::traceForward starts by setting the result
        // colour to black, which would wipe out a sum added earlier.
        r.color += lit;
        clampUnit(r.color);
      }
      // Returned to the interface that made it, which may be the bump plugin and not this
      // material.
      bsdf->deleteBSDF(rc, sampler);
    }
    // Runs for shadow rays too, and when no sampler was made.
    guard.check(rc.result.color, getName());
  }

  // Copied into the colour ramp at frame begin, so a change shows from the next frame. A value
  // outside the described modes makes the ramp input 0.
  int colorInput = 0;
  // Compared with the ray level, so at 0 even a camera ray at level 0 traces no reflection.
  int reflectionLimit = 0;
  int refractions = 0;
  // Used as it stands in both directions through the surface when there is no volume.
  float ior = 1.55f;
  // At -1 the test rayLevel < limit fails from level 0 on, so switching refractions on has no
  // effect until this is raised.
  int refractionLimit = -1;
  PluginBase* volumePlugin = nullptr;
  PluginBase* bumpPlugin = nullptr;
  TextureInterface* ambientTex = nullptr;
  // Without their textures, eccentricity falls back to 0.5, specularity and diffuse to 1, and
  // forward scatter to 0.
  TextureFloatInterface* eccentricityTex = nullptr;
  TextureFloatInterface* specularityTex = nullptr;
  TextureFloatInterface* diffuseTex = nullptr;
  TextureFloatInterface* scatterTex = nullptr;

 private:
  using Element = PoolElement<MayaRampBRDF>;

  // Each component into [0, 1], NaN to 0.
  static void clampUnit(Color& c) {
    // The comparison is false for NaN, so such a component takes the zero branch and does not
    // reach std::min.
    for (float* v : {&c.r, &c.g, &c.b}) *v = *v > 0.0f ? std::min(*v, 1.0f) : 0.0f;
  }

  // Rewritten in frameBegin and only read while shading, as the samplers of all threads share them
  // through const pointers.
  MayaColorRamp color, transparency, incandescence, specular, environment;
  MayaFloatRamp rollOff, reflectivity;
  // Taken from volumePlugin at each frame begin; null makes the samplers use ior.
  VolumetricInterface* volume = nullptr;
  PerThreadPools<Element> pools;
  InvalidColorGuard guard;
};

}  // namespace nyra_MtlRamp

NYRA_PLUGIN_LIBRARY(nyra_MtlRamp::MtlRampPlugin, "Ramp material for Maya")
