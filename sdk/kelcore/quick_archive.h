// The binary archive of the scene model.
//
// An append-only byte sequence in blocks of 4096 bytes with independent read and write cursors.
// Values are stored little-endian one after another, without alignment, tags or type information:
// a reader calls the reads in exactly the order and with exactly the types the writer used.
//
// Reads are bounded by the blocks (not by the write cursor). A read that passes the end of the
// last block, or a stored length larger than the bytes that remain, puts the archive into a failed
// state (failed() answers true, one trace line is written); records refuse to read from a failed
// archive. clear() and a successful load() leave that state.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sdk/math/color.h"
#include "sdk/math/matrix.h"
#include "sdk/math/transform.h"
#include "sdk/math/vector.h"

namespace KelNyraCore {

// What readRect reads into: the four stored values, width = right - left, height = bottom - top
// and two further words that are 0.
struct ArchiveRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width = 0;
  int height = 0;
  int reserved[2] = {0, 0};
};

class QuickArchive {
 public:
  static constexpr unsigned kBlockSize = 4096;
  using Block = std::array<char, kBlockSize>;
  using BlockPtr = std::shared_ptr<Block>;

  // An empty archive with `blockCount` zero-filled blocks.
  explicit QuickArchive(unsigned blockCount);
  // An archive holding exactly the given bytes: ceil(size / 4096) blocks, write cursor at size,
  // read cursor at 0.
  QuickArchive(const char* data, unsigned size);
  // Copies share the blocks and copy both cursors and the failed state.
  QuickArchive(const QuickArchive& other) = default;
  QuickArchive& operator=(const QuickArchive& other) = default;
  virtual ~QuickArchive();

  // Releases all blocks, both cursors to 0, not failed.
  void clear();
  // Appends zero-filled blocks until there are n (never removes any).
  void resize(unsigned n);
  void addBlock();

  unsigned blockCount() const { return static_cast<unsigned>(m_blocks.size()); }
  static constexpr unsigned blockSize() { return kBlockSize; }
  // Block i; i must be below blockCount().
  BlockPtr getBlock(unsigned i) const { return m_blocks[i]; }

  unsigned getReadCursor() const { return m_readCursor; }
  unsigned getWriteCursor() const { return m_writeCursor; }
  bool failed() const { return m_failed; }

  // Byte primitives. readByte moves the read cursor whether or not the byte exists; past the last
  // block it answers false, leaves `b` unchanged and fails the archive.
  void writeByte(char b);
  bool readByte(char& b);

  void writeBool(bool v);
  void readBool(bool& v);
  void writeChar(char v);
  void readChar(char& v);
  void writeUChar(unsigned char v);
  void readUChar(unsigned char& v);
  void writeInt(int v);
  void readInt(int& v);
  void writeUInt(unsigned v);
  void readUInt(unsigned& v);
  void writeFloat(float v);
  void readFloat(float& v);
  void writeDouble(double v);
  void readDouble(double& v);
  // Lengths and counts (32-bit unsigned). readSize clears the destination before reading.
  void writeSize(unsigned v);
  void readSize(unsigned& v);
  unsigned readSize();
  void writeRect(const ArchiveRect& r);
  void readRect(ArchiveRect& r);

  // Value types as consecutive floats. Each vector or colour is read into a zeroed temporary, so
  // components that cannot be read come back 0. Matrices are their three columns, transforms the
  // columns and the offset; a trace transform is stored as a transform (offset in single precision).
  void writeVector(const NUtils::Vector& v);
  void readVector(NUtils::Vector& v);
  void writeColor(const NUtils::Color& c);
  void readColor(NUtils::Color& c);
  void writeAColor(const NUtils::AColor& c);
  void readAColor(NUtils::AColor& c);
  void writeMatrix(const NUtils::Matrix& m);
  void readMatrix(NUtils::Matrix& m);
  void writeTransform(const NUtils::Transform& t);
  void readTransform(NUtils::Transform& t);
  void writeTraceTransform(const NUtils::TraceTransform& t);
  void readTraceTransform(NUtils::TraceTransform& t);

  // n bytes without a length. Bytes that cannot be read are left unchanged.
  void writeBytes(const char* p, unsigned n);
  void readBytes(char* p, unsigned n);

  // A length (writeSize) followed by the bytes. readBlob copies at most `expected` bytes and
  // answers the stored length. When the lengths differ and rewindOnMismatch is set, the read
  // cursor goes back to before the length; otherwise stored bytes beyond `expected` are skipped.
  // A stored length that passes the end of the archive copies nothing, answers 0 and fails it.
  void writeBlob(const char* p, unsigned n);
  unsigned readBlob(char* buffer, unsigned expected, bool rewindOnMismatch);

  // A length and the bytes, no terminator. A stored zero byte ends the text that readString
  // gives; the cursor still moves past all stored bytes. A stored length that passes the end of
  // the archive gives the empty text and fails it.
  void writeString(const std::string& s);
  void readString(std::string& s);
  // The UTF-8 form, stored as writeString does; read back as UTF-8 (Windows-1252 when the bytes
  // are not valid UTF-8).
  void writeWString(const std::wstring& s);
  void readWString(std::wstring& s);

  // The block count (32-bit little-endian), then every block whole. False when the stream fails.
  bool save(std::ostream& out) const;
  // Replaces the contents with the blocks of a stream written by save; both cursors 0 afterwards.
  // A stream that ends early or announces more blocks than it holds is refused: false, the
  // archive is left empty and failed, and nothing beyond the stream's own size is allocated.
  bool load(std::istream& in);

  // Narrow paths are UTF-8.
  bool saveToFile(const std::wstring& path) const;
  bool saveToFile(const std::string& path) const;
  bool loadFromFile(const std::wstring& path);
  bool loadFromFile(const std::string& path);

 private:
  // Bytes between the read cursor and the end of the last block.
  std::uint64_t readableBytes() const;
  // Fails the archive because a stored length of n bytes passes the end; the read cursor moves to
  // the end of the blocks.
  void refuseLength(const char* method, std::uint64_t n);
  // Fails the archive; the first failure writes the trace line.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void readLittleEndian(unsigned char* bytes, unsigned n);
  void writeLittleEndian(std::uint64_t value, unsigned n);

  std::vector<BlockPtr> m_blocks;
  std::uint32_t m_readCursor = 0;
  std::uint32_t m_writeCursor = 0;
  bool m_failed = false;
};

}  // namespace KelNyraCore
