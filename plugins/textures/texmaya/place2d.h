// UVWGenMayaPlace2dTexture: the 2D texture placement over a mapping channel (or another uvw
// generator): coverage, frame translation and rotation, wrapping, repeat, offset, stagger, mirroring,
// uv rotation and uv noise, each value constant, animated over the motion-blur interval or driven
// by a float texture. Results are cached per render thread and shading point.
#pragma once

#include <vector>

#include "core/shading/interfaces.h"
#include "plugins/textures/base/noise.h"
#include "plugins/textures/base/thread_cache.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "plugins/textures/texmaya/utility_nodes.h"

namespace nyra_TexMaya {

// The twelve placement values, in parameter order.
struct Place2dParams {
  enum Index {
    coverageU, coverageV, translateFrameU, translateFrameV, rotateFrame, repeatU, repeatV, offsetU, offsetV,
    rotateUV, noiseU, noiseV, count
  };
  float value[count] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float& operator[](int i) { return value[i]; }
  float operator[](int i) const { return value[i]; }
};

// The parameter names of the twelve values; the float textures are these with "_tex".
extern const char* const kPlace2dNames[Place2dParams::count];

// The linear part of a placement: D in the row-vector convention (a uv row times D), without
// noise, translation, wrapping, stagger and mirroring.
struct Place2dFrame {
  float sinFrame = 0.0f, cosFrame = 1.0f, sinUV = 0.0f, cosUV = 1.0f;
  float D[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  static Place2dFrame from(const Place2dParams& p);
};

// The placement of one uv point: u and v, the base transform's w untouched; valid is cleared where
// the point falls outside the covered frame. noiseU and noiseV are the fractal noise values there.
void placeUV(const Place2dParams& p, const Place2dFrame& f, bool mirrorU, bool mirrorV, bool wrapU, bool wrapV,
             bool stagger, float noiseValueU, float noiseValueV, float& u, float& v, bool& valid);

// The largest motion-blur sample count the placement takes; a larger one is refused with a log
// line and one sample is used.
constexpr int kMaxPlace2dSamples = 1 << 16;

class UVWGenMayaPlace2dTexture : public NyraUVWGen, public RTTexInterface {
 public:
  static constexpr const char* typeName = "UVWGenMayaPlace2dTexture";
  static constexpr PluginID pluginID = 2008041904;
  static constexpr InterfaceID mainInterface = EXT_TEXTURE;

  static void parameters(ParamTable<UVWGenMayaPlace2dTexture>& p);
  explicit UVWGenMayaPlace2dTexture(NyraPluginDesc* desc);
  ~UVWGenMayaPlace2dTexture() override;

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_RTTEX) return static_cast<RTTexInterface*>(this);
    return NyraUVWGen::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }

  Vector getUVW(const NyraContext& rc, bool& valid) override;
  Vector getUVWDerivs(const NyraContext& rc, bool& valid) override;
  Transform getUVWTransform(const NyraContext& rc, bool& valid) override;
  int queryMapChannel(int request, MapChannelQuery* query, int value, float weight) override;

  int getRTTexSource(const char* output, const char* var, const char* kernel, ShaderSource& source,
                     OCLData& oclData) override;

  void renderBegin(NyraRenderer* renderer) override;
  void renderEnd(NyraRenderer* renderer) override;
  void frameBegin(NyraRenderer* renderer) override;
  void frameEnd(NyraRenderer* renderer) override;

  // The placement values for the context: the constants or the motion samples blended at the ray's
  // time, each connected float texture's value in place of its constant.
  Place2dParams paramsAt(const NyraContext& rc) const;
  // The fractal noise of the uv noise (z 0 for u, z the octave's frequency factor for v).
  float fractalNoise(float x, float y, bool forV) const;
  int sampleCount() const { return samples_n; }

  // Bound members.
  int uvw_channel = 1;
  TextureIntInterface* uvw_channel_tex = nullptr;
  PluginBase* uvwgen = nullptr;
  float coverage_u = 1.0f, coverage_v = 1.0f, translate_frame_u = 0.0f, translate_frame_v = 0.0f;
  float rotate_frame = 0.0f, repeat_u = 1.0f, repeat_v = 1.0f, offset_u = 0.0f, offset_v = 0.0f, rotate_uv = 0.0f;
  float noise_u = 0.0f, noise_v = 0.0f;
  TextureFloatInterface *coverage_u_tex = nullptr, *coverage_v_tex = nullptr, *translate_frame_u_tex = nullptr,
                        *translate_frame_v_tex = nullptr, *rotate_frame_tex = nullptr, *repeat_u_tex = nullptr,
                        *repeat_v_tex = nullptr, *offset_u_tex = nullptr, *offset_v_tex = nullptr,
                        *rotate_uv_tex = nullptr, *noise_u_tex = nullptr, *noise_v_tex = nullptr;
  int mirror_u = 0, mirror_v = 0, wrap_u = 1, wrap_v = 1, stagger = 0;
  int nsamples = 1;

 private:
  UVWGenInterface* source = nullptr;
  NoiseInterface* noise = nullptr;
  NoiseParams noiseParams;
  ThreadResultCaches<UVWTex::TransformEntry> caches;
  std::vector<Place2dParams> samples;
  int samples_n = 1;
  Place2dParams constants;
  Place2dFrame constantFrame;
  bool noTextures = true;
  // The textures the scene connected this frame (an animated constant disconnects its texture).
  TextureFloatInterface* active[Place2dParams::count] = {};
};

}  // namespace nyra_TexMaya
