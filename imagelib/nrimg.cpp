/*
 * Writes and reads tag files: a 16-byte file header, then tags whose second header word gives the
 * tag's length, its 40 header bytes included. Writing starts with create, after which the channel
 * writers append tags at the stream's position. Reading starts with open, which walks the headers
 * into directory_; readAll then seeks behind each header and readTag hands the decoded payload to
 * the sink. The flags word from the file header decides in both directions whether channel
 * payloads are zlib streams. memory_, raw_ and compressed_ are scratch space reused from call to
 * call, so calls on one RIFile must not overlap.
 */
#include "imagelib/nrimg.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "imagelib/imglib.h"

using NUtils::ErrorCode;
using NUtils::PStream;

namespace {

const char kFileMagic[8] = {'N', 'Y', 'R', 'A', 'I', 'M', 'G', 0};
constexpr uint32_t kFileVersion = 1;
// BlockBuffer::init rounds this down to whole elements: for 12-byte elements it becomes 33554424
// bytes, or 2796202 elements a block.
constexpr int64_t kReadBlockBytes = 33554432;
// Largest channel a reader inflates (zlib cannot expand more than about 1032 times).
constexpr int64_t kMaxInflateRatio = 1032;
// More elements than any tag length can describe.
constexpr uint64_t kMaxElements = uint64_t(1) << 40;

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t get32(const uint8_t* p) {
  // The casts come before the shifts because a plain byte would be promoted to int, and a high
  // byte shifted by 24 could reach its sign bit.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A short read fails even when the stream reports code 0; v is then left unchanged.
bool readWord(PStream& s, uint32_t& v) {
  uint8_t b[4];
  int64_t got = 0;
  if (s.read(b, 4, got) != 0 || got != 4) return false;
  v = get32(b);
  return true;
}

}  // namespace

bool BlockBuffer::init(int64_t count, int elementSize, int64_t blockBytes) {
  if (count < 0 || elementSize <= 0) return false;
  if (blockBytes < 64) blockBytes = 64;
  // With 12-byte elements and blockBytes 100 this gives 96, so 8 elements a block. An element
  // larger than the block makes the result 0, which the next line raises to one element.
  blockBytes -= blockBytes % elementSize;
  if (blockBytes < elementSize) blockBytes = elementSize;
  // When blocks are kept, the old blockBytes_ and perBlock_ stay too, even if the request differs.
  // element() divides by perBlock_, so it must not change while blocks of the former size exist.
  bool keep = elementSize == elementSize_ && blockBytes_ > 0 && blockBytes <= blockBytes_ * 4 &&
              blockBytes * 4 >= blockBytes_;
  if (!keep) {
    freeData();
    elementSize_ = elementSize;
    blockBytes_ = blockBytes;
    perBlock_ = blockBytes / elementSize;
  }
  // Rounds up: 20 elements at 8 a block need (20 + 7) / 8 = 3 blocks. A smaller count than before
  // frees nothing.
  size_t need = size_t((count + perBlock_ - 1) / perBlock_);
  // A count of 0 still gets a block, so isEmpty() tells missing storage from a channel without
  // elements.
  if (need == 0) need = 1;
  try {
    while (blocks_.size() < need) {
      uint8_t* b = new (std::nothrow) uint8_t[size_t(blockBytes_)];
      // Blocks obtained so far remain owned by blocks_, for a later init or freeData.
      if (!b) return false;
      blocks_.push_back(b);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  storage_ = blocks_[0];
  count_ = count;
  return true;
}

// Leaves the element and block sizes as they are, so a later init with similar sizes keeps that
// layout and just allocates blocks again.
void BlockBuffer::freeData() {
  for (uint8_t* b : blocks_) delete[] b;
  blocks_.clear();
  storage_ = nullptr;
  count_ = 0;
}

int BlockBuffer::writeTo(PStream& stream, int64_t first, int64_t count, int64_t& moved) const {
  moved = 0;
  int64_t i = first, end = first + count;
  while (i < end) {
    // Blocks are separate allocations, so no transfer may cross a block's end. With 8 elements a
    // block, first 6 and count 5 become elements 6 to 7, then 8 to 10.
    int64_t inBlock = perBlock_ - i % perBlock_;
    int64_t n = end - i < inBlock ? end - i : inBlock;
    int64_t bytes = n * elementSize_, done = 0;
    int code = stream.write(element(i), bytes, done);
    moved += done / elementSize_;
    // A nonzero code is ignored when the whole piece was moved nevertheless.
    if (code != 0 && done < bytes) return code;
    i += n;
  }
  return 0;
}

// An early end of the stream also returns 0, so callers must compare moved with count as well as
// test the code.
int BlockBuffer::readFrom(PStream& stream, int64_t first, int64_t count, int64_t& moved) {
  moved = 0;
  int64_t i = first, end = first + count;
  while (i < end) {
    int64_t inBlock = perBlock_ - i % perBlock_;
    int64_t n = end - i < inBlock ? end - i : inBlock;
    int64_t bytes = n * elementSize_, done = 0;
    int code = stream.read(element(i), bytes, done);
    // A partly read element is not counted: 30 bytes of 12-byte elements add 2.
    moved += done / elementSize_;
    if (code != 0 && done < bytes) return code;
    if (done < bytes) return 0;  // the stream ended; moved tells how far
    i += n;
  }
  return 0;
}

int tagBytesPerElement(uint32_t type) {
  switch (type) {
    case 258:
      return 12;
    case 259:
      return 8;
    case 260:
    case 261:
      return 4;
    default:
      return -1;
  }
}

// The scratch stream is opened once; its users rewind it with seek(0) instead of opening it again.
RIFile::RIFile() { memory_.open(); }

ErrorCode RIFile::create(PStream* stream, bool compressed) {
  // Must come before the header is built, since flags_ is written into bytes 12 to 15.
  attach(stream, compressed ? kCompressed : 0);
  directory_.clear();
  uint8_t header[16];
  std::memcpy(header, kFileMagic, 8);
  put32(header + 8, kFileVersion);
  put32(header + 12, flags_);
  int64_t written = 0;
  // A stream already at 0 is not asked to seek, which lets create and WTChan write to one that
  // cannot.
  if (stream->tell() != 0 && stream->seek(0) != 0) return MakeError("RIFile::create", -1, "Cannot seek in stream.");
  int code = stream->write(header, 16, written);
  if (code != 0 && written < 16) return MakeError("RIFile::create", -1, "Error writing to stream (%i).", code);
  return ErrorCode();
}

// Reads headers alone and leaves payloads for readAll. On a bad tag it returns an error, but the
// tags found before it stay in directory_.
ErrorCode RIFile::open(PStream* stream) {
  attach(stream, 0);
  directory_.clear();
  uint8_t header[16];
  int64_t got = 0;
  if (stream->seek(0) != 0 || stream->read(header, 16, got) != 0 || got != 16 ||
      std::memcmp(header, kFileMagic, 8) != 0 || get32(header + 8) != kFileVersion)
    return MakeError("RIFile::open", 3, "Not a nrimg file.");
  flags_ = get32(header + 12);
  int64_t size = stream->getSize(), pos = 16;
  while (pos < size) {
    TagDirectoryRecord r;
    uint8_t bytes[40];
    if (stream->seek(pos) != 0 || stream->read(bytes, 40, got) != 0 || got != 40)
      return MakeError("RIFile::open", 3, "Truncated tag header at %lld.", (long long)pos);
    for (int i = 0; i < 10; ++i) r.header.words[i] = get32(bytes + 4 * i);
    uint32_t length = r.header.words[1];
    // A length below 40 could stall the walk or land inside this header, and one beyond the rest
    // would point past the end. In a 100-byte stream a tag at 16 may have at most 84 bytes.
    if (length < 40 || int64_t(length) > size - pos)
      return MakeError("RIFile::open", 3, "Bad tag length %u at %lld.", length, (long long)pos);
    r.position = pos;
    directory_.push_back(r);
    pos += length;
  }
  return ErrorCode();
}

int RIFile::readAll(RIFileTagSink& sink) {
  // The sink must not open or write through this RIFile meanwhile: a change to directory_ would
  // invalidate the loop.
  for (const TagDirectoryRecord& r : directory_) {
    // Seeking for each tag means a skipped or partly read payload does not disturb the next one.
    if (stream_->seek(r.position + 40) != 0) return -1;
    int code = readTag(r, sink);
    if (code < 0) return code;
  }
  return 0;
}

// Leaves the stream at the start of the payload; the caller must then write exactly payloadLength
// bytes, or open will look for the next tag in the wrong place. payloadLength may be at most
// UINT32_MAX - 40, or the stored sum wraps.
ErrorCode RIFile::WriteTagHeader(uint32_t type, uint32_t payloadLength, uint32_t w2, uint32_t w3, uint32_t w4,
                                 uint32_t w5, uint32_t w6, uint32_t w7, uint32_t w8, uint32_t w9) {
  const char* source = "RIFile::WriteTagHeader";
  if (!stream_) return MakeError(source, -1, "No file stream");
  TagDirectoryRecord r;
  uint32_t words[10] = {type, payloadLength + 40, w2, w3, w4, w5, w6, w7, w8, w9};
  std::memcpy(r.header.words, words, sizeof(words));
  uint8_t bytes[40];
  for (int i = 0; i < 10; ++i) put32(bytes + 4 * i, words[i]);
  // Taken before the write, which moves the position on.
  r.position = stream_->tell();
  int64_t written = 0;
  int code = stream_->write(bytes, 40, written);
  if (code != 0 && written < 40) return MakeError(source, -1, "Error writing to stream (%i).", code);
  directory_.push_back(r);
  return ErrorCode();
}

ErrorCode RIFile::WTChan(const BlockBuffer& buffer, int channelId, uint32_t w3, uint32_t w4, uint32_t dimension1,
                         uint32_t dimension2, uint32_t w7, uint32_t w8, uint32_t w9) {
  const char* source = "RIFile::WTChan";
  if (buffer.isEmpty()) return MakeError(source, -1, "No buffer channel.");
  // Indexed by channel id. Ids 1 and 4 share an element size, and 2 and 5 share even the type, so
  // the id itself goes into header word 2 to tell them apart.
  static const struct {
    uint32_t type;
    int bytes;
  } channels[6] = {{0, 0}, {260, 4}, {258, 12}, {259, 8}, {261, 4}, {258, 12}};
  if (channelId < 1 || channelId > 5) return MakeError(source, -1, "Unknown channel id %d.", channelId);
  uint32_t type = channels[channelId].type;
  int bytesPerElement = channels[channelId].bytes;
  if (!stream_) return MakeError(source, -1, "No file stream");
  int64_t count = int64_t(dimension1) * int64_t(dimension2);
  int64_t rawSize = count * bytesPerElement;
  // The buffer may hold more elements than the dimensions ask for; the first dimension1 *
  // dimension2 are written.
  if (count > buffer.count() || buffer.elementSize() != bytesPerElement || rawSize > int64_t(UINT32_MAX) - 40)
    return MakeError(source, -1, "Channel size does not match the buffer.");
  ErrorCode result;
  uLongf compressedSize = 0;
  if (flags_ & kCompressed) {
    int64_t moved = 0;
    // compress2 needs its input in one run, while the buffer's elements lie in separate blocks.
    // Passing them through memory_ joins them in raw_.
    memory_.seek(0);
    if (buffer.writeTo(memory_, 0, count, moved) != 0 && moved < count) {
      lastResult_ = -1;
      return MakeError(source, -1, "Error writing data into memory stream");
    }
    // The scratch vectors only grow, so raw_ may be longer than this channel; rawSize, not
    // raw_.size(), is the length to use.
    if (raw_.size() < size_t(rawSize)) raw_.assign(size_t(rawSize), 0);
    memory_.seek(0);
    int64_t got = 0;
    if (memory_.read(raw_.data(), rawSize, got) != 0 && got < rawSize) {
      lastResult_ = -1;
      return MakeError(source, -1, "Error reading data buffer for compression.");
    }
    // Leaves room for data that does not shrink: 1000000 raw bytes get 1010012.
    uint32_t bound = uint32_t(double(rawSize) * 1.01 + 12.0);
    if (compressed_.size() < bound) compressed_.assign(bound, 0);
    // Goes in as the capacity and comes back as the compressed length.
    compressedSize = uLongf(compressed_.size());
    if (compress2(compressed_.data(), &compressedSize, raw_.data(), uLong(rawSize), 9) != Z_OK) {
      lastResult_ = -1;
      return MakeError(source, -1, "Error compressing data buffer.");
    }
    // Written after compressing, when the length is known, so this path never has to seek back.
    result = WriteTagHeader(type, uint32_t(compressedSize), uint32_t(channelId), w3, w4, dimension1, dimension2, w7,
                            w8, w9);
  } else {
    result = WriteTagHeader(type, uint32_t(rawSize), uint32_t(channelId), w3, w4, dimension1, dimension2, w7, w8, w9);
  }
  if (result.getCodeAt(0) != 0) {
    result.addError(source, -1, "Error writing tag header.");
    return result;
  }
  if (flags_ & kCompressed) {
    int64_t written = 0;
    int code = stream_->write(compressed_.data(), int64_t(compressedSize), written);
    if (code != 0 && written < int64_t(compressedSize)) result = MakeError(source, -1, "Error writing data buffer.");
  } else {
    int64_t moved = 0;
    int code = buffer.writeTo(*stream_, 0, count, moved);
    if (code != 0 && moved < count) result = MakeError(source, -1, "Error writing data buffer.");
  }
  lastResult_ = result.getCodeAt(0);
  return result;
}

// Holds at most about 1 MiB of elements and 1 MiB of deflated output at a time. fill must not
// write to this file: the position and the last directory record have to remain those of this tag.
ErrorCode RIFile::WTChanPieces(int channelId, uint32_t w3, uint32_t w4, uint32_t dimension1, uint32_t dimension2,
                               uint32_t w7, uint32_t w8, uint32_t w9, ElementSource fill, void* context) {
  const char* source = "RIFile::WTChanPieces";
  static const struct {
    uint32_t type;
    int bytes;
  } channels[6] = {{0, 0}, {260, 4}, {258, 12}, {259, 8}, {261, 4}, {258, 12}};
  if (channelId < 1 || channelId > 5) return MakeError(source, -1, "Unknown channel id %d.", channelId);
  if (!stream_) return MakeError(source, -1, "No file stream");
  const uint32_t type = channels[channelId].type;
  const int64_t bytesPerElement = channels[channelId].bytes;
  const int64_t count = int64_t(dimension1) * int64_t(dimension2);
  const int64_t rawSize = count * bytesPerElement;
  if (rawSize > int64_t(UINT32_MAX) - 40) return MakeError(source, -1, "Channel too large for a tag.");
  const bool compressed = (flags_ & kCompressed) != 0;
  const int64_t headerAt = stream_->tell();
  // The 0 is a placeholder for the compressed length, replaced at the end.
  ErrorCode result = WriteTagHeader(type, compressed ? 0 : uint32_t(rawSize), uint32_t(channelId), w3, w4, dimension1,
                                    dimension2, w7, w8, w9);
  if (result.error()) return result;
  auto writeError = [&](int code) {
    // Stream codes are passed to strerror, so they are treated as errno values.
    lastResult_ = -1;
    return MakeError(source, -1, "Error writing data buffer: %s", std::strerror(code ? code : EIO));
  };
  constexpr int64_t kPieceBytes = int64_t(1) << 20;
  // For 12-byte elements 1048576 / 12 gives 87381 a piece.
  const int64_t perPiece = std::max<int64_t>(1, kPieceBytes / bytesPerElement);
  std::vector<uint8_t> piece(size_t(std::min(count, perPiece) * bytesPerElement));
  std::vector<uint8_t> out(compressed ? size_t(kPieceBytes) : 0);
  z_stream z{};
  if (compressed && deflateInit(&z, 9) != Z_OK) return MakeError(source, -1, "Error compressing data buffer.");
  // Releases the deflate state on each return below, errors included; a null pointer marks a raw
  // channel, which has none.
  struct End {
    z_stream* z;
    ~End() {
      if (z) deflateEnd(z);
    }
  } end{compressed ? &z : nullptr};
  int64_t payload = 0;
  // The second condition lets an empty compressed channel run once, so that it still gets a
  // complete, empty zlib stream. Compressed channels leave by the break below.
  for (int64_t first = 0; first < count || compressed;) {
    const int64_t n = std::min(perPiece, count - first);
    if (n > 0 && !fill(context, first, n, piece.data())) {
      lastResult_ = -1;
      return MakeError(source, -1, "The channel's elements cannot be read.");
    }
    first += n;
    int64_t written = 0;
    if (!compressed) {
      if (int code = stream_->write(piece.data(), n * bytesPerElement, written); code != 0) return writeError(code);
      continue;
    }
    // Deflates the piece (the rest of the stream after the last one) and writes what it made.
    const bool finish = first >= count;
    z.next_in = piece.data();
    z.avail_in = uInt(n * bytesPerElement);
    int code;
    // A full output buffer may mean more is pending, so deflate runs again; the last piece goes on
    // until Z_STREAM_END. If nothing was pending, zlib answers Z_BUF_ERROR, which is harmless and
    // not treated as a failure.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      code = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
      if (code == Z_STREAM_ERROR) return MakeError(source, -1, "Error compressing data buffer.");
      const int64_t made = int64_t(out.size() - z.avail_out);
      payload += made;
      // Checked again although rawSize passed, because data that does not compress comes out
      // slightly longer.
      if (payload > int64_t(UINT32_MAX) - 40) return MakeError(source, -1, "Channel too large for a tag.");
      if (made > 0)
        if (int failed = stream_->write(out.data(), made, written); failed != 0) return writeError(failed);
    } while (z.avail_out == 0 || (finish && code != Z_STREAM_END));
    if (finish) break;
  }
  if (compressed) {
    // The payload's length goes into the tag header written before it.
    uint8_t length[4];
    put32(length, uint32_t(payload + 40));
    const int64_t endAt = stream_->tell();
    int64_t written = 0;
    // The length is header word 1, 4 bytes in: for a tag at 16 it lies at 20, and a payload of
    // 1000 stores 1040. Returning to endAt afterwards is what puts the next tag behind this
    // payload.
    if (int code = stream_->seek(headerAt + 4); code != 0) return writeError(code);
    if (int code = stream_->write(length, 4, written); code != 0) return writeError(code);
    if (int code = stream_->seek(endAt); code != 0) return writeError(code);
    // Keeps the directory record equal to the header now in the stream.
    directory_.back().header.words[1] = uint32_t(payload + 40);
  }
  lastResult_ = 0;
  return ErrorCode();
}

int RIFile::readChannel(const TagDirectoryRecord& record, RIFileTagSink& sink) {
  const uint32_t* w = record.header.words;
  uint64_t elements = uint64_t(w[5]) * uint64_t(w[6]);
  // Two 32-bit factors cannot overflow 64 bits, and this limit keeps the later product with the
  // element size within int64_t.
  if (elements > kMaxElements) return -16;
  int64_t count = int64_t(elements);
  int size = tagBytesPerElement(w[0]);
  int64_t payload = int64_t(w[1]) - 40;
  int64_t rawSize = count * size;
  bool compressed = (flags_ & kCompressed) != 0;
  // Elements must fit the payload (or what it can inflate to) before anything is allocated.
  if (payload < 0) return -16;
  if (!compressed && rawSize > payload) return -16;
  // A payload of 100 bytes allows up to 103264 raw bytes, which is 8605 elements of 12 bytes.
  if (compressed && rawSize > payload * kMaxInflateRatio + 64) return -15;
  BlockBuffer buffer;
  if (!buffer.init(count, size, kReadBlockBytes)) return -16;
  int64_t moved = 0;
  if (compressed) {
    if (compressed_.size() < size_t(payload)) compressed_.assign(size_t(payload), 0);
    int64_t got = 0;
    if (stream_->read(compressed_.data(), payload, got) != 0 || got != payload) return -13;
    if (raw_.size() < size_t(rawSize)) raw_.assign(size_t(rawSize), 0);
    uLongf outSize = uLongf(raw_.size());
    if (uncompress(raw_.data(), &outSize, compressed_.data(), uLong(payload)) != Z_OK) return -14;
    // raw_ may be larger than needed from an earlier channel, so uncompress can succeed with too
    // much data; the exact length has to be tested here.
    if (int64_t(outSize) != rawSize) return -15;
    memory_.seek(0);
    int64_t written = 0;
    memory_.write(raw_.data(), rawSize, written);
    memory_.seek(0);
    // Spreads the contiguous raw bytes over the buffer's blocks; count keeps it from reading older
    // bytes left further on in memory_.
    if (buffer.readFrom(memory_, 0, count, moved) != 0 || moved < count) return -16;
  } else {
    if (buffer.readFrom(*stream_, 0, count, moved) != 0 || moved < count) return -16;
  }
  // The buffer dies when this function returns, so the sink must copy what it wants to keep. The
  // channel id in word 2 is not passed; a sink finds it in the record given to onTag.
  if (!sink.onChannel(buffer, count, w[9], w[3], w[4], w[5], w[6], w[7], w[8])) return -17;
  return 0;
}

int RIFile::readTag(const TagDirectoryRecord& record, RIFileTagSink& sink) {
  // Asked for unknown types too, before any of the payload is read.
  int verdict = sink.onTag(record);
  if (verdict == 0) return -9;
  if (verdict == 2) return 0;
  const uint32_t* w = record.header.words;
  int64_t payload = int64_t(w[1]) - 40;
  switch (w[0]) {
    case 256: {
      float c;
      // Word 4 holds the bits of a float, so 0x3F800000 is 1.0; a zero word stands for 1.0 as
      // well.
      std::memcpy(&c, &w[4], 4);
      if (w[4] == 0) c = 1.0f;
      return sink.onImageInfo(w[2], w[3], c) ? 0 : -12;
    }
    case 258:
    case 259:
    case 260:
    case 261:
      return readChannel(record, sink);
    case 262: {
      // Word 3 is the entry size; a list with another size is passed over without error.
      if (w[3] != 80) return 0;
      // Gets the stored count, which can exceed the calls to onEntry that follow: with a count of
      // 10 and a 400-byte payload, at most 5 entries come.
      if (!sink.onEntryCount(w[2])) return -10;
      int64_t entries = payload > 0 ? payload / 80 : 0;  // entries past the payload would be short
      if (entries > int64_t(w[2])) entries = w[2];
      for (int64_t i = 0; i < entries; ++i) {
        uint8_t entry[80] = {};
        put32(entry, UINT32_MAX);
        int64_t got = 0;
        stream_->read(entry, 80, got);
        if (got != 80) continue;
        char text[65];
        // The 64 text bytes need not contain a zero, hence the extra byte.
        std::memcpy(text, entry + 16, 64);
        text[64] = 0;
        if (!sink.onEntry(get32(entry), get32(entry + 4), get32(entry + 8), text)) return -11;
      }
      return 0;
    }
    case 264: {
      uint8_t rec[104];
      int64_t got = 0;
      if (stream_->read(rec, 64, got) != 0 || got != 64) return -1;
      // Ten words follow the 64 bytes, 104 in all. Decoding and storing them again keeps the
      // file's byte order, so the sink sees them low byte first.
      for (int i = 0; i < 10; ++i) {
        uint32_t v;
        if (!readWord(*stream_, v)) return -1;
        put32(rec + 64 + 4 * i, v);
      }
      return sink.onRecord104(rec) ? 0 : -18;
    }
    case 265: {
      uint8_t rec[20];
      for (int i = 0; i < 5; ++i) {
        uint32_t v;
        if (!readWord(*stream_, v)) return -1;
        put32(rec + 4 * i, v);
      }
      return sink.onRecord20(rec) ? 0 : -19;
    }
    // Three bytes an element, read raw even when the file's compressed flag is set: 640 x 480
    // needs a payload of at least 921600 bytes.
    case 266: {
      uint64_t elements = uint64_t(w[2]) * uint64_t(w[3]);
      if (elements > kMaxElements || int64_t(elements) * 3 > payload) return -20;
      int64_t count = int64_t(elements);
      BlockBuffer buffer;
      int64_t moved = 0;
      if (!buffer.init(count, 3, kReadBlockBytes)) return -20;
      if (buffer.readFrom(*stream_, 0, count, moved) != 0 || moved < count) return -20;
      return sink.onTripletImage(buffer, count, w[2], w[3]) ? 0 : -21;
    }
    case 267: {
      if (payload < 4) return -1;
      RITextRecord text;
      if (!readWord(*stream_, text.word)) return -1;
      std::vector<char> bytes(size_t(payload - 4) + 1, 0);  // always terminated
      int64_t got = 0;
      if (payload > 4 && (stream_->read(bytes.data(), payload - 4, got) != 0 || got != payload - 4)) return -1;
      // Cuts at the first zero and keeps that zero: the bytes a, b, 0, x give a text of 3 chars. A
      // payload of just the word gives a single zero.
      text.text.assign(bytes.begin(), bytes.begin() + long(std::strlen(bytes.data())) + 1);
      return sink.onText(text) ? 0 : -1;
    }
    default:
      // Unknown types count as read, so files containing them can still be read through.
      return 0;
  }
}
