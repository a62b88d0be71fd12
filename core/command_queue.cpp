/*
 * Keeps scene edits as consecutive records in one byte buffer, and turns parameter values into the
 * bytes such records carry and back. Each recording call takes the lock and goes through append,
 * which refuses while recording is off. A reader calls copySceneChangesToBuffer twice with the
 * same position, first with a null buffer for the size, then with memory of that size. Positions
 * are record numbers; base, offsets and bytes together map a number to its place and must change
 * under one lock. The value layout uses no queue state: encodeParamValue writes and
 * decodeParamValue reads the same byte order, so the two have to change together.
 */
#include "core/command_queue.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/scene_changes.h"
#include "sdk/interfaces/parameters.h"
#include "sdk/params/list_params.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"

namespace NUtils {

// The queue.

void SceneChangeQueue::setRecording(bool value) {
  // Handed over before the lock is taken here: stopRecording locks the same mutex, which is not
  // recursive, so calling it with the lock held would deadlock. The position 0 has no effect, as
  // the count it gives is dropped.
  if (!value) {
    stopRecording(0);
    return;
  }
  std::lock_guard<std::mutex> hold(mutex);
  on = true;
}

int SceneChangeQueue::stopRecording(int position) {
  std::lock_guard<std::mutex> hold(mutex);
  const int next = base + int(offsets.size());
  // Counted before the records are cleared. With base 10 and 5 kept records next is 15: position
  // 12 leaves 3 untaken, position 4 is clamped to all 5, and position 20 gives 0.
  const int untaken = on ? std::clamp(next - position, 0, int(offsets.size())) : 0;
  if (on) {
    // The dropped records' numbers stay used up, so a reader still holding an old position cannot
    // take a new record for one it has already copied.
    base = next;
    bytes.clear();
    offsets.clear();
    committed = false;
    // Forgets the last measure as well; its end would otherwise cut short a copy from the same
    // position after a restart.
    measuredPosition = -1;
  }
  on = false;
  return untaken;
}

bool SceneChangeQueue::recording() const {
  std::lock_guard<std::mutex> hold(mutex);
  return on;
}

int SceneChangeQueue::nextPosition() const {
  std::lock_guard<std::mutex> hold(mutex);
  return base + int(offsets.size());
}

// Expects the caller to hold the lock, and is the one place where records enter the buffer.
bool SceneChangeQueue::append(int kind, bool local, uint64_t typeId, uint64_t instanceId, const void* payload,
                              size_t size) {
  // Keeps header and payload together within a signed 32-bit size. Subtracting on the constant
  // side avoids an overflow in size plus header.
  if (!on || size > 0x7FFFFFFFu - kSceneChangeRecordHeaderBytes) return false;
  // Room grows by a quarter at most (and a megabyte at most at a time): a large record, such as a
  // scene text, and the commit behind it keep about their own size, not twice it.
  const size_t need = bytes.size() + kSceneChangeRecordHeaderBytes + size;
  // The spare room is at least 4096 bytes, so small records do not reallocate one by one. A full
  // buffer of 40000 bytes that needs 40100 gets 50100.
  if (need > bytes.capacity())
    bytes.reserve(need + std::clamp<size_t>(bytes.capacity() / 4, size_t(4096), size_t(1) << 20));
  // The offset is pushed before the bytes are appended, so it marks the record's start. The
  // record's number then counts the new entry: with base 10 and two records kept, the third gets
  // 10 + 3 - 1 = 12.
  offsets.push_back(bytes.size());
  appendSceneChangeRecord(bytes, uint32_t(base + int(offsets.size()) - 1), kind, local, typeId, instanceId, payload,
                          size);
  return true;
}

bool SceneChangeQueue::record(int kind, uint64_t typeId, uint64_t instanceId, const void* payload, size_t size,
                              bool local, int* number) {
  std::lock_guard<std::mutex> hold(mutex);
  if (!append(kind, local, typeId, instanceId, payload, size)) return false;
  // Read under the same lock as the append; asking nextPosition afterwards could count a record
  // another thread has added in between.
  if (number) *number = base + int(offsets.size()) - 1;
  return true;
}

bool SceneChangeQueue::holdsText(int number, std::string_view text) const {
  std::lock_guard<std::mutex> hold(mutex);
  // Covers numbers dropped by a stop as well as those not yet given out.
  if (number < base || number - base >= int(offsets.size())) return false;
  const size_t place = size_t(number - base);
  const size_t start = offsets[place] + kSceneChangeRecordHeaderBytes;
  // No length is looked up: a record ends where the next one starts, or at the end of the buffer
  // for the last.
  const size_t end = place + 1 < offsets.size() ? offsets[place + 1] : bytes.size();
  // The length is compared first, which keeps both the look at the final NUL and the memcmp inside
  // this record's payload.
  return end >= start && end - start == text.size() + 1 && bytes[end - 1] == 0 &&
         std::memcmp(bytes.data() + start, text.data(), text.size()) == 0;
}

bool SceneChangeQueue::recordCreated(uint64_t typeId, uint64_t instanceId, const char* name, bool local) {
  // A null name is recorded as an empty text, so the payload still has its NUL.
  const char* text = name ? name : "";
  return record(kSceneChangeCreated, typeId, instanceId, text, std::strlen(text) + 1, local);
}

bool SceneChangeQueue::recordDeleted(uint64_t instanceId, bool local) {
  return record(kSceneChangeDeleted, 0, instanceId, nullptr, 0, local);
}

bool SceneChangeQueue::recordParameter(uint64_t instanceId, const char* name, int type, const void* value,
                                       size_t size, bool local) {
  if (!name) return false;
  const size_t nameBytes = std::strlen(name) + 1;
  if (nameBytes > kSceneChangeNameScan) return false;  // a reader would not find its end
  // The payload is the name with its NUL, the type in 4 bytes, then the value: "fnumber" with a
  // float takes 8 + 4 + 4 = 16 bytes. The type is copied with memcpy because the name leaves it at
  // any alignment.
  std::vector<uint8_t> payload(nameBytes + 4 + size);
  std::memcpy(payload.data(), name, nameBytes);
  const int32_t t = type;
  std::memcpy(payload.data() + nameBytes, &t, 4);
  if (size) std::memcpy(payload.data() + nameBytes + 4, value, size);
  return record(kSceneChangeParameter, 0, instanceId, payload.data(), payload.size(), local);
}

bool SceneChangeQueue::commit() {
  std::lock_guard<std::mutex> hold(mutex);
  // Calls append instead of record because the lock is already held. Record and flag change under
  // one lock, so flushCommit cannot report a commit whose record is not in the queue yet.
  if (!append(kSceneChangeCommit, false, 0, 0, nullptr, 0)) return false;
  committed = true;
  return true;
}

int SceneChangeQueue::flushCommit() {
  std::lock_guard<std::mutex> hold(mutex);
  const bool was = committed;
  // Read and cleared in one locked step: two commits before a call are answered by a single 1.
  committed = false;
  return was ? 1 : 0;
}

// Expects the lock to be held. first comes back as an index into offsets, not as a record number.
// With base 10 and 5 records kept, position 12 and end 14 give first 2 and the bytes from
// offsets[2] up to offsets[4].
size_t SceneChangeQueue::span(int position, int end, int& first) const {
  const int kept = int(offsets.size());
  // A position older than base starts at the oldest kept record; one past the end gives an empty
  // span.
  first = std::clamp(position - base, 0, kept);
  const int last = std::clamp(end - base, first, kept);
  const size_t from = first < kept ? offsets[size_t(first)] : bytes.size();
  const size_t to = last < kept ? offsets[size_t(last)] : bytes.size();
  return to - from;
}

int SceneChangeQueue::copySceneChangesToBuffer(void* buffer, int position, int& positionInOut) {
  std::lock_guard<std::mutex> hold(mutex);
  int end = base + int(offsets.size());
  // Records may arrive between the measure and the copy, and the caller's buffer has no room for
  // them. They stay for the next call, since positionInOut stops at the measured end.
  if (buffer && position == measuredPosition) end = std::min(end, measuredEnd);
  if (!buffer) {
    measuredPosition = position;
    measuredEnd = end;
  }
  int first = 0;
  const size_t size = span(position, end, first);
  const int count = std::clamp(end - base, first, int(offsets.size())) - first;
  if (count == 0) {
    // With nothing to copy there is not even a block header. The position moves up to the end but
    // not back: 9 stays 9 when the end is 4.
    positionInOut = std::max(position, end);
    return 0;
  }
  if (buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    // The header's data index equals the positionInOut set below, so a reader can go on from
    // either.
    writeSceneChangeHeader(out, count, base + first + count);
    std::memcpy(out + kSceneChangeBlockHeaderBytes, bytes.data() + offsets[size_t(first)], size);
  }
  positionInOut = base + first + count;
  return int(kSceneChangeBlockHeaderBytes + size);
}

// The value layout.

namespace {

// Copies the object's bytes as they lie in memory, in the machine's byte order. Meant for plain
// scalars: a struct would bring its padding or spare members into the record.
template <class T>
void put(std::vector<uint8_t>& out, const T& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

void putFloats(std::vector<uint8_t>& out, const float* f, int n) {
  // Callers pass the address of a first component and rely on the others following it without
  // gaps.
  for (int i = 0; i < n; i++) put(out, f[i]);
}

bool isReference(int type) {
  // Relies on the enum values from texture_float to texture_transform being consecutive; a type
  // inserted between them would count as a reference too.
  return type == paramtype_object || type == paramtype_texture ||
         (type >= paramtype_texture_float && type <= paramtype_texture_transform);
}

bool isListElement(int type) {
  // Strings and lists have a non-zero fixed size, so they must be excluded by name; types without
  // a layout drop out through the size 0.
  return type != paramtype_string && type != paramtype_list && paramValueFixedSize(type) > 0;
}

// Searches the manager by address instead of asking the plug-in, which need not be a Plugin at
// all. One it does not hold gets 0, the id for no reference. Each reference written costs such a
// search.
uint64_t instanceIdOf(PluginBase* plugin, PluginManager* manager) {
  if (!plugin || !manager) return 0;
  struct Find : EnumPluginCallback {
    PluginBase* wanted = nullptr;
    uint64_t id = 0;
    int enumPlugin(Plugin* p) override {
      if (static_cast<PluginBase*>(p) != wanted) return 1;
      id = p->getInstanceID();
      return 0;
    }
  } find;
  find.wanted = plugin;
  manager->enumPlugins(&find);
  return find.id;
}

void putTransform(std::vector<uint8_t>& out, const TraceTransform& t) {
  // Nine floats and three doubles make 36 + 24 = 60 bytes. The members are written one by one so
  // that spare stays out.
  for (int c = 0; c < 3; c++) putFloats(out, &t.m[c].x, 3);
  put(out, t.offs.x);
  put(out, t.offs.y);
  put(out, t.offs.z);
}

// One element of type at index i of param.
void putElement(std::vector<uint8_t>& out, NyraPluginParameter* p, int type, int i, PluginManager* manager) {
  switch (type) {
    case paramtype_int:
      put(out, int32_t(p->getInt(i, 0.0)));
      break;
    case paramtype_bool:
      put(out, int32_t(p->getBool(i, 0.0)));
      break;
    case paramtype_float:
      put(out, p->getFloat(i, 0.0));
      break;
    case paramtype_double:
      put(out, p->getDouble(i, 0.0));
      break;
    case paramtype_vector: {
      const Vector v = p->getVector(i, 0.0);
      putFloats(out, &v.x, 3);
      break;
    }
    case paramtype_color: {
      const Color c = p->getColor(i, 0.0);
      putFloats(out, &c.r, 3);
      break;
    }
    case paramtype_acolor: {
      const AColor c = p->getAColor(i, 0.0);
      putFloats(out, &c.color.r, 3);
      put(out, c.alpha);
      break;
    }
    case paramtype_matrix: {
      const Matrix m = p->getMatrix(i, 0.0);
      for (int c = 0; c < 3; c++) putFloats(out, &m[c].x, 3);
      break;
    }
    case paramtype_transform:
      putTransform(out, p->getTransform(i, 0.0));
      break;
    // Reached for reference types alone: encodeParamValue has dealt with strings and lists and
    // refused types without a layout before it comes here.
    default: {  // references
      const char* output = nullptr;
      PluginBase* plugin = p->getObject(i, 0.0, &output);
      put(out, uint64_t(instanceIdOf(plugin, manager)));
      // A null output is written as a lone NUL, so a reference takes at least 8 + 1 = 9 bytes.
      const char* text = output ? output : "";
      out.insert(out.end(), text, text + std::strlen(text) + 1);
    }
  }
}

// Reads fixed-size values from a byte range.
struct Bytes {
  // A failed read clears ok and nothing sets it again. A caller can therefore read a whole value
  // and test ok once at the end.
  const uint8_t* p;
  size_t n;
  bool ok = true;
  template <class T>
  T get() {
    T v{};
    if (n < sizeof(T)) {
      ok = false;
      return v;
    }
    // memcpy, because after a text the cursor can stand at any alignment.
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    n -= sizeof(T);
    return v;
  }
  // A NUL-terminated text; null (and not ok) when it has no end.
  const char* text() {
    const void* end = n ? std::memchr(p, 0, n) : nullptr;
    if (!end) {
      ok = false;
      return nullptr;
    }
    // The result points into the source bytes, so it is valid for as long as they are.
    const char* t = reinterpret_cast<const char*>(p);
    const size_t len = size_t(static_cast<const uint8_t*>(end) - p) + 1;
    p += len;
    n -= len;
    return t;
  }
  int32_t i32() { return get<int32_t>(); }
  float f32() { return get<float>(); }
  Vector vector() {
    // Separate declarators are evaluated from left to right. Reading inside the constructor call
    // would leave the order of its arguments open and could swap components.
    const float x = get<float>(), y = get<float>(), z = get<float>();
    return Vector(x, y, z);
  }
  Color color() {
    const float r = get<float>(), g = get<float>(), b = get<float>();
    return Color(r, g, b);
  }
  AColor acolor() {
    const Color c = color();
    return AColor(c, get<float>());
  }
  Matrix matrix() {
    const Vector a = vector(), b = vector(), c = vector();
    return Matrix(a, b, c);
  }
  TraceTransform transform() {
    TraceTransform t;
    t.m = matrix();
    // Not part of the bytes, so it gets a fixed value.
    t.spare = 0.0f;
    const double x = get<double>(), y = get<double>(), z = get<double>();
    t.offs = TracePoint(x, y, z);
    return t;
  }
};

// Fills a list through a pointer to one of the Bytes readers, so a single loop serves the element
// types. setCount comes before any read, so the caller must have checked count against the bytes
// left.
template <class List, class T>
std::unique_ptr<NyraPluginParameter> readList(const char* name, int count, Bytes& in, T (Bytes::*read)()) {
  auto list = std::make_unique<List>(name);
  list->setCount(count);
  for (int i = 0; i < count && in.ok; i++) (*list)[i] = (in.*read)();
  return list;
}

}  // namespace

// Also serves as the test for a layout, where 0 means none, and as the divisor that bounds a
// list's count. A string counts its NUL, a list its 8 bytes of type and count, a reference its id
// and a NUL.
size_t paramValueFixedSize(int type) {
  switch (type) {
    case paramtype_int:
    case paramtype_bool:
    case paramtype_float:
      return 4;
    case paramtype_double:
      return 8;
    case paramtype_vector:
    case paramtype_color:
      return 12;
    case paramtype_acolor:
      return 16;
    case paramtype_matrix:
      return 36;
    case paramtype_transform:
      return 60;
    case paramtype_string:
      return 1;
    case paramtype_list:
      return 8;
    default:
      return isReference(type) ? 9 : 0;
  }
}

bool encodeParamValue(std::vector<uint8_t>& out, NyraPluginParameter* param, int type, PluginManager* manager) {
  if (!param || paramValueFixedSize(type) == 0) return false;
  if (type == paramtype_string) {
    const char* text = param->getString(0, 0.0);
    if (!text) text = "";
    out.insert(out.end(), text, text + std::strlen(text) + 1);
    return true;
  }
  if (type != paramtype_list) {
    putElement(out, param, type, 0, manager);
    return true;
  }
  const int count = std::max(param->getCount(0.0), 0);
  // An empty list has no element to ask, so it is written as type int with count 0, 8 bytes in
  // all. Otherwise the first element's type is used for the whole list.
  const int element = count > 0 ? param->getType(0, 0.0) : paramtype_int;
  // Tested before anything is written, so a refused list leaves out as it was.
  if (!isListElement(element)) return false;
  put(out, int32_t(element));
  put(out, int32_t(count));
  for (int i = 0; i < count; i++) putElement(out, param, element, i, manager);
  return true;
}

std::unique_ptr<NyraPluginParameter> decodeParamValue(const char* name, int type, const void* value, size_t size,
                                                      PluginManager* manager) {
  // A null value of size 0 passes here and fails at its first read.
  if (!value && size) return nullptr;
  Bytes in{static_cast<const uint8_t*>(value), size};
  std::unique_ptr<NyraPluginParameter> param;
  // Takes id and name off the cursor before any lookup, so an id that resolves to nothing still
  // leaves the cursor at the next element. An empty name becomes null, the reverse of what
  // putElement writes.
  auto reference = [&](Bytes& b, const char*& output) -> PluginBase* {
    const uint64_t id = b.get<uint64_t>();
    output = b.text();
    if (output && !*output) output = nullptr;
    return id && manager ? static_cast<PluginBase*>(manager->findPlugin(id)) : nullptr;
  };
  // A value that is too short still builds a parameter from zeros in the plain cases; the check
  // after the switch discards it.
  switch (type) {
    case paramtype_int:
      param = std::make_unique<DefIntParam>(name, in.get<int32_t>());
      break;
    case paramtype_bool:
      param = std::make_unique<DefIntParam>(name, in.get<int32_t>() != 0 ? 1 : 0);
      break;
    case paramtype_float:
      param = std::make_unique<DefRealParam>(name, in.get<float>());
      break;
    case paramtype_double:
      param = std::make_unique<DefRealParam>(name, in.get<double>());
      break;
    case paramtype_vector:
      param = std::make_unique<DefVectorParam>(name, in.vector());
      break;
    case paramtype_color:
      param = std::make_unique<DefColorParam>(name, in.color());
      break;
    case paramtype_acolor:
      param = std::make_unique<DefAColorParam>(name, in.acolor());
      break;
    case paramtype_matrix:
      param = std::make_unique<DefMatrixParam>(name, in.matrix());
      break;
    case paramtype_transform: {
      const TraceTransform t = in.transform();
      param = std::make_unique<DefTransformParam>(name, t);
      break;
    }
    case paramtype_string: {
      const char* text = in.text();
      if (text) param = std::make_unique<DefStringParam>(name, text);
      break;
    }
    case paramtype_list: {
      const int32_t element = in.get<int32_t>();
      const int32_t count = in.get<int32_t>();
      // isListElement also makes sure that the division below has a non-zero divisor.
      if (!in.ok || count < 0 || !isListElement(element)) return nullptr;
      // Every element takes at least its fixed size: a count the bytes cannot hold is refused
      // before anything is allocated.
      if (size_t(count) > in.n / paramValueFixedSize(element)) return nullptr;
      // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 12 bytes
      // behind the list's head, a float list may count 3 at most.
      switch (element) {
        case paramtype_int:
        case paramtype_bool:
          param = readList<DefIntListParam>(name, count, in, &Bytes::i32);
          break;
        case paramtype_float:
          param = readList<DefFloatListParam>(name, count, in, &Bytes::f32);
          break;
        case paramtype_vector:
          param = readList<DefVectorListParam>(name, count, in, &Bytes::vector);
          break;
        case paramtype_color:
          param = readList<DefColorListParam>(name, count, in, &Bytes::color);
          break;
        case paramtype_acolor:
          param = readList<DefAColorListParam>(name, count, in, &Bytes::acolor);
          break;
        case paramtype_matrix:
          param = readList<DefMatrixListParam>(name, count, in, &Bytes::matrix);
          break;
        case paramtype_transform:
          param = readList<DefTransformListParam>(name, count, in, &Bytes::transform);
          break;
        case paramtype_double:
          return nullptr;  // no list of doubles in the core
        default: {
          auto list = std::make_unique<DefPluginListParam>(name);
          if (!list->setCount(0)) return nullptr;
          for (int i = 0; i < count && in.ok; i++) {
            const char* output = nullptr;
            PluginBase* plugin = reference(in, output);
            // A null plug-in is added too, so the later elements keep their index.
            if (in.ok) list->addPlugin(plugin, output);
          }
          param = std::move(list);
        }
      }
      break;
    }
    default:
      if (!isReference(type)) return nullptr;
      {
        const char* output = nullptr;
        PluginBase* plugin = reference(in, output);
        if (in.ok) param = std::make_unique<DefPluginParam>(name, plugin, output);
      }
  }
  // Exactly one value must fill the bytes: a float given 5 bytes reads well but leaves 1 over, and
  // is refused.
  if (!in.ok || in.n != 0) return nullptr;
  return param;
}

}  // namespace NUtils
