// nyra_texparticle: textures of the particle a ray hit, read through the hit shade instance's
// per-particle data. TexParticleSampler publishes eight colour and eight float attributes as its
// outputs; TexParticleDiffuse is the particle's diffuse colour. Elsewhere they give their fallbacks.
#include "core/mapped_surface.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "sdk/interfaces/context.h"

namespace nyra_texparticle {
using namespace NUtils;

// The hit particle's data, or null on anything that is not a particle.
inline NyraPerParticleDataInterface* particleData(const NyraContext& rc) {
  // There are two ways to end up with null: the hit has no shade instance, or the instance does
  // not offer the interface, in which case the null passes through the cast unchanged. The cast
  // relies on newInterface having been asked for this very ID. Callers must test the result before
  // use.
  PluginBase* instance = rc.isData.shadeInstance;
  return instance ? static_cast<NyraPerParticleDataInterface*>(instance->newInterface(EXT_NYRA_PER_PARTICLE_DATA))
                  : nullptr;
}

// A texture that is no plug-in of its own, which is why getPlugin returns null. Its instances are
// members of TexParticleSampler and live only as long as the sampler does. The attribute number
// given at construction is the sole difference between them.
class PerParticleOutputTexColor : public TextureInterface {
 public:
  explicit PerParticleOutputTexColor(int attribute) : attribute(attribute) {}
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext& rc) override {
    NyraPerParticleDataInterface* data = particleData(rc);
    if (!data) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Starts as black so that the colour is defined even if the call leaves it unwritten. The
    // value is passed on unclamped.
    Color c(0.0f, 0.0f, 0.0f);
    data->getColorAttribute(c, rc, attribute);
    return AColor(c, 1.0f);
  }
  // Both alpha bounds are 1 because getTexColor returns alpha 1 on a particle and off it.
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

 private:
  int attribute;
};

// The float counterpart of PerParticleOutputTexColor. Off a particle it gives 0, so opacityPP
// reads as fully transparent there.
class PerParticleOutputTexFloat : public TextureFloatInterface {
 public:
  explicit PerParticleOutputTexFloat(int attribute) : attribute(attribute) {}
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext& rc) override {
    NyraPerParticleDataInterface* data = particleData(rc);
    return data ? data->getFloatAttribute(rc, attribute) : 0.0f;
  }
  void getTexFloatBounds(float& low, float& high) override {
    low = 0.0f;
    high = 0.0f;
  }
  Vector getFloatBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }

 private:
  int attribute;
};

// The sampler is not a texture itself: its main interface is the plain plug-in one, and users
// fetch one of its outputs by name and connect that.
class TexParticleSampler : public NyraPlugin {
 public:
  static constexpr const char* typeName = "TexParticleSampler";
  static constexpr PluginID pluginID = 2010051401;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  // The names are what users look outputs up by, and the order of these calls is the order of the
  // parameter list, which the test compares entry by entry. Colour and float outputs need
  // different calls because they implement different interfaces.
  static void parameters(ParamTable<TexParticleSampler>& p) {
    using S = TexParticleSampler;
    p.addOutputParamTexture("rgbPP", &S::rgbPP, "Per-particle color.");
    p.addOutputParamTexture("incandescencePP", &S::incandescencePP, "Per-particle emission/incandescence.");
    p.addOutputParamTexture("acceleration", &S::acceleration, "Per-particle acceleration.");
    p.addOutputParamTexture("userVector1PP", &S::userVector1PP, "Per-particle user color 1.");
    p.addOutputParamTexture("userVector2PP", &S::userVector2PP, "Per-particle user color 2.");
    p.addOutputParamTexture("userVector3PP", &S::userVector3PP, "Per-particle user color 3.");
    p.addOutputParamTexture("userVector4PP", &S::userVector4PP, "Per-particle user color 4.");
    p.addOutputParamTexture("userVector5PP", &S::userVector5PP, "Per-particle user color 5.");
    p.addOutputParamTextureFloat("age", &S::age, "Per-particle age.");
    p.addOutputParamTextureFloat("lifespanPP", &S::lifespanPP, "Per-particle lifespan.");
    p.addOutputParamTextureFloat("opacityPP", &S::opacityPP, "Per-particle opacity.");
    p.addOutputParamTextureFloat("userScalar1PP", &S::userScalar1PP, "Per-particle user scalar 1.");
    p.addOutputParamTextureFloat("userScalar2PP", &S::userScalar2PP, "Per-particle user scalar 2.");
    p.addOutputParamTextureFloat("userScalar3PP", &S::userScalar3PP, "Per-particle user scalar 3.");
    p.addOutputParamTextureFloat("userScalar4PP", &S::userScalar4PP, "Per-particle user scalar 4.");
    p.addOutputParamTextureFloat("userScalar5PP", &S::userScalar5PP, "Per-particle user scalar 5.");
  }

  explicit TexParticleSampler(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }

  // Colour attribute numbers: the diffuse colour is 1, the acceleration 0; float attribute 3 is
  // not published.
  PerParticleOutputTexColor rgbPP{1}, incandescencePP{2}, acceleration{0}, userVector1PP{3}, userVector2PP{4},
      userVector3PP{5}, userVector4PP{6}, userVector5PP{7};
  // userScalarNPP reads float attribute N + 3, so userScalar5PP reads 8, whereas userVectorNPP
  // reads colour attribute N + 2. A wrong number here would silently publish another attribute
  // under the name.
  PerParticleOutputTexFloat age{0}, lifespanPP{1}, opacityPP{2}, userScalar1PP{4}, userScalar2PP{5},
      userScalar3PP{6}, userScalar4PP{7}, userScalar5PP{8};
};

// Unlike the sampler this is a texture in its own right, with no parameters and so no binding in
// its constructor. It asks for the particle colour directly and not by attribute number.
class TexParticleDiffuse : public NyraTexture {
 public:
  static constexpr const char* typeName = "TexParticleDiffuse";
  static constexpr PluginID pluginID = 2008062501;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<TexParticleDiffuse>&) {}

  explicit TexParticleDiffuse(NyraPluginDesc* desc) : NyraTexture(desc) {}

  AColor getTexColor(const NyraContext& rc) override {
    NyraPerParticleDataInterface* data = particleData(rc);
    // The alpha of 0 lets a user of the texture tell a miss from a black particle, which has alpha
    // 1. The sampler's colour outputs give opaque black in the same place.
    if (!data) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    Color c(0.0f, 0.0f, 0.0f);
    data->getParticleColor(c, rc);
    return AColor(c, 1.0f);
  }
  void getTexColorBounds(AColor& low, AColor& high) override {
    low = AColor(0.0f, 0.0f, 0.0f, 1.0f);
    high = AColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

}  // namespace nyra_texparticle

// The loaded library lists the two in the reverse of this order: the test finds TexParticleSampler
// at index 0 and TexParticleDiffuse at index 1.
NYRA_LISTED_PLUGIN(TexParticleDiffuseDesc, nyra_texparticle::TexParticleDiffuse)
NYRA_LISTED_PLUGIN(TexParticleSamplerDesc, nyra_texparticle::TexParticleSampler)
NYRA_PLUGIN_LIST_LIBRARY("MayaParticleTextures", "Textures for fetching Maya's per-particle attriubtes.")
