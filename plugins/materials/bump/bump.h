// The bump module that BRDFBump and the car paint share: the bump vector of a texture read by one
// of seven map types, how a bump moves a context's shading normal and point, and BumpBRDFSampler,
// the pooled sampler that shades a base BSDF's sampler with the bump.
#pragma once

#include "core/shading/interfaces.h"
#include "core/shading/samplers.h"
#include "plugins/framework/bsdf_plugin.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/matrix.h"

namespace NUtils {

// How the bump texture is read (`map_type`); kind 7 applies no bump.
enum BumpMapType {
  bumpHeight = 0,          // a height map differentiated by the core
  bumpTangentNormal = 1,   // a normal map in the tangent space of a uvw generator
  bumpObjectNormal = 2,    // a normal map in object space
  bumpCameraNormal = 3,    // a normal map in camera space
  bumpWorldNormal = 4,     // a normal map in world space
  bumpTextureGradient = 5, // the texture's own bump gradient
  bumpExplicitNormal = 6,  // the texture colour is the normal
  bumpNone = 7,
};

// The parameter block the bump routine reads.
struct BumpParams {
  float mult = 0.0f;
  int bumpShadows = 0;
  int mapType = 0;
  BSDFInterface* base = nullptr;
  TextureInterface* texColor = nullptr;
  TextureFloatInterface* texFloat = nullptr;
  TextureFloatInterface* multTex = nullptr;
  PluginBase* normalUVWGen = nullptr;
  int mayaCompatible = 0;
  int computeBumpForShadows = 1;
  // Camera to world, for normal maps in camera space; the owner sets it at frame begin from the
  // frame's camera transform.
  Matrix cameraRotation{Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
};

// The parameters of a bump plug-in as its table binds them, and the block they give the routine
// at frame begin: the deprecated `bump_tex` replaces both textures by its colour and float parts,
// and normal maps in camera space take the frame's camera rotation.
struct BumpInputs {
  TextureInterface* bumpTexColor = nullptr;
  TextureFloatInterface* bumpTexFloat = nullptr;
  float bumpTexMult = 1.0f;
  TextureFloatInterface* bumpTexMultTex = nullptr;
  PluginBase* bumpTex = nullptr;
  int bumpShadows = 0;
  int mapType = 0;
  PluginBase* normalUVWGen = nullptr;
  int mayaCompatible = 0;
  int computeBumpForShadows = 1;

  BumpParams frameParams(BSDFInterface* base, NyraRenderer* renderer) const;
};

// The rows of the bump textures and their amount, which every bump plug-in's table has after its
// base (T derives from BumpInputs).
template <class T>
void bumpTextureParameters(ParamTable<T>& p) {
  p.addParamTexture("bump_tex_color", &T::bumpTexColor, -1, "Bump texture");
  p.addParamTextureFloat("bump_tex_float", &T::bumpTexFloat, -1, "Bump texture");
  p.addParamFloat("bump_tex_mult", &T::bumpTexMult, 1.0f, -1, "Bump amount");
  p.addParamTextureFloat("bump_tex_mult_tex", &T::bumpTexMultTex, -1, "Bump amount texture");
}

// A bump applies with a texture and, for the height and gradient types, a multiplier of at least
// 1e-12 in magnitude; otherwise the base BSDF is used as it is.
bool bumpApplies(const BumpParams& p);

// The bump vector B and the offset O of the shading point at rc; 0 when no bump is to be applied
// (a shadow ray without `compute_bump_for_shadows`, a normal map type with only a float texture,
// an object-space map on a hit without an object shade instance). The flags of rc are changed
// around the uvw generator's call and restored.
int computeBump(const BumpParams& p, NyraContext& rc, Vector& B, Vector& O);

// N bent by the bump vector B as a height map bends it: N + N x B (the cross product in double),
// rescaled to |N|; N itself when that is not longer than 1e-6.
Vector bentNormal(const Vector& N, const Vector& B);

// Moves rc's shading normal (and, for kind 0, its point) by the bump of a sampler made on the side
// createdBackSide.
void applyBump(NyraContext& rc, int kind, const Vector& B, const Vector& O, int createdBackSide);

// The normal N in the screen frame of rc's differentials ("Bump Normal"): the coordinates of -N in
// the basis of the two differentials and the ray direction; (0, 0, 1) when the frame is degenerate.
Vector screenSpaceNormal(const NyraContext& rc, const Vector& N);

// The base BSDF's sampler with a bump: light and samples are the base BRDF's, its forward trace
// runs with the bumped normal and writes channel 131.
class BumpBRDFSampler : public BRDFSampler, public BSDFSampler {
 public:
  Color getDiffuseColor(Color& lightMult) override;
  Vector getDiffuseNormal(const NyraContext& rc) override;
  Color getLightMult(Color& lightMult) override;
  Color eval(const NyraContext& rc, const Vector& dir, Color& lightColor, Color& origLightColor, float probLight,
             int flags) override;
  void multiplyLight(float m) override;
  void lightFinished(int i) override;
  bool useIrradianceMap() override;
  bool lightsFarSide() override;
  void traceForward(NyraContext& rc, int doDiffuse) override;
  int getNumSamples(const NyraContext& rc, int doDiffuse) override;
  Color getTransparency(const NyraContext& rc) override;
  Color adjustLightColor(const NyraContext&, const Color& c) override { return c; }
  NyraContext* getNewContext(const NyraContext& rc, int& samplerID, int doDiffuse) override;
  float setupContext(const NyraContext& rc, NyraContext& nrc, float uc, int doDiffuse) override;
  RenderChannelsInfo* getRenderChannels() override { return nullptr; }
  int getNumSubBRDFs() override;
  BRDFSampler* getSubBRDF(int i, Color& weight) override;
  Color getSelfIllumination(const NyraContext&) override { return Color(0.0f, 0.0f, 0.0f); }

  BRDFSampler* getBRDF(BSDFSide side) override;
  NyraVolume* getVolume(const NyraContext& rc) override;

  Vector bump{0.0f, 0.0f, 0.0f};
  Vector offset{0.0f, 0.0f, 0.0f};
  int createdBackSide = 0;
  int kind = bumpNone;
  BRDFSampler* baseBRDF = nullptr;
  BSDFSampler* baseBSDF = nullptr;
};

// Per-thread pools of bump samplers, sized per frame, and the newBSDF/deleteBSDF of a bumped base.
class BumpPools {
 public:
  using Element = PoolElement<BumpBRDFSampler>;
  bool size(NyraRenderer* renderer) { return pools.init(getRenderThreadCount(renderer)); }
  void free() { pools.free(); }
  bool empty() const { return pools.size() == 0; }

  // The base's sampler at rc with the bump of p, or the base's own one when no bump applies. The
  // normal and the point of rc are the same afterwards, bit for bit. Without a pool for rc's
  // thread the base sampler goes back to the base and the answer is null.
  BSDFSampler* newBSDF(const BumpParams& p, const NyraContext& rc, int flags);
  void deleteBSDF(const BumpParams& p, const NyraContext& rc, BSDFSampler* sampler);

  // The base's sampler at rc made under the bump of the given kind, vector and offset, in a pooled
  // bump sampler; null (and the base's sampler given back) when the base gives none or there is no
  // pool for rc's thread. rc's normal and point are the same afterwards, bit for bit.
  BSDFSampler* wrap(BSDFInterface* base, const NyraContext& rc, int flags, int kind, const Vector& B,
                    const Vector& O);
  // Gives a sampler of wrap back: its base sampler to the base, the element to the pool.
  void unwrap(BSDFInterface* base, const NyraContext& rc, BSDFSampler* sampler);

  PerThreadPools<Element> pools;
};

}  // namespace NUtils
