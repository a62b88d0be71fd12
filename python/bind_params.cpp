// NyraParameterType, DefParamBase and the single-value parameters: a name and one value, the same
// for every index and time. Scripts make them, hand them to plug-ins with setParameter and keep
// them alive while a plug-in may read them; the core reads the native object.
#include <tuple>

#include "python/lifetime.h"
#include "python/module.h"
#include "python/params_common.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/params.h"

namespace pynyra {

using namespace NUtils;

namespace {

// Registers the parameter type enum and the Python classes of the single-value parameters, which
// bindParams calls for in turn. Each class gets a constructor that allocates the native parameter,
// then its getters and, for some, setters; helpers shared with the list parameters add the common
// methods. A parameter made by a script belongs to its Python object, so the native object that a
// plug-in reads lasts only as long as that object does. Plug-ins held by a parameter need the
// extra keep_alive links set in bindTexts.
void bindParameterType(py::module_& ns) {
  // py::arithmetic lets scripts compare and combine the values with plain ints. The export_values
  // call at the end also puts each name directly into the namespace, so paramtype_int works
  // without the enum's name in front.
  py::enum_<NyraParameterType>(ns, "NyraParameterType", py::arithmetic())
      .value("paramtype_int", paramtype_int)
      .value("paramtype_float", paramtype_float)
      .value("paramtype_double", paramtype_double)
      .value("paramtype_bool", paramtype_bool)
      .value("paramtype_vector", paramtype_vector)
      .value("paramtype_color", paramtype_color)
      .value("paramtype_acolor", paramtype_acolor)
      .value("paramtype_matrix", paramtype_matrix)
      .value("paramtype_transform", paramtype_transform)
      .value("paramtype_string", paramtype_string)
      .value("paramtype_object", paramtype_object)
      .value("paramtype_texture", paramtype_texture)
      .value("paramtype_list", paramtype_list)
      .value("paramtype_texture_float", paramtype_texture_float)
      .value("paramtype_texture_int", paramtype_texture_int)
      .value("paramtype_texture_vector", paramtype_texture_vector)
      .value("paramtype_texture_matrix", paramtype_texture_matrix)
      .value("paramtype_texture_transform", paramtype_texture_transform)
      .value("paramtype_output_texture", paramtype_output_texture)
      .value("paramtype_output_texture_float", paramtype_output_texture_float)
      .value("paramtype_output_texture_int", paramtype_output_texture_int)
      .value("paramtype_output_texture_vector", paramtype_output_texture_vector)
      .value("paramtype_output_texture_matrix", paramtype_output_texture_matrix)
      .value("paramtype_output_texture_transform", paramtype_output_texture_transform)
      .value("paramtype_unspecified", paramtype_unspecified)
      .export_values();
}

void bindNumbers(py::module_& ns) {
  py::class_<DefIntParam, DefParamBase> intParam(ns, "DefIntParam");
  // The Python object takes ownership of the returned pointer. The value must be an integer:
  // pybind11 refuses a Python float for an int argument, so 2.5 raises TypeError instead of being
  // cut to 2.
  intParam.def(py::init([](const OptText& name, int value) { return new DefIntParam(chars(name), value); }));
  defGetPlugin<DefIntParam>(intParam);
  intParam.def("getInt", &DefIntParam::getInt)
      .def("getBool", &DefIntParam::getBool)
      .def("getFloat", &DefIntParam::getFloat);
  defGetObject<DefIntParam>(intParam, true);
  defNewInterface<DefIntParam>(intParam);
  intParam.def("setInt", &DefIntParam::setInt).def("setBool", &DefIntParam::setBool);
  defGetType<DefIntParam>(intParam);
  intParam.def("getTexInt", &DefIntParam::getTexInt);

  // Naming TextureFloatInterface as a second base lets a script pass this parameter wherever a
  // bound function takes a float texture; pybind11 then adjusts the pointer to that base. Both
  // bases must already be registered.
  py::class_<DefRealParam, DefParamBase, TextureFloatInterface> realParam(ns, "DefRealParam");
  realParam.def(py::init([](const OptText& name, double value) { return new DefRealParam(chars(name), value); }));
  defGetPlugin<DefRealParam>(realParam);
  realParam.def("getInt", &DefRealParam::getInt)
      .def("getBool", &DefRealParam::getBool)
      .def("getFloat", &DefRealParam::getFloat)
      .def("getDouble", &DefRealParam::getDouble);
  defGetObject<DefRealParam>(realParam, false);
  defNewInterface<DefRealParam>(realParam);
  realParam.def("getTexFloat", &DefRealParam::getTexFloat).def("getTexFloatBounds", [](DefRealParam& self) {
    // Python floats cannot be changed in place, so the two output references are filled here and
    // returned as a (low, high) tuple. The colour parameters differ: their bounds are written into
    // objects the caller passes.
    float low = 0.0f, high = 0.0f;
    self.getTexFloatBounds(low, high);
    return std::make_tuple(low, high);
  });
  defGetType<DefRealParam>(realParam);
}

// The colour parameters differ in the value kept and in their one setter.
template <class P, class V>
py::class_<P, DefParamBase> bindColorParam(py::module_& ns, const char* name) {
  // P is the native parameter class and V the value type its constructor takes. The class object
  // is returned at the end so that bindColors can chain the setter, whose name differs between the
  // two.
  py::class_<P, DefParamBase> cls(ns, name);
  cls.def(py::init([](const OptText& n, const V& value) { return new P(chars(n), value); }));
  defGetPlugin<P>(cls);
  cls.def("getColor", &P::getColor).def("getAColor", &P::getAColor);
  defGetObject<P>(cls, true);
  defNewInterface<P>(cls);
  cls.def("getTexColor", &P::getTexColor)
      // Overwrites both given colours in place.
      .def("getTexColorBounds", [](P& self, AColor& low, AColor& high) { self.getTexColorBounds(low, high); });
  defGetType<P>(cls);
  return cls;
}

void bindColors(py::module_& ns) {
  bindColorParam<DefColorParam, Color>(ns, "DefColorParam").def("setColor", &DefColorParam::setColor);
  bindColorParam<DefAColorParam, AColor>(ns, "DefAColorParam").def("setAColor", &DefAColorParam::setAColor);
}

// None of these three classes defines a setter here, unlike the number and colour parameters: a
// script gives the value through the constructor.
void bindGeometry(py::module_& ns) {
  py::class_<DefVectorParam, DefParamBase> vectorParam(ns, "DefVectorParam");
  vectorParam.def(
      py::init([](const OptText& name, const Vector& value) { return new DefVectorParam(chars(name), value); }));
  defGetPlugin<DefVectorParam>(vectorParam);
  vectorParam.def("getVector", &DefVectorParam::getVector);
  defGetType<DefVectorParam>(vectorParam);

  py::class_<DefMatrixParam, DefParamBase> matrixParam(ns, "DefMatrixParam");
  matrixParam.def(
      py::init([](const OptText& name, const Matrix& value) { return new DefMatrixParam(chars(name), value); }));
  defGetPlugin<DefMatrixParam>(matrixParam);
  matrixParam.def("getMatrix", &DefMatrixParam::getMatrix);
  defGetType<DefMatrixParam>(matrixParam);

  py::class_<DefTransformParam, DefParamBase> transformParam(ns, "DefTransformParam");
  transformParam.def(
      py::init([](const OptText& name, const Transform& value) { return new DefTransformParam(chars(name), value); }));
  defGetPlugin<DefTransformParam>(transformParam);
  defNewInterface<DefTransformParam>(transformParam);
  // The stored offset narrowed back to floats.
  transformParam.def("getTransform",
                     [](DefTransformParam& self, int index, double time) { return self.getTransform(index, time).toTransform(); });
  defGetType<DefTransformParam>(transformParam);
  defGetObject<DefTransformParam>(transformParam, true);
}

void bindTexts(py::module_& ns) {
  py::class_<DefStringParam, DefParamBase> stringParam(ns, "DefStringParam");
  // The text is copied; None is refused, the parameter always holding a text.
  stringParam.def(py::init(
      [](const OptText& name, const std::string& text) { return new DefStringParam(chars(name), text.c_str()); }));
  defGetPlugin<DefStringParam>(stringParam);
  stringParam.def("getString",
                  [](DefStringParam& self, int index, double time) { return textOrNone(self.getString(index, time)); });
  defNewInterface<DefStringParam>(stringParam);
  // As in the constructor, None raises TypeError. The text is passed as a C string, so it ends at
  // the first NUL character: "ab\0cd" arrives as "ab". The pointer is valid only during the call.
  stringParam.def("setString", [](DefStringParam& self, const std::string& text, int index, double time) {
    self.setString(text.c_str(), index, time);
  });
  defGetType<DefStringParam>(stringParam);

  // The parameter keeps the Python objects of the plug-ins it is given alive, so that one made by a
  // script is never freed while the parameter refers to it; it owns no native plug-in.
  py::class_<DefPluginParam, DefParamBase> pluginParam(ns, "DefPluginParam");
  // The two constructors are told apart by argument count. In keep_alive<1, 3>, 1 is the parameter
  // being built, 2 the name and 3 the plug-in; with another index the plug-in's Python object
  // could be freed while the parameter still points to it. That link does not stop a manager from
  // deleting the native plug-in, so livePlugin checks for this at the moment of the call.
  pluginParam
      .def(py::init([](const OptText& name, PluginBase* plugin) {
             return new DefPluginParam(chars(name), livePlugin(plugin));
           }),
           py::keep_alive<1, 3>())
      .def(py::init([](const OptText& name, PluginBase* plugin, const OptText& text) {
             return new DefPluginParam(chars(name), livePlugin(plugin), chars(text));
           }),
           py::keep_alive<1, 3>());
  defGetPlugin<DefPluginParam>(pluginParam);
  defNewInterface<DefPluginParam>(pluginParam);
  defGetObject<DefPluginParam>(pluginParam, true);
  defGetType<DefPluginParam>(pluginParam);
  pluginParam.def(
      "setUserObject",
      [](DefPluginParam& self, PluginBase* plugin, int index, double time) {
        // Here the plug-in is argument 2, after self, hence keep_alive<1, 2>. Links add up: a
        // plug-in given earlier stays alive until the parameter's Python object goes, even after
        // another is set.
        self.setUserObject(livePlugin(plugin), index, time);
      },
      py::keep_alive<1, 2>());
}

}  // namespace

// Must run before bindListParams, whose classes name DefParamBase as their base, and after
// NyraPluginParameter and TextureFloatInterface are registered.
void bindParams(py::module_& ns) {
  bindParameterType(ns);

  // The base comes before the four calls below because pybind11 raises an error when a class is
  // registered with a base it does not know yet. The getName defined here is inherited by all the
  // parameter classes those calls add.
  py::class_<DefParamBase, NyraPluginParameter>(ns, "DefParamBase")
      .def(py::init([](const OptText& name) { return new DefParamBase(chars(name)); }))
      .def("getName", [](DefParamBase& self) { return textOrNone(self.getName()); });

  bindNumbers(ns);
  bindColors(ns);
  bindGeometry(ns);
  bindTexts(ns);
}

}  // namespace pynyra
