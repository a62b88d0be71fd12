// The base of every texture looked up at uvw coordinates: the uvw point and footprint from the
// texture's uvw generator (or the hit point with 3D mapping), the placement of the valid sector
// (crop, or place with per-tile jitter), uv distortion by noise, and the bump gradient turned from
// uvw space into shading space.
#pragma once

#include "plugins/textures/base/common_texture.h"

namespace NUtils {

// Construction flags of MappedTexture (the same bits addMappedTextureParams takes): which of the
// optional parameters the type declares and binds.
constexpr int mappedTextureTile = 1;
constexpr int mappedTexture3DMapping = 2;
constexpr int mappedTextureWrap = 8;

class MappedTexture : public CommonTexture {
 public:
  MappedTexture(NyraPluginDesc* desc, int flags);

  // The common parameters, then those of the mapping; flags as the constructor's.
  template <class T>
  static void addMappedTextureParams(ParamTable<T>& p, int flags) {
    addCommonTextureParams(p);
    if (flags & mappedTextureTile)
      p.addParamInt("tile", &MappedTexture::tile, 1, -1, "0: not tiling; 1: tile in UV; 2: tile in U; 3: tile in V");
    if (flags & mappedTexture3DMapping) p.addParamBool("use_3d_mapping", &MappedTexture::use_3d_mapping, true, -1);
    if (flags & mappedTextureWrap) p.addParamBool("wrap", &MappedTexture::wrap, true, -1);
    p.addParamPlugin("uvwgen", &MappedTexture::uvwgen, EXT_UVWGEN, -1, "The uvw generator for the texture");
    p.addParamInt("placement_type", &MappedTexture::placement_type, 0, -1,
                  "The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 "
                  "-place");
    p.addParamFloat("u", &MappedTexture::u, 0.0f, -1, "U coordinate of the valid texture sector");
    p.addParamFloat("v", &MappedTexture::v, 0.0f, -1, "V coordinate of the valid texture sector");
    p.addParamFloat("w", &MappedTexture::w, 1.0f, -1, "Width of the valid texture sector");
    p.addParamFloat("h", &MappedTexture::h, 1.0f, -1, "Height of the valid texture sector");
    p.addParamFloat("jitter", &MappedTexture::jitter, 0.0f, -1, "Amount of random placement variation");
    p.addParamInt("tile_u", &MappedTexture::tile_u, 0, -1, "If true there is horizontal tiling");
    p.addParamInt("tile_v", &MappedTexture::tile_v, 0, -1, "If true there is vertical tiling");
    p.addParamInt("uv_noise_on", &MappedTexture::uv_noise_on, 0, -1, "If true the noise is enabled");
    p.addParamInt("uv_noise_animate", &MappedTexture::uv_noise_animate, 0, -1, "If true the noise is animated");
    p.addParamFloat("uv_noise_amount", &MappedTexture::uv_noise_amount, 1.0f, -1, "UV noise amount");
    p.addParamFloat("uv_noise_levels", &MappedTexture::uv_noise_levels, 1.0f, -1, "UV noise iterations");
    p.addParamFloat("uv_noise_size", &MappedTexture::uv_noise_size, 1.0f, -1, "UV noise size");
    p.addParamFloat("un_noise_phase", &MappedTexture::un_noise_phase, 0.0f, -1, "UV noise phase");
  }

  // What the concrete type computes in uvw space. Unless the type filters, its filtered lookup is
  // the plain one (footprint ignored); its bump gradient is by default bumpGradientByDifferences.
  virtual AColor evalUVW(const NyraContext& rc, const Vector& uvw) = 0;
  virtual AColor evalUVWFiltered(const NyraContext& rc, const Vector& uvw, const Vector&) { return evalUVW(rc, uvw); }
  virtual void evalUVWBounds(AColor& low, AColor& high) = 0;
  virtual Vector evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& duvw) {
    return bumpGradientByDifferences(rc, uvw, duvw);
  }

  AColor evalColor(const NyraContext& rc, bool& valid) override;
  void evalColorBounds(AColor& low, AColor& high) override { evalUVWBounds(low, high); }
  Vector evalBumpGradient(const NyraContext& rc, bool& valid) override;

  void frameBegin(NyraRenderer* renderer) override;

  // The placed (and distorted) uvw point of the shading point, its footprint and whether it is valid.
  void computeUVW(const NyraContext& rc, Vector& uvw, Vector& duvw, bool& valid);
  // The bump gradient by differences of the intensity one footprint step along u and along v.
  Vector bumpGradientByDifferences(const NyraContext& rc, const Vector& uvw, const Vector& duvw);

  int wrap = 1;
  int tile = 0;
  int use_3d_mapping = 0;
  PluginBase* uvwgen = nullptr;
  UVWGenInterface* generator = nullptr;
  float u = 0.0f, v = 0.0f, w = 1.0f, h = 1.0f;
  float jitter = 0.0f;
  int tile_u = 0, tile_v = 0;
  int placement_type = 0;
  int uv_noise_on = 0;
  int uv_noise_animate = 0;
  float uv_noise_size = 1.0f;
  float uv_noise_amount = 1.0f;
  float uv_noise_levels = 1.0f;
  float un_noise_phase = 0.0f;
  NoiseParams noiseParams;

 private:
  double uvNoiseSum(double coordinate, float phase) const;
};

}  // namespace NUtils
