// Constants of the integration layer.
#pragma once

namespace KelNyraCore {

// Pi as a 32-bit float (3.1415927).
constexpr float getPi() { return 3.1415927f; }

}  // namespace KelNyraCore
