/*
 * Covers bounded copying, the reference counts behind text handles, and string tables whose
 * elements share those buffers. The counts are checked after each copy, scope end and release, so
 * a lost or extra reference shows up at once.
 */
#include "sdk/params/charstring.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sdk/params/list_params.h"

using namespace NUtils;

namespace {

TEST(CopyStringToBufferTest, CopiesAtMostSizeMinusOneAndTerminates) {
  struct Case {
    const char* text;
    int size;
    const char* expected;
    int result;
  };
  const Case cases[] = {
      {"abc", 10, "abc", 4}, {"abc", 4, "abc", 4}, {"abc", 3, "ab", 3},
      {"abc", 1, "", 1},     {"", 5, "", 1},       {nullptr, 5, "", 1},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // Filling with 'x' makes a missing terminator visible, as no zero byte is there by chance.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(copyStringToBuffer(buffer, c.text, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.expected) << c.size;
  }
  char untouched[4] = {'x', 'x', 'x', 0};
  EXPECT_EQ(copyStringToBuffer(untouched, "abc", 0), 0);
  EXPECT_STREQ(untouched, "xxx");
}

TEST(CharStringTest, CopiesShareOneCountedBuffer) {
  CharString none;
  EXPECT_EQ(none.cstr(), nullptr);
  EXPECT_EQ(CharString(nullptr).cstr(), nullptr);

  char text[] = "shared";
  CharString a(text);
  text[0] = 'X';  // the handle holds its own copy
  EXPECT_STREQ(a.cstr(), "shared");
  ASSERT_NE(a.buffer(), nullptr);
  EXPECT_EQ(a.buffer()->refCount(), 1);
  {
    CharString b(a);
    CharString c;
    c = b;
    EXPECT_EQ(b.buffer(), a.buffer());
    // One reference each for a, b and c; the end of the scope takes two of them back.
    EXPECT_EQ(a.buffer()->refCount(), 3);
    // Self-assignment must neither free the buffer nor change its count.
    c = c;
    EXPECT_EQ(a.buffer()->refCount(), 3);
  }
  EXPECT_EQ(a.buffer()->refCount(), 1);
  a.clear();
  EXPECT_EQ(a.cstr(), nullptr);
}

TEST(CharStringTest, MakePrivateCopiesASharedBufferOnly) {
  CharString a("text");
  CharStringBuf* own = a.buffer();
  a.makePrivate();
  EXPECT_EQ(a.buffer(), own);  // not shared: kept
  CharString b(a);
  b.makePrivate();
  EXPECT_NE(b.buffer(), a.buffer());
  EXPECT_STREQ(b.cstr(), "text");
  EXPECT_EQ(a.buffer()->refCount(), 1);
  EXPECT_EQ(b.buffer()->refCount(), 1);
}

TEST(CharStringBufTest, ResizeKeepsContentsAndZeroFrees) {
  CharString s("abcdef");
  CharStringBuf* buf = s.buffer();
  // Cutting to 3 bytes also cuts off the terminator, so the contents are compared by length and
  // not as a string.
  ASSERT_NE(buf->resize(3), nullptr);
  EXPECT_EQ(std::memcmp(buf->storage(), "abc", 3), 0);
  EXPECT_EQ(buf->resize(0), nullptr);
  // The handle still has its buffer, but the buffer has no storage left, so there is no text.
  EXPECT_EQ(s.cstr(), nullptr);
}

TEST(StringTableTest, ElementsShareBuffersAcrossTables) {
  CharString source("kept");
  auto* first = new StringTable(100);
  StringTable second(100);
  first->append(source);
  second.append((*first)[0]);
  // Held by source, the first table and the second table.
  EXPECT_EQ(source.buffer()->refCount(), 3);
  first->freeMem();
  delete first;
  EXPECT_EQ(source.buffer()->refCount(), 2);
  EXPECT_STREQ(second[0].cstr(), "kept");
  // Growth past the capacity moves the handles; the texts stay.
  for (int i = 0; i < 150; i++) second.append(CharString("more"));
  // 151 elements exceed the first capacity of 100, and the table has grown to 200.
  EXPECT_EQ(second.capacity(), 200);
  EXPECT_STREQ(second[0].cstr(), "kept");
  EXPECT_EQ(source.buffer()->refCount(), 2);
}

}  // namespace
