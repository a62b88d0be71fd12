/*
 * Turns typed values into a byte stream held in fixed-size blocks and back. Scalars pass through
 * the little-endian helpers to writeByte and readByte, which map a position to a block and an
 * offset; composite values are built from scalar calls, so paired reads and writes must keep the
 * same field order. Stored lengths are compared with the remaining bytes before they are used.
 * Copies of an archive share blocks, so a byte written into an existing block is seen by them,
 * while cursors, failed state and later added blocks stay separate.
 */
#include "sdk/kelcore/quick_archive.h"

#include "sdk/kelcore/text.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/input_file.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <istream>
#include <ostream>

namespace KelNyraCore {

namespace {

// Shift and mask split a position into block and offset: position 5000 is block 1 (5000 >> 12),
// offset 904 (5000 & 4095). The assertion keeps the shift in step with the block size.
constexpr unsigned kBlockShift = 12;
constexpr unsigned kBlockMask = QuickArchive::kBlockSize - 1;
static_assert((1u << kBlockShift) == QuickArchive::kBlockSize);

// Positions are 32-bit, so an archive holds at most this many blocks.
constexpr std::uint64_t kMaxBlocks = (std::uint64_t{1} << 32) / QuickArchive::kBlockSize;

QuickArchive::BlockPtr newBlock() { return std::make_shared<QuickArchive::Block>(); }  // zero-filled

}  // namespace

QuickArchive::QuickArchive(unsigned blockCount) { resize(blockCount); }

QuickArchive::QuickArchive(const char* data, unsigned size) {
  // Rounds up to whole blocks: 5000 bytes give 9095 >> 12 = 2 blocks, and the second copy takes
  // min(4096, 904) = 904 bytes, leaving zeros behind them. Size 0 gives no block.
  const unsigned count = (size + kBlockMask) >> kBlockShift;
  m_blocks.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    BlockPtr block = newBlock();
    const unsigned offset = i << kBlockShift;
    std::memcpy(block->data(), data + offset, std::min(kBlockSize, size - offset));
    m_blocks.push_back(std::move(block));
  }
  m_writeCursor = size;
}

QuickArchive::~QuickArchive() = default;

void QuickArchive::clear() {
  m_blocks.clear();
  m_readCursor = 0;
  m_writeCursor = 0;
  m_failed = false;
}

void QuickArchive::resize(unsigned n) {
  m_blocks.reserve(n);
  while (m_blocks.size() < n) addBlock();
}

void QuickArchive::addBlock() { m_blocks.push_back(newBlock()); }

void QuickArchive::fail(const char* format, ...) {
  // Later failures are usually consequences of the first, so they stay silent until clear resets
  // the flag.
  if (!m_failed) {
    va_list args;
    va_start(args, format);
    NUtils::debugVPrintf(format, args);
    va_end(args);
  }
  m_failed = true;
}

std::uint64_t QuickArchive::readableBytes() const {
  // Needs 64 bits: 1048576 full blocks are 2^32 bytes, which would wrap to 0 in 32. The cursor may
  // stand past the end after failed reads, and then the answer is 0, not a wrapped difference.
  const std::uint64_t end = std::uint64_t{blockCount()} * kBlockSize;
  return m_readCursor < end ? end - m_readCursor : 0;
}

void QuickArchive::refuseLength(const char* method, std::uint64_t n) {
  // Must come before the cursor moves, because the message reports the position just after the
  // stored length.
  fail("[QuickArchive::%s] - stored length %llu at position %u passes the end of the archive (%u blocks)\n", method,
       static_cast<unsigned long long>(n), m_readCursor, blockCount());
  m_readCursor = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{blockCount()} * kBlockSize, 0xFFFFFFFFu));
}

void QuickArchive::writeByte(char b) {
  const std::uint32_t p = m_writeCursor++;
  // The cursor moves one byte at a time, so at most one block is missing here.
  if ((p >> kBlockShift) >= blockCount()) addBlock();
  (*m_blocks[p >> kBlockShift])[p & kBlockMask] = b;
}

bool QuickArchive::readByte(char& b) {
  const std::uint32_t p = m_readCursor++;
  // With 2 blocks, position 8191 is the last readable one; 8192 >> 12 is 2 and fails. The cursor
  // has advanced by then, so a failed scalar read still moves by its full width.
  if ((p >> kBlockShift) >= blockCount()) {
    fail("[QuickArchive::readByte] - read past the end of the archive at position %u (%u blocks)\n", p, blockCount());
    return false;
  }
  b = (*m_blocks[p >> kBlockShift])[p & kBlockMask];
  return true;
}

void QuickArchive::writeLittleEndian(std::uint64_t value, unsigned n) {
  // Shifting fixes the order whatever the machine's own byte order is: 0x12345678 is stored as 78
  // 56 34 12.
  for (unsigned i = 0; i < n; ++i) writeByte(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads n bytes over `bytes` (little-endian order); bytes that cannot be read keep their value.
void QuickArchive::readLittleEndian(unsigned char* bytes, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    char b;
    if (readByte(b)) bytes[i] = static_cast<unsigned char>(b);
  }
}

namespace {

// Gives the value's bit pattern, zero-extended to 64 bits. bit_cast demands equal sizes, so the
// branch must be chosen at compile time; a new scalar type has to be 4 or 8 bytes wide.
template <typename T>
std::uint64_t toBits(T v) {
  if constexpr (sizeof(T) == 4) {
    return std::bit_cast<std::uint32_t>(v);
  } else {
    return std::bit_cast<std::uint64_t>(v);
  }
}

template <typename T>
void splitBytes(T v, unsigned char* bytes) {
  const std::uint64_t bits = toBits(v);
  for (unsigned i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}

// The inverse of splitBytes; both treat bytes[0] as the lowest byte, matching the stored order.
template <typename T>
T joinBytes(const unsigned char* bytes) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(static_cast<std::uint32_t>(bits));
  } else {
    return std::bit_cast<T>(bits);
  }
}

}  // namespace

// The read first splits the current value, so missing bytes keep their old content. If v is
// 0x11223344 and just the two bytes AA BB remain, the result is 0x1122BBAA and the archive is
// failed. The destination must therefore hold a value before the call.
#define KELNYRA_ARCHIVE_SCALAR(Name, Type)                   \
  void QuickArchive::write##Name(Type v) {                   \
    writeLittleEndian(toBits(v), sizeof(Type));              \
  }                                                          \
  void QuickArchive::read##Name(Type& v) {                   \
    unsigned char bytes[sizeof(Type)];                       \
    splitBytes(v, bytes);                                    \
    readLittleEndian(bytes, sizeof(Type));                   \
    v = joinBytes<Type>(bytes);                              \
  }

KELNYRA_ARCHIVE_SCALAR(Int, int)
KELNYRA_ARCHIVE_SCALAR(UInt, unsigned)
KELNYRA_ARCHIVE_SCALAR(Float, float)
KELNYRA_ARCHIVE_SCALAR(Double, double)

#undef KELNYRA_ARCHIVE_SCALAR

void QuickArchive::writeBool(bool v) { writeByte(v ? 1 : 0); }

void QuickArchive::readBool(bool& v) {
  char b;
  // Any non-zero byte reads as true; without a byte, v stays as it was.
  if (readByte(b)) v = b != 0;
}

void QuickArchive::writeChar(char v) { writeByte(v); }
void QuickArchive::readChar(char& v) { readByte(v); }
void QuickArchive::writeUChar(unsigned char v) { writeByte(static_cast<char>(v)); }

void QuickArchive::readUChar(unsigned char& v) {
  char b;
  if (readByte(b)) v = static_cast<unsigned char>(b);
}

void QuickArchive::writeSize(unsigned v) { writeUInt(v); }

void QuickArchive::readSize(unsigned& v) {
  // Without this, a length that cannot be read would keep the caller's old value and be taken for
  // a stored one.
  v = 0;
  readUInt(v);
}

unsigned QuickArchive::readSize() {
  unsigned v;
  readSize(v);
  return v;
}

void QuickArchive::writeRect(const ArchiveRect& r) {
  writeInt(r.left);
  writeInt(r.top);
  writeInt(r.right);
  writeInt(r.bottom);
}

void QuickArchive::readRect(ArchiveRect& r) {
  ArchiveRect t;
  readInt(t.left);
  readInt(t.top);
  readInt(t.right);
  readInt(t.bottom);
  // Computed in unsigned arithmetic: the difference of two extreme values wraps instead of overflowing.
  t.width = static_cast<int>(static_cast<unsigned>(t.right) - static_cast<unsigned>(t.left));
  t.height = static_cast<int>(static_cast<unsigned>(t.bottom) - static_cast<unsigned>(t.top));
  r = t;
}

void QuickArchive::writeVector(const NUtils::Vector& v) {
  writeFloat(v.x);
  writeFloat(v.y);
  writeFloat(v.z);
}

void QuickArchive::readVector(NUtils::Vector& v) {
  NUtils::Vector t(0.0f, 0.0f, 0.0f);
  readFloat(t.x);
  readFloat(t.y);
  readFloat(t.z);
  v = t;
}

void QuickArchive::writeColor(const NUtils::Color& c) {
  writeFloat(c.r);
  writeFloat(c.g);
  writeFloat(c.b);
}

void QuickArchive::readColor(NUtils::Color& c) {
  NUtils::Color t(0.0f, 0.0f, 0.0f);
  readFloat(t.r);
  readFloat(t.g);
  readFloat(t.b);
  c = t;
}

void QuickArchive::writeAColor(const NUtils::AColor& c) {
  writeColor(c.color);
  writeFloat(c.alpha);
}

void QuickArchive::readAColor(NUtils::AColor& c) {
  // Reads four floats in the order writeAColor stores them, with alpha last; c is replaced as a
  // whole.
  NUtils::AColor t(0.0f, 0.0f, 0.0f, 0.0f);
  readFloat(t.color.r);
  readFloat(t.color.g);
  readFloat(t.color.b);
  readFloat(t.alpha);
  c = t;
}

void QuickArchive::writeMatrix(const NUtils::Matrix& m) {
  for (const NUtils::Vector& column : m.f) writeVector(column);
}

void QuickArchive::readMatrix(NUtils::Matrix& m) {
  for (NUtils::Vector& column : m.f) readVector(column);
}

void QuickArchive::writeTransform(const NUtils::Transform& t) {
  writeMatrix(t.m);
  writeVector(t.offs);
}

void QuickArchive::readTransform(NUtils::Transform& t) {
  readMatrix(t.m);
  readVector(t.offs);
}

// Storing goes through the plain transform form, and readTraceTransform converts back from it, so
// the two must change together.
void QuickArchive::writeTraceTransform(const NUtils::TraceTransform& t) { writeTransform(t.toTransform()); }

void QuickArchive::readTraceTransform(NUtils::TraceTransform& t) {
  NUtils::Transform r;
  readTransform(r);
  t = NUtils::TraceTransform(r);
}

void QuickArchive::writeBytes(const char* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i) writeByte(p[i]);
}

void QuickArchive::readBytes(char* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i) readByte(p[i]);
}

void QuickArchive::writeBlob(const char* p, unsigned n) {
  writeSize(n);
  writeBytes(p, n);
}

unsigned QuickArchive::readBlob(char* buffer, unsigned expected, bool rewindOnMismatch) {
  // Taken before the length is read, so that a rewind lets the caller read the same blob again,
  // length included.
  const std::uint32_t start = m_readCursor;
  const unsigned stored = readSize();
  if (stored > readableBytes()) {
    refuseLength("readBlob", stored);
    // An empty blob also answers 0; failed() tells the two apart.
    return 0;
  }
  // With expected 8 and stored 12, 8 bytes are copied, 4 skipped and 12 returned. With stored 4,
  // the last 4 bytes of the buffer stay untouched. A rewind does not undo the copy.
  readBytes(buffer, std::min(expected, stored));
  if (stored != expected && rewindOnMismatch) {
    m_readCursor = start;
  } else if (stored > expected) {
    m_readCursor += stored - expected;
  }
  return stored;
}

void QuickArchive::writeString(const std::string& s) {
  writeSize(static_cast<unsigned>(s.size()));
  writeBytes(s.data(), static_cast<unsigned>(s.size()));
}

void QuickArchive::readString(std::string& s) {
  const unsigned n = readSize();
  if (n == 0) {
    s.clear();
    return;
  }
  // Checked before the buffer is allocated, so a damaged length cannot request up to 4 GB.
  if (n > readableBytes()) {
    refuseLength("readString", n);
    s.clear();
    return;
  }
  // The extra zero ends the text even when no stored byte is zero. The sum is formed in size_t so
  // that the largest length cannot wrap.
  std::vector<char> buffer(std::size_t{n} + 1, 0);
  readBytes(buffer.data(), n);
  s.assign(buffer.data());  // up to the first zero byte
}

void QuickArchive::writeWString(const std::wstring& s) { writeString(wstringToUtf8(s)); }

void QuickArchive::readWString(std::wstring& s) {
  std::string narrow;
  readString(narrow);
  s = utf8ToWString(narrow);
}

bool QuickArchive::save(std::ostream& out) const {
  const unsigned count = blockCount();
  const unsigned char header[4] = {
      static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>((count >> 8) & 0xFF),
      static_cast<unsigned char>((count >> 16) & 0xFF), static_cast<unsigned char>((count >> 24) & 0xFF)};
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  // Blocks go out whole and the cursors are not stored: an archive of 5000 bytes becomes 4 + 2 *
  // 4096 = 8196 bytes, and the loaded copy does not know where the content ended.
  for (const BlockPtr& block : m_blocks) out.write(block->data(), kBlockSize);
  return static_cast<bool>(out);
}

bool QuickArchive::load(std::istream& in) {
  // The old contents are gone from here on, even if the load then fails.
  clear();
  unsigned char header[4];
  if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) {
    fail("[QuickArchive::load] - the stream ends before the block count\n");
    return false;
  }
  const std::uint32_t count = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                              (std::uint32_t{header[2]} << 16) | (std::uint32_t{header[3]} << 24);
  if (count > kMaxBlocks) {
    fail("[QuickArchive::load] - block count %u is beyond what an archive can hold\n", count);
    return false;
  }

  // When the stream can tell its size, refuse a count it cannot hold before allocating anything.
  const std::streampos here = in.tellg();
  // The stream now stands just behind the 4 header bytes, so the bytes from here to the end must
  // cover count * 4096. More is accepted. The position is restored before any block is read.
  if (here != std::streampos(-1) && in.seekg(0, std::ios::end)) {
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (end != std::streampos(-1) && std::uint64_t(end - here) < std::uint64_t{count} * kBlockSize) {
      fail("[QuickArchive::load] - block count %u is larger than the stream holds\n", count);
      return false;
    }
  }
  // A stream that cannot seek sets failbit in the attempt above, and every following read would
  // fail without this. Other state bits are kept.
  in.clear(in.rdstate() & ~std::ios::failbit);

  // Otherwise grow one block at a time, so allocation follows the bytes actually there.
  for (std::uint32_t i = 0; i < count; ++i) {
    BlockPtr block = newBlock();
    if (!in.read(block->data(), kBlockSize)) {
      // Drops the blocks read so far, so a failed load never leaves part of an archive; the
      // cursors are still 0 from clear.
      m_blocks.clear();
      fail("[QuickArchive::load] - the stream ends inside block %u of %u\n", i, count);
      return false;
    }
    m_blocks.push_back(std::move(block));
  }
  return true;
}

bool QuickArchive::saveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  if (!save(out)) return false;
  // Buffered bytes may reach the disk only on closing, and the destructor would swallow an error
  // such as a full disk.
  out.close();
  return !out.fail();
}

bool QuickArchive::saveToFile(const std::wstring& path) const { return saveToFile(wstringToUtf8(path)); }

bool QuickArchive::loadFromFile(const std::string& path) {
  // Regular files only: a pipe or a device would hold the load or never end.
  const int fd = NUtils::openInputFile(path.c_str());
  // Returns before load is called, so a file that cannot be opened leaves the contents and the
  // failed state as they were.
  if (fd < 0) return false;
  // The buffer takes over the descriptor and closes it when it is destroyed, so no close call is
  // needed on any path.
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);
  std::istream in(&file);
  return load(in);
}

bool QuickArchive::loadFromFile(const std::wstring& path) { return loadFromFile(wstringToUtf8(path)); }

}  // namespace KelNyraCore
