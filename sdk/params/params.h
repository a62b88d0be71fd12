// Single-value plug-in parameters: a name and one value that the core reads through the
// parameter interface, the same for every index and time. Those with a texture part also serve
// as constant textures; those with a settable part can be changed after construction.
#pragma once

#include <memory>

#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"

namespace NUtils {

// An owned copy of a text, or none (null).
class OwnedText {
public:
  OwnedText() = default;
  explicit OwnedText(const char* text) { set(text); }
  OwnedText(const OwnedText& other) { set(other.get()); }
  OwnedText& operator=(const OwnedText& other) {
    if (this != &other) set(other.get());
    return *this;
  }
  void set(const char* text);
  const char* get() const { return chars.get(); }

private:
  std::unique_ptr<char[]> chars;
};

// A named parameter without a value: every getter gives the interface's base answer.
class DefParamBase : public NyraPluginParameter {
public:
  // The name is copied; null stays null.
  explicit DefParamBase(const char* name) : name(name) {}
  const char* getName() override { return name.get(); }

private:
  OwnedText name;
};

class DefIntParam : public DefParamBase, public NyraSettableParamInterface, public TextureIntInterface {
public:
  DefIntParam(const char* name, int value) : DefParamBase(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  int getInt(int, double) override { return value; }
  float getFloat(int, double) override { return static_cast<float>(value); }
  int getBool(int, double) override { return value != 0 ? 1 : 0; }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_int; }

  void setInt(int v, int, double) override { value = v; }
  // Stored as given: 5 stays 5.
  void setBool(int v, int, double) override { value = v; }
  int getTexInt(const NyraContext&) override { return value; }

private:
  int value;
};

class DefRealParam : public DefParamBase, public TextureFloatInterface {
public:
  DefRealParam(const char* name, double value) : DefParamBase(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  // Truncated toward zero; clamped to the int range, 0 for NaN.
  int getInt(int, double) override;
  float getFloat(int, double) override { return static_cast<float>(value); }
  double getDouble(int, double) override { return value; }
  // 0 only when |value| < 1e-12 (NaN counts as true).
  int getBool(int, double) override;
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_float; }

  float getTexFloat(const NyraContext&) override { return static_cast<float>(value); }
  void getTexFloatBounds(float& low, float& high) override {
    high = static_cast<float>(value);
    low = high;
  }

private:
  double value;
};

class DefColorParam : public DefParamBase, public NyraSettableParamInterface, public TextureInterface {
public:
  DefColorParam(const char* name, const Color& value) : DefParamBase(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  Color getColor(int, double) override { return value; }
  AColor getAColor(int, double) override { return AColor(value, 1.0f); }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_color; }

  void setColor(const Color& c, int, double) override { value = c; }
  AColor getTexColor(const NyraContext&) override { return AColor(value, 1.0f); }
  void getTexColorBounds(AColor& low, AColor& high) override {
    high = AColor(value, 1.0f);
    low = high;
  }

private:
  Color value;
};

class DefAColorParam : public DefParamBase, public NyraSettableParamInterface, public TextureInterface {
public:
  DefAColorParam(const char* name, const AColor& value) : DefParamBase(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  Color getColor(int, double) override { return value.color; }
  AColor getAColor(int, double) override { return value; }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_acolor; }

  void setAColor(const AColor& c, int, double) override { value = c; }
  AColor getTexColor(const NyraContext&) override { return value; }
  void getTexColorBounds(AColor& low, AColor& high) override {
    high = value;
    low = high;
  }

private:
  AColor value;
};

// Fixed at construction; no interface of its own.
class DefVectorParam : public DefParamBase {
public:
  DefVectorParam(const char* name, const Vector& value) : DefParamBase(name), value(value) {}
  PluginBase* getPlugin() { return this; }
  Vector getVector(int, double) override { return value; }
  int getType(int, double) override { return paramtype_vector; }

private:
  Vector value;
};

// Fixed at construction; no interface of its own.
class DefMatrixParam : public DefParamBase {
public:
  DefMatrixParam(const char* name, const Matrix& value) : DefParamBase(name), value(value) {}
  PluginBase* getPlugin() { return this; }
  Matrix getMatrix(int, double) override { return value; }
  int getType(int, double) override { return paramtype_matrix; }

private:
  Matrix value;
};

// Fixed at construction; the offset is kept in double precision.
class DefTransformParam : public DefParamBase, public TextureTransformInterface {
public:
  DefTransformParam(const char* name, const Transform& value) : DefParamBase(name), value(value) {}
  DefTransformParam(const char* name, const TraceTransform& value) : DefParamBase(name), value(value) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  TraceTransform getTransform(int, double) override { return value; }
  PluginBase* getObject(int, double, const char** = nullptr) override { return this; }
  int getType(int, double) override { return paramtype_transform; }
  Transform getTexTransform(const NyraContext&) override { return value.toTransform(); }

private:
  TraceTransform value;
};

// A text the parameter owns. A null text is held as the empty text.
class DefStringParam : public DefParamBase, public NyraSettableParamInterface {
public:
  DefStringParam(const char* name, const char* text) : DefParamBase(name), text(text ? text : "") {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  const char* getString(int, double) override { return text.get(); }
  int getType(int, double) override { return paramtype_string; }
  void setString(const char* t, int, double) override { text.set(t ? t : ""); }

private:
  OwnedText text;
};

// A reference to another plug-in (not owned) with an optional reference text (copied).
class DefPluginParam : public DefParamBase, public NyraSettableParamInterface {
public:
  DefPluginParam(const char* name, PluginBase* plugin, const char* text = nullptr)
      : DefParamBase(name), text(text), plugin(plugin) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  // The plug-in; the reference text goes through output when one is given.
  PluginBase* getObject(int, double, const char** output = nullptr) override {
    if (output) *output = text.get();
    return plugin;
  }
  int getType(int, double) override { return paramtype_object; }
  // Replaces the plug-in; the reference text stays.
  void setUserObject(PluginBase* p, int, double) override { plugin = p; }

private:
  OwnedText text;
  PluginBase* plugin;
};

}  // namespace NUtils
