// What a plug-in library is made of: its parameter table, the descriptor of each plug-in type,
// the library descriptor and the one export getLibDesc.
//
// A single-type library reads top to bottom:
//
//   #include "plugins/framework/plugin_library.h"
//
//   namespace nyra_Example {
//   using namespace NUtils;
//
//   class Example : public NyraPlugin {
//   public:
//     static constexpr const char* typeName = "Example";
//     static constexpr PluginID pluginID = 2026010100;
//     static constexpr InterfaceID mainInterface = EXT_NYRA_PLUGIN;
//
//     // Parameter table: declared once, bound to the members named here.
//     static void parameters(ParamTable<Example>& p) {
//       p.addParamInt("count", &Example::count, 8, -1, "How many");
//       p.addParamPlugin("target", nullptr, EXT_NYRA_PLUGIN, -1, "Read with getParam");
//     }
//
//     explicit Example(NyraPluginDesc* desc) : NyraPlugin(desc) { bindParameters(this); }
//
//     int count = 8;
//   };
//
//   }  // namespace nyra_Example
//
//   NYRA_PLUGIN_LIBRARY(nyra_Example::Example, "What the library is for")
//
// A base class that several types share writes its rows in a template over the table,
// template <class T> static void baseParameters(ParamTable<T>& p), naming its own members
// (&Base::member); each type's parameters() calls it where the base's rows belong.
//
// A library of several types ends with one NYRA_LISTED_PLUGIN line per type, in the order their
// descriptors are built, and one NYRA_PLUGIN_LIST_LIBRARY line; enumDescs hands the descriptors
// out in the reverse of that order:
//
//   NYRA_LISTED_PLUGIN(BRDFDiffuseDesc, nyra_BRDFDiffuse::BRDFDiffuse)
//   NYRA_LISTED_PLUGIN(BRDFDiffuse_forSSSDesc, nyra_BRDFDiffuse::BRDFDiffuse_forSSS)
//   NYRA_PLUGIN_LIST_LIBRARY("BRDFDiffuse", "Diffuse BRDFs for regular and sss materials")
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "plugins/framework/render_settings_plugin.h"
#include "sdk/interfaces/nyra_plugin.h"

namespace NUtils {

// A plug-in type's parameter table, run twice: once to declare the parameters in the type's
// descriptor, and once per instance to bind the named members. Each addParam form takes the
// arguments of the core's declaration of the same name with the member (or nullptr for a
// parameter that is read with getParam) after the name.
template <class T>
class ParamTable {
public:
  explicit ParamTable(NyraParameterListDesc* desc) : desc(desc) {}
  ParamTable(T* plugin, NyraParameterList* list) : plugin(plugin), list(list) {}

  bool declaring() const { return desc != nullptr; }

  template <class M>
  ParamTable& addParam(const char* name, M member, int type, int count = -1, const char* d = nullptr,
                       const char* hints = nullptr) {
    if (desc) desc->addParam(name, type, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamBool(const char* name, M member, bool value, int count = -1, const char* d = nullptr,
                           const char* hints = nullptr) {
    if (desc) desc->addParamBool(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamInt(const char* name, M member, int value, int count = -1, const char* d = nullptr,
                          const char* hints = nullptr) {
    if (desc) desc->addParamInt(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamFloat(const char* name, M member, float value, int count = -1, const char* d = nullptr,
                            const char* hints = nullptr) {
    if (desc) desc->addParamFloat(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamDouble(const char* name, M member, double value, int count = -1, const char* d = nullptr,
                             const char* hints = nullptr) {
    if (desc) desc->addParamDouble(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamColor(const char* name, M member, const Color& value, int count = -1,
                            const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamColor(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamAColor(const char* name, M member, const AColor& value, int count = -1,
                             const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamAColor(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamVector(const char* name, M member, const Vector& value, int count = -1,
                             const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamVector(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamMatrix(const char* name, M member, const Matrix& value, int count = -1,
                             const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamMatrix(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTransform(const char* name, M member, const Transform& value, int count = -1,
                                const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTransform(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTransform(const char* name, M member, int flags, const Transform& value, int count = -1,
                                const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTransform(name, flags, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamString(const char* name, M member, const char* value, int count = -1,
                             const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamString(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTexture(const char* name, M member, int count = -1, const char* d = nullptr,
                              const char* hints = nullptr) {
    if (desc) desc->addParamTexture(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTexture(const char* name, M member, const AColor& value, int count = -1,
                              const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTexture(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureFloat(const char* name, M member, int count = -1, const char* d = nullptr,
                                   const char* hints = nullptr) {
    if (desc) desc->addParamTextureFloat(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureFloat(const char* name, M member, float value, int count = -1,
                                   const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTextureFloat(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureInt(const char* name, M member, int count = -1, const char* d = nullptr,
                                 const char* hints = nullptr) {
    if (desc) desc->addParamTextureInt(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureInt(const char* name, M member, int value, int count, const char* d,
                                 const char* hints = nullptr) {
    if (desc) desc->addParamTextureInt(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureVector(const char* name, M member, int count = -1, const char* d = nullptr,
                                    const char* hints = nullptr) {
    if (desc) desc->addParamTextureVector(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureVector(const char* name, M member, const Vector& value, int count = -1,
                                    const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTextureVector(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureMatrix(const char* name, M member, int count = -1, const char* d = nullptr,
                                    const char* hints = nullptr) {
    if (desc) desc->addParamTextureMatrix(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureTransform(const char* name, M member, int count = -1, const char* d = nullptr,
                                       const char* hints = nullptr) {
    if (desc) desc->addParamTextureTransform(name, count, d, hints);
    bind(name, member);
    return *this;
  }
  template <class M>
  ParamTable& addParamTextureTransform(const char* name, M member, const Transform& value, int count = -1,
                                       const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamTextureTransform(name, value, count, d, hints);
    bind(name, member);
    return *this;
  }
  // member: a PluginBase* (single reference) or a NyraPluginList (count 0), or nullptr.
  template <class M>
  ParamTable& addParamPlugin(const char* name, M member, InterfaceID interfaceID, int count = -1,
                             const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addParamPlugin(name, interfaceID, count, d, hints);
    bind(name, member);
    return *this;
  }

  // Output parameters: the member is the sub-object that answers the output's texture interface.
  template <class M>
  ParamTable& addOutputParamTexture(const char* name, M output, const char* d = nullptr, const char* hints = nullptr) {
    if (desc) desc->addOutputParamTexture(name, d, hints);
    bindOutput(name, output);
    return *this;
  }
  template <class M>
  ParamTable& addOutputParamTextureFloat(const char* name, M output, const char* d = nullptr,
                                         const char* hints = nullptr) {
    if (desc) desc->addOutputParamTextureFloat(name, d, hints);
    bindOutput(name, output);
    return *this;
  }
  template <class M>
  ParamTable& addOutputParamTextureInt(const char* name, M output, const char* d = nullptr,
                                       const char* hints = nullptr) {
    if (desc) desc->addOutputParamTextureInt(name, d, hints);
    bindOutput(name, output);
    return *this;
  }
  template <class M>
  ParamTable& addOutputParamTextureVector(const char* name, M output, const char* d = nullptr,
                                          const char* hints = nullptr) {
    if (desc) desc->addOutputParamTextureVector(name, d, hints);
    bindOutput(name, output);
    return *this;
  }
  template <class M>
  ParamTable& addOutputParamTextureMatrix(const char* name, M output, const char* d = nullptr,
                                          const char* hints = nullptr) {
    if (desc) desc->addOutputParamTextureMatrix(name, d, hints);
    bindOutput(name, output);
    return *this;
  }
  template <class M>
  ParamTable& addOutputParamTextureTransform(const char* name, M output, const char* d = nullptr,
                                             const char* hints = nullptr) {
    if (desc) desc->addOutputParamTextureTransform(name, d, hints);
    bindOutput(name, output);
    return *this;
  }

private:
  void bind(const char*, std::nullptr_t) {}
  template <class V, class C>
  void bind(const char* name, V C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the member belongs to another class");
    if (list && member) list->setParamCache(name, &(static_cast<C*>(plugin)->*member));
  }
  void bindOutput(const char*, std::nullptr_t) {}
  template <class V, class C>
  void bindOutput(const char* name, V C::*output) {
    static_assert(std::is_base_of_v<C, T>, "the member belongs to another class");
    static_assert(std::is_base_of_v<PluginInterface, V>, "an output is a texture interface sub-object");
    if (list && output) list->setOutputParamCache(name, &(static_cast<C*>(plugin)->*output));
  }

  NyraParameterListDesc* desc = nullptr;
  T* plugin = nullptr;
  NyraParameterList* list = nullptr;
};

// Binds the members that T's parameter table names, in table order. Call it from T's
// constructor once the members have their initial values.
template <class T>
void bindParameters(T* plugin) {
  ParamTable<T> table(plugin, plugin->getParameterList());
  T::parameters(table);
}

// Fills a parameter-list descriptor from T's parameter table.
template <class T>
void declareParameters(NyraParameterListDesc& desc) {
  ParamTable<T> table(&desc);
  T::parameters(table);
}

// Set when building one of the library's static descriptors failed; getLibDesc then has no
// library descriptor to give, so the loader refuses and unloads the library. Nothing is thrown
// out of the library's static construction, which would end the process inside dlopen.
extern bool pluginLibraryFailed;

template <class T>
void declareParametersOfLibrary(NyraParameterListDesc& desc) {
  try {
    declareParameters<T>(desc);
  } catch (...) {
    pluginLibraryFailed = true;
  }
}

// The descriptor of a library's one plug-in type T. T provides the constants typeName,
// pluginID and mainInterface and a constructor taking the descriptor.
template <class T>
class UserPluginDesc : public NyraPluginDesc {
public:
  explicit UserPluginDesc(NyraParameterListDesc* params) : NyraPluginDesc(params) {}

  PluginID getPluginID() override { return T::pluginID; }
  Plugin* newPlugin(NyraPluginHost*) override { return new (std::nothrow) T(this); }
  void deletePlugin(Plugin* plugin) override { delete plugin; }
  bool supportsInterface(InterfaceID id) override { return id == EXT_NYRA_PLUGIN || id == T::mainInterface; }
  const char* getName() override { return T::typeName; }
};

// Single-descriptor library: its name is the type name of its one descriptor.
class SingleLibDesc : public PluginLibDesc {
public:
  SingleLibDesc(PluginDesc* desc, const char* description) : desc(desc), description(description) {}
  const char* getName() override { return desc->getName(); }
  const char* getDescription() override { return description; }
  int enumDescs(EnumPluginDescCallback* callback) override {
    if (callback) callback->enumDesc(desc);
    return 1;
  }

private:
  PluginDesc* desc;
  const char* description;
};

// List-form library: every listed descriptor pushes itself at the head of the library's list
// when it is built, so the list holds them newest first.
struct PluginDescNode {
  PluginDesc* desc;
  PluginDescNode* next;
};

namespace PluginDescList {
extern int descCount;
extern PluginDescNode* descList;
// Pushes a descriptor at the head; throws when the node cannot be allocated.
void push(PluginDesc* desc);
}  // namespace PluginDescList

class ListLibDesc : public PluginLibDesc {
public:
  ListLibDesc(const char* name, const char* description) : name(name), description(description) {}
  ~ListLibDesc() override;
  const char* getName() override { return name; }
  const char* getDescription() override { return description; }
  int enumDescs(EnumPluginDescCallback* callback) override;

private:
  const char* name;
  const char* description;
};

// The named descriptor of one type T of a list-form library; it owns the type's parameter
// declarations.
template <class T>
class ListedPluginDesc : public UserPluginDesc<T> {
public:
  ListedPluginDesc() : UserPluginDesc<T>(nullptr) {
    try {
      declareParameters<T>(params);
      this->paramListDesc = &params;
      PluginDescList::push(this);
    } catch (...) {
      pluginLibraryFailed = true;
    }
  }

private:
  NyraParameterListDesc params;
};

}  // namespace NUtils

// The export of a plug-in library. The statics of one file are built in the order they are
// written and destroyed in reverse: parameter declarations, descriptor, library descriptor.
#define NYRA_PLUGIN_LIBRARY(Type, description)                                           \
  namespace {                                                                             \
  struct NyraLibraryParams : NUtils::NyraParameterListDesc {                              \
    NyraLibraryParams() { NUtils::declareParametersOfLibrary<Type>(*this); }               \
  } nyraLibraryParams;                                                                    \
  NUtils::UserPluginDesc<Type> nyraPluginDesc(&nyraLibraryParams);                        \
  NUtils::SingleLibDesc nyraLibDesc(&nyraPluginDesc, description);                        \
  }                                                                                       \
  extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() {          \
    return NUtils::pluginLibraryFailed ? nullptr : &nyraLibDesc;                          \
  }

// One type of a list-form library: its named descriptor (for example BRDFDiffuseDesc).
#define NYRA_LISTED_PLUGIN(DescName, Type) \
  namespace {                              \
  NUtils::ListedPluginDesc<Type> DescName; \
  }

#define NYRA_PLUGIN_LIST_LIBRARY(name, description)     \
  namespace {                                           \
  NUtils::ListLibDesc nyraLibDesc(name, description);   \
  }                                                     \
  extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() { \
    return NUtils::pluginLibraryFailed ? nullptr : &nyraLibDesc;                  \
  }
