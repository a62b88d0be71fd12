/*
 * Collects the search path entries as wide strings, then converts them into one new Python list
 * that takes the place of sys.path. The local references are dropped by PyObjectRef on every way
 * out.
 */
#include "sdk/kelpy/python_setup.h"

#include "sdk/kelcore/files.h"
#include "sdk/kelcore/text.h"
#include "sdk/utils/debug.h"

namespace KelNyraCore {

PyObject* toPyUnicode(const std::wstring& text) { return PyUnicode_FromWideChar(text.c_str(), -1); }

void setupPythonPath(bool addPythonHome, const std::vector<std::wstring>* extraFolders, bool addCurrentFolder,
                     bool addProgramFolder) {
  std::vector<std::wstring> entries;
  if (addPythonHome) {
    const std::wstring home = getPythonHome();
    entries.push_back(home + L"/DLLS");
    entries.push_back(home + L"/Lib");
    entries.push_back(home + L"/Lib/site-packages");
  }
  if (addProgramFolder) entries.push_back(getExeDirectory());
  if (addCurrentFolder) entries.push_back(L".");
  // A null pointer means no extra folders. Duplicates are kept.
  if (extraFolders) entries.insert(entries.end(), extraFolders->begin(), extraFolders->end());

  PyObjectRef list(PyList_New(0));
  // Returning here leaves sys.path as it was.
  if (!list.get()) return;
  for (const std::wstring& entry : entries) {
    PyObjectRef item(toPyUnicode(entry));
    if (!item.get()) {
      // Not a text Python can hold: leave the entry out instead of leaving an exception pending.
      PyErr_Clear();
      NUtils::debugPrintf("[setupPythonPath] - search path entry '%s' left out\n", wstringToUtf8(entry).c_str());
      continue;
    }
    // The list takes its own reference, so item can drop its one at the end of each pass.
    PyList_Append(list.get(), item.get());
  }
  PySys_SetObject("path", list.get());
}

}  // namespace KelNyraCore
