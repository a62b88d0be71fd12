/*
 * Checks asset path resolution against real files in a temporary folder tree, through both the
 * buffer form and the string form. The fixture builds the tree and points the search path at it
 * before each test, then removes both, so no test sees another's files. Expected paths are built
 * from the same root as the search path. The search path is part of the process environment, so
 * these tests cannot share a process with others running at the same time.
 */
#include "core/assets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AssetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's tree.
    root = fs::temp_directory_path() / ("nyra-assets-" + std::to_string(::getpid()));
    fs::create_directories(root / "a" / "sub");
    fs::create_directories(root / "b");
    std::ofstream(root / "a" / "sub" / "lamp.ies") << "x";
    std::ofstream(root / "b" / "lamp.ies") << "x";
    std::ofstream(root / "b" / "only_b.ies") << "x";
    // The list opens with a folder that does not exist and an empty entry, so every search that
    // gets as far as a or b has first passed over both.
    setenv("NYRA_ASSET_PATH", ((root / "missing").string() + "::" + (root / "a").string() + ":" + (root / "b").string()).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NYRA_ASSET_PATH");
    fs::remove_all(root);
  }
  std::string resolve(const std::string& given, bool& found, int size = 512) {
    std::string buffer(size_t(size), '\0');
    // Copies the NUL along when it fits and never writes past the buffer, whatever size the test
    // asks for.
    std::memcpy(buffer.data(), given.c_str(), std::min(given.size() + 1, buffer.size()));
    found = NUtils::checkAssetPath(buffer.data(), size, nullptr);
    return buffer.c_str();
  }
  fs::path root;
};

TEST_F(AssetPathTest, ResolvesAgainstTheSearchPathsInOrder) {
  struct Case {
    std::string given, expected;
    bool found;
  };
  const std::string a = (root / "a").string(), b = (root / "b").string();
  const Case cases[] = {
      {b + "/lamp.ies", b + "/lamp.ies", true},             // readable as given
      {"sub/lamp.ies", a + "/sub/lamp.ies", true},          // relative path under the first folder that has it
      {"lamp.ies", b + "/lamp.ies", true},                  // file name alone: a has it only in sub/
      {"/nowhere/only_b.ies", b + "/only_b.ies", true},     // a missing absolute path by its file name
      {"/nowhere/sub/lamp.ies", b + "/lamp.ies", true},     // the file name alone, not the folders
      {"nothing.ies", "nothing.ies", false},                // left as it was
      {"", "", false},
  };
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(resolve(c.given, found), c.expected) << c.given;
    EXPECT_EQ(found, c.found) << c.given;
  }
}

TEST_F(AssetPathTest, ACandidateLongerThanTheBufferIsNotCutShort) {
  bool found = true;
  // The resolved path has exactly this many characters, so its NUL does not fit; one more byte is
  // enough. Only folder b holds the file, so no shorter candidate can step in.
  const int size = int((root / "b" / "only_b.ies").string().size());  // one byte short of the NUL
  EXPECT_EQ(resolve("only_b.ies", found, size), "only_b.ies");
  EXPECT_FALSE(found);
  EXPECT_EQ(resolve("only_b.ies", found, size + 1), (root / "b" / "only_b.ies").string());
  EXPECT_TRUE(found);
}

TEST_F(AssetPathTest, PathsOfAnyLengthResolveWhole) {
  // A relative path of more than 600 characters under the first folder.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
  fs::create_directories(root / "a" / deep);
  std::ofstream(root / "a" / deep / "deep.ies") << "x";
  const std::string given = deep + "/deep.ies";
  // The file name alone has 604 characters, more than common file systems allow, so no folder can
  // supply it and the string must come back unchanged.
  const std::string missing = "/nowhere/" + std::string(600, 'g') + ".ies";
  struct Case {
    std::string given, expected;
  };
  const Case cases[] = {
      {given, (root / "a" / given).string()},
      {"sub/lamp.ies", (root / "a" / "sub" / "lamp.ies").string()},
      {missing, missing},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NUtils::checkAssetPath(c.given, nullptr), c.expected) << c.given.size();
}

TEST(AssetPath, NullAndEmptyBuffersAreRefused) {
  EXPECT_FALSE(NUtils::checkAssetPath(nullptr, 512, nullptr));
  // The buffer has no NUL, but a size of 0 is refused before any byte is read.
  char one[1] = {'x'};
  EXPECT_FALSE(NUtils::checkAssetPath(one, 0, nullptr));
}

}  // namespace
