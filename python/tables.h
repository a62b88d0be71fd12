// Sizing the typed tables from Python: counts are checked and storage that growth adds is zeroed.
#pragma once

#include <climits>
#include <memory>
#include <vector>

#include "python/module.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/table.h"

namespace pynyra {

// Every table that scripts see is built with this growth step.
inline constexpr int kTableStep = 100;

// Sets the count without the exact flag. A negative count raises ValueError; a count whose
// storage size (the next multiple of the step above it) does not fit an int raises OverflowError;
// storage that cannot be allocated raises MemoryError. The table is unchanged in all three cases.
// When the storage is replaced, every element past the kept ones starts zeroed, so no script ever
// reads an element that was never written; elements that a shrink left within the old storage
// keep their values.
template <class T>
void setTableCount(NUtils::Table<T>& table, int n) {
  if (n < 0) throw py::value_error("table count must not be negative");
  if (n > INT_MAX - table.step()) {
    PyErr_SetString(PyExc_OverflowError, "table count too large");
    throw py::error_already_set();
  }
  const int kept = table.count();
  const int capacity = table.capacity();
  table.setCount(n);
  if (table.capacity() != capacity)
    for (int i = kept; i < table.capacity(); i++) table.data()[i] = T{};
}

template <class T>
std::unique_ptr<NUtils::Table<T>> newTable(int n) {
  auto table = std::make_unique<NUtils::Table<T>>(kTableStep);
  setTableCount(*table, n);
  return table;
}

// The plug-in table as scripts hold it. Beside each entry it keeps the Python object stored there,
// which reading the entry gives back, so that a plug-in a script made (and owns) stays alive while
// the table refers to it; the table itself owns no plug-in.
struct PyPluginTable {
  NUtils::Table<PluginBase*> entries{kTableStep};
  std::vector<py::object> holders;  // one per storage element

  void setCount(int n) {
    setTableCount(entries, n);
    // Entries that growth emptied lose their holders.
    holders.resize(size_t(entries.capacity()));
    for (size_t i = 0; i < holders.size(); i++)
      if (!entries.data()[i]) holders[i] = py::object();
  }
};

// A plug-in argument (a PluginBase object or None) with the Python object it was given as.
struct PluginArgument {
  PluginBase* plugin = nullptr;
  py::object object;
};

}  // namespace pynyra

namespace pybind11::detail {

// Converts as a PluginBase pointer does, keeping the object.
template <>
struct type_caster<pynyra::PluginArgument> {
  PYBIND11_TYPE_CASTER(pynyra::PluginArgument, make_caster<PluginBase*>::name);
  bool load(handle source, bool convert) {
    make_caster<PluginBase*> plugin;
    if (!plugin.load(source, convert)) return false;
    value.plugin = cast_op<PluginBase*>(plugin);
    value.object = reinterpret_borrow<object>(source);
    return true;
  }
};

}  // namespace pybind11::detail
