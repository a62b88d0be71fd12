/*
 * Tests the search path setup, the text conversion, the reference holder and the lock against one
 * real interpreter, started before the first test and ended after the last. The main thread holds
 * the lock while the tests run, so they call Python directly; the lock test gives it up for a
 * while and takes it back. The interpreter is shared, so a changed sys.path or a pending exception
 * would carry over into later tests.
 */
#include "sdk/kelpy/python_setup.h"

#include "sdk/kelcore/files.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KelNyraCore;

// One embedded interpreter (Debian's) for the whole program; the main thread holds its lock.
class EmbeddedPython : public ::testing::Environment {
 public:
  void SetUp() override {
    PyConfig config;
    // The isolated configuration ignores Python's environment variables and the user's site
    // folder, so settings of the host do not leak in.
    PyConfig_InitIsolatedConfig(&config);
    PyConfig_SetBytesString(&config, &config.program_name, NYRA_PYTHON_EXECUTABLE);
    const PyStatus status = Py_InitializeFromConfig(&config);
    // This comes before the assertion because a failed ASSERT returns at once and would skip it.
    PyConfig_Clear(&config);
    ASSERT_FALSE(PyStatus_Exception(status)) << (status.err_msg ? status.err_msg : "");
  }
  void TearDown() override {
    // After a failed start there is no interpreter to end.
    if (Py_IsInitialized()) Py_FinalizeEx();
  }
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest owns and deletes it.
[[maybe_unused]] ::testing::Environment* const kPython = ::testing::AddGlobalTestEnvironment(new EmbeddedPython);

std::vector<std::wstring> sysPath() {
  std::vector<std::wstring> out;
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (!path || !PyList_Check(path)) return out;
  for (Py_ssize_t i = 0; i < PyList_Size(path); ++i) {
    // Borrowed as well, so it is not released.
    PyObject* item = PyList_GetItem(path, i);
    EXPECT_TRUE(PyUnicode_Check(item));
    wchar_t* text = PyUnicode_AsWideCharString(item, nullptr);
    out.emplace_back(text ? text : L"<not text>");
    // The wide copy was allocated by Python and must go back through its allocator; null is
    // accepted.
    PyMem_Free(text);
  }
  return out;
}

TEST(SetupPythonPath, EntriesInOrder) {
  const std::wstring home = getPythonHome();
  const std::wstring exe = getExeDirectory();
  const std::vector<std::wstring> extras = {L"/opt/extra one", L"rel/\u00e9t\u00e9"};
  struct {
    const char* name;
    bool home, current, program;
    const std::vector<std::wstring>* extras;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"home only", true, false, false, nullptr, {home + L"/DLLS", home + L"/Lib", home + L"/Lib/site-packages"}},
      {"everything",
       true,
       true,
       true,
       &extras,
       {home + L"/DLLS", home + L"/Lib", home + L"/Lib/site-packages", exe, L".", extras[0], extras[1]}},
      {"program and current", false, true, true, nullptr, {exe, L"."}},
      {"extras only", false, false, false, &extras, extras},
      {"nothing", false, false, false, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setupPythonPath(c.home, c.extras, c.current, c.program);
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(sysPath(), c.expected);
  }
  // The suffix has 16 characters, so finding it at size - 16 means that the home ends with it,
  // without a slash.
  EXPECT_EQ(home.rfind(L"/Kelvan/Python26"), home.size() - 16);
  EXPECT_EQ(exe.back(), L'/');
}

TEST(SetupPythonPath, TheNewPathIsWhatImportsSearch) {
  const std::vector<std::wstring> extras = {L"/nonexistent/kelpy"};
  setupPythonPath(false, &extras, false, false);
  // The check runs as Python code; an assertion failing there makes the call return -1.
  ASSERT_EQ(PyRun_SimpleString("import sys\nassert sys.path == ['/nonexistent/kelpy'], sys.path\n"), 0);
}

TEST(ToPyUnicode, StopsAtTheFirstZeroAndKeepsAstralCharacters) {
  // The 7 counts the letter, the emoji, the zero and the four letters of the tail; two characters
  // remain.
  PyObjectRef text(toPyUnicode(std::wstring(L"\u00e9\U0001F600\0tail", 7)));
  ASSERT_NE(text.get(), nullptr);
  EXPECT_EQ(PyUnicode_GetLength(text.get()), 2);
  EXPECT_EQ(PyUnicode_ReadChar(text.get(), 1), 0x1F600u);

  PyObjectRef bad(toPyUnicode(std::wstring(1, static_cast<wchar_t>(0x110000))));
  EXPECT_EQ(bad.get(), nullptr);
  EXPECT_TRUE(PyErr_Occurred());
  // Left pending, the exception would fail a later check for errors.
  PyErr_Clear();
}

TEST(PyObjectRef, OwnsExactlyOneReference) {
  PyObject* list = PyList_New(0);
  Py_INCREF(list);  // the test's own reference
  {
    // Takes over the reference from PyList_New without adding one, so the count stays at 2.
    PyObjectRef ref(list);
    EXPECT_EQ(ref.get(), list);
    EXPECT_EQ(Py_REFCNT(list), 2);
    PyObject* other = PyList_New(0);
    Py_INCREF(other);
    ref.reset(other);
    EXPECT_EQ(Py_REFCNT(list), 1);
    EXPECT_EQ(Py_REFCNT(other), 2);
    ref.reset(nullptr);
    EXPECT_EQ(Py_REFCNT(other), 1);
    Py_DECREF(other);
    // Gives ref a reference to drop, taking the count to 2 and back to 1 after the block.
    Py_INCREF(list);
    ref.reset(list);  // dropped again when ref goes
  }
  EXPECT_EQ(Py_REFCNT(list), 1);
  Py_DECREF(list);
}

TEST(GILStateLock, NestsAndWorksOnThreadsPythonHasNeverSeen) {
  PyObjectRef counter(PyList_New(0));
  // If the main thread kept the lock, the workers would wait for it while join waits for them.
  PyThreadState* mainState = PyEval_SaveThread();  // let other threads take the lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int k = 0; k < 50; ++k) {
        GILStateLock outer;
        GILStateLock inner;
        // Declared after the locks and so destroyed before them, while the lock is still held.
        PyObjectRef item(PyLong_FromLong(k));
        PyList_Append(counter.get(), item.get());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The size check and counter's destructor below need the lock again.
  PyEval_RestoreThread(mainState);
  EXPECT_EQ(PyList_Size(counter.get()), 200);
  EXPECT_EQ(PyGILState_Check(), 1);
}

}  // namespace
