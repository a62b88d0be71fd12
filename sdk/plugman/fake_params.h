// Test stand-ins for parameter values: one parameter of one type, a single value or a list,
// with a settable part for plug-in references.
#pragma once

#include <string>
#include <vector>

#include "sdk/interfaces/parameters.h"

namespace NyraTest {

// Each getter reads the vector of its own kind and does not check type, so a test fills the vector
// that matches the type it passes. The count is separate too: adding items does not change what
// getCount answers.
class FakeParam : public NUtils::NyraPluginParameter, public NUtils::NyraSettableParamInterface {
public:
  // A count of -1 stands for a single value, the same answer getCount gives inside an opened list.
  FakeParam(const char* name, int type, int count = -1) : name(name), type(type), count(count) {}

  const char* getName() override { return name.c_str(); }
  int getType(int index, double) override {
    // The order of the checks matters: an opened list hides itemTypes, and itemTypes hides type.
    // With two item types, index 1 answers the second and index 2 answers 10000.
    if (depth > 0) return nestedType;
    if (!itemTypes.empty()) return index >= 0 && index < static_cast<int>(itemTypes.size()) ? itemTypes[index] : 10000;
    return type;
  }
  int getCount(double) override { return depth > 0 ? -1 : count; }
  // The index is ignored, so whichever item is opened shows the same nested value. The first call
  // returns 1, a second without a close returns 2, and each needs its own closeList to get back to
  // depth 0.
  int openList(int) override { return ++depth; }
  void closeList(int) override { depth--; }
  // Of the value getters only this one looks at depth; the others read their vectors the same way
  // inside an opened list.
  int getInt(int i, double) override { return depth > 0 ? nestedInt : at(ints, i, 0); }
  float getFloat(int i, double) override { return at(floats, i, 0.0f); }
  // Doubles come from floats, so they carry float precision only.
  double getDouble(int i, double) override { return at(floats, i, 0.0f); }
  // Bools share ints: with ints {0, 5}, item 0 answers 0 and item 1 answers 1.
  int getBool(int i, double) override { return at(ints, i, 0) != 0; }
  NUtils::Vector getVector(int i, double) override { return at(vectors, i, NUtils::Vector(0.0f, 0.0f, 0.0f)); }
  NUtils::Color getColor(int i, double) override { return at(colors, i, NUtils::Color(0.0f, 0.0f, 0.0f)); }
  // One alpha serves every item; only the colour part depends on the index.
  NUtils::AColor getAColor(int i, double) override { return NUtils::AColor(getColor(i, 0.0), alpha); }
  NUtils::TraceTransform getTransform(int i, double t) override {
    // The empty check must come first because transforms[0] is evaluated as the fallback. With two
    // transforms, index 5 answers the first one.
    return transforms.empty() ? NyraPluginParameter::getTransform(i, t) : at(transforms, i, transforms[0]);
  }
  NUtils::Matrix getMatrix(int i, double t) override { return getTransform(i, t).m; }
  const char* getString(int i, double) override {
    // The pointer belongs to the stored string, so changing strings can invalidate it. An index
    // out of range answers null, not an empty string.
    return i >= 0 && i < static_cast<int>(strings.size()) ? strings[i].c_str() : nullptr;
  }
  PluginBase* getObject(int i, double, const char**) override { return at(objects, i, static_cast<PluginBase*>(nullptr)); }
  // Built from the vector's own storage and full size; neither count nor depth plays a part.
  NUtils::IntRefList getIntList(double) override { return NUtils::IntRefList(ints.data(), static_cast<int>(ints.size())); }
  NUtils::FloatRefList getFloatList(double) override {
    return NUtils::FloatRefList(floats.data(), static_cast<int>(floats.size()));
  }
  NUtils::VectorRefList getVectorList(double) override {
    return NUtils::VectorRefList(vectors.data(), static_cast<int>(vectors.size()));
  }
  NUtils::ColorRefList getColorList(double) override {
    return NUtils::ColorRefList(colors.data(), static_cast<int>(colors.size()));
  }

  PluginInterface* newInterface(InterfaceID id) override {
    if (id == NUtils::EXT_SETTABLE_PARAM) return static_cast<NUtils::NyraSettableParamInterface*>(this);
    return NyraPluginParameter::newInterface(id);
  }
  PluginBase* getPlugin() override { return this; }
  void setUserObject(PluginBase* plugin, int index, double) override {
    // Only existing slots are written, so objects must be sized before the call; with an empty
    // vector the call changes nothing. The plug-in is stored as a plain pointer and is not owned.
    if (index >= 0 && index < static_cast<int>(objects.size())) objects[index] = plugin;
  }

  std::string name;
  int type;
  int count;
  float alpha = 1.0f;
  std::vector<int> ints;
  std::vector<float> floats;
  std::vector<NUtils::Vector> vectors;
  std::vector<NUtils::Color> colors;
  std::vector<NUtils::TraceTransform> transforms;
  std::vector<std::string> strings;
  std::vector<PluginBase*> objects;
  // A generic list: the type of each item; an item of the list type is a nested single value
  // of nestedType holding nestedInt.
  std::vector<int> itemTypes;
  int nestedType = 0;
  int nestedInt = 0;
  int depth = 0;

private:
  template <class T>
  static T at(const std::vector<T>& v, int i, T fallback) {
    // With v = {4, 7}, index 1 gives 7, while -1 and 2 give the fallback. The test for a negative
    // index comes first, so v[i] is reached only inside the vector.
    return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : fallback;
  }
};

}  // namespace NyraTest
