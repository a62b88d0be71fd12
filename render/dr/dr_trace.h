// The messages of the distributed-rendering client and slave.
#pragma once

namespace KelNyraCore {

// Formats at most 1023 characters and writes them to the debug trace as a line: a text without a
// line end of its own gets one.
void drTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KelNyraCore
