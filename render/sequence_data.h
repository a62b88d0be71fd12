// The sequence data of a render: the core's sequence record with the interfaces through which
// the core and the plug-ins reach sequence-wide services.
#pragma once

#include <vector>

#include "core/records.h"
#include "core/renderer.h"
#include "render/kav_environment.h"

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
  std::vector<std::vector<void*>> stacks;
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
    bool ensure(int index);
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
  // The value of the entry that the record's hit wrote in this frame.
  bool findEntry(const NUtils::NyraContext& record, void*& value) const;
  // Stores an entry for the record's hit (what a plug-in holding the interface does).
  bool storeEntry(const NUtils::NyraContext& record, void* value);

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
