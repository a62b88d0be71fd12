// param_probe: what a plug-in type declares, read from a PyNyra plug-in the way the core reads it,
// for the parameter sweep: every declaration with its type, count, default and hints, and the
// interfaces the type's descriptor says it supports; and the interactive engine's sample limit.
// It shares PyNyra's classes, so it takes the objects PyNyra gives.
#include <pybind11/pybind11.h>

#include "core/camera.h"
#include "core/geom_gen.h"
#include "core/render_channels.h"
#include "core/render_settings.h"
#include "core/shading/interfaces.h"
#include "core/shading/volume_multi.h"
#include "plugins/engines/rt/rtengine.h"
#include "plugins/geometry/meshbase/geomsource.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"

namespace py = pybind11;
using namespace NUtils;

namespace {

py::tuple comps(const Vector& v) { return py::make_tuple(v.x, v.y, v.z); }

// The declared default in the Python form of its kind, or None for a kind declared without one.
py::object defaultOf(const NyraParamDecl& d) {
  if (!d.hasDefault) return py::none();
  switch (d.type) {
    case paramtype_int:
    case paramtype_texture_int: return py::int_(d.intValue);
    case paramtype_bool: return py::bool_(d.intValue != 0);
    case paramtype_float:
    case paramtype_texture_float: return py::float_(d.floatValue);
    case paramtype_double: return py::float_(d.doubleValue);
    case paramtype_color:
      return py::make_tuple(d.colorValue.color.r, d.colorValue.color.g, d.colorValue.color.b);
    case paramtype_acolor:
    case paramtype_texture:
      return py::make_tuple(d.colorValue.color.r, d.colorValue.color.g, d.colorValue.color.b, d.colorValue.alpha);
    case paramtype_vector:
    case paramtype_texture_vector: return comps(d.vectorValue);
    case paramtype_matrix: return py::make_tuple(comps(d.matrixValue[0]), comps(d.matrixValue[1]), comps(d.matrixValue[2]));
    case paramtype_transform:
    case paramtype_texture_transform: {
      const TraceTransform& t = d.transformValue;
      return py::make_tuple(py::make_tuple(comps(t.m[0]), comps(t.m[1]), comps(t.m[2])),
                            py::make_tuple(t.offs.x, t.offs.y, t.offs.z));
    }
    case paramtype_string: return d.hasStringValue ? py::object(py::str(d.stringValue)) : py::object(py::none());
    default: return py::none();
  }
}

// The declarations of the plug-in's type, in declaration order.
py::list declarations(NyraPluginInterface& plugin) {
  py::list out;
  const NyraPluginDesc* desc = plugin.getNyraPluginDesc();
  const NyraParameterListDesc* params = desc ? desc->paramListDesc : nullptr;
  if (!params) return out;
  for (int i = 0; i < params->getParamCount(); i++) {
    const NyraParamDecl& d = params->getParamDecl(i);
    py::dict row;
    row["name"] = d.name;
    row["type"] = d.type;
    row["count"] = d.count;
    row["description"] = d.hasDescription ? py::object(py::str(d.description)) : py::object(py::none());
    row["hints"] = d.hasHints ? py::object(py::str(d.hints)) : py::object(py::none());
    row["interface"] = d.interfaceID;
    row["default"] = defaultOf(d);
    row["output"] = d.isOutput();
    out.append(row);
  }
  return out;
}

// The names of the family interfaces the plug-in's descriptor supports.
py::list interfaces(NyraPluginInterface& plugin) {
  static const std::pair<const char*, InterfaceID> known[] = {
      {"EXT_LIGHT", EXT_LIGHT},
      {"EXT_MATERIAL", EXT_MATERIAL},
      {"EXT_BSDF", EXT_BSDF},
      {"EXT_TEXTURE", EXT_TEXTURE},
      {"EXT_TEXTURE_FLOAT", EXT_TEXTURE_FLOAT},
      {"EXT_TEXTURE_INT", EXT_TEXTURE_INT},
      {"EXT_TEXTURE_VECTOR", EXT_TEXTURE_VECTOR},
      {"EXT_TEXTURE_MATRIX", EXT_TEXTURE_MATRIX},
      {"EXT_TEXTURE_TRANSFORM", EXT_TEXTURE_TRANSFORM},
      {"EXT_VOLUMETRIC", EXT_VOLUMETRIC},
      {"EXT_RENDER_SETTINGS", EXT_RENDER_SETTINGS},
      {"EXT_STATIC_GEOM_SOURCE", EXT_STATIC_GEOM_SOURCE},
      {"EXT_GEOM_GEN", EXT_GEOM_GEN},
      {"EXT_RENDER_CHANNEL", EXT_RENDER_CHANNEL},
      {"EXT_RENDER_VIEW", EXT_RENDER_VIEW},
  };
  py::list out;
  NyraPluginDesc* desc = plugin.getNyraPluginDesc();
  if (!desc) return out;
  for (const auto& [name, id] : known)
    if (desc->supportsInterface(id)) out.append(name);
  return out;
}

// Through the host's control of the interactive engine's settings plug-in: its render ends once
// every pixel has the samples. False for a plug-in without that control.
bool stopAtSamples(NyraPluginInterface& plugin, int samples) {
  auto* control = static_cast<RTEngineInterface*>(NyraPlugin::fromInterface(&plugin)->newInterface(EXT_RTENGINE));
  if (!control) return false;
  control->setMaxSamplesPerPixel(samples);
  control->setHoldAfterStop(0);
  return true;
}

// The samples every pixel of the running interactive render has reached; -1 for a plug-in
// without the host's control.
int samplesReached(NyraPluginInterface& plugin) {
  auto* control = static_cast<RTEngineInterface*>(NyraPlugin::fromInterface(&plugin)->newInterface(EXT_RTENGINE));
  if (!control) return -1;
  RTEngineStats stats;
  control->getStats(stats);
  return int(stats.samplesPerPixel);
}

}  // namespace

PYBIND11_MODULE(param_probe, m) {
  py::module_::import("PyNyra");
  m.def("declarations", &declarations);
  m.def("interfaces", &interfaces);
  m.def("stop_at_samples", &stopAtSamples);
  m.def("samples_reached", &samplesReached);
}
