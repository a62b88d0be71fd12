// The typed tables of NUtils: a constructor with a count, setCount, the length and element
// access by index. Elements cross by value in both directions.
#include <type_traits>

#include "python/module.h"
#include "python/tables.h"
#include "sdk/math/tables.h"

namespace pynyra {

using namespace NUtils;

namespace {

template <class T>
void bindTable(py::module_& ns, const char* name) {
  // Numbers by value, value types by reference (copied into and out of the table).
  using Arg = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;
  py::class_<Table<T>>(ns, name)
      .def(py::init([](int n) { return newTable<T>(n); }))
      .def("setCount", [](Table<T>& table, int n) { setTableCount(table, n); })
      .def("__len__", &Table<T>::count)
      .def("__getitem__",
           [](const Table<T>& table, int i) {
             checkIndex(i, table.count());
             return T(table[i]);
           })
      .def("__setitem__", [](Table<T>& table, int i, Arg value) {
        checkIndex(i, table.count());
        table[i] = value;
      });
}

}  // namespace

void bindTables(py::module_& ns) {
  bindTable<int>(ns, "IntTable");
  bindTable<float>(ns, "FloatTable");
  bindTable<Color>(ns, "ColorTable");
  bindTable<AColor>(ns, "AColorTable");
  bindTable<Vector>(ns, "VectorTable");
  bindTable<Matrix>(ns, "MatrixTable");
  bindTable<Transform>(ns, "TransformTable");
}

}  // namespace pynyra
