// A colour texture plug-in whose results are kept in texbase's per-thread cache, one entry per ray
// level keyed by the hit stamp: the tables are made at render begin (or at the first frame begin
// without them), emptied at each frame begin and freed at render end. Ray flag rayFlagNoCaches
// bypasses them.
#pragma once

#include <cstdint>

#include "plugins/framework/texture_plugin.h"
#include "plugins/textures/base/thread_cache.h"
#include "sdk/interfaces/context.h"

namespace NUtils {

class CachedColorTexture : public NyraTexture {
 public:
  using NyraTexture::NyraTexture;
  ~CachedColorTexture() override { cache.free(); }

  void renderBegin(NyraRenderer* renderer) override {
    NyraTexture::renderBegin(renderer);
    cache.create(renderer);
  }
  void renderEnd(NyraRenderer* renderer) override {
    NyraTexture::renderEnd(renderer);
    cache.free();
  }
  void frameBegin(NyraRenderer* renderer) override {
    NyraTexture::frameBegin(renderer);
    if (cache.empty()) cache.create(renderer);
    cache.clearKeys();
  }

  // The cached colour of the context, or eval()'s, stored for the next lookups.
  template <class Eval>
  AColor cachedColor(const NyraContext& rc, Eval eval) {
    const bool cached = (rc.rayFlags & rayFlagNoCaches) == 0;
    if (cached)
      if (const Entry* e = cache.find(rc)) return e->color;
    const AColor result = eval();
    if (cached)
      if (Entry* e = cache.store(rc)) e->color = result;
    return result;
  }

  struct Entry {
    uint32_t key = 0;
    AColor color{0.0f, 0.0f, 0.0f, 0.0f};
  };
  ThreadResultCaches<Entry> cache;
};

// A cached colour texture whose derived type supplies the uncached colour and the bounds.
class NyraCachedTexture : public CachedColorTexture {
 public:
  using CachedColorTexture::CachedColorTexture;
  virtual AColor computeTexColor(const NyraContext& rc) = 0;
  AColor getTexColor(const NyraContext& rc) override {
    return cachedColor(rc, [&] { return computeTexColor(rc); });
  }
  Vector getColorBumpGradient(const NyraContext&) override { return Vector(0.0f, 0.0f, 0.0f); }
};

}  // namespace NUtils
