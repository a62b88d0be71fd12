// The list parameters (typed lists, strings, plug-in references, materials, mapping channels) and
// createListParam, which builds one from a table.
//
// Views into a parameter's storage keep the parameter alive. Storage that a Python call can move
// takes its views along: a whole-list view becomes empty when the vector list's setCount moves its
// elements, and a channel from getChannel follows its channel when MapChannelParam.addChannel moves
// the channels. Element getters raise IndexError for an index outside the list.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "python/lifetime.h"
#include "python/module.h"
#include "python/params_common.h"
#include "python/tables.h"
#include "sdk/math/tables.h"
#include "sdk/params/list_params.h"

namespace pynyra {

using namespace NUtils;

namespace {

// Weak references to the Python views of one parameter's storage.
class ViewList {
public:
  // Once per view, however often it is handed out.
  void add(const py::object& view) {
    std::erase_if(views, [](const py::weakref& w) { return w().is_none(); });
    for (const py::weakref& w : views)
      if (w().is(view)) return;
    views.emplace_back(view);
  }
  // Calls the function with every view that is still alive.
  template <class F>
  void forEach(F f) {
    for (const py::weakref& w : views) {
      py::object view = w();
      if (!view.is_none()) f(view);
    }
  }
  // The same, then forgets them all.
  template <class F>
  void release(F f) {
    forEach(f);
    views.clear();
  }

private:
  std::vector<py::weakref> views;
};

// The vector list as scripts make it: it alone can change its count from Python.
struct VectorListParam : DefVectorListParam {
  using DefVectorListParam::DefVectorListParam;
  ViewList views;
};

// The mapping-channel parameter as scripts make it, with the channels handed out by getChannel.
struct PyMapChannelParam : MapChannelParam {
  using MapChannelParam::MapChannelParam;
  ViewList channels;
};

// The common face of the seven typed lists: a name, getPlugin, getType and the typed getters.
template <class P>
py::class_<P, DefParamBase> bindTypedList(py::module_& ns, const char* name) {
  py::class_<P, DefParamBase> cls(ns, name);
  cls.def(py::init([](const OptText& n) { return new P(chars(n)); }));
  defGetPlugin<P>(cls);
  defGetType<P>(cls);
  return cls;
}

// An element getter that refuses an index outside the list.
template <class P, class Get>
auto checked(Get get) {
  return [get](P& self, int index, double time) {
    checkIndex(index, self.count());
    return get(self, index, time);
  };
}

constexpr auto keepParam = py::keep_alive<0, 1>();

void bindTypedLists(py::module_& ns) {
  bindTypedList<DefIntListParam>(ns, "DefIntListParam")
      .def("getInt", checked<DefIntListParam>([](DefIntListParam& p, int i, double t) { return p.getInt(i, t); }))
      .def("getIntList", &DefIntListParam::getIntList, keepParam);
  bindTypedList<DefFloatListParam>(ns, "DefFloatListParam")
      .def("getFloat",
           checked<DefFloatListParam>([](DefFloatListParam& p, int i, double t) { return p.getFloat(i, t); }))
      .def("getFloatList", &DefFloatListParam::getFloatList, keepParam);
  bindTypedList<DefColorListParam>(ns, "DefColorListParam")
      .def("getColor",
           checked<DefColorListParam>([](DefColorListParam& p, int i, double t) { return p.getColor(i, t); }))
      .def("getAColor",
           checked<DefColorListParam>([](DefColorListParam& p, int i, double t) { return p.getAColor(i, t); }))
      .def("getColorList", &DefColorListParam::getColorList, keepParam);
  bindTypedList<DefAColorListParam>(ns, "DefAColorListParam")
      .def("getColor",
           checked<DefAColorListParam>([](DefAColorListParam& p, int i, double t) { return p.getColor(i, t); }))
      .def("getAColor",
           checked<DefAColorListParam>([](DefAColorListParam& p, int i, double t) { return p.getAColor(i, t); }));
  bindTypedList<DefMatrixListParam>(ns, "DefMatrixListParam")
      .def("getMatrix",
           checked<DefMatrixListParam>([](DefMatrixListParam& p, int i, double t) { return p.getMatrix(i, t); }));
  bindTypedList<DefTransformListParam>(ns, "DefTransformListParam")
      .def("getTransform", checked<DefTransformListParam>([](DefTransformListParam& p, int i, double t) {
             return p.getTransform(i, t).toTransform();
           }));

  // Python sees VectorListParam as DefVectorListParam.
  py::class_<VectorListParam, DefParamBase> vectors(ns, "DefVectorListParam");
  vectors.def(py::init([](const OptText& n) { return new VectorListParam(chars(n)); }));
  defGetPlugin<VectorListParam>(vectors);
  defGetType<VectorListParam>(vectors);
  vectors
      .def("getVector",
           checked<VectorListParam>([](VectorListParam& p, int i, double t) { return p.getVector(i, t); }))
      .def(
          "getVectorList",
          [](py::object self, double time) {
            auto& param = self.cast<VectorListParam&>();
            py::object view = py::cast(param.getVectorList(time));
            param.views.add(view);
            return view;
          },
          keepParam)
      // Elements that growth adds start zeroed. When the storage moves, the views taken before
      // become empty.
      .def("setCount", [](VectorListParam& self, int n) {
        const int kept = self.count();
        const Vector* storage = self.table().data();
        self.setCount(n);
        for (int i = kept; i < self.count(); i++) self[i] = Vector(0.0f, 0.0f, 0.0f);
        if (self.table().data() != storage)
          self.views.release([](py::object& view) { view.cast<VectorRefList&>() = VectorRefList(); });
      });
}

void bindStringList(py::module_& ns) {
  py::class_<DefStringListParam, NyraPluginParameter>(ns, "DefStringListParam")
      .def(py::init([](const OptText& n) { return new DefStringListParam(chars(n)); }))
      .def("getPlugin", [](DefStringListParam& self) -> PluginBase* { return &self; }, py::return_value_policy::reference)
      .def("getName", [](DefStringListParam& self) { return textOrNone(self.getName()); })
      .def("getCount", &DefStringListParam::getCount)
      .def("getType", [](DefStringListParam& self) { return static_cast<NyraParameterType>(self.getType(0, 0.0)); })
      .def("getString", [](DefStringListParam& self, int index, double time) {
        return textOrNone(self.getString(index, time));
      })
      .def("addString", [](DefStringListParam& self, const OptText& text) { self.addString(chars(text)); });
}

// The plug-in list keeps the Python objects of the plug-ins it is given alive (it owns no native
// plug-in), so that a plug-in made by a script is never freed while the list refers to it.
void bindPluginList(py::module_& ns) {
  py::class_<DefPluginListParam, DefParamBase> cls(ns, "DefPluginListParam");
  cls.def(py::init([](const OptText& n) { return new DefPluginListParam(chars(n)); }));
  defGetPlugin<DefPluginListParam>(cls);
  defNewInterface<DefPluginListParam>(cls);
  // A count that does not fit in memory raises MemoryError; the list is unchanged.
  cls.def("setCount",
          [](DefPluginListParam& self, int n) {
            if (!self.setCount(n)) throw std::bad_alloc();
          })
      .def(
          "setPlugin",
          [](DefPluginListParam& self, int index, PluginBase* plugin, const OptText& text) {
            self.setPlugin(index, livePlugin(plugin), chars(text));
          },
          py::arg("index"), py::arg("plugin"), py::arg("text") = py::none(), py::pos_only(), py::keep_alive<1, 3>())
      .def(
          "addPlugin",
          [](DefPluginListParam& self, PluginBase* plugin, const OptText& text) {
            self.addPlugin(livePlugin(plugin), chars(text));
          },
          py::keep_alive<1, 2>())
      .def("getCount", &DefPluginListParam::getCount);
  defGetObject<DefPluginListParam>(cls, true);
  defGetType<DefPluginListParam>(cls);
  cls.def(
         "setUserObject",
         [](DefPluginListParam& self, PluginBase* plugin, int index, double time) {
           self.setUserObject(livePlugin(plugin), index, time);
         },
         py::keep_alive<1, 2>())
      .def("reserve", &DefPluginListParam::reserve)
      .def(
          "__iadd__",
          [](py::object self, PluginBase* plugin) {
            self.cast<DefPluginListParam&>().addPlugin(livePlugin(plugin), nullptr);
            return self;
          },
          py::is_operator(), py::keep_alive<1, 2>());
}

void bindMtlMulti(py::module_& ns) {
  py::class_<DefMtlMultiParam, DefParamBase> cls(ns, "DefMtlMultiParam");
  cls.def(py::init([](const OptText& n) { return new DefMtlMultiParam(chars(n)); }))
      .def("getPlugin", [](DefMtlMultiParam& self) -> PluginBase* { return &self; }, py::return_value_policy::reference)
      .def("getCount", &DefMtlMultiParam::getCount)
      // The list handle as an int, or None for the null handle.
      .def("openList",
           [](DefMtlMultiParam& self, int index) -> py::object {
             const int handle = self.openList(index);
             return handle ? py::object(py::int_(handle)) : py::object(py::none());
           })
      .def("closeList", [](DefMtlMultiParam& self, const py::object&) { self.closeList(0); })
      .def("getInt", &DefMtlMultiParam::getInt);
  defGetObject<DefMtlMultiParam>(cls, false);
  defGetType<DefMtlMultiParam>(cls);
}

void bindMapChannelParam(py::module_& ns) {
  py::class_<PyMapChannelParam, NyraPluginParameter>(ns, "MapChannelParam")
      .def(py::init([](const OptText& n) { return new PyMapChannelParam(chars(n)); }))
      .def("getPlugin", [](PyMapChannelParam& self) -> PluginBase* { return &self; }, py::return_value_policy::reference)
      .def("getName", [](PyMapChannelParam& self) { return textOrNone(self.getName()); })
      .def("getCount", &PyMapChannelParam::getCount)
      // When the channels move, the channels that getChannel handed out follow them.
      .def("addChannel",
           [](PyMapChannelParam& self, const MapChannel& channel) {
             const MapChannel* storage = self.channelCount() ? &self.channelAt(0) : nullptr;
             self.addChannel(channel);
             if (!storage || &self.channelAt(0) == storage) return;
             self.channels.forEach([&](py::object& view) {
               const auto* old = static_cast<const MapChannel*>(
                   reinterpret_cast<py::detail::instance*>(view.ptr())->get_value_and_holder().value_ptr());
               repointInstance(view, typeid(MapChannel), &self.channelAt(int(old - storage)));
             });
           })
      // The parameter's own channel, not a copy.
      .def(
          "getChannel",
          [](py::object self, int id) -> py::object {
            auto& param = self.cast<PyMapChannelParam&>();
            MapChannel* channel = param.getChannel(id);
            if (!channel) return py::none();
            py::object view = py::cast(channel, py::return_value_policy::reference);
            param.channels.add(view);
            return view;
          },
          keepParam);
}

// createListParam: a new list parameter holding copies of a table's elements.

template <class T>
const Table<T>* tableOf(const py::object& table) {
  return py::isinstance<Table<T>>(table) ? &table.cast<const Table<T>&>() : nullptr;
}

// The typed lists: the count set exactly, then each element copied (Convert turns a table element
// into a list element).
template <class P, class T, class Convert>
py::object typedListFrom(const std::string& name, const Table<T>& table, Convert convert) {
  auto param = std::make_unique<P>(name.c_str());
  param->setCount(table.count());
  for (int i = 0; i < table.count(); i++) (*param)[i] = convert(table[i]);
  return py::cast(std::move(param));
}

template <class P, class T>
py::object typedListFrom(const std::string& name, const Table<T>& table) {
  return typedListFrom<P>(name, table, [](const T& element) { return element; });
}

py::object pluginListFrom(const std::string& name, const py::object& object) {
  const auto& table = object.cast<const PyPluginTable&>();
  auto param = std::make_unique<DefPluginListParam>(name.c_str());
  param->setCount(table.entries.count());
  // Each entry as its stored object has it now: one whose manager deleted the plug-in is refused
  // (the table's own pointer would be left dangling).
  for (int i = 0; i < table.entries.count(); i++) {
    const py::object& holder = table.holders[size_t(i)];
    param->setPlugin(i, table.entries[i] && holder ? livePlugin(holder.cast<PluginBase*>()) : nullptr, nullptr);
  }
  py::object result = py::cast(std::move(param));
  for (int i = 0; i < table.entries.count(); i++)
    if (table.holders[size_t(i)]) py::detail::keep_alive_impl(result, table.holders[size_t(i)]);
  return result;
}

py::object createListParam(const std::string& name, const std::string& typeName, const py::object& table) {
  auto wrongTable = [&]() -> py::object {
    const std::string message = "createListParam: the table does not hold elements of type '" + typeName + "'";
    throwSystemError(message.c_str());
  };
  if (typeName == "integer") {
    const auto* t = tableOf<int>(table);
    return t ? typedListFrom<DefIntListParam>(name, *t) : wrongTable();
  }
  if (typeName == "float") {
    const auto* t = tableOf<float>(table);
    return t ? typedListFrom<DefFloatListParam>(name, *t) : wrongTable();
  }
  if (typeName == "color") {
    const auto* t = tableOf<Color>(table);
    return t ? typedListFrom<DefColorListParam>(name, *t) : wrongTable();
  }
  if (typeName == "acolor") {
    const auto* t = tableOf<AColor>(table);
    return t ? typedListFrom<DefAColorListParam>(name, *t) : wrongTable();
  }
  if (typeName == "vector") {
    const auto* t = tableOf<Vector>(table);
    return t ? typedListFrom<VectorListParam>(name, *t) : wrongTable();
  }
  if (typeName == "matrix") {
    const auto* t = tableOf<Matrix>(table);
    return t ? typedListFrom<DefMatrixListParam>(name, *t) : wrongTable();
  }
  if (typeName == "transform") {
    const auto* t = tableOf<Transform>(table);
    return t ? typedListFrom<DefTransformListParam>(name, *t, [](const Transform& e) { return TraceTransform(e); })
             : wrongTable();
  }
  if (typeName == "plugin") return py::isinstance<PyPluginTable>(table) ? pluginListFrom(name, table) : wrongTable();
  if (typeName == "mapChannel") {
    const auto* t = tableOf<MapChannel>(table);
    if (!t) return wrongTable();
    auto param = std::make_unique<PyMapChannelParam>(name.c_str());
    for (const MapChannel& channel : *t) param->addChannel(channel);
    return py::cast(std::move(param));
  }
  if (typeName == "string") {
    const auto* t = tableOf<CharString>(table);
    if (!t) return wrongTable();
    auto param = std::make_unique<DefStringListParam>(name.c_str());
    for (const CharString& text : *t) param->addString(text);
    return py::cast(std::move(param));
  }
  const std::string message = "createListParam: no list of type '" + typeName + "'";
  throwSystemError(message.c_str());
}

// createNestedListParam: a list of lists (rows of vectors, floats or plug-ins) from a sequence of
// sequences.
template <class T>
py::object nestedListFrom(const std::string& name, const py::sequence& rows) {
  auto param = std::make_unique<DefNestedListParam<T>>(name.c_str());
  for (const py::handle row : rows) {
    std::vector<T>& out = param->rows.emplace_back();
    for (const py::handle element : row.cast<py::sequence>()) out.push_back(element.cast<T>());
  }
  return py::cast(std::move(param));
}

py::object createNestedListParam(const std::string& name, const std::string& typeName, const py::sequence& rows) {
  if (typeName == "vector") return nestedListFrom<Vector>(name, rows);
  if (typeName == "float") return nestedListFrom<float>(name, rows);
  if (typeName == "plugin") return nestedListFrom<PluginBase*>(name, rows);
  const std::string message = "createNestedListParam: no list of lists of type '" + typeName + "'";
  throwSystemError(message.c_str());
}

void bindNestedLists(py::module_& ns) {
  py::class_<DefVectorGridParam, DefParamBase>(ns, "DefVectorGridParam")
      .def("getCount", [](DefVectorGridParam& self) { return self.getCount(0.0); });
  py::class_<DefFloatGridParam, DefParamBase>(ns, "DefFloatGridParam")
      .def("getCount", [](DefFloatGridParam& self) { return self.getCount(0.0); });
  py::class_<DefPluginGridParam, DefParamBase>(ns, "DefPluginGridParam")
      .def("getCount", [](DefPluginGridParam& self) { return self.getCount(0.0); });
}

}  // namespace

void bindListParams(py::module_& m, py::module_& ns) {
  bindTypedLists(ns);
  bindStringList(ns);
  bindPluginList(ns);
  bindMtlMulti(ns);
  bindMapChannelParam(ns);
  bindNestedLists(ns);
  m.def("createListParam", &createListParam);
  m.def("createNestedListParam", &createNestedListParam);
}

}  // namespace pynyra
