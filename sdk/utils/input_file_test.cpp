#include "sdk/utils/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "sdk/utils/stream.h"
#include "sdk/utils/testing/scratch_folder.h"

namespace {

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    std::ofstream(file, std::ios::binary) << "hello";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  NUtils::testing::ScratchFolder scratch;
  std::string dir = scratch.path(), file = dir + "/a.bin", fifo = dir + "/pipe";
};

// A pipe without a writer, a device that never ends, a folder: each is refused at once (a pipe
// opened for reading the ordinary way would wait here for a writer).
TEST_F(InputFileTest, OnlyRegularFilesOpen) {
  const struct {
    std::string path;
    int error;
  } cases[] = {{fifo, NUtils::kNotRegularFile},
               {"/dev/zero", NUtils::kNotRegularFile},
               {dir, NUtils::kNotRegularFile},
               {dir + "/missing", ENOENT},
               {"", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(NUtils::openInputFile(c.path.c_str()), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(NUtils::openInputStream(c.path.c_str()), nullptr);
    EXPECT_EQ(errno, c.error);
    std::string bytes = "left over";
    EXPECT_EQ(NUtils::readInputFile(c.path.c_str(), bytes), c.error);
    EXPECT_TRUE(bytes.empty());
    NUtils::PFileStream stream;
    EXPECT_EQ(stream.openFile(c.path.c_str(), NUtils::PFileStream::kAccessRead, NUtils::PFileStream::kShareRead,
                              NUtils::PFileStream::kOpenExisting),
              c.error);
    EXPECT_EQ(stream.isOpen(), 0);
  }
  EXPECT_EQ(NUtils::openInputFile(nullptr), -1);
  EXPECT_STREQ(NUtils::inputFileErrorText(NUtils::kNotRegularFile), "not a regular file");
}

// The path is looked at before anything opens it: a writer waiting for the pipe's reader is not
// let through by a refused read (opening a pipe or a device can have effects of its own).
TEST_F(InputFileTest, WhatIsNoRegularFileIsNeverOpened) {
  std::atomic<bool> through{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    through = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  errno = 0;
  EXPECT_EQ(NUtils::openInputFile(fifo.c_str()), -1);
  EXPECT_EQ(errno, NUtils::kNotRegularFile);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(through.load());
  // Let the writer go.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);
  EXPECT_TRUE(through.load());
}

TEST_F(InputFileTest, RegularFilesReadWhole) {
  int64_t size = -1;
  FILE* f = NUtils::openInputStream(file.c_str(), &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(size, 5);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
  EXPECT_STREQ(text, "hello");
  std::fclose(f);
  std::string bytes;
  EXPECT_EQ(NUtils::readInputFile(file.c_str(), bytes), 0);
  EXPECT_EQ(bytes, "hello");
  NUtils::PFileStream stream;
  ASSERT_EQ(stream.openFile(file.c_str(), NUtils::PFileStream::kAccessRead, NUtils::PFileStream::kShareRead,
                            NUtils::PFileStream::kOpenExisting),
            0);
  EXPECT_EQ(stream.getSize(), 5);
}

}  // namespace
