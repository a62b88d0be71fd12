// The sequence data of a render: the core's sequence record with the interfaces through which
// the core and the plug-ins reach sequence-wide services.
#pragma once

#include <new>
#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "render/kav_environment.h"
#include "sdk/utils/memory.h"

constexpr InterfaceID EXT_ENVIRONMENT_OVERRIDABLE = 2007070100;
constexpr InterfaceID EXT_OBJECT_EXCLUSION_HOST = 200711081131ULL;
constexpr InterfaceID EXT_ENVIRONMENT_OVERRIDE = 2007060123;

// What a material pushes to give the rays it spawns an environment of its own.
class EnvironmentOverrideInterface : public KavSequenceDataEnvironment {
public:
  InterfaceID getInterfaceID() override { return EXT_ENVIRONMENT_OVERRIDE; }
  const char* getInterfaceName() override { return "EXT_ENVIRONMENT_OVERRIDE"; }
  // 1 with the colour when this override has one for the context's ray kind, else 0.
  virtual int overrideEnvironment(const NUtils::NyraContext& rc, NUtils::Color& colour) = 0;
};

// Per render thread, a stack of environment overrides.
class EnvironmentOverridableInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_ENVIRONMENT_OVERRIDABLE; }
  const char* getInterfaceName() override { return "EXT_ENVIRONMENT_OVERRIDABLE"; }
  virtual void renderBegin(NUtils::NyraRenderer* renderer);
  virtual void renderEnd(NUtils::NyraRenderer* renderer);
  virtual void frameBegin(NUtils::NyraRenderer* renderer);
  virtual void frameEnd(NUtils::NyraRenderer* renderer);
  virtual void pushEnvironmentOverride(const NUtils::NyraContext& rc, void* value);
  virtual void popEnvironmentOverride(const NUtils::NyraContext& rc);
  // The innermost override of the context's thread, or null.
  virtual void* getEnvironmentOverride(const NUtils::NyraContext& rc);

private:
  // Lines of its own per thread, so that threads pushing and popping share none.
  struct alignas(NUtils::kThreadSlotAlign) Stack {
    std::vector<void*> items;
  };
  std::vector<Stack> stacks;
};

// Per render thread, the object-exclusion entries that materials write for their hits.
class ObjectExclusionHostInterface : public PluginInterface {
public:
  struct Entry {
    int stamp;
    void* value;
  };
  // A growable table of entries (grow step 30).
  struct CacheTable {
    int count = 0;
    int growStep = 30;
    int capacity = 0;
    Entry* elements = nullptr;
    CacheTable() = default;
    CacheTable(const CacheTable&) = delete;
    CacheTable& operator=(const CacheTable&) = delete;
    ~CacheTable() { delete[] elements; }
    // Grows the table to hold index; new entries have stamp 0 and no value.
    bool ensure(int index) {
      if (index < 0) return false;
      if (index < count) return true;
      const int n = index + 1;
      if (n > capacity) {
        const int newCapacity = n + growStep - n % growStep;
        auto* grown = new (std::nothrow) Entry[newCapacity];
        if (!grown) return false;
        for (int i = 0; i < count; i++) grown[i] = elements[i];
        delete[] elements;
        elements = grown;
        capacity = newCapacity;
      }
      for (int i = count; i < n; i++) elements[i] = Entry{0, nullptr};
      count = n;
      return true;
    }
  };

  ObjectExclusionHostInterface() = default;
  ObjectExclusionHostInterface(const ObjectExclusionHostInterface&) = delete;
  ObjectExclusionHostInterface& operator=(const ObjectExclusionHostInterface&) = delete;
  ~ObjectExclusionHostInterface() override { freeTables(); }

  InterfaceID getInterfaceID() override { return EXT_OBJECT_EXCLUSION_HOST; }
  const char* getInterfaceName() override { return "EXT_OBJECT_EXCLUSION_HOST"; }
  virtual void renderBegin(NUtils::NyraRenderer* renderer);
  virtual void renderEnd(NUtils::NyraRenderer* renderer);
  virtual void frameBegin(NUtils::NyraRenderer* renderer);
  virtual void frameEnd(NUtils::NyraRenderer* renderer);

  // The entry index a hit record carries.
  static int getCacheIndex(const NUtils::NyraContext& record) { return record.rayLevel; }
  // The value of the entry that the record's hit wrote in this frame. Inline, as storeEntry:
  // materials in plug-in libraries write the entries themselves.
  bool findEntry(const NUtils::NyraContext& record, void*& value) const {
    if (!tables) return false;
    if (record.rayFlags & NUtils::rayFlagNoExclusionCache) return false;
    if (record.threadIndex < 0 || record.threadIndex >= numTables) return false;
    const CacheTable* t = tables[record.threadIndex];
    const int index = getCacheIndex(record);
    if (!t || index < 0 || index >= t->count) return false;
    const Entry& e = t->elements[index];
    // A cleared entry (no value) never matches, whatever the stamp.
    if (e.stamp != record.hitStamp || !e.value) return false;
    value = e.value;
    return true;
  }
  // Stores an entry for the record's hit (what a plug-in holding the interface does).
  bool storeEntry(const NUtils::NyraContext& record, void* value) {
    if (record.rayFlags & NUtils::rayFlagNoExclusionCache) return false;
    if (record.threadIndex < 0 || record.threadIndex >= numTables) return false;
    CacheTable* t = tables[record.threadIndex];
    const int index = getCacheIndex(record);
    if (!t || !t->ensure(index)) return false;
    t->elements[index] = Entry{record.hitStamp, value};
    return true;
  }

  int tableCount() const { return numTables; }

private:
  void allocateTables(int count);
  void freeTables();
  CacheTable** tables = nullptr;
  int numTables = 0;
};

class SequenceData : public NUtils::NyraSequenceData,
                     public KavSequenceDataEnvironment,
                     public NUtils::SequenceDataOutputChannels,
                     public NUtils::SequenceDataOutputOptions,
                     public NUtils::SequenceDataUnitsInfo,
                     public NUtils::SequenceDataEnvironmentVolumes,
                     public EnvironmentOverridableInterface,
                     public ObjectExclusionHostInterface,
                     public NUtils::NyraRendererSceneAccess {
public:
  explicit SequenceData(NUtils::NyraScene* scene) : scene(scene) {}
  ~SequenceData() override = default;

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return static_cast<NUtils::NyraSequenceData*>(this); }
  void release() override {}

  // The hooks of both interfaces: the object-exclusion host's first, then the overrides'.
  void renderBegin(NUtils::NyraRenderer* renderer) override;
  void renderEnd(NUtils::NyraRenderer* renderer) override;
  void frameBegin(NUtils::NyraRenderer* renderer) override;
  void frameEnd(NUtils::NyraRenderer* renderer) override;

  NUtils::NyraScene* getScene() override { return scene; }

private:
  NUtils::NyraScene* scene;
};
