/*
 * Answers questions about files, the process and the machine from Linux calls and the /proc and
 * cgroup files, mostly as text in a caller's buffer cut to its size. FileList owns the paths that
 * one directory search found and hands them out by index or by cursor. The processor count starts
 * from the affinity mask and is lowered by the cgroup quota, which is found by going from the
 * process's group to a mount and then up the folders. Failures are reported through return values
 * such as 0, -1, null or an empty string.
 */
#include "sdk/utils/system.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <dirent.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/utils/debug.h"
#include "sdk/utils/table.h"

namespace NUtils {

namespace {

// Copies at most size - 1 characters and terminates; returns the length written.
int copyBounded(char* buffer, int size, const std::string& text) {
  if (!buffer || size < 1) return 0;
  // The minimum is taken in size_t before narrowing to int. With size 4 and a text of 10
  // characters, 3 are copied and the terminator goes to index 3.
  int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

std::string programPath() {
  std::vector<char> path(PATH_MAX);
  // readlink writes no terminator, so the string is built from the returned length. On failure the
  // path is empty.
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return std::string(path.data(), static_cast<size_t>(n));
}

// UTF-8 to UTF-32; bytes that are not UTF-8 are taken as Windows-1252.
std::wstring decodeText(const char* text) {
  static const char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::wstring out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned c = *p;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed U+10FFFF,
    // so neither counts as a lead byte.
    if (c >= 0xC2 && c <= 0xF4) {
      int extra = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      // Keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, so
      // value goes 0x2, 0x82, 0x20AC.
      unsigned value = c & (0x7Fu >> (extra + 1));
      int i = 1;
      // The text's terminating zero is no continuation byte, so a sequence cut short ends the loop
      // before anything behind the text is read.
      for (; i <= extra && (p[i] & 0xC0) == 0x80; i++) value = (value << 6) | (p[i] & 0x3Fu);
      if (i > extra) {
        out.push_back(static_cast<wchar_t>(value));
        p += extra + 1;
        continue;
      }
    }
    // Reached when no full sequence starts here. Just this byte is consumed, so decoding resumes
    // at the next one; a lone 0xE9 becomes U+00E9.
    out.push_back(static_cast<wchar_t>(c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : c));
    p++;
  }
  return out;
}

}  // namespace

// ---- FileList -------------------------------------------------------------------------------

FileList::FileList(const char* mask) {
  if (mask) find(mask);
}

FileList::~FileList() { freeMem(); }

// Leaves an empty list with its cursor at the start, so it may be called repeatedly and next()
// then gives null.
int FileList::freeMem() {
  for (int i = 0; i < m_count; i++) delete[] m_names[i];
  delete[] m_names;
  m_names = nullptr;
  m_count = 0;
  m_cursor = 0;
  return 0;
}

int FileList::find(const char* mask) {
  // The old names go first, so a failed search leaves the list empty. For the same reason mask
  // must not point at a name of this very list.
  freeMem();
  if (!mask) return 0;
  const char* lastSeparator = nullptr;
  for (const char* p = mask; *p; p++) {
    if (*p == '/' || *p == '\\') lastSeparator = p;
  }
  // "a/b*.so" splits into the folder "a/" and the pattern "b*.so". Without a separator the current
  // directory is searched and the names are listed bare.
  std::string folder = lastSeparator ? std::string(mask, static_cast<size_t>(lastSeparator - mask + 1)) : "";
  const char* pattern = lastSeparator ? lastSeparator + 1 : mask;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  std::string directory = folder.empty() ? "." : folder;

  DIR* dir = opendir(directory.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // FNM_NOESCAPE makes a backslash an ordinary character. As FNM_PERIOD is not given, "*" also
    // matches names with a leading dot.
    if (fnmatch(pattern, name, FNM_NOESCAPE) != 0) continue;
    // Set before the dot entries are dropped, so "*" in an empty folder answers 1 with a count of
    // 0.
    found = true;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    names.emplace_back(name);
  }
  closedir(dir);
  if (!found) return 0;
  // readdir promises no order; sorting by byte value makes the result repeatable.
  std::sort(names.begin(), names.end());

  Table<char*> table(100);
  for (const std::string& name : names) {
    char* path = new char[folder.size() + name.size() + 1];
    std::memcpy(path, folder.data(), folder.size());
    std::memcpy(path + folder.size(), name.c_str(), name.size() + 1);
    table.append(path);
  }
  m_count = table.count();
  m_names = m_count > 0 ? new char*[m_count] : nullptr;
  // From here m_names holds the pointers that freeMem deletes, each with delete[] to match its new
  // char[].
  for (int i = 0; i < m_count; i++) m_names[i] = table[i];
  m_cursor = 0;
  return 1;
}

const char* FileList::get(int i) const {
  if (!m_names || i < 0 || i >= m_count) return nullptr;
  return m_names[i];
}

const char* FileList::next() {
  const char* name = get(m_cursor);
  // At the end the cursor stays put, so further calls keep giving null until find or freeMem
  // resets it.
  if (name) m_cursor++;
  return name;
}

// ---- The machine ----------------------------------------------------------------------------

int readComputerName(char* buffer, int& size) {
  // Zero-filled and passed one byte short, so the name is terminated even if gethostname cuts it
  // without a terminator.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) {
    std::ifstream file("/etc/hostname");
    std::string line;
    if (file && std::getline(file, line)) {
      // For a line of blanks the first erase gets npos as its count and empties it; in the second,
      // npos + 1 wraps to 0, which is valid on an empty string.
      line.erase(0, line.find_first_not_of(" \t\r"));
      line.erase(line.find_last_not_of(" \t\r") + 1);
      copyBounded(name, sizeof(name), line);
    } else {
      name[0] = 0;
    }
  }
  int length = static_cast<int>(std::strlen(name));
  // The terminator counts: a name of 4 characters needs a size of at least 5.
  if (length == 0 || !buffer || length + 1 > size) {
    size = 0;
    return -1;
  }
  for (int i = 0; i < length; i++) {
    char c = name[i];
    // Folds ASCII letters alone, whatever the locale.
    buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  buffer[length] = 0;
  size = length + 1;
  return 0;
}

int getTempFolder(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  std::string folder = "/tmp";
  for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(variable);
    struct stat st;
    // A variable that is unset, empty or names no directory passes the choice on to the next one.
    if (value && *value && stat(value, &st) == 0 && S_ISDIR(st.st_mode)) {
      folder = value;
      break;
    }
  }
  if (folder.back() != '/') folder.push_back('/');
  // "/tmp/" needs 6 bytes, so a size of 5 gives "/". With size 1 even that is cut, leaving an
  // empty text and a result of 0.
  if (folder.size() + 1 > static_cast<size_t>(size)) folder = "/";
  return copyBounded(buffer, size, folder);
}

int getProgramPath(char* buffer, int size) {
  // The result is 1 even when the path cannot be read; the buffer then holds an empty text.
  copyBounded(buffer, size, programPath());
  return 1;
}

int getProgramFolder(char* buffer, int size) {
  std::string path = programPath();
  size_t cut = path.find_last_of("/\\");
  copyBounded(buffer, size, cut == std::string::npos ? std::string() : path.substr(0, cut + 1));
  return 1;
}

const char* getCommandLine() {
  // Built once at the first call; the returned pointer stays valid because the string is static.
  static const std::string line = [] {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string joined;
    size_t start = 0;
    while (start < all.size()) {
      // Each argument in cmdline ends with a zero byte; a last one without it runs to the end of
      // the data.
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      std::string arg = all.substr(start, end - start);
      if (!joined.empty()) joined.push_back(' ');
      // Empty arguments are quoted too, or they would vanish: the arguments a, b c and an empty
      // one give a "b c" "".
      if (arg.empty() || arg.find_first_of(" \t") != std::string::npos) {
        joined += "\"" + arg + "\"";
      } else {
        joined += arg;
      }
      start = end + 1;
    }
    return joined;
  }();
  return line.c_str();
}

char* getOSVersionText(char* buffer) {
  utsname info;
  int major = 0, minor = 0;
  // Two leading numbers suffice: a release "6.8.0-45" gives 6 and 8, and the whole release is
  // still printed at the end.
  if (uname(&info) != 0 || std::sscanf(info.release, "%d.%d", &major, &minor) != 2) {
    safeSnprintf(buffer, 256, "Generic Linux");
  } else {
    safeSnprintf(buffer, 256, "Linux, version %i.%i, %s", major, minor, info.release);
  }
  return buffer;
}

const char* getOSVersionText() {
  static const std::string text = [] {
    char buffer[256];
    return std::string(getOSVersionText(buffer));
  }();
  return text.c_str();
}

namespace {

// The file's first line, empty when it cannot be read.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A whole decimal number, or false.
bool wholeNumber(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old value would look like a
  // failure. The end check refuses "12abc"; a sign is accepted, so "-1" passes.
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Empty parts are kept: n separators give n + 1 parts, and an empty text gives one empty part.
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool hasToken(const std::string& list, const char* token) {
  // Whole tokens are compared, so "cpuset" does not count as "cpu".
  for (const std::string& t : splitAt(list, ','))
    if (t == token) return true;
  return false;
}

// A mountinfo path with its octal escapes (\040 for a blank) undone.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The first digit goes up to 3 so that the value fits a byte: \377 is 255, and \040 is 0 * 64
    // + 4 * 8 + 0 = 32.
    const auto octal = [&](size_t at, char top) { return text[at] >= '0' && text[at] <= top; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Processors a quota of `quota` per `period` allows, rounded up; 0 for no quota.
long long quotaProcessors(long long quota, long long period) {
  // A v1 quota of -1 ends here as no quota. Otherwise 250000 per 100000 is 2 with a remainder, so
  // 3.
  if (quota <= 0 || period <= 0) return 0;
  return std::max(1LL, quota / period + (quota % period != 0 ? 1 : 0));
}

// The quota set in one cgroup folder; 0 when none.
long long folderQuota(const std::string& folder, bool v2) {
  long long quota = 0, period = 0;
  if (v2) {
    std::istringstream max(firstLine(folder + "/cpu.max"));
    std::string q, p;
    max >> q >> p;
    // The word "max" stands for no quota, and an unreadable number is treated likewise.
    if (q == "max" || !wholeNumber(q, quota)) return 0;
    if (p.empty()) period = 100000;
    else if (!wholeNumber(p, period)) return 0;
  } else if (!wholeNumber(firstLine(folder + "/cpu.cfs_quota_us"), quota) ||
             !wholeNumber(firstLine(folder + "/cpu.cfs_period_us"), period)) {
    return 0;
  }
  return quotaProcessors(quota, period);
}

// One cgroup mount from mountinfo, its escapes already undone.
struct CgroupMount {
  std::string root;   // the part of the hierarchy the mount shows
  std::string point;  // where
};

// The mounts of the cgroup v2 hierarchy (v2) or of the v1 hierarchy with the cpu controller.
std::vector<CgroupMount> cgroupMounts(const std::string& root, bool v2) {
  std::vector<CgroupMount> mounts;
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    const auto dash = std::find(f.begin(), f.end(), "-");
    // The number of optional fields before the "-" varies, so the type and the options are found
    // by their distance from it, while root and mount point have the fixed places 3 and 4.
    const size_t at = size_t(dash - f.begin());
    if (dash == f.end() || at < 5 || at + 3 > f.size()) continue;
    const std::string& type = f[at + 1];
    if (v2 ? type != "cgroup2" : (type != "cgroup" || !hasToken(f[at + 3], "cpu"))) continue;
    mounts.push_back({unescaped(f[3]), unescaped(f[4])});
  }
  return mounts;
}

// The lowest quota along the process's group of one hierarchy and the groups above it, within
// the mount that shows it; 0 when none.
long long hierarchyLimit(const std::string& root, bool v2, const std::string& group) {
  const std::vector<CgroupMount> mounts = cgroupMounts(root, v2);
  if (mounts.empty()) return 0;
  // The mount that shows the group, else (a namespaced view) the first, from its top.
  const CgroupMount* mount = &mounts.front();
  std::string below;
  for (const CgroupMount& m : mounts) {
    const std::string top = m.root == "/" ? std::string() : m.root;
    // The prefix must end at a path boundary, or a mount of "/docker/abc" would claim the group
    // "/docker/abcd". For the group "/docker/abc/sub", below becomes "/sub".
    if (group.compare(0, top.size(), top) == 0 && (group.size() == top.size() || group[top.size()] == '/')) {
      mount = &m;
      below = group.substr(top.size());
      break;
    }
  }
  const std::string top = root + mount->point;
  // A group of "/" makes below "/" as well; stripping the slash brings folder back to top, where
  // the climb ends.
  std::string folder = top + below;
  while (folder.size() > top.size() && folder.back() == '/') folder.pop_back();
  long long limit = 0;
  // Climbs from the group to the mount's top, both included, because a quota on a parent binds its
  // children too. "/sys/fs/cgroup/a/b" is followed by "/sys/fs/cgroup/a" and "/sys/fs/cgroup".
  for (;;) {
    if (const long long n = folderQuota(folder, v2); n > 0 && (limit == 0 || n < limit)) limit = n;
    if (folder.size() <= top.size()) break;
    const size_t slash = folder.rfind('/');
    // Never cuts below top, so the size test above is sure to end the loop.
    folder.erase(slash == std::string::npos || slash < top.size() ? top.size() : slash);
  }
  return limit;
}

}  // namespace

int cgroupProcessorLimit(const std::string& root) {
  long long limit = 0;
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    // hierarchy-id:controllers:path; the v2 hierarchy is "0::path".
    const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    // "4:cpu,cpuacct:/slot" gives the id "4", the controllers "cpu,cpuacct" and the group "/slot".
    // Later colons stay in the group.
    const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (group.empty() || group[0] != '/') continue;
    long long n = 0;
    if (id == "0" && controllers.empty())
      n = hierarchyLimit(root, true, group);
    else if (hasToken(controllers, "cpu"))
      n = hierarchyLimit(root, false, group);
    // Zero means no quota and must not win as the lowest value.
    if (n > 0 && (limit == 0 || n < limit)) limit = n;
  }
  return int(std::min<long long>(limit, INT_MAX));
}

int countUsableProcessors() {
  long n = 0;
  // Sets of growing size until one holds every processor the kernel knows.
  for (int size = 1024; n == 0 && size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    // EINVAL means the set is too small for the kernel's mask, so the loop doubles it. Any other
    // error sets size to the limit, which ends the loop.
    if (sched_getaffinity(0, bytes, set) == 0)
      n = CPU_COUNT_S(bytes, set);
    else if (errno != EINVAL)
      size = 1 << 20;
    CPU_FREE(set);
  }
  if (n <= 0) n = sysconf(_SC_NPROCESSORS_ONLN);
  // A quota can only lower the count, never raise it.
  if (const int quota = cgroupProcessorLimit(); quota > 0 && quota < n) n = quota;
  return int(std::clamp<long>(n, 1, INT_MAX));
}

int getConsoleSize(int& width, int& height) {
  winsize size{};
  // width and height are written only on success. A terminal that reports no columns counts as
  // none.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
  width = size.ws_col;
  height = size.ws_row;
  return 1;
}

int64_t getTotalVirtualMemoryMB() {
  uint64_t bytes = uint64_t(1) << 47;  // user address space of x86_64
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes) {
    bytes = limit.rlim_cur;
  }
  int64_t mb = static_cast<int64_t>(bytes >> 20);
  // Rounds up to a multiple of 4: 1021 becomes 1024, and 1024 stays.
  return (mb + 3) / 4 * 4;
}

int64_t getTotalPhysicalMemoryMB() {
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  int64_t mb = static_cast<int64_t>((static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)) >> 20);
  return (mb + 15) / 16 * 16;
}

void* hookAllocArray(size_t count, size_t size) {
  // Dividing avoids the overflow that count * size could cause; size 0 is excluded to avoid
  // dividing by zero.
  if (size != 0 && count > (SIZE_MAX - 4) / size) return nullptr;
  return std::malloc(count * size + 4);
}

void* hookAlloc(size_t size) {
  if (size > SIZE_MAX - 4) return nullptr;
  // A size of 0 still asks for 4 bytes. Blocks come from malloc, so hookFree can hand them to
  // free.
  return std::malloc(size + 4);
}

void hookFree(void* block) { std::free(block); }

// ---- UUIDs and error texts --------------------------------------------------------------------

std::wstring createUuidString() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse_lower(id, text);
  // The 37th character is the terminator and is left out. The others are ASCII, so widening them
  // one by one is exact.
  return std::wstring(text, text + 36);
}

std::wstring getSystemErrorText(unsigned code) {
  // strerror_r would make up a text for unknown codes, so strerrordesc_np, which gives null for
  // them, is asked first. Codes above INT_MAX are refused before the cast could turn them
  // negative.
  if (code > static_cast<unsigned>(INT_MAX) || !strerrordesc_np(static_cast<int>(code))) return {};
  char buffer[512];
  // This is the GNU form, which may return a fixed string and leave buffer unused, so the returned
  // pointer is what counts.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
  return decodeText(text ? text : "");
}

std::wstring getLastErrorText() {
  // errno is saved first, before another call can change it.
  int code = errno;
  return getSystemErrorText(static_cast<unsigned>(code));
}

}  // namespace NUtils
