// The NURBS library loaded through the plug-in manager, with helpers that set parameters as a
// scene sets them: the fixture of the library's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "plugins/geometry/nurbs/nurbs_plugins.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"

namespace nurbs_test {

using namespace NUtils;

inline std::string pluginPath(const char* file) {
  const char* dir = std::getenv("NYRA_PLUGIN_DIR");
  return std::string(dir ? dir : ".") + "/" + file;
}

// A list of lists as a scene gives it: getCount answers the rows at the top and the entries of
// the row opened last inside one.
template <class T>
class NestedListParam : public DefParamBase {
public:
  NestedListParam(const char* name, std::vector<std::vector<T>> rows) : DefParamBase(name), rows(std::move(rows)) {}
  int getCount(double) override { return open < 0 ? int(rows.size()) : int(rows[size_t(open)].size()); }
  int openList(int i) override {
    open = i;
    return 7;
  }
  void closeList(int handle) override {
    EXPECT_EQ(handle, 7);
    open = -1;
  }
  Vector getVector(int i, double) override {
    if constexpr (std::is_same_v<T, Vector>) return at(i);
    return Vector(0.0f, 0.0f, 0.0f);
  }
  float getFloat(int i, double) override {
    if constexpr (std::is_same_v<T, float>) return at(i);
    return 0.0f;
  }
  PluginBase* getObject(int i, double, const char** = nullptr) override {
    if constexpr (std::is_same_v<T, PluginBase*>) return at(i);
    return nullptr;
  }
  int reads = 0;

private:
  T at(int i) {
    ++reads;
    EXPECT_GE(open, 0);
    return open >= 0 && i >= 0 && i < int(rows[size_t(open)].size()) ? rows[size_t(open)][size_t(i)] : T{};
  }
  std::vector<std::vector<T>> rows;
  int open = -1;
};

struct CollectDescs : EnumPluginDescCallback {
  int enumDesc(PluginDesc* desc) override {
    descs.push_back(desc);
    return 1;
  }
  std::vector<PluginDesc*> descs;
};

// The library loaded once per test, with helpers to make plug-ins and set their parameters.
class NurbsLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    lib = manager.loadLibrary(pluginPath("nyra_GeomStaticNurbs.so").c_str(), &host, nullptr);
    ASSERT_NE(lib, nullptr);
  }
  void TearDown() override { manager.deleteAll(); }

  template <class T>
  T* make(const char* type) {
    Plugin* p = manager.newPlugin(type, &host, 0);
    EXPECT_NE(p, nullptr) << type;
    return static_cast<T*>(p);
  }
  template <class P, class... A>
  P* set(NyraPlugin* plugin, A&&... args) {
    params.push_back(std::make_unique<P>(std::forward<A>(args)...));
    EXPECT_EQ(plugin->setParameter(params.back().get()), 1);
    return static_cast<P*>(params.back().get());
  }
  DefPluginListParam* setPlugins(NyraPlugin* plugin, const char* name, std::initializer_list<PluginBase*> list) {
    auto* p = set<DefPluginListParam>(plugin, name);
    for (PluginBase* e : list) p->addPlugin(e);
    return p;
  }
  // A curve through the given (u, v) points with weight 1, as a scene sets it.
  NURBSCurvePlugin* curve(std::initializer_list<std::pair<float, float>> uv, bool island, int degree = 1) {
    auto* c = make<NURBSCurvePlugin>("NURBSCurve");
    auto* cvs = set<DefVectorListParam>(c, "cvs");
    for (const auto& [u, v] : uv) {
      cvs->setCount(cvs->count() + 1);
      (*cvs)[cvs->count() - 1] = Vector(u, v, 1.0f);
    }
    set<DefIntParam>(c, "boundary", island ? 1 : 0);
    set<DefIntParam>(c, "degree", degree);
    c->frameBegin(nullptr);
    return c;
  }
  NURBSCurvePlugin* square(float lo, float hi, bool island) {
    return curve({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}, island);
  }

  DefaultPluginManager manager;
  NyraPluginHost host;
  PluginLibDesc* lib = nullptr;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;
};

}  // namespace nurbs_test
