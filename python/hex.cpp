/*
 * Converts between floats, their 32-bit patterns and hexadecimal text. Text from floatToHex, read
 * by parseHex32 and passed to floatFromBits, gives back the same bits; no state is kept between
 * calls.
 */
#include "python/hex.h"

#include <cstring>

namespace pynyra {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The digit's value, or -1 for a character that is no hexadecimal digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t parseHex32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix counts only when a digit follows it; otherwise its 0 is the only digit.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hexDigit(text[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); i++) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
    // Cutting back to 32 bits after each digit keeps the next value * 16 + digit below 2^36, so
    // text of any length cannot wrap the 64-bit value; the flag remembers the overflow.
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value &= 0xFFFFFFFFu;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  const uint32_t result = static_cast<uint32_t>(value);
  // Unsigned subtraction wraps: "-1" gives 0xFFFFFFFF and "-0" gives 0.
  return negative ? 0u - result : result;
}

uint32_t floatBits(float value) {
  uint32_t bits;
  // Copying the bytes avoids the undefined behaviour of reading a float through an integer
  // pointer.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string floatToHex(float value) {
  static const char digits[] = "0123456789abcdef";
  const uint32_t bits = floatBits(value);
  std::string text(8, '0');
  // The lowest four bits go last: 1.0f has the bits 0x3F800000 and gives "3f800000".
  for (int k = 0; k < 8; k++) text[7 - k] = digits[(bits >> (4 * k)) & 0xF];
  return text;
}

}  // namespace pynyra
