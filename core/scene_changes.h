// The scene-change block: the edits made to a scene while an interactive render runs, as the
// core's command queue writes them and an engine reads them back (on this machine or another).
// All numbers are little-endian.
//
//   block:  record count (int32), data index (int32), then the records
//   record: 33-byte header, then the payload
//     0  4  the record's number in its queue (not read by engines)
//     4  1  kind: bits 0-6 the change kind, bit 7 the local flag
//     5  8  plug-in type id (kind 2)
//    13  8  plug-in instance id
//    21  4  payload size in bytes
//    25  8  reserved, 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

enum SceneChangeKind : int {
  kSceneChangeDeleted = 0,      // plug-in deleted
  kSceneChangeIntroduced = 1,   // plug-in (re)introduced by the scene
  kSceneChangeCreated = 2,      // payload: the instance name, NUL-terminated
  kSceneChangeParameter = 3,    // payload: name (NUL), type (int32), the value in the core's layout
  kSceneChangeRecompile = 4,    // geometry must be recompiled
  kSceneChangeFullRebuild = 5,  // everything is built again
  kSceneChangeReconstruct = 6,  // the scene must be reconstructed
  kSceneChangeSceneOp = 7,      // payload: a 64-bit value
  kSceneChangeCommit = 8,       // apply what was collected
  kSceneChangeNothing = 9,
  kSceneChangeLoadText = 10,  // payload: a scene text, NUL-terminated
};

inline constexpr size_t kSceneChangeBlockHeaderBytes = 8;
inline constexpr size_t kSceneChangeRecordHeaderBytes = 33;
inline constexpr uint8_t kSceneChangeLocalFlag = 0x80;
// A parameter name's end is looked for in this many bytes at most.
inline constexpr size_t kSceneChangeNameScan = 512;

// One record as read from a block; the pointers point into the block.
struct SceneChangeRecord {
  int kind = kSceneChangeNothing;
  bool local = false;
  uint64_t typeId = 0;
  uint64_t instanceId = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  // Kind 2: the instance name; kind 3: the parameter name; kind 10: the text.
  const char* text = nullptr;
  // Kind 3: the parameter type and the value bytes behind it.
  int paramType = 0;
  const uint8_t* value = nullptr;
  size_t valueSize = 0;
  // Kind 7: the payload's 64-bit value.
  uint64_t value64 = 0;
};

// Reads a block record by record, checking each against the block before anything of it is
// handed out: the record header, the payload and the texts must lie within the block.
class NYRA_API SceneChangeReader {
public:
  enum class Step { record, end, bad };

  SceneChangeReader(const void* block, size_t length);

  // False when the block is shorter than its header or its count is negative.
  bool headerValid() const { return headerOk; }
  int32_t count() const { return recordCount; }
  int32_t dataIndex() const { return index; }

  // The next record; end after the last one, bad (with the reason in error()) for a record that
  // does not fit the block. After end or bad every call answers the same.
  Step next(SceneChangeRecord& record);
  // The number of the record that next answered last (0 for the first).
  int recordNumber() const { return number - 1; }
  const std::string& error() const { return reason; }

private:
  Step fail(const char* what);

  const uint8_t* data;
  size_t length;
  size_t offset = kSceneChangeBlockHeaderBytes;
  bool headerOk = false;
  int32_t recordCount = 0;
  int32_t index = 0;
  int number = 0;
  Step last = Step::record;
  std::string reason;
};

// Writes the block header (count, data index) at the start of out, which has 8 bytes or more.
NYRA_API void writeSceneChangeHeader(uint8_t* out, int32_t count, int32_t dataIndex);
// Appends one record: its header (numbered `number`, the local flag with kind) and the payload.
NYRA_API void appendSceneChangeRecord(std::vector<uint8_t>& out, uint32_t number, int kind, bool local,
                                      uint64_t typeId, uint64_t instanceId, const void* payload,
                                      size_t payloadSize);

}  // namespace NUtils
