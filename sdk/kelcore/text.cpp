/*
 * Converts text between UTF-8, wide strings and Windows-1252, fills fixed-size buffers and
 * replaces XML entities. Narrow input is decoded by utf8ToWString, which tries strict UTF-8 on the
 * whole text and otherwise reads it as Windows-1252, so decoding has no error result. The ASCII
 * names and tests go through toAnsi and then replaceNonAscii; the first step turns each wide
 * character into one byte, which is why a character yields a single '_'.
 */
#include "sdk/kelcore/text.h"

#include "sdk/utils/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace KelNyraCore {

namespace {

// The casts between wchar_t and char32_t rely on this: U+1F600, for example, would not fit a
// 16-bit element.
static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32");

// Windows-1252 readings of the bytes 0x80 to 0x9F. The five bytes the code page leaves open map to
// the C1 controls of the same value, so every byte has a reading and round-trips.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80 to 0x9F the byte value is the code point: 0xE9 gives U+00E9, while 0x80 takes table
// entry 0, U+20AC.
char32_t cp1252ToUnicode(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80];
  return b;
}

// The Windows-1252 byte of a character, if it has an exact one.
std::optional<unsigned char> unicodeToCp1252(char32_t c) {
  // U+0080 to U+009F are left to the search: U+0081 is found at index 1 and gives 0x81, but U+0085
  // is not in the table and has no byte.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// Strict UTF-8 decoding; nothing when the bytes are not valid UTF-8.
std::optional<std::wstring> decodeUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    // The smallest value that needs a sequence of this length. It exposes overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    char32_t min;
    // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // never start a character; these all reach the final else.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    // n - i counts the lead byte too, so it must exceed extra. This check keeps p[i + k] below
    // inside the text.
    if (n - i <= static_cast<std::size_t>(extra)) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = p[i + k];
      if ((t & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(static_cast<wchar_t>(c));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so such a value is written as the three bytes EF BF BD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the upper bits 3 go into the lead byte and the low six, 0x29, into the
    // continuation.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::wstring ansiToWString(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<wchar_t>(cp1252ToUnicode(static_cast<unsigned char>(b))));
  return out;
}

std::wstring utf8ToWString(const std::string& text) {
  // One bad byte changes the reading of the whole text: in C3 A9 FF the valid pair C3 A9 also
  // becomes two characters.
  if (auto decoded = decodeUtf8(text)) return std::move(*decoded);
  return ansiToWString(text);
}

void utf8ToWString(const std::string& text, std::wstring& out) { out = utf8ToWString(text); }
std::wstring utf8ToWString(const std::wstring& text) { return text; }
std::wstring toWString(const std::string& text) { return utf8ToWString(text); }
std::wstring toWString(const std::wstring& text) { return text; }

std::string wstringToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf8(out, static_cast<char32_t>(c));
  return out;
}

void wstringToUtf8(const std::wstring& text, std::string& out) { out = wstringToUtf8(text); }
std::string wstringToUtf8(const std::string& text) { return text; }
std::string toUtf8(const std::wstring& text) { return wstringToUtf8(text); }
std::string toUtf8(const std::string& text) { return text; }

bool isAnsiRepresentable(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(),
                     [](wchar_t c) { return unicodeToCp1252(static_cast<char32_t>(c)).has_value(); });
}

bool isAnsiRepresentable(const std::string& utf8) { return isAnsiRepresentable(utf8ToWString(utf8)); }

std::string toAnsi(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    const auto b = unicodeToCp1252(static_cast<char32_t>(c));
    out.push_back(b ? static_cast<char>(*b) : '_');
  }
  return out;
}

std::string toAnsi(const std::string& utf8) { return toAnsi(utf8ToWString(utf8)); }

bool replaceNonAscii(const std::string& in, std::string& out) {
  bool clean = true;
  // Working on a copy lets in and out be the same string.
  std::string result = in;
  for (char& c : result) {
    // Works byte by byte, so a UTF-8 "é" passed in directly becomes two underscores.
    if (static_cast<unsigned char>(c) >= 128) {
      c = '_';
      clean = false;
    }
  }
  out = std::move(result);
  return clean;
}

bool isPlainAscii(const std::wstring& text) {
  // Must come first: toAnsi turns characters without a byte into '_', which is ASCII and would
  // pass the test below.
  if (!isAnsiRepresentable(text)) return false;
  std::string ignored;
  return replaceNonAscii(toAnsi(text), ignored);
}

bool isPlainAscii(const std::string& utf8) { return isPlainAscii(utf8ToWString(utf8)); }

std::string toAsciiName(const std::wstring& text) {
  std::string out;
  replaceNonAscii(toAnsi(text), out);
  return out;
}

std::string toAsciiName(const std::string& utf8) { return toAsciiName(utf8ToWString(utf8)); }

char* wstringToCharBuffer(const std::wstring& text, char* buffer, std::size_t size) {
  return stringToCharBuffer(wstringToUtf8(text), buffer, size);
}

char* stringToCharBuffer(const std::string& text, char* buffer, std::size_t size) {
  // Without the zero check, size - 1 would wrap to the largest value and the copy would not be
  // limited.
  if (!buffer || size == 0) return buffer;
  const std::size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return buffer;
}

wchar_t* wstringToWcharBuffer(const std::wstring& text, wchar_t* buffer, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  const std::size_t n = std::min(text.size(), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return buffer;
}

wchar_t* stringToWcharBuffer(const std::string& text, wchar_t* buffer, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  std::wstring wide = utf8ToWString(text);
  // A decoded text never has more characters than the narrow one has bytes.
  wide.resize(text.size(), L'\0');
  // "é" has two bytes, so wide is U+00E9 and a zero; a buffer of three or more gets both and then
  // the terminator.
  return wstringToWcharBuffer(wide, buffer, size);
}

std::wstring xmlUnescape(const std::wstring& text) {
  std::wstring out = text;
  NUtils::replaceAll(out, L"&lt;", L"<");
  NUtils::replaceAll(out, L"&gt;", L">");
  NUtils::replaceAll(out, L"&quot;", L"\"");
  // Last, so that "&amp;lt;" becomes "&lt;" and is not unescaped again to "<".
  NUtils::replaceAll(out, L"&amp;", L"&");
  return out;
}

std::wstring xmlEscape(const std::wstring& text, bool unescapeFirst) {
  std::wstring out = unescapeFirst ? xmlUnescape(text) : text;
  // First, because the later replacements insert ampersands of their own; done last, it would turn
  // "<" into "&amp;lt;".
  NUtils::replaceAll(out, L"&", L"&amp;");
  NUtils::replaceAll(out, L"<", L"&lt;");
  NUtils::replaceAll(out, L">", L"&gt;");
  NUtils::replaceAll(out, L"\"", L"&quot;");
  return out;
}

}  // namespace KelNyraCore
