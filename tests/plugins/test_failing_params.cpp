// A library whose parameter table fails while the library is being loaded.
#include <stdexcept>

#include "plugins/framework/plugin_library.h"

namespace nyra_TestFailingParams {
using namespace NUtils;

// Declares one integer parameter and then throws out of its own parameter table, so describing the
// type ends in an exception.
class TestFailing : public NyraPlugin {
public:
  static constexpr const char* typeName = "TestFailing";
  static constexpr PluginID pluginID = 2026121931;
  static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;

  static void parameters(ParamTable<TestFailing>& p) {
    p.addParamInt("first", nullptr, 1);
    // Tied to the declaring pass: when declaring() is false, the table returns normally with its
    // single entry.
    if (p.declaring()) throw std::runtime_error("declaration failed");
  }

  explicit TestFailing(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
};

}  // namespace nyra_TestFailingParams

NYRA_PLUGIN_LIBRARY(nyra_TestFailingParams::TestFailing, "A library that cannot build its descriptors")
