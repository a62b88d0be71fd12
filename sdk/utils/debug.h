// Debug trace and bounded formatting.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string_view>

namespace NUtils {

// Formats into a 512-byte buffer (at most 511 characters) and hands the text to the process-wide
// debug sink. Safe to call from any thread.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugVPrintf(const char* format, va_list args);
// Hands a text of any length to the debug sink, in pieces debugPrintf takes.
void debugWrite(std::string_view text);

// The process-wide debug sink. Without one the text goes where NYRA_DEBUG_TRACE says when the
// first text comes: nowhere when it is unset, empty or "0", standard error for "1", else the file
// it names, appended to. Passing an empty function restores that. Returns the previous sink.
using DebugSink = std::function<void(std::string_view text)>;
DebugSink setDebugSink(DebugSink sink);

// Formats at most size - 1 characters and always terminates the buffer. Returns the number of
// characters written when the whole text fitted, -1 when it was cut, and 0 (writing nothing) when
// size is below 1.
int safeSnprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int safeVSnprintf(char* buffer, int size, const char* format, va_list args);

}  // namespace NUtils
