// Module functions that build tables from Python: createListForType, hex_to_list, and the hex
// conversions of single floats.
//
// A type name that a function does not know raises SystemError, naming the function and the type.
#include <climits>
#include <string>
#include <utility>

#include "python/hex.h"
#include "python/module.h"
#include "python/tables.h"
#include "sdk/math/tables.h"
#include "sdk/params/list_params.h"

namespace pynyra {

using namespace NUtils;

namespace {

// A new table for the type name with the count, or a null object for a name without a table.
py::object createTable(const std::string& typeName, int count) {
  if (typeName == "integer") return py::cast(newTable<int>(count));
  if (typeName == "float") return py::cast(newTable<float>(count));
  if (typeName == "color") return py::cast(newTable<Color>(count));
  if (typeName == "acolor") return py::cast(newTable<AColor>(count));
  if (typeName == "vector") return py::cast(newTable<Vector>(count));
  if (typeName == "matrix") return py::cast(newTable<Matrix>(count));
  if (typeName == "transform") return py::cast(newTable<Transform>(count));
  if (typeName == "plugin") {
    auto table = std::make_unique<PyPluginTable>();
    table->setCount(count);
    return py::cast(std::move(table));
  }
  if (typeName == "mapChannel") return py::cast(newTable<MapChannel>(count));
  if (typeName == "string") return py::cast(newTable<CharString>(count));
  return py::object();
}

[[noreturn]] void unknownType(const char* function, const std::string& typeName) {
  const std::string message = std::string(function) + ": no list of type '" + typeName + "'";
  throwSystemError(message.c_str());
}

py::object createListForType(const std::string& typeName, int count) {
  py::object table = createTable(typeName, count);
  if (!table) unknownType("createListForType", typeName);
  return table;
}

// Each whole group of 8 digits is one int; digits after the last whole group are ignored.
py::object hexToIntTable(const std::string& hex) {
  const int count = static_cast<int>(hex.size() / 8);
  auto table = newTable<int>(count);
  for (int k = 0; k < count; k++)
    (*table)[k] = static_cast<int>(parseHex32(std::string_view(hex).substr(size_t(k) * 8, 8)));
  return py::cast(std::move(table));
}

// Each whole group of 24 digits is one vector: three float bit patterns x, y, z.
py::object hexToVectorTable(const std::string& hex) {
  const int count = static_cast<int>(hex.size() / 24);
  auto table = newTable<Vector>(count);
  const std::string_view text(hex);
  for (int k = 0; k < count; k++) {
    const size_t p = size_t(k) * 24;
    (*table)[k] = Vector(floatFromBits(parseHex32(text.substr(p, 8))), floatFromBits(parseHex32(text.substr(p + 8, 8))),
                         floatFromBits(parseHex32(text.substr(p + 16, 8))));
  }
  return py::cast(std::move(table));
}

py::object hexToList(const std::string& hex, const std::string& typeName) {
  if (hex.size() / 8 > static_cast<size_t>(INT_MAX - kTableStep)) {
    PyErr_SetString(PyExc_OverflowError, "hex_to_list: text too long");
    throw py::error_already_set();
  }
  if (typeName == "integer") return hexToIntTable(hex);
  if (typeName == "vector") return hexToVectorTable(hex);
  unknownType("hex_to_list", typeName);
}

}  // namespace

void bindLists(py::module_& m) {
  m.def("hex_to_list", &hexToList);
  m.def("hex_to_float", [](const std::string& hex) { return floatFromBits(parseHex32(hex)); });
  m.def("float_to_hex", [](float value) { return floatToHex(value); });
  m.def("createListForType", &createListForType);
}

}  // namespace pynyra
