/*
 * Implements the list-valued parameters. The plugin list keeps plugins and output names in two
 * tables that share an index, so each change of length is made to both. The string list gives each
 * entry a buffer of its own. The material and map channel parameters are nested lists read with a
 * cursor: openList goes one level deeper and remembers the index, and the getters answer according
 * to that depth, so a caller must open the entry before reading its parts.
 */
#include "sdk/params/list_params.h"

#include <new>

#include "sdk/utils/debug.h"
#include "sdk/utils/memory.h"

namespace NUtils {

PluginInterface* DefPluginListParam::newInterface(InterfaceID id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<NyraSettableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

PluginBase* DefPluginListParam::getObject(int index, double, const char** output) {
  // An index out of range also leaves *output unwritten.
  if (index < 0 || index >= plugins.count()) return nullptr;
  if (output) *output = outputs[index].cstr();
  return plugins[index];
}

void DefPluginListParam::setUserObject(PluginBase* plugin, int index, double) {
  // Swaps the plugin only; the output name stored at this index stays.
  if (index >= 0 && index < plugins.count()) plugins[index] = plugin;
}

bool DefPluginListParam::setCount(int n) {
  if (n < 0) n = 0;
  const int old = plugins.count();
  // Each entry costs a pointer and a text handle, so both sizes count toward the limit, which is
  // checked before either table changes.
  bool fits = allocationFits(n, sizeof(PluginBase*) + sizeof(CharString));
  if (fits) {
    try {
      plugins.setCount(n, true);
      outputs.setCount(n, true);
    } catch (const std::bad_alloc&) {
      // The second table may fail after the first has grown; setting both back to the old count
      // keeps their indices matched.
      plugins.setCount(old);  // the entries kept their place in the grown storage
      outputs.setCount(old);
      fits = false;
    }
  }
  if (!fits) {
    debugPrintf("[DefPluginListParam::setCount] - parameter '%s': a count of %d does not fit in memory\n",
                getName() ? getName() : "", n);
    return false;
  }
  // Starts from index 0, so entries that were there before are emptied too, not just the new ones.
  for (int i = 0; i < n; i++) {
    plugins[i] = nullptr;
    outputs[i].clear();
  }
  return true;
}

void DefPluginListParam::setPlugin(int index, PluginBase* plugin, const char* output) {
  if (index < 0 || index >= plugins.count()) {
    // An index outside the list appends: index 7 on a list of three creates entry 3.
    addPlugin(plugin, output);
    return;
  }
  plugins[index] = plugin;
  outputs[index] = CharString(output);
}

void DefPluginListParam::addPlugin(PluginBase* plugin, const char* output) {
  plugins.append(plugin);
  outputs.append(CharString(output));
}

void DefPluginListParam::reserve(int n) {
  if (n < 0) n = 0;
  plugins.setCount(n, true);
  outputs.setCount(n, true);
  // Clearing the handles releases texts they held. The list has no entries afterwards, so this
  // belongs before the first addPlugin.
  for (int i = 0; i < n; i++) outputs[i].clear();
  plugins.setCount(0);
  outputs.setCount(0);
}

void DefStringListParam::addString(const CharString& text) {
  strings.append(text);
  // The appended handle shares the caller's buffer at first; splitting it keeps later changes to
  // either text from reaching the other.
  strings[strings.count() - 1].makePrivate();
}

const char* DefStringListParam::getString(int index, double) {
  if (index < 0 || index >= strings.count()) return nullptr;
  CharString& s = strings[index];
  // The entry may have been shared again since it was added, so it is split once more before its
  // characters are handed out.
  s.makePrivate();
  return s.cstr();
}

int DefMtlMultiParam::getCount(double) {
  if (depth == 0) return materials.count();
  // Inside an entry there are two parts: the id at index 0 and the material at index 1.
  if (depth == 1) return 2;
  return -1;
}

int DefMtlMultiParam::openList(int index) {
  depth++;
  // Depth rises even when the call answers 0; only the step from the outer list into an entry
  // records the index.
  if (depth != 1) return 0;
  listIndex = index;
  return 1;
}

int DefMtlMultiParam::getInt(int index, double) {
  // After openList(3), getInt(0) reads ids[3] and getObject(1) reads materials[3]. The two tables
  // may differ in length, so each getter checks its own.
  if (depth != 1 || index != 0 || listIndex < 0 || listIndex >= ids.count()) return 0;
  return ids[listIndex];
}

PluginBase* DefMtlMultiParam::getObject(int index, double, const char**) {
  if (depth != 1 || index != 1 || listIndex < 0 || listIndex >= materials.count()) return nullptr;
  return materials[listIndex];
}

int DefMtlMultiParam::getType(int index, double) {
  if (depth == 0 || depth == 1) return paramtype_list;
  if (depth == 2) {
    if (index == 0) return paramtype_int;
    if (index == 1) return paramtype_object;
  }
  return paramtype_unspecified;
}

MapChannel* MapChannelParam::opened() {
  // openList stores any index it is given, so the range is checked here, and callers must handle
  // null.
  if (channel < 0 || channel >= channels.count()) return nullptr;
  return &channels[channel];
}

int MapChannelParam::getCount(double) {
  // A channel has three parts: 0 is its id, 1 its vertices and 2 its faces.
  if (depth == 1) return 3;
  if (depth == 2) {
    MapChannel* c = opened();
    if (part == 0) return -1;
    if (part == 1) return c ? c->verts.count() : 0;
    if (part == 2) return c ? c->faces.count() : 0;
  }
  return channels.count();
}

int MapChannelParam::openList(int index) {
  depth++;
  // openList(4) followed by openList(1) selects the vertices of channel 4. The return value is the
  // new depth.
  if (depth == 1) channel = index;
  if (depth == 2) part = index;
  return depth;
}

int MapChannelParam::getInt(int, double) {
  if (depth != 1 && depth != 2) return 0;
  MapChannel* c = opened();
  return c ? c->idx : 0;
}

Vector MapChannelParam::getVector(int index, double time) {
  MapChannel* c = opened();
  // A single vector can be read only with the vertex part open; other requests go to the base
  // class.
  if (depth == 2 && part == 1 && c && index >= 0 && index < c->verts.count()) return c->verts[index];
  return NyraPluginParameter::getVector(index, time);
}

IntRefList MapChannelParam::getIntList(double) {
  MapChannel* c = opened();
  // Faces are handed out as a whole list, and only while part 2 is open; otherwise the list is
  // empty.
  if (depth == 2 && part == 2 && c) return IntRefList(c->faces.data(), c->faces.count());
  return IntRefList();
}

VectorRefList MapChannelParam::getVectorList(double) {
  MapChannel* c = opened();
  if (depth == 2 && part == 1 && c) return VectorRefList(c->verts.data(), c->verts.count());
  return VectorRefList();
}

int MapChannelParam::getType(int index, double) {
  if (depth == 0 || depth == 1) return paramtype_list;
  if (depth == 2) {
    if (index == 0 || index == 2) return paramtype_int;
    if (index == 1) return paramtype_vector;
  }
  return paramtype_unspecified;
}

MapChannel* MapChannelParam::getChannel(int id) {
  for (MapChannel& c : channels) {
    // Matches the stored id, not the position: with ids 1 and 3, getChannel(3) finds the second
    // channel. If an id occurs twice, the first one wins.
    if (c.idx == id) return &c;
  }
  return nullptr;
}

}  // namespace NUtils
