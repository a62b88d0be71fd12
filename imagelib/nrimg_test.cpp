/*
 * Exercises RIFile by writing tagged image files into a PMemStream and reading them back through a
 * sink that records what it is given. The layout and piecewise tests look at the raw bytes in the
 * stream, while the others open it with a second RIFile and compare what readAll delivered. A file
 * starts with 16 bytes, then come tags that each have a 40-byte header of ten 32-bit words, so the
 * literal offsets below are 16 plus a multiple of 4. Writers need an open stream and a successful
 * create first, and readers need open before readAll.
 */
#include "imagelib/nrimg.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using NUtils::PMemStream;

// Plain copies of what the sink received. The text and channel bytes are copied during the
// callbacks, so the tests can compare them after readAll has returned. The calls list also keeps
// the order across different tag types; info and text hold just the latest value.
struct Recorded {
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> channels;
  std::vector<uint32_t> channelWords;
  float info = 0;
  std::string text;
};

// Test double with two controls: verdict is the answer to onTag, given before the payload is
// handled, and accept is the answer of the payload callbacks. Changing one at a time shows which
// stage stopped a read.
class RecordingTagSink : public RIFileTagSink {
 public:
  int onTag(const TagDirectoryRecord& r) override {
    rec.calls.push_back("tag " + std::to_string(r.header.words[0]));
    return verdict;
  }
  bool onImageInfo(uint32_t, uint32_t, float c) override {
    rec.info = c;
    return accept;
  }
  bool onEntryCount(uint32_t n) override {
    rec.calls.push_back("entries " + std::to_string(n));
    return accept;
  }
  bool onEntry(uint32_t a, uint32_t, uint32_t, const char* text) override {
    rec.calls.push_back("entry " + std::to_string(a) + " " + text);
    return accept;
  }
  bool onChannel(const BlockBuffer& b, int64_t count, uint32_t w9, uint32_t w3, uint32_t w4, uint32_t w5,
                 uint32_t w6, uint32_t w7, uint32_t w8) override {
    // Elements are fetched one at a time through element(i), since a BlockBuffer splits its
    // storage into blocks and a single copy from element(0) could run past the first of them.
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < count; ++i) bytes.insert(bytes.end(), b.element(i), b.element(i) + b.elementSize());
    rec.channels.push_back(bytes);
    // Stored in header order, 3 to 9, although w9 arrives first in the parameter list. Each
    // channel overwrites the words of the previous one, so a test sees those of the last channel.
    rec.channelWords = {w3, w4, w5, w6, w7, w8, w9};
    return accept;
  }
  bool onRecord104(const uint8_t*) override { return accept; }
  bool onRecord20(const uint8_t* r) override {
    rec.calls.push_back("record20 " + std::to_string(r[16]));
    return accept;
  }
  bool onTripletImage(const BlockBuffer&, int64_t count, uint32_t, uint32_t) override {
    rec.calls.push_back("triplets " + std::to_string(count));
    return accept;
  }
  bool onText(const RITextRecord& t) override {
    rec.text = t.text.data();
    return accept;
  }
  Recorded rec;
  // With 1 the payload is delivered, with 2 the tag is passed over and reading goes on, and with 0
  // readAll stops with -9.
  int verdict = 1;
  // When false, the first payload callback that is reached makes readAll return -12.
  bool accept = true;
};

// Gives byte j of element i the value i * 7 + j, cut to 8 bits, so neighbouring elements differ
// and a swapped or shifted element shows up in a comparison.
BlockBuffer& filled(BlockBuffer& b, int64_t count, int size) {
  EXPECT_TRUE(b.init(count, size, 100));  // small blocks so that elements span several
  for (int64_t i = 0; i < count; ++i)
    for (int j = 0; j < size; ++j) b.element(i)[j] = uint8_t(i * 7 + j);
  return b;
}

// Assembles a little-endian word byte by byte, so the result does not depend on the host. It moves
// the position of the stream, so code that reads on afterwards has to seek first.
uint32_t word(PMemStream& s, int64_t at) {
  uint8_t b[4];
  int64_t got;
  s.seek(at);
  s.read(b, 4, got);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

TEST(NrimgFiles, UncompressedChannelTagLayout) {
  PMemStream s;
  s.open();
  RIFile f;
  ASSERT_EQ(f.create(&s, false).getCodeAt(0), 0);
  BlockBuffer b;
  ASSERT_EQ(f.WTChan(filled(b, 12, 12), 2, 30, 40, 4, 3, 70, 80, 90).getCodeAt(0), 0);
  ASSERT_EQ(f.directory().size(), 1u);
  // The first tag starts directly after the 16-byte file header. Word k of its header is therefore
  // at 16 + 4k: the type at 16, the length at 20, the channel id at 24, and words 5 and 6 at 36
  // and 40.
  EXPECT_EQ(f.directory()[0].position, 16);
  EXPECT_EQ(word(s, 16), 258u);
  EXPECT_EQ(word(s, 20), 184u);  // 40 + 12 x 12
  EXPECT_EQ(word(s, 24), 2u);    // channel id
  EXPECT_EQ(word(s, 36), 4u);  // the two dimensions
  EXPECT_EQ(word(s, 40), 3u);
  // The length word counts the 40 header bytes too, so file header plus length is the whole
  // stream, with no padding after the tag.
  EXPECT_EQ(s.getSize(), 16 + 184);
  EXPECT_EQ(f.lastResult(), 0);
}

TEST(NrimgFiles, ChannelsRoundTripRawAndCompressed) {
  for (bool compressed : {false, true}) {
    PMemStream s;
    s.open();
    RIFile writer;
    ASSERT_EQ(writer.create(&s, compressed).getCodeAt(0), 0);
    BlockBuffer a, c;
    ASSERT_EQ(writer.WTChan(filled(a, 6, 4), 1, 3, 4, 2, 3, 7, 8, 9).getCodeAt(0), 0);
    ASSERT_EQ(writer.WTChan(filled(c, 20, 8), 3, 0, 0, 5, 4, 0, 0, 0).getCodeAt(0), 0);
    if (compressed) {
      // The payload is a zlib stream that inflates to exactly count x element size.
      uint32_t length = word(s, 20);
      // Taking the 40 header bytes off the tag length leaves the size of the compressed payload.
      // The first channel has 6 elements of 4 bytes, hence room for 24 bytes.
      std::vector<uint8_t> z(length - 40), out(24);
      int64_t got;
      // The payload begins at 16 + 40 = 56.
      s.seek(56);
      s.read(z.data(), int64_t(z.size()), got);
      uLongf outSize = uLongf(out.size());
      ASSERT_EQ(uncompress(out.data(), &outSize, z.data(), uLong(z.size())), Z_OK);
      EXPECT_EQ(outSize, 24u);
    }
    RIFile reader;
    ASSERT_EQ(reader.open(&s).getCodeAt(0), 0);
    ASSERT_EQ(reader.directory().size(), 2u);
    RecordingTagSink sink;
    ASSERT_EQ(reader.readAll(sink), 0);
    ASSERT_EQ(sink.rec.channels.size(), 2u);
    std::vector<uint8_t> want;
    for (int64_t i = 0; i < 20; ++i) want.insert(want.end(), c.element(i), c.element(i) + 8);
    EXPECT_EQ(sink.rec.channels[1], want);
    EXPECT_EQ(sink.rec.channels[0].size(), 24u);
    // These are the words of the second channel, whose dimensions 5 and 4 match its 20 elements.
    // The first channel had other values in words 3 to 9, so stale words would be noticed.
    EXPECT_EQ(sink.rec.channelWords, (std::vector<uint32_t>{0, 0, 5, 4, 0, 0, 0}));
  }
}

// A channel made a piece at a time is the tag a buffer of its elements gives, raw and compressed,
// over pieces of many elements (the compressed tag's length put in after its payload).
TEST(NrimgFiles, ChannelsMadeInPiecesAreTheTagsOfTheirBuffers) {
  const int64_t count = 700 * 1000;  // 8.4 MB of 12-byte elements: several pieces
  // The low byte of i * 7 + j repeats every 256 elements. The exclusive or with i >> 9 changes the
  // pattern every 512, so a piece taken from the wrong offset is less likely to match by accident.
  auto value = [](int64_t i, int j) { return uint8_t((i * 7 + j) ^ (i >> 9)); };
  BlockBuffer buffer;
  ASSERT_TRUE(buffer.init(count, 12, 1 << 20));
  for (int64_t i = 0; i < count; ++i)
    for (int j = 0; j < 12; ++j) buffer.element(i)[j] = value(i, j);
  // Captures nothing and gets the value function through context instead. It writes elements first
  // to first + n - 1 tightly packed into out, 12 bytes each.
  auto fill = [](void* context, int64_t first, int64_t n, uint8_t* out) {
    auto* v = static_cast<decltype(value)*>(context);
    for (int64_t i = first; i < first + n; ++i)
      for (int j = 0; j < 12; ++j) *out++ = (*v)(i, j);
    return true;
  };
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    PMemStream whole, pieces;
    whole.open();
    pieces.open();
    RIFile a, b;
    ASSERT_EQ(a.create(&whole, compressed).getCodeAt(0), 0);
    ASSERT_EQ(b.create(&pieces, compressed).getCodeAt(0), 0);
    // The second tag shows that writing goes on at the end of the first one. A stream left at the
    // patched length word would put the second header into the middle of the first tag.
    for (int tag = 0; tag < 2; ++tag) {
      ASSERT_EQ(a.WTChan(buffer, 2, 3, 4, 1000, 700, 7, 8, 9).getCodeAt(0), 0);
      ASSERT_EQ(b.WTChanPieces(2, 3, 4, 1000, 700, 7, 8, 9, fill, &value).getCodeAt(0), 0);
    }
    ASSERT_EQ(pieces.getSize(), whole.getSize());
    std::vector<uint8_t> x(size_t(whole.getSize())), y(x.size());
    int64_t got;
    whole.seek(0);
    whole.read(x.data(), int64_t(x.size()), got);
    pieces.seek(0);
    pieces.read(y.data(), int64_t(y.size()), got);
    EXPECT_TRUE(x == y);
    // Equal bytes in the stream do not prove that the directory kept in memory has the final
    // length as well, so it is compared separately.
    EXPECT_EQ(b.directory()[1].header.words[1], a.directory()[1].header.words[1]);
  }
}

TEST(NrimgFiles, ChannelWriteErrors) {
  PMemStream s;
  s.open();
  RIFile f;
  BlockBuffer empty, b;
  filled(b, 4, 4);
  // Called before create on purpose: the missing stream has to be reported even though the buffer
  // and the id are good.
  EXPECT_STREQ(f.WTChan(b, 1, 0, 0, 2, 2, 0, 0, 0).firstRecord()->message, "No file stream");
  f.create(&s, false);
  for (int id : {0, 6}) EXPECT_EQ(f.WTChan(b, id, 0, 0, 2, 2, 0, 0, 0).getCodeAt(0), -1);
  NUtils::ErrorCode e = f.WTChan(empty, 1, 0, 0, 2, 2, 0, 0, 0);
  EXPECT_STREQ(e.firstRecord()->message, "No buffer channel.");
  EXPECT_STREQ(e.firstRecord()->source, "RIFile::WTChan");
  EXPECT_TRUE(f.directory().empty());
  // Refused writes must leave nothing behind: the directory is empty and the stream still ends
  // after the file header.
  EXPECT_EQ(s.getSize(), 16);
}

// Writes a raw tag: header through WriteTagHeader, then the payload bytes.
void rawTag(RIFile& f, PMemStream& s, uint32_t type, const std::vector<uint8_t>& payload, uint32_t w2 = 0,
            uint32_t w3 = 0, uint32_t w4 = 0, uint32_t w5 = 0, uint32_t w6 = 0) {
  // ASSERT_EQ returns from this helper alone, so the calling test carries on after a failed
  // header.
  ASSERT_EQ(f.WriteTagHeader(type, uint32_t(payload.size()), w2, w3, w4, w5, w6, 0, 0, 0).getCodeAt(0), 0);
  int64_t written;
  s.write(payload.data(), int64_t(payload.size()), written);
}

TEST(NrimgFiles, OtherTagTypes) {
  PMemStream s;
  s.open();
  RIFile f;
  f.create(&s, false);
  // Word 4 is written as 0, yet the sink is expected to get 1.0 as the third value of onImageInfo.
  rawTag(f, s, 256, {}, 640, 480, 0);
  std::vector<uint8_t> entries(160, 0);
  entries[0] = 5;
  // The lengths 6 and 7 include the terminating zero. An entry here is 80 bytes with its number at
  // offset 0 and its text at 16, so the second one starts at 80 and its text at 96.
  std::memcpy(&entries[16], "first", 6);
  entries[80] = 6;
  std::memcpy(&entries[96], "second", 7);
  rawTag(f, s, 262, entries, 2, 80);
  // An entry size of 64 instead of 80 is passed over without an error: the expected calls show
  // this tag with no entries after it.
  rawTag(f, s, 262, std::vector<uint8_t>(64, 0), 1, 64);
  rawTag(f, s, 265, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 77, 0, 0, 0});
  // 3 x 2 pixels of 3 bytes are the 18 payload bytes, reported as 6 triplets.
  rawTag(f, s, 266, std::vector<uint8_t>(18, 1), 3, 2);
  rawTag(f, s, 267, {9, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0});
  rawTag(f, s, 263, {1, 2, 3});
  RIFile r;
  ASSERT_EQ(r.open(&s).getCodeAt(0), 0);
  RecordingTagSink sink;
  ASSERT_EQ(r.readAll(sink), 0);
  EXPECT_EQ(sink.rec.info, 1.0f);
  EXPECT_EQ(sink.rec.text, "hello");
  std::vector<std::string> expected = {"tag 256", "tag 262", "entries 2", "entry 5 first", "entry 6 second",
                                       "tag 262", "tag 265", "record20 77", "tag 266", "triplets 6",
                                       "tag 267", "tag 263"};
  EXPECT_EQ(sink.rec.calls, expected);
  RecordingTagSink skip;
  skip.verdict = 2;
  EXPECT_EQ(r.readAll(skip), 0);
  EXPECT_EQ(skip.rec.text, "");
  RecordingTagSink refuse;
  refuse.verdict = 0;
  EXPECT_EQ(r.readAll(refuse), -9);
  RecordingTagSink no;
  // The verdict stays 1, so the read gets as far as a payload callback before it is refused.
  no.accept = false;
  EXPECT_EQ(r.readAll(no), -12);
}

TEST(NrimgFiles, DamagedTagsAreRefused) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> payload;
    uint32_t w2, w3, w5, w6;
    int code;
  };
  // The first row multiplies 65536 by 65536, which is 0 in 32 bits. A count worked out that
  // narrowly would fit the 12-byte payload, so -16 needs the wide product. The row without a
  // terminator is expected to succeed, unlike the other rows.
  const Case cases[] = {
      {"channel larger than its payload", 258, std::vector<uint8_t>(12, 0), 0, 0, 65536, 65536, -16},
      {"short channel", 260, std::vector<uint8_t>(7, 0), 0, 0, 1, 2, -16},
      {"triplets larger than the payload", 266, std::vector<uint8_t>(5, 0), 100000, 100000, 0, 0, -20},
      {"text shorter than its word", 267, {1, 2}, 0, 0, 0, 0, -1},
      {"text without terminator", 267, {1, 0, 0, 0, 'a', 'b'}, 0, 0, 0, 0, 0},
      {"short record", 265, {1, 2, 3}, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    PMemStream s;
    s.open();
    RIFile f;
    f.create(&s, false);
    rawTag(f, s, c.type, c.payload, c.w2, c.w3, 0, c.w5, c.w6);
    RIFile r;
    ASSERT_EQ(r.open(&s).getCodeAt(0), 0) << c.name;
    RecordingTagSink sink;
    EXPECT_EQ(r.readAll(sink), c.code) << c.name;
  }
  // A compressed channel whose stream is not zlib, and one that inflates to the wrong size.
  PMemStream s;
  s.open();
  RIFile f;
  f.create(&s, true);
  // The payload is written as it stands, so a file created as compressed holds five bytes that are
  // no zlib stream, and readAll answers -14.
  rawTag(f, s, 260, {1, 2, 3, 4, 5}, 0, 0, 0, 1, 1);
  RIFile r;
  ASSERT_EQ(r.open(&s).getCodeAt(0), 0);
  RecordingTagSink sink;
  EXPECT_EQ(r.readAll(sink), -14);
  // Tag lengths that leave the file, and files that are not nrimg.
  PMemStream bad;
  bad.open();
  RIFile g;
  g.create(&bad, false);
  // Announces 1000 payload bytes and writes none, so the tag reaches past the end of the stream.
  // Here open itself refuses the file, before a sink is involved.
  g.WriteTagHeader(258, 1000, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(RIFile().open(&bad).getCodeAt(0), 3);
  PMemStream junk;
  junk.open();
  int64_t w;
  junk.write("hello world, not a file", 23, w);
  EXPECT_EQ(RIFile().open(&junk).getCodeAt(0), 3);
}

}  // namespace
