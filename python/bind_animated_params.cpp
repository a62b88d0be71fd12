// MyInterpolatingInterface and the animated parameters (AnimatedIntParam ... DefAnimatedTransformParam).
//
// Python may subclass them and override getNumKeyFrames and getKeyFrameTime; native callers (the
// core's worker threads) then run the Python code under the interpreter lock. Every object Python
// makes is of a shadow class that remembers, per object and operation, that its Python class has
// no override, so later native calls take no lock at all.
#include <atomic>
#include <exception>
#include <string>

#include "python/module.h"
#include "python/params_common.h"
#include "sdk/interfaces/context.h"
#include "sdk/params/animated_params.h"

namespace pynyra {

using namespace NUtils;

namespace {

// The shadow of a class with the two key-frame queries. With Abstract the class has nothing to
// fall back to: a missing override is reported (once per object and operation) and gives 0.
template <class Base, bool Abstract>
class Shadow : public Base {
public:
  using Base::Base;
  Shadow(const Base& other) : Base(other) {}

  int getNumKeyFrames() override {
    int result = 0;
    if (callOverride(noNumKeyFrames, "getNumKeyFrames", [&](const py::object& method) {
          result = method().template cast<int>();
        }))
      return result;
    if constexpr (Abstract)
      return 0;
    else
      return Base::getNumKeyFrames();
  }

  double getKeyFrameTime(int i) override {
    double result = 0.0;
    if (callOverride(noKeyFrameTime, "getKeyFrameTime", [&](const py::object& method) {
          result = method(i).template cast<double>();
        }))
      return result;
    if constexpr (Abstract)
      return 0.0;
    else
      return Base::getKeyFrameTime(i);
  }

private:
  // True when a Python override ran (its result, or the default when it failed, is the answer);
  // false when there is none.
  template <class Call>
  bool callOverride(std::atomic<bool>& missing, const char* name, Call call) {
    if (missing.load(std::memory_order_acquire) || !Py_IsInitialized()) return false;
    CallbackLock gil;
    py::handle self = py::detail::get_object_handle(static_cast<const Base*>(this),
                                                    py::detail::get_type_info(typeid(Base)));
    if (!self) return false;
    const std::string where = std::string(Py_TYPE(self.ptr())->tp_name) + "." + name;
    py::object method;
    try {
      method = findOverride(self, name);
    } catch (py::error_already_set& e) {
      e.restore();
      reportError(where.c_str());
      return false;
    }
    if (!method) {
      missing.store(true, std::memory_order_release);
      if constexpr (Abstract) {
        const std::string message = std::string("MyInterpolatingInterface.") + name + "() is abstract and must be overridden";
        PyErr_SetString(PyExc_NotImplementedError, message.c_str());
        reportError(where.c_str());
      }
      return false;
    }
    try {
      call(method);
    } catch (py::error_already_set& e) {
      e.restore();
      reportError(where.c_str());
    } catch (const py::cast_error&) {
      PyErr_Format(PyExc_TypeError, "%s() returned a value of the wrong type", where.c_str());
      reportError(where.c_str());
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
      reportError(where.c_str());
    }
    return true;
  }

  std::atomic<bool> noNumKeyFrames{false};
  std::atomic<bool> noKeyFrameTime{false};
};

using InterpolatingShadow = Shadow<MyInterpolatingInterface, true>;

void bindInterpolating(py::module_& ns) {
  py::class_<MyInterpolatingInterface, InterpolatingShadow, PluginInterface> cls(ns, "MyInterpolatingInterface");
  // Only subclasses can be made: the class itself is abstract.
  auto refuseAbstract = [](py::detail::value_and_holder& vh) {
    if (Py_TYPE(vh.inst) == vh.type->type)
      throw py::type_error("MyInterpolatingInterface represents an abstract class and cannot be instantiated");
  };
  cls.def(
         "__init__",
         [refuseAbstract](py::detail::value_and_holder& vh) {
           refuseAbstract(vh);
           vh.value_ptr() = new InterpolatingShadow();
         },
         py::detail::is_new_style_constructor())
      .def(
          "__init__",
          [refuseAbstract](py::detail::value_and_holder& vh, const MyInterpolatingInterface& other) {
            refuseAbstract(vh);
            vh.value_ptr() = new InterpolatingShadow(other);
          },
          py::detail::is_new_style_constructor())
      .def("getInterfaceID", &MyInterpolatingInterface::getInterfaceID)
      .def("getInterfaceName", [](MyInterpolatingInterface& self) { return textOrNone(self.getInterfaceName()); })
      .def("getPlugin", &MyInterpolatingInterface::getPlugin, py::return_value_policy::reference)
      .def("getNumKeyFrames", &MyInterpolatingInterface::getNumKeyFrames)
      .def("getKeyFrameTime", &MyInterpolatingInterface::getKeyFrameTime)
      .def("isIncremental", &MyInterpolatingInterface::isIncremental);
}

// AnimatedIntParam, AnimatedFloatParam, AnimatedTransformParam. Their Python methods run the
// native key-frame queries directly, so an override may call them as the base's answer.
template <class AV>
void bindAnimatedParam(py::module_& ns, const char* name) {
  using Param = BaseAnimatedParamInterface<AV>;
  using ParamShadow = Shadow<Param, false>;
  py::class_<Param, ParamShadow, NyraPluginParameter, MyInterpolatingInterface>(ns, name)
      .def(py::init([](const std::string& n, const AV& value) { return new ParamShadow(n.c_str(), value); }))
      .def(py::init([](const Param& other) { return new ParamShadow(other); }))
      .def("getName", [](Param& self) { return textOrNone(self.getName()); })
      .def("getNumKeyFrames", [](Param& self) { return self.Param::getNumKeyFrames(); })
      .def("getKeyFrameTime", [](Param& self, int i) { return self.Param::getKeyFrameTime(i); })
      .def("isIncremental", [](Param& self) { return self.isIncremental(); });
}

template <class P, class AV, class... Bases>
py::class_<P, Shadow<P, false>, BaseAnimatedParamInterface<AV>, Bases...> bindDefAnimatedParam(py::module_& ns,
                                                                                               const char* name) {
  py::class_<P, Shadow<P, false>, BaseAnimatedParamInterface<AV>, Bases...> cls(ns, name);
  cls.def(py::init([](const std::string& n, const AV& value) { return new Shadow<P, false>(n.c_str(), value); }));
  return cls;
}

}  // namespace

void bindAnimatedParams(py::module_& ns) {
  bindInterpolating(ns);
  bindAnimatedParam<AnimatedInteger>(ns, "AnimatedIntParam");
  bindAnimatedParam<AnimatedFloat>(ns, "AnimatedFloatParam");
  bindAnimatedParam<AnimatedTransform>(ns, "AnimatedTransformParam");

  bindDefAnimatedParam<DefAnimatedIntParam, AnimatedInteger>(ns, "DefAnimatedIntParam");
  bindDefAnimatedParam<DefAnimatedFloatParam, AnimatedFloat>(ns, "DefAnimatedFloatParam");
  auto transform =
      bindDefAnimatedParam<DefAnimatedTransformParam, AnimatedTransform, TextureTransformInterface>(
          ns, "DefAnimatedTransformParam");
  defGetPlugin<DefAnimatedTransformParam>(transform);
  defNewInterface<DefAnimatedTransformParam>(transform);
  transform.def("getTransform", [](DefAnimatedTransformParam& self, int index, double time) {
    return self.getTransform(index, time).toTransform();
  });
  defGetType<DefAnimatedTransformParam>(transform);
  defGetObject<DefAnimatedTransformParam>(transform, false);
  transform.def("getTexTransform", &DefAnimatedTransformParam::getTexTransform);

  // Last, once the classes that define the same methods exist.
  py::object interpolating = ns.attr("MyInterpolatingInterface");
  makeAbstractThroughClass(interpolating, "getNumKeyFrames");
  makeAbstractThroughClass(interpolating, "getKeyFrameTime");
}

}  // namespace pynyra
