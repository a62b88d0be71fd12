// The SDK's shared text: a reference-counted character buffer and the handle that shares it.
#pragma once

#include <cstddef>

namespace NUtils {

// Copies at most size - 1 characters of text and always a terminating zero; answers the number of
// characters copied plus one, or 0 (nothing copied) for a size below 1. A null text copies as "".
int copyStringToBuffer(char* target, const char* text, int size);

// A character buffer shared by the handles copied from one another; created with a count of 1.
class CharStringBuf {
public:
  explicit CharStringBuf(int size = 0);
  CharStringBuf(const CharStringBuf&) = delete;
  CharStringBuf& operator=(const CharStringBuf&) = delete;

  // Size 0 frees the storage; any other size allocates it, or reallocates it keeping its
  // contents up to the new size. Answers the storage, which stays as it was when growing fails.
  virtual char* resize(int size);
  // Destroys this buffer.
  virtual void deleteThis();

  char* storage() const { return chars; }
  int refCount() const { return count; }
  void addRef() { count++; }
  // Drops one reference and destroys the buffer at the last.
  void release();

protected:
  virtual ~CharStringBuf();

private:
  char* chars = nullptr;
  int count = 1;
};

// A handle on a shared text buffer, or no text at all.
class CharString {
public:
  CharString() = default;
  // A new buffer holding a copy of the text; a null text gives a handle without text.
  explicit CharString(const char* text);
  CharString(const CharString& other);
  CharString(CharString&& other) noexcept;
  CharString& operator=(const CharString& other);
  CharString& operator=(CharString&& other) noexcept;
  ~CharString();

  // The characters, or null without text.
  const char* cstr() const;
  CharStringBuf* buffer() const { return buf; }
  // Releases the buffer; the handle has no text afterwards.
  void clear();
  // Gives the handle a buffer that no other handle shares, holding the same text.
  void makePrivate();

private:
  CharStringBuf* buf = nullptr;
};

}  // namespace NUtils
