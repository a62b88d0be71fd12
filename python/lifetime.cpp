// Ties between Python objects and their native holders, and the stand-in of deleted plug-ins.
#include "python/lifetime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/module.h"
#include "render/render_control.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/fork_locks.h"

namespace pynyra {

using NUtils::NyraPlugin;
using NUtils::NyraPluginInterface;

// Lets go of the parameter objects changes replaced while renders ran, once none runs.
void trimReplaced();

namespace {

// Owned references by holder and slot: the object tied now and those it replaced, which a render
// thread that read the holder's slot before a change may still be reading. Their references are
// counted under the interpreter lock; the tables change under the state's lock.
struct Replaced {
  PyObject* object;
  std::chrono::steady_clock::time_point when;
};
struct Tied {
  PyObject* current = nullptr;
  std::deque<Replaced> replaced;
};
using TieTable = std::unordered_map<const void*, std::map<std::string, Tied>>;

// What the binding keeps of the native plug-ins beside their objects, so that a deletion of a
// plug-in without objects or ties (most of a large scene's, the meshes plug-ins make for
// themselves) takes no interpreter lock and searches nothing of the binding's registry. Its lock
// is taken inside the interpreter lock, never the other way round, and before a manager's table
// lock, never after it; no Python code runs under it (nothing is allocated or let go of there).
struct State {
  std::mutex lock;
  // A child forked while another thread holds it starts with it free (fork_locks.h).
  NUtils::ForkLock forkSafe{lock};
  // The plug-ins that objects not owned by Python were made for since they were made or last
  // pointed at the stand-in (an object made meanwhile adds its plug-in again).
  std::unordered_set<const Plugin*> exposed;
  // Instances that have left their manager's table and are not deleted yet (a hold or the taking
  // thread deletes them): their objects are pointed at the stand-in, and one made for them
  // afterwards refuses to be used as well.
  std::unordered_set<const Plugin*> leaving;
  std::atomic<size_t> leavingCount{0};
  TieTable ties;
  // The ties of holders being deleted, taken out of the table while the holder is still whole: a
  // holder made at the same address before they are released keeps its own.
  TieTable detached;
};
State& state() {
  static auto* kept = new State;  // outlives every manager
  return *kept;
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
// registry: the stand-in stands for every deleted plug-in at once). Under the interpreter lock and
// the state's: it runs no Python code.
void orphanInstances(Plugin* plugin) {
  std::vector<const void*> addresses = {plugin, static_cast<PluginBase*>(plugin), dynamic_cast<void*>(plugin)};
  if (auto* nyra = dynamic_cast<NyraPlugin*>(plugin)) {
    addresses.push_back(nyra);
    addresses.push_back(static_cast<NyraPluginInterface*>(nyra));
    addresses.push_back(static_cast<PluginInterface*>(static_cast<NyraPluginInterface*>(nyra)));
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  auto& registered = py::detail::get_internals().registered_instances;
  std::vector<py::detail::instance*> found;
  for (const void* address : addresses) {
    auto range = registered.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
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

bool isLeaving(const PluginBase* plugin) {
  State& s = state();
  if (s.leavingCount.load() == 0) return false;
  const Plugin* instance = dynamic_cast<const Plugin*>(plugin);
  std::lock_guard<std::mutex> hold(s.lock);
  return s.leaving.count(instance) != 0;
}

// Under the interpreter lock: the objects of those of the instances that objects were made for
// point at the stand-in. The instances are whole: each is deleted only after its own deletion has
// taken it out of `exposed`, which waits for the state's lock (and then for the interpreter lock).
void orphanExposed(Plugin* const* plugins, size_t count) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (size_t i = 0; i < count; i++)
    if (s.exposed.erase(plugins[i])) orphanInstances(plugins[i]);
}

// Takes the ties of the holders out of the table. State's lock held.
void detachLocked(State& s, const void* holder) {
  auto it = s.ties.find(holder);
  if (it == s.ties.end()) return;
  auto to = s.detached.find(holder);
  if (to == s.detached.end()) {
    s.detached.insert(s.ties.extract(it));
    return;
  }
  for (auto& [slot, tied] : it->second) {
    Tied& kept = to->second[slot];
    if (kept.current) kept.replaced.push_back({kept.current, {}});
    for (Replaced& r : tied.replaced) kept.replaced.push_back(r);
    kept.current = tied.current;
  }
  s.ties.erase(it);
}

// The objects that the detached ties of the holder hold, taken out for release. State's lock held.
void takeDetachedLocked(State& s, const void* holder, std::vector<PyObject*>& out) {
  if (s.detached.empty()) return;
  auto it = s.detached.find(holder);
  if (it == s.detached.end()) return;
  for (auto& [slot, tied] : it->second) {
    out.push_back(tied.current);
    trim(tied, 0, out);
  }
  s.detached.erase(it);
}

// Lets go of what releasing ties took out, under the interpreter lock (may run Python code).
void releaseTaken(const std::vector<PyObject*>& objects) {
  if (objects.empty() || !interpreterRuns()) return;
  py::gil_scoped_acquire gil;
  release(objects);
}

// The instances leave their table inside the state's lock, as leaving ones: from then on each of
// their objects refuses to be used, so none answers an id that a new instance may take meanwhile.
// Their objects are pointed at the stand-in when the instances are deleted (pluginDeleting), which
// a large table's taking out (a render's end) leaves to its deleting thread. Only instances that
// objects were made for, or that hold tied objects, take the interpreter lock, once for a run of
// them.
class DeletionTracker : public PluginDeletionObserver {
public:
  void takeOut(const std::function<std::vector<Plugin*>()>& take) override {
    if (!interpreterRuns()) {
      take();
      return;
    }
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::vector<Plugin*> taken = take();
    // Grown by doubling: instances left one at a time (a large scene's render end handing over
    // its meshes) would rehash the set at every one.
    const size_t needed = s.leaving.size() + taken.size();
    if (needed > s.leaving.bucket_count() * s.leaving.max_load_factor()) s.leaving.reserve(2 * needed);
    s.leaving.insert(taken.begin(), taken.end());
    s.leavingCount.store(s.leaving.size());
  }
  void pluginDeleting(Plugin* plugin) override { deleting(&plugin, 1); }
  void pluginDeleted(const void* plugin) override { deleted(&plugin, 1); }
  void pluginsDeleting(const std::vector<Plugin*>& plugins) override { deleting(plugins.data(), plugins.size()); }
  void pluginsDeleted(const std::vector<Plugin*>& plugins) override {
    deleted(reinterpret_cast<const void* const*>(plugins.data()), plugins.size());
  }

private:
  // The instances' ties leave the table while they are whole, and their objects point at the
  // stand-in.
  static void deleting(Plugin* const* plugins, size_t count) {
    if (!interpreterRuns()) return;
    State& s = state();
    bool exposed = false;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      for (size_t i = 0; i < count && !s.ties.empty(); i++) detachLocked(s, plugins[i]);
      for (size_t i = 0; i < count && !exposed && !s.exposed.empty(); i++) exposed = s.exposed.count(plugins[i]) != 0;
    }
    if (!exposed) return;
    py::gil_scoped_acquire gil;
    orphanExposed(plugins, count);
  }
  // The instances are gone: they are no longer leaving, and what their ties held is let go of.
  static void deleted(const void* const* plugins, size_t count) {
    if (!interpreterRuns()) return;
    State& s = state();
    std::vector<PyObject*> gone;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      for (size_t i = 0; i < count; i++) {
        s.leaving.erase(static_cast<const Plugin*>(plugins[i]));
        takeDetachedLocked(s, plugins[i], gone);
      }
      s.leavingCount.store(s.leaving.size());
    }
    releaseTaken(gone);  // may run Python code
  }
};

// An object of a plug-in not owned by Python, as the binding's classes make one (a cast of a
// native pointer): its plug-in is noted as exposed. Each class of a plug-in's objects has its own
// function, which runs the class's own first.
using InitInstance = void (*)(py::detail::instance*, const void*);
struct PluginClass {
  const std::type_info* type;
  InitInstance original = nullptr;
};
PluginClass g_pluginClasses[] = {{&typeid(PluginBase)},
                                 {&typeid(Plugin)},
                                 {&typeid(NyraPlugin)},
                                 {&typeid(NyraPluginInterface)},
                                 {&typeid(PluginInterface)}};

const Plugin* pluginOf(const std::type_info& type, void* value) {
  if (type == typeid(PluginBase)) return dynamic_cast<const Plugin*>(static_cast<PluginBase*>(value));
  if (type == typeid(Plugin)) return static_cast<Plugin*>(value);
  if (type == typeid(NyraPlugin)) return static_cast<NyraPlugin*>(value);
  if (type == typeid(NyraPluginInterface)) return dynamic_cast<const Plugin*>(static_cast<NyraPluginInterface*>(value));
  if (type == typeid(PluginInterface)) return dynamic_cast<const Plugin*>(static_cast<PluginInterface*>(value));
  return nullptr;
}

template <size_t I>
void initPluginObject(py::detail::instance* instance, const void* holder) {
  const PluginClass& c = g_pluginClasses[I];
  c.original(instance, holder);
  const py::detail::value_and_holder vh = instance->get_value_and_holder(py::detail::get_type_info(*c.type));
  if (vh.holder_constructed() || !vh.value_ptr()) return;  // Python owns it
  const Plugin* plugin = pluginOf(*c.type, vh.value_ptr());
  if (!plugin || plugin == static_cast<const Plugin*>(&standIn())) return;
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.exposed.insert(plugin);
}

template <size_t... I>
void trackPluginClasses(std::index_sequence<I...>) {
  constexpr InitInstance hooks[] = {&initPluginObject<I>...};
  for (size_t i = 0; i < sizeof...(I); i++) {
    py::detail::type_info* info = py::detail::get_type_info(*g_pluginClasses[i].type);
    if (!info || info->init_instance == hooks[i]) continue;
    g_pluginClasses[i].original = info->init_instance;
    info->init_instance = hooks[i];
  }
}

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
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.ties.find(holder);
  if (it == s.ties.end()) return 0;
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

// A wait for a render's thread on a thread that holds the interpreter lock lets go of it: the
// render's progress callbacks and the deleting of its instances at its end take it.
void waitUnlocked(void (*wait)(void*), void* context) {
  if (!Py_IsInitialized() || !PyGILState_Check()) {
    wait(context);
    return;
  }
  py::gil_scoped_release unlocked;
  wait(context);
}

void trackRendererEnds() {
  AdvancedPluginRenderer::setRenderEndedHook(&renderEnded);
  AdvancedPluginRenderer::setWaitWrapper(&waitUnlocked);
}

void tie(const void* holder, const std::string& slot, py::handle object) {
  const auto now = std::chrono::steady_clock::now();
  const bool rendering = AdvancedPluginRenderer::anyRendering();
  PyObject* added = py::reinterpret_borrow<py::object>(object).release().ptr();
  std::vector<PyObject*> gone;
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    Tied& kept = s.ties[holder][slot];
    if (kept.current) kept.replaced.push_back({kept.current, now});
    kept.current = added;
    if (rendering && kept.replaced.size() > 1) g_replacedKept.store(true);
    if (rendering)
      trim(kept, kReplacedWhileRendering, gone, now - kReplacedGrace);
    else
      trim(kept, 1, gone);
  }
  release(gone);
}

void trimReplaced() {
  if (!g_replacedKept.load() || !interpreterRuns()) return;
  py::gil_scoped_acquire gil;
  if (AdvancedPluginRenderer::anyRendering()) return;
  g_replacedKept.store(false);
  std::vector<PyObject*> gone;
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto& [holder, tied] : s.ties)
      for (auto& [slot, kept] : tied) trim(kept, 1, gone);
  }
  release(gone);
}

void detachTies(const void* holder) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  detachLocked(s, holder);
}

void releaseTies(const void* holder) {
  if (!interpreterRuns()) return;
  std::vector<PyObject*> gone;
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    takeDetachedLocked(s, holder, gone);
  }
  releaseTaken(gone);  // may run Python code
}

PluginBase* livePlugin(PluginBase* plugin) {
  if (plugin && (plugin == static_cast<PluginBase*>(&standIn()) || isLeaving(plugin))) throwDeleted();
  return plugin;
}

void madeAt(Plugin* plugin) {
  State& s = state();
  if (!plugin || s.leavingCount.load() == 0) return;
  std::lock_guard<std::mutex> hold(s.lock);
  s.leaving.erase(plugin);
  s.leavingCount.store(s.leaving.size());
}

PluginInterface* liveInterface(PluginInterface* part) {
  if (part && part == standInAs(typeid(PluginInterface))) throwDeleted();
  if (part && isLeaving(dynamic_cast<PluginBase*>(part))) throwDeleted();
  return part;
}

void trackPluginDeletions() {
  static auto* tracker = new DeletionTracker;  // outlives every manager
  setPluginDeletionObserver(tracker);
}

void trackPluginObjects() { trackPluginClasses(std::make_index_sequence<std::size(g_pluginClasses)>()); }

}  // namespace pynyra
