// The progress callbacks that scripts subclass: SimplifiedProgressCallback and
// BufferedUIProgressCallback. The core calls WriteLine, OnProgressTotalChanged and
// OnProgressUpdate on the render thread and its workers; an override defined by a Python
// subclass runs under the interpreter lock, and an object whose class has none is marked so that
// later calls take no lock.
#include <atomic>
#include <exception>
#include <string>

#include <pybind11/pybind11.h>

#include "python/module.h"
#include "render/progress_callbacks.h"

namespace pynyra {

namespace {

// Runs the Python override of a callback method; true when one ran (also when it failed, which
// is reported). Marks the operation as missing when the object's class defines none.
template <class Base, class Call>
bool callOverride(const Base* object, std::atomic<bool>& missing, const char* name, Call call) {
  if (missing.load(std::memory_order_acquire) || !Py_IsInitialized()) return false;
  CallbackLock gil;
  py::handle self = py::detail::get_object_handle(object, py::detail::get_type_info(typeid(Base)));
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
    missing.store(true, std::memory_order_release);
    return false;
  }
  try {
    py::object result = call(method);
    if (!result.is_none()) {
      PyErr_Format(PyExc_TypeError, "%s() returned a value other than None", where.c_str());
      reportError(where.c_str());
    }
  } catch (py::error_already_set& e) {
    e.restore();
    reportError(where.c_str());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    reportError(where.c_str());
  }
  return true;
}

// Reports the missing override of an abstract method once per object and operation.
void reportAbstract(std::atomic<bool>& reported, const char* cls, const char* name) {
  if (reported.exchange(true) || !Py_IsInitialized()) return;
  CallbackLock gil;
  const std::string message = std::string(cls) + "." + name + "() is abstract and must be overridden";
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
  reportError(message.c_str());
}

class SimplifiedShadow : public SimplifiedProgressCallback {
public:
  SimplifiedShadow() = default;
  SimplifiedShadow(const SimplifiedProgressCallback& other) : SimplifiedProgressCallback(other) {}

  void WriteLine(const char* text) override {
    if (!callOverride<SimplifiedProgressCallback>(this, noWriteLine, "WriteLine",
                                                  [&](const py::object& m) { return m(py::str(text ? text : "")); }))
      reportAbstract(reportedWriteLine, "SimplifiedProgressCallback", "WriteLine");
  }

private:
  std::atomic<bool> noWriteLine{false}, reportedWriteLine{false};
};

class BufferedShadow : public BufferedUIProgressCallback {
public:
  void WriteLine(const char* text) override {
    if (!callOverride<BufferedUIProgressCallback>(this, noWriteLine, "WriteLine",
                                                  [&](const py::object& m) { return m(py::str(text ? text : "")); }))
      reportAbstract(reportedWriteLine, "SimplifiedProgressCallback", "WriteLine");
  }
  void OnProgressTotalChanged(int total) override {
    if (!callOverride<BufferedUIProgressCallback>(this, noTotal, "OnProgressTotalChanged",
                                                  [&](const py::object& m) { return m(total); }))
      reportAbstract(reportedTotal, "BufferedUIProgressCallback", "OnProgressTotalChanged");
  }
  void OnProgressUpdate(int progress) override {
    if (!callOverride<BufferedUIProgressCallback>(this, noUpdate, "OnProgressUpdate",
                                                  [&](const py::object& m) { return m(progress); }))
      reportAbstract(reportedUpdate, "BufferedUIProgressCallback", "OnProgressUpdate");
  }

private:
  std::atomic<bool> noWriteLine{false}, reportedWriteLine{false};
  std::atomic<bool> noTotal{false}, reportedTotal{false};
  std::atomic<bool> noUpdate{false}, reportedUpdate{false};
};

// Forwards the lines, totals and progress updates of a render to three Python callables, each
// called under the interpreter lock; a callable that raises is reported and the next notification
// calls it again. Null (None) leaves a notification silent.
class PyQtProgressCallback : public BufferedUIProgressCallback {
public:
  PyQtProgressCallback() = default;
  PyQtProgressCallback(const PyQtProgressCallback&) = delete;
  ~PyQtProgressCallback() override {
    if (!Py_IsInitialized()) return;
    CallbackLock gil;
    writeLineCallable = totalCallable = progressCallable = py::object();
  }

  // On the host thread, with the interpreter lock held, while no render runs.
  void SetCallbackFunctions(py::object writeLine, py::object total, py::object progress) {
    writeLineCallable = writeLine.is_none() ? py::object() : writeLine;
    totalCallable = total.is_none() ? py::object() : total;
    progressCallable = progress.is_none() ? py::object() : progress;
  }

  void WriteLine(const char* text) override { forward(writeLineCallable, [&] { return py::str(text ? text : ""); }); }
  void OnProgressTotalChanged(int total) override { forward(totalCallable, [&] { return py::int_(total); }); }
  void OnProgressUpdate(int progress) override { forward(progressCallable, [&] { return py::int_(progress); }); }

private:
  template <class Arg>
  void forward(const py::object& callable, Arg arg) {
    if (!callable || !Py_IsInitialized()) return;
    CallbackLock gil;
    try {
      callable(arg());
    } catch (py::error_already_set& e) {
      e.restore();
      reportError("PyQtProgressCallback callable");
    }
  }

  py::object writeLineCallable, totalCallable, progressCallable;
};

// A Python subclass's overrides win; without one the stored callables are called.
class PyQtShadow : public PyQtProgressCallback {
public:
  void WriteLine(const char* text) override {
    if (!callOverride<PyQtProgressCallback>(this, noWriteLine, "WriteLine",
                                            [&](const py::object& m) { return m(py::str(text ? text : "")); }))
      PyQtProgressCallback::WriteLine(text);
  }
  void OnProgressTotalChanged(int total) override {
    if (!callOverride<PyQtProgressCallback>(this, noTotal, "OnProgressTotalChanged",
                                            [&](const py::object& m) { return m(total); }))
      PyQtProgressCallback::OnProgressTotalChanged(total);
  }
  void OnProgressUpdate(int progress) override {
    if (!callOverride<PyQtProgressCallback>(this, noUpdate, "OnProgressUpdate",
                                            [&](const py::object& m) { return m(progress); }))
      PyQtProgressCallback::OnProgressUpdate(progress);
  }

private:
  std::atomic<bool> noWriteLine{false}, noTotal{false}, noUpdate{false};
};

// The methods every progress callback shares, run as the object's native class runs them.
template <class Cls>
void bindCommon(Cls& cls) {
  using S = SimplifiedProgressCallback;
  cls.def("Init", [](S& s) { return s.Init(); })
      .def("Done", [](S& s) { return s.Done(); })
      .def("SetTotal", [](S& s, int v) { s.SetTotal(v); })
      .def("GetTotal", [](S& s) { return s.GetTotal(); })
      .def("SetProgress", [](S& s, int v) { s.SetProgress(v); })
      .def("GetProgress", [](S& s) { return s.GetProgress(); })
      .def("SetDone", [](S& s, int v) { s.SetDone(v); })
      .def("GetDone", [](S& s) { return s.GetDone(); })
      .def("SetMainTitle", [](S& s, const std::string& t) { s.SetMainTitle(t.c_str()); })
      .def("SetProgTitle", [](S& s, const std::string& t) { s.SetProgTitle(t.c_str()); })
      .def("CheckForAbort", [](S& s) { return s.CheckForAbort(); })
      .def("GetAbort", [](S& s) { return s.GetAbort(); })
      .def("SetAbort", [](S& s, int v) { s.SetAbort(v); })
      .def("DoesMessageProcessing", [](S& s) { return s.DoesMessageProcessing(); })
      .def("ProcessMessages", [](S& s) { s.ProcessMessages(); })
      .def("GetPause", [](S& s) { return s.GetPause(); })
      .def("SetPause", [](S& s, int v) { s.SetPause(v); })
      // The text is the line itself, never a format; further arguments are ignored.
      .def("DumpMsg", [](S& s, int kind, int level, const std::string& text, const py::args&) {
        s.DumpMsg(kind, level, "%s", text.c_str());
      })
      .def("DisableDump", [](S& s) { s.DisableDump(); })
      .def("EnableDump", [](S& s) { s.EnableDump(); })
      .def("IncMsgIndent", [](S& s) { s.IncMsgIndent(); })
      .def("DecMsgIndent", [](S& s) { s.DecMsgIndent(); })
      .def("ClearException", [](S& s) { s.ClearException(); })
      .def("SetException", [](S& s, int code, const std::string& t) { s.SetException(code, t.c_str()); });
}

}  // namespace

void bindProgress(py::module_& m, py::module_& ns) {
  py::class_<SimplifiedProgressCallback, SimplifiedShadow, NUtils::ProgressCallback> simplified(
      m, "SimplifiedProgressCallback");
  simplified.def(py::init_alias<>())
      .def(py::init([](const SimplifiedProgressCallback& other) { return new SimplifiedShadow(other); }));
  bindCommon(simplified);
  simplified.def("WriteLine", [](SimplifiedProgressCallback& s, const std::string& text) { s.WriteLine(text.c_str()); });

  py::class_<BufferedUIProgressCallback, BufferedShadow, SimplifiedProgressCallback> buffered(
      m, "BufferedUIProgressCallback");
  buffered.def(py::init_alias<>())
      .def("OnProgressTotalChanged", [](BufferedUIProgressCallback& s, int v) { s.OnProgressTotalChanged(v); })
      .def("OnProgressUpdate", [](BufferedUIProgressCallback& s, int v) { s.OnProgressUpdate(v); });

  py::class_<PyQtProgressCallback, PyQtShadow, BufferedUIProgressCallback> pyqt(m, "PyQtProgressCallback");
  pyqt.def(py::init_alias<>())
      .def("SetCallbackFunctions", &PyQtProgressCallback::SetCallbackFunctions)
      .def("WriteLine",
           [](PyQtProgressCallback& s, const std::string& text) { s.PyQtProgressCallback::WriteLine(text.c_str()); })
      .def("OnProgressTotalChanged",
           [](PyQtProgressCallback& s, int v) { s.PyQtProgressCallback::OnProgressTotalChanged(v); })
      .def("OnProgressUpdate", [](PyQtProgressCallback& s, int v) { s.PyQtProgressCallback::OnProgressUpdate(v); });

  makeAbstractThroughClass(simplified, "WriteLine");
  for (const char* name : {"OnProgressTotalChanged", "OnProgressUpdate"}) makeAbstractThroughClass(buffered, name);
  (void)ns;
}

}  // namespace pynyra
