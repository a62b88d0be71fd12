/*
 * Packs scene edits into one byte block and reads them back a record at a time. A block starts
 * with writeSceneChangeHeader and grows through appendSceneChangeRecord; SceneChangeReader takes
 * the count and data index in its constructor, then next checks one record against the bytes left,
 * fills it in and moves offset behind it. The first end or bad stays in last and is the answer
 * from then on. The reader keeps a pointer to the bytes and no copy, so the block must outlive
 * both the reader and the records read from it.
 */
#include "core/scene_changes.h"

#include <cstring>

namespace NUtils {

namespace {

// Copied rather than cast, since the fields are not aligned: the one-byte kind puts the type id at
// offset 5 of its record.
uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  out.insert(out.end(), bytes, bytes + n);
}

// The length of the NUL-terminated text at p within n bytes, or n when it has no end there.
size_t textLength(const uint8_t* p, size_t n) {
  const void* end = std::memchr(p, 0, n);
  return end ? size_t(static_cast<const uint8_t*>(end) - p) : n;
}

}  // namespace

SceneChangeReader::SceneChangeReader(const void* block, size_t length)
    : data(static_cast<const uint8_t*>(block)), length(block ? length : 0) {
  if (this->length < kSceneChangeBlockHeaderBytes) return;
  recordCount = int32_t(read32(data));
  index = int32_t(read32(data + 4));
  headerOk = recordCount >= 0;
}

SceneChangeReader::Step SceneChangeReader::fail(const char* what) {
  reason = what;
  last = Step::bad;
  return last;
}

SceneChangeReader::Step SceneChangeReader::next(SceneChangeRecord& record) {
  if (last != Step::record) return last;
  if (!headerOk) return fail("the block is shorter than its header or counts no records");
  // The count decides the end, so bytes behind the last counted record are not looked at.
  if (number >= recordCount) {
    last = Step::end;
    return last;
  }
  number++;
  // offset is at most length here, as every advance was checked first, so the subtraction cannot
  // wrap.
  if (length - offset < kSceneChangeRecordHeaderBytes) return fail("the record header runs past the block");
  const uint8_t* head = data + offset;
  const uint32_t size = read32(head + 21);
  // Compared with what is left instead of adding size to offset, where a huge size could wrap a
  // 32-bit sum and pass.
  if (size > length - offset - kSceneChangeRecordHeaderBytes) return fail("the payload runs past the block");

  // Filled apart from the caller's record, which stays as it was when a check below fails.
  SceneChangeRecord r;
  r.kind = head[4] & 0x7F;
  r.local = (head[4] & kSceneChangeLocalFlag) != 0;
  r.typeId = read64(head + 5);
  r.instanceId = read64(head + 13);
  r.payload = head + kSceneChangeRecordHeaderBytes;
  r.payloadSize = size;
  switch (r.kind) {
    case kSceneChangeCreated:
    case kSceneChangeLoadText:
      if (textLength(r.payload, size) == size) return fail("the record's text has no end within the record");
      r.text = reinterpret_cast<const char*>(r.payload);
      break;
    case kSceneChangeParameter: {
      const size_t scan = size < kSceneChangeNameScan ? size : kSceneChangeNameScan;
      const size_t name = textLength(r.payload, scan);
      if (name == scan) return fail("the parameter name has no end within its first 512 bytes");
      // name is below size here, so this cannot wrap: a payload of 'a', NUL and two bytes gives 4
      // - 1 - 1 = 2, too few for the type.
      if (size - name - 1 < 4) return fail("the parameter type runs past the record");
      r.text = reinterpret_cast<const char*>(r.payload);
      r.paramType = int(read32(r.payload + name + 1));
      r.value = r.payload + name + 5;
      r.valueSize = size - name - 5;
      break;
    }
    case kSceneChangeSceneOp:
      if (size < 8) return fail("the record's 64-bit value runs past the record");
      r.value64 = read64(r.payload);
      break;
    default:
      break;
  }
  offset += kSceneChangeRecordHeaderBytes + size;
  record = r;
  return Step::record;
}

void writeSceneChangeHeader(uint8_t* out, int32_t count, int32_t dataIndex) {
  std::memcpy(out, &count, 4);
  std::memcpy(out + 4, &dataIndex, 4);
}

void appendSceneChangeRecord(std::vector<uint8_t>& out, uint32_t number, int kind, bool local, uint64_t typeId,
                             uint64_t instanceId, const void* payload, size_t payloadSize) {
  const uint8_t kindByte = uint8_t((kind & 0x7F) | (local ? kSceneChangeLocalFlag : 0));
  const uint32_t size = uint32_t(payloadSize);
  const uint64_t reserved = 0;
  put(out, &number, 4);
  put(out, &kindByte, 1);
  put(out, &typeId, 8);
  put(out, &instanceId, 8);
  put(out, &size, 4);
  put(out, &reserved, 8);
  if (payloadSize) put(out, payload, payloadSize);
}

}  // namespace NUtils
