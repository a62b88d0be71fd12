// Symbols of the core that other modules link against are marked NYRA_API; everything else in
// libnyra.so stays hidden.
#pragma once

#define NYRA_API __attribute__((visibility("default")))
