// A list-form library whose second descriptor throws when it is registered.
#include <stdexcept>

#include "plugins/framework/plugin_library.h"

namespace nyra_TestThrowingRegister {
using namespace NUtils;

class Registered : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestRegistered";
  static constexpr PluginID pluginID = 2026121941;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Registered>&) {}
  explicit Registered(NyraPluginDesc* desc) : NyraPlugin(desc) {}
};

class Throwing : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestThrowing";
  static constexpr PluginID pluginID = 2026121942;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
  static void parameters(ParamTable<Throwing>&) {}
  explicit Throwing(NyraPluginDesc* desc) : NyraPlugin(desc) {}
};

class ThrowingDesc : public ListedPluginDesc<Throwing> {
public:
  void registerPlugin(NyraPluginHost*) override { throw std::runtime_error("cannot register"); }
};

}  // namespace nyra_TestThrowingRegister

// Listed in reverse of their hand-out order: the registered type is handed out first.
namespace {
nyra_TestThrowingRegister::ThrowingDesc TestThrowingDesc;
}
NYRA_LISTED_PLUGIN(TestRegisteredDesc, nyra_TestThrowingRegister::Registered)
NYRA_PLUGIN_LIST_LIBRARY("TestThrowingRegister", "A library whose registration throws")
