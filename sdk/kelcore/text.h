// Text conversions of the integration layer and XML entity escaping.
//
// Narrow strings hold UTF-8 unless a function says otherwise. Wide strings hold one code point per
// wchar_t (UTF-32). The "ANSI" code page is Windows-1252: text that is not valid UTF-8 is read as
// Windows-1252, and toAnsi writes it.
#pragma once

#include <cstddef>
#include <string>

namespace KelNyraCore {

// UTF-8 to wide. Text that is not valid UTF-8 (bad or truncated sequences, overlong forms,
// surrogates, code points above U+10FFFF) is decoded as Windows-1252 instead.
std::wstring utf8ToWString(const std::string& text);
void utf8ToWString(const std::string& text, std::wstring& out);
std::wstring utf8ToWString(const std::wstring& text);  // identity
std::wstring toWString(const std::string& text);
std::wstring toWString(const std::wstring& text);  // identity

// Wide to UTF-8. A value that is no Unicode scalar value is written as U+FFFD.
std::string wstringToUtf8(const std::wstring& text);
void wstringToUtf8(const std::wstring& text, std::string& out);
std::string wstringToUtf8(const std::string& text);  // identity
std::string toUtf8(const std::wstring& text);
std::string toUtf8(const std::string& text);  // identity

// Windows-1252 decoding of bytes (every byte has a reading).
std::wstring ansiToWString(const std::string& bytes);

// True when every character has an exact Windows-1252 form (the empty text included).
bool isAnsiRepresentable(const std::wstring& text);
bool isAnsiRepresentable(const std::string& utf8);

// Windows-1252 bytes of the text; a character without an exact form becomes '_'.
std::string toAnsi(const std::wstring& text);
std::string toAnsi(const std::string& utf8);

// out = in with every byte of 128 or more replaced by '_'. True when nothing was replaced.
bool replaceNonAscii(const std::string& in, std::string& out);

// True exactly when every character is 7-bit ASCII (the empty text included).
bool isPlainAscii(const std::wstring& text);
bool isPlainAscii(const std::string& utf8);

// The text with every character outside 7-bit ASCII replaced by one '_'.
std::string toAsciiName(const std::wstring& text);
std::string toAsciiName(const std::string& utf8);

// Copies into caller buffers of `size` elements. Each writes at most size - 1 elements and a
// terminating zero (nothing when size is 0) and returns the buffer.
// wstringToCharBuffer: the UTF-8 form. stringToCharBuffer: the narrow text as it is.
// wstringToWcharBuffer: the wide text. stringToWcharBuffer: the text decoded from UTF-8, padded with
// zeros to as many wide characters as the narrow text has bytes.
char* wstringToCharBuffer(const std::wstring& text, char* buffer, std::size_t size);
char* stringToCharBuffer(const std::string& text, char* buffer, std::size_t size);
wchar_t* wstringToWcharBuffer(const std::wstring& text, wchar_t* buffer, std::size_t size);
wchar_t* stringToWcharBuffer(const std::string& text, wchar_t* buffer, std::size_t size);

template <std::size_t N>
char* wstringToCharBuffer(const std::wstring& text, char (&buffer)[N]) {
  return wstringToCharBuffer(text, buffer, N);
}
template <std::size_t N>
char* stringToCharBuffer(const std::string& text, char (&buffer)[N]) {
  return stringToCharBuffer(text, buffer, N);
}
template <std::size_t N>
wchar_t* wstringToWcharBuffer(const std::wstring& text, wchar_t (&buffer)[N]) {
  return wstringToWcharBuffer(text, buffer, N);
}
template <std::size_t N>
wchar_t* stringToWcharBuffer(const std::string& text, wchar_t (&buffer)[N]) {
  return stringToWcharBuffer(text, buffer, N);
}

// "&lt;" -> "<", then "&gt;" -> ">", then "&quot;" -> "\"", then "&amp;" -> "&" (one level only).
std::wstring xmlUnescape(const std::wstring& text);

// "&" -> "&amp;", then "<" -> "&lt;", ">" -> "&gt;" and "\"" -> "&quot;". With unescapeFirst the
// text goes through xmlUnescape first, so already escaped text is not escaped twice. Apostrophes
// are left as they are.
std::wstring xmlEscape(const std::wstring& text, bool unescapeFirst);

}  // namespace KelNyraCore
