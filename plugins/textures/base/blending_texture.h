// The bases of the textures that mix two colours by an amount: the type supplies the amount, the
// base picks or mixes "color1" (amount 0) and "color2" (amount 1), bounds them and differentiates
// the mix for bump. Blending_Texture is driven by uvw (a MappedTexture), Blending_Texture_3d by
// the shading context (a CommonTexture).
#pragma once

#include "plugins/textures/base/mapped_texture.h"

namespace NUtils {

// The colours an unset colour input stands for in a blend: opaque black for color1, opaque white
// for color2 (unlike the parameters' declared defaults).
inline AColor blendColor1Fallback() { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
inline AColor blendColor2Fallback() { return AColor(1.0f, 1.0f, 1.0f, 1.0f); }

// The two inputs of both forms, their bounds and the bump gradient of their mix.
struct BlendInputs {
  TextureInterface* color1 = nullptr;
  TextureInterface* color2 = nullptr;

  AColor mixColor(const NyraContext& rc, float a) const;
  void bounds(AColor& low, AColor& high) const;
  // (1 - a) g1 + a g2, plus dA (i2 - i1) where the amount has a gradient.
  Vector bumpGradient(const NyraContext& rc, float a, const Vector& dA) const;
  Vector mixedGradient(const NyraContext& rc, float a) const;
  Vector addAmountGradient(const NyraContext& rc, const Vector& mixed, const Vector& dA) const;
};

// The two colour rows every blending texture's table ends its base part with.
template <class T>
void addBlendColorParams(ParamTable<T>& p) {
  p.addParamTexture("color1", &BlendInputs::color1, AColor(1.0f, 1.0f, 1.0f, 1.0f), -1, "First color");
  p.addParamTexture("color2", &BlendInputs::color2, AColor(0.0f, 0.0f, 0.0f, 0.0f), -1, "Second color");
}

class Blending_Texture_3d : public CommonTexture, public BlendInputs {
 public:
  Blending_Texture_3d(NyraPluginDesc* desc, int flags) : CommonTexture(desc, flags) {}

  template <class T>
  static void addBlending3dTextureParams(ParamTable<T>& p) {
    addCommonTextureParams(p);
    addBlendColorParams(p);
  }

  // The amount at the context; clamp is true on entry and cleared where the amount may leave
  // [0, 1] unclamped.
  virtual float getBlendAmount(const NyraContext& rc, bool& clamp) = 0;
  // The amount's gradient in world space.
  virtual Vector getBlendAmountGradient(const NyraContext& rc) = 0;

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override { bounds(low, high); }
  Vector evalBumpGradient(const NyraContext& rc, bool& valid) override;

 private:
  float clampedAmount(const NyraContext& rc);
};

class Blending_Texture : public MappedTexture, public BlendInputs {
 public:
  Blending_Texture(NyraPluginDesc* desc, int flags) : MappedTexture(desc, flags) {}

  template <class T>
  static void addBlendingTextureParams(ParamTable<T>& p, int flags) {
    addMappedTextureParams(p, flags);
    addBlendColorParams(p);
  }

  // The amount at uvw with the filter step uvwStep; forGradient is 1 only from the forward
  // differences of getBlendAmountGradient.
  virtual float getBlendAmount(const Vector& uvw, const Vector& uvwStep, int forGradient) = 0;
  // The amount's gradient in uvw by forward differences one step along each axis.
  virtual Vector getBlendAmountGradient(const Vector& uvw, const Vector& uvwStep);

  AColor evalUVW(const NyraContext& rc, const Vector& uvw) override;
  AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector& uvwStep) override;
  void evalUVWBounds(AColor& low, AColor& high) override { bounds(low, high); }
  Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& uvwStep) override;

 private:
  AColor colorAt(const NyraContext& rc, float a) const;
};

}  // namespace NUtils
