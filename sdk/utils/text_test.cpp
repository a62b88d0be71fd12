/*
 * Checks the text helpers mostly with tables of inputs and expected results, including cut output,
 * null input and extreme integers. Where a size limit is under test, the buffer is first filled
 * with '#', so a changed byte at index size reveals a write past the limit. Only the decimal point
 * test changes process state, and it sets the numeric locale to "C" when it ends.
 */
#include "sdk/utils/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstring>
#include <string>

namespace NUtils {
namespace {

// 999 and 1000 lie on either side of the first comma, and -100000 checks that none follows the
// sign directly. INT64_MIN gives the longest grouped text: a sign, 19 digits and 6 commas, 26
// characters before the terminator.
TEST(NumberText, GroupedAndPlainDecimal) {
  char out[32];
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},           {999, "999"},           {1000, "1,000"},
      {-100000, "-100,000"}, {-1200000, "-1,200,000"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_STREQ(formatGroupedInt64(c.value, out), c.text);
  EXPECT_STREQ(formatUInt64(UINT64_MAX, out), "18446744073709551615");
  EXPECT_STREQ(formatUInt64(0, out), "0");
}

// Covers bases just outside 2 to 16, which give empty text, and buffers too short for the value.
// Digits are kept from the low end, so 12345 with size 4 leaves "345", and -12 with size 3 loses
// its sign before any digit.
TEST(NumberText, IntToTextInEveryBase) {
  struct Case {
    int64_t value;
    int base, size;
    const char* text;
  } cases[] = {
      {-255, 16, 16, "FF"}, {-255, 10, 16, "-255"}, {255, 2, 16, "11111111"}, {-255, 1, 16, ""},
      {-255, 17, 16, ""},   {0, 10, 2, "0"},        {0, 10, 1, ""},           {12345, 10, 4, "345"},
      {-12, 10, 3, "12"},   {-12, 10, 4, "-12"},    {INT64_MIN, 10, 32, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    char out[40];
    std::memset(out, '#', sizeof(out));
    EXPECT_STREQ(int64ToText(c.value, out, c.base, c.size), c.text) << c.value << " base " << c.base;
    // The byte at index size is the first one the call may not touch.
    EXPECT_EQ(out[c.size], '#');
  }
  char out[16];
  // Bases other than 10 show the magnitude without a sign, here 2 to the power 31.
  EXPECT_STREQ(intToText(INT_MIN, out, 16, sizeof(out)), "80000000");
  EXPECT_STREQ(intToText(-7, out, 10, sizeof(out)), "-7");
}

// The rows pair zero and space padding of a negative number, then an unknown conversion that must
// come through unchanged. "abc%05d" with size 6 is cut inside the padding: three letters and two
// zeros fill the five places. With "%u", -1 is read as a 32-bit unsigned value.
TEST(NumberText, FormatIntWithPattern) {
  struct Case {
    const char* format;
    int value;
    int size;
    const char* text;
  } cases[] = {
      {"%05d", -42, 32, "-0042"},
      {"%5d", -42, 32, "  -42"},
      {"%5x", -42, 32, "%5x"},
      {"%05d", 42, 32, "00042"},
      {"frame_%04i.exr", 7, 32, "frame_0007.exr"},
      {"%u", -1, 32, "4294967295"},
      {"%6U|", 12, 32, "    12|"},
      {"100%% %d", 3, 32, "100% 3"},
      {"%", 3, 32, "%"},
      {"%020d", 1, 32, "000000000001"},  // width at most 12
      {"%d%d", 5, 32, "55"},
      {"abc%05d", 42, 6, "abc00"},
      {"abc", 1, 1, ""},
      {nullptr, 1, 8, ""},
  };
  for (const Case& c : cases) {
    char out[40];
    std::memset(out, '#', sizeof(out));
    EXPECT_STREQ(formatIntWithPattern(c.format, c.value, out, c.size), c.text) << (c.format ? c.format : "null");
    EXPECT_EQ(out[c.size], '#');
  }
}

// In "a%db%3Ic%uD" each conversion ends at its own letter, so the final D is ordinary text, and
// "%3I" pads 12 to " 12". "%q" is no conversion and stays, without stopping the "%d" after it.
TEST(NumberText, ExpandFrameNumber) {
  struct Case {
    const char* pattern;
    int frame;
    const char* text;
  } cases[] = {
      {"/proxies/tree_%04d.nrmesh", 7, "/proxies/tree_0007.nrmesh"},
      {"tree.nrmesh", 7, "tree.nrmesh"},
      {"a%db%3Ic%uD", 12, "a12b 12c12D"},
      {"100%%_%d", 3, "100%_3"},
      {"%q%d", -2, "%q-2"},
      {nullptr, 5, ""},
  };
  for (const Case& c : cases) {
    char out[1024];
    EXPECT_STREQ(expandFrameNumber(c.pattern, c.frame, out, int(sizeof out)), c.text) << (c.pattern ? c.pattern : "null");
  }
  // With size 0 not even a terminator may be written, so the old text must survive.
  char untouched[4] = {'x', 'x', 'x', 0};
  expandFrameNumber("%d", 1, untouched, 0);
  EXPECT_STREQ(untouched, "xxx");
  EXPECT_EQ(expandFrameNumber("%d", 1, nullptr, 16), nullptr);
}

TEST(NumberText, FormatTime) {
  char out[40];
  EXPECT_STREQ(formatTime(3723500, out), " 1h  2m  3.5s");
  EXPECT_STREQ(formatTime(0, out), " 0h  0m  0.0s");
  EXPECT_STREQ(formatTime(59990, out), " 0h  0m 60.0s");
  EXPECT_STREQ(formatTime(36000000 + 61000, out), "10h  1m  1.0s");
}

// The text must be digits up to its end, so "17a" and "4 2" give 0 rather than their leading
// number. White space is skipped only before the sign, which makes "- 5" fail too, and a lone "-"
// has no digits.
TEST(NumberText, ParseInt) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"  -17", -17}, {"17a", 0},  {"-+5", 5},   {"+5", 5},       {"", 0}, {"-", 0}, {nullptr, 0},
      {"\t\n42", 42}, {"4 2", 0},  {"- 5", 0},   {"0012", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseInt64(c.text), c.value) << (c.text ? c.text : "null");
    // Each value in the table fits in an int, so both parsers must agree.
    EXPECT_EQ(parseInt(c.text), static_cast<int>(c.value)) << (c.text ? c.text : "null");
  }
  EXPECT_EQ(parseInt("4294967297"), 1);  // wraps
  // The largest value parses exactly, with no wrap.
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
}

// The first three checks rely on the numeric locale having "." as its decimal point, as "C" does
// at program start. Only the first "." or "," is replaced, so "1,5,6" keeps its second comma.
TEST(NumberText, LocalizeDecimalPointFollowsTheLocale) {
  char out[32];
  EXPECT_STREQ(localizeDecimalPoint("1.5", out), "1.5");
  EXPECT_STREQ(localizeDecimalPoint("1,5,6", out), "1.5,6");
  EXPECT_STREQ(localizeDecimalPoint("15", out), "15");
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
  for (const char* name : locales) {
    // Which locales are installed differs between systems, so the comma check runs for the first
    // one that uses a comma and is skipped if there is none.
    if (std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      EXPECT_STREQ(localizeDecimalPoint("1.5", out), "1,5");
      break;
    }
  }
  // The locale belongs to the whole process, so later tests would otherwise inherit the comma.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Text, SanitizeName) {
  char out[32];
  EXPECT_EQ(sanitizeName("my light-01.exr", out), 15);
  EXPECT_STREQ(out, "my_light_01_exr");
  // Each accented letter is two bytes in UTF-8, hence five characters out of three letters.
  EXPECT_EQ(sanitizeName("\xc3\xa9t\xc3\xa9", out), 5);
  EXPECT_STREQ(out, "__t__");
  EXPECT_EQ(sanitizeName("", out), 0);
  EXPECT_STREQ(out, "");
}

// The result is 1 for a replacement and also for cut output: "abc" without a match returns 1 at
// size 3 but 0 at size 4, where it just fits. With dotBefore, "render.$.exr" gains no second dot
// and "$x" gets none at the start.
TEST(Text, ReplaceInto) {
  struct Case {
    int size;
    const char* text;
    const char* find;
    const char* replacement;
    bool dotBefore;
    int result;
    const char* out;
  } cases[] = {
      {64, "render_$.exr", "$", "0001", false, 1, "render_0001.exr"},
      {64, "render_$.exr", "$", "0001", true, 1, "render_.0001.exr"},
      {64, "render.$.exr", "$", "0001", true, 1, "render.0001.exr"},
      {64, "$x", "$", "1", true, 1, "1x"},
      {64, "abc", "x", "y", false, 0, "abc"},
      {64, "ab", "abc", "y", false, 0, "ab"},
      {64, "aaa", "aa", "b", false, 1, "ba"},
      {64, "abc", "", "y", false, 0, "abc"},
      {3, "abc", "", "y", false, 0, "ab"},
      {6, "a$b", "$", "123456", false, 1, "a1234"},
      {3, "abc", "x", "y", false, 1, "ab"},
      {4, "abc", "x", "y", false, 0, "abc"},
  };
  for (const Case& c : cases) {
    char out[80];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(replaceInto(out, c.size, c.text, c.find, c.replacement, c.dotBefore), c.result) << c.text;
    EXPECT_STREQ(out, c.out) << c.text << " / " << c.find;
    EXPECT_EQ(out[c.size], '#');
  }
}

// A dot counts as the start of an extension only after the last separator and not as the first
// character, so "out.d/image" and ".hidden" take the suffix at the end, without a dot even when
// dotBefore is set.
TEST(Text, InsertBeforeExtensionAndFrameFileNames) {
  struct Case {
    const char* name;
    const char* suffix;
    bool dotBefore;
    int size;
    const char* out;
  } cases[] = {
      {"out/image.exr", "007", false, 64, "out/image007.exr"},
      {"out/image.exr", "007", true, 64, "out/image.007.exr"},
      {"out/image..exr", "007", true, 64, "out/image.007.exr"},
      {"out.d/image", "007", true, 64, "out.d/image007"},
      {".hidden", "007", true, 64, ".hidden007"},
      {"a.tar.gz", "_1", false, 64, "a.tar_1.gz"},
      {"out/image.exr", "007", false, 12, "out/image00"},
  };
  for (const Case& c : cases) {
    char out[80];
    std::memset(out, '#', sizeof(out));
    insertBeforeExtension(c.name, c.suffix, out, c.size, c.dotBefore);
    EXPECT_STREQ(out, c.out) << c.name;
    EXPECT_EQ(out[c.size], '#');
  }

  // Each "#" becomes the whole padded number, so "##" with padding 3 gives "007007" rather than a
  // two-digit field. Padding 0 drops the "#", and size 9 leaves room for the eight characters of
  // "shot_001".
  struct FrameCase {
    const char* pattern;
    int pad, frame;
    bool dotBefore;
    int size;
    const char* out;
  } frames[] = {
      {"shot_##.png", 3, 7, false, 64, "shot_007007.png"},
      {"shot_#.png", 3, 7, false, 64, "shot_007.png"},
      {"shot.png", 3, 7, true, 64, "shot.007.png"},
      {"shot.png", 3, 7, false, 64, "shot007.png"},
      {"shot_#.png", 0, 7, false, 64, "shot_.png"},
      {"shot_#.png", 1, -3, false, 64, "shot_-3.png"},
      {"shot_#.png", 4, 12, false, 9, "shot_001"},
  };
  for (const FrameCase& c : frames) {
    char out[80];
    std::memset(out, '#', sizeof(out));
    makeFrameFileName(c.pattern, c.pad, c.frame, out, c.size, c.dotBefore);
    EXPECT_STREQ(out, c.out) << c.pattern;
    EXPECT_EQ(out[c.size], '#');
  }
  // Starts non-empty so that the check proves a null pattern clears the buffer.
  char out[8] = "x";
  makeFrameFileName(nullptr, 3, 1, out, sizeof(out), false);
  EXPECT_STREQ(out, "");
}

// Replacements that contain the searched text, or equal it, must still end. "xxx" shows matches
// taken from the left without overlap, and an empty target removes the match.
TEST(Text, ReplaceAll) {
  struct Case {
    const wchar_t* text;
    const wchar_t* from;
    const wchar_t* to;
    const wchar_t* result;
  } cases[] = {
      {L"&&", L"&", L"&amp;", L"&amp;&amp;"},
      {L"a&b", L"&", L"&", L"a&b"},
      {L"xxx", L"xx", L"y", L"yx"},
      {L"abc", L"", L"z", L"abc"},
      {L"<a>", L"<", L"&lt;", L"&lt;a>"},
      {L"aXbXc", L"X", L"", L"abc"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    replaceAll(text, c.from, c.to);
    EXPECT_EQ(text, c.result);
  }
}

}  // namespace
}  // namespace NUtils
