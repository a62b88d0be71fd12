/*
 * Pins down the conversions between wide text, UTF-8 and Windows-1252, the copies into fixed
 * buffers and the XML escaping. Most tests walk a table of cases and label a failure with the
 * case's name or text. The expectations count one wide element per character even beyond U+FFFF,
 * so they need a 32-bit wchar_t.
 */
#include "sdk/kelcore/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KelNyraCore;

TEST(TextConversion, Utf8RoundTripsAndInvalidBytesReadAsWindows1252) {
  // The explicit length 3 keeps the embedded zero; built from the bare literal, the string would
  // end after the a.
  const std::wstring samples[] = {L"", L"plain", L"\u00e9t\u00e9", L"\u20ac \u2122", L"\U0001F600 \uFFFD",
                                  std::wstring(L"a\0b", 3)};
  for (const std::wstring& w : samples) {
    EXPECT_EQ(utf8ToWString(wstringToUtf8(w)), w);
  }
  EXPECT_EQ(wstringToUtf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(wstringToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");

  // Each byte of these inputs becomes one character. The encoded surrogate ED A0 80 reads as
  // U+00ED, U+00A0 and U+20AC, and bytes without a Windows-1252 character keep their number, 0x81
  // becoming U+0081.
  struct {
    const char* name;
    std::string bytes;
    std::wstring text;
  } invalid[] = {
      {"latin-1 letter", "caf\xE9", L"caf\u00e9"},
      {"euro and quotes", "\x80 \x93x\x94", L"\u20ac \u201cx\u201d"},
      {"code page holes", "\x81\x8D\x8F\x90\x9D", L"\u0081\u008d\u008f\u0090\u009d"},
      {"truncated sequence", "ab\xC3", L"ab\u00c3"},
      {"overlong slash", "\xC0\xAF", L"\u00c0\u00af"},
      {"encoded surrogate", "\xED\xA0\x80", L"\u00ed\u00a0\u20ac"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\u00f4\u0090\u20ac\u20ac"},
  };
  for (const auto& c : invalid) {
    EXPECT_EQ(utf8ToWString(c.bytes), c.text) << c.name;
  }

  // Values that are no Unicode scalar value are written as U+FFFD.
  EXPECT_EQ(wstringToUtf8(std::wstring{static_cast<wchar_t>(0xD800), L'x', static_cast<wchar_t>(0x110000)}),
            "\xEF\xBF\xBDx\xEF\xBF\xBD");

  std::wstring w;
  utf8ToWString(std::string("\xC3\xA9"), w);
  EXPECT_EQ(w, L"\u00e9");
  std::string s;
  wstringToUtf8(L"\u00e9", s);
  EXPECT_EQ(s, "\xC3\xA9");
  EXPECT_EQ(toWString(std::wstring(L"same")), L"same");
  // A lone 0xE9 is not valid UTF-8, yet narrow input comes back byte for byte.
  EXPECT_EQ(toUtf8(std::string("\xE9")), "\xE9");
}

TEST(TextConversion, AnsiAndAsciiForms) {
  // Replacement counts characters, not bytes: U+1F600 takes four bytes in UTF-8 but gives a single
  // underscore, whether the input is wide or UTF-8. The euro sign separates the two flags, having
  // a Windows-1252 byte (0x80) but no ASCII one.
  struct {
    std::wstring text;
    bool ansi;
    bool ascii;
    std::string toAnsi;
    std::string asciiName;
  } cases[] = {
      {L"", true, true, "", ""},
      {L"scene_01.nrs", true, true, "scene_01.nrs", "scene_01.nrs"},
      {L"caf\u00e9", true, false, "caf\xE9", "caf_"},
      {L"\u20ac5", true, false, "\x80" "5", "_5"},
      {L"\u0416ar", false, false, "_ar", "_ar"},
      {L"a\U0001F600b", false, false, "a_b", "a_b"},
  };
  for (const auto& c : cases) {
    const std::string utf8 = wstringToUtf8(c.text);
    SCOPED_TRACE(utf8);
    EXPECT_EQ(isAnsiRepresentable(c.text), c.ansi);
    EXPECT_EQ(isAnsiRepresentable(utf8), c.ansi);
    EXPECT_EQ(isPlainAscii(c.text), c.ascii);
    EXPECT_EQ(isPlainAscii(utf8), c.ascii);
    EXPECT_EQ(toAnsi(c.text), c.toAnsi);
    EXPECT_EQ(toAnsi(utf8), c.toAnsi);
    EXPECT_EQ(toAsciiName(c.text), c.asciiName);
    EXPECT_EQ(toAsciiName(utf8), c.asciiName);
  }

  std::string out = "old";
  EXPECT_TRUE(replaceNonAscii("abc", out));
  EXPECT_EQ(out, "abc");
  // This one works per byte, so the two bytes of the accented letter give two underscores. The
  // result is false once something was replaced, and the old content of out is gone either way.
  EXPECT_FALSE(replaceNonAscii("a\xC3\xA9", out));
  EXPECT_EQ(out, "a__");
}

TEST(TextConversion, BufferCopiesNeverPassTheBuffer) {
  char narrow[8];
  // The filler makes a missing terminator show up in the string comparisons.
  std::fill(std::begin(narrow), std::end(narrow), 'x');
  EXPECT_STREQ(wstringToCharBuffer(L"\u00e9t\u00e9", narrow), "\xC3\xA9t\xC3\xA9");
  // Eight elements hold seven characters and the terminator, so the text is cut after 6.
  EXPECT_STREQ(stringToCharBuffer("0123456789", narrow), "0123456");
  char one[1] = {'x'};
  EXPECT_STREQ(stringToCharBuffer("abc", one), "");

  wchar_t wide[6];
  std::fill(std::begin(wide), std::end(wide), L'x');
  EXPECT_STREQ(wstringToWcharBuffer(L"abcdefgh", wide), L"abcde");

  // A two-byte UTF-8 character: the character, one zero, the terminator.
  std::fill(std::begin(wide), std::end(wide), L'x');
  stringToWcharBuffer("\xC3\xA9", wide);
  EXPECT_EQ(wide[0], L'\u00e9');
  EXPECT_EQ(wide[1], L'\0');
  EXPECT_EQ(wide[2], L'\0');
  EXPECT_EQ(wide[3], L'x');

  // With a size of 0 there is no room even for a terminator: the buffer is returned untouched,
  // still starting with the 0 of the earlier digits.
  EXPECT_EQ(stringToCharBuffer("abc", narrow, 0), narrow);
  EXPECT_EQ(narrow[0], '0');
}

// With unescapeFirst, R&amp;D is first reduced to R&D and then escaped, which gives R&amp;D again;
// without it the ampersand is escaped a second time. Apostrophes stay as they are.
TEST(XmlEscaping, EscapesOnceAndUnescapesOneLevel) {
  struct {
    std::wstring text;
    bool unescapeFirst;
    std::wstring escaped;
  } cases[] = {
      {L"a<b & c>d", false, L"a&lt;b &amp; c&gt;d"},
      {L"a<b & c>d", true, L"a&lt;b &amp; c&gt;d"},
      {L"R&amp;D", true, L"R&amp;D"},
      {L"R&amp;D", false, L"R&amp;amp;D"},
      {L"say \"hi\" it's", false, L"say &quot;hi&quot; it's"},
      {L"&quot;x&quot;", true, L"&quot;x&quot;"},
      {L"&&", false, L"&amp;&amp;"},
      {L"", true, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlEscape(c.text, c.unescapeFirst), c.escaped) << wstringToUtf8(c.text);
  }
  EXPECT_EQ(xmlUnescape(L"&amp;lt;"), L"&lt;");
  EXPECT_EQ(xmlUnescape(L"&lt;a&gt; &quot;&amp;"), L"<a> \"&");
  for (const auto& c : cases) {
    // Cases that unescape first are left out because they cannot be reversed: R&amp;D would come
    // back as R&D.
    if (!c.unescapeFirst) {
      EXPECT_EQ(xmlUnescape(c.escaped), c.text);
    }
  }
}

}  // namespace
