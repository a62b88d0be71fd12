// What the binding areas of PyNyra share: their registration functions and the error helpers.
//
// Each bind_*.cpp registers one area into the module `m` or its namespace object `NUtils`.
// module.cpp calls them in dependency order: a type is registered before the functions that
// take or return it.
#pragma once

#include <pybind11/pybind11.h>

namespace pynyra {

namespace py = pybind11;

// Plug-in framework classes at module level: PluginBase, Plugin.
void bindPlugins(py::module_& m);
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
// Module functions: list builders and hex conversions.
void bindLists(py::module_& m);

// Raises IndexError without a message (its args are empty).
[[noreturn]] void throwIndexError();
// Raises SystemError with the message, for the calls that yield no object.
[[noreturn]] void throwSystemError(const char* message);

// Checks an element index against a count; IndexError when it lies outside 0 .. count - 1.
inline void checkIndex(int i, int count) {
  if (i < 0 || i >= count) throwIndexError();
}

}  // namespace pynyra
