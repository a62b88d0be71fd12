// The demo: shows what the system can do so far.
#include "sdk/utils/debug.h"

#include <cstdio>

int main() {
  std::printf("Nyra rendering integration demo\n");
  char line[64];
  NUtils::safeSnprintf(line, sizeof(line), "%s", "utility layer: bounded formatting and debug trace");
  NUtils::debugPrintf("[demo] %s\n", line);
  return 0;
}
