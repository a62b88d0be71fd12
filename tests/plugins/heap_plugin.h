// The test library built with heap diagnostics, opened on its own, and an instance of its type;
// both let go at the end of the scope.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "sdk/interfaces/nyra_plugin.h"
#include "tests/plugins/test_plugin_interface.h"

namespace NyraTest {

class HeapPlugin {
public:
  HeapPlugin() {
    const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
    const std::string path = std::string(dir ? dir : "test_plugins") + "/nyra_TestHeapNew.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = dlerror();
      return;
    }
    auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
    if (!get) return;
    struct First : EnumPluginDescCallback {
      int enumDesc(PluginDesc* d) override {
        desc = d;
        return 0;
      }
      PluginDesc* desc = nullptr;
    } first;
    get()->enumDescs(&first);
    desc = first.desc;
    plugin = desc ? desc->newPlugin(nullptr) : nullptr;
    if (plugin) test = static_cast<TestPluginInterface*>(plugin->newInterface(EXT_TEST_PLUGIN));
  }
  ~HeapPlugin() {
    if (plugin) desc->deletePlugin(plugin);
    if (handle) dlclose(handle);
  }
  HeapPlugin(const HeapPlugin&) = delete;
  HeapPlugin& operator=(const HeapPlugin&) = delete;

  TestPluginInterface* test = nullptr;  // null when the library or its instance is missing
  std::string error;                    // why the library did not open

private:
  void* handle = nullptr;
  PluginDesc* desc = nullptr;
  Plugin* plugin = nullptr;
};

}  // namespace NyraTest
