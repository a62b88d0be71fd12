// The plug-in manager: loads plug-in libraries, registers their descriptors with a host,
// creates and deletes plug-in instances through the descriptors and keeps them by instance id.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/table.h"

namespace NUtils {
class ProgressCallback;
class PStream;
}  // namespace NUtils

// The manager's own built-in library: descriptors added by hand, not owned.
class SystemLibDesc : public PluginLibDesc {
public:
  SystemLibDesc() : descs(100) {}
  const char* getName() override { return "SystemLib"; }
  const char* getDescription() override { return "System plugins"; }
  // With a callback: stops at the first descriptor whose call answers 0 and returns its index;
  // returns the count after the last.
  int enumDescs(EnumPluginDescCallback* callback) override;

  NUtils::Table<PluginDesc*> descs;
};

// Instances made through their descriptors outside a manager, each under the instance id it
// carries, with the entries of the manager's instance table they take made ahead, on the thread
// that made them: adding them to a manager (addInstances) links the entries into its table and
// allocates nothing. What is not added stays here (the instances are not deleted with it).
class PreparedInstances {
public:
  // False for an instance without an id or under an id given already.
  bool add(Plugin* plugin);
  // The entries leave the table that orders them, in ascending id order, so that adding them does
  // nothing but link them in (addInstances seals what is not sealed).
  void seal();
  bool empty() const { return entries.empty() && sealed.empty(); }
  // The instance under the id, or null.
  Plugin* find(InstanceID id) const;
  size_t size() const { return entries.size() + sealed.size(); }
  // Each instance.
  template <class Visit>
  void forEach(Visit visit) const {
    for (const auto& entry : sealed) visit(entry.mapped());
    for (const auto& entry : entries) visit(entry.second);
  }

private:
  friend class DefaultPluginManager;
  using Table = std::map<InstanceID, Plugin*>;
  Table entries;
  std::vector<Table::node_type> sealed;
};

class PluginManager : public PluginBase {
public:
  // Loads every file that matches a directory followed by a wildcard pattern; the descriptor of
  // the last library loaded, or null.
  virtual PluginLibDesc* loadLibrary(const char* fileMask, NUtils::NyraPluginHost* host,
                                     NUtils::ProgressCallback* log) = 0;
  virtual int unloadLibrary(PluginLibDesc* lib, NUtils::NyraPluginHost* host) = 0;
  virtual int unloadAll(NUtils::NyraPluginHost* host) = 0;
  virtual int addSystemPluginDesc(PluginDesc* desc, NUtils::NyraPluginHost* host) = 0;
  virtual int removeSystemPluginDesc(PluginDesc* desc, NUtils::NyraPluginHost* host) = 0;
  virtual int clearSystemPluginDescs(NUtils::NyraPluginHost* host) = 0;
  virtual int enumLibraries(EnumLibraryCallback* callback) = 0;
  virtual int enumPluginDescs(EnumPluginDescCallback* callback) = 0;
  virtual PluginDesc* getPluginDesc(const char* typeName) = 0;
  virtual PluginDesc* getPluginDescByID(PluginID id) = 0;
  // An instance of the named type under the instance id (0: the next generated id), or null.
  virtual Plugin* newPlugin(const char* typeName, NUtils::NyraPluginHost* host, InstanceID instanceID);
  virtual Plugin* newPluginByID(PluginID typeID, NUtils::NyraPluginHost* host, InstanceID instanceID) = 0;
  virtual void deletePlugin(Plugin* plugin) = 0;
  // The instance leaves the table at once (its id free, its name gone) and is deleted later with
  // the others left so, `afterwards` run after them: by deleteLeft, the next deleteAll or the
  // manager's end. Nothing may use the instance once it is handed over. By default it is
  // deleted now.
  virtual void deletePluginLater(Plugin* plugin, std::function<void()> afterwards = {}) {
    deletePlugin(plugin);
    if (afterwards) afterwards();
  }
  // Deletes the instances deletePluginLater left.
  virtual void deleteLeft() {}
  virtual void deleteAll() = 0;
  // The prepared instances join the manager under the instance ids they carry, and the prepared
  // set is left empty: all of them, or none (false, the set as it was) when an id is in use.
  virtual bool addInstances(PreparedInstances& instances) = 0;
  virtual int enumPlugins(EnumPluginCallback* callback) = 0;
  virtual Plugin* findPlugin(InstanceID id) = 0;
  virtual int saveState(NUtils::PStream* stream) = 0;
  virtual int loadState(NUtils::PStream* stream) = 0;
  virtual void changePluginID(Plugin* plugin, InstanceID id) = 0;
  virtual int getPluginFileName(Plugin* plugin, char* buffer, int bufferSize) = 0;
  virtual void setNextInstanceID(InstanceID id) = 0;
};

// Told about every plug-in instance a DefaultPluginManager deletes (deletePlugin, deleteAll), on
// the deleting thread: pluginDeleting while the instance is still whole, pluginDeleted after it is
// gone (the address then only names it). One observer per copy of the SDK (the Python binding's).
class PluginDeletionObserver {
public:
  // Instances leave the table in `take` (under the table's lock), which answers those that left;
  // each is deleted later, as above. The observer runs it on the taking thread inside what its
  // own users of instances hold (the Python binding: the interpreter lock), so that none of them
  // sees an instance that has left the table as one still in it.
  virtual void takeOut(const std::function<std::vector<Plugin*>()>& take) { take(); }
  virtual void pluginDeleting(Plugin* plugin) = 0;
  virtual void pluginDeleted(const void* plugin) = 0;
  // A run of instances deleted one after another (deleteAll, holds let go of together):
  // pluginsDeleting while every one is whole, pluginsDeleted once every one is gone. By default
  // each instance is told of as above.
  virtual void pluginsDeleting(const std::vector<Plugin*>& plugins) {
    for (Plugin* p : plugins) pluginDeleting(p);
  }
  virtual void pluginsDeleted(const std::vector<Plugin*>& plugins) {
    for (Plugin* p : plugins) pluginDeleted(p);
  }

protected:
  ~PluginDeletionObserver() = default;
};
// Null for none.
void setPluginDeletionObserver(PluginDeletionObserver* observer);

class DefaultPluginManager;
// What a manager shares with the holds it gives out (plugin_manager.cpp).
struct PluginHoldTable;

// An instance of a DefaultPluginManager kept alive for its holder: a deletion meanwhile takes it
// out of the manager's table at once and leaves the deleting to the last hold, on the thread that
// lets go. Holds are short (a look-up and what its caller does with the answer). A hold belongs to
// the thread that took it: when that thread destroys the manager, the instances it holds that are
// waiting for their deletion are deleted then, and its holds let go of nothing afterwards.
class PluginHold {
public:
  PluginHold() = default;
  PluginHold(PluginHold&& other) noexcept
      : table(std::move(other.table)), plugin(std::exchange(other.plugin, nullptr)), thread(other.thread) {}
  PluginHold& operator=(PluginHold&& other) noexcept;
  ~PluginHold() { release(); }

  Plugin* get() const { return plugin; }
  explicit operator bool() const { return plugin != nullptr; }
  // Lets go (the instance may be deleted here); the hold is empty afterwards.
  void release();

private:
  friend class DefaultPluginManager;
  PluginHold(std::shared_ptr<PluginHoldTable> table, Plugin* plugin, std::thread::id thread)
      : table(std::move(table)), plugin(plugin), thread(thread) {}
  std::shared_ptr<PluginHoldTable> table;
  Plugin* plugin = nullptr;
  std::thread::id thread;
};

// Many instances of a DefaultPluginManager held as one, each as a PluginHold of the thread that
// took the holds holds it (a scene text's load holds every instance it finds until its values are
// set): adding one and asking for one take constant time, however many are held.
class PluginHolds {
public:
  PluginHolds();
  PluginHolds(const PluginHolds&) = delete;
  PluginHolds& operator=(const PluginHolds&) = delete;
  ~PluginHolds();
  // Lets go of every instance (those deleted meanwhile are deleted here); empty afterwards.
  void release();
  // The instances and the thread that holds them, as the manager's hold table knows them.
  struct Group;

private:
  friend class DefaultPluginManager;
  std::shared_ptr<PluginHoldTable> table;
  std::unique_ptr<Group> group;
};

class DefaultPluginManager : public PluginManager {
public:
  DefaultPluginManager();
  // Unloads every library and clears the system descriptors; remaining instances are dropped,
  // not deleted. An instance deleted while another thread holds it is deleted first, when that
  // hold goes (the wait does not keep the table locked); one that only the destroying thread holds
  // is deleted here.
  ~DefaultPluginManager() override;
  DefaultPluginManager(const DefaultPluginManager&) = delete;
  DefaultPluginManager& operator=(const DefaultPluginManager&) = delete;

  // Loads the matching libraries of every folder of a ';'-separated list; false when loading a
  // folder failed with an error.
  bool loadLibraries(const char* pathList, const char* fileMask, NUtils::NyraPluginHost* host,
                     NUtils::ProgressCallback* log);

  PluginLibDesc* loadLibrary(const char* fileMask, NUtils::NyraPluginHost* host,
                             NUtils::ProgressCallback* log) override;
  int unloadLibrary(PluginLibDesc* lib, NUtils::NyraPluginHost* host) override;
  int unloadAll(NUtils::NyraPluginHost* host) override;
  int addSystemPluginDesc(PluginDesc* desc, NUtils::NyraPluginHost* host) override;
  int removeSystemPluginDesc(PluginDesc* desc, NUtils::NyraPluginHost* host) override;
  int clearSystemPluginDescs(NUtils::NyraPluginHost* host) override;
  int enumLibraries(EnumLibraryCallback* callback) override;
  int enumPluginDescs(EnumPluginDescCallback* callback) override;
  PluginDesc* getPluginDesc(const char* typeName) override;
  PluginDesc* getPluginDescByID(PluginID id) override;
  // An instance id of 0 takes the next id of the plug-ins' range (kPluginIDs): a plug-in that
  // makes an instance for itself (the mesh a sphere makes as it sets up) makes it so. A generated
  // id passes over the ids in the table and those being made.
  Plugin* newPluginByID(PluginID typeID, NUtils::NyraPluginHost* host, InstanceID instanceID) override;
  // An instance the table maps is taken out and deleted at once, or by its last hold when it is
  // held. Any other (one a deleteAll or another deletion took out already, which that one deletes,
  // or no instance of this manager) is left as it is.
  void deletePlugin(Plugin* plugin) override;
  // One held is deleted by its last hold, as deletePlugin's.
  void deletePluginLater(Plugin* plugin, std::function<void()> afterwards = {}) override;
  void deleteLeft() override;
  void deleteAll() override;
  // The instances deleteAll took out of the table (their ids free, their names gone) and those
  // deletePluginLater left (deleted first), deleted when this goes or at deleteNow, on that
  // thread; the manager waits for them before it goes.
  class TakenInstances {
  public:
    TakenInstances() = default;
    TakenInstances(TakenInstances&& other) noexcept = default;
    TakenInstances& operator=(TakenInstances&&) = delete;
    ~TakenInstances() { deleteNow(); }
    void deleteNow();

  private:
    friend class DefaultPluginManager;
    std::shared_ptr<PluginHoldTable> table;
    std::vector<Plugin*> plugins;
    std::vector<std::function<void()>> afterwards;
    std::map<InstanceID, Plugin*> entries;
    std::shared_ptr<void> index;
  };
  // deleteAll's taking out, the deleting left to the answer.
  [[nodiscard]] TakenInstances takeAll();
  // The instances deletePluginLater left, the deleting left to the answer.
  [[nodiscard]] TakenInstances takeLeft();
  // The ids are checked beside the table's entries from the first of them on, and the entries go
  // in with the place of the one before as their hint: constant time each where the new ids do
  // not interleave with the table's.
  bool addInstances(PreparedInstances& instances) override;
  // Visits the instances in ascending id order as the table is at each step: instances made
  // meanwhile with a later id are visited, those deleted meanwhile are not. Each step takes
  // constant time (a step past an instance deleted meanwhile, one search).
  int enumPlugins(EnumPluginCallback* callback) override;
  // The answer stays valid only while nothing deletes the instance; holdPlugin keeps it alive.
  Plugin* findPlugin(InstanceID id) override;
  int saveState(NUtils::PStream* stream) override;
  int loadState(NUtils::PStream* stream) override;
  // tryChangePluginID without its answer.
  void changePluginID(Plugin* plugin, InstanceID id) override;
  // The instance takes the id: only one the table maps (not one taken out to be deleted), and only
  // a free id (not 0, none an instance has or one being made has). False when nothing changed.
  bool tryChangePluginID(Plugin* plugin, InstanceID id);
  int getPluginFileName(Plugin* plugin, char* buffer, int bufferSize) override;
  void setNextInstanceID(InstanceID id) override;
  // Destroys and frees the manager.
  virtual void deleteThis();

  // The instance of the id, held for the caller (empty when none).
  PluginHold holdPlugin(InstanceID id);
  // The instance of the id added to the holds (held once however often it is added), or null.
  Plugin* holdInto(PluginHolds& holds, InstanceID id);
  // newPluginByID with the new instance held for the caller.
  PluginHold newHeldPlugin(PluginID typeID, NUtils::NyraPluginHost* host, InstanceID instanceID);
  // The host's make (a script's, new_plugin's, the scene's): an instance id of 0 takes the next of
  // the host's ids, 1, 2, ... after construction and after deleteAll (setNextInstanceID, saveState
  // and loadState are about this counter). Held for the caller.
  PluginHold newHostPlugin(PluginID typeID, NUtils::NyraPluginHost* host, InstanceID instanceID);
  // The first id of the plug-ins' range, which the ids a host gets never reach: the instances
  // plug-ins make for themselves never take an id a host has named or freed, or will name. A
  // host that names an id of the range itself keeps it; a generated id passes over it.
  static constexpr InstanceID kPluginIDs = InstanceID(1) << 62;

  // What an owner keeps of the instances beside the table, under the table's lock (the names of
  // an AdvancedPluginManager). The manager tells it, under the lock, of each instance it takes out
  // of the table to delete it and of the table emptied by deleteAll; it changes only its own tables.
  class TableIndex {
  public:
    virtual void instanceDeleted(Plugin* plugin) = 0;
    // Answers what the index let go of, destroyed after the lock (null for nothing).
    virtual std::shared_ptr<void> tableCleared() = 0;

  protected:
    ~TableIndex() = default;
  };
  void setTableIndex(TableIndex* tableIndex);
  // The table's lock, for an owner that reads or changes its index with the table.
  std::unique_lock<std::mutex> lockTable() { return std::unique_lock<std::mutex>(instancesLock); }
  // Under lockTable: whether the instance is mapped, and a hold on a mapped instance.
  bool mapsLocked(Plugin* plugin) const;
  // Under lockTable: the instances the table maps, by id.
  const std::map<InstanceID, Plugin*>& instancesLocked() const { return instances; }
  PluginHold holdLocked(Plugin* plugin);
  // Under lockTable: a mapped instance added to the holds.
  void holdLocked(PluginHolds& holds, Plugin* plugin);
  // addInstances under lockTable.
  bool addInstancesLocked(PreparedInstances& instances);

private:
  friend class PluginHold;
  friend class PluginHolds;
  struct LibraryEntry {
    std::string path;  // empty for the system library
    PluginLibDesc* lib;
    void* module;  // null for the system library
  };

  PluginLibDesc* loadOneFile(const std::string& path, NUtils::NyraPluginHost* host, NUtils::ProgressCallback* log);
  int unloadEntry(int index, NUtils::NyraPluginHost* host);
  void takeOutSystemDesc(PluginDesc* desc, NUtils::NyraPluginHost* host);
  // Under the lock: an instance leaves the table to be deleted. True when the caller deletes it
  // (after unlocking); false when a hold defers that to its release.
  bool takeOutLocked(Plugin* plugin);
  // Makes an instance under the id, or under the next id of the counter when it is 0.
  PluginHold make(PluginID typeID, NUtils::NyraPluginHost* host, InstanceID instanceID, InstanceID& counter);

  SystemLibDesc systemLib;
  NUtils::Table<LibraryEntry> libraries;
  // The holds, and the lock: it guards the instance table, the ids being made, the next id, the
  // holds and the owner's index: a render's end deletes the instances on its thread while the host
  // looks them up and makes new ones. No code but the index runs under it: constructors,
  // destructors, the deletion observer and enumPlugins' callbacks run without it (each walked
  // instance held meanwhile).
  std::shared_ptr<PluginHoldTable> holdTable;
  std::mutex& instancesLock;
  std::map<InstanceID, Plugin*> instances;
  // The places of the walks under way (enumPlugins), few at a time: a walk's place stays valid
  // until its own entry leaves the table.
  struct WalkPlace {
    std::map<InstanceID, Plugin*>::iterator at;
    bool valid = false;
  };
  std::vector<WalkPlace*> walks;
  // Under the lock: the entry leaves the table; a walk that stands on it searches its next step.
  void eraseLocked(std::map<InstanceID, Plugin*>::iterator entry);
  // Ids whose instances are being made outside the lock: taken, so one id is made once.
  std::set<InstanceID> idsInMaking;
  // Under the lock: what deletePluginLater took out, not yet deleted, and what runs after it.
  std::vector<Plugin*> left;
  std::vector<std::function<void()>> leftAfterwards;
  // Under the lock: moves what deletePluginLater left into `out`, counted as deletions under way.
  void takeLeftLocked(TakenInstances& out);
  // The last ids generated: the host's, and the plug-ins' (from kPluginIDs on).
  InstanceID nextInstanceID = 0;
  InstanceID nextPluginID = kPluginIDs;
  TableIndex* tableIndex = nullptr;
};

DefaultPluginManager* newDefaultPluginManager();
void deleteDefaultPluginManager(PluginManager* manager);

// The manager's descriptor callbacks, each built on the stack for one walk.

// Counts the descriptors it sees and forwards them to a user callback until that answers 0.
class EnumDescs : public EnumPluginDescCallback {
public:
  explicit EnumDescs(EnumPluginDescCallback* user) : user(user) {}
  int enumDesc(PluginDesc* desc) override;
  int count = 0;
  int stop = 0;
  EnumPluginDescCallback* user;
};

// Registers each descriptor of a library being loaded unless another descriptor of the
// manager already carries its id, which is reported as a duplicate.
class AttachDescCb : public EnumPluginDescCallback {
public:
  AttachDescCb(PluginManager* manager, NUtils::ProgressCallback* log, NUtils::NyraPluginHost* host)
      : manager(manager), log(log), host(host) {}
  int enumDesc(PluginDesc* desc) override;
  PluginManager* manager;
  int duplicates = 0;
  NUtils::ProgressCallback* log;
  NUtils::NyraPluginHost* host;
};

class DetachDescCb : public EnumPluginDescCallback {
public:
  explicit DetachDescCb(NUtils::NyraPluginHost* host) : host(host) {}
  int enumDesc(PluginDesc* desc) override;
  NUtils::NyraPluginHost* host;
};

// Finds the first descriptor of an id, passing over one excluded descriptor.
class FindPluginDescCb : public EnumPluginDescCallback {
public:
  FindPluginDescCb(PluginID wanted, PluginDesc* excluded) : excluded(excluded), wanted(wanted) {}
  int enumDesc(PluginDesc* desc) override;
  PluginDesc* found = nullptr;
  PluginDesc* excluded;
  PluginID wanted;
};

// Finds the first descriptor of a type name (exact, case-sensitive).
class FindPluginDescByNameCb : public EnumPluginDescCallback {
public:
  explicit FindPluginDescByNameCb(const char* wanted) : wanted(wanted) {}
  int enumDesc(PluginDesc* desc) override;
  PluginDesc* found = nullptr;
  const char* wanted;
};

// Notes whether a library carries a descriptor of an id.
class EnumThisLibraryPlugins : public EnumPluginDescCallback {
public:
  explicit EnumThisLibraryPlugins(PluginID wanted) : wanted(wanted) {}
  int enumDesc(PluginDesc* desc) override;
  bool found = false;
  PluginID wanted;
};
