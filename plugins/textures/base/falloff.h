// The falloff textures: color1 and color2 mixed by an amount from the angle between a chosen
// direction and the normal (towards/away, perpendicular/parallel, Fresnel, and with the angular
// blend the position of the angle in a range of degrees) or from the distance to the camera. The
// raw amount is published as the float output "blend_output"; "blend_input" can stand in for it.
// The shader text mixes the colour or bump results of the two inputs the same way. The texture
// libraries with a falloff type derive theirs from FalloffTexture.
#pragma once

#include "plugins/textures/base/blending_texture.h"

namespace NUtils {

// The parameters that decide the falloff value.
struct FalloffParams {
  int type = 0;
  int direction_type = 0;
  float fresnel_ior = 1.6f;
  float dist_near = 0.0f;
  float dist_far = 100.0f;
  Vector explicit_dir{0.0f, 0.0f, 1.0f};
  // The angular blend (type 5) and its range in degrees; without it type 5 is an unknown type.
  bool angular = false;
  float angle_start = 30.0f;
  float angle_stop = 75.0f;
};

// The direction of a falloff's direction type at the context (the zero vector where it has none).
Vector falloffDirection(const FalloffParams& p, const NyraContext& rc);
// The unpolarised reflectance of a dielectric of relative index n seen from d across normal N.
float fresnelFalloff(const Vector& d, const Vector& N, float n);
// The angle between the normal and the direction in degrees (90 where they are perpendicular).
float falloffAngle(const Vector& N, const Vector& d);
// The raw falloff value at the context.
float falloffValue(const FalloffParams& p, const NyraContext& rc);

// "blend_output": the raw value of its texture's parameters.
class TexFalloffFloat : public TextureFloatInterface {
 public:
  explicit TexFalloffFloat(const FalloffParams* params) : params(params) {}
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext& rc) override { return falloffValue(*params, rc); }
  void getTexFloatBounds(float& low, float& high) override;

 private:
  const FalloffParams* params;
};

class FalloffTexture : public WithRTTex<Blending_Texture_3d>, public FalloffParams {
 public:
  // The blending texture's parameters, then the falloff's; typeDescription is the description of
  // "type", and with angles the angular blend's range follows.
  template <class T>
  static void addFalloffParams(ParamTable<T>& p, const char* typeDescription, bool angles) {
    addBlending3dTextureParams(p);
    p.addParamInt("type", &FalloffParams::type, 0, -1, typeDescription);
    p.addParamInt("direction_type", &FalloffParams::direction_type, 0, -1,
                  "Direction type (0 - viewZ, 1 - viewX, 2 - viewY, 3 - explicit, 4 - localX, 5 - localY, 6 - "
                  "localZ, 7 - worldX, 8 - worldY, 9 - worldZ)");
    p.addParamFloat("fresnel_ior", &FalloffParams::fresnel_ior, 1.6f, -1, "IOR for the Fresnel falloff type");
    p.addParamBool("dist_extrapolate", &FalloffTexture::dist_extrapolate, false, -1,
                   "Extrapolate for the distance blend falloff type");
    p.addParamFloat("dist_near", &FalloffParams::dist_near, 0.0f, -1, "Near distance for the distance blend falloff type");
    p.addParamFloat("dist_far", &FalloffParams::dist_far, 100.0f, -1, "Far distance for the distance blend falloff type");
    p.addParamVector("explicit_dir", &FalloffParams::explicit_dir, Vector(0.0f, 0.0f, 1.0f), -1,
                     "Direction for the explicit direction type");
    p.addOutputParamTextureFloat("blend_output", &FalloffTexture::falloffFloat, "The blending amount, based on the parameters");
    p.addParamBool("use_blend_input", &FalloffTexture::use_blend_input, false, -1);
    p.addParamTextureFloat("blend_input", &FalloffTexture::blend_input, 0.5f, -1,
                           "If specified and use_blend_input is true, the final blending amount will be taken from "
                           "this texture");
    if (!angles) return;
    p.addParamFloat("angle_start", &FalloffParams::angle_start, 30.0f, -1, "Start angle, in degrees, for blend");
    p.addParamFloat("angle_stop", &FalloffParams::angle_stop, 75.0f, -1, "Stop angle, in degrees, for blend");
  }

  FalloffTexture(NyraPluginDesc* desc, bool angles) : WithRTTex<Blending_Texture_3d>(desc, 0) { angular = angles; }

  float getBlendAmount(const NyraContext& rc, bool& clamp) override;
  Vector getBlendAmountGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
  void frameBegin(NyraRenderer* renderer) override;
  int getRTTexSource(const char* output, const char* var, const char* sourceKind, ShaderSource& source,
                     OCLData& oclData) override;

  int dist_extrapolate = 0;
  int use_blend_input = 0;
  TexFalloffFloat falloffFloat{this};
  TextureFloatInterface* blend_input = nullptr;

 private:
  void writeFalloffSource(ShaderSource& source) const;
  // 1 where the generated code clamps: the type is not the distance blend, respectively the
  // distance blend does not extrapolate.
  int clampByType() const { return type != 4 ? 1 : 0; }
  int clampByExtrapolation() const { return dist_extrapolate ? 0 : 1; }
};

}  // namespace NUtils
