// Ties between Python objects and their native holders, and the stand-in of deleted plug-ins.
#include "python/lifetime.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "python/module.h"
#include "render/render_control.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/plugin_manager.h"

namespace pynyra {

using NUtils::NyraPlugin;
using NUtils::NyraPluginInterface;

// Lets go of the parameter objects changes replaced while renders ran, once none runs.
void trimReplaced();

namespace {

// Owned references by holder and slot: the object tied now and those it replaced, which a render
// thread that read the holder's slot before a change may still be reading. Touched only under the
// interpreter lock.
struct Replaced {
  PyObject* object;
  std::chrono::steady_clock::time_point when;
};
struct Tied {
  PyObject* current = nullptr;
  std::deque<Replaced> replaced;
};
using TieTable = std::unordered_map<const void*, std::map<std::string, Tied>>;
TieTable& ties() {
  static auto* table = new TieTable;
  return *table;
}
// The ties of holders being deleted, taken out of the table while the holder is still whole: a
// holder made at the same address before they are released keeps its own.
TieTable& detached() {
  static auto* table = new TieTable;
  return *table;
}
// While a render runs, a slot keeps what changes replaced: the last this many, and any replaced in
// the last kReplacedGrace (a reader holds what it read for one read, but its thread may be
// preempted; a count alone runs out within milliseconds under a script's loop of changes).
// Otherwise a slot keeps the last one.
constexpr size_t kReplacedWhileRendering = 1024;
constexpr std::chrono::seconds kReplacedGrace{10};
// Whether some slot keeps more than its last replaced object (a render's end then trims them).
std::atomic<bool> g_replacedKept{false};

// Takes out of a slot the replaced objects it no longer needs to keep, for release: all but the
// last `keep`, of those replaced before `before`.
void trim(Tied& tied, size_t keep, std::vector<PyObject*>& out,
          std::chrono::steady_clock::time_point before = std::chrono::steady_clock::time_point::max()) {
  while (tied.replaced.size() > keep && tied.replaced.front().when < before) {
    out.push_back(tied.replaced.front().object);
    tied.replaced.pop_front();
  }
}

// Releases what trim took out, once the table is no longer walked (may run Python code).
void release(const std::vector<PyObject*>& objects) {
  for (PyObject* o : objects) Py_XDECREF(o);
}

// What the Python objects of deleted plug-ins refer to: a plug-in without a descriptor or
// parameters that nothing ever deletes.
class DeletedPlugin : public NyraPlugin {
public:
  DeletedPlugin() : NyraPlugin(nullptr) {}
};

DeletedPlugin& standIn() {
  static auto* plugin = new DeletedPlugin;
  return *plugin;
}

[[noreturn]] void throwDeleted() {
  throw std::runtime_error("the plug-in has been deleted by its plug-in manager");
}

// The stand-in as each class that a plug-in's Python object may have.
void* standInAs(const std::type_info& type) {
  DeletedPlugin& d = standIn();
  if (type == typeid(NyraPlugin)) return static_cast<NyraPlugin*>(&d);
  if (type == typeid(Plugin)) return static_cast<Plugin*>(&d);
  if (type == typeid(PluginBase)) return static_cast<PluginBase*>(&d);
  if (type == typeid(NyraPluginInterface)) return static_cast<NyraPluginInterface*>(&d);
  if (type == typeid(PluginInterface)) return static_cast<PluginInterface*>(static_cast<NyraPluginInterface*>(&d));
  return nullptr;
}

// Points every Python object of a plug-in that is about to be deleted at the stand-in (outside the
// registry: the stand-in stands for every deleted plug-in at once).
void orphanInstances(Plugin* plugin) {
  std::vector<const void*> addresses = {plugin, static_cast<PluginBase*>(plugin), dynamic_cast<void*>(plugin)};
  if (auto* nyra = dynamic_cast<NyraPlugin*>(plugin)) {
    addresses.push_back(nyra);
    addresses.push_back(static_cast<NyraPluginInterface*>(nyra));
    addresses.push_back(static_cast<PluginInterface*>(static_cast<NyraPluginInterface*>(nyra)));
  }
  auto& registered = py::detail::get_internals().registered_instances;
  std::vector<py::detail::instance*> found;
  for (const void* address : addresses) {
    auto range = registered.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  }
  for (py::detail::instance* instance : found) {
    for (py::detail::value_and_holder vh : py::detail::values_and_holders(instance)) {
      if (vh.holder_constructed()) continue;  // Python owns it: not the manager's to delete
      bool ours = false;
      for (const void* address : addresses) ours = ours || vh.value_ptr() == address;
      if (!ours) continue;
      if (void* target = standInAs(*vh.type->cpptype))
        repointInstance(py::handle(reinterpret_cast<PyObject*>(instance)), *vh.type->cpptype, target, false);
    }
  }
}

bool interpreterRuns() { return Py_IsInitialized() && !_Py_IsFinalizing(); }

// Instances that have left their manager's table and are not deleted yet (a hold or the taking
// thread deletes them): their objects are pointed at the stand-in as they leave, and one made for
// them afterwards refuses to be used as well. Under the interpreter lock.
std::set<const Plugin*>& leaving() {
  static auto* set = new std::set<const Plugin*>;
  return *set;
}

bool isLeaving(const PluginBase* plugin) {
  return !leaving().empty() && leaving().count(dynamic_cast<const Plugin*>(plugin)) != 0;
}

// The instances leave their table under the interpreter lock, and their objects point at the
// stand-in before Python runs again: none answers an id that a new instance may take meanwhile.
class DeletionTracker : public PluginDeletionObserver {
public:
  void takeOut(const std::function<std::vector<Plugin*>()>& take) override {
    if (!interpreterRuns()) {
      take();
      return;
    }
    py::gil_scoped_acquire gil;
    for (Plugin* plugin : take()) {
      orphanInstances(plugin);
      leaving().insert(plugin);
    }
  }
  void pluginDeleting(Plugin* plugin) override {
    if (!interpreterRuns()) return;
    py::gil_scoped_acquire gil;
    orphanInstances(plugin);
    detachTies(plugin);
  }
  void pluginDeleted(const void* plugin) override {
    if (!interpreterRuns()) return;
    py::gil_scoped_acquire gil;
    leaving().erase(static_cast<const Plugin*>(plugin));
    releaseTies(plugin);
  }
};

// Renderers released while they rendered, with the address of their ties.
struct Released {
  AdvancedPluginRenderer* renderer;
  const void* tieKey;
};
std::mutex g_releasedLock;
std::vector<Released>& released() {
  static auto* list = new std::vector<Released>;
  return *list;
}
std::atomic<int> g_releasedCount{0};

// Deletes without the interpreter lock, which a renderer's destructor may wait without; what the
// renderer kept alive is released after it is gone.
void deleteRenderer(AdvancedPluginRenderer* renderer, const void* tieKey) {
  if (interpreterRuns()) {
    py::gil_scoped_acquire gil;
    detachTies(tieKey);
  }
  if (PyGILState_Check()) {
    py::gil_scoped_release release;
    delete renderer;
  } else {
    delete renderer;
  }
  releaseTies(tieKey);
}

class Reaping : public RenderFinishedCallable {
public:
  void call() override {
    reapRenderers();
    trimReplaced();
  }
};

// The end of a render job, on its thread: the host thread reaps when a released renderer waits,
// and lets go of the parameter objects that changes replaced while it rendered.
void renderEnded() {
  if (g_releasedCount.load() > 0 || g_replacedKept.load()) postRenderFinished(std::make_shared<Reaping>());
}

// The collector's view of an object: its type (a heap type), what keep_alive ties to it and, for
// the class that tieHolders was given for, the ties of the holders it owns.
TieHolders g_tieHolders = nullptr;

int visitKeptAlive(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  if (!reinterpret_cast<py::detail::instance*>(self)->has_patients) return 0;
  auto& patients = py::detail::get_internals().patients;
  auto it = patients.find(self);
  if (it == patients.end()) return 0;
  for (PyObject* patient : it->second) Py_VISIT(patient);
  return 0;
}

int visitTies(const void* holder, visitproc visit, void* arg) {
  auto it = ties().find(holder);
  if (it == ties().end()) return 0;
  for (auto& [slot, tied] : it->second) {
    Py_VISIT(tied.current);
    for (const Replaced& r : tied.replaced) Py_VISIT(r.object);
  }
  return 0;
}

int traverseKeptAliveAndTies(PyObject* self, visitproc visit, void* arg) {
  int result = visitKeptAlive(self, visit, arg);
  if (result || !g_tieHolders) return result;
  g_tieHolders(self, [&](const void* holder) {
    if (!result) result = visitTies(holder, visit, arg);
  });
  return result;
}

int clearKeptAlive(PyObject* self) {
  if (reinterpret_cast<py::detail::instance*>(self)->has_patients) py::detail::clear_patients(self);
  return 0;
}

// Out of the collector's sight before the native object goes: a collection that its destructor
// sets off must not walk what is half destroyed.
void deallocCollected(PyObject* self) {
  PyObject_GC_UnTrack(self);
  py::detail::pybind11_object_dealloc(self);
}

void setUpCollected(PyHeapTypeObject* heapType, traverseproc traverse) {
  PyTypeObject* type = &heapType->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = traverse;
  type->tp_clear = clearKeptAlive;
  type->tp_dealloc = deallocCollected;
}

}  // namespace

void collectKeptAlive(PyHeapTypeObject* type) { setUpCollected(type, visitKeptAlive); }

void collectKeptAliveAndTies(PyHeapTypeObject* type, TieHolders tieHolders) {
  g_tieHolders = tieHolders;
  setUpCollected(type, traverseKeptAliveAndTies);
}

void releaseRenderer(AdvancedPluginRenderer* renderer, const void* tieKey) {
  if (!renderer) return;
  if (renderer->isRendering()) {
    {
      std::lock_guard<std::mutex> lock(g_releasedLock);
      released().push_back({renderer, tieKey});
      g_releasedCount.store(static_cast<int>(released().size()));
    }
    // A render that ended meanwhile posted nothing for it: reaped here then.
    if (renderer->isRendering() || !onHostThread()) return;
    reapRenderers();
    return;
  }
  deleteRenderer(renderer, tieKey);
}

void reapRenderers() {
  if (g_releasedCount.load() == 0 || !onHostThread()) return;
  std::vector<Released> ended;
  {
    std::lock_guard<std::mutex> lock(g_releasedLock);
    auto& list = released();
    for (auto it = list.begin(); it != list.end();) {
      if (it->renderer->isRendering()) {
        ++it;
      } else {
        ended.push_back(*it);
        it = list.erase(it);
      }
    }
    g_releasedCount.store(static_cast<int>(list.size()));
  }
  for (const Released& r : ended) deleteRenderer(r.renderer, r.tieKey);
}

void stopRenderers() {
  {
    py::gil_scoped_release release;
    AdvancedPluginRenderer::stopAllRenders();
  }
  reapRenderers();
}

void trackRendererEnds() { AdvancedPluginRenderer::setRenderEndedHook(&renderEnded); }

void tie(const void* holder, const std::string& slot, py::handle object) {
  Tied& kept = ties()[holder][slot];
  const auto now = std::chrono::steady_clock::now();
  if (kept.current) kept.replaced.push_back({kept.current, now});
  kept.current = py::reinterpret_borrow<py::object>(object).release().ptr();
  const bool rendering = AdvancedPluginRenderer::anyRendering();
  if (rendering && kept.replaced.size() > 1) g_replacedKept.store(true);
  std::vector<PyObject*> gone;
  if (rendering)
    trim(kept, kReplacedWhileRendering, gone, now - kReplacedGrace);
  else
    trim(kept, 1, gone);
  release(gone);
}

void trimReplaced() {
  if (!g_replacedKept.load() || !interpreterRuns()) return;
  py::gil_scoped_acquire gil;
  if (AdvancedPluginRenderer::anyRendering()) return;
  g_replacedKept.store(false);
  std::vector<PyObject*> gone;
  for (auto& [holder, tied] : ties())
    for (auto& [slot, kept] : tied) trim(kept, 1, gone);
  release(gone);
}

void detachTies(const void* holder) {
  auto it = ties().find(holder);
  if (it == ties().end()) return;
  std::map<std::string, Tied>& kept = detached()[holder];
  for (auto& [slot, tied] : it->second) {
    Tied& to = kept[slot];
    if (to.current) to.replaced.push_back({to.current, {}});
    for (Replaced& r : tied.replaced) to.replaced.push_back(r);
    to.current = tied.current;
  }
  ties().erase(it);
}

void releaseTies(const void* holder) {
  if (!interpreterRuns()) return;
  py::gil_scoped_acquire gil;
  auto it = detached().find(holder);
  if (it == detached().end()) return;
  std::map<std::string, Tied> released = std::move(it->second);
  detached().erase(it);
  std::vector<PyObject*> gone;
  for (auto& [slot, tied] : released) {
    gone.push_back(tied.current);
    trim(tied, 0, gone);
  }
  release(gone);  // may run Python code
}

PluginBase* livePlugin(PluginBase* plugin) {
  if (plugin && (plugin == static_cast<PluginBase*>(&standIn()) || isLeaving(plugin))) throwDeleted();
  return plugin;
}

void madeAt(Plugin* plugin) {
  if (plugin && !leaving().empty()) leaving().erase(plugin);
}

PluginInterface* liveInterface(PluginInterface* part) {
  if (part && part == standInAs(typeid(PluginInterface))) throwDeleted();
  if (part && !leaving().empty() && isLeaving(dynamic_cast<PluginBase*>(part))) throwDeleted();
  return part;
}

void trackPluginDeletions() {
  static auto* tracker = new DeletionTracker;  // outlives every manager
  setPluginDeletionObserver(tracker);
}

}  // namespace pynyra
