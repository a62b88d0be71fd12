/*
 * Checks the results and termination of bounded formatting, and what an installed sink receives.
 */
#include "sdk/utils/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NUtils::safeSnprintf;

TEST(SafeSnprintf, FitsCutsAndRefusesEmptyBuffers) {
  char buf[16];
  EXPECT_EQ(safeSnprintf(buf, sizeof(buf), "%s", "hello"), 5);
  EXPECT_STREQ(buf, "hello");

  // Starts without a terminator, so the check below proves that one is written after three
  // characters.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(safeSnprintf(small, 4, "%s", "0123456789"), -1);
  EXPECT_STREQ(small, "012");

  char untouched[2] = {'a', 'b'};
  EXPECT_EQ(safeSnprintf(untouched, 0, "%s", "x"), 0);
  EXPECT_EQ(untouched[0], 'a');
}

TEST(DebugPrintf, GoesToTheSinkCutAt511Characters) {
  std::vector<std::string> seen;
  NUtils::setDebugSink([&](std::string_view text) { seen.emplace_back(text); });
  NUtils::debugPrintf("[Test::method] %d\n", 42);
  NUtils::debugPrintf("%s", std::string(2000, 'a').c_str());
  // The lambda holds seen by reference, so it is removed before seen goes away.
  NUtils::setDebugSink({});

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "[Test::method] 42\n");
  EXPECT_EQ(seen[1].size(), 511u);
}

}  // namespace
