// Files, the running program, the machine, UUIDs and system error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NUtils {

// The full paths of the directory entries that match a wildcard path ("folder/*.so"), in name
// order. The folder part ends at the last "/" or "\" (listed paths join it with "/"); the name part
// may hold "*", "?" and "[...]" and is matched case-sensitively. The entries "." and ".." are never
// listed.
class FileList {
 public:
  explicit FileList(const char* mask = nullptr);
  ~FileList();
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // Replaces the list by the matches of mask; 1 when the search found any entry (even only "."
  // and ".."), else 0.
  int find(const char* mask);
  // Name i, or null when i is out of range.
  const char* get(int i) const;
  // The name at the cursor, advancing it; null at the end.
  const char* next();
  int count() const { return m_count; }
  bool isEmpty() const { return m_count == 0; }
  int freeMem();

 private:
  char** m_names = nullptr;
  int m_count = 0;
  int m_cursor = 0;
};

// The machine's name, lower-cased, terminated. size holds the buffer's bytes on entry and the
// bytes used with the terminator on return. Answers 0, or -1 with size 0 when the name is not
// known or does not fit.
int readComputerName(char* buffer, int& size);

// The folder for temporary files, ending in "/": the first of $TMPDIR, $TMP and $TEMP that names a
// folder, else "/tmp/". When that does not fit the buffer, "/" (cut to size - 1). Returns the
// text's length.
int getTempFolder(char* buffer, int size);
// The running program's folder (with its final "/") and its file path, cut to the buffer; 1.
int getProgramFolder(char* buffer, int size);
int getProgramPath(char* buffer, int size);
// The process's command line, its arguments separated by blanks (quoted when they hold blanks).
const char* getCommandLine();

// "Linux, version <major>.<minor>, <kernel release>", or "Generic Linux" when the kernel cannot be
// asked; buffer holds 256 bytes. The second form computes the text once and returns it.
char* getOSVersionText(char* buffer);
const char* getOSVersionText();

// The processors the process may run on: those of its affinity mask, no more than its cgroups'
// cpu quota allows; at least 1. Asks the system at each call.
int countUsableProcessors();
// The processors the cpu quota of the process's cgroups allows, rounded up: the lowest quota of
// its cgroup and the groups above it, cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us over
// cpu.cfs_period_us) alike; 0 when none is set. root goes before every path read: empty for this
// system, or a folder that holds a copy of proc/self/cgroup, proc/self/mountinfo and the mounts
// they name.
int cgroupProcessorLimit(const std::string& root = std::string());

// The size of the terminal on the standard output: 1, or 0 when there is none.
int getConsoleSize(int& width, int& height);

// The process's virtual address space (its address-space limit, else the 128 TiB of user space)
// in MiB rounded up to a multiple of 4, and the physical memory in MiB rounded up to a multiple
// of 16.
int64_t getTotalVirtualMemoryMB();
int64_t getTotalPhysicalMemoryMB();

// Allocation hooks for libraries that take them: 4 bytes of slack behind every block.
void* hookAllocArray(size_t count, size_t size);
void* hookAlloc(size_t size);
void hookFree(void* block);

// A new random UUID: 36 lower-case hexadecimal characters in groups of 8, 4, 4, 4, 12.
std::wstring createUuidString();
// The system's text for an error number (errno); empty when the system has none.
std::wstring getSystemErrorText(unsigned code);
// getSystemErrorText of the calling thread's errno.
std::wstring getLastErrorText();

}  // namespace NUtils
