// Calls from native code into the Python override of a virtual method, for the shadow classes
// that Python objects are made of. The first call that finds no override marks the object's
// operation (the flag is never cleared), so later native calls take no lock at all.
#pragma once

#include <atomic>
#include <exception>
#include <string>
#include <typeinfo>

#include "python/module.h"

namespace pynyra {

// Runs `call` with the Python override of `name` of the object registered for `native` (as the
// class `type`); true when an override ran, also when it failed (which is reported, and `call`'s
// result stays the caller's default). False when there is none: the object is marked, and for an
// abstract method ("<cls>.<name>() is abstract and must be overridden") reported once.
template <class Call>
bool callPythonOverride(const void* native, const std::type_info& type, std::atomic<bool>& missing, const char* cls,
                        const char* name, bool abstract, Call call) {
  if (missing.load(std::memory_order_acquire) || !Py_IsInitialized()) return false;
  CallbackLock gil;
  py::handle self = py::detail::get_object_handle(native, py::detail::get_type_info(type));
  if (!self) return false;
  const std::string where = std::string(Py_TYPE(self.ptr())->tp_name) + "." + name;
  py::object method;
  try {
    method = findOverride(self, name);
  } catch (py::error_already_set& e) {
    e.restore();
    reportError(where.c_str());
    return false;
  }
  if (!method) {
    if (!missing.exchange(true) && abstract) {
      const std::string message = std::string(cls) + "." + name + "() is abstract and must be overridden";
      PyErr_SetString(PyExc_NotImplementedError, message.c_str());
      reportError(message.c_str());
    }
    return false;
  }
  try {
    call(method);
  } catch (py::error_already_set& e) {
    e.restore();
    reportError(where.c_str());
  } catch (const std::exception&) {
    PyErr_Format(PyExc_TypeError, "%s() returned a value of the wrong type", where.c_str());
    reportError(where.c_str());
  }
  return true;
}

// Raises TypeError unless a method without result returned None.
inline void expectNone(const py::object& result) {
  if (!result.is_none()) throw py::cast_error("not None");
}

}  // namespace pynyra
