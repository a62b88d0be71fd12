// The preview callbacks: PreviewOutputCollector, the pixel sink that scripts implement;
// PreviewRegionDoneCallback, through which the core's finished regions reach it; and
// PreviewRenderProgressCallback with the preview's abort and done flags.
//
// The core's worker threads call a collector's setPixel and updateRect while PreviewRenderer.render
// waits without the interpreter lock; each call takes the lock for the Python override. The seven
// collector methods are abstract: without an override a native call does nothing (getAbort gives
// 0) and the missing override is reported once per object and method.
#include <array>
#include <atomic>

#include "python/module.h"
#include "python/overrides.h"
#include "render/preview_renderer.h"

namespace pynyra {

using NUtils::Color;

namespace {

enum Op { kInit, kSetAbort, kGetAbort, kClearPixel, kSetPixel, kUpdateImage, kUpdateRect, kOpCount };
constexpr const char* kOpNames[kOpCount] = {"init", "setAbort", "getAbort", "clearPixel", "setPixel", "updateImage",
                                            "updateRect"};

class CollectorShadow : public PreviewOutputCollector {
public:
  CollectorShadow() = default;
  CollectorShadow(const PreviewOutputCollector&) {}

  void init(int width, int height) override { noResult(kInit, width, height); }
  void setAbort(int abort) override { noResult(kSetAbort, abort); }
  int getAbort() override {
    int result = 0;
    call(kGetAbort, [&](const py::object& m) { result = m().cast<int>(); });
    return result;
  }
  void clearPixel(int x, int y) override { noResult(kClearPixel, x, y); }
  // The colour goes to Python as a copy of its own, which may outlive the call.
  void setPixel(int x, int y, const Color& c) override { noResult(kSetPixel, x, y, c); }
  void updateImage() override { noResult(kUpdateImage); }
  void updateRect(int x0, int y0, int x1, int y1) override { noResult(kUpdateRect, x0, y0, x1, y1); }

private:
  template <class Call>
  void call(Op op, Call c) {
    callPythonOverride(static_cast<const PreviewOutputCollector*>(this), typeid(PreviewOutputCollector), missing[op],
                       "PreviewOutputCollector", kOpNames[op], true, c);
  }
  template <class... Args>
  void noResult(Op op, const Args&... args) {
    call(op, [&](const py::object& m) { expectNone(m(args...)); });
  }

  std::array<std::atomic<bool>, kOpCount> missing{};
};

}  // namespace

void bindPreview(py::module_& m, py::module_& ns) {
  (void)ns;
  using C = PreviewOutputCollector;
  py::class_<C, CollectorShadow> collector(m, "PreviewOutputCollector");
  // Only subclasses can be made: the class itself is abstract.
  auto refuseAbstract = [](py::detail::value_and_holder& vh) {
    if (Py_TYPE(vh.inst) == vh.type->type)
      throw py::type_error("PreviewOutputCollector represents an abstract class and cannot be instantiated");
  };
  collector
      .def(
          "__init__",
          [refuseAbstract](py::detail::value_and_holder& vh) {
            refuseAbstract(vh);
            vh.value_ptr() = new CollectorShadow();
          },
          py::detail::is_new_style_constructor())
      .def(
          "__init__",
          [refuseAbstract](py::detail::value_and_holder& vh, const C& other) {
            refuseAbstract(vh);
            vh.value_ptr() = new CollectorShadow(other);
          },
          py::detail::is_new_style_constructor())
      .def("init", [](C& c, int w, int h) { c.init(w, h); })
      .def("setAbort", [](C& c, int v) { c.setAbort(v); })
      .def("getAbort", [](C& c) { return c.getAbort(); })
      .def("clearPixel", [](C& c, int x, int y) { c.clearPixel(x, y); })
      .def("setPixel", [](C& c, int x, int y, const Color* colour) {
        if (!colour) throw py::type_error("PreviewOutputCollector.setPixel() needs a Color, not None");
        c.setPixel(x, y, *colour);
      })
      .def("updateImage", [](C& c) { c.updateImage(); })
      .def("updateRect", [](C& c, int x0, int y0, int x1, int y1) { c.updateRect(x0, y0, x1, y1); });
  for (const char* name : kOpNames) makeAbstractThroughClass(collector, name);

  py::class_<PreviewRegionDoneCallback, NUtils::RegionDoneCallback>(m, "PreviewRegionDoneCallback")
      .def(py::init<>())
      .def(py::init<const PreviewRegionDoneCallback&>());

  using P = PreviewRenderProgressCallback;
  py::class_<P, NUtils::ProgressCallback>(m, "PreviewRenderProgressCallback")
      .def(py::init<>())
      .def(py::init<const P&>())
      .def("CheckForAbort", [](P& p) { return p.CheckForAbort(); })
      .def("GetAbort", [](P& p) { return p.GetAbort(); })
      .def("SetAbort", [](P& p, int v) { p.SetAbort(v); })
      .def("GetDone", [](P& p) { return p.GetDone(); })
      .def("SetDone", [](P& p, int v) { p.SetDone(v); });
}

}  // namespace pynyra
