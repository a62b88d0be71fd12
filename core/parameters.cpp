/*
 * Declares a plug-in's parameters and copies their current values into the plug-in's own member
 * variables. A description collects named declarations with their defaults, and a parameter list
 * made from it holds one slot per declaration for the parameter object that supplies the value.
 * The plug-in binds members by name, the engine fills slots, and cacheParams then writes each
 * bound member from its slot, or from the declared default while the slot is empty. Texture
 * members can also receive a plain value, wrapped in a constant texture that the binding owns.
 * Declarations must be complete before a list is created, because the list sizes its slots once.
 */
#include "sdk/interfaces/parameters.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/plugin_host.h"

namespace NUtils {

// ---------------------------------------------------------------------------------------------
// NyraPluginList

NyraPluginList::NyraPluginList() = default;
NyraPluginList::~NyraPluginList() = default;
NyraPluginList::NyraPluginList(const NyraPluginList& other) = default;
NyraPluginList& NyraPluginList::operator=(const NyraPluginList& other) = default;

// Null can mean an index out of range or an element that is itself null, so loops should end on
// count() and not on the first null.
PluginBase* NyraPluginList::operator[](int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return plugins[static_cast<size_t>(index)];
}

void NyraPluginList::clear() { plugins.clear(); }

// Null is accepted and takes up a position, which keeps later elements at their own index.
void NyraPluginList::append(PluginBase* plugin) { plugins.push_back(plugin); }

// ---------------------------------------------------------------------------------------------
// NyraParameterListDesc

NyraParameterListDesc::NyraParameterListDesc() = default;
NyraParameterListDesc::~NyraParameterListDesc() = default;

// Linear search by name. The index it returns is also the index into a parameter list's slots and
// outputs, and -1 stands for a null or unknown name.
int NyraParameterListDesc::findParam(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < decls.size(); i++) {
    if (decls[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// All the addParam variants end here. Returns the index of the new declaration, so the third one
// added gets 2, or -1 without adding anything when the name is null or already taken. Rejecting
// duplicates is what makes a lookup by name unambiguous.
int NyraParameterListDesc::add(NyraParamDecl&& decl, const char* name, const char* description,
                               const char* hints) {
  if (!name || findParam(name) >= 0) return -1;
  decl.name = name;
  // The flag keeps a null description distinct from an empty one, which the string alone could not
  // do. Hints are treated the same way.
  decl.hasDescription = description != nullptr;
  if (description) decl.description = description;
  decl.hasHints = hints != nullptr;
  if (hints) decl.hints = hints;
  decls.push_back(std::move(decl));
  return static_cast<int>(decls.size()) - 1;
}

namespace {

// Common start of every declaration. The transform is set to identity with a zero offset here, so
// a transform member bound to a parameter without a default still receives a defined value.
// Callers that have a default set hasDefault themselves.
NyraParamDecl makeDecl(int type, int count) {
  NyraParamDecl decl;
  decl.type = type;
  decl.count = count;
  decl.transformValue.m.makeIdentity();
  decl.transformValue.spare = 0.0f;
  decl.transformValue.offs = TracePoint(0.0, 0.0, 0.0);
  return decl;
}

// Numeric defaults are kept in every numeric field, so a member of another numeric kind bound
// to the parameter receives the same value.
NyraParamDecl numericDecl(int type, int count, double value) {
  NyraParamDecl decl = makeDecl(type, count);
  decl.hasDefault = true;
  // The int field drops the fraction toward zero: a default of 2.7 is kept as 2 here and as 2.7 in
  // the float and double fields.
  decl.intValue = static_cast<int>(value);
  decl.floatValue = static_cast<float>(value);
  decl.doubleValue = value;
  // A number becomes an opaque grey, so 0.5 gives (0.5, 0.5, 0.5) with alpha 1. That matches what
  // a colour texture binding gets from a float parameter that has been set.
  decl.colorValue = AColor(decl.floatValue, decl.floatValue, decl.floatValue, 1.0f);
  return decl;
}

// Keeps the colour itself and, for float and double members bound to the same parameter, its
// intensity. The double is taken from the float, so both members see the same number.
NyraParamDecl colorDecl(int type, int count, const AColor& value) {
  NyraParamDecl decl = makeDecl(type, count);
  decl.hasDefault = true;
  decl.colorValue = value;
  decl.floatValue = value.color.intensity();
  decl.doubleValue = decl.floatValue;
  return decl;
}

// Fills the matrix field as well as the transform, so a Matrix member bound to this parameter
// receives the matrix part of the default.
NyraParamDecl transformDecl(int type, int count, const Transform& value) {
  NyraParamDecl decl = makeDecl(type, count);
  decl.hasDefault = true;
  decl.transformValue = TraceTransform(value);
  decl.matrixValue = value.m;
  return decl;
}

}  // namespace

// Declares a parameter without a default: until a value is set, a texture member bound to it is
// cached as null.
int NyraParameterListDesc::addParam(const char* name, int type, int count, const char* description,
                                    const char* hints) {
  return add(makeDecl(type, count), name, description, hints);
}

// The flag is stored as 1 or 0 in all numeric fields, so an int or float member bound to the
// parameter reads 1 for true.
int NyraParameterListDesc::addParamBool(const char* name, bool value, int count, const char* description,
                                        const char* hints) {
  return add(numericDecl(paramtype_bool, count, value ? 1.0 : 0.0), name, description, hints);
}

// The value passes through a double on its way to the fields, which holds every 32-bit int
// exactly.
int NyraParameterListDesc::addParamInt(const char* name, int value, int count, const char* description,
                                       const char* hints) {
  return add(numericDecl(paramtype_int, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamFloat(const char* name, float value, int count, const char* description,
                                         const char* hints) {
  return add(numericDecl(paramtype_float, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamDouble(const char* name, double value, int count, const char* description,
                                          const char* hints) {
  return add(numericDecl(paramtype_double, count, value), name, description, hints);
}

// A Color has no alpha of its own, so an AColor member bound to this parameter gets alpha 1.
int NyraParameterListDesc::addParamColor(const char* name, const Color& value, int count,
                                         const char* description, const char* hints) {
  return add(colorDecl(paramtype_color, count, AColor(value, 1.0f)), name, description, hints);
}

// Unlike addParamColor, this keeps the caller's alpha, and an AColor or texture member receives it
// unchanged.
int NyraParameterListDesc::addParamAColor(const char* name, const AColor& value, int count,
                                          const char* description, const char* hints) {
  return add(colorDecl(paramtype_acolor, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamVector(const char* name, const Vector& value, int count,
                                          const char* description, const char* hints) {
  NyraParamDecl decl = makeDecl(paramtype_vector, count);
  decl.hasDefault = true;
  decl.vectorValue = value;
  return add(std::move(decl), name, description, hints);
}

int NyraParameterListDesc::addParamMatrix(const char* name, const Matrix& value, int count,
                                          const char* description, const char* hints) {
  NyraParamDecl decl = makeDecl(paramtype_matrix, count);
  decl.hasDefault = true;
  decl.matrixValue = value;
  // Only the matrix part is replaced; the offset stays at the zero set by makeDecl, so a transform
  // member gets the matrix without a translation.
  decl.transformValue.m = value;
  return add(std::move(decl), name, description, hints);
}

int NyraParameterListDesc::addParamTransform(const char* name, const Transform& value, int count,
                                             const char* description, const char* hints) {
  return add(transformDecl(paramtype_transform, count, value), name, description, hints);
}

// Same default as the overload without flags; the flags are recorded in the declaration and do not
// alter the stored transform.
int NyraParameterListDesc::addParamTransform(const char* name, int flags, const Transform& value, int count,
                                             const char* description, const char* hints) {
  NyraParamDecl decl = transformDecl(paramtype_transform, count, value);
  decl.transformFlags = flags;
  return add(std::move(decl), name, description, hints);
}

int NyraParameterListDesc::addParamString(const char* name, const char* value, int count,
                                          const char* description, const char* hints) {
  NyraParamDecl decl = makeDecl(paramtype_string, count);
  decl.hasDefault = true;
  // A null value still counts as a default, but is remembered as null so that cacheDefault can
  // pass null on instead of an empty string.
  decl.hasStringValue = value != nullptr;
  if (value) decl.stringValue = value;
  return add(std::move(decl), name, description, hints);
}

// Without a default, a bound texture member is null until a parameter is set, so the plug-in has
// to test the pointer before sampling.
int NyraParameterListDesc::addParamTexture(const char* name, int count, const char* description,
                                           const char* hints) {
  return add(makeDecl(paramtype_texture, count), name, description, hints);
}

// With a default, a bound texture member points to a constant texture of this colour while no
// parameter is set, so it is not null in that state.
int NyraParameterListDesc::addParamTexture(const char* name, const AColor& value, int count,
                                           const char* description, const char* hints) {
  return add(colorDecl(paramtype_texture, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamTextureFloat(const char* name, int count, const char* description,
                                                const char* hints) {
  return add(makeDecl(paramtype_texture_float, count), name, description, hints);
}

// The number also fills the colour field, so a TextureInterface member bound to this parameter
// gets a grey constant.
int NyraParameterListDesc::addParamTextureFloat(const char* name, float value, int count,
                                                const char* description, const char* hints) {
  return add(numericDecl(paramtype_texture_float, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamTextureInt(const char* name, int count, const char* description,
                                              const char* hints) {
  return add(makeDecl(paramtype_texture_int, count), name, description, hints);
}

int NyraParameterListDesc::addParamTextureInt(const char* name, int value, int count, const char* description,
                                              const char* hints) {
  return add(numericDecl(paramtype_texture_int, count, value), name, description, hints);
}

int NyraParameterListDesc::addParamTextureVector(const char* name, int count, const char* description,
                                                 const char* hints) {
  return add(makeDecl(paramtype_texture_vector, count), name, description, hints);
}

// Only the vector field receives the default, which is the field a vector texture binding reads
// for its constant.
int NyraParameterListDesc::addParamTextureVector(const char* name, const Vector& value, int count,
                                                 const char* description, const char* hints) {
  NyraParamDecl decl = makeDecl(paramtype_texture_vector, count);
  decl.hasDefault = true;
  decl.vectorValue = value;
  return add(std::move(decl), name, description, hints);
}

int NyraParameterListDesc::addParamTextureMatrix(const char* name, int count, const char* description,
                                                 const char* hints) {
  return add(makeDecl(paramtype_texture_matrix, count), name, description, hints);
}

int NyraParameterListDesc::addParamTextureTransform(const char* name, int count, const char* description,
                                                    const char* hints) {
  return add(makeDecl(paramtype_texture_transform, count), name, description, hints);
}

int NyraParameterListDesc::addParamTextureTransform(const char* name, const Transform& value, int count,
                                                    const char* description, const char* hints) {
  return add(transformDecl(paramtype_texture_transform, count, value), name, description, hints);
}

// The interface id is stored with the declaration and is not checked when a value is cached. There
// is no default object: an unset parameter gives a null pointer or an empty list.
int NyraParameterListDesc::addParamPlugin(const char* name, InterfaceID interfaceID, int count,
                                          const char* description, const char* hints) {
  NyraParamDecl decl = makeDecl(paramtype_object, count);
  decl.interfaceID = interfaceID;
  return add(std::move(decl), name, description, hints);
}

// Declares a name under which the plug-in can publish one of its own interfaces through
// setOutputParamCache. Other plug-ins reach it when their reference names this output, see
// resolveInterface. The output variants below differ only in the type they declare.
int NyraParameterListDesc::addOutputParamTexture(const char* name, const char* description, const char* hints) {
  return add(makeDecl(paramtype_output_texture, -1), name, description, hints);
}

int NyraParameterListDesc::addOutputParamTextureFloat(const char* name, const char* description,
                                                      const char* hints) {
  return add(makeDecl(paramtype_output_texture_float, -1), name, description, hints);
}

int NyraParameterListDesc::addOutputParamTextureInt(const char* name, const char* description,
                                                    const char* hints) {
  return add(makeDecl(paramtype_output_texture_int, -1), name, description, hints);
}

int NyraParameterListDesc::addOutputParamTextureVector(const char* name, const char* description,
                                                       const char* hints) {
  return add(makeDecl(paramtype_output_texture_vector, -1), name, description, hints);
}

int NyraParameterListDesc::addOutputParamTextureMatrix(const char* name, const char* description,
                                                       const char* hints) {
  return add(makeDecl(paramtype_output_texture_matrix, -1), name, description, hints);
}

int NyraParameterListDesc::addOutputParamTextureTransform(const char* name, const char* description,
                                                          const char* hints) {
  return add(makeDecl(paramtype_output_texture_transform, -1), name, description, hints);
}

// Does nothing without a host. The host is handed this object itself, not a copy made here.
void NyraParameterListDesc::registerParameters(NyraPluginHost* host, PluginDesc* desc) {
  if (host) host->registerParameters(desc, this);
}

// ---------------------------------------------------------------------------------------------
// Constant textures: what a texture binding receives for a plain value.

namespace {

// Returns the same colour for every context. The binding that owns the object rewrites value on
// each cacheParams call, so caching must not overlap with sampling. There is no plug-in behind it,
// hence the null getPlugin, and both bounds equal the value.
class ConstTexture : public TextureInterface {
public:
  AColor value = AColor(0.0f, 0.0f, 0.0f, 1.0f);
  PluginBase* getPlugin() override { return nullptr; }
  AColor getTexColor(const NyraContext&) override { return value; }
  void getTexColorBounds(AColor& low, AColor& high) override { low = high = value; }
};

class ConstTextureFloat : public TextureFloatInterface {
public:
  float value = 0.0f;
  PluginBase* getPlugin() override { return nullptr; }
  float getTexFloat(const NyraContext&) override { return value; }
  void getTexFloatBounds(float& low, float& high) override { low = high = value; }
};

// Holds a whole number; a float parameter of 2.7 reaches it through readInt as 2.
class ConstTextureInt : public TextureIntInterface {
public:
  int value = 0;
  PluginBase* getPlugin() override { return nullptr; }
  int getTexInt(const NyraContext&) override { return value; }
};

class ConstTextureVector : public TextureVectorInterface {
public:
  Vector value = Vector(0.0f, 0.0f, 0.0f);
  PluginBase* getPlugin() override { return nullptr; }
  Vector getTexVector(const NyraContext&) override { return value; }
  void getTexVectorBounds(Vector& low, Vector& high) override { low = high = value; }
};

class ConstTextureMatrix : public TextureMatrixInterface {
public:
  Matrix value = Matrix(1);
  PluginBase* getPlugin() override { return nullptr; }
  Matrix getTexMatrix(const NyraContext&) override { return value; }
};

// The value is a Transform, so the TraceTransform of a declaration or parameter is converted once
// when cached and not on every sample.
class ConstTextureTransform : public TextureTransformInterface {
public:
  Transform value = Transform(Matrix(1), Vector(0.0f, 0.0f, 0.0f));
  PluginBase* getPlugin() override { return nullptr; }
  Transform getTexTransform(const NyraContext&) override { return value; }
};

// The C++ type of the bound member, which is separate from the declared parameter type: a Float
// member may be bound to an int parameter, and the read functions convert. Each kind needs a case
// in both cacheFromParameter and cacheDefault, and a texture kind also needs its constant created
// in bind.
enum class MemberKind {
  Int,
  Bool,
  Float,
  Double,
  Color,
  AColor,
  Vector,
  Matrix,
  Transform,
  TraceTransform,
  String,
  Texture,
  TextureFloat,
  TextureInt,
  TextureVector,
  TextureMatrix,
  TextureTransform,
  Plugin,
  PluginList,
};

// Ties one plug-in member to one declaration. The member is not owned and must stay alive for as
// long as cacheParams may run. The constant lives on the heap, so its address stays valid when the
// vector of bindings grows and moves its elements; plug-in members may point to it.
struct Binding {
  // Index into the description's declarations, and so also into the list's value slots.
  int decl;
  MemberKind kind;
  // Untyped address; kind alone tells which type it may be cast back to.
  void* member;
  std::unique_ptr<PluginInterface> constant;  // the constant texture of a texture binding
};

// Tells which parameter types can be wrapped in a constant texture. Strings, objects and texture
// types are excluded, so a texture member whose parameter of such a type yields no interface
// becomes null.
bool isPlainValueType(int type) {
  switch (type) {
    case paramtype_int:
    case paramtype_float:
    case paramtype_double:
    case paramtype_bool:
    case paramtype_vector:
    case paramtype_color:
    case paramtype_acolor:
    case paramtype_matrix:
    case paramtype_transform:
      return true;
    default:
      return false;
  }
}

// Asks the parameter through the getter that fits its own type and converts afterwards. Fractions
// are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Types not listed fall through to getInt.
int readInt(NyraPluginParameter* p, int type, double time) {
  switch (type) {
    case paramtype_bool: return p->getBool(0, time) ? 1 : 0;
    case paramtype_float:
    case paramtype_texture_float: return static_cast<int>(p->getFloat(0, time));
    case paramtype_double: return static_cast<int>(p->getDouble(0, time));
    default: return p->getInt(0, time);
  }
}

// Integer kinds are read as int and then widened, doubles are narrowed; everything else, colours
// included, goes to getFloat.
float readFloat(NyraPluginParameter* p, int type, double time) {
  switch (type) {
    case paramtype_int:
    case paramtype_bool:
    case paramtype_texture_int: return static_cast<float>(p->getInt(0, time));
    case paramtype_double: return static_cast<float>(p->getDouble(0, time));
    default: return p->getFloat(0, time);
  }
}

double readDouble(NyraPluginParameter* p, int type, double time) {
  switch (type) {
    case paramtype_int:
    case paramtype_bool:
    case paramtype_texture_int: return p->getInt(0, time);
    case paramtype_float:
    case paramtype_texture_float: return p->getFloat(0, time);
    default: return p->getDouble(0, time);
  }
}

// The interface of that id that a parameter's element refers to: a plug-in's own interface, a
// plug-in's published output when the reference names one, or the parameter object itself
// when it is a texture.
PluginInterface* resolveInterface(NyraPluginParameter* p, double time, InterfaceID id) {
  const char* output = nullptr;
  PluginBase* object = p->getObject(0, time, &output);
  if (object) {
    // A named output is used only when the plug-in offers the Nyra interface, has published
    // something under that name, and the published interface has the requested id. If one of these
    // fails, the plug-in's own interface of that id is tried instead.
    if (output && *output) {
      auto* nyra = static_cast<NyraPluginInterface*>(object->newInterface(EXT_NYRA_PLUGIN));
      NyraParameterList* list = nyra ? nyra->getParameterList() : nullptr;
      PluginInterface* published = list ? list->getOutputParam(output) : nullptr;
      if (published && published->getInterfaceID() == id) return published;
    }
    return object->newInterface(id);
  }
  // No object is referenced, so the parameter itself is asked; a plain value may give null here,
  // which setTexture then replaces with a constant.
  return p->newInterface(id);
}

// The live side of a description. Slots and outputs run parallel to the declarations by index,
// while bindings has one entry per bound member, so one parameter can feed several members. Only
// the slots are atomic: bindings, outputs and bound members have no lock, so binding must not
// overlap with caching.
class ParameterList final : public NyraParameterList {
public:
  // Atomics cannot be moved, so the slot vector gets its final size here and is never resized. A
  // declaration added to the description later would have an index past its end.
  explicit ParameterList(NyraParameterListDesc* desc)
      : desc(desc), values(static_cast<size_t>(desc->getParamCount())),
        outputs(static_cast<size_t>(desc->getParamCount()), nullptr) {}

  NyraParameterListDesc* getDesc() override { return desc; }

  // The overload chosen by the pointer's type fixes the MemberKind. This pairing is the only type
  // information left once bind stores the address as void*, so the two must agree in every
  // overload.
  int setParamCache(const char* name, int* m) override { return bind(name, MemberKind::Int, m); }
  int setParamCache(const char* name, bool* m) override { return bind(name, MemberKind::Bool, m); }
  int setParamCache(const char* name, float* m) override { return bind(name, MemberKind::Float, m); }
  int setParamCache(const char* name, double* m) override { return bind(name, MemberKind::Double, m); }
  int setParamCache(const char* name, Color* m) override { return bind(name, MemberKind::Color, m); }
  int setParamCache(const char* name, AColor* m) override { return bind(name, MemberKind::AColor, m); }
  int setParamCache(const char* name, Vector* m) override { return bind(name, MemberKind::Vector, m); }
  int setParamCache(const char* name, Matrix* m) override { return bind(name, MemberKind::Matrix, m); }
  int setParamCache(const char* name, Transform* m) override { return bind(name, MemberKind::Transform, m); }
  int setParamCache(const char* name, TraceTransform* m) override {
    return bind(name, MemberKind::TraceTransform, m);
  }
  int setParamCache(const char* name, CharString* m) override { return bind(name, MemberKind::String, m); }
  int setParamCache(const char* name, TextureInterface** m) override {
    return bind(name, MemberKind::Texture, m);
  }
  int setParamCache(const char* name, TextureFloatInterface** m) override {
    return bind(name, MemberKind::TextureFloat, m);
  }
  int setParamCache(const char* name, TextureIntInterface** m) override {
    return bind(name, MemberKind::TextureInt, m);
  }
  int setParamCache(const char* name, TextureVectorInterface** m) override {
    return bind(name, MemberKind::TextureVector, m);
  }
  int setParamCache(const char* name, TextureMatrixInterface** m) override {
    return bind(name, MemberKind::TextureMatrix, m);
  }
  int setParamCache(const char* name, TextureTransformInterface** m) override {
    return bind(name, MemberKind::TextureTransform, m);
  }
  int setParamCache(const char* name, PluginBase** m) override { return bind(name, MemberKind::Plugin, m); }
  int setParamCache(const char* name, NyraPluginList* m) override {
    return bind(name, MemberKind::PluginList, m);
  }

  // Accepts declared outputs only and returns 0 for anything else. The pointer is stored without
  // taking ownership; a second call for the same name replaces the first, and null withdraws it.
  int setOutputParamCache(const char* name, PluginInterface* output) override {
    int index = desc->findParam(name);
    if (index < 0 || !desc->getParamDecl(index).isOutput()) return 0;
    outputs[static_cast<size_t>(index)] = output;
    return 1;
  }

  // Null covers three cases alike: an unknown name, a parameter that is not an output, and an
  // output nobody has published yet.
  PluginInterface* getOutputParam(const char* name) override {
    int index = desc->findParam(name);
    return index < 0 ? nullptr : outputs[static_cast<size_t>(index)];
  }

  // Writes the bound members in the order they were bound. Members keep their old content until
  // this runs, so a call is needed after parameters change and for each new time. The trace point
  // is not used.
  void cacheParams(double time, const TracePoint&) override {
    for (Binding& b : bindings) {
      // Loaded once per binding, so the null test and the reads that follow concern the same
      // object even if the engine replaces it meanwhile. The acquire pairs with the release in
      // setParameter and makes the object's contents visible.
      NyraPluginParameter* p = values[static_cast<size_t>(b.decl)].load(std::memory_order_acquire);
      if (p)
        cacheFromParameter(b, p, time);
      else
        cacheDefault(b, desc->getParamDecl(b.decl));
    }
  }

  NyraPluginParameter* getParam(const char* name) override {
    int index = desc->findParam(name);
    return index < 0 ? nullptr : values[static_cast<size_t>(index)].load(std::memory_order_acquire);
  }

  // Matches the parameter to a declaration by its own name and returns 0 if there is none. A later
  // parameter of the same name replaces the earlier one, which is not deleted. The parameter must
  // stay alive while it is in the slot.
  int setParameter(NyraPluginParameter* param) override {
    if (!param) return 0;
    int index = desc->findParam(param->getName());
    if (index < 0) return 0;
    // Release order publishes the finished object: a reader that sees this pointer also sees what
    // was written to the object before the call.
    values[static_cast<size_t>(index)].store(param, std::memory_order_release);
    return 1;
  }

  // Visits the slots in declaration order. The callback receives null for a slot that has not been
  // set, and returning 0 from it ends the walk and makes this return 0 too. A description without
  // parameters gives 1.
  int enumParams(EnumParamsCallback* callback) override {
    if (!callback) return 0;
    for (const std::atomic<NyraPluginParameter*>& slot : values) {
      int r = callback->enumParam(slot.load(std::memory_order_acquire));
      if (r == 0) return 0;
    }
    return 1;
  }

private:
  // Records the binding without touching the member. Returns 0 for an unknown name or a null
  // member. The kind is not compared with the declared type, since conversion happens when values
  // are cached.
  int bind(const char* name, MemberKind kind, void* member) {
    int index = desc->findParam(name);
    if (index < 0 || !member) return 0;
    Binding b{index, kind, member, nullptr};
    // Texture kinds get their constant now, so later caching only updates its value and can hand
    // out the same address each time.
    switch (kind) {
      case MemberKind::Texture: b.constant = std::make_unique<ConstTexture>(); break;
      case MemberKind::TextureFloat: b.constant = std::make_unique<ConstTextureFloat>(); break;
      case MemberKind::TextureInt: b.constant = std::make_unique<ConstTextureInt>(); break;
      case MemberKind::TextureVector: b.constant = std::make_unique<ConstTextureVector>(); break;
      case MemberKind::TextureMatrix: b.constant = std::make_unique<ConstTextureMatrix>(); break;
      case MemberKind::TextureTransform: b.constant = std::make_unique<ConstTextureTransform>(); break;
      default: break;
    }
    bindings.push_back(std::move(b));
    return 1;
  }

  // Unchecked cast: T must be exactly the type that the setParamCache overload recorded through
  // kind.
  template <class T>
  static T& at(Binding& b) {
    return *static_cast<T*>(b.member);
  }

  // Points a texture member at a real texture if the parameter leads to one, otherwise at the
  // binding's own constant filled from a plain value, otherwise at null. The template arguments
  // are spelled out at the calls because a lambda converts to the fill function pointer only when
  // Constant is already known.
  template <class Interface, class Constant>
  static void setTexture(Binding& b, NyraPluginParameter* p, double time, InterfaceID id, bool constant,
                         void (*fill)(Constant&, NyraPluginParameter*, int, double)) {
    Interface* texture = static_cast<Interface*>(resolveInterface(p, time, id));
    int type = p->getType(0, time);
    if (!texture && constant && isPlainValueType(type)) {
      auto* c = static_cast<Constant*>(b.constant.get());
      fill(*c, p, type, time);
      texture = c;
    }
    at<Interface*>(b) = texture;
  }

  // Used when a parameter object is set. Single values are read from element 0 at the given time;
  // the declared default plays no part here.
  void cacheFromParameter(Binding& b, NyraPluginParameter* p, double time) {
    int type = p->getType(0, time);
    switch (b.kind) {
      case MemberKind::Int: at<int>(b) = readInt(p, type, time); break;
      // Goes through int, so any non-zero whole number is true, while a float of 0.5 is cut to 0
      // and gives false. The default path follows the same rule through intValue.
      case MemberKind::Bool: at<bool>(b) = readInt(p, type, time) != 0; break;
      case MemberKind::Float: at<float>(b) = readFloat(p, type, time); break;
      case MemberKind::Double: at<double>(b) = readDouble(p, type, time); break;
      case MemberKind::Color: at<Color>(b) = p->getColor(0, time); break;
      case MemberKind::AColor: at<AColor>(b) = p->getAColor(0, time); break;
      case MemberKind::Vector: at<Vector>(b) = p->getVector(0, time); break;
      case MemberKind::Matrix: at<Matrix>(b) = p->getMatrix(0, time); break;
      case MemberKind::Transform: at<Transform>(b) = p->getTransform(0, time).toTransform(); break;
      case MemberKind::TraceTransform: at<TraceTransform>(b) = p->getTransform(0, time); break;
      case MemberKind::String: at<CharString>(b) = CharString(p->getString(0, time)); break;
      case MemberKind::Texture:
        setTexture<TextureInterface, ConstTexture>(
            b, p, time, EXT_TEXTURE, true, [](ConstTexture& c, NyraPluginParameter* q, int t, double tm) {
              // Colour types keep their alpha. Other plain types are read as one float and spread
              // over the channels, so 0.25 becomes an opaque grey of (0.25, 0.25, 0.25).
              c.value = (t == paramtype_color || t == paramtype_acolor)
                            ? q->getAColor(0, tm)
                            : AColor(Color(readFloat(q, t, tm), readFloat(q, t, tm), readFloat(q, t, tm)), 1.0f);
            });
        break;
      case MemberKind::TextureFloat:
        setTexture<TextureFloatInterface, ConstTextureFloat>(
            b, p, time, EXT_TEXTURE_FLOAT, true,
            [](ConstTextureFloat& c, NyraPluginParameter* q, int t, double tm) { c.value = readFloat(q, t, tm); });
        break;
      case MemberKind::TextureInt:
        setTexture<TextureIntInterface, ConstTextureInt>(
            b, p, time, EXT_TEXTURE_INT, true,
            [](ConstTextureInt& c, NyraPluginParameter* q, int t, double tm) { c.value = readInt(q, t, tm); });
        break;
      case MemberKind::TextureVector:
        setTexture<TextureVectorInterface, ConstTextureVector>(
            b, p, time, EXT_TEXTURE_VECTOR, true,
            [](ConstTextureVector& c, NyraPluginParameter* q, int, double tm) { c.value = q->getVector(0, tm); });
        break;
      case MemberKind::TextureMatrix:
        setTexture<TextureMatrixInterface, ConstTextureMatrix>(
            b, p, time, EXT_TEXTURE_MATRIX, true,
            [](ConstTextureMatrix& c, NyraPluginParameter* q, int, double tm) { c.value = q->getMatrix(0, tm); });
        break;
      case MemberKind::TextureTransform:
        setTexture<TextureTransformInterface, ConstTextureTransform>(
            b, p, time, EXT_TEXTURE_TRANSFORM, true,
            [](ConstTextureTransform& c, NyraPluginParameter* q, int, double tm) {
              c.value = q->getTransform(0, tm).toTransform();
            });
        break;
      case MemberKind::Plugin: at<PluginBase*>(b) = p->getObject(0, time); break;
      case MemberKind::PluginList: {
        NyraPluginList& list = at<NyraPluginList>(b);
        // Caching runs repeatedly on the same member, so without this the list would grow by
        // another full set on every call.
        list.clear();
        int count = p->getCount(time);
        // A negative count marks a parameter that is not a list. Its single object is treated as a
        // list of one, or as an empty list if it is null.
        if (count < 0) {
          if (PluginBase* single = p->getObject(0, time)) list.append(single);
        } else {
          // Null elements are kept here so that positions match the parameter: with three elements
          // and the second one null, the list has count 3 and returns null at index 1.
          for (int i = 0; i < count; i++) list.append(p->getObject(i, time));
        }
        break;
      }
    }
  }

  // Used while no parameter is set. No conversion by type is needed, because the declaration
  // helpers already filled the fields that members of related kinds read.
  static void cacheDefault(Binding& b, const NyraParamDecl& d) {
    switch (b.kind) {
      case MemberKind::Int: at<int>(b) = d.intValue; break;
      case MemberKind::Bool: at<bool>(b) = d.intValue != 0; break;
      case MemberKind::Float: at<float>(b) = d.floatValue; break;
      case MemberKind::Double: at<double>(b) = d.doubleValue; break;
      case MemberKind::Color: at<Color>(b) = d.colorValue.color; break;
      case MemberKind::AColor: at<AColor>(b) = d.colorValue; break;
      case MemberKind::Vector: at<Vector>(b) = d.vectorValue; break;
      case MemberKind::Matrix: at<Matrix>(b) = d.matrixValue; break;
      case MemberKind::Transform: at<Transform>(b) = d.transformValue.toTransform(); break;
      case MemberKind::TraceTransform: at<TraceTransform>(b) = d.transformValue; break;
      case MemberKind::String:
        // Passes null on when the declared default was null or absent, so that it is not turned
        // into an empty string here.
        at<CharString>(b) = CharString(d.hasStringValue ? d.stringValue.c_str() : nullptr);
        break;
      case MemberKind::Texture: {
        auto* c = static_cast<ConstTexture*>(b.constant.get());
        c->value = d.colorValue;
        // The constant is handed out only for a declared default. Otherwise the member is null,
        // which lets the plug-in tell an unconnected texture from one with a value. The other
        // texture kinds follow the same pattern.
        at<TextureInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::TextureFloat: {
        auto* c = static_cast<ConstTextureFloat*>(b.constant.get());
        c->value = d.floatValue;
        at<TextureFloatInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::TextureInt: {
        auto* c = static_cast<ConstTextureInt*>(b.constant.get());
        c->value = d.intValue;
        at<TextureIntInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::TextureVector: {
        auto* c = static_cast<ConstTextureVector*>(b.constant.get());
        c->value = d.vectorValue;
        at<TextureVectorInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::TextureMatrix: {
        auto* c = static_cast<ConstTextureMatrix*>(b.constant.get());
        c->value = d.matrixValue;
        at<TextureMatrixInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::TextureTransform: {
        auto* c = static_cast<ConstTextureTransform*>(b.constant.get());
        c->value = d.transformValue.toTransform();
        at<TextureTransformInterface*>(b) = d.hasDefault ? c : nullptr;
        break;
      }
      case MemberKind::Plugin: at<PluginBase*>(b) = nullptr; break;
      case MemberKind::PluginList: at<NyraPluginList>(b).clear(); break;
    }
  }

  // Not owned; the description has to outlive every list made from it, since names and defaults
  // are looked up through it on each call.
  NyraParameterListDesc* desc;
  // The engine sets a value while the host may read it: a reader takes the object set before or the
  // new one, complete either way.
  std::vector<std::atomic<NyraPluginParameter*>> values;
  // Indexed like the declarations, null until published. The entries belong to the plug-in.
  std::vector<PluginInterface*> outputs;
  std::vector<Binding> bindings;
};

}  // namespace

// The list keeps a pointer to this description and takes its slot count from it now, so call this
// after the last addParam.
NyraParameterList* NyraParameterListDesc::newParameterList() { return new ParameterList(this); }

// Counterpart of newParameterList. Deleting the list also frees its constant textures, so members
// that point to them must no longer be used. Null is allowed.
void NyraParameterListDesc::deleteParameterList(NyraParameterList* list) { delete list; }

}  // namespace NUtils
