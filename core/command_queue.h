// The core's queue of scene changes: the edits made to a scene while an interactive render runs,
// recorded in the scene-change block format (core/scene_changes.h), which an interactive engine
// copies into its work packets. The core renderer answers EXT_COMMAND_QUEUE with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"

class PluginManager;

namespace NUtils {

constexpr InterfaceID EXT_COMMAND_QUEUE = 0x2008031100ull;

class CommandQueue {
 public:
  virtual ~CommandQueue() = default;
  // Copies the changes recorded since `position` into buffer and answers their size in bytes;
  // with a null buffer it only measures. A copy never writes more than the measure answered for
  // the same position. positionInOut is moved past the changes copied.
  virtual int copySceneChangesToBuffer(void* buffer, int position, int& positionInOut) = 0;
  // Non-zero when the host committed changes since the last call.
  virtual int flushCommit() { return 0; }
};

// What the core renderer answers for EXT_COMMAND_QUEUE.
class CommandQueueInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_COMMAND_QUEUE; }
  const char* getInterfaceName() override { return "EXT_COMMAND_QUEUE"; }
  virtual CommandQueue* getCommandQueue() = 0;
};

class NyraPluginParameter;

// The core's queue. Records are numbered from 0 in the order recorded; a block copied from
// position p holds the records numbered p and after, and its data index is the number after the
// last of them. Recording is off until an engine starts it; stopping drops the records (the
// numbers go on). Every operation takes the queue's lock.
class NYRA_API SceneChangeQueue : public CommandQueue {
 public:
  SceneChangeQueue() = default;
  SceneChangeQueue(const SceneChangeQueue&) = delete;
  SceneChangeQueue& operator=(const SceneChangeQueue&) = delete;

  int copySceneChangesToBuffer(void* buffer, int position, int& positionInOut) override;
  int flushCommit() override;

  void setRecording(bool on);
  // Stops recording (dropping the records) and answers how many of them are numbered from
  // `position` on: those no one has taken yet.
  int stopRecording(int position);
  bool recording() const;
  // The number the next record gets.
  int nextPosition() const;

  // Each answers false (and records nothing) while recording is off.
  bool recordCreated(uint64_t typeId, uint64_t instanceId, const char* name, bool local = false);
  bool recordDeleted(uint64_t instanceId, bool local = false);
  // A value in the core's layout for the type (encodeParamValue).
  bool recordParameter(uint64_t instanceId, const char* name, int type, const void* value, size_t size,
                       bool local = false);
  // A record of any kind with its payload as given; its number into *number when asked.
  bool record(int kind, uint64_t typeId, uint64_t instanceId, const void* payload, size_t size, bool local = false,
              int* number = nullptr);
  // Whether the queue keeps the record of the number and its payload is the text with its NUL.
  bool holdsText(int number, std::string_view text) const;
  // The host commits: a commit record, and flushCommit answers 1 once.
  bool commit();

 private:
  bool append(int kind, bool local, uint64_t typeId, uint64_t instanceId, const void* payload, size_t size);
  // Bytes and count of the records from position up to end (both clamped to what is kept).
  size_t span(int position, int end, int& first) const;

  mutable std::mutex mutex;
  bool on = false;
  bool committed = false;
  // The kept records, their offsets in bytes and the number of the first.
  std::vector<uint8_t> bytes;
  std::vector<size_t> offsets;
  int base = 0;
  // The end a measure answered for its position, which the copy for that position keeps to.
  int measuredPosition = -1;
  int measuredEnd = 0;
};

// The core's layout of a parameter value in a scene-change record, by parameter type:
//   int, bool: int32; float: float; double: double; vector, color: 3 floats; acolor: 4 floats;
//   matrix: 9 floats (three columns); transform: 9 floats, then the offset as 3 doubles;
//   string: the text, NUL-terminated;
//   plug-in and texture references (object, texture, texture_float ... texture_transform): the
//   instance id (uint64, 0 for none), then the output name, NUL-terminated (empty for none);
//   list: the element type (int32), the count (int32), then the elements in their layout (any
//   of the kinds above but string and list).
// A plain value for a texture parameter is written with its own type (a float for
// texture_float, an acolor for texture), which makes a constant texture.
// Appends param's value (at index 0 and time 0, or the whole list) in the layout of type;
// false, with nothing appended, for a type without a layout or a list of unsupported elements.
// References are written with the instance id manager gives the referenced instance (0 when it is
// none of the manager's).
NYRA_API bool encodeParamValue(std::vector<uint8_t>& out, NyraPluginParameter* param, int type,
                               PluginManager* manager);
// The bytes the layout of a single value of type takes (for strings and references at least
// the fixed part), or 0 for a type without a fixed layout.
NYRA_API size_t paramValueFixedSize(int type);
// The parameter object named name that the value bytes of type give (references resolved by
// instance id in manager; an unknown id gives a null reference), or null when the bytes do not
// hold a whole value of the type (too short, a text without its end, more than one value).
NYRA_API std::unique_ptr<NyraPluginParameter> decodeParamValue(const char* name, int type, const void* value,
                                                               size_t size, PluginManager* manager);

}  // namespace NUtils
