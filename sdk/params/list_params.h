// List parameters: typed element lists, string lists, plug-in lists, material lists and mapping
// channels, read by the core through count, type and element getters and nested openList and
// closeList. Element getters answer the interface's base answer for an index outside the list.
#pragma once

#include <type_traits>
#include <vector>

#include "sdk/interfaces/parameters.h"
#include "sdk/math/tables.h"
#include "sdk/params/charstring.h"
#include "sdk/params/params.h"
#include "sdk/utils/table.h"

namespace NUtils {

using StringTable = Table<CharString>;
using PluginTable = Table<PluginBase*>;

// A named list with an open-list depth: getCount answers -1 while a list is open.
class DefListParamBase : public DefParamBase {
public:
  explicit DefListParamBase(const char* name) : DefParamBase(name) {}
  int openList(int) override {
    depth++;
    return 0;
  }
  void closeList(int) override { depth--; }

protected:
  int depth = 0;
};

template <class T>
class DefListParamBaseTyped : public DefListParamBase {
public:
  explicit DefListParamBaseTyped(const char* name) : DefListParamBase(name), elements(100) {}

  int getCount(double) override { return depth != 0 ? -1 : elements.count(); }

  // Exactly n elements; those below the old count keep their values, new ones are unset.
  void setCount(int n) { elements.setCount(n, true); }
  int count() const { return elements.count(); }
  // No bounds check: the index lies below count().
  T& operator[](int index) { return elements[index]; }
  const T& operator[](int index) const { return elements[index]; }
  Table<T>& table() { return elements; }

protected:
  bool inList(int index) const { return index >= 0 && index < elements.count(); }
  // A view onto the elements: valid until the list grows or is destroyed.
  RefList<T> view() { return RefList<T>(elements.data(), elements.count()); }

  Table<T> elements;
};

class DefIntListParam : public DefListParamBaseTyped<int> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  int getInt(int i, double) override { return inList(i) ? elements[i] : 0; }
  IntRefList getIntList(double) override { return view(); }
  int getType(int, double) override { return paramtype_int; }
};

// A list of booleans is a list of ints (0 false, anything else true).
using DefBoolListParam = DefIntListParam;

class DefFloatListParam : public DefListParamBaseTyped<float> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  float getFloat(int i, double) override { return inList(i) ? elements[i] : 0.0f; }
  FloatRefList getFloatList(double) override { return view(); }
  int getType(int, double) override { return paramtype_float; }
};

class DefColorListParam : public DefListParamBaseTyped<Color> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  Color getColor(int i, double t) override { return inList(i) ? elements[i] : NyraPluginParameter::getColor(i, t); }
  AColor getAColor(int i, double t) override {
    return inList(i) ? AColor(elements[i], 1.0f) : NyraPluginParameter::getAColor(i, t);
  }
  ColorRefList getColorList(double) override { return view(); }
  int getType(int, double) override { return paramtype_color; }
};

class DefAColorListParam : public DefListParamBaseTyped<AColor> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  Color getColor(int i, double t) override {
    return inList(i) ? elements[i].color : NyraPluginParameter::getColor(i, t);
  }
  AColor getAColor(int i, double t) override { return inList(i) ? elements[i] : NyraPluginParameter::getAColor(i, t); }
  int getType(int, double) override { return paramtype_acolor; }
};

class DefVectorListParam : public DefListParamBaseTyped<Vector> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  Vector getVector(int i, double t) override { return inList(i) ? elements[i] : NyraPluginParameter::getVector(i, t); }
  VectorRefList getVectorList(double) override { return view(); }
  int getType(int, double) override { return paramtype_vector; }
};

class DefMatrixListParam : public DefListParamBaseTyped<Matrix> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  Matrix getMatrix(int i, double t) override { return inList(i) ? elements[i] : NyraPluginParameter::getMatrix(i, t); }
  int getType(int, double) override { return paramtype_matrix; }
};

class DefTransformListParam : public DefListParamBaseTyped<TraceTransform> {
public:
  using DefListParamBaseTyped::DefListParamBaseTyped;
  TraceTransform getTransform(int i, double t) override {
    return inList(i) ? elements[i] : NyraPluginParameter::getTransform(i, t);
  }
  int getType(int, double) override { return paramtype_transform; }
};

// Plug-in references (not owned), each with an optional output name (copied).
class DefPluginListParam : public DefListParamBase, public NyraSettableParamInterface {
public:
  explicit DefPluginListParam(const char* name) : DefListParamBase(name), plugins(100), outputs(100) {}

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return this; }

  int getCount(double) override { return depth != 0 ? -1 : plugins.count(); }
  // The plug-in at the index; the entry's output name goes through output when one is given.
  // Outside the list: null, output untouched.
  PluginBase* getObject(int index, double, const char** output = nullptr) override;
  int getType(int, double) override { return paramtype_object; }
  // Replaces the plug-in at an index inside the list (the output name stays); else nothing.
  void setUserObject(PluginBase* plugin, int index, double) override;

  // Exactly n entries, every one (null, no output). A count whose tables would not fit in memory
  // is refused with a trace line naming the parameter and the count: false, the list unchanged.
  bool setCount(int n);
  // Overwrites the entry at an index inside the list, otherwise appends the pair.
  void setPlugin(int index, PluginBase* plugin, const char* output = nullptr);
  void addPlugin(PluginBase* plugin, const char* output = nullptr);
  // Room for n entries; the list is emptied.
  void reserve(int n);
  int count() const { return plugins.count(); }
  int capacity() const { return plugins.capacity(); }

private:
  PluginTable plugins;
  StringTable outputs;
};

// A list of lists of one element type (a grid of vectors, of floats, lists of plug-ins ...): at the top getCount
// answers the rows; openList(i) opens row i, inside which getCount answers its elements and the
// element getters read them. A row outside the rows opens as an empty one.
template <class T>
class DefNestedListParam : public DefParamBase {
public:
  explicit DefNestedListParam(const char* name) : DefParamBase(name) {}

  int getCount(double) override {
    if (depth == 0) return int(rows.size());
    return depth == 1 ? int(openRow().size()) : -1;
  }
  int openList(int index) override {
    if (++depth == 1) row = index;
    return depth;
  }
  void closeList(int) override {
    if (depth > 0) depth--;
  }
  int getType(int, double) override {
    if (depth == 0) return paramtype_list;
    if constexpr (std::is_same_v<T, Vector>) return paramtype_vector;
    if constexpr (std::is_same_v<T, PluginBase*>) return paramtype_object;
    return paramtype_float;
  }
  PluginBase* getObject(int index, double, const char** output = nullptr) override {
    if (output) *output = nullptr;
    if constexpr (std::is_same_v<T, PluginBase*>) return inRow(index) ? openRow()[size_t(index)] : nullptr;
    return nullptr;
  }
  Vector getVector(int index, double) override {
    if constexpr (std::is_same_v<T, Vector>) return inRow(index) ? openRow()[size_t(index)] : Vector(0.0f, 0.0f, 0.0f);
    return Vector(0.0f, 0.0f, 0.0f);
  }
  float getFloat(int index, double) override {
    if constexpr (std::is_same_v<T, float>) return inRow(index) ? openRow()[size_t(index)] : 0.0f;
    return 0.0f;
  }
  // The open row as a whole (empty outside a row): valid until the rows change.
  VectorRefList getVectorList(double) override {
    if constexpr (std::is_same_v<T, Vector>) return rowView();
    return VectorRefList();
  }
  FloatRefList getFloatList(double) override {
    if constexpr (std::is_same_v<T, float>) return rowView();
    return FloatRefList();
  }

  std::vector<std::vector<T>> rows;

private:
  const std::vector<T>& openRow() const {
    static const std::vector<T> none;
    return depth == 1 && row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : none;
  }
  bool inRow(int index) const { return depth == 1 && index >= 0 && size_t(index) < openRow().size(); }
  RefList<T> rowView() {
    if (depth != 1 || row < 0 || size_t(row) >= rows.size()) return RefList<T>();
    std::vector<T>& open = rows[size_t(row)];
    return RefList<T>(open.data(), int(open.size()));
  }

  int depth = 0;
  int row = 0;
};

using DefVectorGridParam = DefNestedListParam<Vector>;
using DefFloatGridParam = DefNestedListParam<float>;
using DefPluginGridParam = DefNestedListParam<PluginBase*>;

// Strings, each with its own text or none.
class DefStringListParam : public NyraPluginParameter {
public:
  explicit DefStringListParam(const char* name) : name(name), strings(100) {}

  const char* getName() override { return name.get(); }
  int getCount(double) override { return depth != 0 ? -1 : strings.count(); }
  int getType(int, double) override { return depth == 0 ? paramtype_string : paramtype_unspecified; }
  int openList(int) override {
    depth++;
    return 0;
  }
  void closeList(int) override { depth--; }
  // The text at the index, or null outside the list or for a string without text. The string's
  // buffer is made private to this list first.
  const char* getString(int index, double) override;

  // Appends a copy of the text (a string without text for null).
  void addString(const char* text) { strings.append(CharString(text)); }
  // Appends the string with a buffer of its own, so that readers on several threads never
  // need to unshare it.
  void addString(const CharString& text);
  // Room for n strings; the list is emptied.
  void reserve(int n) {
    strings.setCount(n, true);
    strings.setCount(0);
  }
  const StringTable& table() const { return strings; }

private:
  OwnedText name;
  StringTable strings;
  int depth = 0;
};

// Material entries (id, material) read by opening an entry: getInt(0) the id, getObject(1) the
// material.
class DefMtlMultiParam : public DefParamBase {
public:
  explicit DefMtlMultiParam(const char* name) : DefParamBase(name), ids(100), materials(100) {}

  int getCount(double) override;
  int openList(int index) override;
  void closeList(int) override { depth--; }
  int getInt(int index, double) override;
  PluginBase* getObject(int index, double, const char** = nullptr) override;
  int getType(int index, double) override;

  IntTable& idTable() { return ids; }
  PluginTable& materialTable() { return materials; }

private:
  IntTable ids;
  PluginTable materials;
  int listIndex = 0;
  int depth = 0;
};

// One mapping channel: its vertices, its face indices and its id.
struct MapChannel {
  MapChannel() : verts(100), faces(100) {}
  MapChannel(const MapChannel& other) : verts(100), faces(100), idx(other.idx) {
    verts = other.verts;
    faces = other.faces;
  }
  MapChannel& operator=(const MapChannel& other) {
    if (this != &other) {
      verts = other.verts;
      faces = other.faces;
      idx = other.idx;
    }
    return *this;
  }
  // A table of channels that grows moves them.
  MapChannel(MapChannel&&) noexcept = default;
  MapChannel& operator=(MapChannel&&) noexcept = default;

  VectorTable verts;
  IntTable faces;
  int idx = 0;
};

using MapChannelTable = Table<MapChannel>;

// The mapping channels of a mesh. Each channel reads as a list of three parts: 0 the id (an int),
// 1 the vertices (vectors), 2 the faces (ints).
class MapChannelParam : public NyraPluginParameter {
public:
  // A mesh has a channel or a few: a larger step would make (and delete) that many empty ones.
  explicit MapChannelParam(const char* name) : name(name), channels(4) {}

  const char* getName() override { return name.get(); }
  int getCount(double) override;
  // Depth 1 opens a channel, depth 2 one of its parts; answers the new depth.
  int openList(int index) override;
  void closeList(int) override { depth--; }
  int getInt(int index, double) override;
  Vector getVector(int index, double) override;
  IntRefList getIntList(double) override;
  VectorRefList getVectorList(double) override;
  int getType(int index, double) override;

  // Appends a copy of the channel.
  void addChannel(const MapChannel& channel) { channels.append(channel); }
  // The first channel with that id, or null.
  MapChannel* getChannel(int id);
  int channelCount() const { return channels.count(); }
  // The channel at a position below channelCount(); adding a channel may move it.
  MapChannel& channelAt(int index) { return channels[index]; }

private:
  // The opened channel, or null when the opened index lies outside the channels.
  MapChannel* opened();

  OwnedText name;
  MapChannelTable channels;
  int channel = 0;
  int part = 0;
  int depth = 0;
};

}  // namespace NUtils
