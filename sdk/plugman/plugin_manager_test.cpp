#include "sdk/plugman/plugin_manager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <typeinfo>
#include <vector>

#include "sdk/interfaces/plugin_host.h"
#include "sdk/utils/progress.h"
#include "sdk/utils/stream.h"
#include "sdk/utils/testing/child_process.h"
#include "sdk/utils/testing/quiet_progress.h"
#include "tests/plugins/test_plugin_interface.h"

namespace {

std::string testPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return dir ? dir : "test_plugins";
}

// Records every line with its level.
class LogRecorder : public NUtils::testing::QuietProgressCallback {
public:
  struct Line {
    int level;
    std::string text;
  };
  int DumpMsg(int, int level, const char* format, ...) override {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    lines.push_back({level, buffer});
    return 1;
  }
  void noticeHook() override { notices++; }

  std::vector<Line> lines;
  int notices = 0;
};

struct Expected {
  int level;
  std::string text;
};

void expectLines(const LogRecorder& log, const std::vector<Expected>& expected) {
  ASSERT_EQ(log.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(log.lines[i].level, expected[i].level) << "line " << i << ": " << log.lines[i].text;
    EXPECT_EQ(log.lines[i].text, expected[i].text) << "line " << i;
  }
}

bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// A temporary folder of symbolic links to test libraries, under new names.
class LinkFolder {
public:
  using Links = std::vector<std::pair<std::string, std::string>>;
  explicit LinkFolder(const Links& links) {
    char pattern[] = "/tmp/nyra_plugman_XXXXXX";
    path = mkdtemp(pattern);
    for (const auto& [target, name] : links)
      std::filesystem::create_symlink(testPluginDir() + "/" + target, path + "/" + name);
  }
  ~LinkFolder() { std::filesystem::remove_all(path); }
  LinkFolder(const LinkFolder&) = delete;
  LinkFolder& operator=(const LinkFolder&) = delete;
  std::string path;
};

TEST(DefaultPluginManagerTest, LoadsAFolderInNameOrderWithTheLogLinesAtTheirLevels) {
  DefaultPluginManager manager;
  NUtils::NyraPluginHost host;
  LogRecorder log;
  std::string dir = testPluginDir() + "/";
  std::string mask = dir + "nyra_*.so";
  EXPECT_TRUE(manager.loadLibraries(dir.c_str(), "nyra_*.so", &host, &log));

  // The file that is no library gets the error line with a system code; check its form apart.
  ASSERT_EQ(log.lines.size(), 19u);
  std::string notLibrary = "Error loading plugin library \"" + dir + "nyra_TestNotALibrary.so\" (";
  EXPECT_EQ(log.lines[8].level, 9998);
  EXPECT_EQ(log.lines[8].text.rfind(notLibrary, 0), 0u) << log.lines[8].text;
  EXPECT_EQ(log.lines[8].text.substr(log.lines[8].text.size() - 2), ")\n");
  log.lines[8].text = "(not a library)";
  expectLines(log, {
                       {20000, "Loading plugins from \"" + mask + "\"\n"},
                       {39998, "loadLibrary(" + mask + ")\n"},
                       {9998, "Error loading plugin library \"" + dir + "nyra_TestFailingParams.so\"\n"},
                       {39998, "Found plugin \"TestHeapPlugin\"\n"},
                       {39998, "Plugin library \"" + dir + "nyra_TestHeapNew.so\" loaded.\n"},
                       {39998, "Found plugin \"TestListB\"\n"},
                       {39998, "Found plugin \"TestListA\"\n"},
                       {39998, "Plugin library \"" + dir + "nyra_TestList.so\" loaded.\n"},
                       {9998, "(not a library)"},
                       {9998, "Error loading plugin library \"" + dir + "nyra_TestNullLibDesc.so\"\n"},
                       {39998, "Found plugin \"TestPlugin\"\n"},
                       {39998, "Plugin library \"" + dir + "nyra_TestSingle.so\" loaded.\n"},
                       {19998, "Duplicate plugin IDs: TestPlugin and TestPluginCopy\n"},
                       {39998, "Plugin library \"" + dir + "nyra_TestSingleDuplicate.so\" loaded.\n"},
                       {39998, "Found plugin \"TestRegistered\"\n"},
                       {39998, "Found plugin \"TestThrowing\"\n"},
                       {9998, "Error loading plugin library \"" + dir + "nyra_TestThrowingRegister.so\"\n"},
                       {20000, "4 plugin(s) loaded successfully\n"},
                       {20000, "Finished loading plugins.\n"},
                   });
  EXPECT_EQ(log.notices, 1);

  // The first library keeps a duplicated id; only registered descriptors reached the host.
  PluginDesc* single = manager.getPluginDescByID(NyraTest::kTestPluginID);
  ASSERT_NE(single, nullptr);
  EXPECT_STREQ(single->getName(), "TestPlugin");
  EXPECT_EQ(host.findPluginDescByID(NyraTest::kTestPluginID), single);
  EXPECT_EQ(host.findPluginDesc("TestPluginCopy"), nullptr);
  // A library that threw while its descriptors were registered has no entry, stays loaded, and
  // what it registered before the throw stays registered.
  EXPECT_EQ(host.getPluginDescCount(), 5);
  EXPECT_NE(host.findPluginDesc("TestRegistered"), nullptr);
  EXPECT_EQ(manager.getPluginDesc("TestRegistered"), nullptr);
  EXPECT_TRUE(isLoaded(dir + "nyra_TestThrowingRegister.so"));
  EXPECT_NE(manager.getPluginDesc("TestPluginCopy"), nullptr);  // still reachable, unregistered
  EXPECT_EQ(manager.getPluginDesc("testplugin"), nullptr);      // names are case-sensitive
  EXPECT_EQ(manager.enumLibraries(nullptr), 5);
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 5);

  // No getLibDesc: skipped and left loaded. No library descriptor to give (none, or its
  // descriptors could not be built): refused and unloaded.
  EXPECT_TRUE(isLoaded(dir + "nyra_TestNoLibDesc.so"));
  EXPECT_FALSE(isLoaded(dir + "nyra_TestNullLibDesc.so"));
  EXPECT_FALSE(isLoaded(dir + "nyra_TestFailingParams.so"));

  EXPECT_EQ(manager.unloadAll(&host), 1);
  EXPECT_EQ(host.getPluginDescCount(), 1);  // the thrower's descriptor: no entry unregisters it
  host.unregisterPluginDesc(host.findPluginDesc("TestRegistered"));
  EXPECT_EQ(manager.enumLibraries(nullptr), 1);
}

TEST(DefaultPluginManagerTest, LoadsEveryFolderOfASemicolonList) {
  LinkFolder first(LinkFolder::Links{{"nyra_TestList.so", "nyra_A.so"}});
  LinkFolder second(LinkFolder::Links{{"nyra_TestSingle.so", "nyra_B.so"}, {"nyra_TestList.so", "other_C.so"}});
  DefaultPluginManager manager;
  LogRecorder log;
  // A leading blank is skipped; "//" at the start survives, later runs of separators collapse.
  std::string list = " /" + first.path + "/;" + second.path + "//";
  EXPECT_TRUE(manager.loadLibraries(list.c_str(), "nyra_*.so", nullptr, &log));
  std::string firstMask = "/" + first.path + "/nyra_*.so";
  std::string secondMask = second.path + "/nyra_*.so";
  expectLines(log, {
                       {20000, "Loading plugins from \"" + firstMask + "\"\n"},
                       {39998, "loadLibrary(" + firstMask + ")\n"},
                       {39998, "Found plugin \"TestListB\"\n"},
                       {39998, "Found plugin \"TestListA\"\n"},
                       {39998, "Plugin library \"/" + first.path + "/nyra_A.so\" loaded.\n"},
                       {20000, "1 plugin(s) loaded successfully\n"},
                       {20000, "Loading plugins from \"" + secondMask + "\"\n"},
                       {39998, "loadLibrary(" + secondMask + ")\n"},
                       {39998, "Found plugin \"TestPlugin\"\n"},
                       {39998, "Plugin library \"" + second.path + "/nyra_B.so\" loaded.\n"},
                       {20000, "1 plugin(s) loaded successfully\n"},
                       {20000, "Finished loading plugins.\n"},
                   });
  EXPECT_NE(manager.getPluginDesc("TestListA"), nullptr);
  EXPECT_NE(manager.getPluginDesc("TestPlugin"), nullptr);
}

TEST(DefaultPluginManagerTest, AFolderWithoutMatchesLogsOnlyTheLoadLine) {
  LinkFolder empty(LinkFolder::Links{});
  DefaultPluginManager manager;
  LogRecorder log;
  std::string mask = empty.path + "/nyra_*.so";
  EXPECT_EQ(manager.loadLibrary(mask.c_str(), nullptr, &log), nullptr);
  expectLines(log, {{39998, "loadLibrary(" + mask + ")\n"}});
  EXPECT_EQ(log.notices, 0);
}

TEST(DefaultPluginManagerTest, AFreshManagerHasOnlyItsSystemLibrary) {
  DefaultPluginManager manager;
  EXPECT_EQ(manager.enumLibraries(nullptr), 1);
  EXPECT_EQ(manager.unloadAll(nullptr), 1);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 0);
  EXPECT_EQ(manager.findPlugin(1), nullptr);
  EXPECT_EQ(manager.newPlugin("TestPlugin", nullptr, 0), nullptr);
  EXPECT_EQ(manager.getPluginFileName(nullptr, nullptr, 0), 0);
}

class LoadedManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string mask = testPluginDir() + "/nyra_TestSingle.so";
    ASSERT_NE(manager.loadLibrary(mask.c_str(), &host, nullptr), nullptr);
    mask = testPluginDir() + "/nyra_TestList.so";
    ASSERT_NE(manager.loadLibrary(mask.c_str(), &host, nullptr), nullptr);
  }
  void TearDown() override { manager.deleteAll(); }

  DefaultPluginManager manager;
  NUtils::NyraPluginHost host;
};

class Visited : public EnumPluginCallback {
public:
  int enumPlugin(Plugin* plugin) override {
    ids.push_back(plugin->getInstanceID());
    return 1;
  }
  std::vector<InstanceID> ids;
};

// Without an id a host's make takes the next of 1, 2, ...; a make through the manager's interface
// (what a plug-in makes for itself) the next of the plug-ins' range.
TEST_F(LoadedManagerTest, InstancesAreCreatedByNameAndIdAndKeptByInstanceId) {
  const PluginID single = manager.getPluginDesc("TestPlugin")->getPluginID();
  Plugin* a = manager.newHostPlugin(single, &host, 0).get();
  Plugin* b = manager.newHostPlugin(NyraTest::kTestListAID, &host, 0).get();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getInstanceID(), 1u);
  EXPECT_EQ(b->getInstanceID(), 2u);
  EXPECT_STREQ(b->getPluginTypeName(), "TestListA");
  constexpr InstanceID own = DefaultPluginManager::kPluginIDs;
  Plugin* mine = manager.newPlugin("TestPlugin", &host, 0);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->getInstanceID(), own + 1);
  EXPECT_EQ(manager.newPluginByID(NyraTest::kTestListAID, &host, 0)->getInstanceID(), own + 2);
  EXPECT_EQ(manager.newHostPlugin(single, &host, 0).get()->getInstanceID(), 3u);
  manager.deletePlugin(manager.findPlugin(3));
  manager.deletePlugin(manager.findPlugin(own + 2));
  manager.deletePlugin(mine);
  EXPECT_EQ(manager.newPlugin("NoSuchType", &host, 0), nullptr);
  EXPECT_EQ(manager.newPluginByID(NyraTest::kTestListBID, &host, 2), nullptr);  // id in use
  EXPECT_FALSE(manager.newHostPlugin(NyraTest::kTestListBID, &host, 2));
  Plugin* c = manager.newPluginByID(NyraTest::kTestListBID, &host, 10);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(manager.findPlugin(10), c);
  EXPECT_EQ(manager.enumPlugins(nullptr), 3);

  manager.changePluginID(a, 7);
  EXPECT_EQ(manager.findPlugin(1), nullptr);
  EXPECT_EQ(manager.findPlugin(7), a);
  Visited visited;
  EXPECT_EQ(manager.enumPlugins(&visited), 3);
  EXPECT_EQ(visited.ids, (std::vector<InstanceID>{2, 7, 10}));

  char path[1024];
  EXPECT_EQ(manager.getPluginFileName(a, path, sizeof(path)), 1);
  EXPECT_EQ(std::string(path), testPluginDir() + "/nyra_TestSingle.so");
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(manager.getPluginFileName(a, small, 1), 1);
  EXPECT_EQ(small[0], 0);

  manager.deletePlugin(b);
  EXPECT_EQ(manager.findPlugin(2), nullptr);
  manager.deleteAll();
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  EXPECT_EQ(manager.newHostPlugin(single, &host, 0).get()->getInstanceID(), 1u);
  EXPECT_EQ(manager.newPlugin("TestPlugin", &host, 0)->getInstanceID(), own + 1);
  manager.setNextInstanceID(41);
  EXPECT_EQ(manager.newHostPlugin(single, &host, 0).get()->getInstanceID(), 42u);
}

// The host names ids above and below the ones it got, deletes some, and plug-ins make and delete
// instances of their own as a render's set-ups do, hundreds of times: no plug-in's instance takes
// an id the host named or freed, or one it names later, and the host makes every one of them
// again as its own.
TEST_F(LoadedManagerTest, InstancesPlugInsMakeForThemselvesNeverTakeAnIdOfTheHost) {
  const PluginID single = manager.getPluginDesc("TestPlugin")->getPluginID();
  std::vector<InstanceID> hosts;
  for (int i = 0; i < 8; i++) hosts.push_back(manager.newHostPlugin(single, &host, 0).get()->getInstanceID());
  for (InstanceID id = 101; id <= 132; id++) ASSERT_NE(manager.newPluginByID(single, &host, id), nullptr);
  for (InstanceID id : {InstanceID(3), InstanceID(105), InstanceID(132)}) manager.deletePlugin(manager.findPlugin(id));
  std::vector<InstanceID> own;
  for (int setUp = 0; setUp < 400; setUp++) {
    Plugin* p = manager.newPlugin("TestPlugin", &host, 0);
    ASSERT_NE(p, nullptr);
    own.push_back(p->getInstanceID());
    if (setUp % 2) manager.deletePlugin(p);
  }
  for (InstanceID id : own) EXPECT_GT(id, DefaultPluginManager::kPluginIDs);
  for (InstanceID id : {InstanceID(3), InstanceID(105), InstanceID(132), InstanceID(140), InstanceID(401)}) {
    SCOPED_TRACE(id);
    Plugin* made = manager.newPluginByID(NyraTest::kTestListAID, &host, id);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getPluginTypeName(), "TestListA");
  }
}

// A live render makes and deletes instances on the engine's thread while the host looks them up
// and walks them: every walk sees whole instances in id order.
TEST_F(LoadedManagerTest, LookupsAndWalksMeanwhileAnotherThreadMakesAndDeletesInstances) {
  constexpr InstanceID kIds = 8;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int round = 0; round < 300; ++round) {
      std::vector<Plugin*> made;
      for (InstanceID id = 1; id <= kIds; ++id) made.push_back(manager.newPlugin("TestPlugin", &host, id));
      for (Plugin* p : made) manager.deletePlugin(p);
    }
    done = true;
  });
  struct InOrder : EnumPluginCallback {
    int enumPlugin(Plugin* plugin) override {
      InstanceID id = plugin->getInstanceID();
      if (id <= last || id > kIds || std::string(plugin->getPluginTypeName()) != "TestPlugin") ok = false;
      last = id;
      return 1;
    }
    InstanceID last = 0;
    bool ok = true;
  };
  bool counts = true, walks = true;
  while (!done) {
    for (InstanceID id = 1; id <= kIds; ++id) manager.findPlugin(id);
    int n = manager.enumPlugins(nullptr);
    counts = counts && n >= 0 && n <= int(kIds);
    InOrder walk;
    manager.enumPlugins(&walk);
    walks = walks && walk.ok;
  }
  engine.join();
  EXPECT_TRUE(counts);
  EXPECT_TRUE(walks);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
}

// A callback laid out as a host built apart lays it out: the object's first word points at a table
// whose only slot is the operation (after the offset and type words). A callback class with any
// other virtual member would make the walk call past the end of this table.
template <class Callback, class Item>
struct RawCallback {
  using Operation = int (*)(RawCallback*, Item*);
  struct Table {
    std::ptrdiff_t offsetToTop;
    const std::type_info* type;
    Operation slots[1];
  };
  static int operation(RawCallback* self, Item* item) {
    self->items.push_back(item);
    return self->items.size() < self->stopAfter;
  }
  static inline const Table table{0, &typeid(Callback), {&operation}};

  const void* vptr = &table.slots[0];
  size_t stopAfter = 1000;
  std::vector<Item*> items;
  Callback* get() { return reinterpret_cast<Callback*>(this); }
};

TEST_F(LoadedManagerTest, CallbacksWithOneTableSlotWalkLibrariesDescriptorsAndInstances) {
  Plugin* a = manager.newPlugin("TestPlugin", &host, 0);
  Plugin* b = manager.newPluginByID(NyraTest::kTestListAID, &host, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  RawCallback<EnumLibraryCallback, PluginLibDesc> libraries;
  EXPECT_EQ(manager.enumLibraries(libraries.get()), 3);
  std::vector<std::string> names;
  for (PluginLibDesc* lib : libraries.items) names.push_back(lib->getName());
  EXPECT_EQ(names, (std::vector<std::string>{"TestList", "TestPlugin", "SystemLib"}));

  // The list library's walk runs in the library's own code.
  RawCallback<EnumPluginDescCallback, PluginDesc> descs;
  EXPECT_EQ(libraries.items[0]->enumDescs(descs.get()), 2);
  ASSERT_EQ(descs.items.size(), 2u);
  EXPECT_EQ(descs.items[0]->getPluginID(), NyraTest::kTestListBID);  // the library's own order
  EXPECT_EQ(descs.items[1]->getPluginID(), NyraTest::kTestListAID);
  RawCallback<EnumPluginDescCallback, PluginDesc> first;
  first.stopAfter = 1;
  EXPECT_EQ(libraries.items[0]->enumDescs(first.get()), 1);
  EXPECT_EQ(first.items.size(), 1u);

  RawCallback<EnumPluginCallback, Plugin> instances;
  EXPECT_EQ(manager.enumPlugins(instances.get()), 2);
  EXPECT_EQ(instances.items, (std::vector<Plugin*>{a, b}));
}

TEST_F(LoadedManagerTest, StateKeepsTheNextInstanceId) {
  manager.setNextInstanceID(1234567890123ULL);
  NUtils::PMemStream stream;
  stream.open();
  EXPECT_EQ(manager.saveState(&stream), 1);
  EXPECT_EQ(stream.getSize(), 12);

  NUtils::PMemStream wrong;
  wrong.open();
  unsigned char bytes[12] = {255, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  int64_t written = 0;
  wrong.write(bytes, 12, written);
  wrong.seek(0);
  manager.setNextInstanceID(5);
  EXPECT_EQ(manager.loadState(&wrong), 0);
  const PluginID single = manager.getPluginDesc("TestPlugin")->getPluginID();
  EXPECT_EQ(manager.newHostPlugin(single, &host, 0).get()->getInstanceID(), 6u);

  stream.seek(0);
  EXPECT_EQ(manager.loadState(&stream), 1);
  EXPECT_EQ(manager.newHostPlugin(single, &host, 0).get()->getInstanceID(), 1234567890124ULL);
}

TEST_F(LoadedManagerTest, UnloadingMovesTheLastLibraryIntoTheFreedEntry) {
  std::string mask = testPluginDir() + "/nyra_TestHeapNew.so";
  PluginLibDesc* third = manager.loadLibrary(mask.c_str(), &host, nullptr);
  ASSERT_NE(third, nullptr);
  struct Names : EnumLibraryCallback {
    int enumLibrary(PluginLibDesc* lib) override {
      names.push_back(lib->getName());
      return 1;
    }
    std::vector<std::string> names;
  } before, after;
  manager.enumLibraries(&before);
  EXPECT_EQ(before.names, (std::vector<std::string>{"TestHeapPlugin", "TestList", "TestPlugin", "SystemLib"}));
  struct FindLib : EnumLibraryCallback {
    int enumLibrary(PluginLibDesc* lib) override {
      if (std::string(lib->getName()) == "TestPlugin") found = lib;
      return 1;
    }
    PluginLibDesc* found = nullptr;
  } find;
  manager.enumLibraries(&find);
  EXPECT_EQ(manager.unloadLibrary(find.found, &host), 1);
  EXPECT_EQ(manager.unloadLibrary(find.found, &host), 0);
  manager.enumLibraries(&after);
  EXPECT_EQ(after.names, (std::vector<std::string>{"TestList", "TestHeapPlugin", "SystemLib"}));
  EXPECT_EQ(host.findPluginDesc("TestPlugin"), nullptr);
}

// A descriptor of the system library.
class SystemDesc : public PluginDesc {
public:
  SystemDesc(const char* name, PluginID id) : name(name), id(id) {}
  PluginID getPluginID() override { return id; }
  Plugin* newPlugin(NUtils::NyraPluginHost*) override { return new Plugin(); }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  bool supportsInterface(InterfaceID) override { return false; }
  const char* getName() override { return name; }
  void registerPlugin(NUtils::NyraPluginHost*) override { registered++; }
  void unregisterPlugin(NUtils::NyraPluginHost*) override { unregistered++; }
  const char* name;
  PluginID id;
  int registered = 0, unregistered = 0;
};

TEST(SystemLibDescTest, SystemDescriptorsRegisterAndEnumerate) {
  DefaultPluginManager manager;
  SystemDesc a("A", 1), b("B", 2), c("C", 3), d("D", 4);
  for (SystemDesc* desc : {&a, &b, &c, &d}) manager.addSystemPluginDesc(desc, nullptr);
  manager.addSystemPluginDesc(&b, nullptr);  // taken out, then appended again
  EXPECT_EQ(b.registered, 2);
  EXPECT_EQ(b.unregistered, 1);

  struct StopAtThird : EnumPluginDescCallback {
    int enumDesc(PluginDesc* desc) override {
      order += desc->getName();
      return ++calls < 3;
    }
    int calls = 0;
    std::string order;
  } stop;
  SystemLibDesc lib;
  for (SystemDesc* desc : {&a, &b, &c, &d}) lib.descs.append(desc);
  EXPECT_EQ(lib.enumDescs(nullptr), 4);
  EXPECT_EQ(lib.enumDescs(&stop), 2);
  EXPECT_EQ(stop.order, "ABC");
  EXPECT_STREQ(lib.getName(), "SystemLib");
  EXPECT_STREQ(lib.getDescription(), "System plugins");

  Plugin* p = manager.newPlugin("C", nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(manager.getPluginDescByID(3), &c);
  manager.deletePlugin(p);  // a plain Plugin has no descriptor: only dropped from the map
  delete p;

  // A plug-in of the system library has the empty path.
  class Described : public Plugin {
  public:
    explicit Described(PluginDesc* d) : d(d) {}
    PluginDesc* getPluginDesc() override { return d; }
    PluginDesc* d;
  } described(&a);
  char path[8] = "xxxxxxx";
  EXPECT_EQ(manager.getPluginFileName(&described, path, sizeof(path)), 1);
  EXPECT_STREQ(path, "");

  EXPECT_EQ(manager.removeSystemPluginDesc(&a, nullptr), 1);
  EXPECT_EQ(manager.removeSystemPluginDesc(&a, nullptr), 1);
  EXPECT_EQ(a.unregistered, 1);
  EXPECT_EQ(manager.clearSystemPluginDescs(nullptr), 1);
  EXPECT_EQ(c.unregistered, 1);
  EXPECT_EQ(manager.enumPluginDescs(nullptr), 0);
}

}  // namespace

namespace {

// A type of the system library that counts the instances it makes and deletes; its first
// newPlugin, and its first deletePlugin, can be made to wait until the test lets them finish.
class CountingDesc : public PluginDesc {
public:
  class Instance : public Plugin {
  public:
    explicit Instance(CountingDesc* desc) : desc(desc) {}
    PluginDesc* getPluginDesc() override { return desc; }
    CountingDesc* desc;
  };

  PluginID getPluginID() override { return 77; }
  Plugin* newPlugin(NUtils::NyraPluginHost*) override {
    if (made.fetch_add(1) == 0 && gated) {
      entered.set_value();
      opened.wait();
    }
    return new Instance(this);
  }
  void deletePlugin(Plugin* plugin) override {
    if (unregistered > 0) deletedAfterUnregistering = true;
    if (deleted.fetch_add(1) == 0 && gatedDelete) {
      deleteEntered.set_value();
      deleteOpened.wait();
    }
    delete plugin;
  }
  bool supportsInterface(InterfaceID) override { return false; }
  const char* getName() override { return "Counting"; }
  void unregisterPlugin(NUtils::NyraPluginHost*) override { unregistered++; }

  bool gated = false, gatedDelete = false;
  std::promise<void> entered, open, deleteEntered, deleteOpen;
  std::shared_future<void> opened = open.get_future().share();
  std::shared_future<void> deleteOpened = deleteOpen.get_future().share();
  std::atomic<int> made{0}, deleted{0}, unregistered{0};
  std::atomic<bool> deletedAfterUnregistering{false};
};

class HeldInstancesTest : public ::testing::Test {
public:
  void SetUp() override { manager.addSystemPluginDesc(&desc, nullptr); }
  void TearDown() override {
    manager.deleteAll();
    manager.clearSystemPluginDescs(nullptr);
  }
  // A host's make.
  Plugin* make(InstanceID id = 0) { return manager.newHostPlugin(77, nullptr, id).get(); }

  CountingDesc desc;
  DefaultPluginManager manager;
};

// The second call for an id whose instance the first is still making is refused; a generated id
// passes over it.
TEST_F(HeldInstancesTest, TwoThreadsMakingOneExplicitIdMakeOneInstance) {
  desc.gated = true;
  Plugin* first = nullptr;
  std::thread maker([&] { first = make(5); });
  desc.entered.get_future().wait();
  EXPECT_EQ(make(5), nullptr);
  EXPECT_EQ(desc.made.load(), 1);
  manager.setNextInstanceID(4);
  Plugin* generated = make();
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->getInstanceID(), 6u);
  desc.open.set_value();
  maker.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager.findPlugin(5), first);
  EXPECT_EQ(desc.made.load(), 2);
  manager.deleteAll();
  EXPECT_EQ(desc.deleted.load(), 2);
}

// An instance deleted while a look-up holds it leaves the table at once and is deleted, once, when
// the hold goes.
TEST_F(HeldInstancesTest, AHeldInstanceIsDeletedWhenItsHoldGoes) {
  const std::pair<const char*, std::function<void(Plugin*)>> deletions[] = {
      {"deletePlugin", [this](Plugin* p) { manager.deletePlugin(p); }},
      {"deleteAll", [this](Plugin*) { manager.deleteAll(); }},
  };
  for (const auto& [name, deletion] : deletions) {
    SCOPED_TRACE(name);
    manager.deleteAll();
    desc.made = desc.deleted = 0;
    Plugin* p = make();
    ASSERT_NE(p, nullptr);
    PluginHold held = manager.holdPlugin(p->getInstanceID());
    ASSERT_EQ(held.get(), p);
    deletion(p);
    EXPECT_EQ(manager.findPlugin(p->getInstanceID()), nullptr);
    EXPECT_FALSE(manager.holdPlugin(p->getInstanceID()));
    EXPECT_EQ(desc.deleted.load(), 0);
    manager.deletePlugin(p);  // deleted already: its hold alone deletes it
    PluginHold moved = std::move(held);
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get()->getInstanceID(), 1u);
    moved.release();
    EXPECT_EQ(desc.deleted.load(), 1);
    EXPECT_EQ(make()->getInstanceID(), name == std::string("deleteAll") ? 1u : 2u);
  }
}

// Many instances held as one: each deleted meanwhile (deletePlugin, deleteAll) leaves the table at
// once and is deleted, once, when the holds go; one that a hold of its own holds too goes with the
// last of them.
TEST_F(HeldInstancesTest, InstancesHeldAsOneAreDeletedWhenTheHoldsGo) {
  std::vector<Plugin*> made;
  for (int i = 0; i < 5; i++) made.push_back(make());
  PluginHolds holds;
  for (InstanceID id = 1; id <= 5; id++) EXPECT_EQ(manager.holdInto(holds, id), made[id - 1]);
  EXPECT_EQ(manager.holdInto(holds, 1), made[0]);  // held once however often
  EXPECT_EQ(manager.holdInto(holds, 9), nullptr);
  PluginHold also = manager.holdPlugin(2);
  manager.deletePlugin(made[0]);
  EXPECT_EQ(manager.findPlugin(1), nullptr);
  manager.deleteAll();
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
  EXPECT_EQ(desc.deleted.load(), 0);
  holds.release();
  EXPECT_EQ(desc.deleted.load(), 4);
  also.release();
  EXPECT_EQ(desc.deleted.load(), 5);
  holds.release();
  EXPECT_EQ(desc.deleted.load(), 5);
}

// A walk's callback runs without the table's lock: another thread makes, looks up and deletes
// instances meanwhile. The walk then goes on with the table as it is; the instance it visits
// stays whole until its callback returns.
TEST_F(HeldInstancesTest, AWalkFollowsTheTableAndItsCallbacksLeaveItUnlocked) {
  for (int i = 0; i < 3; i++) make();
  struct Walk : EnumPluginCallback {
    int enumPlugin(Plugin* plugin) override {
      visited.push_back(plugin->getInstanceID());
      if (plugin->getInstanceID() == 1) {
        std::thread other([this, plugin] {
          test->manager.deletePlugin(plugin);
          test->manager.deletePlugin(test->manager.findPlugin(3));
          made = test->make();
        });
        other.join();
        deletedMeanwhile = test->desc.deleted.load();
        idAfter = plugin->getInstanceID();
      }
      return 1;
    }
    HeldInstancesTest* test = nullptr;
    std::vector<InstanceID> visited;
    Plugin* made = nullptr;
    int deletedMeanwhile = -1;
    InstanceID idAfter = 0;
  } walk;
  walk.test = this;
  EXPECT_EQ(manager.enumPlugins(&walk), 3);
  EXPECT_EQ(walk.deletedMeanwhile, 1);  // the third; the visited one waits for its callback
  EXPECT_EQ(walk.idAfter, 1u);
  ASSERT_NE(walk.made, nullptr);
  EXPECT_EQ(walk.visited, (std::vector<InstanceID>{1, 2, walk.made->getInstanceID()}));
  EXPECT_EQ(desc.deleted.load(), 2);
  EXPECT_EQ(manager.findPlugin(1), nullptr);
}

// A render's end deletes what deleteAll took out without the table's lock (here: its deletion waits
// in the descriptor); a deletion of that instance from the host meanwhile leaves it to the end.
TEST_F(HeldInstancesTest, ADeletionOfAnInstanceThatDeleteAllTookOutLeavesItToDeleteAll) {
  desc.gatedDelete = true;
  Plugin* p = make();
  ASSERT_NE(p, nullptr);
  std::thread renderEnd([this] { manager.deleteAll(); });
  desc.deleteEntered.get_future().wait();
  manager.deletePlugin(p);
  EXPECT_EQ(desc.deleted.load(), 1);
  desc.deleteOpen.set_value();
  renderEnd.join();
  EXPECT_EQ(desc.deleted.load(), 1);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
}

// An instance deleted later leaves the table at once (its id free) and is deleted, then what runs
// after it, by the next deleteLeft, deleteAll (before the table's instances) or the manager's end
// (before its descriptors go).
TEST_F(HeldInstancesTest, AnInstanceDeletedLaterLeavesTheTableNowAndGoesWithTheNextBatch) {
  struct Batch {
    const char* name;
    std::function<void(DefaultPluginManager*&, InstanceID)> run;
    int deletedBefore;  // instances deleted when what runs after it runs
  };
  const Batch batches[] = {
      {"deleteLeft", [](DefaultPluginManager*& m, InstanceID) { m->deleteLeft(); }, 1},
      {"deleteAll", [](DefaultPluginManager*& m, InstanceID) { m->deleteAll(); }, 3},
      {"the manager's end",
       [](DefaultPluginManager*& m, InstanceID id) {
         m->deletePlugin(m->findPlugin(1));
         m->deletePlugin(m->findPlugin(id));
         delete std::exchange(m, nullptr);
       },
       3},
  };
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.name);
    auto* own = new DefaultPluginManager;
    own->addSystemPluginDesc(&desc, nullptr);
    desc.deleted = desc.unregistered = 0;
    desc.deletedAfterUnregistering = false;
    Plugin* later = own->newPluginByID(77, nullptr, 0);
    ASSERT_TRUE(later && own->newHostPlugin(77, nullptr, 0));
    const InstanceID id = later->getInstanceID();
    std::vector<int> after;
    own->deletePluginLater(later, [&] { after.push_back(desc.deleted.load()); });
    EXPECT_EQ(own->findPlugin(id), nullptr);
    EXPECT_EQ(own->enumPlugins(nullptr), 1);
    EXPECT_EQ(desc.deleted.load(), 0);
    Plugin* again = own->newPluginByID(77, nullptr, id);
    ASSERT_NE(again, nullptr) << "its id is free";
    EXPECT_EQ(again->getInstanceID(), id);
    batch.run(own, id);
    EXPECT_EQ(after, std::vector<int>{batch.deletedBefore});
    EXPECT_FALSE(desc.deletedAfterUnregistering.load());
    if (own) {
      own->deleteAll();
      EXPECT_EQ(after.size(), 1u) << "each goes once";
      delete own;
    }
    EXPECT_EQ(desc.deleted.load(), 3);
  }
}

// An instance moves only while the table maps it, and only to an id nothing has or is being made
// under; a refused move changes nothing.
TEST_F(HeldInstancesTest, AnInstanceMovesOnlyToAFreeIdAndOnlyWhileTheTableMapsIt) {
  desc.gated = true;
  std::thread maker([this] { make(9); });
  desc.entered.get_future().wait();
  Plugin* a = make(1);
  Plugin* b = make(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const struct {
    const char* what;
    InstanceID id;
    bool moves;
  } cases[] = {
      {"the id of another instance", 2, false},
      {"an id whose instance is being made", 9, false},
      {"0", 0, false},
      {"its own id", 1, false},
      {"a free id", 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const InstanceID before = a->getInstanceID();
    EXPECT_EQ(manager.tryChangePluginID(a, c.id), c.moves);
    EXPECT_EQ(a->getInstanceID(), c.moves ? c.id : before);
    EXPECT_EQ(manager.findPlugin(a->getInstanceID()), a);
    EXPECT_EQ(manager.findPlugin(2), b);
    if (c.moves) {
      EXPECT_EQ(manager.findPlugin(before), nullptr);
    }
  }
  desc.open.set_value();
  maker.join();
  EXPECT_NE(manager.findPlugin(9), nullptr);

  // One taken out while held stays out, and its last hold deletes it.
  PluginHold held = manager.holdPlugin(2);
  manager.deletePlugin(b);
  manager.changePluginID(b, 6);
  EXPECT_EQ(b->getInstanceID(), 2u);
  EXPECT_EQ(manager.findPlugin(6), nullptr);
  held.release();
  EXPECT_EQ(desc.deleted.load(), 1);
  EXPECT_EQ(manager.findPlugin(2), nullptr);
  EXPECT_EQ(manager.enumPlugins(nullptr), 2);
}

// The host renumbers the instances it holds and makes instances under explicit ids while a render's
// end deletes everything, over and over: every instance made is deleted once (one overwritten in
// the table would never be, one put back after it was taken out would be deleted again).
TEST_F(HeldInstancesTest, RenumbersAndExplicitIdMakesWhileAnotherThreadDeletesEverything) {
  constexpr InstanceID kIds = 6;
  std::atomic<bool> done{false};
  std::thread renderEnd([&] {
    for (int round = 0; round < 3000; ++round) {
      make();
      make(1 + InstanceID(round) % kIds);
      manager.deleteAll();
    }
    done = true;
  });
  for (InstanceID step = 0; !done; ++step) {
    for (InstanceID id = 1; id <= kIds; ++id) {
      PluginHold held = manager.holdPlugin(id);
      if (held) manager.changePluginID(held.get(), 1 + (id + step) % kIds);
    }
    make(1 + step % kIds);
  }
  renderEnd.join();
  manager.deleteAll();
  EXPECT_EQ(desc.deleted.load(), desc.made.load());
}

// A child forked while other threads of the parent hold an instance taken out to be deleted and
// delete what a deleteAll took out (a render's end): those threads do not run in the child, which
// destroys its manager without waiting for them; the parent's deletions go on.
TEST_F(HeldInstancesTest, AChildForkedWhileOtherThreadsHoldAndDeleteDestroysItsManager) {
  desc.gatedDelete = true;
  std::promise<Plugin*> madeHeld;
  std::promise<void> letGo;
  std::thread holder([&] {
    PluginHold held = manager.newHostPlugin(77, nullptr, 0);
    madeHeld.set_value(held.get());
    letGo.get_future().wait();
  });
  Plugin* held = madeHeld.get_future().get();
  manager.deletePlugin(held);  // left to the hold
  make();
  make();
  std::thread renderEnd([this] { manager.deleteAll(); });
  desc.deleteEntered.get_future().wait();

  const pid_t child = fork();
  if (child == 0) {
    std::destroy_at(&manager);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  const pid_t done = NUtils::testing::reapChild(child, status, 20000);
  EXPECT_EQ(done, child) << "the child waited for the parent's other threads";
  EXPECT_TRUE(done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);

  desc.deleteOpen.set_value();
  renderEnd.join();
  EXPECT_EQ(desc.deleted.load(), 2);
  letGo.set_value();
  holder.join();
  EXPECT_EQ(desc.deleted.load(), 3);
  EXPECT_EQ(manager.enumPlugins(nullptr), 0);
}

// A manager destroyed while holds are out: another thread's hold on an instance taken out to be
// deleted is waited for (it deletes the instance before the descriptors go); the destroying
// thread's own hold is not (the instance is deleted with the manager, and the hold lets go of
// nothing afterwards).
class ManagerDestructionTest : public ::testing::Test {
public:
  void SetUp() override {
    manager->addSystemPluginDesc(&desc, nullptr);
    Plugin* p = manager->newPluginByID(77, nullptr, 0);
    ASSERT_NE(p, nullptr);
    id = p->getInstanceID();
  }
  // Checks that the instance was deleted once, before the descriptors went.
  void expectDeletedOnceFirst() {
    EXPECT_EQ(desc.deleted.load(), 1);
    EXPECT_FALSE(desc.deletedAfterUnregistering.load());
  }

  CountingDesc desc;
  DefaultPluginManager* manager = new DefaultPluginManager;
  InstanceID id = 0;
};

TEST_F(ManagerDestructionTest, TheDestroyingThreadsOwnHoldIsNotWaitedFor) {
  PluginHold held = manager->holdPlugin(id);
  manager->deleteAll();
  EXPECT_EQ(desc.deleted.load(), 0);
  deleteDefaultPluginManager(manager);
  expectDeletedOnceFirst();
  held.release();
  EXPECT_EQ(desc.deleted.load(), 1);
}

TEST_F(ManagerDestructionTest, AnotherThreadsHoldIsWaitedFor) {
  std::promise<void> holding, letGo;
  std::thread holder([&] {
    PluginHold held = manager->holdPlugin(id);
    holding.set_value();
    letGo.get_future().wait();
  });
  holding.get_future().wait();
  manager->deleteAll();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    deleteDefaultPluginManager(manager);
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load());
  EXPECT_EQ(desc.deleted.load(), 0);
  letGo.set_value();
  holder.join();
  destroyer.join();
  expectDeletedOnceFirst();
}

// Entries made during a walk right after its place are visited, those before it are not; after a
// renumbering (an entry leaving the table) the walk goes on from its place.
TEST_F(HeldInstancesTest, AWalkStepsOverEntriesMadeAndRenumberedMeanwhile) {
  for (InstanceID id : {10, 20, 30}) ASSERT_NE(make(id), nullptr);
  struct Walk : EnumPluginCallback {
    int enumPlugin(Plugin* plugin) override {
      visited.push_back(plugin->getInstanceID());
      if (plugin->getInstanceID() == 10) {
        test->make(15);
        test->make(5);
      }
      if (plugin->getInstanceID() == 20) test->manager.changePluginID(test->manager.findPlugin(30), 40);
      return 1;
    }
    HeldInstancesTest* test = nullptr;
    std::vector<InstanceID> visited;
  } walk;
  walk.test = this;
  manager.enumPlugins(&walk);
  EXPECT_EQ(walk.visited, (std::vector<InstanceID>{10, 15, 20, 40}));
}

// Instances made outside the manager join it at once under their ids, wherever those fall among
// the table's, or none joins: an id in use, or one whose instance is being made, refuses them all.
TEST_F(HeldInstancesTest, PreparedInstancesJoinAllOrNone) {
  const auto outside = [this](InstanceID id) {
    Plugin* p = desc.newPlugin(nullptr);
    p->setInstanceID(id);
    return p;
  };
  const auto prepare = [&](std::initializer_list<InstanceID> ids) {
    auto prepared = std::make_unique<PreparedInstances>();
    for (InstanceID id : ids) EXPECT_TRUE(prepared->add(outside(id))) << id;
    return prepared;
  };
  const auto tableIds = [this] {
    struct Ids : EnumPluginCallback {
      std::vector<InstanceID> ids;
      int enumPlugin(Plugin* p) override {
        ids.push_back(p->getInstanceID());
        return 1;
      }
    } walk;
    manager.enumPlugins(&walk);
    return walk.ids;
  };
  desc.gated = true;
  std::thread maker([this] { make(30); });
  desc.entered.get_future().wait();
  for (InstanceID id : {2, 5, 9}) ASSERT_NE(make(id), nullptr);
  std::vector<std::unique_ptr<PreparedInstances>> refused;
  refused.push_back(prepare({3, 31, 30}));
  refused.push_back(prepare({12, 5, 3}));
  for (auto& prepared : refused) {
    EXPECT_FALSE(manager.addInstances(*prepared));
    EXPECT_EQ(prepared->size(), 3u);
    EXPECT_EQ(tableIds(), (std::vector<InstanceID>{2, 5, 9}));
  }
  desc.open.set_value();
  maker.join();
  Plugin* again = outside(40);
  Plugin* unnumbered = outside(0);
  std::unique_ptr<PreparedInstances> joined = prepare({12, 1, 3, 4, 7, 40});
  joined->seal();
  EXPECT_FALSE(joined->add(again)) << "an id given already";
  EXPECT_FALSE(joined->add(unnumbered));
  EXPECT_TRUE(joined->add(outside(8))) << "added to after sealing";
  EXPECT_TRUE(manager.addInstances(*joined));
  EXPECT_TRUE(joined->empty());
  EXPECT_EQ(tableIds(), (std::vector<InstanceID>{1, 2, 3, 4, 5, 7, 8, 9, 12, 30, 40}));
  for (InstanceID id : tableIds()) EXPECT_EQ(manager.findPlugin(id)->getInstanceID(), id);
  EXPECT_EQ(manager.addInstances(*joined), true) << "nothing to add";
  for (auto& prepared : refused) prepared->forEach([this](Plugin* p) { desc.deletePlugin(p); });
  desc.deletePlugin(again);
  desc.deletePlugin(unnumbered);
}

}  // namespace
