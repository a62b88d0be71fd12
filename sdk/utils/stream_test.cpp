/*
 * GoogleTest cases that pin down the status codes, byte counts and positions of the memory,
 * fixed-buffer and file streams, and of copying between them. Steps within a test mostly build on
 * the data and position left by earlier steps, so reordering them changes the expected numbers.
 * Memory and buffer streams are written and read here without open(), while a file stream answers
 * EBADF until it has been opened. Memory content is compared through one helper that itself moves
 * the stream's position.
 */
#include "sdk/utils/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/utils/testing/scratch_folder.h"

namespace {

using NUtils::PBufStream;
using NUtils::PFileStream;
using NUtils::PMemStream;
using NUtils::PStream;

// Rewinds and reads everything, which leaves the position at the end, so a later write appends.
// Cutting the string to the count actually read makes a short read show up as a mismatch instead
// of as trailing zeros.
std::string contents(PMemStream& s) {
  std::string out(static_cast<size_t>(s.getSize()), '\0');
  int64_t n = 0;
  s.seek(0);
  s.read(out.data(), s.getSize(), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(PStream, ShortStringsRoundTripAndRefuseTooSmallBuffers) {
  PMemStream s(4);
  int64_t written = 0;
  EXPECT_EQ(s.writeShortString("hello", 5, written), 0);
  EXPECT_EQ(written, 7);
  EXPECT_EQ(s.writeShortString("", 0, written), 0);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(contents(s), std::string("\x05\x00hello\x00\x00", 9));

  // A success reads 2 length bytes plus 5 of text, 7 in all. A refusal reads just the 2 length
  // bytes and sets length to 0.
  struct Case {
    int capacity;
    bool terminated;
    int status, length;
    int64_t read;
  } cases[] = {
      {6, true, 0, 5, 7},    // fits with its terminator
      {5, true, -1, 0, 2},   // no room for the terminator
      {5, false, 0, 5, 7},   // raw data needs no terminator
      {4, false, -1, 0, 2},  // stored length above the capacity
  };
  for (const Case& c : cases) {
    // Two bytes larger than the largest capacity tried, so buffer[capacity] is always a valid
    // guard byte.
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    s.seek(0);
    int length = c.capacity;
    int64_t read = -1;
    int status = c.terminated ? s.readShortString(buffer, length, read) : s.readShortData(buffer, length, read);
    EXPECT_EQ(status, c.status) << c.capacity << c.terminated;
    EXPECT_EQ(length, c.length) << c.capacity << c.terminated;
    EXPECT_EQ(read, c.read) << c.capacity << c.terminated;
    EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the capacity";
    if (c.status == 0) {
      EXPECT_EQ(std::string(buffer, 5), "hello");
      if (c.terminated) {
        EXPECT_EQ(buffer[5], 0);
      }
    }
    // Reading began at 0, so the position equals the bytes consumed, after a refusal too: it stays
    // at 2, in front of the text.
    EXPECT_EQ(s.tell(), c.read);
  }

  // The empty string that follows.
  s.seek(7);
  // Position 7 is just behind the first string's 2 + 5 bytes.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  int length = 4;
  int64_t read = 0;
  EXPECT_EQ(s.readShortString(buffer, length, read), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(buffer[0], 0);

  // Fewer than the two length bytes.
  PMemStream one(4);
  one.write("\x01", 1, written);
  one.seek(0);
  length = 4;
  EXPECT_EQ(one.readShortData(buffer, length, read), -1);
  EXPECT_EQ(length, 0);
}

TEST(PMemStream, GrowsInBlocksAndKeepsPositionsInRange) {
  PMemStream s(4);
  EXPECT_EQ(s.open(), 0);
  EXPECT_EQ(s.open(), -1);
  int64_t written = 0;
  EXPECT_EQ(s.write("0123456789", 10, written), 0);
  EXPECT_EQ(written, 10);
  // 10 bytes in blocks of 4 take 4 + 4 + 2.
  EXPECT_EQ(s.blockCount(), 3);
  EXPECT_EQ(s.getSize(), 10);
  EXPECT_EQ(s.eof(), 1);
  // The end itself is a valid position; one past it is refused, and a refused seek leaves the
  // position alone.
  EXPECT_EQ(s.seek(10), 0);
  EXPECT_EQ(s.seek(11), -1);
  EXPECT_EQ(s.seek(-1), -1);
  EXPECT_EQ(s.tell(), 10);
  EXPECT_EQ(s.seek(2), 0);
  EXPECT_EQ(s.seekFromEnd(0), 0);
  EXPECT_EQ(s.tell(), 10);
  EXPECT_EQ(s.seekFromEnd(-4), 0);
  EXPECT_EQ(s.tell(), 6);
  EXPECT_EQ(s.seekFromEnd(3), -1);
  // 10 - 11 would be position -1.
  EXPECT_EQ(s.seekFromEnd(-11), -1);
  EXPECT_EQ(s.tell(), 6);
  EXPECT_EQ(s.seekFromEnd(0), 0);
  EXPECT_EQ(s.seekRelative(-7), 0);
  EXPECT_EQ(s.tell(), 3);

  char buffer[20];
  int64_t read = 0;
  s.seek(0);
  EXPECT_EQ(s.read(buffer, 20, read), 0);
  EXPECT_EQ(read, 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  // At the end a memory stream reads nothing and still succeeds, where PBufStream answers -1.
  EXPECT_EQ(s.read(buffer, 5, read), 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(s.flush(), -1);
  EXPECT_EQ(s.truncate(), -1);

  // Overwrite in the middle, across a block boundary.
  s.seek(3);
  // Byte 3 closes the first block and bytes 4 and 5 open the second.
  s.write("abc", 3, written);
  EXPECT_EQ(contents(s), "012abc6789");
  EXPECT_EQ(s.getSize(), 10);

  // Data stays across close and open.
  s.close();
  EXPECT_EQ(s.isOpen(), 0);
  EXPECT_EQ(s.open(), 0);
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(contents(s), "012abc6789");

  PMemStream exact(4);
  exact.write("01234567", 8, written);
  // Eight bytes fill two blocks of 4 exactly, yet three are counted: a full last block already has
  // an empty successor.
  EXPECT_EQ(exact.blockCount(), 3);

  s.clear(false);
  EXPECT_EQ(s.getSize(), 0);
  EXPECT_EQ(s.blockCount(), 3);
  s.write("xy", 2, written);
  EXPECT_EQ(contents(s), "xy");
  s.clear(true);
  EXPECT_EQ(s.blockCount(), 0);
  // With no blocks left even position 0 cannot be reached; the next write builds the chain again.
  EXPECT_EQ(s.seek(0), -2);
  s.write("z", 1, written);
  EXPECT_EQ(contents(s), "z");
}

TEST(PMemStream, WritesItsWholeContentToAnotherStream) {
  PMemStream source(3), target(5);
  int64_t written;
  source.write("abcdefgh", 8, written);
  source.seek(4);
  // The block sizes differ, so the pieces abc, def and gh have to be split anew across the
  // target's blocks of 5.
  EXPECT_EQ(source.writeTo(target), 0);
  EXPECT_EQ(source.tell(), 4);
  EXPECT_EQ(contents(target), "abcdefgh");
  PMemStream empty(4);
  EXPECT_EQ(empty.writeTo(target), 0);
}

TEST(PBufStream, StaysInsideItsArea) {
  // The stream gets the middle 10 bytes; the first and last are guards against writes outside the
  // area.
  unsigned char area[12];
  std::memset(area, '#', sizeof(area));
  PBufStream s;
  EXPECT_EQ(s.setData(area + 1, 10), 0);
  EXPECT_EQ(s.getData(), area + 1);
  int64_t written = 0, read = 0;
  // A write that does not fit is cut short with status 0, so only the written count tells the
  // caller about the loss.
  EXPECT_EQ(s.write("0123456789ABCDE", 15, written), 0);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(s.write("x", 1, written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(area[0], '#');
  EXPECT_EQ(area[11], '#');

  char buffer[16];
  EXPECT_EQ(s.read(buffer, 1, read), -1);  // at the end
  EXPECT_EQ(read, 0);
  EXPECT_EQ(s.seekFromEnd(0), 0);
  EXPECT_EQ(s.tell(), 9);
  EXPECT_EQ(s.read(buffer, 4, read), 0);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(buffer[0], '9');
  // 10 - 1 - 11 gives -2, below the lowest position accepted, -1.
  EXPECT_EQ(s.seekFromEnd(11), -1);
  EXPECT_EQ(s.seek(11), -1);
  EXPECT_EQ(s.seek(3), 0);
  EXPECT_EQ(s.seekRelative(2), 0);
  EXPECT_EQ(s.tell(), 5);

  // An offset equal to the size lands before the area: nothing moves there.
  EXPECT_EQ(s.seekFromEnd(10), 0);
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.read(buffer, 4, read), -1);
  EXPECT_EQ(read, 0);
  // At position -1 a read fails, but a write succeeds with 0 bytes.
  EXPECT_EQ(s.write("zz", 2, written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(area[0], '#');

  EXPECT_EQ(s.open(), 0);
  EXPECT_EQ(s.open(), 0);
  // Opens are counted, so isOpen() can exceed 1.
  EXPECT_EQ(s.isOpen(), 2);
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(s.flush(), -1);
  EXPECT_EQ(s.truncate(), -1);
}

class PFileStreamTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running without a folder.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  NUtils::testing::ScratchFolder scratch;
  // Must stay declared after scratch: members are initialised in declaration order, and this one
  // calls scratch.path().
  std::string dir = scratch.path();
};

TEST_F(PFileStreamTest, OpensCreatesReadsWritesAndSeeks) {
  std::string path = dir + "/a.bin";
  PFileStream s;
  EXPECT_EQ(s.getFileSize(path.c_str()), -1);
  EXPECT_EQ(s.setFileName(path.c_str()), 0);
  EXPECT_EQ(s.isOpen(), 0);
  ASSERT_EQ(s.open(), 0);  // default words: open or create, read and write
  EXPECT_EQ(s.isOpen(), 1);
  EXPECT_EQ(s.writeString("hello world"), 0);
  // Non-zero means success here, the reverse of the other calls.
  EXPECT_NE(s.flush(), 0);
  EXPECT_EQ(s.getSize(), 11);
  EXPECT_EQ(s.getFileSize(path.c_str()), 11);
  EXPECT_EQ(s.eof(), 1);
  EXPECT_EQ(s.seekFromEnd(-5), 0);
  EXPECT_EQ(s.tell(), 6);
  char buffer[16] = {};
  int64_t read = 0;
  EXPECT_EQ(s.read(buffer, 16, read), 0);
  EXPECT_EQ(read, 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(s.read(buffer, 16, read), 0);  // at the end: success with nothing
  EXPECT_EQ(read, 0);
  EXPECT_EQ(s.seek(5), 0);
  // Cuts at the current position, 5, leaving "hello".
  EXPECT_EQ(s.truncate(), 0);
  EXPECT_EQ(s.getSize(), 5);
  EXPECT_EQ(s.seekRelative(-2), 0);
  EXPECT_EQ(s.tell(), 3);
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.isOpen(), 0);
  // A second close fails and must not push the open count below zero.
  EXPECT_NE(s.close(), 0);
  EXPECT_EQ(s.isOpen(), 0);
  EXPECT_EQ(s.tell(), -1);

  // The name stays: append, then truncate.
  ASSERT_EQ(s.openForWrite(nullptr, 1), 0);
  // Appending starts behind the 5 bytes that truncation left.
  EXPECT_EQ(s.tell(), 5);
  s.writeString("!");
  s.close();
  EXPECT_EQ(s.getFileSize(path.c_str()), 6);
  ASSERT_EQ(s.openForWrite(path.c_str(), 0), 0);
  EXPECT_EQ(s.getSize(), 0);
  s.close();
}

TEST_F(PFileStreamTest, FailuresAnswerTheSystemError) {
  PFileStream s;
  std::string missing = dir + "/missing.bin";
  EXPECT_EQ(s.openFile(missing.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, PFileStream::kOpenExisting),
            ENOENT);
  EXPECT_EQ(s.isOpen(), 0);
  EXPECT_EQ(s.getFileSize(missing.c_str()), -1);
  std::string nested = dir + "/no/such/dir/x.bin";
  // The default mode creates a missing file, but not missing folders.
  EXPECT_EQ(s.openFile(nested.c_str()), ENOENT);
  int64_t n;
  EXPECT_EQ(s.write("x", 1, n), EBADF);
  EXPECT_EQ(s.seek(0), EBADF);
  EXPECT_EQ(s.getSize(), -1);
}

TEST(CopyStream, CopiesInChunksAndStopsWhenTheSourceRunsShort) {
  std::string text;
  // None of the block and chunk sizes used below is a multiple of 26, so a piece lost or copied
  // twice would break the letter pattern.
  for (int i = 0; i < 100000; i++) text.push_back(static_cast<char>('a' + i % 26));
  PMemStream source(1000), target(777);
  int64_t n;
  source.write(text.data(), static_cast<int64_t>(text.size()), n);

  int64_t totalRead = -1, totalWritten = -1;
  // Writing left the source at its end, where a copy would find nothing.
  source.seek(0);
  EXPECT_EQ(NUtils::copyStream(target, source, 0, totalRead, totalWritten), 0);
  EXPECT_EQ(totalRead, 0);
  EXPECT_EQ(source.tell(), 0);

  // Chunk size 0 selects 32768, so this runs as 32768 + 32768 + 4464 bytes.
  EXPECT_EQ(NUtils::copyStream(target, source, 70000, totalRead, totalWritten, 0), 0);
  EXPECT_EQ(totalRead, 70000);
  EXPECT_EQ(totalWritten, 70000);
  // Continues from both streams' positions. Only 30000 of the 1048576 bytes asked for remain;
  // running short is still success, so callers must compare the totals.
  EXPECT_EQ(NUtils::copyStream(target, source, 1 << 20, totalRead, totalWritten, 4096), 0);
  EXPECT_EQ(totalRead, 30000);
  EXPECT_EQ(contents(target), text);

  // A failing read ends the copy with its status.
  PBufStream empty;
  // Without an area the size is 0, so the first read is already at the end and fails.
  EXPECT_EQ(NUtils::copyStream(target, empty, 10, totalRead, totalWritten), -1);
  EXPECT_EQ(totalRead, 0);
}

}  // namespace
