// The global light managers: NyraGlobalLightManager, which Python subclasses implement, and the
// core's DefaultGlobalLightManager with its cache operations; BRDFSampler, the sampler handle
// that native code passes to evalLight.
//
// Managers made by Python are shadows: a native call of one of the ten operations runs the
// Python override under the interpreter lock, or, without one, the core's implementation
// (DefaultGlobalLightManager) or the default result (NyraGlobalLightManager: None, 0, black). A
// failing override yields the default result. The Python methods of DefaultGlobalLightManager
// run the core's implementation directly, so an override reaches it through the class without
// calling itself again.
#include <array>
#include <atomic>
#include <string>

#include "python/brdf_sampler.h"
#include "python/module.h"
#include "python/overrides.h"
#include "sdk/utils/progress.h"

namespace pynyra {

using namespace NUtils;

namespace {

// The values index both kOpNames and the missing flags, so a new operation goes before kOpCount,
// with its name at the same position in kOpNames. For example, kEvalLight is 6, and kOpNames[6] is
// "evalLight".
enum Op { kRenderBegin, kRenderEnd, kFrameBegin, kFrameEnd, kImageBegin, kImageEnd, kEvalLight, kEvalDiffuse,
          kIsGatheringPoint, kRayContribution, kOpCount };

// These are the Python method names, and bindLights walks the whole table. The size is fixed by
// kOpCount, so a forgotten name would still compile and leave a null pointer in the last slot.
constexpr const char* kOpNames[kOpCount] = {"renderBegin", "renderEnd", "frameBegin", "frameEnd", "imageBegin",
                                            "imageEnd", "evalLight", "evalDiffuse", "isGatheringPoint",
                                            "getRayContribution"};

// The reference policy leaves the renderer with the core: dropping the Python object deletes
// nothing. A null renderer reaches Python as None.
py::object rendererArg(NyraRenderer* r) { return py::cast(r, py::return_value_policy::reference); }
// Python has no const, hence the cast. The object refers to the caller's context, with no copy
// made and no ownership taken, so it is meaningful only while that context lives.
py::object contextArg(const NyraContext& rc) {
  return py::cast(const_cast<NyraContext*>(&rc), py::return_value_policy::reference);
}

// The shadow of a light manager class; with Abstract the class has nothing to fall back to.
template <class Base, bool Abstract>
class LightShadow : public Base {
public:
  LightShadow() = default;
  // Copies the manager's own state only. The missing flags start out false again, because the copy
  // belongs to another Python object whose class may have different overrides.
  LightShadow(const Base& other) : Base(other) {}

  // An override replaces the base operation rather than adding to it: Base runs only when
  // rendererOp returns false. The other five renderer operations follow the same pattern.
  void renderBegin(NyraRenderer* r) override {
    if (!rendererOp(kRenderBegin, r)) Base::renderBegin(r);
  }
  void renderEnd(NyraRenderer* r) override {
    if (!rendererOp(kRenderEnd, r)) Base::renderEnd(r);
  }
  void frameBegin(NyraRenderer* r) override {
    if (!rendererOp(kFrameBegin, r)) Base::frameBegin(r);
  }
  void frameEnd(NyraRenderer* r) override {
    if (!rendererOp(kFrameEnd, r)) Base::frameEnd(r);
  }
  void imageBegin(NyraRenderer* r) override {
    if (!rendererOp(kImageBegin, r)) Base::imageBegin(r);
  }
  void imageEnd(NyraRenderer* r) override {
    if (!rendererOp(kImageEnd, r)) Base::imageEnd(r);
  }

  // Written out instead of using contextOp because the override takes a second argument. The
  // sampler travels as a small handle holding its address, so Python works on the caller's sampler
  // and must not use the handle once this call is over.
  Color evalLight(const NyraContext& rc, BRDFSampler& sampler) override {
    Color result(0.0f, 0.0f, 0.0f);
    if (call(kEvalLight, [&](const py::object& m) {
          result = m(contextArg(rc), BRDFSamplerRef{&sampler}).template cast<Color>();
        }))
      return result;
    // The choice is made at compile time, so the abstract shadow never names Base::evalLight and
    // simply returns black.
    if constexpr (Abstract)
      return result;
    else
      return Base::evalLight(rc, sampler);
  }
  // The fallback calls Base::evalDiffuse by its qualified name. An unqualified call would be
  // virtual and come straight back here.
  Color evalDiffuse(const NyraContext& rc) override {
    return contextOp<Color>(kEvalDiffuse, rc, Color(0.0f, 0.0f, 0.0f), [&] {
      if constexpr (Abstract)
        return Color(0.0f, 0.0f, 0.0f);
      else
        return Base::evalDiffuse(rc);
    });
  }
  // The override's answer is converted to int, so a Python True arrives as 1 and False as 0.
  int isGatheringPoint(const NyraContext& rc) override {
    return contextOp<int>(kIsGatheringPoint, rc, 0, [&] {
      if constexpr (Abstract)
        return 0;
      else
        return Base::isGatheringPoint(rc);
    });
  }
  Color getRayContribution(const NyraContext& rc) override {
    return contextOp<Color>(kRayContribution, rc, Color(0.0f, 0.0f, 0.0f), [&] {
      if constexpr (Abstract)
        return Color(0.0f, 0.0f, 0.0f);
      else
        return Base::getRayContribution(rc);
    });
  }

private:
  // Looks up the override under Base, the type pybind11 has registered, since the shadow itself is
  // only its alias. The flag is passed by reference so that what is learned about one operation
  // stays with this object and that operation alone.
  template <class Call>
  bool call(Op op, Call c) {
    return callPythonOverride(static_cast<const Base*>(this), typeid(Base), missing[op],
                              Abstract ? "NyraGlobalLightManager" : "DefaultGlobalLightManager", kOpNames[op],
                              Abstract, c);
  }
  // True when an override ran. The abstract interface's own operations do nothing.
  bool rendererOp(Op op, NyraRenderer* r) {
    return call(op, [&](const py::object& m) { expectNone(m(rendererArg(r))); });
  }
  // The fallback is a callable so that the core's work is done only when there is no override. If
  // an isGatheringPoint override raises, call still returns true, result is still 0, and that 0 is
  // returned without running the fallback.
  template <class R, class Fallback>
  R contextOp(Op op, const NyraContext& rc, R fallbackDefault, Fallback fallback) {
    R result = fallbackDefault;
    // The assignment comes after both the Python call and the cast, so a failure in either leaves
    // the default untouched.
    if (call(op, [&](const py::object& m) { result = m(contextArg(rc)).template cast<R>(); })) return result;
    return fallback();
  }

  // One flag per operation, all false at first. They are atomic because several native threads may
  // call the same manager at once.
  std::array<std::atomic<bool>, kOpCount> missing{};
};

using AbstractShadow = LightShadow<NyraGlobalLightManager, true>;
using DefaultShadow = LightShadow<DefaultGlobalLightManager, false>;

// pybind11 passes None for a pointer argument as null. This turns it into a Python TypeError
// before anything is dereferenced.
template <class T>
T& required(T* p) {
  if (!p) throw py::type_error("None is not accepted for this argument");
  return *p;
}

// Serves the four cache queries, which share one signature. Both numbers start at 0, so the tuple
// is well defined even if the query leaves them alone.
py::tuple infoTuple(void (DefaultGlobalLightManager::*info)(int&, unsigned&), DefaultGlobalLightManager& m) {
  int count = 0;
  unsigned bytes = 0;
  (m.*info)(count, bytes);
  return py::make_tuple(count, bytes);
}

}  // namespace

void bindLights(py::module_& ns) {
  // It has no constructor, so scripts can only receive samplers, never make them.
  py::class_<BRDFSamplerRef>(ns, "BRDFSampler");

  using M = NyraGlobalLightManager;
  py::class_<M, AbstractShadow, Plugin> abstractCls(ns, "NyraGlobalLightManager");
  // Only subclasses can be made: the class itself is abstract.
  auto refuseAbstract = [](py::detail::value_and_holder& vh) {
    // For a direct call the instance's type is the bound class itself; for a Python subclass it is
    // the subclass, which passes.
    if (Py_TYPE(vh.inst) == vh.type->type)
      throw py::type_error("NyraGlobalLightManager represents an abstract class and cannot be instantiated");
  };
  abstractCls
      .def(
          "__init__",
          [refuseAbstract](py::detail::value_and_holder& vh) {
            // Checked before the allocation, so a refusal leaves nothing to free.
            refuseAbstract(vh);
            // Only the pointer is stored here; pybind11 builds the owning holder after the
            // constructor returns. The slot is untyped and read back as M*, which works because M
            // is the shadow's only base.
            vh.value_ptr() = new AbstractShadow();
          },
          py::detail::is_new_style_constructor())
      .def(
          "__init__",
          [refuseAbstract](py::detail::value_and_holder& vh, const M& other) {
            refuseAbstract(vh);
            vh.value_ptr() = new AbstractShadow(other);
          },
          py::detail::is_new_style_constructor())
      .def("renderBegin", [](M& m, NyraRenderer* r) { m.renderBegin(r); })
      .def("renderEnd", [](M& m, NyraRenderer* r) { m.renderEnd(r); })
      .def("frameBegin", [](M& m, NyraRenderer* r) { m.frameBegin(r); })
      .def("frameEnd", [](M& m, NyraRenderer* r) { m.frameEnd(r); })
      .def("imageBegin", [](M& m, NyraRenderer* r) { m.imageBegin(r); })
      .def("imageEnd", [](M& m, NyraRenderer* r) { m.imageEnd(r); })
      .def("evalLight", [](M& m, NyraContext* rc, BRDFSamplerRef* s) {
        // Two checks for the sampler: first the Python argument, then the address inside it.
        return m.evalLight(required(rc), required(required(s).sampler));
      })
      .def("evalDiffuse", [](M& m, NyraContext* rc) { return m.evalDiffuse(required(rc)); })
      .def("isGatheringPoint", [](M& m, NyraContext* rc) { return m.isGatheringPoint(required(rc)); })
      .def("getRayContribution", [](M& m, NyraContext* rc) { return m.getRayContribution(required(rc)); });

  using D = DefaultGlobalLightManager;
  // M must already be registered, because pybind11 refuses a class whose base it does not know.
  py::class_<D, DefaultShadow, M> defaultCls(ns, "DefaultGlobalLightManager");
  // init_alias makes a shadow even when the class is instantiated directly, where a plain init
  // would make a bare D.
  defaultCls.def(py::init_alias<>())
      .def(py::init([](const D& other) { return new DefaultShadow(other); }))
      .def("renderBegin", [](D& m, NyraRenderer* r) { m.D::renderBegin(r); })
      .def("renderEnd", [](D& m, NyraRenderer* r) { m.D::renderEnd(r); })
      .def("frameBegin", [](D& m, NyraRenderer* r) { m.D::frameBegin(r); })
      .def("frameEnd", [](D& m, NyraRenderer* r) { m.D::frameEnd(r); })
      .def("imageBegin", [](D& m, NyraRenderer* r) { m.D::imageBegin(r); })
      .def("imageEnd", [](D& m, NyraRenderer* r) { m.D::imageEnd(r); })
      .def("evalLight", [](D& m, NyraContext* rc, BRDFSamplerRef* s) {
        return m.D::evalLight(required(rc), required(required(s).sampler));
      })
      .def("evalDiffuse", [](D& m, NyraContext* rc) { return m.D::evalDiffuse(required(rc)); })
      .def("isGatheringPoint", [](D& m, NyraContext* rc) { return m.D::isGatheringPoint(required(rc)); })
      .def("getRayContribution", [](D& m, NyraContext* rc) { return m.D::getRayContribution(required(rc)); })
      .def("evalIndirect", [](D& m, NyraContext* rc, Color* c) { return m.evalIndirect(required(rc), required(c)); })
      // The two colours are the caller's objects: what the core changes shows in them.
      .def("evalMatte", [](D& m, NyraContext* rc, Color* a, Color* b) {
        m.evalMatte(required(rc), required(a), required(b));
      })
      .def(
          "saveIrradianceMap",
          [](D& m, int mode, const std::string& fileName, ProgressCallback* progress) {
            // Here None is allowed for progress and goes to the core as a null pointer, unlike the
            // arguments checked by required.
            return m.saveIrradianceMap(mode, fileName.c_str(), progress);
          },
          py::arg("mode"), py::arg("fileName"), py::arg("progress") = py::none(), py::pos_only())
      .def("resetIrradianceMap", [](D& m) { return m.resetIrradianceMap(); })
      .def("getIrradianceMapInfo", [](D& m) { return infoTuple(&D::getIrradianceMapInfo, m); })
      .def("resetPhotonMaps", [](D& m) { m.resetPhotonMaps(); })
      .def("saveCausticsPhotonMap", [](D& m, const std::string& f) { return m.saveCausticsPhotonMap(f.c_str()); })
      .def("getCausticsPhotonMapInfo", [](D& m) { return infoTuple(&D::getCausticsPhotonMapInfo, m); })
      .def("saveGlobalPhotonMap", [](D& m, const std::string& f) { return m.saveGlobalPhotonMap(f.c_str()); })
      .def("getGlobalPhotonMapInfo", [](D& m) { return infoTuple(&D::getGlobalPhotonMapInfo, m); })
      .def("resetLightCache", [](D& m) { m.resetLightCache(); })
      .def("saveLightCache", [](D& m, const std::string& f) { return m.saveLightCache(f.c_str()); })
      .def("getLightCacheInfo", [](D& m) { return infoTuple(&D::getLightCacheInfo, m); });

  // Runs after both classes have their methods, the same order bindAnimatedParams keeps. Only the
  // abstract class is passed; DefaultGlobalLightManager has its own definitions of all ten names.
  for (const char* name : kOpNames) makeAbstractThroughClass(abstractCls, name);
}

}  // namespace pynyra
