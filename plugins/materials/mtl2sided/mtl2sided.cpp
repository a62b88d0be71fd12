/*
 * Builds a two-layer sampler for each hit from a front and a back material, with the material of
 * the side that was hit on top. Render and frame begin read the parameters and resolve the
 * sub-materials' interfaces, and frame begin also sizes the pools that newBSDF draws from. newBSDF
 * turns the shared context around while it asks the back material and restores it before
 * returning. deleteBSDF uses the side stored in the sampler to return each layer to its material,
 * then gives the element back to the pool.
 */
#include "plugins/materials/mtl2sided/mtl2sided.h"

#include <algorithm>

#include "core/renderer.h"

namespace nyra_Mtl2Sided {

// The front and back entries name no member, unlike the others; resolve looks them up by these
// names, so the strings there must match.
void Mtl2Sided::parameters(ParamTable<Mtl2Sided>& p) {
  p.addParamPlugin("front", nullptr, EXT_MATERIAL, -1, "the material for the surface on the same side as the normal");
  p.addParamPlugin("back", nullptr, EXT_MATERIAL, -1, "the material for the side that is opposite the surface normal");
  p.addParamColor("translucency", &Mtl2Sided::translucency, Color(0.0f, 0.0f, 0.0f), -1,
                  "translucency between front and back");
  p.addParamTexture("translucency_tex", &Mtl2Sided::translucencyTex, -1, "Translucency texture");
  p.addParamFloat("translucency_tex_mult", &Mtl2Sided::translucencyTexMult, 1.0f, -1,
                  "Multiplier for translucency texture");
  p.addParamBool("force_1sided", &Mtl2Sided::force1Sided, false, -1, "1 to make the sub-materials one-sided");
}

// Requests that are passed on depend on frontMtl and backMtl, which resolve fills, so the answer
// for such an id can change once a render begins.
PluginInterface* Mtl2Sided::newInterface(InterfaceID id) {
  if (PluginInterface* own = NyraMaterial::newInterface(id)) return own;
  if (PluginInterface* front = interfaceOfMaterial(frontMtl, id)) return front;
  return interfaceOfMaterial(backMtl, id);
}

// Each sub-material is looked up once per interface, because shading goes through EXT_BSDF while
// newInterface forwards through EXT_MATERIAL.
void Mtl2Sided::resolve(double t) {
  frontMtl = parameterInterface<MaterialInterface>(this, "front", EXT_MATERIAL, t);
  frontBSDF = parameterInterface<BSDFInterface>(this, "front", EXT_BSDF, t);
  backMtl = parameterInterface<MaterialInterface>(this, "back", EXT_MATERIAL, t);
  backBSDF = parameterInterface<BSDFInterface>(this, "back", EXT_BSDF, t);
  translucencyTex = parameterInterface<TextureInterface>(this, "translucency_tex", EXT_TEXTURE, t);
}

void Mtl2Sided::renderBegin(NyraRenderer*) {
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  resolve(0.0);
}

void Mtl2Sided::frameBegin(NyraRenderer* renderer) {
  if (NyraParameterList* params = getParameterList()) params->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  // A new id is taken from the sequence for each frame; without a renderer or a sequence it is 0.
  mtlID = sequence ? sequence->newMaterialID() : 0;
  resolve(renderer ? renderer->getFrameData().t : 0.0);
  pools.size(renderer);
}

BSDFSampler* Mtl2Sided::newBSDF(const NyraContext& rc, int flags) {
  auto* e = pools.take(rc);
  // Taken before the context is touched, so this early return has nothing to restore.
  if (!e) return nullptr;
  NyraContext& ctx = const_cast<NyraContext&>(rc);
  // A normal that arrives flipped is turned back first, so the front material sees the unflipped
  // one. The same flag turns it again at the end.
  const bool unflipped = ctx.normalFlipped != 0;
  if (unflipped) ctx.flipNormal();
  e->side = rc.backSide ? 1 : 0;
  // Layer 0 holds the material of the side that was hit: the front one in layer `side`.
  BSDFSampler* slots[2] = {nullptr, nullptr};
  slots[e->side] = frontBSDF ? frontBSDF->newBSDF(rc, flags) : nullptr;
  const int savedFlip = ctx.normalFlipped;
  ctx.flipNormal();
  // The back material is to see the reversed normal as its natural one, so the flag is cleared for
  // the call. Both are put back before the texture is evaluated.
  ctx.normalFlipped = 0;
  slots[1 - e->side] = backBSDF ? backBSDF->newBSDF(rc, flags) : nullptr;
  ctx.flipNormal();
  ctx.normalFlipped = savedFlip;
  e->setNumBSDFs(rc, 2, 0);
  e->setTransparency(Color(0.0f, 0.0f, 0.0f));
  Color layer0 = translucency;
  if (translucencyTex) {
    const AColor t = translucencyTex->getTexColor(rc);
    const float a = std::clamp(t.alpha, 0.0f, 1.0f);
    // The texture is laid over the plain colour by its alpha, and the multiplier scales only the
    // texture. With translucency 0.4, alpha 0.25, texture 0.2 and multiplier 1 this gives 0.4 *
    // 0.75 + 0.2 = 0.5.
    layer0 = translucency * (1.0f - a) + t.color * translucencyTexMult;
  }
  e->setBSDF(0, slots[0], layer0, e->side);
  e->setBSDF(1, slots[1], Color(0.0f, 0.0f, 0.0f), 1 - e->side);
  if (unflipped) ctx.flipNormal();
  return static_cast<BSDFSampler*>(e);
}

void Mtl2Sided::deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) {
  if (!sampler) return;
  auto* e = static_cast<LayeredPools<Mtl2SidedLayeredBSDF>::Element*>(
      static_cast<Mtl2SidedLayeredBSDF*>(static_cast<LayeredBSDF*>(sampler)));
  // A side whose material gave no sampler has nothing to take back.
  BSDFSampler* front = e->getBSDF(e->side);
  BSDFSampler* back = e->getBSDF(1 - e->side);
  if (frontBSDF && front) frontBSDF->deleteBSDF(rc, front);
  if (backBSDF && back) backBSDF->deleteBSDF(rc, back);
  // The layers were returned just above, so no owners are passed; with owners the pool would hand
  // them back a second time.
  pools.giveBack(rc, sampler, nullptr);
}

}  // namespace nyra_Mtl2Sided
