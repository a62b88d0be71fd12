#include "sdk/plugman/plugin_manager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "sdk/utils/debug.h"
#include "sdk/utils/fork_locks.h"
#include "sdk/utils/paths.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/stream.h"

using NUtils::NyraPluginHost;
using NUtils::ProgressCallback;

int SystemLibDesc::enumDescs(EnumPluginDescCallback* callback) {
  if (!callback) return descs.count();
  for (int i = 0; i < descs.count(); i++) {
    if (callback->enumDesc(descs[i]) == 0) return i;
  }
  return descs.count();
}

Plugin* PluginManager::newPlugin(const char* typeName, NyraPluginHost* host, InstanceID instanceID) {
  PluginDesc* desc = getPluginDesc(typeName);
  if (!desc) return nullptr;
  return newPluginByID(desc->getPluginID(), host, instanceID);
}

// ---------------------------------------------------------------------------------------------
// Descriptor callbacks

int EnumDescs::enumDesc(PluginDesc* desc) {
  count++;
  if (user && user->enumDesc(desc) == 0) {
    stop = 1;
    return 0;
  }
  return 1;
}

int AttachDescCb::enumDesc(PluginDesc* desc) {
  PluginID id = desc->getPluginID();
  FindPluginDescCb find(id, desc);
  manager->enumPluginDescs(&find);
  if (find.found) {
    duplicates++;
    if (log) log->logWarning("Duplicate plugin IDs: %s and %s\n", find.found->getName(), desc->getName());
    return 1;
  }
  if (log) log->logDetail("Found plugin \"%s\"\n", desc->getName());
  desc->registerPlugin(host);
  return 1;
}

int DetachDescCb::enumDesc(PluginDesc* desc) {
  if (desc) desc->unregisterPlugin(host);
  return 1;
}

int FindPluginDescCb::enumDesc(PluginDesc* desc) {
  if (desc == excluded) return 1;
  if (desc && desc->getPluginID() == wanted) {
    found = desc;
    return 0;
  }
  return 1;
}

int FindPluginDescByNameCb::enumDesc(PluginDesc* desc) {
  const char* name = desc ? desc->getName() : nullptr;
  if (name && wanted && std::strcmp(name, wanted) == 0) {
    found = desc;
    return 0;
  }
  return 1;
}

int EnumThisLibraryPlugins::enumDesc(PluginDesc* desc) {
  if (desc && desc->getPluginID() == wanted) found = true;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Holds

namespace {

std::atomic<PluginDeletionObserver*> g_deletionObserver{nullptr};

// Deletes an instance through its descriptor, telling the observer around it.
void deleteInstance(Plugin* plugin) {
  PluginDesc* desc = plugin->getPluginDesc();
  if (!desc) return;
  PluginDeletionObserver* observer = g_deletionObserver.load();
  if (observer) observer->pluginDeleting(plugin);
  desc->deletePlugin(plugin);
  if (observer) observer->pluginDeleted(plugin);
}

// Deletes the instances one after another, telling the observer once around them all.
void deleteInstances(std::vector<Plugin*>& plugins) {
  std::vector<PluginDesc*> descs;
  descs.reserve(plugins.size());
  size_t kept = 0;
  for (Plugin* plugin : plugins) {
    if (PluginDesc* desc = plugin->getPluginDesc()) {
      plugins[kept++] = plugin;
      descs.push_back(desc);
    }
  }
  plugins.resize(kept);
  if (plugins.empty()) return;
  PluginDeletionObserver* observer = g_deletionObserver.load();
  if (observer) observer->pluginsDeleting(plugins);
  for (size_t i = 0; i < plugins.size(); i++) descs[i]->deletePlugin(plugins[i]);
  if (observer) observer->pluginsDeleted(plugins);
}

// Runs take, in which instances leave a table, inside the observer's take-out.
void takeOut(const std::function<std::vector<Plugin*>()>& take) {
  PluginDeletionObserver* observer = g_deletionObserver.load();
  if (observer) {
    observer->takeOut(take);
  } else {
    take();
  }
}

}  // namespace

// The lock of a manager's tables and its holds, shared with the holds so that one released after
// the manager has gone finds nothing to do.
struct PluginHoldTable {
  struct Count {
    Plugin* plugin;
    std::thread::id thread;
    int holds;
  };
  std::mutex lock;
  // A child forked while another thread holds the lock starts with it free (fork_locks.h), and
  // without the other threads' holds and deletions under way (forgetOtherThreads).
  NUtils::ForkLock forkSafe{lock, &PluginHoldTable::forgetOtherThreads, this};
  // The holds by instance and thread; few at a time. Emptied when the manager goes.
  std::vector<Count> counts;
  // The groups of holds (PluginHolds), few at a time, each of any size. Emptied when the manager goes.
  std::vector<PluginHolds::Group*> groups;
  // Instances taken out of the table while held: the last hold deletes them.
  std::unordered_set<Plugin*> heldForDeletion;
  // Last holds deleting their instance now, outside the lock.
  int deleting = 0;
  std::condition_variable deleted;
  // The deletions of the SDK copy that made the manager, whose observer hears of them: code of
  // another module (its own copy) that lets go of a hold deletes as the manager's calls do.
  void (*deleteInstance)(Plugin*) = nullptr;
  void (*deleteInstances)(std::vector<Plugin*>&) = nullptr;

  auto countOf(Plugin* plugin, std::thread::id thread) {
    return std::find_if(counts.begin(), counts.end(),
                        [&](const Count& c) { return c.plugin == plugin && c.thread == thread; });
  }
  // Whether a thread other than `except` (by default: any thread) holds the instance.
  bool held(Plugin* plugin, std::thread::id except = {}) const;
  // After the lock: deletes the instances last holds let go of, and wakes a destructor waiting.
  void deleteLetGo(std::vector<Plugin*> doomed);
  // In a forked child, whose only thread is the forking one: the parent's other threads neither
  // let go of their holds nor finish their deletions here (a render's end deleting what it took
  // out), so the manager's destructor waits for none of them. What only they held, or were
  // deleting, is dropped, not deleted.
  static void forgetOtherThreads(void* table);
};

struct PluginHolds::Group {
  std::thread::id thread;
  std::unordered_set<Plugin*> plugins;
};

bool PluginHoldTable::held(Plugin* plugin, std::thread::id except) const {
  return std::any_of(counts.begin(), counts.end(),
                     [&](const Count& c) { return c.plugin == plugin && c.thread != except; }) ||
         std::any_of(groups.begin(), groups.end(), [&](const PluginHolds::Group* g) {
           return g->thread != except && g->plugins.count(plugin) != 0;
         });
}

void PluginHoldTable::forgetOtherThreads(void* context) {
  auto& table = *static_cast<PluginHoldTable*>(context);
  const std::thread::id self = std::this_thread::get_id();
  table.deleting = 0;
  std::erase_if(table.counts, [&](const Count& c) { return c.thread != self; });
  std::erase_if(table.groups, [&](const PluginHolds::Group* g) { return g->thread != self; });
  std::erase_if(table.heldForDeletion, [&](Plugin* p) { return !table.held(p); });
}

void PluginHoldTable::deleteLetGo(std::vector<Plugin*> doomed) {
  if (doomed.empty()) return;
  const int count = int(doomed.size());
  if (count == 1) {
    deleteInstance(doomed[0]);
  } else {
    deleteInstances(doomed);
  }
  // Woken after the deletions: a destructor waiting for them unloads the libraries next.
  std::lock_guard<std::mutex> hold(lock);
  deleting -= count;
  deleted.notify_all();
}

// ---------------------------------------------------------------------------------------------
// DefaultPluginManager

DefaultPluginManager::DefaultPluginManager()
    : libraries(100), holdTable(std::make_shared<PluginHoldTable>()), instancesLock(holdTable->lock) {
  holdTable->deleteInstance = &deleteInstance;
  holdTable->deleteInstances = &deleteInstances;
  libraries.append(LibraryEntry{std::string(), &systemLib, nullptr});
}

DefaultPluginManager::~DefaultPluginManager() {
  takeLeft().deleteNow();
  std::vector<Plugin*> ownHeld;
  {
    // An instance deleted while held goes before its library: the wait lets the other threads'
    // last holds delete theirs. The destroying thread cannot let go of its own while it waits:
    // those instances are deleted here, and its holds let go of nothing afterwards.
    std::unique_lock<std::mutex> hold(instancesLock);
    PluginHoldTable& table = *holdTable;
    const std::thread::id self = std::this_thread::get_id();
    table.deleted.wait(hold, [&] {
      return table.deleting == 0 && std::none_of(table.heldForDeletion.begin(), table.heldForDeletion.end(),
                                                 [&](Plugin* p) { return table.held(p, self); });
    });
    ownHeld.assign(table.heldForDeletion.begin(), table.heldForDeletion.end());
    table.heldForDeletion.clear();
    table.counts.clear();
    table.groups.clear();
  }
  holdTable->deleteInstances(ownHeld);
  unloadAll(nullptr);
  clearSystemPluginDescs(nullptr);
  instances.clear();
  libraries.freeMem();
}

void DefaultPluginManager::deleteThis() { delete this; }

DefaultPluginManager* newDefaultPluginManager() { return new DefaultPluginManager(); }

void deleteDefaultPluginManager(PluginManager* manager) {
  // The virtual destructor serves every manager; a DefaultPluginManager's deleteThis does the same.
  delete manager;
}

bool DefaultPluginManager::loadLibraries(const char* pathList, const char* fileMask, NyraPluginHost* host,
                                         ProgressCallback* log) {
  bool result = true;
  NUtils::PathCollection paths;
  for (const char* entry = paths.first(pathList); entry; entry = paths.next()) {
    std::string text = std::string(entry) + (fileMask ? fileMask : "");
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) i = text.size();
    bool network = text.compare(i, 2, "\\\\") == 0 || text.compare(i, 2, "//") == 0;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    NUtils::collapsePathSeparators(buffer.data() + i + (network ? 1 : 0));
    const char* mask = buffer.data() + i;
    if (log) log->logInfo("Loading plugins from \"%s\"\n", mask);
    try {
      loadLibrary(mask, host, log);
    } catch (...) {
      if (log) log->logError("Fatal error loading plugins.\n");
      result = false;
    }
  }
  if (log) log->logInfo("Finished loading plugins.\n");
  return result;
}

namespace {

// The directory part of a mask (with its trailing separator, made absolute) and its pattern.
void splitMask(const char* fileMask, std::string& directory, std::string& pattern) {
  std::string mask = fileMask;
  size_t slash = mask.find_last_of("/\\");
  if (slash == std::string::npos) {
    directory.clear();
    pattern = mask;
  } else {
    directory = mask.substr(0, slash + 1);
    pattern = mask.substr(slash + 1);
  }
  if (directory.empty() || directory[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size())) directory = std::string(cwd.data()) + "/" + directory;
  }
}

// The names in a directory that match the pattern, in byte order.
std::vector<std::string> matchingFiles(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

PluginLibDesc* DefaultPluginManager::loadLibrary(const char* fileMask, NyraPluginHost* host, ProgressCallback* log) {
  if (!fileMask) return nullptr;
  std::string directory, pattern;
  splitMask(fileMask, directory, pattern);
  if (log) log->logDetail("loadLibrary(%s)\n", fileMask);
  if (pattern.empty()) {
    // A mask that names a directory: nothing to match; refused like a file that cannot load.
    if (log) log->logError("Error loading plugin library \"%s\" (%i)\n", fileMask, EISDIR);
    return nullptr;
  }
  std::vector<std::string> names = matchingFiles(directory, pattern);
  if (names.empty()) return nullptr;
  int count = 0;
  PluginLibDesc* last = nullptr;
  for (const std::string& name : names) {
    if (PluginLibDesc* lib = loadOneFile(directory + name, host, log)) {
      last = lib;
      count++;
    }
  }
  if (log) {
    log->logInfo("%d plugin(s) loaded successfully\n", count);
    log->noticeHook();
  }
  return last;
}

PluginLibDesc* DefaultPluginManager::loadOneFile(const std::string& path, NyraPluginHost* host,
                                                 ProgressCallback* log) {
  errno = 0;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    int code = errno ? errno : ENOEXEC;
    const char* reason = dlerror();
    NUtils::debugPrintf("[DefaultPluginManager::loadLibrary] %s\n", reason ? reason : "dlopen failed");
    if (log) log->logError("Error loading plugin library \"%s\" (%i)\n", path.c_str(), code);
    return nullptr;
  }
  typedef PluginLibDesc* (*GetLibDescFn)();
  auto getLibDesc = reinterpret_cast<GetLibDescFn>(dlsym(module, "getLibDesc"));
  // A library without the export registers nothing and stays loaded.
  if (!getLibDesc) return nullptr;

  int index = libraries.count();
  PluginLibDesc* lib = nullptr;
  bool refused = false;
  try {
    libraries.append(LibraryEntry{path, nullptr, module});
    lib = getLibDesc();
    libraries[index].lib = lib;
    if (!lib) {
      // A library that has no descriptor to give is refused and unloaded.
      refused = true;
      throw 0;
    }
    AttachDescCb attach(this, log, host);
    lib->enumDescs(&attach);
  } catch (...) {
    if (log) log->logError("Error loading plugin library \"%s\"\n", path.c_str());
    if (libraries.count() > index) libraries.setCount(index);
    // A library that threw stays loaded: descriptors it registered before the throw stay so.
    if (refused) dlclose(module);
    return nullptr;
  }
  if (log) log->logDetail("Plugin library \"%s\" loaded.\n", path.c_str());
  return lib;
}

int DefaultPluginManager::unloadEntry(int index, NyraPluginHost* host) {
  LibraryEntry& entry = libraries[index];
  DetachDescCb detach(host);
  if (entry.lib) entry.lib->enumDescs(&detach);
  if (dlclose(entry.module) != 0) return 0;
  int last = libraries.count() - 1;
  if (index != last) libraries[index] = libraries[last];
  libraries.setCount(last);
  return 1;
}

int DefaultPluginManager::unloadLibrary(PluginLibDesc* lib, NyraPluginHost* host) {
  for (int i = 1; i < libraries.count(); i++) {
    if (libraries[i].lib == lib) return unloadEntry(i, host);
  }
  return 0;
}

int DefaultPluginManager::unloadAll(NyraPluginHost* host) {
  int result = 1;
  for (int i = libraries.count() - 1; i >= 1; i--) {
    if (!unloadEntry(i, host)) result = 0;
  }
  return result;
}

void DefaultPluginManager::takeOutSystemDesc(PluginDesc* desc, NyraPluginHost* host) {
  NUtils::Table<PluginDesc*>& descs = systemLib.descs;
  for (int i = descs.count() - 1; i >= 0; i--) {
    if (descs[i] != desc) continue;
    descs[i] = descs[descs.count() - 1];
    descs.setCount(descs.count() - 1);
    desc->unregisterPlugin(host);
    return;
  }
}

int DefaultPluginManager::addSystemPluginDesc(PluginDesc* desc, NyraPluginHost* host) {
  if (!desc) return 0;
  takeOutSystemDesc(desc, host);
  systemLib.descs.append(desc);
  desc->registerPlugin(host);
  return 1;
}

int DefaultPluginManager::removeSystemPluginDesc(PluginDesc* desc, NyraPluginHost* host) {
  if (desc) takeOutSystemDesc(desc, host);
  return 1;
}

int DefaultPluginManager::clearSystemPluginDescs(NyraPluginHost* host) {
  NUtils::Table<PluginDesc*>& descs = systemLib.descs;
  for (int i = descs.count() - 1; i >= 0; i--) descs[i]->unregisterPlugin(host);
  descs.freeMem();
  return 1;
}

int DefaultPluginManager::enumLibraries(EnumLibraryCallback* callback) {
  int count = libraries.count();
  if (!callback) return count;
  for (int i = count - 1; i >= 0; i--) {
    if (callback->enumLibrary(libraries[i].lib) == 0) break;
  }
  return count;
}

int DefaultPluginManager::enumPluginDescs(EnumPluginDescCallback* callback) {
  int total = 0;
  for (int i = libraries.count() - 1; i >= 0; i--) {
    PluginLibDesc* lib = libraries[i].lib;
    if (!lib) continue;
    EnumDescs walk(callback);
    lib->enumDescs(&walk);
    total += walk.count;
    if (walk.stop) break;
  }
  return total;
}

PluginDesc* DefaultPluginManager::getPluginDesc(const char* typeName) {
  for (int i = 0; i < libraries.count(); i++) {
    if (!libraries[i].lib) continue;
    FindPluginDescByNameCb find(typeName);
    libraries[i].lib->enumDescs(&find);
    if (find.found) return find.found;
  }
  return nullptr;
}

PluginDesc* DefaultPluginManager::getPluginDescByID(PluginID id) {
  for (int i = 0; i < libraries.count(); i++) {
    if (!libraries[i].lib) continue;
    FindPluginDescCb find(id, nullptr);
    libraries[i].lib->enumDescs(&find);
    if (find.found) return find.found;
  }
  return nullptr;
}

Plugin* DefaultPluginManager::newPluginByID(PluginID typeID, NyraPluginHost* host, InstanceID instanceID) {
  return newHeldPlugin(typeID, host, instanceID).get();
}

PluginHold DefaultPluginManager::newHeldPlugin(PluginID typeID, NyraPluginHost* host, InstanceID instanceID) {
  return make(typeID, host, instanceID, nextPluginID);
}

PluginHold DefaultPluginManager::newHostPlugin(PluginID typeID, NyraPluginHost* host, InstanceID instanceID) {
  return make(typeID, host, instanceID, nextInstanceID);
}

PluginHold DefaultPluginManager::make(PluginID typeID, NyraPluginHost* host, InstanceID instanceID,
                                      InstanceID& counter) {
  {
    std::lock_guard<std::mutex> hold(instancesLock);
    auto taken = [this](InstanceID id) { return instances.count(id) != 0 || idsInMaking.count(id) != 0; };
    if (instanceID == 0) {
      do {
        instanceID = ++counter;
      } while (instanceID == 0 || taken(instanceID));
    } else if (taken(instanceID)) {
      return {};
    }
    idsInMaking.insert(instanceID);
  }
  PluginDesc* desc = getPluginDescByID(typeID);
  Plugin* plugin = desc ? desc->newPlugin(host) : nullptr;
  std::lock_guard<std::mutex> hold(instancesLock);
  idsInMaking.erase(instanceID);
  if (!plugin) return {};
  plugin->setInstanceID(instanceID);
  instances[instanceID] = plugin;
  return holdLocked(plugin);
}

bool PreparedInstances::add(Plugin* plugin) {
  const InstanceID id = plugin ? plugin->getInstanceID() : 0;
  if (id == 0) return false;
  // Added to after sealing: the sealed entries go back into order first.
  for (Table::node_type& entry : sealed) entries.insert(std::move(entry));
  sealed.clear();
  // Ids given in ascending order go in at the end in constant time.
  const size_t before = entries.size();
  entries.emplace_hint(entries.end(), id, plugin);
  return entries.size() > before;
}

void PreparedInstances::seal() {
  sealed.reserve(sealed.size() + entries.size());
  while (!entries.empty()) sealed.push_back(entries.extract(entries.begin()));
}

bool DefaultPluginManager::addInstances(PreparedInstances& prepared) {
  std::lock_guard<std::mutex> hold(instancesLock);
  return addInstancesLocked(prepared);
}

bool DefaultPluginManager::addInstancesLocked(PreparedInstances& prepared) {
  prepared.seal();
  std::vector<PreparedInstances::Table::node_type>& entries = prepared.sealed;
  if (entries.empty()) return true;
  for (InstanceID id : idsInMaking) {
    auto made = std::lower_bound(entries.begin(), entries.end(), id,
                                 [](const auto& entry, InstanceID wanted) { return entry.key() < wanted; });
    if (made != entries.end() && made->key() == id) return false;
  }
  // The table's entries from the first new id on, walked beside the new ids: a step finds the next
  // entry past an id, a search only when the table holds ids between two new ones.
  auto at = instances.lower_bound(entries.front().key());
  for (const auto& entry : entries) {
    const InstanceID id = entry.key();
    if (at != instances.end() && at->first < id && ++at != instances.end() && at->first < id)
      at = instances.lower_bound(id);
    if (at != instances.end() && at->first == id) return false;
  }
  auto hint = instances.lower_bound(entries.front().key());
  for (auto& entry : entries) hint = std::next(instances.insert(hint, std::move(entry)));
  entries.clear();
  return true;
}

void setPluginDeletionObserver(PluginDeletionObserver* observer) { g_deletionObserver.store(observer); }

PluginHold& PluginHold::operator=(PluginHold&& other) noexcept {
  if (this != &other) {
    release();
    table = std::move(other.table);
    plugin = std::exchange(other.plugin, nullptr);
    thread = other.thread;
  }
  return *this;
}

void PluginHold::release() {
  if (!plugin) return;
  std::shared_ptr<PluginHoldTable> owner = std::move(table);
  Plugin* instance = std::exchange(plugin, nullptr);
  {
    std::lock_guard<std::mutex> hold(owner->lock);
    auto it = owner->countOf(instance, thread);
    if (it == owner->counts.end() || --it->holds > 0) return;
    owner->counts.erase(it);
    if (owner->held(instance) || owner->heldForDeletion.erase(instance) == 0) return;
    owner->deleting++;
  }
  owner->deleteLetGo({instance});
}

PluginHolds::PluginHolds() = default;
PluginHolds::~PluginHolds() { release(); }

void PluginHolds::release() {
  if (!table) return;
  std::shared_ptr<PluginHoldTable> owner = std::move(table);
  const std::unique_ptr<Group> mine = std::move(group);
  std::vector<Plugin*> doomed;
  {
    std::lock_guard<std::mutex> hold(owner->lock);
    // Gone from the table when the manager went: nothing to let go of.
    auto it = std::find(owner->groups.begin(), owner->groups.end(), mine.get());
    if (it == owner->groups.end()) return;
    owner->groups.erase(it);
    for (Plugin* plugin : mine->plugins)
      if (!owner->held(plugin) && owner->heldForDeletion.erase(plugin) != 0) doomed.push_back(plugin);
    owner->deleting += int(doomed.size());
  }
  owner->deleteLetGo(doomed);
}

Plugin* PreparedInstances::find(InstanceID id) const {
  auto in = entries.find(id);
  if (in != entries.end()) return in->second;
  auto at = std::lower_bound(sealed.begin(), sealed.end(), id,
                             [](const Table::node_type& entry, InstanceID wanted) { return entry.key() < wanted; });
  return at != sealed.end() && at->key() == id ? at->mapped() : nullptr;
}

bool DefaultPluginManager::mapsLocked(Plugin* plugin) const {
  auto it = plugin ? instances.find(plugin->getInstanceID()) : instances.end();
  return it != instances.end() && it->second == plugin;
}

PluginHold DefaultPluginManager::holdLocked(Plugin* plugin) {
  if (!plugin) return {};
  const std::thread::id self = std::this_thread::get_id();
  auto it = holdTable->countOf(plugin, self);
  if (it == holdTable->counts.end()) {
    holdTable->counts.push_back({plugin, self, 1});
  } else {
    it->holds++;
  }
  return PluginHold(holdTable, plugin, self);
}

void DefaultPluginManager::holdLocked(PluginHolds& holds, Plugin* plugin) {
  if (!plugin) return;
  if (!holds.group) {
    holds.table = holdTable;
    holds.group = std::make_unique<PluginHolds::Group>();
    holds.group->thread = std::this_thread::get_id();
    holdTable->groups.push_back(holds.group.get());
  }
  // Holds of one manager only.
  if (holds.table == holdTable) holds.group->plugins.insert(plugin);
}

bool DefaultPluginManager::takeOutLocked(Plugin* plugin) {
  if (tableIndex) tableIndex->instanceDeleted(plugin);
  if (!holdTable->held(plugin)) return true;
  holdTable->heldForDeletion.insert(plugin);
  return false;
}

PluginHold DefaultPluginManager::holdPlugin(InstanceID id) {
  std::lock_guard<std::mutex> hold(instancesLock);
  auto it = instances.find(id);
  return it == instances.end() ? PluginHold() : holdLocked(it->second);
}

Plugin* DefaultPluginManager::holdInto(PluginHolds& holds, InstanceID id) {
  std::lock_guard<std::mutex> hold(instancesLock);
  auto it = instances.find(id);
  if (it == instances.end()) return nullptr;
  holdLocked(holds, it->second);
  return it->second;
}

void DefaultPluginManager::setTableIndex(TableIndex* index) {
  std::lock_guard<std::mutex> hold(instancesLock);
  tableIndex = index;
}

void DefaultPluginManager::deletePlugin(Plugin* plugin) {
  if (!plugin) return;
  bool deletes = false;
  takeOut([&] {
    std::vector<Plugin*> taken;
    std::lock_guard<std::mutex> hold(instancesLock);
    // One taken out already is deleted by whoever took it out (a deleteAll deleting it outside
    // the lock, or its last hold): deleting it here too would delete it twice.
    auto entry = instances.find(plugin->getInstanceID());
    if (entry == instances.end() || entry->second != plugin) return taken;
    eraseLocked(entry);
    taken.push_back(plugin);
    deletes = takeOutLocked(plugin);
    return taken;
  });
  if (deletes) holdTable->deleteInstance(plugin);
}

void DefaultPluginManager::deletePluginLater(Plugin* plugin, std::function<void()> afterwards) {
  takeOut([&] {
    std::vector<Plugin*> taken;
    std::lock_guard<std::mutex> hold(instancesLock);
    if (afterwards) leftAfterwards.push_back(std::move(afterwards));
    // One taken out already is deleted by whoever took it out, as in deletePlugin.
    if (!plugin) return taken;
    auto entry = instances.find(plugin->getInstanceID());
    if (entry == instances.end() || entry->second != plugin) return taken;
    eraseLocked(entry);
    taken.push_back(plugin);
    if (takeOutLocked(plugin)) left.push_back(plugin);
    return taken;
  });
}

void DefaultPluginManager::takeLeftLocked(TakenInstances& out) {
  out.table = holdTable;
  out.plugins.insert(out.plugins.end(), left.begin(), left.end());
  out.afterwards = std::exchange(leftAfterwards, {});
  holdTable->deleting += int(left.size() + out.afterwards.size());
  left.clear();
}

DefaultPluginManager::TakenInstances DefaultPluginManager::takeLeft() {
  TakenInstances out;
  std::lock_guard<std::mutex> hold(instancesLock);
  takeLeftLocked(out);
  return out;
}

void DefaultPluginManager::deleteLeft() { takeLeft().deleteNow(); }

void DefaultPluginManager::deleteAll() { takeAll().deleteNow(); }

DefaultPluginManager::TakenInstances DefaultPluginManager::takeAll() {
  TakenInstances out;
  out.table = holdTable;
  // The table's entries and the index's go after the lock.
  takeOut([&] {
    std::vector<Plugin*> taken;
    std::lock_guard<std::mutex> hold(instancesLock);
    out.entries.swap(instances);
    for (WalkPlace* walk : walks) walk->valid = false;
    nextInstanceID = 0;
    nextPluginID = kPluginIDs;
    if (tableIndex) out.index = tableIndex->tableCleared();
    taken.reserve(out.entries.size());
    out.plugins.reserve(left.size() + out.entries.size());
    // What deletePluginLater left goes first: the instances that made it may own what it reads.
    takeLeftLocked(out);
    const size_t first = out.plugins.size();
    for (auto& [id, plugin] : out.entries) {
      taken.push_back(plugin);
      if (takeOutLocked(plugin)) out.plugins.push_back(plugin);
    }
    // Deletions under way, as last holds' are: the manager's destructor waits for them.
    holdTable->deleting += int(out.plugins.size() - first);
    return taken;
  });
  return out;
}

void DefaultPluginManager::TakenInstances::deleteNow() {
  entries.clear();
  index.reset();
  if (!table) return;
  const std::shared_ptr<PluginHoldTable> owner = std::move(table);
  std::vector<Plugin*> doomed = std::exchange(plugins, {});
  std::vector<std::function<void()>> after = std::exchange(afterwards, {});
  // Each of `after` counts as a deletion too: its code may be a library's.
  const int count = int(doomed.size() + after.size());
  owner->deleteInstances(doomed);
  for (std::function<void()>& run : after) run();
  // Woken after the deletions: a destructor waiting for them unloads the libraries next.
  std::lock_guard<std::mutex> hold(owner->lock);
  owner->deleting -= count;
  owner->deleted.notify_all();
}

void DefaultPluginManager::eraseLocked(std::map<InstanceID, Plugin*>::iterator entry) {
  for (WalkPlace* walk : walks)
    if (walk->valid && walk->at == entry) walk->valid = false;
  instances.erase(entry);
}

int DefaultPluginManager::enumPlugins(EnumPluginCallback* callback) {
  int count;
  {
    std::lock_guard<std::mutex> hold(instancesLock);
    count = static_cast<int>(instances.size());
  }
  if (!callback) return count;
  // A step at a time under the lock, the callback without it: a callback (an instance's renderEnd
  // deleting the instances it made, a log line reaching a script) may wait for another thread
  // that looks instances up meanwhile.
  // The step from the last entry is its successor while that entry is in the table (entries made
  // or taken out elsewhere leave its place valid), otherwise a search past the last id.
  struct Walk {
    DefaultPluginManager& manager;
    WalkPlace place;
    explicit Walk(DefaultPluginManager& manager) : manager(manager) {
      std::lock_guard<std::mutex> hold(manager.instancesLock);
      manager.walks.push_back(&place);
    }
    ~Walk() {
      std::lock_guard<std::mutex> hold(manager.instancesLock);
      manager.walks.erase(std::find(manager.walks.begin(), manager.walks.end(), &place));
    }
  } walk(*this);
  bool first = true;
  InstanceID last = 0;
  for (;;) {
    PluginHold held;
    {
      std::lock_guard<std::mutex> hold(instancesLock);
      auto& at = walk.place.at;
      if (first) {
        at = instances.begin();
      } else {
        at = walk.place.valid ? std::next(at) : instances.upper_bound(last);
      }
      walk.place.valid = at != instances.end();
      if (!walk.place.valid) break;
      first = false;
      last = at->first;
      held = holdLocked(at->second);
    }
    if (callback->enumPlugin(held.get()) == 0) break;
  }
  return count;
}

Plugin* DefaultPluginManager::findPlugin(InstanceID id) {
  std::lock_guard<std::mutex> hold(instancesLock);
  auto it = instances.find(id);
  return it == instances.end() ? nullptr : it->second;
}

int DefaultPluginManager::saveState(NUtils::PStream* stream) {
  if (!stream) return 0;
  unsigned char bytes[12];
  uint32_t version = 256;
  InstanceID next;
  {
    std::lock_guard<std::mutex> hold(instancesLock);
    next = nextInstanceID;
  }
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<unsigned char>(version >> (8 * i));
  for (int i = 0; i < 8; i++) bytes[4 + i] = static_cast<unsigned char>(next >> (8 * i));
  int64_t written = 0;
  stream->write(bytes, 4, written);
  stream->write(bytes + 4, 8, written);
  return 1;
}

int DefaultPluginManager::loadState(NUtils::PStream* stream) {
  if (!stream) return 0;
  unsigned char bytes[8];
  int64_t read = 0;
  if (stream->read(bytes, 4, read) != 0 || read != 4) return 0;
  uint32_t version = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  if (version != 256) return 0;
  if (stream->read(bytes, 8, read) != 0 || read != 8) return 0;
  InstanceID id = 0;
  for (int i = 0; i < 8; i++) id |= static_cast<InstanceID>(bytes[i]) << (8 * i);
  std::lock_guard<std::mutex> hold(instancesLock);
  nextInstanceID = id;
  return 1;
}

void DefaultPluginManager::changePluginID(Plugin* plugin, InstanceID id) { tryChangePluginID(plugin, id); }

bool DefaultPluginManager::tryChangePluginID(Plugin* plugin, InstanceID id) {
  std::lock_guard<std::mutex> hold(instancesLock);
  // An instance taken out to be deleted stays out; an instance at the id, or one being made
  // there, keeps it.
  if (id == 0 || !mapsLocked(plugin) || instances.count(id) != 0 || idsInMaking.count(id) != 0) return false;
  eraseLocked(instances.find(plugin->getInstanceID()));
  plugin->setInstanceID(id);
  instances.emplace(id, plugin);
  return true;
}

int DefaultPluginManager::getPluginFileName(Plugin* plugin, char* buffer, int bufferSize) {
  if (!plugin) return 0;
  PluginID id = plugin->getPluginTypeID();
  for (int i = 0; i < libraries.count(); i++) {
    if (!libraries[i].lib) continue;
    EnumThisLibraryPlugins find(id);
    libraries[i].lib->enumDescs(&find);
    if (!find.found) continue;
    if (buffer && bufferSize > 0) {
      const std::string& path = libraries[i].path;
      size_t n = std::min(path.size(), static_cast<size_t>(bufferSize - 1));
      std::memcpy(buffer, path.data(), n);
      buffer[n] = 0;
    }
    return 1;
  }
  return 0;
}

void DefaultPluginManager::setNextInstanceID(InstanceID id) {
  std::lock_guard<std::mutex> hold(instancesLock);
  nextInstanceID = id;
}
