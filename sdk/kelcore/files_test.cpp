/*
 * Checks the path, file and folder helpers against the real file system and the real process
 * environment. Plain text cases run as free tests, while those that need files use a fixture that
 * gives each test its own scratch folder. Environment variables are changed through a scoped
 * guard, so that each case sees exactly the values it names and the former ones return afterwards.
 * The environment and the current folder belong to the whole process, so these tests must not
 * share a process with threads that use either.
 */
#include "sdk/kelcore/files.h"

#include "sdk/kelcore/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace KelNyraCore;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps the tests of one run apart.
    root = fs::temp_directory_path() / ("kelcore_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, since TearDown did not
    // run there.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string at(const std::string& rel) const { return (root / rel).string(); }

  fs::path root;
};

// Sets or unsets an environment variable for its lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : m_name(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which differs from set but empty, and the destructor
    // restores either state. Only the pointer to the name is kept, so the name must outlive the
    // object.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(Paths, DirectoryFileNameAndSplit) {
  struct {
    std::wstring path;
    std::wstring directory;
    std::wstring fileName;
    std::vector<std::wstring> components;
  } cases[] = {
      {L"/opt/Apps/prog", L"/opt/Apps/", L"prog", {L"opt", L"Apps"}},
      {L"/opt//Apps/", L"/opt//Apps/", L"", {L"opt", L"Apps"}},
      {L"rel/dir/f.txt", L"rel/dir/", L"f.txt", {L"rel", L"dir"}},
      {L"name.ext", L"", L"name.ext", {}},
      {L"/", L"/", L"", {}},
      {L"a\\b/c", L"a\\b/", L"c", {L"a\\b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wstringToUtf8(c.path));
    EXPECT_EQ(getDirectory(c.path), c.directory);
    EXPECT_EQ(getFileName(c.path), c.fileName);
    // Starts non-empty so that the check below proves splitPath clears it.
    std::wstring drive = L"x";
    std::vector<std::wstring> components;
    EXPECT_TRUE(splitPath(c.path, drive, components));
    EXPECT_EQ(drive, L"");
    EXPECT_EQ(components, c.components);
  }
  std::wstring drive;
  std::vector<std::wstring> components;
  // The explicit length 5 carries the zero character into the string; without it the text would
  // end at "/a" and the split would succeed.
  EXPECT_FALSE(splitPath(std::wstring(L"/a\0/b", 5), drive, components));
}

TEST(Paths, ExeDirectoryIsTheFolderOfThisProgram) {
  const std::string dir = getExeDirectoryUtf8();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // Holds only while a file called kelcore_test lies beside the running program, so renaming the
  // test binary breaks it.
  EXPECT_TRUE(fs::exists(fs::path(dir) / "kelcore_test"));
  EXPECT_EQ(getExeDirectory(), utf8ToWString(dir));
}

TEST(Paths, PythonHomeUnderTheFirstXdgDataFolder) {
  {
    EnvVar dirs("XDG_DATA_DIRS", "/srv/data/:/usr/share");
    EXPECT_EQ(getPythonHome(), L"/srv/data/Kelvan/Python26");
  }
  {
    EnvVar dirs("XDG_DATA_DIRS", "relative:/opt/share");
    EXPECT_EQ(getPythonHome(), L"/opt/share/Kelvan/Python26");
  }
  {
    EnvVar dirs("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(getPythonHome(), L"/usr/local/share/Kelvan/Python26");
  }
}

TEST_F(FilesTest, ExistenceAndRemoval) {
  touch(root / "f\u00e9.txt");
  const std::wstring file = utf8ToWString(at("f\u00e9.txt"));
  EXPECT_TRUE(fileExists(file));
  EXPECT_TRUE(fileExists(wstringToUtf8(file)));
  EXPECT_FALSE(directoryExists(file));
  EXPECT_TRUE(directoryExists(root.string()));
  EXPECT_TRUE(directoryExists(root.wstring()));
  EXPECT_FALSE(fileExists(root.string()));
  EXPECT_FALSE(fileExists(std::string()));

  EXPECT_TRUE(removeFile(file));
  EXPECT_FALSE(fileExists(file));
  EXPECT_FALSE(removeFile(file));
  EXPECT_FALSE(removeFile(std::string(at("missing"))));
}

TEST_F(FilesTest, CreateDirectoryAndDirectories) {
  const std::wstring dir = utf8ToWString(at("one"));
  EXPECT_TRUE(createDirectory(dir));
  EXPECT_TRUE(createDirectory(dir));  // already there
  touch(root / "file");
  EXPECT_FALSE(createDirectory(utf8ToWString(at("file"))));  // a file is no folder
  // mkdir makes just the last level, so a missing parent is a failure here, unlike in
  // createDirectories.
  EXPECT_FALSE(createDirectory(utf8ToWString(at("no/such"))));

  EXPECT_TRUE(createDirectories(utf8ToWString(at("one/a/b/c"))));
  EXPECT_TRUE(fs::is_directory(root / "one/a/b/c"));
  EXPECT_TRUE(createDirectories(at("n\u00e9/x/")));
  EXPECT_TRUE(fs::is_directory(root / "n\u00e9/x"));
  // "file" is a plain file from above, so building the levels stops there with false.
  EXPECT_FALSE(createDirectories(at("file/sub/deeper")));

  // Relative paths are built from the current folder.
  const fs::path cwd = fs::current_path();
  // The checks up to the restore are EXPECT, not ASSERT: an early return would leave later tests
  // running in a folder that TearDown deletes.
  fs::current_path(root);
  EXPECT_TRUE(createDirectories(std::wstring(L"r1/r2/r3")));
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_directory(root / "r1/r2/r3"));
}

TEST_F(FilesTest, ListFilesInNameOrder) {
  fs::create_directories(root / "sub/deep");
  fs::create_directories(root / "empty");
  touch(root / "b.txt");
  touch(root / "a.txt");
  touch(root / "sub/c.txt");
  touch(root / "sub/deep/d.txt");
  // If links to folders were followed, c.txt and d.txt would turn up a second time in the
  // recursive lists.
  fs::create_directory_symlink(root / "sub", root / "link");

  std::vector<std::string> names;
  ASSERT_TRUE(listFiles(root.string(), names, false, false));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));

  // The entry already present shows that listFiles appends and does not clear. Names without
  // folders come from all levels.
  names.assign({"kept"});
  ASSERT_TRUE(listFiles(root.string(), names, true, false));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.txt", "b.txt", "c.txt", "d.txt"}));

  std::vector<std::wstring> wide;
  ASSERT_TRUE(listFiles(root.wstring(), wide, true, true));
  const std::wstring r = root.wstring();
  EXPECT_EQ(wide, (std::vector<std::wstring>{r + L"/a.txt", r + L"/b.txt", r + L"/sub/c.txt",
                                              r + L"/sub/deep/d.txt"}));

  EXPECT_FALSE(listFiles(at("missing"), names, true, true));
  // A plain file cannot be opened as a folder, so the listing fails and does not return the file
  // itself.
  EXPECT_FALSE(listFiles(at("a.txt"), names, false, false));
}

TEST_F(FilesTest, TempDirectoryTakesTheFirstUsableVariable) {
  // The accented folder exists and is writable, so only its non-ASCII name can rule it out. The
  // plain one is accepted only if the scratch folder's own path is ASCII too.
  const std::string accented = at("t\u00e9mp");
  fs::create_directories(accented);
  const std::string plain = at("temp");
  fs::create_directories(plain);
  const std::string missing = at("gone");

  struct {
    const char* tmpdir;
    const char* tmp;
    const char* temp;
    std::string expected;
  } cases[] = {
      {nullptr, accented.c_str(), plain.c_str(), plain},
      {plain.c_str(), nullptr, nullptr, plain},
      {missing.c_str(), "", plain.c_str(), plain},
      {nullptr, nullptr, nullptr, "/tmp"},
      {accented.c_str(), missing.c_str(), "", "/tmp"},
  };
  for (const auto& c : cases) {
    // All three variables are set or unset in each round, so a value from the surrounding system
    // cannot decide a case.
    EnvVar a("TMPDIR", c.tmpdir);
    EnvVar b("TMP", c.tmp);
    EnvVar d("TEMP", c.temp);
    EXPECT_EQ(getTempDirectory(), c.expected);
  }
}

}  // namespace
