// TexSky: the sky's radiance for the direction of the ray that reaches it, an environment texture.
// It takes its parameters from a sun light that answers EXT_SUN when `sun` names one.
#pragma once

#include <memory>

#include "core/shading/shader_source.h"
#include "plugins/framework/plugin_library.h"
#include "plugins/framework/texture_plugin.h"
#include "plugins/volumes/sunsky/sky_data.h"
#include "sdk/interfaces/textures.h"

namespace nyra_sunsky {

// The eleven parameters the sky and the sun share, in their order. T holds the members the
// sky reads; the sun binds all of them.
template <class T>
void sharedParameters(ParamTable<T>& p) {
  p.addParamTransform("transform", &T::transform, 1, Transform(1));
  p.addParamTransform("target_transform", &T::target_transform, 1, Transform(1));
  p.addParamFloat("turbidity", &T::turbidity, 3.0f);
  p.addParamFloat("ozone", &T::ozone, 0.35f);
  p.addParamFloat("water_vapour", &T::water_vapour, 2.0f);
  p.addParamFloat("intensity_multiplier", &T::intensity_multiplier, 1.0f);
  p.addParamFloat("size_multiplier", &T::size_multiplier, 1.0f);
  p.addParamVector("up_vector", &T::up_vector, Vector(0.0f, 0.0f, 1.0f));
  p.addParamBool("invisible", &T::invisible, false);
  p.addParamFloat("horiz_illum", &T::horiz_illum, 25000.0f);
  p.addParamInt("sky_model", &T::sky_model, 0);
}

// The unit vector of v; v itself when it has no length.
Vector unitOrSelf(const Vector& v);
// The scene's photometric scale from the sequence's units (1 without them).
float photometricScaleOf(NyraRenderer* renderer);

class TexSky : public WithRTTex<NyraTexture> {
 public:
  static constexpr const char* typeName = "TexSky";
  static constexpr PluginID pluginID = 200603080;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;
  static void parameters(ParamTable<TexSky>& p) {
    sharedParameters(p);
    p.addParamPlugin("sun", &TexSky::sun, EXT_LIGHT, -1,
                     "If specified, all parameters are taken from the sun; otherwise, the sky parameters are used");
  }
  explicit TexSky(NyraPluginDesc* desc) : WithRTTex<NyraTexture>(desc) { bindParameters(this); }

  void frameBegin(NyraRenderer* renderer) override;
  AColor getTexColor(const NyraContext& rc) override;
  void getTexColorBounds(AColor& low, AColor& high) override;
  int getRTTexSource(const char* part, const char* result, const char* scope, ShaderSource& source,
                     OCLData& data) override;

  const SkyData* skyData() const { return sky.get(); }
  const SunSkyParams& block() const { return params; }

  TraceTransform transform, target_transform;
  float turbidity = 3.0f, ozone = 0.35f, water_vapour = 2.0f, intensity_multiplier = 1.0f, size_multiplier = 1.0f;
  Vector up_vector{0.0f, 0.0f, 1.0f};
  int invisible = 0;
  float horiz_illum = 25000.0f;
  int sky_model = 0;
  PluginBase* sun = nullptr;

 private:
  SunSkyParams params;
  NyraSunInterface* sunInterface = nullptr;
  std::unique_ptr<SkyData> sky;
};

}  // namespace nyra_sunsky
