// .nrimg tag files: a sequence of tags, each a 40-byte header and its payload. Channel tags carry
// one image channel as fixed-size elements, raw or as a zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/utils/errorcode.h"
#include "sdk/utils/stream.h"

// Fixed-size elements kept in equal blocks.
class BlockBuffer {
 public:
  BlockBuffer() = default;
  ~BlockBuffer() { freeData(); }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Storage for count elements of elementSize bytes in blocks of about blockBytes (at least 64,
  // rounded down to whole elements). Existing blocks stay when the element size is the same and
  // the block size within a factor of four. False when the storage cannot be had.
  bool init(int64_t count, int elementSize, int64_t blockBytes);
  void freeData();
  bool isEmpty() const { return storage_ == nullptr; }

  // Element i (no bounds test).
  uint8_t* element(int64_t i) const {
    return blocks_[size_t(i / perBlock_)] + size_t(i % perBlock_) * size_t(elementSize_);
  }
  int64_t count() const { return count_; }
  int elementSize() const { return elementSize_; }

  // Writes (reads) elements first .. first + count - 1 block piece by block piece; moved gets the
  // whole elements done. Returns the code of the first transfer that failed and moved too little.
  int writeTo(NUtils::PStream& stream, int64_t first, int64_t count, int64_t& moved) const;
  int readFrom(NUtils::PStream& stream, int64_t first, int64_t count, int64_t& moved);

 private:
  int elementSize_ = 0;
  int64_t perBlock_ = 0;
  int64_t blockBytes_ = 0;
  int64_t count_ = 0;
  std::vector<uint8_t*> blocks_;
  uint8_t* storage_ = nullptr;  // first block; null without storage
};

struct TagHeader {
  uint32_t words[10];
};

struct TagDirectoryRecord {
  TagHeader header;
  int64_t position;  // where the header's first byte lies in the stream
};

struct RITextRecord {
  uint32_t word;
  std::vector<char> text;  // zero-terminated
};

class RIFileTagSink {
 public:
  virtual ~RIFileTagSink() = default;
  // 0 fails, 2 skips the tag, anything else reads it.
  virtual int onTag(const TagDirectoryRecord& record) = 0;
  virtual bool onImageInfo(uint32_t a, uint32_t b, float c) = 0;
  virtual bool onEntryCount(uint32_t count) = 0;
  virtual bool onEntry(uint32_t a, uint32_t b, uint32_t c, const char* text64) = 0;
  virtual bool onChannel(const BlockBuffer& buffer, int64_t count, uint32_t w9, uint32_t w3, uint32_t w4, uint32_t w5,
                         uint32_t w6, uint32_t w7, uint32_t w8) = 0;
  virtual bool onRecord104(const uint8_t* record) = 0;
  virtual bool onRecord20(const uint8_t* record) = 0;
  virtual bool onTripletImage(const BlockBuffer& buffer, int64_t count, uint32_t w2, uint32_t w3) = 0;
  virtual bool onText(const RITextRecord& text) = 0;
};

int tagBytesPerElement(uint32_t type);

class RIFile {
 public:
  static constexpr uint32_t kCompressed = 1;

  RIFile();
  RIFile(const RIFile&) = delete;
  RIFile& operator=(const RIFile&) = delete;

  // Attaches a stream (not owned) and sets the flags word.
  void attach(NUtils::PStream* stream, uint32_t flags = 0) {
    stream_ = stream;
    flags_ = flags;
  }

  // Starts a file: the file header at the stream's position 0 (see README.md for the layout).
  NUtils::ErrorCode create(NUtils::PStream* stream, bool compressed);
  // Opens a file: checks the file header and builds the directory by walking the tags.
  NUtils::ErrorCode open(NUtils::PStream* stream);
  // Reads every tag of the directory into the sink; the first negative result stops it.
  int readAll(RIFileTagSink& sink);

  NUtils::ErrorCode WriteTagHeader(uint32_t type, uint32_t payloadLength, uint32_t w2, uint32_t w3, uint32_t w4,
                                   uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8, uint32_t w9);
  NUtils::ErrorCode WTChan(const BlockBuffer& buffer, int channelId, uint32_t w3, uint32_t w4, uint32_t dimension1,
                           uint32_t dimension2, uint32_t w7, uint32_t w8, uint32_t w9);
  // Fills elements [first, first + count) of a channel written by WTChanPieces; false fails it.
  using ElementSource = bool (*)(void* context, int64_t first, int64_t count, uint8_t* out);
  // Writes the channel tag WTChan writes for a buffer of dimension1 x dimension2 elements, the
  // elements made by `fill` a piece at a time instead of held in a buffer: compressed files get
  // the same zlib stream, its length put into the tag header once it is known (the stream must
  // seek). A write that fails answers an error with the system's reason.
  NUtils::ErrorCode WTChanPieces(int channelId, uint32_t w3, uint32_t w4, uint32_t dimension1, uint32_t dimension2,
                                 uint32_t w7, uint32_t w8, uint32_t w9, ElementSource fill, void* context);
  // Reads the payload of record's tag from the stream's position (just behind its header).
  int readTag(const TagDirectoryRecord& record, RIFileTagSink& sink);

  const std::vector<TagDirectoryRecord>& directory() const { return directory_; }
  int lastResult() const { return lastResult_; }

 private:
  int readChannel(const TagDirectoryRecord& record, RIFileTagSink& sink);

  NUtils::PStream* stream_ = nullptr;
  int lastResult_ = 0;
  std::vector<TagDirectoryRecord> directory_;
  uint32_t flags_ = 0;
  NUtils::PMemStream memory_;
  std::vector<uint8_t> compressed_;
  std::vector<uint8_t> raw_;
};
