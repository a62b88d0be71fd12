/*
 * Implements text shared by counting. A handle points to a heap buffer that starts with one
 * reference; copying a handle adds one, clearing or destroying it drops one, and the last drop
 * deletes the buffer. makePrivate splits a handle off before its text is changed.
 */
#include "sdk/params/charstring.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace NUtils {

int copyStringToBuffer(char* target, const char* text, int size) {
  if (size < 1 || !target) return 0;
  int n = 0;
  if (text) {
    // Stops one short of size to leave room for the terminator: "abc" with size 3 copies "ab" and
    // returns 3.
    while (n < size - 1 && text[n]) {
      target[n] = text[n];
      n++;
    }
  }
  target[n] = 0;
  return n + 1;
}

CharStringBuf::CharStringBuf(int size) { resize(size); }

CharStringBuf::~CharStringBuf() {
  std::free(chars);
  chars = nullptr;
  count = 0;
}

char* CharStringBuf::resize(int size) {
  if (size <= 0) {
    std::free(chars);
    chars = nullptr;
    return nullptr;
  }
  // The result is kept apart from chars, because a failed realloc returns null and leaves the old
  // block allocated.
  if (char* grown = static_cast<char*>(std::realloc(chars, static_cast<size_t>(size)))) chars = grown;
  return chars;
}

void CharStringBuf::deleteThis() { delete this; }

void CharStringBuf::release() {
  if (--count <= 0) deleteThis();
}

namespace {

CharStringBuf* newBuffer(const char* text) {
  if (!text) return nullptr;
  const int size = static_cast<int>(std::strlen(text)) + 1;
  auto* buf = new CharStringBuf(size);
  // Without storage the half-made buffer is dropped, and the handle ends up with no text.
  if (!buf->storage()) {
    buf->deleteThis();
    return nullptr;
  }
  copyStringToBuffer(buf->storage(), text, size);
  return buf;
}

}  // namespace

CharString::CharString(const char* text) : buf(newBuffer(text)) {}

CharString::CharString(const CharString& other) : buf(other.buf) {
  if (buf) buf->addRef();
}

CharString::CharString(CharString&& other) noexcept : buf(std::exchange(other.buf, nullptr)) {}

CharString& CharString::operator=(const CharString& other) {
  CharStringBuf* shared = other.buf;
  // Counted before clear(): in a self-assignment clear() could otherwise drop the last reference
  // and delete the buffer about to be kept.
  if (shared) shared->addRef();
  clear();
  buf = shared;
  return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
  // Moving a handle onto itself would clear the text first and then take back null.
  if (this != &other) {
    clear();
    buf = std::exchange(other.buf, nullptr);
  }
  return *this;
}

CharString::~CharString() { clear(); }

const char* CharString::cstr() const { return buf ? buf->storage() : nullptr; }

void CharString::clear() {
  if (buf) buf->release();
  buf = nullptr;
}

void CharString::makePrivate() {
  if (!buf || buf->refCount() <= 1) return;
  const char* text = buf->storage();
  // One byte longer than the text and its terminator.
  const int size = text ? static_cast<int>(std::strlen(text)) + 2 : 0;
  CharStringBuf* own = nullptr;
  if (size > 0) {
    own = new CharStringBuf(size);
    if (own->storage()) {
      copyStringToBuffer(own->storage(), text, size);
    } else {
      own->deleteThis();
      return;  // keep sharing rather than lose the text
    }
  } else {
    own = new CharStringBuf(0);
  }
  // Released only after the copy, since text points into the shared storage.
  buf->release();
  buf = own;
}

}  // namespace NUtils
