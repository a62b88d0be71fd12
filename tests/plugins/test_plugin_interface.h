// What the test plug-in libraries show the tests: the bound members of an instance and an
// allocation inside the library, through an interface looked up by id.
#pragma once

#include <cstddef>
#include <string>

#include "sdk/interfaces/parameters.h"
#include "sdk/plugman/plugin_base.h"

namespace NyraTest {

constexpr PluginID kTestPluginID = 2026121901;
constexpr PluginID kTestListAID = 2026121911;
constexpr PluginID kTestListBID = 2026121912;
constexpr PluginID kTestHeapID = 2026121921;
constexpr InterfaceID EXT_TEST_PLUGIN = 202612190001ULL;

// The members that the test plug-in binds, as the last cacheParams left them.
struct TestMembers {
  int count;
  float scale;
  int enabled;
  NUtils::Color color;
  NUtils::Vector offset;
  NUtils::TraceTransform placement;
  NUtils::TextureInterface* tex;
  NUtils::TextureInterface* texDefault;
  NUtils::TextureFloatInterface* amount;
  PluginBase* target;
  NUtils::NyraPluginList targets;
};

class TestPluginInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_TEST_PLUGIN; }
  const char* getInterfaceName() override { return "EXT_TEST_PLUGIN"; }
  virtual TestMembers members() = 0;
  // Allocates size bytes with the library's operator new and frees them again. Writes the text
  // of the allocation failure into the buffer (empty on success): memory allocated by a library
  // with its own operator new never reaches another module.
  virtual void tryAllocate(std::size_t size, char* text, std::size_t textSize) = 0;
  // A block of the library's operator new, and the library's operator delete of a block.
  virtual void* newBlock(std::size_t size) = 0;
  virtual void deleteBlock(void* block) = 0;
  std::string tryAllocate(std::size_t size) {
    char text[512];
    tryAllocate(size, text, sizeof(text));
    return text;
  }
};

}  // namespace NyraTest
