// What the writers share: the output file with its checked writes, byte rows put together in
// memory, 8-bit rows of the float image and the error for images a format cannot hold.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "imagelib/imgsave.h"

// Bytes put together before they are written.
struct ByteRow {
  std::vector<uint8_t> bytes;

  void u8(unsigned v) { bytes.push_back(uint8_t(v)); }
  void le16(unsigned v) {
    u8(v);
    u8(v >> 8);
  }
  void le32(uint32_t v) {
    le16(v & 0xFFFFu);
    le16(v >> 16);
  }
  void be16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void be32(uint32_t v) {
    be16(v >> 16);
    be16(v & 0xFFFFu);
  }
  void beFloat(float f);
  void put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void zeros(size_t n) { bytes.resize(bytes.size() + n, 0); }
  void text(const char* s);
};

// A file created for writing. Every write is checked, those that go through get() included; the
// first failure is kept and reported by finish(), which closes the file.
class OutputFile {
 public:
  OutputFile(const char* source, const char* path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The error to answer when the file could not be created (code 1); empty when it was.
  NUtils::ErrorCode openError() const;
  // The open file, for libraries that write through stdio themselves.
  FILE* get() const { return file_; }
  void write(const void* data, size_t n);
  void write(const ByteRow& row) { write(row.bytes.data(), row.bytes.size()); }
  // Closes the file; the first failed write or the close failing answers code 7 with the system's
  // reason, else `libraryError` (a library's own failure) the same code with its text.
  NUtils::ErrorCode finish(const char* libraryError = nullptr);

 private:
  static ssize_t cookieWrite(void* cookie, const char* data, size_t n);
  static int cookieSeek(void* cookie, off64_t* offset, int whence);
  static int cookieClose(void* cookie);

  const char* source_;
  const char* path_;
  int fd_ = -1;
  FILE* file_;
  int openErrno_ = 0, writeErrno_ = 0;
};

// A row as bytes: for each pixel imageByte of the components order[0 .. n-1] names (0 red, 1
// green, 2 blue, 3 alpha; alpha reads 1 in a three-channel image).
void byteRow(const ImgFloatImage& image, const float* row, const int* order, int n, uint8_t* out);

// The error for an image larger than `format` files hold (code 5).
NUtils::ErrorCode imageTooLarge(const char* source, const char* format, const ImgFloatImage& image);
