#include "plugins/framework/heap_diagnostics.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/utils/debug.h"
#include "tests/plugins/test_plugin_interface.h"

#if defined(__SANITIZE_ADDRESS__)
// Impossible requests must fail with null, as they do without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

constexpr std::size_t kImpossible = std::size_t(1) << 62;

TEST(HeapDiagnosticsTest, ASuccessfulAllocationTracesNothing) {
  std::vector<std::string> lines;
  NUtils::setDebugSink([&](std::string_view text) { lines.emplace_back(text); });
  void* p = NUtils::allocateWithHeapDiagnostics(0);
  EXPECT_NE(p, nullptr);
  std::free(p);
  p = NUtils::allocateWithHeapDiagnostics(100);
  std::free(p);
  NUtils::setDebugSink(nullptr);
  EXPECT_TRUE(lines.empty());
}

TEST(HeapDiagnosticsTest, AFailedAllocationTracesTheHeapAndThrowsItsDescription) {
  std::vector<std::string> lines;
  NUtils::setDebugSink([&](std::string_view text) { lines.emplace_back(text); });
  std::string text;
  try {
    NUtils::allocateWithHeapDiagnostics(kImpossible);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& failure) {
    text = failure.what();
  }
  NUtils::setDebugSink(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[operator new] failed (size is " + std::to_string(kImpossible) + ")\n");
  EXPECT_EQ(lines[1], "[getFreeHeapMemory] Getting free heap memory.\n");
  EXPECT_EQ(lines[2], "[getFreeHeapMemory] heapstatus=-5\n");
  EXPECT_EQ(lines[3].rfind("[getFreeHeapMemory] Number of blocks visited: ", 0), 0u);
  std::string prefix = "Memory allocation failure; " + std::to_string(kImpossible) + " bytes requested; ";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find(" bytes already in heap; "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 23), " bytes free heap space.");
}

TEST(HeapDiagnosticsTest, ALibraryBuiltWithItUsesItsOwnOperatorNew) {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  std::string path = std::string(dir ? dir : "test_plugins") + "/nyra_TestHeapNew.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
  ASSERT_NE(get, nullptr);
  struct First : EnumPluginDescCallback {
    int enumDesc(PluginDesc* d) override {
      desc = d;
      return 0;
    }
    PluginDesc* desc = nullptr;
  } first;
  get()->enumDescs(&first);
  ASSERT_NE(first.desc, nullptr);
  Plugin* plugin = first.desc->newPlugin(nullptr);
  ASSERT_NE(plugin, nullptr);
  auto* test = static_cast<NyraTest::TestPluginInterface*>(plugin->newInterface(NyraTest::EXT_TEST_PLUGIN));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->tryAllocate(64), "");
  std::string text = test->tryAllocate(kImpossible);
  EXPECT_EQ(text.rfind("Memory allocation failure; " + std::to_string(kImpossible) + " bytes requested; ", 0), 0u)
      << text;
  first.desc->deletePlugin(plugin);
  dlclose(handle);
}

}  // namespace
