// What the parameter bindings share: names and texts from Python, and the methods that the
// parameter classes each declare in the same form.
#pragma once

#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "python/module.h"
#include "sdk/interfaces/parameters.h"

namespace pynyra {

// A name or text argument: a string, or None for no text.
using OptText = std::optional<std::string>;

inline const char* chars(const OptText& text) { return text ? text->c_str() : nullptr; }

// getPlugin: the parameter itself, the same Python object when Python made it (through the
// class's own getPlugin where it has one).
template <class P, class C>
void defGetPlugin(C& cls) {
  cls.def(
      "getPlugin",
      [](P& self) -> PluginBase* {
        if constexpr (requires { self.getPlugin(); })
          return self.getPlugin();
        else
          return &self;
      },
      py::return_value_policy::reference);
}

// newInterface(id): the part answering the id, not owned by Python, or None.
template <class P, class C>
void defNewInterface(C& cls) {
  cls.def("newInterface", [](P& self, InterfaceID id) { return self.newInterface(id); },
          py::return_value_policy::reference);
}

// getObject(index, time, text): the text is only the initial content of the place where the
// parameter reports a reference text, which is dropped. With optionalText the text may be left out.
template <class P, class C>
void defGetObject(C& cls, bool optionalText) {
  auto getObject = [](P& self, int index, double time, const OptText& text) {
    const char* place = chars(text);
    return self.getObject(index, time, &place);
  };
  if (optionalText)
    cls.def("getObject", getObject, py::arg("index"), py::arg("time"), py::arg("text") = py::none(), py::pos_only(),
            py::return_value_policy::reference);
  else
    cls.def("getObject", getObject, py::return_value_policy::reference);
}

// getType(index, time) as a member of NyraParameterType.
template <class P, class C>
void defGetType(C& cls) {
  cls.def("getType", [](P& self, int index, double time) {
    return static_cast<NUtils::NyraParameterType>(self.getType(index, time));
  });
}

}  // namespace pynyra
