// The embedded Python: its module search path, the interpreter lock and owned object references.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

namespace KelNyraCore {

// Takes the interpreter lock for its lifetime. Works on any thread, also one Python has never
// seen, and nests.
class GILStateLock {
 public:
  GILStateLock() : m_state(PyGILState_Ensure()) {}
  ~GILStateLock() { PyGILState_Release(m_state); }
  GILStateLock(const GILStateLock&) = delete;
  GILStateLock& operator=(const GILStateLock&) = delete;

 private:
  PyGILState_STATE m_state;
};

// Owns one reference to a Python object (or holds null). Used with the interpreter lock held.
class PyObjectRef {
 public:
  explicit PyObjectRef(PyObject* object = nullptr) : m_object(object) {}
  ~PyObjectRef() { reset(nullptr); }
  PyObjectRef(const PyObjectRef&) = delete;
  PyObjectRef& operator=(const PyObjectRef&) = delete;

  // Drops the reference held and takes over `object`'s.
  void reset(PyObject* object) {
    PyObject* old = m_object;
    m_object = object;
    Py_XDECREF(old);
  }
  PyObject* get() const { return m_object; }

 private:
  PyObject* m_object;
};

// A new unicode object of the text up to its first zero character; null with the interpreter's
// exception set when it cannot be made. The caller owns the reference and holds the lock.
PyObject* toPyUnicode(const std::wstring& text);

// Replaces sys.path with, in this order: the Python home's "DLLS", "Lib" and "Lib/site-packages"
// folders (addPythonHome), the program's folder (addProgramFolder), "." (addCurrentFolder) and the
// extra folders. The interpreter runs and the caller holds the lock.
void setupPythonPath(bool addPythonHome, const std::vector<std::wstring>* extraFolders, bool addCurrentFolder,
                     bool addProgramFolder);

}  // namespace KelNyraCore
