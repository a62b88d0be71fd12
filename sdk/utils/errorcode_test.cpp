/*
 * Pins down how error records chain, print and are shared. Codes and text run from the newest
 * record to the oldest, text is cut to the caller's buffer, and copies hold counted references to
 * the same records, so a record lives as long as something still refers to it.
 */
#include "sdk/utils/errorcode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NUtils::ErrorCode;

std::string text(const ErrorCode& e, int size = 1024) {
  // The '#' fill makes a missing terminator show up in the returned text.
  std::string buffer(size, '#');
  e.getErrorString(buffer.data(), size);
  return buffer.c_str();
}

TEST(ErrorCode, TextOfEmptyAndChainedCodes) {
  ErrorCode none;
  EXPECT_FALSE(none.error());
  EXPECT_EQ(text(none), "No error");
  EXPECT_EQ(none.getCodeAt(0), 0);

  ErrorCode second(nullptr, 3, "second %s", "message");
  ErrorCode chain(second, "Loader::open", 7, "first %d", 1);
  EXPECT_FALSE(second.error());  // its chain was taken over
  EXPECT_EQ(text(chain), "[Loader::open] first 1\nsecond message");
  // The size includes the terminator, so 8 leaves seven characters.
  EXPECT_EQ(text(chain, 8), "[Loader");
  EXPECT_EQ(text(chain, 1), "");
  EXPECT_EQ(chain.getCodeAt(0), 7);
  EXPECT_EQ(chain.getCodeAt(1), 3);
  EXPECT_EQ(chain.getCodeAt(5), 0);
  EXPECT_EQ(chain.getCodeAt(-1), 0);

  chain.addError("Top", 9, "%s", "third");
  EXPECT_EQ(text(chain), "[Top] third\n[Loader::open] first 1\nsecond message");

  ErrorCode bare("Src", -1);
  // With no format the message is empty, yet the source prefix is still printed.
  EXPECT_EQ(text(bare), "[Src] ");
  EXPECT_EQ(bare.getCodeAt(0), -1);
}

TEST(ErrorCode, MessagesAreCutAt511Characters) {
  std::string longText(2000, 'x');
  ErrorCode e(nullptr, 1, "%s", longText.c_str());
  EXPECT_EQ(std::string(e.firstRecord()->message).size(), 511u);
}

TEST(ErrorCode, CopiesShareRecordsThatOutliveTheOriginal) {
  ErrorCode copy;
  {
    ErrorCode original("A", 1, "one");
    copy = original;
    EXPECT_EQ(original.firstRecord()->refCount, 2);
    ErrorCode extended(original);
    extended.addError("B", 2, "two");
    EXPECT_EQ(original.firstRecord()->refCount, 3);  // copy, original, and the record in front of it
    EXPECT_EQ(text(original), "[A] one");
  }
  // The block's end dropped the references of original and extended, leaving only this one.
  EXPECT_EQ(copy.firstRecord()->refCount, 1);
  EXPECT_EQ(text(copy), "[A] one");
  ErrorCode moved(std::move(copy));
  EXPECT_FALSE(copy.error());
  EXPECT_EQ(moved.getCodeAt(0), 1);
  moved.clear();
  EXPECT_FALSE(moved.error());
}

}  // namespace
