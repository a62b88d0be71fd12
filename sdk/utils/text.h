// Text and number helpers. Except localizeDecimalPoint, nothing here depends on the process
// locale. Functions that take a size never write past it and always terminate; those without a
// size say what the buffer must hold.
#pragma once

#include <cstdint>
#include <string>

namespace NUtils {

// Decimal text with "," between groups of three digits ("-1,200,000"); out holds 27 bytes.
char* formatGroupedInt64(int64_t value, char* out);
// Decimal text without grouping; out holds 21 bytes.
char* formatUInt64(uint64_t value, char* out);

// The value in base 2..16 (digits "0123456789ABCDEF"), at most size - 1 characters; in base 10 a
// negative value gets "-", in other bases no sign. A bad base gives the empty text.
char* int64ToText(int64_t value, char* out, int base, int size);
char* intToText(int value, char* out, int base, int size);

// Copies the format with its one integer conversion expanded: "%" [ "0" ] [ width ] then d, D, i,
// I (signed) or u, U (unsigned); "%%" gives "%"; any other "%" stays as it is.
char* formatIntWithPattern(const char* format, int value, char* out, int size);

// A file name's frame-number pattern filled in: every "%d", "%i" or "%u" conversion (the rules of
// formatIntWithPattern) becomes the frame number. Nothing is written to a null output or one of
// size 0; a null pattern gives the empty text.
inline char* expandFrameNumber(const char* pattern, int frame, char* out, int size) {
  return formatIntWithPattern(pattern, frame, out, size);
}

// The duration as "%2ih %2im %4.1fs"; out holds 40 bytes.
char* formatTime(int64_t milliseconds, char* out);

// Copies the text with its first "." or "," replaced by the current locale's decimal point; out
// holds the text's length plus the decimal point's.
char* localizeDecimalPoint(const char* text, char* out);

// Leading white space, then "-" and/or "+", then only decimal digits; anything else gives 0.
int64_t parseInt64(const char* text);
int parseInt(const char* text);

// Copies the text with every character but an ASCII letter or digit replaced by "_"; returns the
// length. out holds the text's length plus 1.
int sanitizeName(const char* text, char* out);

// Copies text into out with every occurrence of find replaced (with dotBefore, a "." goes before a
// replacement that does not follow one). Returns 1 when something was replaced or the output was
// cut, else 0.
int replaceInto(char* out, int size, const char* text, const char* find, const char* replacement, bool dotBefore);

// name with suffix put before its extension ("a/b.exr" + "001" = "a/b001.exr", with dotBefore
// "a/b.001.exr"); without an extension the suffix goes last.
void insertBeforeExtension(const char* name, const char* suffix, char* out, int size, bool dotBefore);

// The frame number, zero-padded to padWidth (at most 1024), put in place of every "#" of the
// pattern, or before its extension when it has none. With padWidth below 1 the pattern is copied
// without its "#".
void makeFrameFileName(const char* pattern, int padWidth, int frame, char* out, int size, bool dotBefore);

// Replaces every occurrence of from, left to right; text that a replacement inserted is not
// scanned again. An empty from changes nothing.
void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);

}  // namespace NUtils
