// 32-bit values written as hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pynyra {

// Reads text as the C library's strtoul in base 16 reads it where unsigned long has 32 bits:
// leading white space skipped, one optional sign (a minus negates modulo 2^32), an optional 0x or
// 0X prefix, then hexadecimal digits up to the first other character. No digits read as 0; a
// value above 32 bits reads as 0xFFFFFFFF whatever its sign.
uint32_t parseHex32(std::string_view text);

uint32_t floatBits(float value);
float floatFromBits(uint32_t bits);

// The float's bit pattern as eight lower-case hexadecimal digits, zero-padded.
std::string floatToHex(float value);

}  // namespace pynyra
