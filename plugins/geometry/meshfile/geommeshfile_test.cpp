// nyra_GeomMeshFile as the core loads it: its table, and the file linking of its frame begin with
// the lines it logs (frame patterns, asset paths, missing files, unchanged names, new renders).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/geometry/meshbase/geomsource.h"
#include "plugins/geometry/meshfile/test_support.h"
#include "tests/plugins/loaded_library.h"
#include "tests/plugins/record_renderer.h"

namespace {

using namespace NUtils;
using namespace plugin_testing;

// The environment has to give the folder of the built plug-ins in NYRA_PLUGIN_DIR.
std::string libraryPath() { return std::string(std::getenv("NYRA_PLUGIN_DIR")) + "/nyra_GeomMeshFile.so"; }

// Loaded on the first call and then shared by the tests of this process.
const LoadedLibrary& library() {
  static LoadedLibrary lib(libraryPath().c_str());
  return lib;
}

// A folder of proxy files of the test's own, removed with it.
struct Folder {
  // The process id keeps test runs that overlap out of each other's folders. Tests within one
  // process use the same path in turn, each removing it at its end.
  Folder()
      : path(std::filesystem::temp_directory_path() / ("nyra-geommeshfile-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  // A proxy of `frames` frames of one empty voxel each.
  std::string write(const std::string& name, int frames = 1) const {
    // Nested as frames, then voxels, then the bytes of a block: three frames give three lists of
    // one block each.
    std::vector<std::vector<std::vector<unsigned char>>> table;
    for (int f = 0; f < frames; ++f) table.push_back({NUtils::testing::voxelBlock({})});
    const std::string file = (path / name).string();
    EXPECT_TRUE(NUtils::testing::writeFile(file, NUtils::testing::tableFirstFile(table)));
    return file;
  }
  std::filesystem::path path;
};

// A GeomMeshFile with a renderer whose frame number the test sets.
struct Proxy {
  explicit Proxy(const std::string& file) : instance(library(), "GeomMeshFile"), renderer(&sequence, &frameData) {
    // The plug-in is null if the library did not load. The check lets the constructor finish, so
    // that the test's own assertion reports it.
    if (instance.plugin) instance.setString("file", file.c_str());
  }
  void frame(int n) {
    // The frame number has to be set first, because frameBegin reads it to expand the name and
    // choose the time.
    frameData.currentFrame = n;
    instance.nyra()->frameBegin(&renderer);
  }
  Log& log() { return sequence.log; }
  Instance instance;
  TestSequence sequence;
  NyraFrameData frameData;
  // Declared after sequence and frameData, whose addresses it takes: members are built in this
  // order and destroyed in reverse, so both outlast it.
  RecordRenderer renderer;
};

TEST(GeomMeshFileLibrary, DescribesOneTypeWithItsTable) {
  ASSERT_NE(library().get(), nullptr) << libraryPath();
  EXPECT_STREQ(library().get()->getName(), "GeomMeshFile");
  EXPECT_STREQ(library().get()->getDescription(), "Static .nrmesh geometry plugin for Nyra");
  ASSERT_EQ(library().descriptors().size(), 1u);
  NyraPluginDesc* desc = library().descriptor("GeomMeshFile");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->getPluginID(), PluginID(2004121310));
  EXPECT_TRUE(desc->supportsInterface(EXT_STATIC_GEOM_SOURCE));
  EXPECT_TRUE(desc->supportsInterface(EXT_NYRA_PLUGIN));
  // Pins names, types, defaults and help texts as scene files and tools would see them; a changed
  // default in the plug-in has to be changed here too.
  expectTable(library(), "GeomMeshFile",
              {{"file", S, -1, "\"\"", nullptr},
               {"anim_speed", F, -1, "1", "Animated proxy playback speed"},
               {"anim_type", I, -1, "0", "Animated proxy playback type (0 - loop; 1 - once; 2 - ping-pong; 3 - still)"},
               {"anim_offset", F, -1, "0", "Animated proxy initial frame offset"},
               {"primary_visibility", B, -1, "1", nullptr},
               {"scale", F, -1, "1", "Size scaling factor"}});

  Instance proxy(library(), "GeomMeshFile");
  ASSERT_NE(proxy.plugin, nullptr);
  auto* visibility = proxy.as<PrimaryVisibilityInterface>(EXT_PRIMARY_VISIBILITY);
  ASSERT_NE(visibility, nullptr);
  // No parameter has been set or cached yet, so this is the field's initial value.
  EXPECT_EQ(visibility->getPrimaryVisibility(), 1);
  TestSequence sequence;
  NyraFrameData frameData;
  RecordRenderer renderer(&sequence, &frameData);
  // The new value is looked at only after frameBegin, which caches the parameters.
  proxy.setInt("primary_visibility", 0);
  proxy.nyra()->renderBegin(&renderer);
  proxy.nyra()->frameBegin(&renderer);
  EXPECT_EQ(visibility->getPrimaryVisibility(), 0);
  proxy.nyra()->renderEnd(&renderer);
}

// The expected lines repeat the plug-in's messages to the letter, with the closing newline,
// because the logs are compared as whole strings.
std::string linked(const std::string& name) { return "Mesh file \"" + name + "\" linked successfully.\n"; }
// The default reason is the system's own text for a file that does not exist.
std::string failed(const std::string& name, const char* why = "No such file or directory") {
  return "Could not load mesh file \"" + name + "\": " + why + "\n";
}

TEST(GeomMeshFileLinking, LogsOnceForEachResolvedName) {
  Folder folder;
  const std::string one = folder.write("one.nrmesh");
  const std::string f7 = folder.write("tree_0007.nrmesh", 3);
  const std::string f8 = folder.write("tree_0008.nrmesh", 3);
  const std::string missing = (folder.path / "missing.nrmesh").string();
  const std::string pattern = (folder.path / "tree_%04d.nrmesh").string();
  // Not a mesh file; a mesh file whose table lies past its end.
  const std::string text = (folder.path / "text.nrmesh").string(), cut = (folder.path / "cut.nrmesh").string();
  // Forty equal bytes fail as a header, before any table is looked for.
  ASSERT_TRUE(NUtils::testing::writeFile(text, std::vector<unsigned char>(40, 'x')));
  std::vector<unsigned char> bytes = NUtils::testing::tableFirstFile({{NUtils::testing::voxelBlock({})}});
  // Changes a single byte of a good file, so it is still recognised as a mesh file and the
  // complaint is about the table instead.
  bytes[11] = 0xff;
  ASSERT_TRUE(NUtils::testing::writeFile(cut, bytes));
  struct Case {
    const char* what;
    std::string file;
    std::vector<int> frames;
    std::vector<std::string> infos, warnings;
  };
  // Repeated frame numbers are the point of the lists. In {7, 7, 8} the second 7 resolves to the
  // same name and adds no line; in {7, 9, 9} the missing frame 9 is tried, and reported, just
  // once.
  const Case cases[] = {
      {"no file: nothing opened, nothing logged", "", {0, 1}, {}, {}},
      {"one file: linked once", one, {0, 1, 2}, {linked(one)}, {}},
      {"a missing file: one warning", missing, {0, 1, 2}, {}, {failed(missing)}},
      {"a frame pattern opens the padded name of each frame", pattern, {7, 7, 8}, {linked(f7), linked(f8)}, {}},
      {"a pattern naming a missing frame", pattern, {7, 9, 9}, {linked(f7)},
       {failed((folder.path / "tree_0009.nrmesh").string())}},
      {"a file that is no mesh file", text, {0}, {}, {failed(text, "it is no mesh file of a version this reader knows")}},
      {"a table past the end", cut, {0}, {}, {failed(cut, "its voxel table is damaged")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new plug-in and log for each case, so the lists below hold only this case's lines.
    Proxy proxy(c.file);
    ASSERT_NE(proxy.instance.plugin, nullptr);
    proxy.instance.nyra()->renderBegin(&proxy.renderer);
    for (int f : c.frames) proxy.frame(f);
    proxy.instance.nyra()->renderEnd(&proxy.renderer);
    // Both lists are compared in full, so an extra message fails the case as surely as a missing
    // one.
    EXPECT_EQ(proxy.log().infos, c.infos);
    EXPECT_EQ(proxy.log().warnings, c.warnings);
  }
}

TEST(GeomMeshFileLinking, EachRenderLinksAgainAndFramesBeforeARenderDoNothing) {
  Folder folder;
  const std::string one = folder.write("one.nrmesh");
  const std::string missing = (folder.path / "missing.nrmesh").string();
  for (const std::string& file : {one, missing}) {
    Proxy proxy(file);
    ASSERT_NE(proxy.instance.plugin, nullptr);
    proxy.frame(0);  // no render begun: no reader, nothing tried
    EXPECT_TRUE(proxy.log().infos.empty() && proxy.log().warnings.empty());
    // Two renders of two frames each must log two lines, not four: the second frame finds the name
    // unchanged, while a new render forgets it. That holds for the missing file as well, which is
    // tried again in the second render.
    for (int render = 0; render < 2; ++render) {
      proxy.instance.nyra()->renderBegin(&proxy.renderer);
      proxy.frame(0);
      proxy.frame(1);
      proxy.instance.nyra()->renderEnd(&proxy.renderer);
    }
    const std::vector<std::string> twice = {file == one ? linked(one) : failed(missing),
                                            file == one ? linked(one) : failed(missing)};
    // The file that exists may log only infos and the missing one only warnings; the next check
    // makes sure the other list stayed empty.
    EXPECT_EQ(file == one ? proxy.log().infos : proxy.log().warnings, twice) << file;
    EXPECT_TRUE(file == one ? proxy.log().warnings.empty() : proxy.log().infos.empty()) << file;
    // Destroyed in the middle of a render: the reader goes with the plug-in.
    proxy.instance.nyra()->renderBegin(&proxy.renderer);
    // Links the file a third time, after the log was checked, so that an open reader is there when
    // the proxy goes out of scope.
    proxy.frame(2);
  }
}

TEST(GeomMeshFileLinking, AFileNameIsFoundAlongTheAssetPath) {
  Folder folder;
  const std::string found = folder.write("along.nrmesh");
  const char* old = std::getenv("NYRA_ASSET_PATH");
  // Copied because setenv may invalidate the text that getenv returned. Afterwards the old pointer
  // serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("NYRA_ASSET_PATH", folder.path.c_str(), 1);
  {
    // The folder "elsewhere" is not created here. The lookup has to drop that part and find
    // along.nrmesh directly in the asset folder.
    Proxy proxy("elsewhere/along.nrmesh");
    ASSERT_NE(proxy.instance.plugin, nullptr);
    proxy.instance.nyra()->renderBegin(&proxy.renderer);
    proxy.frame(0);
    proxy.frame(1);
    proxy.instance.nyra()->renderEnd(&proxy.renderer);
    // The line names the file that was found, not the name given. One line for two frames shows
    // that the unchanged check works on the resolved name.
    EXPECT_EQ(proxy.log().infos, std::vector<std::string>{linked(found)});
    EXPECT_TRUE(proxy.log().warnings.empty());
  }
  // An unset variable is not the same as an empty one, so it is removed again instead of being set
  // to "".
  if (old) {
    ::setenv("NYRA_ASSET_PATH", saved.c_str(), 1);
  } else {
    ::unsetenv("NYRA_ASSET_PATH");
  }
}

}  // namespace
