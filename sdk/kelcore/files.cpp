/*
 * Wraps POSIX calls for paths, folders and the environment, with wide overloads that convert their
 * text and hand over to the narrow code. Existence checks go through statPath, which follows
 * links, while a listing starts with lstat so that it can tell a link from its target.
 * createDirectories builds a path level by level through createDirectory, and both forms of
 * listFiles share listInto. A failed system call shows up as a false result, an empty text or a
 * default, except inside a listing, where the entry is skipped.
 */
#include "sdk/kelcore/files.h"

#include "sdk/kelcore/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelNyraCore {

namespace {

bool statPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

bool isDirectory(const std::string& path) {
  struct stat st;
  return statPath(path, st) && S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool listInto(const std::string& folder, std::vector<std::string>& names, bool recursive, bool fullPaths) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so the sort is what makes the result repeatable. The handle is
  // already closed here, so the recursion below holds at most one folder open however deep the
  // tree is.
  std::sort(entries.begin(), entries.end());

  for (const std::string& name : entries) {
    const std::string path = joinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link counts as what it points to; links to folders are never entered.
      struct stat target;
      // stat fails on a link whose target is gone, so such a link falls through and is listed like
      // a file.
      if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    } else if (S_ISDIR(st.st_mode)) {
      // The result is dropped on purpose of the contract: only the outermost folder decides the
      // return value, and a sub-folder that cannot be opened just adds no names.
      if (recursive) listInto(path, names, recursive, fullPaths);
      continue;
    }
    names.push_back(fullPaths ? path : name);
  }
  return true;
}

}  // namespace

std::wstring getDirectory(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return std::wstring();
  return path.substr(0, slash + 1);
}

std::wstring getFileName(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool directoryExists(const std::string& path) { return isDirectory(path); }
bool directoryExists(const std::wstring& path) { return isDirectory(wstringToUtf8(path)); }

bool fileExists(const std::string& path) {
  struct stat st;
  return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool fileExists(const std::wstring& path) { return fileExists(wstringToUtf8(path)); }

bool removeFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }
bool removeFile(const std::wstring& path) { return removeFile(wstringToUtf8(path)); }

bool createDirectory(const std::wstring& path) {
  const std::string p = wstringToUtf8(path);
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // errno has to be tested first, because the stat call in isDirectory may overwrite it. EEXIST
  // alone is not enough, since mkdir also reports it when a plain file has that name.
  return errno == EEXIST && isDirectory(p);
}

bool splitPath(const std::wstring& path, std::wstring& drive, std::vector<std::wstring>& components) {
  if (path.find(L'\0') != std::wstring::npos) return false;
  drive.clear();
  const std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return true;
  std::size_t start = 0;
  // While start is not past the last slash, find must succeed, so end is never npos. "/opt//Apps/"
  // has slashes at 0, 4, 5 and 10: the empty pieces at 0 and 5 are skipped, "opt" and "Apps" are
  // appended, and start becomes 11, which ends the loop.
  while (start <= slash) {
    const std::size_t end = path.find(L'/', start);
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool createDirectories(const std::wstring& path) {
  // Settles the case where at most the last folder is missing; the levels are walked only when
  // this fails.
  if (createDirectory(path)) return true;
  std::wstring drive;
  std::vector<std::wstring> components;
  if (!splitPath(path, drive, components)) return false;
  std::wstring level = drive;
  const bool absolute = !path.empty() && path.front() == L'/';
  for (const std::wstring& component : components) {
    // An absolute path gets its leading slash even at the first level ("/opt", "/opt/Apps"); a
    // relative one gets a slash only between levels ("r1", "r1/r2").
    if (absolute || !level.empty()) level += L'/';
    level += component;
    if (!createDirectory(level)) return false;
  }
  return createDirectory(path);
}

bool createDirectories(const std::string& path) { return createDirectories(utf8ToWString(path)); }

bool listFiles(const std::string& folder, std::vector<std::string>& names, bool recursive, bool fullPaths) {
  return listInto(folder, names, recursive, fullPaths);
}

bool listFiles(const std::wstring& folder, std::vector<std::wstring>& names, bool recursive, bool fullPaths) {
  std::vector<std::string> narrow;
  if (!listInto(wstringToUtf8(folder), narrow, recursive, fullPaths)) return false;
  for (const std::string& name : narrow) names.push_back(utf8ToWString(name));
  return true;
}

std::string getTempDirectory() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) {
    const char* raw = std::getenv(variable);
    const std::string value = raw ? raw : "";
    if (!isPlainAscii(value)) continue;
    struct stat st;
    if (statPath(value, st) && ::access(value.c_str(), W_OK) == 0) return value;
  }
  return "/tmp";
}

std::wstring getPythonHome() {
  const std::wstring suffix = L"/Kelvan/Python26";
  const char* raw = std::getenv("XDG_DATA_DIRS");
  std::string dirs = raw && *raw ? raw : "/usr/local/share:/usr/share";
  // The first absolute entry; relative entries are not valid there.
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string entry = dirs.substr(start, end - start);
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // The root entry is replaced by nothing because the suffix brings its own slash; otherwise the
    // result would start with two.
    if (!entry.empty() && entry.front() == '/') return utf8ToWString(entry == "/" ? "" : entry) + suffix;
    start = end + 1;
  }
  return utf8ToWString(std::string("/usr/local/share")) + suffix;
}

std::string getExeDirectoryUtf8() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the length it returns must bound the text.
  const std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::wstring getExeDirectory() { return utf8ToWString(getExeDirectoryUtf8()); }

}  // namespace KelNyraCore
