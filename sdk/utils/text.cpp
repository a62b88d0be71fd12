/*
 * Turns numbers into text and back, and builds names from patterns, mostly in buffers the caller
 * supplies. The decimal formatters get their digits from decimalDigits, taking the magnitude first
 * where the value is signed; the base conversions share signedToText and the parsers share
 * parseDigits. Functions that assemble bounded text do it through Writer, so a result that is too
 * long is cut but still terminated. No state is kept between calls.
 */
#include "sdk/utils/text.h"

#include "sdk/utils/debug.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace NUtils {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The range from tab to carriage return also covers newline, vertical tab and form feed. Plain
// comparisons ignore the locale and accept negative char values, which std::isspace does not
// allow.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes into a sized buffer, stopping at size - 1 characters; the buffer stays terminated.
class Writer {
 public:
  Writer(char* out, int size) : m_out(out), m_size(size) {
    if (m_size > 0) m_out[0] = 0;
  }
  // Terminates after each character, so a caller may stop at any point and leave valid text. A
  // size of 4 takes three characters; a size of 0 or less takes none.
  bool put(char c) {
    if (m_length >= m_size - 1) return false;
    m_out[m_length++] = c;
    m_out[m_length] = 0;
    return true;
  }
  // On false, the part that fitted has already been written.
  bool append(const char* text, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (!put(text[i])) return false;
    }
    return true;
  }
  bool append(const char* text) { return append(text, std::strlen(text)); }
  bool full() const { return m_length >= m_size - 1; }

 private:
  char* m_out;
  int m_size;
  int m_length = 0;
};

// Decimal digits of a magnitude, most significant first; returns the count.
int decimalDigits(uint64_t magnitude, char* digits) {
  // A 64-bit magnitude has at most 20 digits. The do loop runs once even for 0, giving "0"; no
  // terminator is added, so callers use the returned count.
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = 0; i < n; i++) digits[i] = reversed[n - 1 - i];
  return n;
}

// Negates in unsigned arithmetic, since negating INT64_MIN as a signed value would overflow.
uint64_t magnitudeOf(int64_t value) {
  return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

// Produces digits lowest first and reverses them at the end, so a short buffer loses the leading
// digits: 12345 with size 4 gives "345".
template <class Signed, class Unsigned>
char* signedToText(Signed value, char* out, int base, int size) {
  if (!out || size <= 0) return out;
  out[0] = 0;
  if (base < 2 || base > 16) return out;
  if (value == 0) {
    if (size >= 2) {
      out[0] = '0';
      out[1] = 0;
    }
    return out;
  }
  int n = 0;
  Signed v = value;
  while (v != 0 && n < size - 1) {
    // The remainder takes the sign of v, so flipping each digit avoids negating the whole value,
    // which would overflow for the smallest one.
    Signed r = v % base;
    out[n++] = kDigits[r < 0 ? -r : r];
    v /= base;
  }
  // The sign needs a free place after the digits: -12 with size 3 becomes "12", with size 4 "-12".
  if (base == 10 && value < 0 && n < size - 1) out[n++] = '-';
  std::reverse(out, out + n);
  out[n] = 0;
  return out;
}

// Accumulates in an unsigned type, so long input wraps instead of overflowing: "4294967297" gives
// 1 in 32 bits. ok tells a parsed 0 from rejected text.
template <class Unsigned>
Unsigned parseDigits(const char* text, bool& ok) {
  ok = false;
  if (!text) return 0;
  while (isAsciiSpace(*text)) text++;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    text++;
  }
  // A plus after a minus cancels it, so "-+5" is 5, while "+-5" fails at the digit check.
  if (*text == '+') {
    negative = false;
    text++;
  }
  if (!*text) return 0;
  Unsigned value = 0;
  for (; *text; text++) {
    if (!isAsciiDigit(*text)) return 0;
    value = value * 10 + static_cast<Unsigned>(*text - '0');
  }
  ok = true;
  return negative ? ~value + 1 : value;
}

}  // namespace

char* formatGroupedInt64(int64_t value, char* out) {
  char digits[24];
  int n = decimalDigits(magnitudeOf(value), digits);
  char* p = out;
  if (value < 0) *p++ = '-';
  for (int i = 0; i < n; i++) {
    // A comma goes where the digits left are a multiple of three: 1200000 has seven, so before
    // indexes 1 and 4. Requiring i > 0 keeps 100000 from starting with one.
    if (i > 0 && (n - i) % 3 == 0) *p++ = ',';
    *p++ = digits[i];
  }
  *p = 0;
  return out;
}

char* formatUInt64(uint64_t value, char* out) {
  int n = decimalDigits(value, out);
  out[n] = 0;
  return out;
}

char* int64ToText(int64_t value, char* out, int base, int size) {
  return signedToText<int64_t, uint64_t>(value, out, base, size);
}

char* intToText(int value, char* out, int base, int size) {
  return signedToText<int, unsigned>(value, out, base, size);
}

char* formatIntWithPattern(const char* format, int value, char* out, int size) {
  if (!out || size <= 0) return out;
  Writer w(out, size);
  if (!format) return out;
  const char* p = format;
  while (*p && !w.full()) {
    if (*p != '%') {
      w.put(*p++);
      continue;
    }
    if (p[1] == '%') {
      w.put('%');
      p += 2;
      continue;
    }
    // q looks ahead while p stays on the "%". If no known conversion letter follows, only the "%"
    // is copied and the rest is read again as ordinary text.
    const char* q = p + 1;
    bool zero = false;
    if (*q == '0') {
      zero = true;
      q++;
    }
    int width = 0;
    while (isAsciiDigit(*q)) {
      // Stops accumulating once width reaches 100, so a long run of digits cannot overflow before
      // the cap of 12 is applied.
      if (width < 100) width = width * 10 + (*q - '0');
      q++;
    }
    width = std::min(width, 12);
    bool isSigned = (*q == 'd' || *q == 'D' || *q == 'i' || *q == 'I');
    bool isUnsigned = (*q == 'u' || *q == 'U');
    if (!isSigned && !isUnsigned) {
      w.put('%');
      p++;
      continue;
    }
    bool negative = isSigned && value < 0;
    uint64_t magnitude = isSigned ? magnitudeOf(value) : static_cast<unsigned>(value);
    char digits[24];
    int n = decimalDigits(magnitude, digits);
    int used = n + (negative ? 1 : 0);
    int pad = std::max(0, width - used);
    // Zeros go after the sign and spaces before it: -42 at width 5 gives "-0042" or "  -42".
    if (zero) {
      if (negative) w.put('-');
      for (int i = 0; i < pad; i++) w.put('0');
    } else {
      for (int i = 0; i < pad; i++) w.put(' ');
      if (negative) w.put('-');
    }
    w.append(digits, static_cast<size_t>(n));
    p = q + 1;
  }
  return out;
}

char* formatTime(int64_t milliseconds, char* out) {
  float t = static_cast<float>(milliseconds) * 0.001f;
  long long hours = static_cast<long long>(std::floor(t / 3600.0f));
  long long minutes = static_cast<long long>(std::floor(std::fmod(t / 60.0f, 60.0f)));
  double seconds = std::fmod(static_cast<double>(t), 60.0);
  char secondsText[32];
  // std::to_chars ignores the locale, unlike "%.1f", and adds no terminator, hence the byte held
  // back. Rounding happens after the minutes were floored, so 59990 ms shows as 60.0s.
  auto result = std::to_chars(secondsText, secondsText + sizeof(secondsText) - 1, seconds, std::chars_format::fixed, 1);
  *result.ptr = 0;
  char text[96];
  std::snprintf(text, sizeof(text), "%2lldh %2lldm %4ss", hours, minutes, secondsText);
  safeSnprintf(out, 40, "%s", text);  // at most 13 digits of hours: always fits
  return out;
}

char* localizeDecimalPoint(const char* text, char* out) {
  const char* point = std::localeconv()->decimal_point;
  if (!point || !*point) point = ".";
  char* p = out;
  bool replaced = false;
  for (; *text; text++) {
    if (!replaced && (*text == '.' || *text == ',')) {
      // A locale's decimal point can be several bytes long, so it is copied as a string.
      for (const char* d = point; *d; d++) *p++ = *d;
      replaced = true;
    } else {
      *p++ = *text;
    }
  }
  *p = 0;
  return out;
}

int64_t parseInt64(const char* text) {
  bool ok;
  uint64_t v = parseDigits<uint64_t>(text, ok);
  return ok ? static_cast<int64_t>(v) : 0;
}

int parseInt(const char* text) {
  bool ok;
  uint32_t v = parseDigits<uint32_t>(text, ok);
  return ok ? static_cast<int>(v) : 0;
}

// Works byte by byte and keeps the length, so a two-byte UTF-8 letter becomes two underscores.
// Null text gives an empty name and 0.
int sanitizeName(const char* text, char* out) {
  int n = 0;
  for (; text && text[n]; n++) out[n] = isAsciiAlnum(text[n]) ? text[n] : '_';
  out[n] = 0;
  return n;
}

int replaceInto(char* out, int size, const char* text, const char* find, const char* replacement, bool dotBefore) {
  if (!text) text = "";
  if (!replacement) replacement = "";
  if (!find || !*find) {
    if (out && size >= 1) Writer(out, size).append(text);
    return 0;
  }
  if (!out || size < 1) return *text ? 1 : 0;
  Writer w(out, size);
  size_t findLength = std::strlen(find);
  bool replaced = false;
  for (const char* p = text; *p;) {
    // Matching runs over the source, so inserted text is not searched again: "aaa" with "aa"
    // replaced by "b" gives "ba".
    if (std::strncmp(p, find, findLength) == 0) {
      // The character before the match is read from the source, not the output; a match at the
      // very start gets no dot.
      if (dotBefore && p != text && p[-1] != '.' && !w.put('.')) return 1;
      if (!w.append(replacement)) return 1;
      p += findLength;
      replaced = true;
    } else {
      if (!w.put(*p)) return 1;
      p++;
    }
  }
  return replaced ? 1 : 0;
}

void insertBeforeExtension(const char* name, const char* suffix, char* out, int size, bool dotBefore) {
  if (!out || size < 1) return;
  Writer w(out, size);
  if (!name) return;
  if (!suffix) suffix = "";
  size_t length = std::strlen(name);
  size_t extension = 0;  // 0: none (a dot in the first position does not count)
  // Searches from the last character down to index 1. A path separator ends the search, so the dot
  // in "out.d/image" is not taken for an extension.
  for (size_t i = length; i-- > 1;) {
    if (name[i] == '/' || name[i] == '\\') break;
    if (name[i] == '.') {
      extension = i;
      break;
    }
  }
  if (extension > 0) {
    w.append(name, extension);
    // extension is at least 1 here, so the character before it exists.
    if (dotBefore && name[extension - 1] != '.') w.put('.');
    w.append(suffix);
    w.append(name + extension);
  } else {
    w.append(name);
    w.append(suffix);
  }
}

void makeFrameFileName(const char* pattern, int padWidth, int frame, char* out, int size, bool dotBefore) {
  if (!out || size < 1) return;
  Writer w(out, size);
  if (!pattern) return;
  if (padWidth < 1) {
    for (const char* p = pattern; *p; p++) {
      if (*p != '#' && !w.put(*p)) return;
    }
    return;
  }
  // The extra 16 bytes hold a frame number wider than the padding: an int needs up to 11
  // characters plus the terminator.
  std::string frameText(static_cast<size_t>(std::min(padWidth, 1024)) + 16, '\0');
  int n = std::snprintf(frameText.data(), frameText.size(), "%0*d", std::min(padWidth, 1024), frame);
  frameText.resize(static_cast<size_t>(std::max(n, 0)));
  if (!std::strchr(pattern, '#')) {
    // Nothing has gone through w yet, so the callee can start the buffer afresh.
    insertBeforeExtension(pattern, frameText.c_str(), out, size, dotBefore);
    return;
  }
  for (const char* p = pattern; *p; p++) {
    bool ok = *p == '#' ? w.append(frameText.c_str()) : w.put(*p);
    if (!ok) return;
  }
}

void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  // An empty string is found at every position, so the loop below would not end.
  if (from.empty()) return;
  size_t position = 0;
  while ((position = text.find(from, position)) != std::wstring::npos) {
    text.replace(position, from.size(), to);
    // Skipping the inserted text is what lets "&" become "&amp;" without matching its own "&"
    // again.
    position += to.size();
  }
}

}  // namespace NUtils
