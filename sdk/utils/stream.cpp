/*
 * Implements byte streams over a file descriptor, a chain of memory blocks and a fixed memory
 * area, with length-prefixed strings and a copy loop built on their shared read and write. Reads
 * and writes answer a status, 0 for success, and report the bytes moved through a reference
 * argument, so a short transfer can come with status 0 and callers must compare the counts. A file
 * stream without a descriptor answers EBADF to them, while the memory streams do not check that
 * they were opened.
 */
#include "sdk/utils/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "sdk/utils/input_file.h"

namespace NUtils {

// ---- PStream --------------------------------------------------------------------------------

int PStream::writeShortString(const char* text, uint16_t length, int64_t& written) {
  written = 0;
  // The length goes first, low byte first: 258 is stored as the bytes 2 and 1. The count in
  // written includes these 2 bytes.
  unsigned char header[2] = {static_cast<unsigned char>(length & 0xff), static_cast<unsigned char>(length >> 8)};
  int64_t n = 0;
  int status = write(header, 2, n);
  if (status != 0) return status;
  if (n < 2) return -1;
  written = 2;
  if (length == 0) return 0;
  status = write(text, length, n);
  written = n + 2;
  return status;
}

int PStream::readShortBytes(char* buffer, int capacity, bool terminate, int& length, int64_t& readCount) {
  // capacity is a copy: the callers below pass the same variable as capacity and length, so
  // clearing length here does not lose the buffer's size.
  length = 0;
  readCount = 0;
  unsigned char header[2];
  int64_t n = 0;
  int status = read(header, 2, n);
  if (status != 0) return status;
  if (n < 2) return -1;
  readCount = 2;
  int stored = header[0] | (header[1] << 8);
  if (stored == 0) {
    if (terminate && capacity > 0) buffer[0] = 0;
    return 0;
  }
  // A terminated string needs one byte more: a capacity of 10 takes 9 stored bytes, not 10. On
  // failure the 2 header bytes are already consumed.
  if (stored > (terminate ? capacity - 1 : capacity)) return -1;
  status = read(buffer, stored, n);
  if (n < 0) n = 0;
  if (terminate) buffer[std::min<int64_t>(n, stored)] = 0;
  readCount = n + 2;
  length = stored;
  return status;
}

int PStream::readShortData(void* buffer, int& length, int64_t& readCount) {
  return readShortBytes(static_cast<char*>(buffer), length, false, length, readCount);
}

int PStream::readShortString(char* buffer, int& length, int64_t& readCount) {
  return readShortBytes(buffer, length, true, length, readCount);
}

// ---- PFileStream ----------------------------------------------------------------------------

namespace {

// Never 0, so a failure cannot be taken for success when errno is unset.
int lastError() { return errno != 0 ? errno : EIO; }

}  // namespace

PFileStream::~PFileStream() {
  if (m_fd >= 0) ::close(m_fd);
  delete[] m_name;
}

int PFileStream::setFileName(const char* name, uint32_t access, uint32_t share, int mode) {
  // The new copy is made before the old name is freed, so a failed allocation leaves the stream
  // unchanged and name may point to the old one.
  char* copy = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
  }
  delete[] m_name;
  m_name = copy;
  m_access = access;
  m_share = share;
  m_mode = mode;
  return 0;
}

int PFileStream::openWith(int flags, bool toEnd) {
  if (!m_name) return ENOENT;
  int fd;
  if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT)) {
    // A file opened only to be read comes from outside: regular files only.
    fd = openInputFile(m_name);
  } else {
    do {
      fd = ::open(m_name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return lastError();
  if (toEnd && ::lseek(fd, 0, SEEK_END) < 0) {
    // Saved first, because close may change errno.
    int error = lastError();
    ::close(fd);
    return error;
  }
  // A stream holds one file: opening again replaces the descriptor it held.
  if (m_fd >= 0) {
    ::close(m_fd);
    m_openCount--;
  }
  m_fd = fd;
  m_openCount++;
  return 0;
}

int PFileStream::open() {
  int flags;
  bool canRead = (m_access & kAccessRead) != 0, canWrite = (m_access & kAccessWrite) != 0;
  if (canRead && canWrite) {
    flags = O_RDWR;
  } else if (canWrite) {
    flags = O_WRONLY;
  } else {
    flags = O_RDONLY;
  }
  // Any other mode adds no flag, so the file must already exist.
  if (m_mode == kOpenAlways) {
    flags |= O_CREAT;
  } else if (m_mode == kCreateAlways) {
    flags |= O_CREAT | O_TRUNC;
  }
  return openWith(flags, false);
}

int PFileStream::openFile(const char* name, uint32_t access, uint32_t share, int mode) {
  setFileName(name, access, share, mode);
  return open();
}

int PFileStream::openForWrite(const char* name, int append) {
  // A null name reuses the stored one. m_access plays no part in the flags below: both ways open
  // for reading and writing.
  if (name) setFileName(name, m_access, m_share, m_mode);
  // Appending is one seek to the end, not O_APPEND, so a later seek makes writes land elsewhere.
  if (append == 1) return openWith(O_RDWR | O_CREAT, true);
  return openWith(O_RDWR | O_CREAT | O_TRUNC, false);
}

int PFileStream::close() {
  if (m_fd < 0) return EBADF;
  int result = ::close(m_fd);
  // Cleared before the result is looked at, so a failed close is not repeated on a number that may
  // since belong to another file.
  m_fd = -1;
  // Linux has released the descriptor even when close reports EINTR, so that counts as closed.
  if (result != 0 && errno != EINTR) return lastError();
  m_openCount--;
  return 0;
}

int PFileStream::flush() {
  if (m_fd < 0) return 0;
  // Here 1 means synced and 0 means failure or no file, unlike the status codes of read and write.
  return ::fsync(m_fd) == 0 ? 1 : 0;
}

int PFileStream::write(const void* bytes, int64_t count, int64_t& written) {
  written = 0;
  if (m_fd < 0) return EBADF;
  const char* p = static_cast<const char*>(bytes);
  // The system may take fewer bytes than asked, so the loop goes on from written; each request is
  // at most 1 GiB. After an error, written still tells how much went out.
  while (written < count) {
    ssize_t n = ::write(m_fd, p + written, static_cast<size_t>(std::min<int64_t>(count - written, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // Without this a write that makes no progress would loop for good.
    if (n == 0) return EIO;
    written += n;
  }
  return 0;
}

int PFileStream::writeString(const char* text) {
  int64_t written;
  return write(text, text ? static_cast<int64_t>(std::strlen(text)) : 0, written);
}

int PFileStream::read(void* buffer, int64_t count, int64_t& readCount) {
  readCount = 0;
  if (m_fd < 0) return EBADF;
  char* p = static_cast<char*>(buffer);
  while (readCount < count) {
    ssize_t n = ::read(m_fd, p + readCount, static_cast<size_t>(std::min<int64_t>(count - readCount, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) break;  // the end of the file
    readCount += n;
  }
  return 0;
}

namespace {

int seekFd(int fd, int64_t offset, int whence) {
  if (fd < 0) return EBADF;
  errno = 0;
  if (::lseek(fd, offset, whence) < 0) return errno;
  return 0;
}

}  // namespace

int PFileStream::seek(int64_t offset) { return seekFd(m_fd, offset, SEEK_SET); }
int PFileStream::seekRelative(int64_t offset) { return seekFd(m_fd, offset, SEEK_CUR); }
int PFileStream::seekFromEnd(int64_t offset) { return seekFd(m_fd, offset, SEEK_END); }

int64_t PFileStream::getSize() {
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return st.st_size;
}

int64_t PFileStream::tell() {
  if (m_fd < 0) return -1;
  off_t position = ::lseek(m_fd, 0, SEEK_CUR);
  return position < 0 ? -1 : position;
}

// Without a file both sides are -1, so the answer is 1.
int PFileStream::eof() { return tell() >= getSize() ? 1 : 0; }

int PFileStream::truncate() {
  int64_t position = tell();
  if (position < 0) return m_fd < 0 ? EBADF : lastError();
  return ::ftruncate(m_fd, position) == 0 ? 0 : lastError();
}

int64_t PFileStream::getFileSize(const char* name) {
  struct stat st;
  if (!name || ::stat(name, &st) != 0) return -1;
  return st.st_size;
}

// ---- PMemStream -----------------------------------------------------------------------------

PMemStream::PMemStream(int blockSize) : m_blockSize(blockSize > 0 ? blockSize : 1) {}

PMemStream::~PMemStream() { clear(true); }

PMemStream::Block* PMemStream::newBlock() { return new Block{new unsigned char[m_blockSize], nullptr}; }

int PMemStream::blockCount() const {
  int n = 0;
  for (Block* b = m_first; b; b = b->next) n++;
  return n;
}

int PMemStream::open() {
  if (m_open) return -1;
  m_position = 0;
  // Opening rewinds but keeps the data, and the blocks survive close().
  m_current = m_first;
  m_open = true;
  return 0;
}

int PMemStream::close() {
  m_open = false;
  return 0;
}

int PMemStream::write(const void* bytes, int64_t count, int64_t& written) {
  written = 0;
  if (count <= 0) return 0;
  if (!m_first) {
    m_first = newBlock();
    m_current = m_first;
  }
  if (!m_current) {
    // After a seek past the chain: extend the chain up to the position's block.
    int64_t index = m_position / m_blockSize;
    Block* b = m_first;
    for (int64_t i = 0; i < index; i++) {
      if (!b->next) b->next = newBlock();
      b = b->next;
    }
    m_current = b;
  }
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // With blocks of 4 and position 3, 6 bytes go in as chunks of 1, 4 and 1, ending at position 9
  // in the third block.
  while (count > 0) {
    int64_t offset = m_position % m_blockSize;
    int64_t chunk = std::min<int64_t>(m_blockSize - offset, count);
    std::memcpy(m_current->bytes + offset, p, static_cast<size_t>(chunk));
    // Reaching a block's end exactly also steps on, so the block under m_position exists even
    // before it is written, and a seek to m_size finds it.
    if (m_position / m_blockSize != (m_position + chunk) / m_blockSize) {
      if (!m_current->next) m_current->next = newBlock();
      m_current = m_current->next;
    }
    m_position += chunk;
    m_size = std::max(m_size, m_position);
    written += chunk;
    p += chunk;
    count -= chunk;
  }
  return 0;
}

int PMemStream::writeString(const char* text) {
  int64_t written;
  return write(text, text ? static_cast<int64_t>(std::strlen(text)) : 0, written);
}

int PMemStream::read(void* buffer, int64_t count, int64_t& readCount) {
  readCount = 0;
  if (count <= 0) return 0;
  if (m_position >= m_size) return 0;
  if (m_position + count > m_size) count = m_size - m_position;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    int64_t offset = m_position % m_blockSize;
    int64_t chunk = std::min<int64_t>(m_blockSize - offset, count);
    if (!m_current) return -1;
    std::memcpy(p, m_current->bytes + offset, static_cast<size_t>(chunk));
    if (m_position / m_blockSize != (m_position + chunk) / m_blockSize) m_current = m_current->next;
    m_position += chunk;
    readCount += chunk;
    p += chunk;
    count -= chunk;
  }
  return 0;
}

int PMemStream::seek(int64_t offset) {
  if (offset < 0 || offset > m_size) return -1;
  m_position = offset;
  Block* b = m_first;
  // Blocks carry no index, so the chain is walked from the start: offset 9 with blocks of 4 takes
  // two steps.
  for (int64_t i = offset / m_blockSize; b && i > 0; i--) b = b->next;
  m_current = b;
  return b ? 0 : -2;
}

int PMemStream::seekRelative(int64_t delta) { return seek(m_position + delta); }

// The offset is added, so it must be 0 or negative: size 10 and offset -3 give position 7.
int PMemStream::seekFromEnd(int64_t offset) { return seek(m_size + offset); }

int PMemStream::writeTo(PStream& other) {
  // Walks the chain by itself and leaves m_position and m_current alone; size 10 in blocks of 4
  // goes out as 4, 4 and 2.
  int64_t remaining = m_size;
  for (Block* b = m_first; b && remaining > 0; b = b->next) {
    int64_t chunk = std::min<int64_t>(m_blockSize, remaining);
    int64_t written;
    other.write(b->bytes, chunk, written);
    remaining -= chunk;
  }
  return remaining > 0 ? -1 : 0;
}

int PMemStream::clear(bool freeMemory) {
  if (freeMemory) {
    for (Block* b = m_first; b;) {
      Block* next = b->next;
      delete[] b->bytes;
      delete b;
      b = next;
    }
    m_first = nullptr;
  }
  // With freeMemory false the chain stays, and later writes fill the same blocks again.
  m_current = m_first;
  m_size = 0;
  m_position = 0;
  return 0;
}

// ---- PBufStream -----------------------------------------------------------------------------

PBufStream::~PBufStream() {
  if (m_ownsData) delete[] m_data;
}

int PBufStream::setData(void* area, int size) {
  // An owned area is freed here. The new one is not owned: it stays the caller's and must outlive
  // its use by the stream.
  if (m_ownsData) delete[] m_data;
  m_data = static_cast<unsigned char*>(area);
  m_size = size > 0 && area ? size : 0;
  m_ownsData = false;
  m_position = 0;
  return 0;
}

int PBufStream::open() {
  m_openCount++;
  m_position = 0;
  return 0;
}

int PBufStream::close() {
  m_openCount--;
  return 0;
}

int PBufStream::write(const void* bytes, int64_t count, int64_t& written) {
  written = 0;
  if (count <= 0 || m_position < 0 || m_position >= m_size) return 0;
  // The area does not grow: at position 8 of 10, a write of 5 bytes stores 2 and answers status 0
  // with written 2.
  int64_t n = std::min(count, m_size - m_position);
  std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
  m_position += n;
  written = n;
  return 0;
}

int PBufStream::writeString(const char* text) {
  int64_t written;
  return write(text, text ? static_cast<int64_t>(std::strlen(text)) : 0, written);
}

int PBufStream::read(void* buffer, int64_t count, int64_t& readCount) {
  readCount = 0;
  // Once eof() holds this answers -1, where the file and block streams answer 0 with no bytes.
  if (eof() || m_position < 0) return -1;
  if (count <= 0) return 0;
  int64_t n = std::min(count, m_size - m_position);
  std::memcpy(buffer, m_data + m_position, static_cast<size_t>(n));
  m_position += n;
  readCount = n;
  return 0;
}

int PBufStream::seek(int64_t offset) {
  if (offset < 0 || offset > m_size) return -1;
  m_position = offset;
  return 0;
}

int PBufStream::seekRelative(int64_t delta) { return seek(m_position + delta); }

int PBufStream::seekFromEnd(int64_t offset) {
  if (offset < 0 || offset > m_size) return -1;
  m_position = m_size - 1 - offset;
  return 0;
}

// ---- copyStream -----------------------------------------------------------------------------

int copyStream(PStream& destination, PStream& source, int64_t count, int64_t& totalRead, int64_t& totalWritten,
               int chunkSize) {
  totalRead = 0;
  totalWritten = 0;
  if (count <= 0) return 0;
  int64_t bufferSize = std::min<int64_t>(chunkSize > 0 ? chunkSize : 32768, 0x2000000);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) return -1;
  int64_t remaining = count;
  bool runShort = false;
  int status = 0;
  while (remaining > 0 && !runShort) {
    // With a buffer of 32768, 100000 bytes are asked for as three times 32768 and then 1696.
    int64_t ask = std::min(bufferSize, remaining);
    int64_t got = 0;
    status = source.read(buffer.get(), ask, got);
    if (status != 0) break;
    totalRead += got;
    // A short read is taken as the end of the source: what came is still written, then the loop
    // ends, with status 0 unless that write fails.
    if (got < ask) runShort = true;
    int64_t put = 0;
    status = destination.write(buffer.get(), got, put);
    if (status != 0) break;
    totalWritten += put;
    remaining -= put;
  }
  return status;
}

}  // namespace NUtils
