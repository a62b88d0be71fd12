// Plug-in parameters as the core sees them: the parameter interface that every parameter value
// answers, the settable interface, the per-type declaration list (NyraParameterListDesc), the
// per-instance parameter list (NyraParameterList) and the plug-in list value.
#pragma once

#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/interfaces/textures.h"
#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/reflists.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"
#include "sdk/params/charstring.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/utils/refcount.h"

namespace NUtils {

class NyraPluginHost;

enum NyraParameterType {
  paramtype_int = 0,
  paramtype_float = 1,
  paramtype_double = 2,
  paramtype_bool = 3,
  paramtype_vector = 4,
  paramtype_color = 5,
  paramtype_acolor = 6,
  paramtype_matrix = 7,
  paramtype_transform = 8,
  paramtype_string = 9,
  paramtype_object = 10,
  paramtype_texture = 11,
  paramtype_list = 12,
  paramtype_texture_float = 13,
  paramtype_texture_int = 14,
  paramtype_texture_vector = 15,
  paramtype_texture_matrix = 16,
  paramtype_texture_transform = 17,
  paramtype_output_texture = 1000,
  paramtype_output_texture_float = 1001,
  paramtype_output_texture_int = 1002,
  paramtype_output_texture_vector = 1003,
  paramtype_output_texture_matrix = 1004,
  paramtype_output_texture_transform = 1005,
  paramtype_unspecified = 10000,
};

// A parameter value: a single value (count -1) or a list, read by index and time.
class NyraPluginParameter : public PluginBase {
public:
  virtual const char* getName() = 0;
  virtual int getCount(double /*time*/) { return -1; }
  virtual int openList(int /*index*/) { return 0; }
  virtual void closeList(int /*index*/) {}
  virtual int getInt(int /*index*/, double /*time*/) { return 0; }
  virtual float getFloat(int /*index*/, double /*time*/) { return 0.0f; }
  virtual double getDouble(int /*index*/, double /*time*/) { return 0.0; }
  virtual int getBool(int /*index*/, double /*time*/) { return 0; }
  virtual Vector getVector(int /*index*/, double /*time*/) { return Vector(0.0f, 0.0f, 0.0f); }
  virtual Color getColor(int /*index*/, double /*time*/) { return Color(0.0f, 0.0f, 0.0f); }
  virtual AColor getAColor(int /*index*/, double /*time*/) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
  virtual Matrix getMatrix(int /*index*/, double /*time*/) { return Matrix(0); }
  virtual TraceTransform getTransform(int /*index*/, double /*time*/) {
    TraceTransform t;
    t.m.makeZero();
    t.spare = 0.0f;
    t.offs = TracePoint(0.0, 0.0, 0.0);
    return t;
  }
  virtual const char* getString(int /*index*/, double /*time*/) { return nullptr; }
  // The plug-in at the index; when output is given the entry's output name is stored through it.
  virtual PluginBase* getObject(int /*index*/, double /*time*/, const char** /*output*/ = nullptr) { return nullptr; }
  virtual IntRefList getIntList(double /*time*/) { return IntRefList(); }
  virtual FloatRefList getFloatList(double /*time*/) { return FloatRefList(); }
  virtual VectorRefList getVectorList(double /*time*/) { return VectorRefList(); }
  virtual ColorRefList getColorList(double /*time*/) { return ColorRefList(); }
  virtual int getType(int /*index*/, double /*time*/) { return paramtype_unspecified; }
  virtual void emptyHook() {}
};

constexpr InterfaceID EXT_SETTABLE_PARAM = 0xBABADED3;

// The interface through which the core and plug-ins write a parameter's elements.
class NyraSettableParamInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_SETTABLE_PARAM; }
  const char* getInterfaceName() override { return "EXT_SETTABLE_PARAM"; }
  virtual void setInt(int, int /*index*/, double /*time*/) {}
  virtual void setFloat(float, int, double) {}
  virtual void setDouble(double, int, double) {}
  virtual void setBool(int, int, double) {}
  virtual void setColor(const Color&, int, double) {}
  virtual void setAColor(const AColor&, int, double) {}
  virtual void setString(const char*, int, double) {}
  virtual void setUserObject(PluginBase*, int, double) {}
  virtual void setVector(const Vector&, int, double) {}
  virtual void setMatrix(const Matrix&, int, double) {}
  virtual void setTransform(const Transform&, int, double) {}
  virtual void setReserved1() {}
  virtual void setReserved2() {}
  virtual void setReserved3() {}
  virtual void setReserved4() {}
};

// Callback of NyraParameterList::enumParams: one call per parameter, non-zero to go on.
class EnumParamsCallback {
public:
  virtual ~EnumParamsCallback() {}
  virtual int enumParam(NyraPluginParameter* /*param*/) { return 0; }
  virtual int enumParamAt(NyraPluginParameter* /*param*/, int /*index*/) { return -1; }
};

// A list-of-plug-ins value that a plug-in keeps as a member and binds with setParamCache.
class NYRA_API NyraPluginList {
public:
  NyraPluginList();
  ~NyraPluginList();
  NyraPluginList(const NyraPluginList& other);
  NyraPluginList& operator=(const NyraPluginList& other);

  int count() const { return static_cast<int>(plugins.size()); }
  // The plug-in at the index (possibly null); null for an index outside the list.
  PluginBase* operator[](int index) const;
  void clear();
  void append(PluginBase* plugin);

private:
  std::vector<PluginBase*> plugins;
};

// One declared parameter of a plug-in type. Values of the kinds that carry a default keep it
// in the matching field.
struct NyraParamDecl {
  std::string name;
  int type = paramtype_unspecified;
  int count = -1;
  bool hasDescription = false, hasHints = false;
  std::string description, hints;
  // Plug-in parameters: the interface the referenced plug-in must answer (0 for any).
  InterfaceID interfaceID = 0;
  // Transform parameters: the integer that precedes the default in one declaration form.
  int transformFlags = 0;
  bool hasDefault = false;
  int intValue = 0;
  float floatValue = 0.0f;
  double doubleValue = 0.0;
  AColor colorValue = AColor(0.0f, 0.0f, 0.0f, 0.0f);
  Vector vectorValue = Vector(0.0f, 0.0f, 0.0f);
  Matrix matrixValue = Matrix(0);
  TraceTransform transformValue;
  std::string stringValue;
  bool hasStringValue = false;

  bool isOutput() const { return type >= paramtype_output_texture && type <= paramtype_output_texture_transform; }
};

class NyraParameterList;

// The declarations of one plug-in type, in declaration order. One static object per type,
// filled by one addParam call per parameter. The int results are the declaration's index, or
// -1 when the name is null or already declared.
class NYRA_API NyraParameterListDesc {
public:
  NyraParameterListDesc();
  ~NyraParameterListDesc();
  NyraParameterListDesc(const NyraParameterListDesc&) = delete;
  NyraParameterListDesc& operator=(const NyraParameterListDesc&) = delete;

  // A parameter of any type code, without a default.
  int addParam(const char* name, int type, int count = -1, const char* description = nullptr,
               const char* hints = nullptr);
  int addParamBool(const char* name, bool value, int count = -1, const char* description = nullptr,
                   const char* hints = nullptr);
  int addParamInt(const char* name, int value, int count = -1, const char* description = nullptr,
                  const char* hints = nullptr);
  int addParamFloat(const char* name, float value, int count = -1, const char* description = nullptr,
                    const char* hints = nullptr);
  int addParamDouble(const char* name, double value, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  int addParamColor(const char* name, const Color& value, int count = -1, const char* description = nullptr,
                    const char* hints = nullptr);
  int addParamAColor(const char* name, const AColor& value, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  int addParamVector(const char* name, const Vector& value, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  int addParamMatrix(const char* name, const Matrix& value, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  int addParamTransform(const char* name, const Transform& value, int count = -1,
                        const char* description = nullptr, const char* hints = nullptr);
  int addParamTransform(const char* name, int flags, const Transform& value, int count = -1,
                        const char* description = nullptr, const char* hints = nullptr);
  int addParamString(const char* name, const char* value, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  // A colour that may be given as a texture plug-in; without a default it binds null when unset.
  int addParamTexture(const char* name, int count = -1, const char* description = nullptr,
                      const char* hints = nullptr);
  int addParamTexture(const char* name, const AColor& value, int count = -1, const char* description = nullptr,
                      const char* hints = nullptr);
  int addParamTextureFloat(const char* name, int count = -1, const char* description = nullptr,
                           const char* hints = nullptr);
  int addParamTextureFloat(const char* name, float value, int count = -1, const char* description = nullptr,
                           const char* hints = nullptr);
  int addParamTextureInt(const char* name, int count = -1, const char* description = nullptr,
                         const char* hints = nullptr);
  int addParamTextureInt(const char* name, int value, int count, const char* description = nullptr,
                         const char* hints = nullptr);
  int addParamTextureVector(const char* name, int count = -1, const char* description = nullptr,
                            const char* hints = nullptr);
  int addParamTextureVector(const char* name, const Vector& value, int count = -1,
                            const char* description = nullptr, const char* hints = nullptr);
  int addParamTextureMatrix(const char* name, int count = -1, const char* description = nullptr,
                            const char* hints = nullptr);
  int addParamTextureTransform(const char* name, int count = -1, const char* description = nullptr,
                               const char* hints = nullptr);
  int addParamTextureTransform(const char* name, const Transform& value, int count = -1,
                               const char* description = nullptr, const char* hints = nullptr);
  // Another plug-in instance (count 0: a list of them) that should answer the interface id.
  int addParamPlugin(const char* name, InterfaceID interfaceID, int count = -1, const char* description = nullptr,
                     const char* hints = nullptr);
  // Results that the plug-in publishes as texture objects of its own.
  int addOutputParamTexture(const char* name, const char* description = nullptr, const char* hints = nullptr);
  int addOutputParamTextureFloat(const char* name, const char* description = nullptr, const char* hints = nullptr);
  int addOutputParamTextureInt(const char* name, const char* description = nullptr, const char* hints = nullptr);
  int addOutputParamTextureVector(const char* name, const char* description = nullptr, const char* hints = nullptr);
  int addOutputParamTextureMatrix(const char* name, const char* description = nullptr, const char* hints = nullptr);
  int addOutputParamTextureTransform(const char* name, const char* description = nullptr,
                                     const char* hints = nullptr);

  int getParamCount() const { return static_cast<int>(decls.size()); }
  const NyraParamDecl& getParamDecl(int index) const { return decls[static_cast<size_t>(index)]; }
  // The index of the declaration with that name (exact, case-sensitive), or -1.
  int findParam(const char* name) const;

  // Hands the declarations of the descriptor's type to the host; nothing for a null host.
  void registerParameters(NyraPluginHost* host, PluginDesc* desc);
  // A parameter list for one instance; given back with deleteParameterList.
  NyraParameterList* newParameterList();
  void deleteParameterList(NyraParameterList* list);

private:
  int add(NyraParamDecl&& decl, const char* name, const char* description, const char* hints);
  std::vector<NyraParamDecl> decls;
};

// The parameter values and member bindings of one plug-in instance.
class NyraParameterList {
public:
  virtual ~NyraParameterList() {}
  virtual NyraParameterListDesc* getDesc() = 0;

  // Binds a declared parameter to a member that cacheParams keeps up to date; 1, or 0 when the
  // name is not declared or its kind does not fit the member.
  virtual int setParamCache(const char* name, int* member) = 0;
  virtual int setParamCache(const char* name, bool* member) = 0;
  virtual int setParamCache(const char* name, float* member) = 0;
  virtual int setParamCache(const char* name, double* member) = 0;
  virtual int setParamCache(const char* name, Color* member) = 0;
  virtual int setParamCache(const char* name, AColor* member) = 0;
  virtual int setParamCache(const char* name, Vector* member) = 0;
  virtual int setParamCache(const char* name, Matrix* member) = 0;
  virtual int setParamCache(const char* name, Transform* member) = 0;
  virtual int setParamCache(const char* name, TraceTransform* member) = 0;
  virtual int setParamCache(const char* name, CharString* member) = 0;
  virtual int setParamCache(const char* name, TextureInterface** member) = 0;
  virtual int setParamCache(const char* name, TextureFloatInterface** member) = 0;
  virtual int setParamCache(const char* name, TextureIntInterface** member) = 0;
  virtual int setParamCache(const char* name, TextureVectorInterface** member) = 0;
  virtual int setParamCache(const char* name, TextureMatrixInterface** member) = 0;
  virtual int setParamCache(const char* name, TextureTransformInterface** member) = 0;
  virtual int setParamCache(const char* name, PluginBase** member) = 0;
  virtual int setParamCache(const char* name, NyraPluginList* member) = 0;

  // Publishes an output parameter: a reference to it resolves to this interface.
  virtual int setOutputParamCache(const char* name, PluginInterface* output) = 0;
  virtual PluginInterface* getOutputParam(const char* name) = 0;

  // Writes into every bound member the value of its parameter at the time and point; a
  // parameter that was never set gives its declared default.
  virtual void cacheParams(double time, const TracePoint& point) = 0;
  // The parameter object last set under the name, or null when none was set.
  virtual NyraPluginParameter* getParam(const char* name) = 0;
  // Keeps the parameter object under its name (not owned); 1, or 0 for a null parameter or an
  // undeclared name.
  virtual int setParameter(NyraPluginParameter* param) = 0;
  // Visits the declared parameters in declaration order with the object set for each (null
  // when unset); stops at the first callback answer of 0 and returns that answer, else 1.
  virtual int enumParams(EnumParamsCallback* callback) = 0;
};

}  // namespace NUtils
