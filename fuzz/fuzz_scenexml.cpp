// libFuzzer target for the plug-in scene XML reader: the text read whole, then loaded into a scene
// whose manager knows one plug-in type with a parameter of each kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "core/scene_xml.h"
#include "fuzz/scenexml_type.h"
#include "sdk/plugman/plugin_manager.h"

using namespace NUtils;
using scenexml_fuzz::AnyKind;
using scenexml_fuzz::Type;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<SceneXmlPlugin> plugins;
  std::string error;
  parseSceneXml(text, plugins, error);
  static Type type;
  DefaultPluginManager manager;
  manager.addSystemPluginDesc(&type.desc, nullptr);
  {
    NyraScene scene(&manager);
    scene.createPlugin(AnyKind::pluginID, "kept", 1);
    scene.loadSceneText(text.c_str(), nullptr, 1);
    scene.reset();
  }
  manager.deleteAll();
  manager.clearSystemPluginDescs(nullptr);
  return 0;
}
