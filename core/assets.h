// Resolving the file paths that plug-ins read (IES profiles, bitmaps, proxies) against the
// renderer's asset search paths.
#pragma once

#include <string>
#include <vector>

#include "sdk/interfaces/nyra_api.h"

namespace NUtils {

class ProgressCallback;

// Resolves the NUL-terminated path in `path` (a buffer of `size` bytes) in place. A path that
// names a readable file stays as it is. Otherwise every folder of the search paths (NYRA_ASSET_PATH,
// ':'-separated) is tried in order, first with the path as given when it is relative, then with
// its file name alone; the first readable file found is written back into the buffer. Answers
// true when the buffer names a readable file afterwards. A candidate that does not fit into the
// buffer is skipped, never cut short. With a progress callback, a path left unresolved gets one
// detail line.
NYRA_API bool checkAssetPath(char* path, int size, ProgressCallback* progress);
// The same for a path of any length: the path resolved, or the path itself when nothing is found.
// Inline, so that the string is made by the allocation functions of the module that frees it (a
// plug-in library with heap diagnostics has its own).
inline std::string checkAssetPath(const std::string& path, ProgressCallback* progress) {
  if (path.empty()) return path;
  // Room for any folder the search paths put in front.
  std::vector<char> resolved(path.begin(), path.end());
  resolved.resize(path.size() + 4097, '\0');
  checkAssetPath(resolved.data(), int(resolved.size()), progress);
  return resolved.data();
}

}  // namespace NUtils
