// MapChannel and the typed tables of NUtils: a constructor with a count, setCount, the length and
// element access by index. Elements cross by value in both directions, except in the plug-in
// table, which holds references to plug-ins it does not own.
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include <pybind11/stl.h>

#include "python/lifetime.h"
#include "python/module.h"
#include "python/tables.h"
#include "sdk/math/tables.h"
#include "sdk/params/list_params.h"

namespace pynyra {

using namespace NUtils;

namespace {

// Get answers the Python value of an element; Set stores a converted Python value (Arg) into one.
template <class T, class Arg, class Get, class Set>
void bindTable(py::module_& ns, const char* name, Get get, Set set) {
  py::class_<Table<T>>(ns, name)
      .def(py::init([](int n) { return newTable<T>(n); }))
      .def("setCount", [](Table<T>& table, int n) { setTableCount(table, n); })
      .def("__len__", &Table<T>::count)
      .def("__getitem__",
           [get](Table<T>& table, int i) {
             checkIndex(i, table.count());
             return get(table[i]);
           })
      .def("__setitem__", [set](Table<T>& table, int i, Arg value) {
        checkIndex(i, table.count());
        set(table[i], value);
      });
}

// Numbers by value, value types copied in and out.
template <class T>
void bindValueTable(py::module_& ns, const char* name) {
  using Arg = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;
  bindTable<T, Arg>(
      ns, name, [](const T& element) { return T(element); }, [](T& element, Arg value) { element = value; });
}

// The text of a handle as a new Python string, or None without text. Bytes that are no UTF-8
// read as replacement characters.
py::object textOf(const CharString& text) {
  const char* chars = text.cstr();
  if (!chars) return py::none();
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(chars, py::ssize_t(std::strlen(chars)), "replace"));
}

// A copy of the table that Python may own.
template <class T>
std::unique_ptr<Table<T>> copyTable(const Table<T>& source) {
  auto table = std::make_unique<Table<T>>(kTableStep);
  *table = source;
  return table;
}

// Replaces the target's elements with a copy of a table of the given type; any other value raises
// TypeError without a message and leaves the target unchanged.
template <class T>
void assignTable(Table<T>& target, const py::object& value) {
  if (!py::isinstance<Table<T>>(value)) {
    PyErr_SetNone(PyExc_TypeError);
    throw py::error_already_set();
  }
  target = value.cast<const Table<T>&>();
}

// Reading gives the Python object stored in the entry, the very one (its identity and type), not
// owning the plug-in; None for an empty entry.
void bindPluginTable(py::module_& ns) {
  py::class_<PyPluginTable>(ns, "PluginTable")
      .def(py::init([](int n) {
        auto table = std::make_unique<PyPluginTable>();
        table->setCount(n);
        return table;
      }))
      .def("setCount", &PyPluginTable::setCount)
      .def("__len__", [](const PyPluginTable& table) { return table.entries.count(); })
      .def("__getitem__",
           [](PyPluginTable& table, int i) -> py::object {
             checkIndex(i, table.entries.count());
             if (!table.entries[i]) return py::none();
             return table.holders[size_t(i)];
           })
      .def("__setitem__", [](PyPluginTable& table, int i, PluginArgument plugin) {
        checkIndex(i, table.entries.count());
        table.entries[i] = livePlugin(plugin.plugin);
        table.holders[size_t(i)] = plugin.plugin ? std::move(plugin.object) : py::object();
      });
}

void bindMapChannel(py::module_& ns) {
  py::class_<MapChannel>(ns, "MapChannel")
      .def(py::init<>())
      .def(py::init<const MapChannel&>())
      // The vertices and faces read as new tables holding copies and are written from copies.
      .def_property(
          "verts", [](const MapChannel& c) { return copyTable(c.verts); },
          [](MapChannel& c, const py::object& value) { assignTable(c.verts, value); })
      .def_property(
          "faces", [](const MapChannel& c) { return copyTable(c.faces); },
          [](MapChannel& c, const py::object& value) { assignTable(c.faces, value); })
      .def_readwrite("idx", &MapChannel::idx);
}

}  // namespace

void bindTables(py::module_& ns) {
  bindValueTable<int>(ns, "IntTable");
  bindValueTable<float>(ns, "FloatTable");
  bindValueTable<Color>(ns, "ColorTable");
  bindValueTable<AColor>(ns, "AColorTable");
  bindValueTable<Vector>(ns, "VectorTable");
  bindValueTable<Matrix>(ns, "MatrixTable");
  bindValueTable<Transform>(ns, "TransformTable");

  // A string or None (no text).
  using Text = const std::optional<std::string>&;
  bindTable<CharString, Text>(
      ns, "StringTable", [](const CharString& element) { return textOf(element); },
      [](CharString& element, Text text) { element = text ? CharString(text->c_str()) : CharString(); });

  bindPluginTable(ns);

  bindMapChannel(ns);
  bindValueTable<MapChannel>(ns, "MapChannelTable");
}

}  // namespace pynyra
