// AnimatedInteger, AnimatedFloat and AnimatedTransform: key frames by time, built from Python
// and handed to the animated parameters, which keep copies of their own.
#include <type_traits>

#include "python/module.h"
#include "sdk/math/animated.h"

namespace pynyra {

using namespace NUtils;

namespace {

template <class T>
void bindAnimatedValue(py::module_& ns, const char* name) {
  using Arg = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;
  py::class_<AnimatedValue<T>>(ns, name)
      // Only True or False is taken for the flag.
      .def(py::init<bool>(), py::arg("interpolating").noconvert(), py::pos_only())
      .def("GetValue", &AnimatedValue<T>::GetValue)
      .def("SetValue", [](AnimatedValue<T>& value, Arg key, double time) { value.SetValue(key, time); });
}

}  // namespace

void bindAnimated(py::module_& ns) {
  bindAnimatedValue<int>(ns, "AnimatedInteger");
  bindAnimatedValue<float>(ns, "AnimatedFloat");
  bindAnimatedValue<Transform>(ns, "AnimatedTransform");
}

}  // namespace pynyra
