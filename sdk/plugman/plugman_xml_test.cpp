/*
 * Writes small scenes to an XML file through the plugin manager and compares the text with what is
 * expected. Each test gets a new fixture, so its manager starts with the two test libraries loaded
 * and no plugins. A test creates plugins, hands them fake parameters and calls the fixture's
 * export helper, which writes the file and reads it back. Simple scenes are compared whole, larger
 * ones by searching for fragments.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/plugman/advanced_plugin_manager.h"
#include "sdk/plugman/fake_params.h"

using NUtils::Color;
using NUtils::Vector;
using NyraTest::FakeParam;

namespace {

std::string testPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  // An unset variable gives a null pointer, which must not reach std::string, so a folder relative
  // to the working directory is used instead. A variable set to empty text counts as set.
  return dir ? dir : "test_plugins";
}

class PlugmanXmlTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(manager.load_library((testPluginDir() + "/nyra_TestSingle.so").c_str()));
    ASSERT_TRUE(manager.load_library((testPluginDir() + "/nyra_TestList.so").c_str()));
    // The process id keeps test processes running at the same time from writing over each other's
    // file.
    file = (std::filesystem::temp_directory_path() / ("nyra_scene" + std::to_string(getpid()) + ".xml")).string();
  }
  void TearDown() override {
    manager.clear();
    // The result is ignored because a test that exports nothing to this path leaves no file to
    // remove.
    std::remove(file.c_str());
  }

  std::string exported() {
    // EXPECT rather than ASSERT, since the fatal form only compiles in functions returning void.
    // After a failed export the read still runs, and a missing file gives an empty string.
    EXPECT_TRUE(manager.export_plugman_as_xml(file.c_str()));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  AdvancedPluginManager manager;
  std::string file;
};

TEST_F(PlugmanXmlTest, AnEmptySceneIsThreeLines) {
  EXPECT_EQ(exported(), "<?xml version=\"1.0\"?>\n<Scene>\n</Scene>\n");
}

TEST_F(PlugmanXmlTest, AnIntAndAListOfTwoColours) {
  NUtils::NyraPlugin* plugin = manager.new_plugin("TestPlugin", L"p");
  FakeParam count("count", NUtils::paramtype_int);
  count.ints = {8};
  FakeParam colors("color", NUtils::paramtype_color, 2);
  colors.colors = {Color(0.5f, 0.25f, 1.0f), Color(0.1f, 0.0f, 2.0f)};
  // Set in the opposite order to the expected text, where count comes before color, so the export
  // must not simply follow the order of these calls.
  plugin->setParameter(&colors);
  plugin->setParameter(&count);
  EXPECT_EQ(exported(),
            "<?xml version=\"1.0\"?>\n"
            "<Scene>\n"
            "<Plugin type=\"TestPlugin\" instanceid=\"1\">\n"
            "<Param name=\"count\" type=\"paramtype_int\">\n"
            "<value> 8 </value>\n"
            "</Param>\n"
            "<Param name=\"color\" type=\"paramtype_color\">\n"
            "<value>\n"
            "<entry> \n<r> 0.5 </r>\n<g> 0.25 </g>\n<b> 1 </b>\n</entry>\n"
            "<entry> \n<r> 0.1 </r>\n<g> 0 </g>\n<b> 2 </b>\n</entry>\n"
            "</value>\n"
            "</Param>\n"
            "</Plugin>\n"
            "</Scene>\n");
}

TEST_F(PlugmanXmlTest, ScalarsReferencesAndTextsHaveTheirForms) {
  // Created first, so it is exported as instance 1 and the plugin after it as instance 2; the
  // reference below is written as that number.
  NUtils::NyraPlugin* target = manager.new_plugin("TestListA", L"target");
  NUtils::NyraPlugin* plugin = manager.new_plugin("TestPlugin", L"p");
  FakeParam scale("scale", NUtils::paramtype_float);
  scale.floats = {0.5f};
  FakeParam none("target", NUtils::paramtype_object);
  FakeParam refs("targets", NUtils::paramtype_object, 2);
  // The null second object gets no entry: two items go in and a single entry, 1, comes out.
  refs.objects = {static_cast<Plugin*>(target), nullptr};
  // Hides the fixture's path of the same name within this test; exported() still uses the
  // fixture's.
  FakeParam file("file", NUtils::paramtype_string);
  file.strings = {"a<b & \"c\" > d"};
  for (FakeParam* p : {&scale, &none, &refs, &file}) plugin->setParameter(p);
  std::string xml = exported();
  EXPECT_NE(xml.find("<Plugin type=\"TestListA\" instanceid=\"1\">\n</Plugin>\n"
                     "<Plugin type=\"TestPlugin\" instanceid=\"2\">\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Param name=\"scale\" type=\"paramtype_float\">\n<value> 0.5 </value>\n</Param>\n"),
            std::string::npos);
  // A reference with no object keeps its Param element but has no value element at all.
  EXPECT_NE(xml.find("<Param name=\"target\" type=\"paramtype_object\">\n</Param>\n"), std::string::npos);
  EXPECT_NE(xml.find("<Param name=\"targets\" type=\"paramtype_object\">\n<value>\n<entry> 1 </entry>\n</value>\n"),
            std::string::npos);
  EXPECT_NE(xml.find("<value> a&lt;b &amp; &quot;c&quot; &gt; d </value>"), std::string::npos) << xml;
}

TEST_F(PlugmanXmlTest, VectorsTransformsAndGenericLists) {
  NUtils::NyraPlugin* plugin = manager.new_plugin("TestPlugin", L"p");
  FakeParam offset("offset", NUtils::paramtype_vector);
  offset.vectors = {Vector(1.0f, -2.5f, 1e-7f)};
  FakeParam placement("placement", NUtils::paramtype_transform);
  NUtils::TraceTransform t;
  t.m.makeIdentity();
  t.spare = 0.0f;
  t.offs = NUtils::TracePoint(0.125, 1234567.0, -3.0);
  placement.transforms = {t};
  FakeParam list("tex", NUtils::paramtype_list, 3);
  // Each position reads the array of its own type: position 1 gives ints[1] = 4, position 2 gives
  // floats[2] = 1.5. The zeros only fill the places the other types take.
  list.itemTypes = {NUtils::paramtype_list, NUtils::paramtype_int, NUtils::paramtype_float};
  list.nestedInt = 7;
  list.ints = {0, 4, 0};
  list.floats = {0.0f, 0.0f, 1.5f};
  for (FakeParam* p : {&offset, &placement, &list}) plugin->setParameter(p);
  std::string xml = exported();
  EXPECT_NE(xml.find("<value> \n<x> 1 </x>\n<y> -2.5 </y>\n<z> 1e-07 </z>\n</value>\n"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<value> \n<vector> \n<x> 1 </x>\n<y> 0 </y>\n<z> 0 </z>\n</vector>\n"), std::string::npos);
  // Default stream precision would round 1234567 to 1.23457e+06, so this also checks that the
  // seventh digit survives.
  EXPECT_NE(xml.find("<vector> \n<x> 0.125 </x>\n<y> 1.234567e+06 </y>\n<z> -3 </z>\n</vector>\n</value>\n"),
            std::string::npos);
  EXPECT_NE(xml.find("<Param name=\"tex\" type=\"paramtype_list\">\n"
                     "<list type=\"paramtype_list\">\n"
                     "<value> 7 </value>\n"
                     "<entry> 4 </entry>\n"
                     "<entry> 1.5 </entry>\n"
                     "</list>\n</Param>\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(list.depth, 0);
}

TEST_F(PlugmanXmlTest, AFileThatCannotBeWrittenAnswersFalse) {
  // The parent folder is missing, so the file cannot be created.
  EXPECT_FALSE(manager.export_plugman_as_xml("/nonexistent-folder/scene.xml"));
}

}  // namespace
