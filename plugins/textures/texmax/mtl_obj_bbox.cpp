/*
 * Wraps a base material and stores this object's box in a renderer-wide cache before handing over
 * each shading call. The cache is made at render begin and dropped at render end or destruction;
 * instances that do not own it reach it through the renderer.
 */
#include "plugins/textures/texmax/mtl_obj_bbox.h"

#include "core/renderer.h"
#include "sdk/interfaces/context.h"

namespace nyra_TexMax {

void MtlObjBBox::dropCache() {
  if (!owned) return;
  // The renderer never keeps a pointer to a deleted cache.
  if (owner) owner->removeInterface(owned);
  delete owned;
  owned = nullptr;
  owner = nullptr;
}

void MtlObjBBox::renderBegin(NyraRenderer* r) {
  // Releases a cache left from a render that did not end, before the lookup below could find it.
  dropCache();
  renderer = r;
  // An instance that finds a registered cache leaves owned null and shares that one.
  if (!r || r->newInterface(EXT_MTL_OBJ_BBOX_CACHE)) return;
  owned = new MtlObjBBoxCache;
  owned->tables.create(r);
  if (r->addInterface(owned, 0)) {
    owner = r;
  } else {
    // A cache the renderer refused has no other holder, so it is deleted at once.
    delete owned;
    owned = nullptr;
  }
}

void MtlObjBBox::renderEnd(NyraRenderer*) {
  dropCache();
  renderer = nullptr;
}

void MtlObjBBox::frameBegin(NyraRenderer* r) {
  NyraMaterial::frameBegin(r);
  baseMaterial = base_mtl ? static_cast<MaterialInterface*>(base_mtl->newInterface(EXT_MATERIAL)) : nullptr;
  baseBSDF = base_mtl ? static_cast<BSDFInterface*>(base_mtl->newInterface(EXT_BSDF)) : nullptr;
  if (owned) {
    if (owned->tables.empty() && r) owned->tables.create(r);
    // Clears the stamps so that entries of the last frame cannot match events of this one.
    owned->tables.clearKeys();
  }
}

void MtlObjBBox::record(const NyraContext& rc) {
  auto* cache = renderer ? static_cast<MtlObjBBoxCache*>(renderer->newInterface(EXT_MTL_OBJ_BBOX_CACHE)) : nullptr;
  if (!cache || cache->tables.empty()) return;
  if (MtlObjBBoxCache::Entry* e = cache->tables.store(rc)) {
    e->low = bbox_min;
    e->high = bbox_max;
  }
}

void MtlObjBBox::shade(NyraContext& rc) {
  // Without a base material the surface is opaque black.
  if (!baseMaterial) {
    rc.result.color = Color(0.0f, 0.0f, 0.0f);
    rc.result.transparency = Color(0.0f, 0.0f, 0.0f);
    rc.result.alpha = Color(1.0f, 1.0f, 1.0f);
    rc.result.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
    return;
  }
  // Recorded first, so the box is in place while the base material shades.
  record(rc);
  baseMaterial->shade(rc);
}

BSDFSampler* MtlObjBBox::newBSDF(const NyraContext& rc, int flags) {
  if (!baseBSDF) return nullptr;
  record(rc);
  return baseBSDF->newBSDF(rc, flags);
}

void MtlObjBBox::deleteBSDF(const NyraContext& rc, BSDFSampler* bsdf) {
  if (baseBSDF) baseBSDF->deleteBSDF(rc, bsdf);
}

}  // namespace nyra_TexMax
