// AdvancedPluginManager and the renderer classes AdvancedPluginRenderer and BasicNyraRenderer.
//
// A renderer's render thread calls Python (progress overrides) under the interpreter lock, so
// every call that may wait for it releases the lock first: cancel_render and clear, which stop a
// running render, and the module's teardown at the interpreter's exit, which stops them all; any
// other wait for a render's thread (render, setup_nfb and destroy_nfb wait for the last render's
// end to delete its instances) lets go of it around the wait (trackRendererEnds). A
// renderer whose Python object goes while it renders is deleted when its render has ended
// (lifetime.h).
//
// A bucket thread that updates a shown frame buffer waits for the GUI thread, the host's. Every
// call of a renderer method on that thread first runs the GUI calls that wait for it
// (pumpHostEvents), so a script that polls is_render_finished between sleeps needs no event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <pybind11/pybind11.h>

#include "python/lifetime.h"
#include "python/module.h"
#include "render/preview_renderer.h"
#include "render/render_control.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace pynyra {

namespace {

// A renderer goes through releaseRenderer: one that renders lives on until its render has
// ended. The plug-in manager is deleted at once.
struct ReleasingDelete {
  template <class T>
  void operator()(T* object) const {
    if constexpr (std::is_base_of_v<AdvancedPluginRenderer, T>) {
      releaseRenderer(object, object);
    } else {
      delete object;
    }
  }
};

template <class T>
using Holder = std::unique_ptr<T, ReleasingDelete>;

// Runs the GUI calls waiting for the calling thread before a renderer method (a call guard), and
// deletes the released renderers whose render has ended.
struct HostEvents {
  HostEvents() {
    pumpHostEvents();
    reapRenderers();
  }
};
using HostCall = py::call_guard<HostEvents>;

// The render-finished callable of a script, called on the host thread; it holds one reference
// and drops it under the interpreter lock, whatever thread releases it last.
class PythonFinishedCallable : public RenderFinishedCallable {
public:
  explicit PythonFinishedCallable(py::object callable) : callable(callable.release().ptr()) {}
  ~PythonFinishedCallable() override {
    if (!Py_IsInitialized()) return;
    py::gil_scoped_acquire gil;
    Py_XDECREF(callable);
  }
  void call() override {
    if (!Py_IsInitialized()) return;
    CallbackLock gil;
    PyObject* result = PyObject_CallNoArgs(callable);
    if (!result) {
      reportError("render-finished callable");
    } else {
      Py_DECREF(result);
    }
  }

private:
  PyObject* callable;
};

std::wstring wideName(py::handle name) {
  std::wstring text = py::str(name).cast<std::wstring>();
  return text.substr(0, text.find(L'\0'));
}

// The instance as an object tied to its manager's object, made while the hold keeps it alive. A
// render's end that deleted it meanwhile left the deleting to the hold: its end here points the
// object at the stand-in of deleted plug-ins.
py::object heldObject(AdvancedPluginManager::HeldPlugin held, py::handle manager) {
  if (!held.plugin) return py::none();
  py::object object = py::cast(held.plugin, py::return_value_policy::reference_internal, manager);
  held.hold.release();
  return object;
}

// The manager part of a renderer's native object, by the class the binding holds it as.
AdvancedPluginManager* managerOf(const py::detail::value_and_holder& vh) {
  const std::type_info& type = *vh.type->cpptype;
  void* value = vh.value_ptr();
  if (type == typeid(BasicNyraRenderer)) return static_cast<BasicNyraRenderer*>(value);
  if (type == typeid(PreviewRenderer)) return static_cast<PreviewRenderer*>(value);
  if (type == typeid(AdvancedPluginRenderer)) return static_cast<AdvancedPluginRenderer*>(value);
  if (type == typeid(AdvancedPluginManager)) return static_cast<AdvancedPluginManager*>(value);
  return nullptr;
}

// The tie holders a renderer's object owns while it owns its renderer: the renderer (its progress
// callback) and its manager's instances (their parameters), which go with it.
void rendererTieHolders(PyObject* self, const std::function<void(const void*)>& visit) {
  for (py::detail::value_and_holder vh : py::detail::values_and_holders(reinterpret_cast<py::detail::instance*>(self))) {
    if (!vh.holder_constructed() || !vh.value_ptr()) continue;
    AdvancedPluginManager* manager = managerOf(vh);
    if (!manager) continue;
    visit(vh.value_ptr());
    // Visited after the table's lock: a visit takes the binding's lock, which comes before it.
    std::vector<const void*> instances;
    {
      DefaultPluginManager* plugins = manager->getPluginManager();
      auto lock = plugins->lockTable();
      instances.reserve(plugins->instancesLocked().size());
      for (const auto& [id, plugin] : plugins->instancesLocked()) instances.push_back(plugin);
    }
    for (const void* plugin : instances) visit(plugin);
  }
}

}  // namespace

void bindRender(py::module_& m, py::module_& ns) {
  (void)ns;
  trackRendererEnds();
  // Renders stop before the interpreter ends: its lock is still taken then, and nothing a render
  // uses has been destroyed yet.
  py::module_::import("atexit").attr("register")(py::cpp_function(&stopRenderers));
  // The plug-in manager is the renderer's second native base: the tag makes the binding adjust
  // the address when a renderer is passed as a manager.
  // The collector sees what a renderer's instances keep alive: a parameter refers to an instance
  // whose object keeps the renderer alive.
  py::class_<AdvancedPluginManager, Holder<AdvancedPluginManager>>(
      m, "AdvancedPluginManager",
      py::custom_type_setup([](PyHeapTypeObject* type) { collectKeptAliveAndTies(type, &rendererTieHolders); }))
      .def(py::init<>())
      .def("clear", &AdvancedPluginManager::clear, HostCall())
      .def("enum_libraries", [](AdvancedPluginManager& self, const std::string& fileName) {
        py::gil_scoped_release release;
        return self.enum_libraries(fileName.c_str());
      }, HostCall())
      .def("export_plugman_as_xml", [](AdvancedPluginManager& self, const std::string& fileName) {
        py::gil_scoped_release release;
        return self.export_plugman_as_xml(fileName.c_str());
      }, HostCall())
      // The answers are held until their objects exist: a render's end clears the scene on its
      // own thread.
      .def("find_plugin",
           [](py::handle self, py::handle name) {
             return heldObject(self.cast<AdvancedPluginManager&>().holdPlugin(wideName(name)), self);
           }, HostCall())
      .def("generate_unique_url", &AdvancedPluginManager::generate_unique_url, HostCall())
      .def("load_library",
           [](AdvancedPluginManager& self, const std::string& fileMask) { return self.load_library(fileMask.c_str()); }, HostCall())
      .def("new_plugin",
           [](py::handle self, const std::string& typeName, py::handle name) {
             auto& manager = self.cast<AdvancedPluginManager&>();
             AdvancedPluginManager::HeldPlugin made = manager.newHeldPlugin(typeName.c_str(), wideName(name));
             madeAt(made.plugin);
             return heldObject(std::move(made), self);
           }, HostCall());

  py::class_<AdvancedPluginRenderer, AdvancedPluginManager, Holder<AdvancedPluginRenderer>>(
      m, "AdvancedPluginRenderer", py::multiple_inheritance())
      .def(py::init<>())
      // A running render uses the instances: it is stopped first, waiting without the lock (a
      // render another thread starts meanwhile too). On a thread of the render itself the render
      // is only asked to abort.
      .def("clear", [](AdvancedPluginRenderer& self) {
        while (self.isRendering() && !self.onRenderThread()) {
          py::gil_scoped_release release;
          self.stopRender();
        }
        self.clear();
      }, HostCall())
      // The scene of the renderer's instances, through which a script edits a running render.
      .def("getScene", &AdvancedPluginRenderer::getScene, py::return_value_policy::reference_internal, HostCall())
      .def("export_to_nrscene", [](AdvancedPluginRenderer& self, const std::string& fileName) {
        py::gil_scoped_release release;
        return self.export_to_nrscene(fileName.c_str());
      }, HostCall());

  py::class_<BasicNyraRenderer, AdvancedPluginRenderer, Holder<BasicNyraRenderer>>(m, "BasicNyraRenderer")
      .def(py::init<>())
      // Starts the render thread and returns at once.
      .def("render", [](BasicNyraRenderer& self) { self.render(); }, HostCall())
      .def("append_to_xml_scene",
           [](BasicNyraRenderer& self, const std::string& fileName) { self.append_to_xml_scene(fileName); }, HostCall())
      .def("get_xml_scene_count", &BasicNyraRenderer::get_xml_scene_count, HostCall())
      .def("get_xml_scene_file_at_index",
           [](BasicNyraRenderer& self, int i) { return textOrNone(self.get_xml_scene_file_at_index(i)); }, HostCall())
      // The renderer keeps the callback alive until it takes another or is deleted.
      .def("set_progress_callback",
           [](BasicNyraRenderer& self, SimplifiedProgressCallback* callback) {
             self.set_progress_callback(callback);
             tie(&self, "progress callback", py::cast(callback, py::return_value_policy::reference));
           }, HostCall())
      // Anything that is not callable is ignored; the callable set before stays.
      .def("set_render_finished_callback",
           [](BasicNyraRenderer& self, py::object callable) {
             if (!PyCallable_Check(callable.ptr())) return;
             self.set_render_finished_callback(std::make_shared<PythonFinishedCallable>(callable));
           }, HostCall())
      .def("cancel_render", &BasicNyraRenderer::cancel_render, py::call_guard<HostEvents, py::gil_scoped_release>())
      .def("use_lowThreadPriority", &BasicNyraRenderer::use_lowThreadPriority, py::arg("low").noconvert(),
           py::pos_only(), HostCall())
      .def("is_render_finished", &BasicNyraRenderer::is_render_finished, HostCall())
      // The parent window: None, the handle's value as an int, or a capsule holding it.
      .def("setup_nfb", [](BasicNyraRenderer& self, py::none) { self.setup_nfb(nullptr); }, HostCall())
      .def("setup_nfb", [](BasicNyraRenderer& self, std::uintptr_t handle) {
        self.setup_nfb(reinterpret_cast<void*>(handle));
      }, HostCall())
      .def("setup_nfb", [](BasicNyraRenderer& self, py::capsule handle) { self.setup_nfb(handle.get_pointer()); }, HostCall())
      .def("show_nfb", &BasicNyraRenderer::show_nfb, py::arg("show").noconvert(), py::pos_only(), HostCall())
      .def("destroy_nfb", &BasicNyraRenderer::destroy_nfb, HostCall())
      .def("save_nfb_image",
           [](BasicNyraRenderer& self, const std::string& fileName) { return self.save_nfb_image(fileName.c_str()); }, HostCall())
      // The key of a paint target registered in the process (there are no device contexts).
      .def("redirect_to_hdc", [](BasicNyraRenderer& self, std::uintptr_t key) { self.redirect_to_hdc(key); }, HostCall())
      .def("stop_redirect", &BasicNyraRenderer::stop_redirect, HostCall())
      .def("setup_dr_client", &BasicNyraRenderer::setup_dr_client, HostCall())
      // The renderer's own manager: the object keeps the renderer alive.
      .def("get_global_light_manager", &BasicNyraRenderer::get_global_light_manager,
           py::return_value_policy::reference_internal, HostCall());

  // The three objects stay alive while the renderer may use them; all three are needed.
  py::class_<PreviewRenderer, AdvancedPluginRenderer, Holder<PreviewRenderer>>(m, "PreviewRenderer")
      .def(py::init<>())
      .def(
          "init",
          [](PreviewRenderer& self, PreviewOutputCollector* collector, PreviewRegionDoneCallback* regionDone,
             PreviewRenderProgressCallback* progress) {
            if (!self.init(collector, regionDone, progress))
              throw py::type_error(
                  "PreviewRenderer.init() needs a PreviewOutputCollector, a PreviewRegionDoneCallback and a "
                  "PreviewRenderProgressCallback");
          },
          py::arg("collector"), py::arg("regionDone") = py::none(), py::arg("progress") = py::none(), py::pos_only(),
          py::keep_alive<1, 2>(), py::keep_alive<1, 3>(), py::keep_alive<1, 4>())
      // Renders the preview to its end; the core's threads call the collector meanwhile.
      .def("render", [](PreviewRenderer& self) { self.render(); }, py::call_guard<py::gil_scoped_release>());
}

}  // namespace pynyra
