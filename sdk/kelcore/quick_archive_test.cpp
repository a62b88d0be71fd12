/*
 * Checks QuickArchive from the outside: typed writes against exact little-endian bytes, typed
 * reads against the values written, and saved streams against a four-byte block count followed by
 * whole 4096-byte blocks. Writes advance one cursor and reads another, so a test can write an
 * archive and read it back without rewinding. The failure cases use exhausted blocks, damaged
 * lengths or cut streams, then look at failed(), the cursors and the trace line gathered by
 * TraceCapture. The byte tables go through written(), which walks the blocks directly and so does
 * not depend on the read methods.
 */
#include "sdk/kelcore/quick_archive.h"

#include "sdk/kelcore/values.h"
#include "sdk/utils/debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using KelNyraCore::ArchiveRect;
using KelNyraCore::QuickArchive;
using Bytes = std::vector<unsigned char>;

// The bytes from position 0 to the write cursor.
Bytes written(const QuickArchive& a) {
  Bytes out;
  for (unsigned p = 0; p < a.getWriteCursor(); ++p) {
    // Position 4097, for example, is byte 1 of block 1. The cast lets bytes of 0x80 and above
    // compare equal to the unsigned values in the tables.
    out.push_back(static_cast<unsigned char>((*a.getBlock(p / 4096))[p % 4096]));
  }
  return out;
}

// EXPECT_TRUE records a failed save without stopping, so the caller still compares whatever
// reached the stream.
std::string saved(const QuickArchive& a) {
  std::ostringstream out;
  EXPECT_TRUE(a.save(out));
  return out.str();
}

// Collects the trace lines written while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    // The sink keeps a pointer to this object, so the capture must outlive every traced call. Each
    // view is turned into an owned string, because the text behind it need not last beyond the
    // call.
    NUtils::setDebugSink([this](std::string_view text) { lines.emplace_back(text); });
  }
  // Installs an empty sink, not the one that was there before, so a capture nested inside another
  // would end the outer one as well.
  ~TraceCapture() { NUtils::setDebugSink({}); }
  std::vector<std::string> lines;
};

// One row of a byte table: write runs on a fresh archive, and bytes is the complete expected
// content, so a missing length prefix or extra padding fails the row.
struct ByteCase {
  const char* name;
  std::function<void(QuickArchive&)> write;
  Bytes bytes;
};

// Fixes the stored form of each basic type. Strings and blobs start with a four-byte length and
// writeBytes adds none. The wide string holds one character but has length 2, because the length
// counts its UTF-8 bytes C3 A9. A rect takes 16 bytes: its four edges, without width or height.
TEST(QuickArchive, TypedWritesStoreLittleEndianBytes) {
  const std::vector<ByteCase> cases = {
      {"uint", [](QuickArchive& a) { a.writeUInt(0x00010000); }, {0x00, 0x00, 0x01, 0x00}},
      {"int", [](QuickArchive& a) { a.writeInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"size", [](QuickArchive& a) { a.writeSize(0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
      {"float", [](QuickArchive& a) { a.writeFloat(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"double", [](QuickArchive& a) { a.writeDouble(-2.5); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {"bool", [](QuickArchive& a) { a.writeBool(true); a.writeBool(false); }, {0x01, 0x00}},
      {"chars", [](QuickArchive& a) { a.writeChar('A'); a.writeUChar(0xE9); }, {0x41, 0xE9}},
      {"string", [](QuickArchive& a) { a.writeString("abc"); }, {0x03, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"empty string", [](QuickArchive& a) { a.writeString(""); }, {0, 0, 0, 0}},
      {"wide string", [](QuickArchive& a) { a.writeWString(L"\u00e9"); }, {0x02, 0, 0, 0, 0xC3, 0xA9}},
      {"blob", [](QuickArchive& a) { a.writeBlob("xy", 2); }, {0x02, 0, 0, 0, 'x', 'y'}},
      {"bytes", [](QuickArchive& a) { a.writeBytes("xy", 2); }, {'x', 'y'}},
      {"rect", [](QuickArchive& a) { a.writeRect({1, 2, -1, 0x100}); },
       {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0}},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    QuickArchive a(1);
    c.write(a);
    EXPECT_EQ(written(a), c.bytes);
  }
}

// Composite values are stored as bare floats with no tag or length. A transform is the nine matrix
// floats followed by the three of the offset, 48 bytes in total.
TEST(QuickArchive, ValueTypesAreConsecutiveFloats) {
  using NUtils::Vector;
  // 1.0f has the bit pattern 0x3F800000 and 2.0f has 0x40000000, listed here low byte first.
  const Bytes one = {0x00, 0x00, 0x80, 0x3F};
  const Bytes two = {0x00, 0x00, 0x00, 0x40};
  const Bytes zero = {0, 0, 0, 0};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<ByteCase> cases = {
      {"vector", [](QuickArchive& a) { a.writeVector(Vector(1.0f, 2.0f, 0.0f)); }, cat({one, two, zero})},
      {"color", [](QuickArchive& a) { a.writeColor(NUtils::Color(0.0f, 1.0f, 2.0f)); }, cat({zero, one, two})},
      {"acolor", [](QuickArchive& a) { a.writeAColor(NUtils::AColor(1.0f, 0.0f, 0.0f, 2.0f)); },
       cat({one, zero, zero, two})},
      {"matrix", [](QuickArchive& a) { a.writeMatrix(NUtils::Matrix(1)); },
       cat({one, zero, zero, zero, one, zero, zero, zero, one})},
      {"transform",
       [](QuickArchive& a) { a.writeTransform(NUtils::Transform(NUtils::Matrix(0), Vector(2.0f, 1.0f, 0.0f))); },
       cat({zero, zero, zero, zero, zero, zero, zero, zero, zero, two, one, zero})},
      {"trace transform",
       [](QuickArchive& a) {
         // Neighbouring floats just above 2 are about 2.4e-7 apart, so 2.0000000001 narrows to
         // exactly 2.0f and the row can expect the bytes of two.
         NUtils::TraceTransform t(NUtils::Transform(1));
         t.offs = NUtils::TracePoint(2.0000000001, 1.0, 0.0);  // narrowed to single precision
         a.writeTraceTransform(t);
       },
       cat({one, zero, zero, zero, one, zero, zero, zero, one, two, one, zero})},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    QuickArchive a(1);
    c.write(a);
    EXPECT_EQ(written(a), c.bytes);
  }
}

TEST(QuickArchive, ValueTypesReadBackAndZeroWhatIsMissing) {
  // The nine matrix entries all differ, so swapped rows, columns or axes cannot go unnoticed.
  NUtils::Transform t(NUtils::Matrix(NUtils::Vector(1.0f, 2.0f, 3.0f), NUtils::Vector(4.0f, 5.0f, 6.0f),
                                     NUtils::Vector(7.0f, 8.0f, 9.0f)),
                      NUtils::Vector(-1.0f, -2.0f, -3.0f));
  QuickArchive a(1);
  a.writeVector(t.offs);
  a.writeColor(NUtils::Color(0.25f, 0.5f, 0.75f));
  a.writeAColor(NUtils::AColor(0.1f, 0.2f, 0.3f, 0.4f));
  a.writeMatrix(t.m);
  a.writeTransform(t);
  a.writeTraceTransform(NUtils::TraceTransform(t));

  NUtils::Vector v;
  NUtils::Color c;
  NUtils::AColor ac;
  NUtils::Matrix m;
  NUtils::Transform r;
  NUtils::TraceTransform tt;
  // The reads must follow the order of the writes, since nothing in the stored bytes says which
  // type comes next.
  a.readVector(v);
  a.readColor(c);
  a.readAColor(ac);
  a.readMatrix(m);
  a.readTransform(r);
  a.readTraceTransform(tt);
  EXPECT_EQ(v, t.offs);
  EXPECT_EQ(c, NUtils::Color(0.25f, 0.5f, 0.75f));
  EXPECT_EQ(ac.color, NUtils::Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(ac.alpha, 0.4f);
  EXPECT_EQ(m, t.m);
  EXPECT_EQ(r, t);
  EXPECT_EQ(tt.toTransform(), t);
  // Looks at the offset before toTransform() can narrow it; -1 is exact in both float and double.
  EXPECT_EQ(tt.offs.x, -1.0);

  // Only the first float of a vector is there: the rest comes back 0, not as it was.
  TraceCapture trace;
  QuickArchive b(1);
  // Filling 4092 bytes leaves room for just one float, at positions 4092 to 4095 of the block.
  for (int k = 0; k < 4092; ++k) b.writeByte(0);
  b.writeFloat(5.0f);
  QuickArchive bounded(b.getBlock(0)->data(), 4096);
  // Moves the read cursor past the filler. The temporary vector lives until the end of the full
  // expression, so the pointer stays valid during the call.
  bounded.readBytes(std::vector<char>(4092).data(), 4092);
  // The nines tell a component that was set to 0 from one that was left alone.
  NUtils::Vector partial(9.0f, 9.0f, 9.0f);
  bounded.readVector(partial);
  EXPECT_EQ(partial, NUtils::Vector(5.0f, 0.0f, 0.0f));
  EXPECT_TRUE(bounded.failed());
}

TEST(QuickArchive, TypedValuesRoundTripThroughSavedFiles) {
  QuickArchive a(1);
  a.writeBool(true);
  a.writeChar('q');
  a.writeUChar(200);
  a.writeInt(-123456789);
  a.writeUInt(0xDEADBEEF);
  a.writeFloat(-0.1f);
  a.writeDouble(1e300);
  a.writeSize(77);
  a.writeRect({10, 20, 110, 70});
  a.writeString(std::string(5000, 'z'));  // crosses into the second block
  a.writeWString(L"\u00e9t\u00e9 \U0001F600");
  a.writeFloat(std::nanf(""));

  // The process id in the name keeps test processes running at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("kelcore_archive_roundtrip_" + std::to_string(::getpid()) + ".bin");
  ASSERT_TRUE(a.saveToFile(path.string()));
  // The values take 5065 bytes: 43 up to the rect, 5004 for the long string, 14 for the wide one
  // and 4 for the last float. That needs two blocks, and both are saved whole after the count.
  EXPECT_EQ(std::filesystem::file_size(path), 4u + 2u * 4096u);

  QuickArchive b(1);
  // Saving used the narrow path and loading uses the wide one, so both kinds of overload are
  // exercised.
  ASSERT_TRUE(b.loadFromFile(path.wstring()));
  std::filesystem::remove(path);
  EXPECT_EQ(b.getReadCursor(), 0u);
  // The write cursor is 0 although the blocks hold data; the reads below still work because they
  // are bounded by the blocks.
  EXPECT_EQ(b.getWriteCursor(), 0u);

  bool flag = false;
  char c = 0;
  unsigned char uc = 0;
  int i = 0;
  unsigned u = 0;
  float f = 0;
  double d = 0;
  unsigned size = 0;
  ArchiveRect r;
  std::string s;
  std::wstring w;
  float nan = 0;
  b.readBool(flag);
  b.readChar(c);
  b.readUChar(uc);
  b.readInt(i);
  b.readUInt(u);
  b.readFloat(f);
  b.readDouble(d);
  b.readSize(size);
  b.readRect(r);
  b.readString(s);
  b.readWString(w);
  b.readFloat(nan);
  EXPECT_TRUE(flag);
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(uc, 200);
  EXPECT_EQ(i, -123456789);
  EXPECT_EQ(u, 0xDEADBEEF);
  EXPECT_EQ(f, -0.1f);
  EXPECT_EQ(d, 1e300);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 70);
  // Only the edges are in the file, so readRect has to supply these: 110 - 10 = 100 and 70 - 20 =
  // 50.
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
  EXPECT_EQ(s, std::string(5000, 'z'));
  EXPECT_EQ(w, L"\u00e9t\u00e9 \U0001F600");
  // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_FALSE(b.failed());
}

TEST(QuickArchive, BlocksGrowOneAtATimeAndSaveWhole) {
  // The explicit length 4 is needed because a plain literal would end at its first zero byte.
  EXPECT_EQ(saved(QuickArchive(1)), std::string("\x01\0\0\0", 4) + std::string(4096, '\0'));

  const std::string bytes(4097, 'b');
  struct {
    unsigned size;
    unsigned blocks;
  } sizes[] = {{0, 0}, {1, 1}, {4096, 1}, {4097, 2}};
  // The block count is the size divided by 4096, rounded up: 4096 bytes fill one block exactly and
  // 4097 need two.
  for (auto [size, blocks] : sizes) {
    QuickArchive a(bytes.data(), size);
    EXPECT_EQ(a.blockCount(), blocks) << size;
    EXPECT_EQ(a.getWriteCursor(), size);
    EXPECT_EQ(a.getReadCursor(), 0u);
  }
  EXPECT_EQ(saved(QuickArchive(bytes.data(), 0)), std::string(4, '\0'));

  QuickArchive a(1);
  // Filling the block to its last byte must not add another; only the next write does.
  for (int k = 0; k < 4096; ++k) a.writeByte('x');
  EXPECT_EQ(a.blockCount(), 1u);
  a.writeByte('y');
  EXPECT_EQ(a.blockCount(), 2u);
  EXPECT_EQ((*a.getBlock(1))[0], 'y');
  EXPECT_EQ((*a.getBlock(1))[1], 0);  // new blocks are zero-filled

  a.resize(1);
  EXPECT_EQ(a.blockCount(), 2u);  // resize never removes blocks
  a.resize(4);
  EXPECT_EQ(a.blockCount(), 4u);
  a.clear();
  EXPECT_EQ(a.blockCount(), 0u);
  EXPECT_EQ(a.getWriteCursor(), 0u);
}

TEST(QuickArchive, ReadsAreBoundedByTheBlocksNotByTheWriteCursor) {
  QuickArchive a(1);
  a.writeInt(7);
  int i = 0;
  a.readInt(i);
  // Starting from 99 shows that the later 0 was really read and not just left over.
  int beyond = 99;
  a.readInt(beyond);  // inside the block, past the written bytes: the block's unused bytes
  EXPECT_EQ(i, 7);
  EXPECT_EQ(beyond, 0);
  EXPECT_FALSE(a.failed());
}

TEST(QuickArchive, ReadPastTheLastBlockFailsTheArchiveWithOneTraceLine) {
  TraceCapture trace;
  QuickArchive empty(0u);
  int i = 42;
  // A failed readInt leaves its target unchanged but still moves the cursor by its four bytes.
  empty.readInt(i);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(empty.getReadCursor(), 4u);
  EXPECT_TRUE(empty.failed());
  unsigned size = 5;
  // Unlike readInt, readSize sets its target to 0 on failure, so a caller never goes on with a
  // stale length.
  empty.readSize(size);
  EXPECT_EQ(size, 0u);
  // Two failed reads, eight bytes in total, yield one line: only the first failure is reported.
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0], "[QuickArchive::readByte] - read past the end of the archive at position 0 (0 blocks)\n");

  // A value straddling the end keeps the bytes that could not be read.
  QuickArchive a(1);
  for (int k = 0; k < 4094; ++k) a.writeByte(0);
  a.writeByte(0x11);
  a.writeByte(0x22);
  a.readBytes(std::vector<char>(4094).data(), 4094);
  // Two bytes remain, 0x11 and 0x22. They replace the two lowest bytes, DD and CC, and the upper
  // half 0xAABB stays.
  unsigned u = 0xAABBCCDD;
  a.readUInt(u);
  EXPECT_EQ(u, 0xAABB2211u);
  EXPECT_TRUE(a.failed());

  // Clearing the archive also lifts the failed state, so it can be used again.
  a.clear();
  EXPECT_FALSE(a.failed());
}

TEST(QuickArchive, ReadBlobCopiesAtMostTheExpectedBytes) {
  const std::string twelve = "0123456789AB";
  const std::string four = "wxyz";
  for (bool rewind : {false, true}) {
    SCOPED_TRACE(rewind);
    QuickArchive a(1);
    a.writeBlob(twelve.data(), 12);
    a.writeInt(111);
    a.writeBlob(four.data(), 4);
    a.writeInt(222);

    std::string buffer(12, '.');
    // The result is the stored length 12, not the 8 bytes copied, so a caller can tell that the
    // blob was larger than its buffer.
    EXPECT_EQ(a.readBlob(buffer.data(), 8, rewind), 12u);
    EXPECT_EQ(buffer, "01234567....");
    if (rewind) {
      EXPECT_EQ(a.getReadCursor(), 0u);
      // With rewind the cursor went back to the blob's length prefix, so a second read without
      // rewind is needed to reach the integer behind it.
      a.readBlob(buffer.data(), 12, false);
    }
    int v = 0;
    a.readInt(v);
    EXPECT_EQ(v, 111);

    // This is 20: 4 + 12 bytes for the first blob and 4 for the integer. Rewinding must return
    // here and not to the start of the archive.
    const unsigned before = a.getReadCursor();
    buffer.assign(12, '.');
    // The stored blob is shorter than the 8 bytes asked for, so 4 are copied and the rest of the
    // buffer keeps its dots.
    EXPECT_EQ(a.readBlob(buffer.data(), 8, rewind), 4u);
    EXPECT_EQ(buffer, "wxyz........");
    if (rewind) {
      EXPECT_EQ(a.getReadCursor(), before);
      a.readBlob(buffer.data(), 4, false);
    }
    a.readInt(v);
    EXPECT_EQ(v, 222);
  }
}

TEST(QuickArchive, StringsReadUpToAStoredZeroAndMoveOnPastIt) {
  QuickArchive a(1);
  // All three bytes are stored with length 3. Reading yields "a", yet the cursor passes the whole
  // text, so the next integer is read from its proper place.
  a.writeString(std::string("a\0b", 3));
  a.writeInt(5);
  // 0xE9 opens a three-byte UTF-8 sequence, but 't' cannot continue it, so the text is not valid
  // UTF-8.
  a.writeString("not UTF-8: \xE9t\xE9");
  std::string s = "old";
  a.readString(s);
  EXPECT_EQ(s, "a");
  int v = 0;
  a.readInt(v);
  EXPECT_EQ(v, 5);
  std::wstring w;
  a.readWString(w);  // decoded as Windows-1252
  EXPECT_EQ(w, L"not UTF-8: \u00e9t\u00e9");
}

TEST(QuickArchive, DamagedLengthsAreRefusedWithoutReadingOn) {
  struct Case {
    const char* name;
    std::function<void(QuickArchive&)> read;
  };
  const std::vector<Case> cases = {
      {"string",
       [](QuickArchive& a) {
         std::string s = "keep";
         a.readString(s);
         EXPECT_EQ(s, "");
       }},
      {"wide string",
       [](QuickArchive& a) {
         std::wstring s = L"keep";
         a.readWString(s);
         EXPECT_EQ(s, L"");
       }},
      {"blob",
       [](QuickArchive& a) {
         char buffer[8] = "-------";
         EXPECT_EQ(a.readBlob(buffer, 8, false), 0u);
         EXPECT_STREQ(buffer, "-------");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    QuickArchive a(1);
    // Far more than the 4092 bytes left behind the prefix. The "tail" text gives a reader that
    // ignored the bound something to pick up.
    a.writeSize(0xFFFFFFF0u);
    a.writeString("tail");
    c.read(a);
    EXPECT_TRUE(a.failed());
    // The cursor jumps to the end of the blocks, so later reads fail too and do not take the
    // damaged data for values.
    EXPECT_EQ(a.getReadCursor(), 4096u);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_NE(trace.lines[0].find("passes the end of the archive"), std::string::npos) << trace.lines[0];
  }

  // A length that exactly fits the remaining bytes of the blocks is still read.
  QuickArchive fits(1);
  // 4096 - 4 = 4092, the largest length one block can hold after its prefix; it must not count as
  // passing the end.
  fits.writeSize(4092);
  std::string s;
  fits.readString(s);
  EXPECT_FALSE(fits.failed());
  EXPECT_EQ(fits.getReadCursor(), 4096u);
}

TEST(QuickArchive, LoadRestartsBothCursorsAndOverwritesFromTheStart) {
  QuickArchive a(1);
  a.writeString("first");
  std::stringstream stream(saved(a));
  // Three blocks and a moved write cursor, so that leftovers of the old state would show after the
  // load.
  QuickArchive b(3);
  b.writeInt(9);
  ASSERT_TRUE(b.load(stream));
  EXPECT_EQ(b.blockCount(), 1u);
  EXPECT_EQ(b.getReadCursor(), 0u);
  EXPECT_EQ(b.getWriteCursor(), 0u);
  // Lands on the old length at position 0 and changes 5 to 4. The letters behind it stay, hence
  // "firs".
  b.writeSize(4);
  std::string s;
  b.readString(s);
  EXPECT_EQ(s, "firs");
}

TEST(QuickArchive, CopiesShareBlocksButNotBlocksAppendedLater) {
  QuickArchive a(1);
  QuickArchive b = a;
  // Written through a but read through b: the copies share block storage while each has its own
  // cursors.
  a.writeInt(0x01020304);
  int v = 0;
  b.readInt(v);
  EXPECT_EQ(v, 0x01020304);

  // With the four bytes already there this makes 4100, so a gains a second block that b's block
  // list does not have.
  for (int k = 0; k < 4096; ++k) a.writeByte('x');
  EXPECT_EQ(a.blockCount(), 2u);
  EXPECT_EQ(b.blockCount(), 1u);

  QuickArchive& self = a;
  // Self-assignment must keep the blocks and the cursor rather than release them before copying.
  a = self;
  EXPECT_EQ(a.blockCount(), 2u);
  EXPECT_EQ(a.getWriteCursor(), 4100u);
}

// Builds the block count that starts a saved stream, low byte first: header(3) is 03 00 00 00. The
// braces give exactly four characters, zeros included.
std::string header(unsigned count) {
  return std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                     static_cast<char>((count >> 16) & 0xFF), static_cast<char>((count >> 24) & 0xFF)};
}

// A stream buffer that cannot seek, as a pipe.
class PipeBuffer : public std::stringbuf {
 public:
  explicit PipeBuffer(const std::string& s) : std::stringbuf(s) {}

 protected:
  // A position of -1 is how a stream buffer reports a failed seek, so the stream cannot tell its
  // length in advance.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

TEST(QuickArchive, TruncatedOrDamagedStreamsAreRefused) {
  const std::string block(4096, 'k');
  // The large count announces 0x100000 blocks of 4096 bytes, 2^32 in total, which would wrap to 0
  // in 32-bit arithmetic. "Inside a block" announces two blocks but carries only 4196 bytes.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"short count", std::string("\x01\0", 2)},
      {"count without blocks", header(1)},
      {"inside a block", header(2) + block + std::string(100, 'k')},
      {"huge count", header(0xFFFFFFFFu)},
      {"large count", header(0x00100000u) + block},
  };
  for (bool seekable : {true, false}) {
    for (const auto& [name, bytes] : damaged) {
      SCOPED_TRACE(std::string(name) + (seekable ? " seekable" : " pipe"));
      TraceCapture trace;
      // Starts with blocks and a moved cursor, so the zeros checked below prove that a refused
      // load empties the archive.
      QuickArchive a(2);
      a.writeInt(3);
      PipeBuffer pipe(bytes);
      std::istringstream file(bytes);
      std::istream pipeStream(&pipe);
      std::istream& in = seekable ? static_cast<std::istream&>(file) : pipeStream;
      EXPECT_FALSE(a.load(in));
      EXPECT_TRUE(a.failed());
      EXPECT_EQ(a.blockCount(), 0u);
      EXPECT_EQ(a.getReadCursor(), 0u);
      EXPECT_EQ(a.getWriteCursor(), 0u);
      ASSERT_EQ(trace.lines.size(), 1u);
      // rfind with position 0 can only match at the very start, which makes this a prefix test.
      EXPECT_EQ(trace.lines[0].rfind("[QuickArchive::load] - ", 0), 0u) << trace.lines[0];
    }

    // The counterpart to the damaged cases: a complete stream must load from both kinds of source.
    PipeBuffer pipe(header(1) + block);
    std::istream pipeStream(&pipe);
    std::istringstream file(header(1) + block);
    QuickArchive ok(1);
    EXPECT_TRUE(ok.load(seekable ? static_cast<std::istream&>(file) : pipeStream));
    EXPECT_EQ(ok.blockCount(), 1u);
    EXPECT_FALSE(ok.failed());
  }
}

TEST(QuickArchive, FilesThatCannotBeOpenedAnswerFalse) {
  QuickArchive a(1);
  EXPECT_FALSE(a.loadFromFile(std::string("/nonexistent/kelcore/archive.bin")));
  EXPECT_FALSE(a.saveToFile(std::wstring(L"/nonexistent/kelcore/archive.bin")));
  EXPECT_FALSE(a.failed());  // the archive is untouched
  EXPECT_EQ(a.blockCount(), 1u);

  const auto path = std::filesystem::temp_directory_path() / ("kelcore_archive_truncated_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(path, std::ios::binary);
    // Three blocks would need 12288 bytes after the count, and only 5000 follow.
    out << header(3) << std::string(5000, 'x');
  }
  TraceCapture trace;
  EXPECT_FALSE(a.loadFromFile(path.string()));
  // Unlike a file that cannot be opened, one that opens but is cut short does change the archive's
  // state.
  EXPECT_TRUE(a.failed());
  EXPECT_EQ(trace.lines, std::vector<std::string>{"[QuickArchive::load] - block count 3 is larger than the stream holds\n"});
  std::filesystem::remove(path);
}

}  // namespace
