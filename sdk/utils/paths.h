// Path lists and separator clean-up.
#pragma once

namespace NUtils {

// Walks a ";"-separated list of paths. The list is the caller's text and must outlive the walk;
// only its first 51200 characters are walked. An empty element ends the walk. Elements of 1024
// characters or more are cut to 1023 characters; the walk goes on after their ";".
class PathCollection {
 public:
  static constexpr int kMaxElement = 1024;
  static constexpr int kMaxList = 51200;

  PathCollection() = default;
  PathCollection(const PathCollection&) = delete;
  PathCollection& operator=(const PathCollection&) = delete;

  // The first element (in the collection's own buffer), or null for a null or empty list or an
  // empty first element.
  const char* first(const char* list);
  // The next element, or null at the end of the list or at an empty element.
  const char* next();

 private:
  const char* m_list = nullptr;
  char m_element[kMaxElement] = {};
  int m_position = 0;
  int m_length = 0;
};

// In place: every run of consecutive separators ("\" or "/", mixed too) becomes one, the last
// character of the run.
void collapsePathSeparators(char* text);

}  // namespace NUtils
