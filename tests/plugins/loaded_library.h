// What tests of a plug-in library share: the library loaded once by path, its descriptors in
// enumeration order, instances made and deleted through their descriptors, parameter values,
// and a sequence record with output channels, output options, units and a log.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace plugin_testing {

using namespace NUtils;

// Opens a plug-in library, finds a type's descriptor by name and drives instances of it the way a
// host would. Instance looks its type up through LoadedLibrary, creates the plug-in and feeds it
// parameters that it keeps alive; TestSequence stands in for the render's record and collects log
// lines; expectTable compares a descriptor's declarations with rows written as text. A failed load
// or unknown type travels on as null, from the library to the descriptor to the plug-in, so tests
// can assert on it.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* path) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // this library's getLibDesc from serving other libraries' lookups.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto get = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, "getLibDesc"));
    lib = get ? get() : nullptr;
  }
  PluginLibDesc* get() const { return lib; }
  std::vector<PluginDesc*> descriptors() const {
    struct Collect : EnumPluginDescCallback {
      std::vector<PluginDesc*> seen;
      int enumDesc(PluginDesc* desc) override {
        seen.push_back(desc);
        // 1 asks for the next descriptor; 0 would end the enumeration at the first.
        return 1;
      }
    } collect;
    if (lib) lib->enumDescs(&collect);
    return collect.seen;
  }
  // Enumerates anew on each call and returns the first exact match, or null. The cast is
  // unchecked, so the library's types must have NyraPluginDesc descriptors.
  NyraPluginDesc* descriptor(const char* name) const {
    for (PluginDesc* d : descriptors())
      if (std::strcmp(d->getName(), name) == 0) return static_cast<NyraPluginDesc*>(d);
    return nullptr;
  }

 private:
  void* handle = nullptr;
  PluginLibDesc* lib = nullptr;
};

// An instance of a type with the parameter values it was given (kept alive with it).
struct Instance {
  // Must stay declared before plugin: members are initialised in declaration order, and plugin's
  // initialiser reads desc.
  NyraPluginDesc* desc;
  Plugin* plugin;
  std::vector<std::unique_ptr<NyraPluginParameter>> values;
  Instance(const LoadedLibrary& lib, const char* type)
      : desc(lib.descriptor(type)), plugin(desc ? desc->newPlugin(nullptr) : nullptr) {}
  ~Instance() {
    // Runs before the members are destroyed, so the plug-in goes while its parameter values still
    // exist.
    if (desc && plugin) desc->deletePlugin(plugin);
  }
  // A copy would delete the same plug-in a second time.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  template <class I>
  I* as(InterfaceID id) {
    return plugin ? static_cast<I*>(plugin->newInterface(id)) : nullptr;
  }
  NyraPluginInterface* nyra() { return as<NyraPluginInterface>(EXT_NYRA_PLUGIN); }
  Instance& set(std::unique_ptr<NyraPluginParameter> p) {
    // Needs an instance whose plug-in was created, since nyra() is null otherwise. The plug-in
    // gets a raw pointer; moving the owner into values leaves the object at the same address, even
    // when the vector grows.
    nyra()->setParameter(p.get());
    values.push_back(std::move(p));
    return *this;
  }
  Instance& setInt(const char* name, int v) { return set(std::make_unique<DefIntParam>(name, v)); }
  Instance& setFloat(const char* name, double v) { return set(std::make_unique<DefRealParam>(name, v)); }
  Instance& setString(const char* name, const char* v) { return set(std::make_unique<DefStringParam>(name, v)); }
};

// A list of texts (null entries allowed).
class StringListParam : public NyraPluginParameter {
 public:
  // Only pointers are stored, so the name and the texts must outlive the parameter.
  StringListParam(const char* name, std::vector<const char*> items) : name(name), items(std::move(items)) {}
  const char* getName() override { return name; }
  int getCount(double) override { return static_cast<int>(items.size()); }
  const char* getString(int index, double) override {
    // An index out of range gives null just as a null entry does; getCount tells the two apart.
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : nullptr;
  }
  int getType(int, double) override { return paramtype_list; }

 private:
  const char* name;
  std::vector<const char*> items;
};

// Keeps the lines written through it.
struct Log : NUtils::testing::QuietProgressCallback {
  std::vector<std::string> warnings, infos;
  static std::string format(const char* f, va_list args) {
    // Longer lines are cut to 599 characters plus the terminator.
    char buf[600];
    std::vsnprintf(buf, sizeof buf, f, args);
    return buf;
  }
  int logWarning(const char* f, ...) override {
    va_list args;
    va_start(args, f);
    warnings.push_back(format(f, args));
    va_end(args);
    return 1;
  }
  int logInfo(const char* f, ...) override {
    va_list args;
    va_start(args, f);
    infos.push_back(format(f, args));
    va_end(args);
    return 1;
  }
};

// A sequence record with the interfaces a render control gives one; each can be left out.
class TestSequence : public NyraSequenceData {
 public:
  struct Channels : SequenceDataOutputChannels {
    PluginBase* getPlugin() override { return nullptr; }
  } channels;
  struct Options : SequenceDataOutputOptions {
    PluginBase* getPlugin() override { return nullptr; }
  } options;
  struct Units : SequenceDataUnitsInfo {
    PluginBase* getPlugin() override { return nullptr; }
  } units;
  // Read at each request, so a test may switch them after construction; one that is off sends the
  // request on to the base record.
  bool hasChannels = true, hasOptions = true, hasUnits = false;
  Log log;

  TestSequence() { progress = &log; }
  PluginInterface* newInterface(InterfaceID id) override {
    if (id == EXT_SDATA_OUTPUT_CHANNELS && hasChannels) return &channels;
    if (id == EXT_SDATA_OUTPUT_OPTIONS && hasOptions) return &options;
    if (id == EXT_SDATA_UNITSINFO && hasUnits) return &units;
    return NyraSequenceData::newInterface(id);
  }
};

// One declared parameter: kind, count, default as text ("?" for kinds without a text form),
// description (null: none).
struct Row {
  const char* name;
  int type;
  int count;
  // Compared with a std::string, so never a null pointer: a string declared without a value is
  // written as the text null.
  const char* value;
  const char* description;
};

inline std::string defaultText(const NyraParamDecl& d) {
  // Room for the longest colour: three %g numbers of at most 12 characters, two spaces and two
  // brackets make 40.
  char buf[64];
  switch (d.type) {
    case paramtype_int:
    // A bool comes out as its number, so true is written 1, not true.
    case paramtype_bool: return std::to_string(d.intValue);
    // %g keeps six significant digits, so 0.1f reads 0.1 and 1.0f reads 1.
    case paramtype_float: std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.floatValue)); return buf;
    // The quotes keep a string whose text is null apart from a missing one.
    case paramtype_string: return d.hasStringValue ? "\"" + d.stringValue + "\"" : "null";
    case paramtype_color:
      std::snprintf(buf, sizeof buf, "(%g %g %g)", static_cast<double>(d.colorValue.color.r),
                    static_cast<double>(d.colorValue.color.g), static_cast<double>(d.colorValue.color.b));
      return buf;
    default: return "?";
  }
}

// The descriptor's declarations, in order, against the rows; no hints anywhere.
inline void expectTable(const NyraPluginDesc* desc, const char* type, const std::vector<Row>& rows) {
  ASSERT_NE(desc, nullptr) << type;
  ASSERT_NE(desc->paramListDesc, nullptr);
  const NyraParameterListDesc& list = *desc->paramListDesc;
  // Stops here on a different count, so the loop indexes both lists within range.
  ASSERT_EQ(list.getParamCount(), static_cast<int>(rows.size())) << type;
  for (size_t i = 0; i < rows.size(); i++) {
    const NyraParamDecl& d = list.getParamDecl(static_cast<int>(i));
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(type) + "." + r.name);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.type, r.type);
    EXPECT_EQ(d.count, r.count);
    // For kinds without a text form this compares "?" with "?", so their defaults are not checked.
    EXPECT_EQ(defaultText(d), r.value);
    EXPECT_EQ(d.hasDescription, r.description != nullptr);
    if (r.description) {
      EXPECT_EQ(d.description, r.description);
    }
    EXPECT_FALSE(d.hasHints);
  }
}

// The type's declarations in the library, as above.
inline void expectTable(const LoadedLibrary& lib, const char* type, const std::vector<Row>& rows) {
  // An unknown type arrives as a null descriptor and fails the first assertion, which prints the
  // type.
  expectTable(lib.descriptor(type), type, rows);
}

// Short kinds that keep Row tables narrow. Defaults of kinds X and T are written "?", as
// defaultText has no case for them.
inline constexpr int I = paramtype_int, F = paramtype_float, B = paramtype_bool, S = paramtype_string,
                     C = paramtype_color, X = paramtype_transform, T = paramtype_texture;

}  // namespace plugin_testing
