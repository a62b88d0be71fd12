#include "sdk/utils/textbitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NUtils {
namespace {

struct Bitmap {
  int width = 0, height = 0;
  std::unique_ptr<unsigned char[]> bytes;
  int ink() const {
    int n = 0;
    for (int i = 0; i < width * height; i++) n += bytes[i];
    return n;
  }
  std::string row(int y) const {
    std::string s;
    for (int x = 0; x < width; x++) s.push_back(bytes[y * width + x] ? '#' : '.');
    return s;
  }
};

Bitmap render(const char* text, int wrap) {
  Bitmap b;
  b.bytes.reset(renderTextBitmap(text, b.width, b.height, wrap));
  return b;
}

TEST(TextBitmap, GlyphIndicesAndWidths) {
  const int widths[95] = {4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 3, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 3, 4, 3, 5, 5, 5, 4, 5, 4,
                          4, 5, 4, 5, 7, 3, 4, 4, 3, 4, 3, 4, 4, 4, 4, 3, 1, 2, 3, 2, 7, 4, 4, 4, 4, 3, 4, 2, 5, 3, 5, 3,
                          3, 3, 2, 7, 1, 5, 5, 5, 7, 3, 4, 5, 2, 2, 4, 3, 2, 3, 2, 3, 2, 2, 1, 3, 2, 3, 3, 5, 4, 5, 1};
  for (int i = 0; i < 95; i++) EXPECT_EQ(textGlyphWidth(i), widths[i]) << i;
  struct Case {
    char c;
    int index;
  } cases[] = {{'0', 0}, {'9', 9}, {'+', 10}, {'-', 11}, {'.', 12}, {'A', 14}, {'Z', 39}, {'a', 40}, {'z', 65},
               {'`', 66}, {'~', 67}, {'=', 79}, {'\'', 86}, {'"', 87}, {'\\', 93}, {'|', 94}, {' ', -1}, {'\t', -1},
               {'\xe9', -1}};
  for (const Case& c : cases) EXPECT_EQ(textGlyphIndex(c.c), c.index) << c.c;
}

TEST(TextBitmap, SizesOfSingleAndWrappedLines) {
  Bitmap empty = render("", 64);
  EXPECT_EQ(empty.width, 1);
  EXPECT_EQ(empty.height, 8);
  EXPECT_EQ(empty.ink(), 0);

  Bitmap oneDot = render("1.", 64);
  EXPECT_EQ(oneDot.width, 6);
  EXPECT_EQ(oneDot.height, 8);
  EXPECT_EQ(oneDot.row(0), ".#....");
  EXPECT_EQ(oneDot.row(1), "##....");
  EXPECT_EQ(oneDot.row(4), ".#....");
  EXPECT_EQ(oneDot.row(5), "###..#");
  EXPECT_EQ(oneDot.ink(), 10);

  // "host" is 3 + 4 + 4 + 2 glyph columns plus 3 gaps: 16.
  Bitmap host = render("host", 64);
  EXPECT_EQ(host.width, 16);
  Bitmap wrapped = render("host", 10);
  EXPECT_EQ(wrapped.width, 10);
  EXPECT_EQ(wrapped.height, 18);  // "ho" then "st"

  EXPECT_EQ(render("ABCD", 3).width, 7);  // a wrap width below 8 counts as 7
  EXPECT_EQ(render("ABCD", 3).height, 38);  // one glyph a line

  // A character without a glyph takes 5 blank columns, in the size and in the drawing.
  Bitmap spaced = render("a b", 64);
  EXPECT_EQ(spaced.width, 3 + 1 + 5 + 1 + 4);
  EXPECT_EQ(spaced.ink(), render("a", 64).ink() + render("b", 64).ink());
}

TEST(TextBitmap, EveryGlyphStaysInsideTheBitmap) {
  // Texts mixing glyphless characters and wide glyphs at every wrap width; the sanitizer build
  // checks that no write leaves the bitmap.
  const char* texts[] = {"render-node-07.studio.local", "  W W W ~ % m  ", "\xe9\xe9WWWW%%%%mmmm", "~|~|~|~|", "W"};
  for (const char* text : texts) {
    for (int wrap = 0; wrap < 40; wrap++) {
      Bitmap b = render(text, wrap);
      ASSERT_GE(b.width, 1);
      ASSERT_EQ((b.height - 8) % 10, 0);
      if (b.height > 8) {
        EXPECT_EQ(b.width, wrap < 8 ? 7 : wrap);
      }
    }
  }
  // A glyphless character wraps like a glyph: "WW" then a space that no longer fits.
  Bitmap b = render("W W", 8);
  EXPECT_EQ(b.height, 28);
  EXPECT_EQ(b.ink(), 2 * render("W", 64).ink());
}

}  // namespace
}  // namespace NUtils
