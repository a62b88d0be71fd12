// The plug-in scene XML read back into a scene: what the writer writes loads into the same
// instances and values, and a text that is bad in any way changes nothing and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command_queue.h"
#include "core/renderer.h"
#include "core/scene_xml.h"
#include "plugins/framework/plugin_library.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/animated_params.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/utils/testing/quiet_progress.h"

using namespace NUtils;

namespace {

std::string testPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return dir ? dir : "test_plugins";
}

// The error lines a load logs.
struct ErrorLog : NUtils::testing::QuietProgressCallback {
  std::vector<std::string> errors;
  int DumpMsg(int, int level, const char* format, ...) override {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (level == kMessageError) errors.push_back(text);
    return 1;
  }
};

// A manager of the test plug-ins and the scene over it.
struct Loaded {
  Loaded() {
    EXPECT_TRUE(manager.load_library((testPluginDir() + "/nyra_TestSingle.so").c_str()));
    EXPECT_TRUE(manager.load_library((testPluginDir() + "/nyra_TestList.so").c_str()));
  }
  ~Loaded() { manager.clear(); }
  std::string exported() {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("nyra_scene_xml" + std::to_string(getpid()) + ".xml")).string();
    EXPECT_TRUE(manager.export_plugman_as_xml(file.c_str()));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(file.c_str());
    return text.str();
  }
  AdvancedPluginManager manager;
  NyraScene scene{manager.getPluginManager()};
  ErrorLog log;
};

// A plug-in whose deletion keeps its memory until the test ends, so that a value set on it after
// its deletion, which would land on freed memory, is counted instead; its next setParameter may run
// a step (what happens elsewhere while a load makes its values).
class Witness : public NyraPlugin {
public:
  static constexpr const char* typeName = "Witness";
  static constexpr PluginID pluginID = 2026122101;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Witness>& p) {
    p.addParamInt("n", nullptr, 0);
    p.addParamPlugin("link", nullptr, EXT_NYRA_PLUGIN);
  }
  explicit Witness(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
  int setParameter(NyraPluginParameter* parameter) override {
    if (deleted) setsAfterDeletion++;
    if (std::function<void()> step = std::exchange(nextSet, nullptr)) step();
    return NyraPlugin::setParameter(parameter);
  }
  int n() {
    NyraPluginParameter* p = getParameter("n");
    return p ? p->getInt(0, 0.0) : 0;
  }
  std::atomic<bool> deleted{false};
  static inline std::atomic<int> setsAfterDeletion{0};
  static inline std::function<void()> nextSet;
};

// The type's descriptor, to be added to a manager it outlives: it keeps what it deletes.
struct WitnessType {
  struct Desc : UserPluginDesc<Witness> {
    using UserPluginDesc::UserPluginDesc;
    void deletePlugin(Plugin* plugin) override {
      static_cast<Witness*>(plugin)->deleted = true;
      std::lock_guard<std::mutex> lock(graveLock);
      grave.emplace_back(plugin);
    }
    std::mutex graveLock;
    std::vector<std::unique_ptr<Plugin>> grave;
  };
  WitnessType() {
    declareParameters<Witness>(params);
    Witness::setsAfterDeletion = 0;
  }
  NyraParameterListDesc params;
  Desc desc{&params};
};

template <class List, class T>
std::unique_ptr<List> listOf(const char* name, const std::vector<T>& values) {
  auto list = std::make_unique<List>(name);
  list->setCount(int(values.size()));
  for (size_t i = 0; i < values.size(); i++) (*list)[int(i)] = values[i];
  return list;
}

}  // namespace

TEST(SceneXml, WhatTheWriterWritesLoadsIntoTheSameInstancesAndValues) {
  Loaded from;
  NyraPlugin* a = from.manager.new_plugin("TestListA", L"a");
  NyraPlugin* b = from.manager.new_plugin("TestListB", L"b");
  NyraPlugin* p = from.manager.new_plugin("TestPlugin", L"p");
  ASSERT_TRUE(a && b && p);
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  auto set = [&](NyraPlugin* plugin, std::unique_ptr<NyraPluginParameter> v) {
    EXPECT_EQ(plugin->setParameter(v.get()), 1) << v->getName();
    values.push_back(std::move(v));
  };
  set(a, std::make_unique<DefIntParam>("level", -7));
  set(b, std::make_unique<DefRealParam>("weight", 0.1f));
  set(b, std::make_unique<DefAColorParam>("tint", AColor(0.5f, 0.25f, 1e-9f, 0.75f)));
  set(p, std::make_unique<DefIntParam>("count", 2147483647));
  set(p, std::make_unique<DefIntParam>("enabled", 0));
  set(p, listOf<DefColorListParam>("color", std::vector<Color>{Color(0.5f, 0.25f, 1.0f), Color(-3.0f, 1e20f, 0.0f)}));
  TraceTransform placement(Transform(Matrix(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)),
                                     Vector(0.0f, 0.0f, 0.0f)));
  placement.offs = TracePoint(1234567.125, -0.1, 1e-300);
  set(p, std::make_unique<DefTransformParam>("placement", placement));
  set(p, std::make_unique<DefPluginParam>("target", a));
  auto targets = std::make_unique<DefPluginListParam>("targets");
  targets->addPlugin(b);
  targets->addPlugin(a);
  set(p, std::move(targets));
  set(p, std::make_unique<DefStringParam>("file", " a <file> & \"its\" name, \xC3\xA9\xE2\x9C\x93\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF "));
  set(p, std::make_unique<DefRealParam>("amount", 0.375));
  auto rows = std::make_unique<DefVectorGridParam>("offset");
  rows->rows = {{Vector(1.0f, 2.0f, 3.0f)}, {}, {Vector(4.0f, 5.0f, 6.0f), Vector(7.0f, 8.0f, 9.0f)}};
  set(p, std::move(rows));
  auto grid = std::make_unique<DefFloatGridParam>("scale");
  grid->rows = {{0.5f, 2.0f}, {3.0f}};
  set(p, std::move(grid));
  auto plugins = std::make_unique<DefPluginGridParam>("tex");
  plugins->rows = {{a, b}, {b}};
  set(p, std::move(plugins));
  const std::string text = from.exported();

  Loaded to;
  ASSERT_EQ(to.scene.loadSceneText(text.c_str(), &to.log, 1), 1) << (to.log.errors.empty() ? "" : to.log.errors[0]);
  EXPECT_TRUE(to.log.errors.empty());
  EXPECT_EQ(to.exported(), text);
  Plugin* made = to.scene.findPlugin(p->getInstanceID());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::string(made->getName()), "/TestPlugin@" + std::to_string(p->getInstanceID()));
  // Loaded again, the text finds its instances and gives them its values once more.
  ASSERT_EQ(to.scene.loadSceneText(text.c_str(), &to.log, 1), 1);
  EXPECT_EQ(to.exported(), text);

  // The same text behind a UTF-8 byte-order mark, as an editor may save it.
  Loaded marked;
  ASSERT_EQ(marked.scene.loadSceneText(("\xEF\xBB\xBF" + text).c_str(), &marked.log, 1), 1)
      << (marked.log.errors.empty() ? "" : marked.log.errors[0]);
  EXPECT_EQ(marked.exported(), text);
}

// Animated values keep their keys through the text: a transform blended between its keys, an int
// held at each key, a float; the loaded parameters answer every time as the written ones did.
TEST(SceneXml, AnimatedValuesLoadWithTheirKeys) {
  Loaded from;
  NyraPlugin* p = from.manager.new_plugin("TestPlugin", L"p");
  ASSERT_NE(p, nullptr);
  AnimatedTransform moving(true);
  moving.SetValue(Transform(Matrix(1), Vector(1.5f, 0.2f, 0.3f)), -1.0);
  moving.SetValue(Transform(Matrix(Vector(2.0f, 0.0f, 0.0f), Vector(0.0f, 0.5f, 0.0f), Vector(0.0f, 0.0f, 1.0f)),
                           Vector(2.1f, 0.2f, 0.3f)),
                 0.0);
  moving.SetValue(Transform(Matrix(1), Vector(2.7f, -0.4f, 1.0f / 3.0f)), 0.75);
  AnimatedInteger steps(false);
  steps.SetValue(3, 0.0);
  steps.SetValue(9, 1.0);
  AnimatedFloat ramp(true);
  ramp.SetValue(0.1f, 0.25);
  DefAnimatedTransformParam placement("placement", moving);
  DefAnimatedIntParam count("count", steps);
  DefAnimatedFloatParam scale("scale", ramp);
  for (NyraPluginParameter* v : std::vector<NyraPluginParameter*>{&placement, &count, &scale})
    ASSERT_EQ(p->setParameter(v), 1) << v->getName();
  const std::string text = from.exported();

  Loaded to;
  ASSERT_EQ(to.scene.loadSceneText(text.c_str(), &to.log, 1), 1) << (to.log.errors.empty() ? "" : to.log.errors[0]);
  auto* made = static_cast<NyraPluginInterface*>(to.scene.findPlugin(p->getInstanceID())->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(made, nullptr);
  NyraPluginParameter* t = made->getParameterList()->getParam("placement");
  NyraPluginParameter* c = made->getParameterList()->getParam("count");
  NyraPluginParameter* f = made->getParameterList()->getParam("scale");
  ASSERT_TRUE(t && c && f);
  auto* keys = static_cast<MyInterpolatingInterface*>(t->newInterface(EXT_INTERPOLATING));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->getNumKeyFrames(), 3);
  EXPECT_EQ(keys->isIncremental(), 1);
  for (double time : {-2.0, -1.0, -0.5, 0.0, 0.3, 0.75, 4.0}) {
    SCOPED_TRACE(time);
    const TraceTransform want = placement.getTransform(0, time), got = t->getTransform(0, time);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(got.m[i].x, want.m[i].x);
      EXPECT_EQ(got.m[i].y, want.m[i].y);
      EXPECT_EQ(got.m[i].z, want.m[i].z);
    }
    EXPECT_EQ(got.offs.x, want.offs.x);
    EXPECT_EQ(got.offs.y, want.offs.y);
    EXPECT_EQ(got.offs.z, want.offs.z);
    EXPECT_EQ(c->getInt(0, time), count.getInt(0, time));
    EXPECT_EQ(f->getFloat(0, time), scale.getFloat(0, time));
  }
  // Between its keys the int holds: 3 until 1.0.
  EXPECT_EQ(c->getInt(0, 0.9), 3);
  EXPECT_EQ(to.exported(), text);
}

// Keys that do not read change nothing and say where they are wrong.
TEST(SceneXml, BadKeysAreRefused) {
  const std::string start = "<Scene><Plugin type=\"TestPlugin\" instanceid=\"5\">"
                            "<Param name=\"count\" type=\"paramtype_int\"><value> 1 </value>";
  const std::string end = "</Param></Plugin></Scene>";
  const struct {
    const char* keys;
    const char* says;
  } cases[] = {
      {"<keys><key time=\"x\"> 2 </key></keys>", "is not a number"},
      {"<keys><key> 2 </key></keys>", "is not a number"},
      {"<keys interpolating=\"2\"><key time=\"0\"> 2 </key></keys>", "neither 0 nor 1"},
      {"<keys></keys>", "without a key"},
      {"<keys><key time=\"0\"> two </key></keys>", "is not an integer"},
      {"<keys><entry> 2 </entry></keys>", "among the keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Loaded s;
    EXPECT_EQ(s.scene.loadSceneText((start + c.keys + end).c_str(), &s.log, 1), 0);
    ASSERT_EQ(s.log.errors.size(), 1u);
    EXPECT_NE(s.log.errors[0].find(c.says), std::string::npos) << s.log.errors[0];
    EXPECT_EQ(s.scene.findPlugin(5), nullptr);
  }
  // Keys belong to single ints, floats and transforms only.
  Loaded s;
  const std::string colour = "<Scene><Plugin type=\"TestPlugin\" instanceid=\"5\"><Param name=\"color\" "
                             "type=\"paramtype_color\"><value><r>1</r><g>1</g><b>1</b></value>"
                             "<keys><key time=\"0\"><r>1</r><g>1</g><b>1</b></key></keys>" + end;
  EXPECT_EQ(s.scene.loadSceneText(colour.c_str(), &s.log, 1), 0);
  ASSERT_EQ(s.log.errors.size(), 1u);
  EXPECT_NE(s.log.errors[0].find("has keys"), std::string::npos) << s.log.errors[0];
}

TEST(SceneXml, ATextNamingInstancesOfTheSceneChangesTheirValues) {
  Loaded s;
  NyraPlugin* a = s.manager.new_plugin("TestListA", L"a");
  ASSERT_NE(a, nullptr);
  const std::string id = std::to_string(a->getInstanceID());
  const std::string text = "<Scene><Plugin type=\"TestListA\" instanceid=\"" + id +
                           "\"><Param name=\"level\" type=\"paramtype_int\"><value> 12 </value></Param>"
                           "<Param name=\"out\" type=\"unknown (or an output one that we do not look for...)\"/></Plugin>"
                           "<Plugin type=\"TestPlugin\" instanceid=\"40\"><Param name=\"target\" "
                           "type=\"paramtype_object\"><value> " + id + " </value></Param></Plugin></Scene>";
  ASSERT_EQ(s.scene.loadSceneText(text.c_str(), &s.log, 1), 1);
  auto* part = static_cast<NyraPluginInterface*>(a->newInterface(EXT_NYRA_PLUGIN));
  ASSERT_NE(part->getParameter("level"), nullptr);
  EXPECT_EQ(part->getParameter("level")->getInt(0, 0.0), 12);
  auto* made = static_cast<NyraPluginInterface*>(s.scene.findPlugin(40)->newInterface(EXT_NYRA_PLUGIN));
  EXPECT_EQ(made->getParameter("target")->getObject(0, 0.0), static_cast<PluginBase*>(a));
}

TEST(SceneXml, ABadTextChangesNothingAndSaysWhy) {
  const std::string good = "<Plugin type=\"TestListB\" instanceid=\"50\">"
                           "<Param name=\"weight\" type=\"paramtype_float\"><value> 2 </value></Param></Plugin>";
  const std::string deep = [] {
    std::string t = "<Scene>\n<Plugin type=\"TestListB\" instanceid=\"51\"><Param name=\"weight\" "
                    "type=\"paramtype_float\"><value>";
    for (int i = 0; i < 100000; i++) t += "<a>";
    return t;
  }();
  // A tag of many attributes whose last repeats the first.
  const std::string repeated = [] {
    std::string t = "<Scene>\n<Plugin type=\"TestListB\" instanceid=\"52\"";
    for (int i = 0; i < 40; i++) t += " a" + std::to_string(i) + "=\"\"";
    return t + " a0=\"\"/></Scene>";
  }();
  const std::string weight = "<Scene>\n<Plugin type=\"TestListB\" instanceid=\"60\"><Param name=\"weight\" type=";
  // A string value (the writer's blank on each side) that is not UTF-8.
  const auto file = [](const std::string& value) {
    return "<Scene>\n<Plugin type=\"TestPlugin\" instanceid=\"64\"><Param name=\"file\" type=\"paramtype_string\">" +
           value + "</Param></Plugin></Scene>";
  };
  const std::string notUtf8 = "line 2: TestPlugin parameter file (paramtype_string): the text is not UTF-8 (";
  struct Case {
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"", "line 1: no element"},
      {"plain text", "line 1: no element"},
      {" \xEF\xBB\xBF<Scene/>", "line 1: no element"},
      {"<Scene>\n" + good, "line 2: <Scene> is not closed"},
      {"<Scene>\n" + good + "</Scene>\n<Scene/>", "line 3: text after the document's element"},
      {"<Scenes>\n" + good + "</Scenes>", "line 1: the document is <Scenes>, not <Scene>"},
      {"<!DOCTYPE Scene [<!ENTITY a \"b\">]><Scene/>", "line 1: document type declarations are not read"},
      {"<Scene>\n" + good + "<Plugin type=\"TestListB\" instanceid=\"50\"/></Scene>", "line 2: two plug-ins with instance id 50"},
      {"<Scene>\n" + good + "<Plugin type=\"NoSuchType\" instanceid=\"52\"/></Scene>", "line 2: no plug-in type NoSuchType is loaded"},
      {"<Scene>\n" + good + "<Plugin type=\"TestListB\" instanceid=\"0\"/></Scene>", "line 2: plug-in TestListB has no instance id"},
      {"<Scene>\n" + good + "<Plugin type=\"TestListA\" instanceid=\"1\"/></Scene>",
       "line 2: instance 1 is a TestListB in the scene, not a TestListA"},
      {"<Scene>" + good + "<Plugin type=\"TestListB\" instanceid=\"53\">\n<Param name=\"color\" "
       "type=\"paramtype_float\"><value> 1 </value></Param></Plugin></Scene>", "line 2: TestListB has no parameter color"},
      {"<Scene>\n<Plugin type=\"TestListB\" instanceid=\"54\"><Param name=\"weight\" type=\"paramtype_float\">"
       "<value> 1,5 </value></Param></Plugin></Scene>",
       "line 2: TestListB parameter weight (paramtype_float): \"1,5\" is not a number"},
      {"<Scene><Plugin type=\"TestListB\" instanceid=\"55\">\n<Param name=\"tint\" type=\"paramtype_color\">"
       "<value><r>1</r><b>1</b><g>1</g></value></Param></Plugin></Scene>",
       "line 2: TestListB parameter tint (paramtype_color): <b> where <g> was expected"},
      // Values the reader cannot take: an unknown type name, a value whose form is not its type's,
      // a type the parameter's fixed declaration does not take.
      {weight + "\"paramtype_flaot\"><value> 2 </value></Param></Plugin></Scene>",
       "line 2: TestListB parameter weight has the unknown type \"paramtype_flaot\""},
      {weight + "\"paramtype_flaot\"/></Plugin></Scene>", "line 2: TestListB parameter weight has the unknown type \"paramtype_flaot\""},
      {"<Scene>\n<Plugin type=\"TestListB\" instanceid=\"61\"><Param name=\"tint\" type=\"paramtype_color\">"
       "<value> red </value></Param></Plugin></Scene>",
       "line 2: TestListB parameter tint (paramtype_color): <value> does not hold the components rgb"},
      {weight + "\"paramtype_vector\"><value><x>1</x><y>2</y><z>3</z></value></Param></Plugin></Scene>",
       "line 2: TestListB parameter weight is declared paramtype_float and takes no value of paramtype_vector"},
      {"<Scene>\n<Plugin type=\"TestPlugin\" instanceid=\"62\"><Param name=\"color\" type=\"paramtype_string\">"
       "<value> red </value></Param></Plugin></Scene>",
       "line 2: TestPlugin parameter color is declared paramtype_color and takes no value of paramtype_string"},
      {"<Scene>\n<Plugin type=\"TestPlugin\" instanceid=\"63\"><Param name=\"target\" type=\"paramtype_int\">"
       "<value> 1 </value></Param></Plugin></Scene>",
       "line 2: TestPlugin parameter target is declared paramtype_object and takes no value of paramtype_int"},
      {weight + "\"unknown (or an output one that we do not look for...)\"><value> 2 </value></Param></Plugin></Scene>",
       "line 2: TestListB parameter weight holds a value its type \"unknown (or an output one that we do not look "
       "for...)\" has not"},
      {repeated, "line 2: attribute a0 is given twice"},
      {"<Scene><Plugin type=\"TestPlugin\" instanceid=\"56\">\n<Param name=\"target\" type=\"paramtype_object\">"
       "<value> 77 </value></Param></Plugin></Scene>",
       "line 2: parameter target refers to instance 77, which neither the text nor the scene holds"},
      {"<Scene><Plugin type=\"TestPlugin\" instanceid=\"57\">\n<Param name=\"count\" type=\"paramtype_int\">"
       "<value> 99999999999 </value></Param></Plugin></Scene>",
       "line 2: TestPlugin parameter count (paramtype_int): \"99999999999\" is not an integer"},
      {"<Scene><Plugin type=\"TestPlugin\" instanceid=\"58\">\n<Param name=\"file\" type=\"paramtype_string\">"
       "<value> &bogus; </value></Param></Plugin></Scene>", "line 2: unknown entity &bogus;"},
      {"<Scene><Plugin type=\"TestPlugin\" instanceid=\"59\">\n<Param name=\"count\" type=\"paramtype_int\">"
       "</Param></Plugin></Scene>", "line 2: parameter count has no value"},
      {deep, "line 2: elements nested deeper than the scene format goes"},
      // Strings that are not UTF-8, however they are written.
      {file("<value> a\xFF </value>"), notUtf8 + "a byte that begins no character at its byte 2)"},
      {file("<value> \x80 </value>"), notUtf8 + "a byte that begins no character at its byte 1)"},
      {file("<value> ab\xC0\xAF </value>"), notUtf8 + "an overlong form at its byte 3)"},
      {file("<value> \xE0\x80\xAF </value>"), notUtf8 + "an overlong form at its byte 1)"},
      {file("<value> \xF0\x82\x82\xAC </value>"), notUtf8 + "an overlong form at its byte 1)"},
      {file("<value> x<![CDATA[\xED\xA0\x80]]> </value>"), notUtf8 + "a surrogate at its byte 2)"},
      {file("<value> \xF4\x90\x80\x80 </value>"), notUtf8 + "a character beyond U+10FFFF at its byte 1)"},
      {file("<value> \xE2\x82 </value>"), notUtf8 + "a character cut short at its byte 1)"},
      {file("<value> \xE2\x82x </value>"), notUtf8 + "a character cut short at its byte 1)"},
      {file("<value><entry> \xC3\xA9 </entry><entry>\xC3\x28</entry></value>"),
       notUtf8 + "a character cut short at its byte 1)"},
  };
  // Loaded at once, and while a render's queue records the scene's edits: the text is refused
  // then too, before anything is recorded.
  for (const bool recorded : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.substr(0, 200));
      SCOPED_TRACE(recorded ? "recorded" : "at once");
      Loaded s;
      SceneChangeQueue queue;
      queue.setRecording(recorded);
      s.scene.setCommandQueue(&queue);
      // The scene holds instance 1, a TestListB of weight 0.5.
      NyraPlugin* b = s.manager.new_plugin("TestListB", L"b");
      ASSERT_EQ(b->getInstanceID(), 1u);
      DefRealParam weight("weight", 0.5);
      b->setParameter(&weight);
      const std::string before = s.exported();
      EXPECT_EQ(s.scene.loadSceneText(c.text.c_str(), &s.log, 1), 0);
      ASSERT_EQ(s.log.errors.size(), 1u);
      EXPECT_EQ(s.log.errors[0], "The scene text is not loaded: " + c.why);
      EXPECT_EQ(queue.nextPosition(), 0);
      EXPECT_EQ(s.exported(), before);
      std::vector<SceneXmlPlugin> read;
      std::string why;
      if (!parseSceneXml(c.text, read, why)) {
        EXPECT_TRUE(read.empty());
      }
    }
  }
}

// Texts whose loading was recorded are read and made at once; the engine's load of each record
// (the switch off) takes what was made for that very text, whatever other texts of its length
// wait beside it, and a text loaded at once beside them is read anew.
TEST(SceneXml, ARecordedTextLoadsWhatWasMadeForThatTextAlone) {
  const auto text = [](int level, float weight) {
    return "<Scene>\n<Plugin type=\"TestListA\" instanceid=\"70\"><Param name=\"level\" type=\"paramtype_int\">"
           "<value> " + std::to_string(level) + " </value></Param></Plugin>\n<Plugin type=\"TestListB\" "
           "instanceid=\"71\"><Param name=\"weight\" type=\"paramtype_float\"><value> " + std::to_string(weight) +
           " </value></Param></Plugin>\n</Scene>\n";
  };
  const std::string first = text(1, 0.5f), second = text(2, 0.5f), third = text(3, 0.5f);
  ASSERT_EQ(first.size(), second.size());
  ASSERT_EQ(first.size(), third.size());
  Loaded s;
  SceneChangeQueue queue;
  queue.setRecording(true);
  s.scene.setCommandQueue(&queue);
  ASSERT_EQ(s.scene.loadSceneText(first.c_str(), &s.log, 1), 1);
  ASSERT_EQ(s.scene.loadSceneText(second.c_str(), &s.log, 1), 1);
  EXPECT_EQ(s.scene.findPlugin(70), nullptr) << "recorded, not applied";
  const auto level = [&] {
    Plugin* a = s.scene.findPlugin(70);
    auto* part = a ? static_cast<NyraPluginInterface*>(a->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    NyraPluginParameter* p = part ? part->getParameter("level") : nullptr;
    return p ? p->getInt(0, 0.0) : -1;
  };
  s.scene.setSwitch(false);
  ASSERT_EQ(s.scene.loadSceneText(second.c_str(), &s.log, 1), 1);
  EXPECT_EQ(level(), 2);
  ASSERT_EQ(s.scene.loadSceneText(third.c_str(), &s.log, 1), 1);
  EXPECT_EQ(level(), 3);
  ASSERT_EQ(s.scene.loadSceneText(first.c_str(), &s.log, 1), 1);
  EXPECT_EQ(level(), 1);
  s.scene.setSwitch(true);
  EXPECT_TRUE(s.log.errors.empty());
  EXPECT_EQ(std::string(s.scene.findPlugin(71)->getName()), "/TestListB@71");
  queue.setRecording(false);
  s.scene.setCommandQueue(nullptr);
}

// Values and names written with comments, character data sections and references read as the
// plain ones do, as the text is checked and again as the load makes the values.
TEST(SceneXml, ValuesReadAlikeWhateverCommentsSectionsAndReferencesTheyHold) {
  const std::string plain =
      "<Scene><Plugin type=\"TestPlugin\" instanceid=\"30\"><Param name=\"count\" type=\"paramtype_int\"><value> 12 "
      "</value></Param><Param name=\"color\" type=\"paramtype_color\"><value><entry><r> 0.5 </r><g> 1 </g><b> 2 </b>"
      "</entry></value></Param><Param name=\"file\" type=\"paramtype_string\"><value> a&amp;b c </value></Param>"
      "<Param name=\"scale\" type=\"paramtype_list\"><list><value><entry> 3 </entry></value></list></Param>"
      "</Plugin></Scene>";
  const std::string dressed =
      "<Scene><Plugin type=\"Test&#80;lugin\" instanceid=\"&#51;0\"><Param name=\"co&#117;nt\" type=\"paramtype_int\">"
      "<value> 1<!-- a comment -->2 </value></Param><Param name=\"color\" type=\"paramtype_&#99;olor\"><value><entry>"
      "<r><![CDATA[ 0.5 ]]></r><g> &#49; </g><b> 2<!----> </b></entry></value></Param><Param name=\"file\" "
      "type=\"paramtype_string\"><value> <![CDATA[a&]]>b<!-- - --> &#x63; </value></Param><Param name=\"scale\" "
      "type=\"paramtype_list\"><list><value><entry> <![CDATA[3]]> </entry></value></list></Param></Plugin></Scene>";
  Loaded a, b;
  ASSERT_EQ(a.scene.loadSceneText(plain.c_str(), &a.log, 1), 1) << (a.log.errors.empty() ? "" : a.log.errors[0]);
  ASSERT_EQ(b.scene.loadSceneText(dressed.c_str(), &b.log, 1), 1) << (b.log.errors.empty() ? "" : b.log.errors[0]);
  EXPECT_EQ(b.exported(), a.exported());
  auto* part = static_cast<NyraPluginInterface*>(b.scene.findPlugin(30)->newInterface(EXT_NYRA_PLUGIN));
  EXPECT_EQ(part->getParameter("count")->getInt(0, 0.0), 12);
  EXPECT_STREQ(part->getParameter("file")->getString(0, 0.0), "a&b c");
}

// A parameter the text gives again takes the value given last, on an instance the text makes and
// on one of the scene.
TEST(SceneXml, AParameterGivenAgainTakesTheValueGivenLast) {
  Loaded s;
  NyraPlugin* a = s.manager.new_plugin("TestListA", L"a");
  ASSERT_EQ(a->getInstanceID(), 1u);
  const auto levels = [](int id) {
    std::string text = "<Plugin type=\"TestListA\" instanceid=\"" + std::to_string(id) + "\">";
    for (int level : {4, 5, 6, 7}) {
      text += "<Param name=\"level\" type=\"paramtype_int\"><value> " + std::to_string(level) + " </value></Param>";
    }
    return text + "</Plugin>";
  };
  const std::string text = "<Scene>" + levels(1) + levels(80) + "</Scene>";
  ASSERT_EQ(s.scene.loadSceneText(text.c_str(), &s.log, 1), 1) << (s.log.errors.empty() ? "" : s.log.errors[0]);
  for (const InstanceID id : {1, 80}) {
    SCOPED_TRACE(id);
    auto* part = static_cast<NyraPluginInterface*>(s.scene.findPlugin(id)->newInterface(EXT_NYRA_PLUGIN));
    EXPECT_EQ(part->getParameter("level")->getInt(0, 0.0), 7);
    EXPECT_EQ(s.scene.getParameter(id, "level")->getInt(0, 0.0), 7);
  }
}

// Repeats found however far apart: an instance id among many plug-ins, an attribute among many.
TEST(SceneXml, RepeatsAreFoundAmongManyPlugInsAndAttributes) {
  std::string plugins = "<Scene>";
  for (int i = 0; i < 1000; i++) plugins += "\n<Plugin type=\"TestListA\" instanceid=\"" + std::to_string(100 + i) + "\"/>";
  plugins += "\n<Plugin type=\"TestListA\" instanceid=\"0600\"/></Scene>";
  std::string attributes = "<Scene>\n<Plugin type=\"TestListA\" instanceid=\"1\"";
  for (int i = 0; i < 1000; i++) attributes += "\n a" + std::to_string(i) + "='&lt;'";
  attributes += " a500=\"\"/></Scene>";
  for (const auto& [text, why] : {std::pair{plugins, "line 1002: two plug-ins with instance id 0600"},
                                  std::pair{attributes, "line 1002: attribute a500 is given twice"}}) {
    std::vector<SceneXmlPlugin> read;
    std::string error;
    EXPECT_FALSE(parseSceneXml(text, read, error));
    EXPECT_EQ(error, why);
    EXPECT_TRUE(read.empty());
  }
}

// A recorded text that refers to the scene's instances, many times each, is loaded anew when one
// of them is taken away before the engine applies it: every instance it found is checked.
TEST(SceneXml, ARecordedTextIsLoadedAnewWhenAnInstanceItRefersToIsGone) {
  Loaded s;
  for (int i = 0; i < 20; i++) ASSERT_NE(s.manager.new_plugin("TestListB", L"b"), nullptr);
  std::string text = "<Scene>\n<Plugin type=\"TestPlugin\" instanceid=\"90\"><Param name=\"targets\" "
                     "type=\"paramtype_object\"><value>";
  for (int round = 0; round < 3; round++)
    for (int id = 1; id <= 20; id++) text += "<entry> " + std::to_string(id) + " </entry>";
  text += "</value></Param></Plugin>\n</Scene>";
  SceneChangeQueue queue;
  queue.setRecording(true);
  s.scene.setCommandQueue(&queue);
  ASSERT_EQ(s.scene.loadSceneText(text.c_str(), &s.log, 1), 1);
  s.scene.setSwitch(false);
  ASSERT_EQ(s.scene.deletePlugin(s.scene.findPlugin(3), 0), 1);
  EXPECT_EQ(s.scene.loadSceneText(text.c_str(), &s.log, 1), 0);
  s.scene.setSwitch(true);
  ASSERT_EQ(s.log.errors.size(), 1u);
  EXPECT_EQ(s.log.errors[0],
            "The scene text is not loaded: line 2: parameter targets refers to instance 3, which neither the text nor "
            "the scene holds");
  EXPECT_EQ(s.scene.findPlugin(90), nullptr);
  queue.setRecording(false);
  s.scene.setCommandQueue(nullptr);
}

// An instance the text makes under the id of one deleted past the scene (the manager deleted it, so
// the scene still keeps that one's values) takes the text's values, and the scene keeps them.
TEST(SceneXml, AnInstanceMadeUnderTheIdOfOneDeletedPastTheSceneKeepsItsValues) {
  Loaded s;
  const auto text = [](int level) {
    return "<Scene><Plugin type=\"TestListA\" instanceid=\"75\"><Param name=\"level\" type=\"paramtype_int\">"
           "<value> " + std::to_string(level) + " </value></Param></Plugin></Scene>";
  };
  ASSERT_EQ(s.scene.loadSceneText(text(4).c_str(), &s.log, 1), 1);
  s.manager.getPluginManager()->deletePlugin(s.scene.findPlugin(75));
  ASSERT_EQ(s.scene.findPlugin(75), nullptr);
  ASSERT_EQ(s.scene.loadSceneText(text(9).c_str(), &s.log, 1), 1);
  auto* part = static_cast<NyraPluginInterface*>(s.scene.findPlugin(75)->newInterface(EXT_NYRA_PLUGIN));
  EXPECT_EQ(part->getParameter("level")->getInt(0, 0.0), 9);
  const std::shared_ptr<NyraPluginParameter> kept = s.scene.getParameter(75, "level");
  ASSERT_EQ(kept.get(), part->getParameter("level"));
  EXPECT_GT(kept.use_count(), 1) << "the scene holds the instance's value";
  EXPECT_TRUE(s.log.errors.empty());
}

// Texts recorded one after another are applied in order, each seeing the instances those before it
// make: the second refers to the instance the first makes and the third gives it a value of its
// own, before the engine has applied the first; a fourth, recorded once they are applied, finds
// them in the scene. A text that takes such an instance for another type is refused as for the
// scene's own.
TEST(SceneXml, ATextSeesTheInstancesOfTheTextsRecordedBeforeIt) {
  const auto plugin = [](const char* type, int id, const std::string& params) {
    return std::string("<Plugin type=\"") + type + "\" instanceid=\"" + std::to_string(id) + "\">" + params + "</Plugin>";
  };
  const auto param = [](const char* name, const char* type, const std::string& value) {
    return std::string("<Param name=\"") + name + "\" type=\"paramtype_" + type + "\"><value> " + value + " </value></Param>";
  };
  const std::string first = "<Scene>\n" + plugin("TestListA", 5001, param("level", "int", "1")) + "\n</Scene>";
  const std::string second = "<Scene>\n" + plugin("TestPlugin", 5002, param("target", "object", "5001")) + "\n</Scene>";
  const std::string third = "<Scene>\n" + plugin("TestListA", 5001, param("level", "int", "2")) + "\n</Scene>";
  const std::string fourth = "<Scene>\n" + plugin("TestPlugin", 5003, param("target", "object", "5002")) + "\n</Scene>";
  const std::string wrongType = "<Scene>\n" + plugin("TestListB", 5001, "") + "\n</Scene>";
  Loaded s;
  SceneChangeQueue queue;
  queue.setRecording(true);
  s.scene.setCommandQueue(&queue);
  const auto load = [&](const std::string& text) { return s.scene.loadSceneText(text.c_str(), &s.log, 1); };
  const auto level = [&] {
    Plugin* a = s.scene.findPlugin(5001);
    auto* part = a ? static_cast<NyraPluginInterface*>(a->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    NyraPluginParameter* p = part ? part->getParameter("level") : nullptr;
    return p ? p->getInt(0, 0.0) : -1;
  };
  const auto target = [&](InstanceID id) {
    Plugin* p = s.scene.findPlugin(id);
    auto* part = p ? static_cast<NyraPluginInterface*>(p->newInterface(EXT_NYRA_PLUGIN)) : nullptr;
    NyraPluginParameter* t = part ? part->getParameter("target") : nullptr;
    return t ? t->getObject(0, 0.0) : nullptr;
  };
  ASSERT_EQ(load(first), 1);
  ASSERT_EQ(load(second), 1) << (s.log.errors.empty() ? "" : s.log.errors[0]);
  ASSERT_EQ(load(third), 1);
  EXPECT_EQ(load(wrongType), 0);
  ASSERT_EQ(s.log.errors.size(), 1u);
  EXPECT_EQ(s.log.errors[0], "The scene text is not loaded: line 2: instance 5001 is a TestListA in the scene, not a TestListB");
  EXPECT_EQ(s.scene.findPlugin(5001), nullptr) << "recorded, not applied";

  // The engine's loads of the records, in order.
  s.scene.setSwitch(false);
  ASSERT_EQ(load(first), 1);
  EXPECT_EQ(level(), 1);
  ASSERT_EQ(load(second), 1);
  ASSERT_NE(s.scene.findPlugin(5001), nullptr);
  EXPECT_EQ(target(5002), static_cast<PluginBase*>(s.scene.findPlugin(5001)));
  ASSERT_EQ(load(third), 1);
  EXPECT_EQ(level(), 2);
  s.scene.setSwitch(true);
  ASSERT_EQ(load(fourth), 1);
  s.scene.setSwitch(false);
  ASSERT_EQ(load(fourth), 1);
  s.scene.setSwitch(true);
  EXPECT_EQ(target(5003), static_cast<PluginBase*>(s.scene.findPlugin(5002)));
  EXPECT_EQ(s.log.errors.size(), 1u);
  queue.setRecording(false);
  s.scene.setCommandQueue(nullptr);
}

// A render's end that deletes the scene while a text loads (here as the load gives an instance of
// its own its value) deletes none of the instances the text names under it: the load says so in a
// line and sets nothing, and the instance goes once the load lets go of it.
TEST(SceneXml, ATextWhoseInstancesARenderEndTakesSetsNothingAndSaysSo) {
  WitnessType witness;
  Loaded s;
  s.manager.getPluginManager()->addSystemPluginDesc(&witness.desc, nullptr);
  auto* named = static_cast<Witness*>(s.manager.new_plugin("Witness", L"named"));
  ASSERT_NE(named, nullptr);
  const std::string id = std::to_string(named->getInstanceID());
  const std::string text =
      "<Scene>\n<Plugin type=\"Witness\" instanceid=\"" + id +
      "\"><Param name=\"n\" type=\"paramtype_int\"><value> 5 </value></Param></Plugin>\n"
      "<Plugin type=\"Witness\" instanceid=\"50\"><Param name=\"link\" type=\"paramtype_object\"><value> " + id +
      " </value></Param></Plugin>\n</Scene>";
  Witness::nextSet = [&] {
    std::thread renderEnd([&] { s.manager.clear(); });
    renderEnd.join();
  };
  EXPECT_EQ(s.scene.loadSceneText(text.c_str(), &s.log, 1), 0);
  Witness::nextSet = nullptr;
  ASSERT_EQ(s.log.errors.size(), 1u);
  EXPECT_EQ(s.log.errors[0], "The scene text is not loaded: instance " + id + " left the scene before the text's values were set");
  EXPECT_EQ(Witness::setsAfterDeletion.load(), 0);
  EXPECT_TRUE(named->deleted);
  EXPECT_EQ(named->n(), 0);
  EXPECT_EQ(s.scene.findPlugin(50), nullptr);
}

// Loads of a text that names the scene's instances, on the host's thread, while render ends delete
// the scene on another, which makes it again after each, over and over: no value lands on a deleted
// instance, and a load that is refused says why.
TEST(SceneXml, TextLoadsWhileRenderEndsDeleteTheSceneSetNoValueOnADeletedInstance) {
  WitnessType witness;
  Loaded s;
  s.manager.getPluginManager()->addSystemPluginDesc(&witness.desc, nullptr);
  constexpr int kNamed = 4;
  std::string text = "<Scene>\n";
  for (int id = 1; id <= kNamed; id++)
    text += "<Plugin type=\"Witness\" instanceid=\"" + std::to_string(id) +
            "\"><Param name=\"n\" type=\"paramtype_int\"><value> 5 </value></Param></Plugin>\n";
  text += "<Plugin type=\"Witness\" instanceid=\"100\"><Param name=\"link\" type=\"paramtype_object\"><value> 1 "
          "</value></Param></Plugin>\n</Scene>";
  std::atomic<bool> done{false};
  std::thread renders([&] {
    for (int end = 0; end < 20000; end++) {
      for (int i = 0; i < kNamed; i++) s.manager.new_plugin("Witness", L"w" + std::to_wstring(i));
      s.manager.clear();
    }
    done = true;
  });
  int loads = 0;
  while (!done) {
    s.scene.loadSceneText(text.c_str(), &s.log, 1);
    loads++;
  }
  renders.join();
  EXPECT_EQ(Witness::setsAfterDeletion.load(), 0) << "of " << loads << " loads";
  for (const std::string& error : s.log.errors) {
    const bool left = error.find(" left the scene before the text's values were set") != std::string::npos;
    const bool taken = error == "The scene text is not loaded: an instance id of the text was taken meanwhile";
    EXPECT_TRUE(left || taken) << error;
  }
}
