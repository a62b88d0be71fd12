// Byte streams: one abstract interface and its file, memory-block and fixed-buffer forms.
//
// Status results: 0 is success; a positive value is the system error (errno) of a failed file
// call; -1 is a stream-level failure (too few bytes, a position out of range, an operation the
// stream does not support); -2 is PMemStream's answer to a seek past its block chain. Positions
// and sizes are signed 64-bit, -1 when they cannot be had.
#pragma once

#include <cstdint>

namespace NUtils {

class PStream {
 public:
  virtual ~PStream() = default;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual int flush() = 0;
  virtual int write(const void* bytes, int64_t count, int64_t& written) = 0;
  // Writes the text's characters without the terminator.
  virtual int writeString(const char* text) = 0;
  // A 16-bit little-endian length, then that many bytes of text.
  virtual int writeShortString(const char* text, uint16_t length, int64_t& written);
  virtual int read(void* buffer, int64_t count, int64_t& read) = 0;
  // Reads a short string's bytes, without a terminator. length holds the buffer's capacity on
  // entry and the stored length on return; a stored length above the capacity answers -1 (the two
  // length bytes stay consumed).
  virtual int readShortData(void* buffer, int& length, int64_t& read);
  // As readShortData, with a 0 written behind the text: the stored length must be below the
  // capacity.
  virtual int readShortString(char* buffer, int& length, int64_t& read);
  virtual int seek(int64_t offset) = 0;
  virtual int seekRelative(int64_t offset) = 0;
  virtual int seekFromEnd(int64_t offset) = 0;
  virtual int64_t getSize() = 0;
  // Ends the stream at the current position; -1 when the stream does not support it.
  virtual int truncate() { return -1; }
  virtual int64_t tell() = 0;
  // 1 at or past the end, else 0.
  virtual int eof() = 0;
  virtual int isOpen() = 0;

 private:
  int readShortBytes(char* buffer, int capacity, bool terminate, int& length, int64_t& read);
};

// A file. The stored name and words are used by open(); the access words are those of the
// platform-neutral file API below, the share word is kept for callers but does not restrict
// other openers.
class PFileStream : public PStream {
 public:
  static constexpr uint32_t kAccessRead = 0x80000000u;
  static constexpr uint32_t kAccessWrite = 0x40000000u;
  static constexpr uint32_t kAccessReadWrite = kAccessRead | kAccessWrite;
  static constexpr uint32_t kShareRead = 1;
  static constexpr int kOpenExisting = 1;  // any value other than the two below
  static constexpr int kOpenAlways = 2;    // open, or create when missing
  static constexpr int kCreateAlways = 3;  // create, or truncate when present

  PFileStream() = default;
  ~PFileStream() override;
  PFileStream(const PFileStream&) = delete;
  PFileStream& operator=(const PFileStream&) = delete;

  int open() override;
  int close() override;
  // The one exception to the status convention: non-zero when the data reached the file, 0 when
  // that failed.
  int flush() override;
  int write(const void* bytes, int64_t count, int64_t& written) override;
  int writeString(const char* text) override;
  int read(void* buffer, int64_t count, int64_t& read) override;
  int seek(int64_t offset) override;
  int seekRelative(int64_t offset) override;
  // A negative offset lies before the end.
  int seekFromEnd(int64_t offset) override;
  int64_t getSize() override;
  int truncate() override;
  int64_t tell() override;
  int eof() override;
  int isOpen() override { return m_openCount; }

  int openFile(const char* name, uint32_t access = kAccessReadWrite, uint32_t share = kShareRead,
               int mode = kOpenAlways);
  // The size of the named file, -1 when there is none; does not use the stream.
  virtual int64_t getFileSize(const char* name);
  // Stores a copy of the name and the words; the file is not touched. Always 0.
  virtual int setFileName(const char* name, uint32_t access = kAccessReadWrite, uint32_t share = kShareRead,
                          int mode = kOpenAlways);
  // Opens for reading and writing: with append = 1 opens or creates the file and moves to its
  // end, otherwise creates or truncates it. A null name keeps the stored one.
  virtual int openForWrite(const char* name, int append);

  const char* fileName() const { return m_name; }

 private:
  int openWith(int flags, bool toEnd);

  int m_openCount = 0;
  char* m_name = nullptr;
  uint32_t m_access = kAccessReadWrite;
  uint32_t m_share = kShareRead;
  int m_mode = kOpenAlways;
  int m_fd = -1;
};

// A stream over a chain of equal memory blocks that grows as it is written; data written never
// moves. open() only rewinds: data stays across close() and open().
class PMemStream : public PStream {
 public:
  explicit PMemStream(int blockSize = 65536);
  ~PMemStream() override;
  PMemStream(const PMemStream&) = delete;
  PMemStream& operator=(const PMemStream&) = delete;

  int open() override;
  int close() override;
  int flush() override { return -1; }
  int write(const void* bytes, int64_t count, int64_t& written) override;
  int writeString(const char* text) override;
  int read(void* buffer, int64_t count, int64_t& read) override;
  int seek(int64_t offset) override;
  int seekRelative(int64_t offset) override;
  // As for files: a negative offset lies before the end; positions outside the stream are refused.
  int seekFromEnd(int64_t offset) override;
  int64_t getSize() override { return m_size; }
  int64_t tell() override { return m_position; }
  int eof() override { return m_position == m_size ? 1 : 0; }
  int isOpen() override { return m_open ? 1 : 0; }

  // Writes the whole content into another stream, one piece per block; the position is not used.
  int writeTo(PStream& other);
  // Empties the stream; with freeMemory the blocks are freed, else kept for reuse.
  int clear(bool freeMemory);

  int blockCount() const;

 private:
  struct Block {
    unsigned char* bytes;
    Block* next;
  };
  Block* newBlock();

  int m_blockSize;
  Block* m_first = nullptr;
  int64_t m_size = 0;
  Block* m_current = nullptr;
  int64_t m_position = 0;
  bool m_open = false;
};

// A stream over a fixed memory area that the caller supplies and keeps owning.
class PBufStream : public PStream {
 public:
  PBufStream() = default;
  ~PBufStream() override;
  PBufStream(const PBufStream&) = delete;
  PBufStream& operator=(const PBufStream&) = delete;

  int setData(void* area, int size);
  void* getData() const { return m_data; }

  int open() override;
  int close() override;
  int flush() override { return -1; }
  int write(const void* bytes, int64_t count, int64_t& written) override;
  int writeString(const char* text) override;
  int read(void* buffer, int64_t count, int64_t& read) override;
  int seek(int64_t offset) override;
  int seekRelative(int64_t offset) override;
  // Position size - 1 - offset: an offset of 0 lands on the last byte. An offset equal to the
  // size gives position -1, where reads and writes move no bytes.
  int seekFromEnd(int64_t offset) override;
  int64_t getSize() override { return m_size; }
  int64_t tell() override { return m_position; }
  int eof() override { return m_position >= m_size ? 1 : 0; }
  int isOpen() override { return m_openCount; }

 private:
  int m_openCount = 0;
  int64_t m_position = 0;
  unsigned char* m_data = nullptr;
  int64_t m_size = 0;
  bool m_ownsData = true;
};

// Copies up to count bytes from source to destination through one buffer of chunkSize bytes
// (32768 when not positive, at most 32 MiB). Answers 0 or the first failing status.
int copyStream(PStream& destination, PStream& source, int64_t count, int64_t& totalRead, int64_t& totalWritten,
               int chunkSize = 0);

}  // namespace NUtils
