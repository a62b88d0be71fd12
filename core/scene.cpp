// The scene's operations on its instances, and the recording of edits while an interactive
// render runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

#include "core/camera.h"
#include "core/command_queue.h"
#include "core/plugin_references.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"

namespace NUtils {

namespace {

// Visits the manager's instances in its order, each held while it is visited: a render's end may
// delete them on its thread meanwhile.
template <class Visit>
void forEachInstance(PluginManager* manager, Visit visit) {
  struct Walk : EnumPluginCallback {
    Visit& visit;
    explicit Walk(Visit& v) : visit(v) {}
    int enumPlugin(Plugin* p) override {
      visit(p);
      return 1;
    }
  } walk(visit);
  if (manager) manager->enumPlugins(&walk);
}

// The manager's instances, in its order.
std::vector<Plugin*> instancesOf(PluginManager* manager) {
  std::vector<Plugin*> all;
  forEachInstance(manager, [&](Plugin* p) { all.push_back(p); });
  return all;
}

// A parameter read as another one is, but for the objects of deleted instances, which read as
// none. It shares the parameter it reads when the scene owns that one.
class ParamWithoutReferences final : public NyraPluginParameter {
 public:
  ParamWithoutReferences(NyraPluginParameter* source, std::shared_ptr<NyraPluginParameter> owned,
                         std::vector<PluginBase*> gone)
      : source(source), owned(std::move(owned)), gone(std::move(gone)) {}

  PluginInterface* newInterface(InterfaceID id) override { return source->newInterface(id); }
  const char* getName() override { return source->getName(); }
  int getCount(double t) override { return source->getCount(t); }
  int openList(int index) override { return source->openList(index); }
  void closeList(int index) override { source->closeList(index); }
  int getInt(int i, double t) override { return source->getInt(i, t); }
  float getFloat(int i, double t) override { return source->getFloat(i, t); }
  double getDouble(int i, double t) override { return source->getDouble(i, t); }
  int getBool(int i, double t) override { return source->getBool(i, t); }
  Vector getVector(int i, double t) override { return source->getVector(i, t); }
  Color getColor(int i, double t) override { return source->getColor(i, t); }
  AColor getAColor(int i, double t) override { return source->getAColor(i, t); }
  Matrix getMatrix(int i, double t) override { return source->getMatrix(i, t); }
  TraceTransform getTransform(int i, double t) override { return source->getTransform(i, t); }
  const char* getString(int i, double t) override { return source->getString(i, t); }
  PluginBase* getObject(int i, double t, const char** output) override {
    PluginBase* object = source->getObject(i, t, output);
    if (!object || std::find(gone.begin(), gone.end(), object) == gone.end()) return object;
    if (output) *output = nullptr;
    return nullptr;
  }
  IntRefList getIntList(double t) override { return source->getIntList(t); }
  FloatRefList getFloatList(double t) override { return source->getFloatList(t); }
  VectorRefList getVectorList(double t) override { return source->getVectorList(t); }
  ColorRefList getColorList(double t) override { return source->getColorList(t); }
  int getType(int i, double t) override { return source->getType(i, t); }
  void emptyHook() override { source->emptyHook(); }

 private:
  NyraPluginParameter* source;
  std::shared_ptr<NyraPluginParameter> owned;
  std::vector<PluginBase*> gone;
};

}  // namespace

NyraScene::NyraScene(PluginManager* manager, void*)
    : manager(manager), holding(dynamic_cast<DefaultPluginManager*>(manager)) {}

NyraScene::~NyraScene() = default;

void NyraScene::setSwitch(bool on) {
  switchOffThread.store(on ? std::thread::id() : std::this_thread::get_id());
  switchOn.store(on);
}

bool NyraScene::recordsEdits() const {
  if (!commandQueue || !commandQueue->recording()) return false;
  return switchOn.load() || switchOffThread.load() != std::this_thread::get_id();
}

bool NyraScene::commit() { return recordsEdits() && commandQueue->commit(); }

Plugin* NyraScene::findPlugin(InstanceID id) const { return manager && id ? manager->findPlugin(id) : nullptr; }

NyraScene::HeldPlugin NyraScene::holdPlugin(InstanceID id) const {
  if (!holding || !id) return {PluginHold(), findPlugin(id)};
  PluginHold held = holding->holdPlugin(id);
  Plugin* plugin = held.get();
  return {std::move(held), plugin};
}

Plugin* NyraScene::createPlugin(PluginID type, const char* name, InstanceID id) {
  return createHeldPlugin(type, name, id).plugin;
}

NyraScene::HeldPlugin NyraScene::createHeldPlugin(PluginID type, const char* name, InstanceID id) {
  if (recordsEdits()) {
    if (id) commandQueue->recordCreated(type, id, name);
    return {};
  }
  if (!manager) return {};
  HeldPlugin made;
  if (holding) {
    made.hold = holding->newHostPlugin(type, pluginHost, id);
    made.plugin = made.hold.get();
  } else {
    made.plugin = manager->newPluginByID(type, pluginHost, id);
  }
  if (made.plugin && name) made.plugin->setName(name);
  if (!made.plugin && id) {
    // Never another instance in its place: the caller is told, and the id's instance stays its own.
    const HeldPlugin other = holdPlugin(id);
    const char* its = other.plugin ? other.plugin->getPluginTypeName() : nullptr;
    // An error of the caller's, said whatever the debug trace is set to.
    if (other.plugin)
      std::fprintf(stderr, "The plug-in \"%s\" is not made: instance id %llu is taken by a %s\n", name ? name : "",
                   static_cast<unsigned long long>(id), its ? its : "plug-in");
  }
  return made;
}

NyraScene::KeptParams::node_type NyraScene::takeParams(InstanceID id) {
  std::lock_guard<std::mutex> lock(paramsLock);
  return ownedParams.extract(id);
}

int NyraScene::deletePlugin(Plugin* plugin, int) {
  if (!plugin || !manager) return 0;
  if (recordsEdits()) return commandQueue->recordDeleted(plugin->getInstanceID()) ? 1 : 0;
  // Held from the check on: a render's end that takes it out meanwhile leaves its deletion to the
  // hold. One it took out before is deleted by it, and its id may be a new instance's already.
  PluginHold held;
  InstanceID id;
  if (holding) {
    auto table = holding->lockTable();
    if (!holding->mapsLocked(plugin)) return 0;
    held = holding->holdLocked(plugin);
    id = plugin->getInstanceID();
  } else {
    id = plugin->getInstanceID();
  }
  std::erase(introduced, plugin);
  dropReferences({static_cast<PluginBase*>(plugin)});
  // The id's objects leave the table before the manager frees the id: an instance another thread
  // makes under it meanwhile (the deletion observer may run a script) keeps its own. They go
  // after the instance.
  const KeptParams::node_type params = takeParams(id);
  manager->deletePlugin(plugin);
  held.release();
  return 1;
}

void NyraScene::forEachReference(const std::function<void(Plugin*, PluginBase*)>& visit) const {
  forEachInstance(manager, [&](Plugin* p) {
    forEachReferenceParam(p, [&](NyraPluginInterface*, NyraPluginParameter* param) {
      forEachObject(param, [&](PluginBase* object) {
        if (object) visit(p, object);
      });
    });
  });
}

void NyraScene::dropReferences(const std::vector<PluginBase*>& gone) {
  if (gone.empty()) return;
  const std::unordered_set<PluginBase*> goneSet(gone.begin(), gone.end());
  forEachInstance(manager, [&](Plugin* p) {
    if (goneSet.count(p)) return;
    // Taken for each instance, within its hold: the hold's release may delete an instance another
    // thread took out meanwhile, and its deletion's observers may wait for a host that asks for a
    // parameter.
    std::lock_guard<std::mutex> lock(paramsLock);
    forEachReferenceParam(p, [&](NyraPluginInterface* part, NyraPluginParameter* param) {
      std::vector<PluginBase*> found;
      forEachObject(param, [&](PluginBase* object) {
        if (goneSet.count(object) && std::find(found.begin(), found.end(), object) == found.end()) found.push_back(object);
      });
      if (found.empty()) return;
      // A parameter the scene set is shared by its view, which may outlive the scene's hold on it.
      std::shared_ptr<NyraPluginParameter> owned;
      const auto params = ownedParams.find(p->getInstanceID());
      if (params != ownedParams.end()) {
        const auto held = params->second.find(param->getName() ? param->getName() : "");
        if (held != params->second.end() && held->second.current.get() == param) owned = held->second.current;
      }
      setOwnedParam(p->getInstanceID(), part, std::make_unique<ParamWithoutReferences>(param, owned, std::move(found)));
    });
  });
}

int NyraScene::indirectParamValueChange(InstanceID id, const char* name, const void* value, int type, size_t size) {
  if (!name) return 0;
  if (recordsEdits()) {
    // Checked here too, so that what is recorded can be applied; without the manager, which the
    // engine changes meanwhile on its own thread.
    if (!decodeParamValue(name, type, value, size, nullptr)) return 0;
    return commandQueue->recordParameter(id, name, type, value, size) ? 1 : 0;
  }
  const HeldPlugin held = holdPlugin(id);
  if (!held.plugin) return 0;
  auto* part = static_cast<NyraPluginInterface*>(held.plugin->newInterface(EXT_NYRA_PLUGIN));
  if (!part) return 0;
  std::unique_ptr<NyraPluginParameter> param = decodeParamValue(name, type, value, size, manager);
  if (!param) return 0;
  std::lock_guard<std::mutex> lock(paramsLock);
  // Renumbered meanwhile (which moves its objects under this lock): its objects are no longer the id's.
  if (held.plugin->getInstanceID() != id) return 0;
  return setOwnedParam(id, part, std::move(param)) ? 1 : 0;
}

bool NyraScene::setOwnedParam(InstanceID id, NyraPluginInterface* part, std::unique_ptr<NyraPluginParameter> param) {
  if (!part->setParameter(param.get())) return false;
  keepParam(ownedParams, id, std::move(param));
  return true;
}

void NyraScene::keepParam(KeptParams& table, InstanceID id, std::shared_ptr<NyraPluginParameter> param) {
  // The object replaced before goes, unless a host still shares it.
  const char* name = param->getName();
  OwnedParam& owned = table[id][name ? name : ""];
  owned.replaced = std::move(owned.current);
  owned.current = std::move(param);
}

void NyraScene::adoptParams(KeptParams& table) {
  ownedParams.merge(table);
  for (auto& [id, params] : table) {
    for (auto& [name, owned] : params) {
      if (owned.replaced) keepParam(ownedParams, id, std::move(owned.replaced));
      keepParam(ownedParams, id, std::move(owned.current));
    }
  }
  table.clear();
}

std::shared_ptr<NyraPluginParameter> NyraScene::getParameter(InstanceID id, const char* name) const {
  const HeldPlugin instance = name ? holdPlugin(id) : HeldPlugin();
  auto* part =
      instance.plugin ? static_cast<NyraPluginInterface*>(instance.plugin->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
  if (!part) return nullptr;
  std::lock_guard<std::mutex> lock(paramsLock);
  NyraPluginParameter* held = part->getParameter(name);
  if (!held) return nullptr;
  const auto params = ownedParams.find(id);
  if (params != ownedParams.end()) {
    const auto owned = params->second.find(name);
    if (owned != params->second.end() && owned->second.current.get() == held) return owned->second.current;
  }
  return std::shared_ptr<NyraPluginParameter>(std::shared_ptr<void>(), held);
}

void NyraScene::introducePlugin(Plugin* plugin) {
  if (!plugin) return;
  introduced.push_back(plugin);
  if (recordsEdits()) commandQueue->record(kSceneChangeIntroduced, 0, plugin->getInstanceID(), nullptr, 0);
}

Plugin* NyraScene::takeIntroducedPlugin() {
  if (introduced.empty()) return nullptr;
  Plugin* p = introduced.front();
  introduced.erase(introduced.begin());
  return p;
}

int NyraScene::renumberPlugin(uint64_t newId, InstanceID id) {
  if (recordsEdits()) return commandQueue->record(kSceneChangeSceneOp, 0, id, &newId, 8) ? 1 : 0;
  const HeldPlugin held = holdPlugin(id);
  if (!held.plugin || newId == 0) return 0;
  {
    // The objects move with the id, in one step: an instance made under the old id meanwhile
    // keeps its own, and an edit of the old id meanwhile finds the instance gone from it.
    std::lock_guard<std::mutex> lock(paramsLock);
    if (holding) {
      // Checked and changed in one step: an explicit-id make or another renumber meanwhile takes
      // the id from it, and a render's end that took the instance out keeps it out.
      if (!holding->tryChangePluginID(held.plugin, newId)) return 0;
    } else {
      if (findPlugin(newId)) return 0;
      manager->changePluginID(held.plugin, newId);
    }
    if (auto node = ownedParams.extract(id)) {
      node.key() = newId;
      ownedParams.insert(std::move(node));
    }
  }
  std::replace(kept.begin(), kept.end(), id, InstanceID(newId));
  return 1;
}

void NyraScene::keepOnReset(InstanceID id) {
  if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
}

void NyraScene::reset() {
  if (!manager) return;
  std::vector<PluginBase*> gone;
  for (Plugin* p : instancesOf(manager))
    if (std::find(kept.begin(), kept.end(), p->getInstanceID()) == kept.end()) gone.push_back(p);
  dropReferences(gone);
  for (PluginBase* object : gone) {
    Plugin* p = static_cast<Plugin*>(object);
    // As deletePlugin: the objects leave the table before the id is free.
    const KeptParams::node_type params = takeParams(p->getInstanceID());
    manager->deletePlugin(p);
  }
  introduced.clear();
}

Plugin* NyraScene::getRenderView() const {
  if (!manager) return nullptr;
  struct Find : EnumPluginCallback {
    Plugin* found = nullptr;
    int enumPlugin(Plugin* p) override {
      if (!p->newInterface(EXT_RENDER_VIEW)) return 1;
      found = p;
      return 0;
    }
  } find;
  manager->enumPlugins(&find);
  return find.found;
}

}  // namespace NUtils
