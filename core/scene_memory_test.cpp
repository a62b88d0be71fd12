// The memory a scene text takes while it loads, against the text's length: loaded at once, and as
// a live edit (recorded by the host, copied into a block of scene changes, applied by the engine).
// The program counts every allocation of the process through its own operator new.
#include <malloc.h>

// The replacement operators below allocate with malloc and free with free, as a pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/command_queue.h"
#include "core/renderer.h"
#include "core/scene_changes.h"
#include "core/scene_xml.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace {

std::atomic<long long> g_live{0}, g_peak{0};

void counted(void* p) {
  const long long now = g_live += (long long)malloc_usable_size(p);
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void* allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p) counted(p);
  return p;
}
void* allocateAligned(std::size_t n, std::align_val_t a) {
  void* p = nullptr;
  if (posix_memalign(&p, std::max(sizeof(void*), std::size_t(a)), n ? n : 1) != 0) return nullptr;
  counted(p);
  return p;
}
void release(void* p) {
  if (!p) return;
  g_live -= (long long)malloc_usable_size(p);
  std::free(p);
}

// The most bytes held at once since the mark, beyond what was held at it.
struct PeakSince {
  PeakSince() : base(g_live.load()) { g_peak.store(base); }
  long long grown() const { return g_peak.load() - base; }
  long long base;
};

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

using namespace NUtils;

namespace {

// A mesh of vertices and faces, the usual bulk of a scene text.
class Mesh : public NyraPlugin {
public:
  static constexpr const char* typeName = "Mesh";
  static constexpr PluginID pluginID = 2026123101;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Mesh>& p) {
    p.addParamVector("vertices", nullptr, Vector(0.0f, 0.0f, 0.0f), 0);
    p.addParamInt("faces", nullptr, 0, 0);
  }
  explicit Mesh(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
};

std::string number(float v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// One mesh as the writer writes it: about 12 MB.
std::string meshText() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>\n<Plugin type=\"Mesh\" instanceid=\"7\">\n"
                     "<Param name=\"vertices\" type=\"paramtype_vector\">\n<value>\n";
  constexpr int kVertices = 100000;
  for (int i = 0; i < kVertices; ++i)
    text += "<entry> \n<x> " + number(i * 0.0137f) + " </x>\n<y> " + number(i * -0.291f) + " </y>\n<z> " +
            number(1.0f / float(i + 3)) + " </z>\n</entry>\n";
  text += "</value>\n</Param>\n<Param name=\"faces\" type=\"paramtype_int\">\n<value>\n";
  for (int i = 0; i < 3 * kVertices; ++i) text += "<entry> " + std::to_string((i * 7919LL) % kVertices) + " </entry>\n";
  return text + "</value>\n</Param>\n</Plugin>\n</Scene>\n";
}

// The engine's side of a live edit: it takes the block of the queue's changes and applies the
// text of its first record with the switch off. The load's result; -1 when the block starts with
// no text to load.
int applyRecordedText(SceneChangeQueue& queue, NyraScene& scene, ProgressCallback* progress) {
  int cursor = 0;
  std::vector<uint8_t> block(size_t(queue.copySceneChangesToBuffer(nullptr, 0, cursor)));
  queue.copySceneChangesToBuffer(block.data(), 0, cursor);
  SceneChangeReader reader(block.data(), block.size());
  SceneChangeRecord record;
  if (reader.next(record) != SceneChangeReader::Step::record || record.kind != kSceneChangeLoadText) return -1;
  scene.setSwitch(false);
  const int loaded = scene.loadSceneText(record.text, progress, 1);
  scene.setSwitch(true);
  return loaded;
}

struct SceneMemory : ::testing::Test {
  SceneMemory() : mesh(&meshParams), scene(&manager) {
    declareParameters<Mesh>(meshParams);
    manager.addSystemPluginDesc(&mesh, nullptr);
  }
  ~SceneMemory() override {
    scene.reset();
    manager.deleteAll();
  }
  int vertexCount() {
    Plugin* p = scene.findPlugin(7);
    auto* part = p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    NyraPluginParameter* v = part ? part->getParameter("vertices") : nullptr;
    return v ? v->getCount(0.0) : -1;
  }

  NyraParameterListDesc meshParams;
  UserPluginDesc<Mesh> mesh;
  DefaultPluginManager manager;
  NyraScene scene;
  const std::string text = meshText();
};

// A bound of four times the text for everything the load holds at once, the values it leaves
// in the scene included.
TEST_F(SceneMemory, ALoadTakesAtMostFourTimesItsText) {
  const PeakSince mark;
  ASSERT_EQ(scene.loadSceneText(text.c_str(), nullptr, 1), 1);
  EXPECT_EQ(vertexCount(), 100000);
  EXPECT_LE(mark.grown(), 4 * (long long)text.size()) << "text of " << text.size() << " bytes";
}

TEST_F(SceneMemory, ALiveEditTakesAtMostFourTimesItsText) {
  SceneChangeQueue queue;
  scene.setCommandQueue(&queue);
  queue.setRecording(true);
  const PeakSince mark;
  ASSERT_EQ(scene.loadSceneText(text.c_str(), nullptr, 1), 1);
  ASSERT_TRUE(scene.commit());
  EXPECT_EQ(applyRecordedText(queue, scene, nullptr), 1);
  EXPECT_EQ(vertexCount(), 100000);
  EXPECT_LE(mark.grown(), 4 * (long long)text.size()) << "text of " << text.size() << " bytes";
  queue.setRecording(false);
  scene.setCommandQueue(nullptr);
}

// A plug-in with a parameter of each kind the texts below give.
class Holder : public NyraPlugin {
public:
  static constexpr const char* typeName = "Holder";
  static constexpr PluginID pluginID = 2026123102;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Holder>& p) {
    p.addParamInt("count", nullptr, 0, 0);
    p.addParamString("names", nullptr, "", 0);
    p.addParamFloat("weights", nullptr, 0.0f, 0);
    p.addParamVector("points", nullptr, Vector(0.0f, 0.0f, 0.0f), 0);
    p.addParamPlugin("targets", nullptr, EXT_NYRA_PLUGIN, 0);
  }
  explicit Holder(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
};

struct Shape {
  const char* what;
  std::string text;
  bool refused = false;  // by the load: it names what the scene does not have
};

// Texts of every shape whose records could outgrow the text: a tag of many attributes, a long
// text, many plug-ins and parameters of the least text each, lists of the shortest entries, rows
// of lists, many references, long names. Those of Holder load into a scene that holds instance 1.
std::vector<Shape> shapes() {
  const auto repeated = [](const std::string& head, int n, const std::function<std::string(int)>& item,
                           const std::string& tail) {
    std::string text = head;
    for (int i = 0; i < n; ++i) text += item(i);
    return text + tail;
  };
  const std::string holder = "<Scene><Plugin type=\"Holder\" instanceid=\"7\">";
  const auto param = [](const char* name, const char* type) {
    return std::string("<Param name=\"") + name + "\" type=\"paramtype_" + type + "\">";
  };
  return {
      {"one tag of 1,000,000 attributes",
       repeated("<Scene><Plugin type=\"Mesh\" instanceid=\"7\"", 1000000,
                [](int i) { return " a" + std::to_string(i) + "=\"v\""; }, "/></Scene>")},
      {"one text of 10,000,000 characters",
       "<Scene><Plugin type=\"Mesh\" instanceid=\"7\"><Param name=\"file\" type=\"paramtype_string\"><value> " +
           std::string(10000000, 'x') + " </value></Param></Plugin></Scene>",
       true},
      {"200,000 plug-ins without parameters",
       repeated("<Scene>\n", 200000,
                [](int i) { return "<Plugin type=\"Holder\" instanceid=\"" + std::to_string(i + 2) + "\"/>\n"; },
                "</Scene>")},
      {"200,000 parameters of one plug-in",
       repeated(holder, 200000,
                [&](int i) { return param("count", "int") + "<value>" + std::to_string(i % 10) + "</value></Param>"; },
                "</Plugin></Scene>")},
      {"a list of 1,000,000 strings of a character or none",
       repeated(holder + param("names", "string") + "<value>", 1000000,
                [](int i) { return i % 3 ? "<entry>a</entry>" : "<entry></entry>"; }, "</value></Param></Plugin></Scene>")},
      {"1,000,000 rows of a number or none",
       repeated(holder + param("weights", "list") + "<list>", 1000000,
                [](int i) { return i % 2 ? "<value><entry>1</entry></value>" : "<value/>"; },
                "</list></Param></Plugin></Scene>")},
      {"500,000 rows of a vector",
       repeated(holder + param("points", "list") + "<list>", 500000,
                [](int) { return "<value><entry><x>1</x><y>2</y><z>3</z></entry></value>"; },
                "</list></Param></Plugin></Scene>")},
      {"1,000,000 references to the text's instances and the scene's",
       repeated(holder + param("targets", "object") + "<value>", 1000000,
                [](int i) { return std::string("<entry>") + "178"[i % 3] + "</entry>"; },
                "</value></Param></Plugin><Plugin type=\"Holder\" instanceid=\"8\"/></Scene>")},
      {"parameter names of 1,000,000 characters",
       repeated("<Scene>", 10,
                [](int i) {
                  return "<Plugin type=\"Holder\" instanceid=\"" + std::to_string(i + 10) + "\"><Param name=\"" +
                         std::string(1000000, 'n') + "\" type=\"paramtype_int\"><value>1</value></Param></Plugin>";
                },
                "</Scene>"),
       true},
      {"a type name of 10,000,000 characters",
       "<Scene><Plugin type=\"" + std::string(10000000, 't') + "\" instanceid=\"7\"/></Scene>", true},
  };
}

// Reading a text holds at most four times the text at once, the records it gives included,
// whatever its shape.
TEST(SceneTextReading, TakesAtMostFourTimesItsText) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.what);
    std::vector<SceneXmlPlugin> plugins;
    std::string error;
    const PeakSince mark;
    EXPECT_TRUE(parseSceneXml(shape.text, plugins, error)) << error;
    EXPECT_FALSE(plugins.empty());
    EXPECT_LE(mark.grown(), 4 * (long long)shape.text.size()) << "text of " << shape.text.size() << " bytes";
  }
}

// The same texts loaded, at once and as a live edit: beyond what the load leaves (the instances
// and values in the scene, which are the scene's however many a short text makes; what the text
// loaded at once leaves), it holds at most four times the text at once; as a live edit the record
// the render's queue keeps and the engine's block included. The texts that name what the scene
// does not have are refused within the same bound.
TEST(SceneTextLoading, HoldsAtMostFourTimesItsTextBeyondWhatItLeaves) {
  NUtils::testing::QuietProgressCallback quiet;
  for (const Shape& shape : shapes()) {
    long long made = 0;  // what the text loaded at once leaves
    for (const bool live : {false, true}) {
      SCOPED_TRACE(shape.what);
      SCOPED_TRACE(live ? "as a live edit" : "at once");
      NyraParameterListDesc meshParams, holderParams;
      declareParameters<Mesh>(meshParams);
      declareParameters<Holder>(holderParams);
      UserPluginDesc<Mesh> mesh(&meshParams);
      UserPluginDesc<Holder> holder(&holderParams);
      DefaultPluginManager manager;
      manager.addSystemPluginDesc(&mesh, nullptr);
      manager.addSystemPluginDesc(&holder, nullptr);
      {
        NyraScene scene(&manager);
        ASSERT_NE(scene.createPlugin(Holder::pluginID, "kept", 1), nullptr);
        SceneChangeQueue queue;
        scene.setCommandQueue(&queue);
        queue.setRecording(live);
        const PeakSince mark;
        bool loaded = scene.loadSceneText(shape.text.c_str(), &quiet, 1) == 1;
        if (live && loaded) {
          ASSERT_TRUE(scene.commit());
          loaded = applyRecordedText(queue, scene, &quiet) == 1;
        }
        const long long peak = mark.grown(), left = g_live.load() - mark.base;
        if (!live) made = left;
        EXPECT_EQ(loaded, !shape.refused);
        EXPECT_LE(peak - made, 4 * (long long)shape.text.size())
            << "text of " << shape.text.size() << " bytes, " << made << " made, " << left << " left";
        queue.setRecording(false);
        scene.setCommandQueue(nullptr);
        scene.reset();
      }
      manager.deleteAll();
      manager.clearSystemPluginDescs(nullptr);
    }
  }
}

}  // namespace
