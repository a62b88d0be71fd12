/*
 * Computes the uvw transform of a shading point in a fixed chain: base map, initial transform,
 * crop and wrap, final transform, mirror. The point and derivative queries go through
 * computeTransform, which caches its result. Render begin sets the owner and creates the caches,
 * and frame begin copies the parameters and clears the cache keys, so both must run before
 * sampling.
 */
#include "plugins/uvw/channel/uvwgen_channel.h"

#include <cmath>

#include "core/mapped_surface.h"
#include "plugins/textures/base/uvwgen_base.h"
#include "sdk/interfaces/context.h"

namespace nyra_uvwgenchannel {

Transform UVWTex::computeTransform(const NyraContext& rc, bool& valid) {
  if (const TransformEntry* e = caches.find(rc)) {
    valid = e->valid;
    return e->tm;
  }
  valid = true;
  // Without an owner there is no base map to ask. This early return stores nothing, so a later
  // query computes afresh.
  if (!owner) {
    valid = false;
    return Transform(1);
  }
  Transform t = owner->getBaseUVWTransform(rc, valid);
  if (valid) {
    t = uvw_transform.toTransform() * t;
    const int wrap[3] = {wrap_u, wrap_v, wrap_w}, crop[3] = {crop_u, crop_v, crop_w};
    // Works on the offset alone, so the matrix, and with it the derivatives, does not change at a
    // wrap.
    for (int k = 0; k < 3; ++k)
      t.offs[k] = NUtils::wrapCoordinate(t.offs[k], coverage[k], crop[k], wrap[k], valid, wrap_mode);
    t = tex_transform.toTransform() * t;
    if (wrap_mode == 0)
      for (int k = 0; k < 3; ++k)
        if (wrap[k] == 2) t.offs[k] = NUtils::mirrorCoordinate(t.offs[k]);
  }
  if (TransformEntry* e = caches.store(rc)) {
    e->tm = t;
    e->valid = valid;
  }
  return t;
}

Vector UVWTex::getTexVector(const NyraContext& rc) {
  bool valid = true;
  return NUtils::UVWTex::mapPoint(computeTransform(rc, valid), rc);
}

Vector UVWGenBase::getUVW(const NyraContext& rc, bool& valid) {
  return NUtils::UVWTex::mapPoint(uvwTex.computeTransform(rc, valid), rc);
}

Vector UVWGenBase::getUVWDerivs(const NyraContext& rc, bool& valid) {
  const Transform t = uvwTex.computeTransform(rc, valid);
  return NUtils::boxExtent(t.m * rc.dPdx, t.m * rc.dPdy);
}

void UVWGenBase::renderBegin(NyraRenderer* renderer) {
  uvwTex.owner = this;
  uvwTex.caches.create(renderer);
}

void UVWGenBase::renderEnd(NyraRenderer*) { uvwTex.caches.free(); }

void UVWGenBase::frameBegin(NyraRenderer* renderer) {
  NyraUVWGen::frameBegin(renderer);
  UVWTex& x = uvwTex;
  x.uvw_transform = uvwTransform;
  x.tex_transform = texTransform;
  x.wrap_u = wrapU;
  x.wrap_v = wrapV;
  x.wrap_w = wrapW;
  x.crop_u = cropU;
  x.crop_v = cropV;
  x.crop_w = cropW;
  x.coverage = coverageMember;
  x.wrap_mode = wrapModeMember;
  // Render end frees the caches, so a frame begun after it creates them again. Clearing the keys
  // then drops results made with the previous parameters.
  if (x.caches.empty()) x.caches.create(renderer);
  x.caches.clearKeys();
}

Transform UVWGenChannel::getBaseUVWTransform(const NyraContext& rc, bool& valid) {
  if (input) return input->getUVWTransform(rc, valid);
  PluginBase* data = rc.hitShadeData();
  if (auto* surface = data ? static_cast<MappedSurface*>(data->newInterface(EXT_MAPPED_SURFACE)) : nullptr) {
    // With uvw_channel 1, a back-side hit reads channel 2 when double-sided mode is on.
    const int channel = use_double_sided_mode && rc.backSide ? uvw_channel + 1 : uvw_channel;
    Transform t(1);
    surface->getUVWTransform(t, rc, channel);
    return t;
  }
  return Transform(1);
}

void UVWGenChannel::frameBegin(NyraRenderer* renderer) {
  UVWGenBase::frameBegin(renderer);
  input = uvwgen ? static_cast<UVWGenInterface*>(uvwgen->newInterface(EXT_UVWGEN)) : nullptr;
}

}  // namespace nyra_uvwgenchannel
