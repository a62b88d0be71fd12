// What the binding areas of PyNyra share: their registration functions and the error helpers.
//
// Each bind_*.cpp registers one area into the module `m` or its namespace object `NUtils`.
// module.cpp calls them in dependency order: a type is registered before the functions that
// take or return it.
#pragma once

#include <pybind11/pybind11.h>

#include "sdk/plugman/plugin_base.h"

// An interface pointer reaches Python as the interface class it is (MyInterpolatingInterface,
// NyraPluginInterface) or as a plain PluginInterface, never as the object that contains it: the
// interface parts of a parameter are not the parameter.
namespace pybind11 {
template <>
struct polymorphic_type_hook<PluginInterface> {
  static const void* get(const PluginInterface* src, const std::type_info*& type);
};
}  // namespace pybind11

namespace pynyra {

namespace py = pybind11;

// Plug-in framework classes at module level: PluginBase, Plugin.
void bindPlugins(py::module_& m);
// The plug-in framework and SDK handle classes (PluginInterface, PluginManager, NyraPlugin,
// NyraPluginParameter, the texture interfaces, NyraContext ...) and the manager functions.
void bindFramework(py::module_& m, py::module_& nutils);
// Value types: Vector, Color, AColor, Matrix, Transform.
void bindValues(py::module_& nutils);
// The namespace math functions on the value types.
void bindMath(py::module_& nutils);
// MapChannel and the typed tables (IntTable, ..., MapChannelTable).
void bindTables(py::module_& nutils);
// FloatRefList, IntRefList, ColorRefList, VectorRefList.
void bindRefLists(py::module_& nutils);
// AnimatedInteger, AnimatedFloat, AnimatedTransform.
void bindAnimated(py::module_& nutils);
// NyraParameterType, DefParamBase and the single-value parameters.
void bindParams(py::module_& nutils);
// The list parameters and createListParam.
void bindListParams(py::module_& m, py::module_& nutils);
// MyInterpolatingInterface and the animated parameters, which Python may subclass.
void bindAnimatedParams(py::module_& nutils);
// SimplifiedProgressCallback and BufferedUIProgressCallback, which Python may subclass.
void bindProgress(py::module_& m, py::module_& nutils);
// PreviewOutputCollector, PreviewRegionDoneCallback, PreviewRenderProgressCallback.
void bindPreview(py::module_& m, py::module_& nutils);
// BRDFSampler and the global light managers, which Python may subclass.
void bindLights(py::module_& nutils);
// AdvancedPluginManager and the renderer classes.
void bindRender(py::module_& m, py::module_& nutils);
void bindScene(py::module_& nutils);
// Module functions init_nyra and done_nyra.
void bindCore(py::module_& m);
// Module functions: list builders and hex conversions.
void bindLists(py::module_& m);
// The renderer conversion exports and the distributed-rendering client of setup_dr_client.
void bindExports();

// Raises IndexError without a message (its args are empty).
[[noreturn]] void throwIndexError();
// Raises SystemError with the message, for the calls that yield no object.
[[noreturn]] void throwSystemError(const char* message);

// Makes a method of a class refuse calls through the class (Class.method(obj, ...)) with
// NotImplementedError "<Class>.<method>() is abstract and must be overridden"; bound calls
// (obj.method(...)) run it as before. Called after every derived class that defines a method of
// the same name is registered (pybind11 cannot overload the descriptor).
void makeAbstractThroughClass(py::handle cls, const char* name);

// Points a Python object that does not own its native object at another one, keeping the
// binding's registry of instances in step: for objects whose native object another call moves.
// The target must not be null (pybind11 would allocate an object for a null pointer). Unless
// `registered`, the object is left out of the registry: the native object it is pointed at is
// never handed to Python, and many objects registered under one address would make each one's
// removal from the registry search all of them.
void repointInstance(py::handle object, const std::type_info& type, void* target, bool registered = true);

// The Python method of that name that the object's class defines itself, or a null object when
// the first class in the method order that has the name is one of the binding's.
py::object findOverride(py::handle self, const char* name);
// Reports the pending Python error through sys.unraisablehook, naming where, and clears it. In a
// child forked by the Python code that a `CallbackLock` runs, it ends the child instead (see there).
void reportError(const char* where);

// The interpreter lock taken by native code (a render thread, the host thread in a render call)
// that calls Python code. A process forked by that Python code holds none of the renderer's other
// threads, so the child cannot go on in the renderer: when the call returns to native code in such
// a child, the child ends as a forked child's exit does, with the status its `sys.exit` gave (0 when
// the call returned, 1 after an uncaught exception, which is printed), after flushing
// `sys.stdout` and `sys.stderr`. Nests.
class CallbackLock {
public:
  CallbackLock();
  ~CallbackLock();
  CallbackLock(const CallbackLock&) = delete;
  CallbackLock& operator=(const CallbackLock&) = delete;

private:
  py::gil_scoped_acquire gil;
  long outer;  // the enclosing lock's process id on this thread, 0 for none
};

// A text as a new Python string (bytes that are no UTF-8 read as replacement characters), or None
// for null.
py::object textOrNone(const char* text);

// Checks an element index against a count; IndexError when it lies outside 0 .. count - 1.
inline void checkIndex(int i, int count) {
  if (i < 0 || i >= count) throwIndexError();
}

}  // namespace pynyra
