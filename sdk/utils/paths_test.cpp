/*
 * Covers where a list walk ends, how its two limits cut it, and which separator survives a run.
 * The walk helper copies each element into a string, because the collection reuses its buffer from
 * one element to the next.
 */
#include "sdk/utils/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NUtils {
namespace {

std::vector<std::string> walk(const char* list) {
  std::vector<std::string> out;
  PathCollection paths;
  for (const char* e = paths.first(list); e; e = paths.next()) out.emplace_back(e);
  return out;
}

TEST(PathCollection, WalksElementsUntilTheEndOrAnEmptyOne) {
  using V = std::vector<std::string>;
  EXPECT_EQ(walk("/opt/a;/opt/b"), (V{"/opt/a", "/opt/b"}));
  // After the second element the position is 14, the list's length, so the closing semicolon adds
  // no empty element.
  EXPECT_EQ(walk("/opt/a;/opt/b;"), (V{"/opt/a", "/opt/b"}));
  EXPECT_EQ(walk("/opt/a;;/opt/b"), (V{"/opt/a"}));
  EXPECT_EQ(walk(";/opt/a"), V{});
  EXPECT_EQ(walk(""), V{});
  EXPECT_EQ(walk(nullptr), V{});
  EXPECT_EQ(walk("  lead"), (V{"  lead"}));

  PathCollection unused;
  // Without a call to first there is no list, and next gives null.
  EXPECT_EQ(unused.next(), nullptr);
}

TEST(PathCollection, StopsAtTheListLimitAndCutsLongElements) {
  // 6-character elements: "p0000;" ... element k starts at 6 k.
  std::string list;
  for (int k = 0; k < 10000; k++) {
    char e[8];
    std::snprintf(e, sizeof(e), "p%04d;", k % 10000);
    list += e;
  }
  std::vector<std::string> elements = walk(list.c_str());
  // Elements that start before character 51200: 0 .. 8533 (8533 * 6 = 51198).
  ASSERT_EQ(elements.size(), 8534u);
  // The limit applies to where an element starts: this one starts at 51198 and is still returned
  // whole, while the next would start at 51204.
  EXPECT_EQ(elements.back(), "p8533");

  std::string longList = std::string(3000, 'x') + ";next";
  std::vector<std::string> cut = walk(longList.c_str());
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], std::string(1023, 'x'));
  EXPECT_EQ(cut[1], "next");
}

TEST(CollapsePathSeparators, RunsBecomeTheirLastSeparator) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\\\plugins//\\lib\\", "C:\\plugins\\lib\\"},
      {"\\\\server\\share", "\\server\\share"},
      {"/usr//lib\\/x", "/usr/lib/x"},
      {"plain", "plain"},
      {"", ""},
      {"///", "/"},
  };
  for (const Case& c : cases) {
    // The function writes into its argument, so each literal is first copied to a string.
    std::string text = c.in;
    collapsePathSeparators(text.data());
    EXPECT_STREQ(text.c_str(), c.out) << c.in;
  }
}

}  // namespace
}  // namespace NUtils
