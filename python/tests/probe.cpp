// pynyra_probe: a test module that reads parameters the way the core and the plug-ins do, natively,
// so the PyNyra tests can check what a plug-in sees. It shares PyNyra's classes (pybind11 finds
// them by type), so it takes and gives PyNyra objects.
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QApplication>
#include <QWidget>

#include "python/brdf_sampler.h"
#include "render/preview_renderer.h"
#include "render/region_redirect.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/interfaces/textures.h"
#include "sdk/params/animated_params.h"
#include "sdk/params/tests/test_params_plugin.h"

namespace py = pybind11;
using namespace NUtils;

namespace {

py::tuple comps(const Color& c) { return py::make_tuple(c.r, c.g, c.b); }
py::tuple comps(const AColor& c) { return py::make_tuple(c.color.r, c.color.g, c.color.b, c.alpha); }
py::tuple comps(const Vector& v) { return py::make_tuple(v.x, v.y, v.z); }

// Every answer of the parameter interface at one index and time.
py::dict readParameter(NyraPluginParameter& p, int index, double time) {
  py::dict d;
  const char* name = p.getName();
  d["name"] = name ? py::object(py::str(name)) : py::object(py::none());
  d["type"] = p.getType(index, time);
  d["count"] = p.getCount(time);
  d["int"] = p.getInt(index, time);
  d["float"] = p.getFloat(index, time);
  d["double"] = p.getDouble(index, time);
  d["bool"] = p.getBool(index, time);
  d["color"] = comps(p.getColor(index, time));
  d["acolor"] = comps(p.getAColor(index, time));
  d["vector"] = comps(p.getVector(index, time));
  const TraceTransform t = p.getTransform(index, time);
  d["offset"] = py::make_tuple(t.offs.x, t.offs.y, t.offs.z);
  const char* text = p.getString(index, time);
  d["string"] = text ? py::object(py::str(text)) : py::object(py::none());
  const char* reference = "unchanged";
  d["object"] = py::cast(p.getObject(index, time, &reference), py::return_value_policy::reference);
  d["reference"] = reference ? py::object(py::str(reference)) : py::object(py::none());
  d["intList"] = p.getIntList(time).size();
  d["floatList"] = p.getFloatList(time).size();
  d["vectorList"] = p.getVectorList(time).size();
  d["colorList"] = p.getColorList(time).size();
  return d;
}

// The parameter that a plug-in keeps under a name, or None.
NyraPluginParameter* parameterOf(NyraPlugin& plugin, const std::string& name) {
  return plugin.getParameter(name.c_str());
}

// The test plug-in's bound members after cacheParams at the time.
py::dict members(NyraPlugin& plugin, double time) {
  auto* probe = dynamic_cast<NyraParamsTest::ParamsTestInterface*>(plugin.newInterface(NyraParamsTest::EXT_PARAMS_TEST));
  if (!probe || !plugin.getParameterList()) throw py::value_error("not the parameter test plug-in");
  plugin.getParameterList()->cacheParams(time, TracePoint(0.0, 0.0, 0.0));
  NyraParamsTest::BoundMembers m = probe->members();
  py::dict d;
  d["int"] = m.intValue;
  d["bool"] = m.boolValue;
  d["float"] = m.floatValue;
  d["color"] = comps(m.color);
  d["plugin"] = py::cast(m.plugin, py::return_value_policy::reference);
  d["plugins"] = m.plugins.count();
  d["anim_int"] = m.animInt;
  d["anim_float"] = m.animFloat;
  d["has_tex"] = m.tex != nullptr;
  d["has_tex_float"] = m.texFloat != nullptr;
  d["has_anim_tex"] = m.animTex != nullptr;
  return d;
}

// A shading context for a frame interval and a time fraction; each call replaces the last one.
NyraContext& context(double start, double end, double fraction) {
  static NyraCore core;
  static NyraContext rc;
  core.getFrameData().frameStart = start;
  core.getFrameData().frameEnd = end;
  rc.core = &core;
  rc.timeFraction = fraction;
  return rc;
}

// The float texture part of a parameter looked up at a context: (value, low, high).
py::tuple texFloat(PluginBase& param, double start, double end, double fraction) {
  auto* tex = dynamic_cast<TextureFloatInterface*>(param.newInterface(EXT_TEXTURE_FLOAT));
  if (!tex) throw py::value_error("no EXT_TEXTURE_FLOAT");
  float low = 0.0f, high = 0.0f;
  const float value = tex->getTexFloat(context(start, end, fraction));
  tex->getTexFloatBounds(low, high);
  return py::make_tuple(value, low, high);
}

// The interface parts a parameter answers, as (interface name, whether its getPlugin is the parameter).
py::object interfacePart(PluginBase& param, InterfaceID id) {
  PluginInterface* part = param.newInterface(id);
  if (!part) return py::none();
  const char* name = part->getInterfaceName();
  return py::make_tuple(name ? py::str(name) : py::str(""), part->getPlugin() == &param);
}

// Asks an interpolating interface for its key frames on a worker thread while this thread waits
// without the interpreter lock: (count, [time of key 0 .. count + 1]).
py::tuple keyFramesOnThread(MyInterpolatingInterface& keys, int calls) {
  int count = 0;
  std::vector<double> times;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      for (int k = 0; k < calls; k++) count = keys.getNumKeyFrames();
      for (int i = 0; i < 3; i++) times.push_back(keys.getKeyFrameTime(i));
    });
    worker.join();
  }
  return py::make_tuple(count, times);
}

// The interpolating part of a parameter, for keyFramesOnThread.
MyInterpolatingInterface* interpolatingOf(PluginBase& param) {
  return dynamic_cast<MyInterpolatingInterface*>(param.newInterface(EXT_INTERPOLATING));
}

// Delivers the Qt events posted to the host thread, as a host's event loop does.
void pumpQtEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The Qt platform and the titles of the visible top-level windows.
py::tuple qtWindows() {
  std::vector<std::string> titles;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) titles.push_back(w->windowTitle().toStdString());
  return py::make_tuple(QGuiApplication::platformName().toStdString(), titles);
}

// An in-memory paint target registered in the process: its key.
std::uintptr_t newPaintTarget() { return registerPaintTarget(std::make_shared<ImagePaintTarget>()); }

// (width, height, number of paints, {(x, y): device colour} of the given points).
py::tuple paintTargetState(std::uintptr_t key, const std::vector<std::pair<int, int>>& points) {
  auto target = std::dynamic_pointer_cast<ImagePaintTarget>(findPaintTarget(key));
  if (!target) throw py::value_error("no such paint target");
  py::dict pixels;
  for (auto [x, y] : points) pixels[py::make_tuple(x, y)] = target->pixel(x, y);
  return py::make_tuple(target->width(), target->height(), target->paintCount(), pixels);
}

// A BRDF sampler handle as native code passes one to evalLight; the sampler is never read.
py::object brdfSampler() {
  static char storage[64];
  return py::cast(pynyra::BRDFSamplerRef{reinterpret_cast<BRDFSampler*>(storage)});
}

// A light manager's context queries called natively on a worker thread while this thread waits
// without the interpreter lock: (evalDiffuse, isGatheringPoint, getRayContribution).
py::tuple nativeLightCalls(NyraGlobalLightManager& manager, NyraContext& rc) {
  Color diffuse, contribution;
  int gathering = -1;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      manager.renderBegin(nullptr);
      diffuse = manager.evalDiffuse(rc);
      gathering = manager.isGatheringPoint(rc);
      contribution = manager.getRayContribution(rc);
    });
    worker.join();
  }
  return py::make_tuple(comps(diffuse), gathering, comps(contribution));
}

// A region-done callback asked, as the core asks it, to update a rectangle and to fill it with one
// colour.
void regionCalls(RegionDoneCallback& callback, const Color& colour, std::array<int, 4> rect) {
  callback.updateRegion(rect[0], rect[1], rect[2], rect[3]);
  callback.markRegion(colour, 0, rect[0], rect[1], rect[2], rect[3]);
}

// A renderer made natively, which has no Python object yet: its address.
std::uintptr_t newUnwrappedRenderer() { return reinterpret_cast<std::uintptr_t>(new BasicNyraRenderer()); }
void deleteUnwrappedRenderer(std::uintptr_t address) {
  py::gil_scoped_release unlocked;
  delete reinterpret_cast<BasicNyraRenderer*>(address);
}

}  // namespace

PYBIND11_MODULE(pynyra_probe, m) {
  py::module_::import("PyNyra");
  m.def("read", &readParameter, py::arg("param"), py::arg("index") = 0, py::arg("time") = 0.0);
  m.def("parameterOf", &parameterOf, py::return_value_policy::reference);
  m.def("members", &members, py::arg("plugin"), py::arg("time") = 0.0);
  m.def("context", &context, py::return_value_policy::reference);
  m.def("texFloat", &texFloat);
  m.def("interfacePart", &interfacePart);
  m.def("keyFramesOnThread", &keyFramesOnThread, py::arg("keys"), py::arg("calls") = 1);
  m.def("interpolatingOf", &interpolatingOf, py::return_value_policy::reference);
  m.def("pumpQtEvents", &pumpQtEvents);
  m.def("qtWindows", &qtWindows);
  m.def("newPaintTarget", &newPaintTarget);
  m.def("paintTargetState", &paintTargetState);
  m.def("dropPaintTarget", &unregisterPaintTarget);
  m.def("brdfSampler", &brdfSampler);
  m.def("nativeLightCalls", &nativeLightCalls);
  m.def("regionCalls", &regionCalls);
  m.def("newUnwrappedRenderer", &newUnwrappedRenderer);
  m.def("deleteUnwrappedRenderer", &deleteUnwrappedRenderer);
}
