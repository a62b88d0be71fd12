// FloatRefList, IntRefList, ColorRefList and VectorRefList: handles on counted element storage
// shared by copies, or views of storage that belongs to a list parameter.
#include <type_traits>

#include "python/module.h"
#include "sdk/math/reflists.h"

namespace pynyra {

using namespace NUtils;

namespace {

template <class T>
void bindRefList(py::module_& ns, const char* name) {
  using Arg = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;
  py::class_<RefList<T>>(ns, name)
      .def(py::init<const RefList<T>&>())
      // A new counted list; its elements start zeroed.
      .def(py::init([](int n) {
        if (n < 0) throw py::value_error("list size must not be negative");
        auto list = std::make_unique<RefList<T>>(n);
        for (T& element : *list) element = T{};
        return list;
      }))
      .def("freeMem", &RefList<T>::freeMem)
      .def("size", &RefList<T>::size)
      .def("__len__", &RefList<T>::size)
      .def("__getitem__",
           [](const RefList<T>& list, int i) {
             checkIndex(i, list.size());
             return T(list[i]);
           })
      .def("__setitem__", [](RefList<T>& list, int i, Arg value) {
        checkIndex(i, list.size());
        list[i] = value;
      });
}

}  // namespace

void bindRefLists(py::module_& ns) {
  bindRefList<float>(ns, "FloatRefList");
  bindRefList<int>(ns, "IntRefList");
  bindRefList<Color>(ns, "ColorRefList");
  bindRefList<Vector>(ns, "VectorRefList");
}

}  // namespace pynyra
