// The bases of BSDF and material plug-ins: the EXT_BSDF plug-in, the pooled sampler plug-in with
// one pool per render thread, and the material with its EXT_MATERIAL part.
#pragma once

#include <atomic>
#include <new>

#include "core/plugin_numbers.h"
#include "core/shading/interfaces.h"
#include "core/shading/services.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/utils/memory.h"
#include "sdk/utils/sequence.h"
#include "sdk/utils/sync.h"

namespace NUtils {

// A sampler object of a pool with its free-list link.
template <class T>
class PoolElement : public T {
 public:
  PoolElement* next = nullptr;
};

// The pool of one render thread: a free list over a chain of blocks of 10 elements.
template <class E>
struct BlockPool {
  CriticalSection lock;  // never entered on the shading paths
  E* freeHead = nullptr;
  int inUse = 0;
  SequencePool<E> sequence{10};

  E* take() {
    ++inUse;
    E* e = freeHead;
    if (e) {
      freeHead = e->next;
    } else {
      e = sequence.append();
    }
    e->next = nullptr;
    return e;
  }
  void giveBack(E* e) {
    --inUse;
    e->next = freeHead;
    freeHead = e;
  }
  // Every element is free again; the blocks stay for reuse.
  void reclaim() {
    sequence.reuseBlocks();
    freeHead = nullptr;
    inUse = 0;
  }
  // Every element of every block is destroyed once, with its block.
  void release() {
    sequence.clear();
    freeHead = nullptr;
    inUse = 0;
  }
};

// One BlockPool per render thread, each on a slot of its own (kThreadSlotAlign). The slots are
// made when a thread first asks for its pool: a plug-in that hands out no sampler in a render (one
// of the many a scene text brings) costs its render's set-up no memory.
template <class E>
class PerThreadPools {
 public:
  PerThreadPools() = default;
  ~PerThreadPools() { free(); }
  PerThreadPools(const PerThreadPools&) = delete;
  PerThreadPools& operator=(const PerThreadPools&) = delete;

  // Pools for n threads, made as they are first asked for; false (no pools) for no threads.
  bool init(int n) {
    free();
    if (n <= 0) return false;
    count = n;
    return true;
  }
  // With no thread asking for a pool meanwhile.
  void free() {
    if (Slot* made = slots.exchange(nullptr, std::memory_order_acq_rel)) {
      for (int i = 0; i < count; ++i) {
        made[i].pool.release();
        made[i].~Slot();
      }
      alignedFree(made);
    }
    count = 0;
  }
  // Every pool reclaims its elements (blocks kept).
  void reclaimAll() {
    if (Slot* made = slots.load(std::memory_order_acquire))
      for (int i = 0; i < count; ++i) made[i].pool.reclaim();
  }
  // The pool of a thread index; null without pools, for an index out of range or when the slots
  // cannot be allocated.
  BlockPool<E>* get(int threadIndex) const {
    if (threadIndex < 0 || threadIndex >= count) return nullptr;
    Slot* made = slots.load(std::memory_order_acquire);
    if (!made) made = make();
    return made ? &made[threadIndex].pool : nullptr;
  }
  int size() const { return count; }

 private:
  // A pool padded to whole slots: threads taking and giving back elements share no line.
  struct alignas(kThreadSlotAlign) Slot {
    BlockPool<E> pool;
  };
  // The slots, made once: by the first thread that asks, or the one whose slots went in first.
  Slot* make() const {
    void* block = alignedMalloc(sizeof(Slot) * size_t(count));
    if (!block) return nullptr;
    Slot* made = static_cast<Slot*>(block);
    for (int i = 0; i < count; ++i) new (&made[i]) Slot();
    Slot* first = nullptr;
    if (slots.compare_exchange_strong(first, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    for (int i = 0; i < count; ++i) made[i].~Slot();
    alignedFree(made);
    return first;
  }
  mutable std::atomic<Slot*> slots{nullptr};
  int count = 0;
};

// A renderer plug-in answering EXT_BSDF. At every frame begin, once its parameters are cached, a
// parameter that is not finite as the scene set it refuses the render (PluginNumbers), and then
// a number the BSDF makes of them that is not (checkNumbers).
class NyraBSDF : public NyraPlugin, public BSDFInterface {
 public:
  explicit NyraBSDF(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  void frameBegin(NyraRenderer* renderer) override;
  // What the BSDF makes of its parameters (finite when called), for the check.
  virtual void checkNumbers(PluginNumbers& /*numbers*/) {}
};

// A BSDF plug-in that hands out pooled samplers of class T (a BRDFSampler and a BSDFSampler),
// filled per shading point by initBSDF. The pools live from renderBegin to renderEnd.
template <class T>
class SimpleBSDF : public NyraBSDF {
 public:
  using Element = PoolElement<T>;

  explicit SimpleBSDF(NyraPluginDesc* desc) : NyraBSDF(desc) {}
  ~SimpleBSDF() override { pools.free(); }

  virtual void initBSDF(const NyraContext& rc, Element* element, int flags) = 0;

  void renderBegin(NyraRenderer* renderer) override {
    pools.free();
    pools.init(getRenderThreadCount(renderer));
  }
  void renderEnd(NyraRenderer*) override { pools.free(); }

  BSDFSampler* newBSDF(const NyraContext& rc, int flags) override {
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (!pool) return nullptr;
    Element* e = pool->take();
    initBSDF(rc, e, flags);
    return static_cast<BSDFSampler*>(e);
  }
  // A sampler given back with another thread's context goes onto that thread's free list.
  void deleteBSDF(const NyraContext& rc, BSDFSampler* sampler) override {
    if (!sampler) return;
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    if (!pool) return;
    pool->giveBack(static_cast<Element*>(sampler));
  }

  PerThreadPools<Element> pools;
};

// A material: EXT_MATERIAL (shade, material id) and EXT_BSDF.
class NyraMaterial : public NyraPlugin, public MaterialInterface, public BSDFInterface {
 public:
  explicit NyraMaterial(NyraPluginDesc* desc) : NyraPlugin(desc) {}
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_MATERIAL) return static_cast<MaterialInterface*>(this);
    if (id == EXT_BSDF) return static_cast<BSDFInterface*>(this);
    return NyraPlugin::newInterface(id);
  }
  PluginBase* getPlugin() override { return static_cast<Plugin*>(this); }
  int getMtlID(const NyraContext&) override { return 0; }

  // The shading all materials share: a sampler from the material's own newBSDF, its transparency
  // on shadow rays, otherwise its light and forward trace.
  void shade(NyraContext& rc) override = 0;
  // The result of a material with nothing to shade: opaque black.
  static void shadeOpaqueBlack(NyraContext& rc) {
    ShadeResult& r = rc.result;
    r.color = r.transparency = r.alphaTransparency = Color(0.0f, 0.0f, 0.0f);
    r.alpha = Color(1.0f, 1.0f, 1.0f);
  }
  static void shadeWithBSDF(NyraContext& rc, BSDFInterface& bsdf, int flags) {
    BSDFSampler* sampler = bsdf.newBSDF(rc, flags & 1);
    if (!sampler) return;
    rc.shadeWithSampler(sampler);
    bsdf.deleteBSDF(rc, sampler);
  }
};

// Interface id of the plug-in that a plug-in parameter of owner holds at time t; null when the
// parameter, the plug-in or the interface is missing.
template <class I>
I* parameterInterface(PluginBase* owner, const char* name, InterfaceID id, double t) {
  auto* nyra = static_cast<NyraPluginInterface*>(owner->newInterface(EXT_NYRA_PLUGIN));
  NyraPluginParameter* param = nyra ? nyra->getParameter(name) : nullptr;
  PluginBase* plugin = param ? param->getObject(0, t, nullptr) : nullptr;
  return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
}

// Interface id of the plug-in behind a material interface, or null.
inline PluginInterface* interfaceOfMaterial(MaterialInterface* mtl, InterfaceID id) {
  PluginBase* plugin = mtl ? mtl->getPlugin() : nullptr;
  return plugin ? plugin->newInterface(id) : nullptr;
}

// The pooled layered BSDF of a layering material; pools are sized at every frame begin.
template <class X = LayeredBSDF>
class LayeredPools {
 public:
  using Element = PoolElement<X>;
  void size(NyraRenderer* renderer) {
    pools.free();
    pools.init(getRenderThreadCount(renderer));
  }
  void free() { pools.free(); }
  Element* take(const NyraContext& rc) {
    BlockPool<Element>* pool = pools.get(rc.threadIndex);
    return pool ? pool->take() : nullptr;
  }
  // Gives every layer's sampler back to the plug-in that made it, then the element to the pool.
  void giveBack(const NyraContext& rc, BSDFSampler* sampler, BSDFInterface* const* layerOwners) {
    if (!sampler) return;
    Element* e = static_cast<Element*>(static_cast<X*>(sampler));
    for (int i = 0; i < e->getNumBSDFs(); ++i)
      if (BSDFSampler* s = e->getBSDF(i))
        if (layerOwners && layerOwners[i]) layerOwners[i]->deleteBSDF(rc, s);
    if (BlockPool<Element>* pool = pools.get(rc.threadIndex)) pool->giveBack(e);
  }
  PerThreadPools<Element> pools;
};

}  // namespace NUtils
