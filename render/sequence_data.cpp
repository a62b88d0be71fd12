/*
 * Keeps per-thread state for a render and hands out the interfaces of one sequence object.
 * SequenceData passes its render and frame hooks to two bases, which size their arrays by the
 * sequence's thread count; later calls choose a slot by the context's threadIndex, without a lock.
 * Pushes take effect only between renderBegin and renderEnd. Leftovers of a frame go at different
 * hooks: the override stacks at frameEnd, the exclusion entries at the next frameBegin.
 */
#include "render/sequence_data.h"

#include <cstring>
#include <new>


using NUtils::NyraContext;
using NUtils::NyraRenderer;


namespace {

// A missing renderer or sequence counts as 0 threads, so the hosts end up with no slots.
int renderThreads(NyraRenderer* renderer) {
  NUtils::NyraSequenceData* sequence = renderer ? renderer->getSequenceData() : nullptr;
  return sequence ? sequence->renderThreadCount() : 0;
}

}  // namespace

// Environment overrides.

void EnvironmentOverridableInterface::renderBegin(NyraRenderer* renderer) {
  const int n = renderThreads(renderer);
  // A negative count would turn into a huge size_t in the resize below.
  if (n < 0) return;
  stacks.resize(static_cast<size_t>(n));
  // Room for the usual nesting, so that pushes during the render do not allocate.
  for (auto& stack : stacks) stack.items.reserve(16);
}

void EnvironmentOverridableInterface::renderEnd(NyraRenderer*) { stacks.clear(); }

void EnvironmentOverridableInterface::frameBegin(NyraRenderer*) {}

void EnvironmentOverridableInterface::frameEnd(NyraRenderer*) {
  // Drops overrides still pushed, while clear keeps each vector's reserved memory for the next
  // frame.
  for (auto& stack : stacks) stack.items.clear();
}

void EnvironmentOverridableInterface::pushEnvironmentOverride(const NyraContext& rc, void* value) {
  // Before renderBegin stacks is empty, so even index 0 fails (0 >= 0) and the push is dropped.
  if (rc.threadIndex < 0 || static_cast<size_t>(rc.threadIndex) >= stacks.size()) return;
  stacks[rc.threadIndex].items.push_back(value);
}

void EnvironmentOverridableInterface::popEnvironmentOverride(const NyraContext& rc) {
  if (rc.threadIndex < 0 || static_cast<size_t>(rc.threadIndex) >= stacks.size()) return;
  auto& stack = stacks[rc.threadIndex].items;
  // pop_back on an empty vector is undefined, and a pop may come after frameEnd.
  if (!stack.empty()) stack.pop_back();
}

void* EnvironmentOverridableInterface::getEnvironmentOverride(const NyraContext& rc) {
  if (rc.threadIndex < 0 || static_cast<size_t>(rc.threadIndex) >= stacks.size()) return nullptr;
  const auto& stack = stacks[rc.threadIndex].items;
  return stack.empty() ? nullptr : stack.back();
}

// Object exclusion.

void ObjectExclusionHostInterface::allocateTables(int count) {
  // Freeing first keeps a repeated renderBegin from leaking and leaves zero tables on the early
  // returns.
  freeTables();
  if (count <= 0) return;
  tables = new (std::nothrow) CacheTable*[count];
  if (!tables) return;
  numTables = count;
  // A failed allocation leaves a null slot, which the users of tables test for.
  for (int i = 0; i < count; i++) tables[i] = new (std::nothrow) CacheTable();
}

void ObjectExclusionHostInterface::freeTables() {
  for (int i = 0; i < numTables; i++) delete tables[i];
  delete[] tables;
  tables = nullptr;
  numTables = 0;
}

void ObjectExclusionHostInterface::renderBegin(NyraRenderer* renderer) { allocateTables(renderThreads(renderer)); }

void ObjectExclusionHostInterface::renderEnd(NyraRenderer*) { freeTables(); }

void ObjectExclusionHostInterface::frameBegin(NyraRenderer* renderer) {
  if (!tables) allocateTables(renderThreads(renderer));
  // Entries of an earlier frame match nothing: stamp 0 and no value.
  for (int i = 0; i < numTables; i++) {
    CacheTable* t = tables[i];
    if (!t) continue;
    // The null value is what rejects a hit of stamp 0; count and memory stay for reuse.
    for (int j = 0; j < t->count; j++) t->elements[j] = Entry{0, nullptr};
  }
}

void ObjectExclusionHostInterface::frameEnd(NyraRenderer*) {}

// The sequence data.

PluginInterface* SequenceData::newInterface(InterfaceID id) {
  switch (id) {
    case NUtils::EXT_SDATA_BGMAP:
    case EXT_KAV_SEQUENCE_ENV:
      // PluginInterface is a base several times over, so each case must name the path to it.
      return static_cast<KavSequenceDataEnvironment*>(this);
    case NUtils::EXT_SDATA_OUTPUT_CHANNELS:
      return static_cast<NUtils::SequenceDataOutputChannels*>(this);
    case NUtils::EXT_SDATA_OUTPUT_OPTIONS:
      return static_cast<NUtils::SequenceDataOutputOptions*>(this);
    case NUtils::EXT_SDATA_UNITSINFO:
      return static_cast<NUtils::SequenceDataUnitsInfo*>(this);
    case NUtils::EXT_SDATA_ENVIRONMENT_VOLUMES:
      return static_cast<NUtils::SequenceDataEnvironmentVolumes*>(this);
    case EXT_ENVIRONMENT_OVERRIDABLE:
      return static_cast<EnvironmentOverridableInterface*>(this);
    case EXT_OBJECT_EXCLUSION_HOST:
      return static_cast<ObjectExclusionHostInterface*>(this);
    case NUtils::EXT_NYRARENDERER_SCENEACCESS:
      return static_cast<NUtils::NyraRendererSceneAccess*>(this);
    default:
      return NUtils::NyraSequenceData::newInterface(id);
  }
}

void SequenceData::renderBegin(NyraRenderer* renderer) {
  // The qualified name avoids a virtual call, which would come back to this override.
  ObjectExclusionHostInterface::renderBegin(renderer);
  EnvironmentOverridableInterface::renderBegin(renderer);
}

void SequenceData::renderEnd(NyraRenderer* renderer) {
  ObjectExclusionHostInterface::renderEnd(renderer);
  EnvironmentOverridableInterface::renderEnd(renderer);
}

void SequenceData::frameBegin(NyraRenderer* renderer) {
  ObjectExclusionHostInterface::frameBegin(renderer);
  EnvironmentOverridableInterface::frameBegin(renderer);
}

void SequenceData::frameEnd(NyraRenderer* renderer) {
  ObjectExclusionHostInterface::frameEnd(renderer);
  EnvironmentOverridableInterface::frameEnd(renderer);
}
