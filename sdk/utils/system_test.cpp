/*
 * Exercises the system helpers against the real machine where the answer can be checked by shape,
 * and against files made in scratch folders where exact results are wanted. The quota reader gets
 * a scratch folder as its root, so whole cgroup layouts can be tried without touching the system's
 * own. Buffers with marker characters show that cut texts do not run past the size given. Some
 * checks depend on the environment, such as the test binary's name, an existing /var/tmp and
 * English error texts.
 */
#include "sdk/utils/system.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sdk/utils/testing/scratch_folder.h"

namespace NUtils {
namespace {

// Gives each test its own folder. scratch must stay declared before dir, since members are
// initialised in that order and dir takes its path from scratch.
class FileListTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with an empty path, where the masks
  // would point at the root folder.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  testing::ScratchFolder scratch;
  std::string dir = scratch.path();
};

TEST_F(FileListTest, ListsMatchesInNameOrderWithTheirFolder) {
  // Created with b before a, so the order checks don't merely repeat the order of creation.
  // "..x.so" begins like ".." but is a name of its own and must be kept.
  for (const char* name : {"nyra_b.so", "nyra_a.so", "other.so", "nyra_c.txt", ".hidden.so", "..x.so"}) touch(name);
  FileList list((dir + "/nyra_*.so").c_str());
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(std::string(list.get(0)), dir + "/nyra_a.so");
  EXPECT_EQ(std::string(list.get(1)), dir + "/nyra_b.so");
  EXPECT_EQ(list.get(2), nullptr);
  EXPECT_EQ(list.get(-1), nullptr);
  EXPECT_EQ(std::string(list.next()), dir + "/nyra_a.so");
  EXPECT_EQ(std::string(list.next()), dir + "/nyra_b.so");
  EXPECT_EQ(list.next(), nullptr);

  // Dot-names other than "." and ".." are listed.
  EXPECT_EQ(list.find((dir + "/*.so").c_str()), 1);
  std::vector<std::string> names;
  while (const char* n = list.next()) names.emplace_back(n + dir.size() + 1);
  // Byte order puts "." before letters, so "..x.so" comes ahead of ".hidden.so".
  EXPECT_EQ(names, (std::vector<std::string>{"..x.so", ".hidden.so", "nyra_a.so", "nyra_b.so", "other.so"}));

  // A backslash ends the folder part as well, yet the listed paths carry "/".
  EXPECT_EQ(list.find((dir + "\\nyra_?.so").c_str()), 1);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(std::string(list.get(1)), dir + "/nyra_b.so");

  // The two names of the previous search must be gone after one that finds nothing.
  EXPECT_EQ(list.find((dir + "/none*").c_str()), 0);
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.find((dir + "/missing/*").c_str()), 0);
  EXPECT_EQ(list.freeMem(), 0);
  EXPECT_EQ(list.next(), nullptr);
}

TEST_F(FileListTest, AFolderWithOnlyItsDotEntriesIsFoundButEmpty) {
  FileList list;
  // "*" matches "." and "..", which makes the search succeed although neither is listed.
  EXPECT_EQ(list.find((dir + "/*").c_str()), 1);
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.get(0), nullptr);
}

TEST(Machine, ComputerNameIsLowerCaseAndBounded) {
  char name[256];
  int size = sizeof(name);
  ASSERT_EQ(readComputerName(name, size), 0);
  // On return size counts the terminator, hence the + 1.
  EXPECT_EQ(size, static_cast<int>(std::strlen(name)) + 1);
  for (char* p = name; *p; p++) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << name;

  // Any name needs at least 2 bytes, so a stated size of 1 must fail. The second character lies
  // beyond that size and shows whether it was respected.
  char small[2] = {'#', '#'};
  int smallSize = 1;
  EXPECT_EQ(readComputerName(small, smallSize), -1);
  EXPECT_EQ(smallSize, 0);
  EXPECT_EQ(small[1], '#');
}

TEST(Machine, FoldersAndProgramFacts) {
  char buffer[512];
  int n = getTempFolder(buffer, sizeof(buffer));
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
  EXPECT_EQ(buffer[n - 1], '/');
  char tiny[4] = {'#', '#', '#', '#'};
  // TMPDIR names no folder and must be skipped in favour of TMP. "/var/tmp/" takes 10 bytes, too
  // many for the 3 offered, so "/" comes back with length 1.
  setenv("TMPDIR", "/no/such/folder", 1);
  setenv("TMP", "/var/tmp", 1);
  EXPECT_EQ(getTempFolder(tiny, 3), 1);
  EXPECT_STREQ(tiny, "/");
  EXPECT_EQ(getTempFolder(buffer, sizeof(buffer)), 9);
  EXPECT_STREQ(buffer, "/var/tmp/");
  // All three must go for the "/tmp/" default to apply. This changes the environment of the whole
  // test process.
  unsetenv("TMPDIR");
  unsetenv("TMP");
  unsetenv("TEMP");
  // The comma operator makes the call first and then passes the filled buffer to the comparison.
  EXPECT_STREQ((getTempFolder(buffer, sizeof(buffer)), buffer), "/tmp/");

  char path[4096], folder[4096];
  EXPECT_EQ(getProgramPath(path, sizeof(path)), 1);
  EXPECT_EQ(getProgramFolder(folder, sizeof(folder)), 1);
  // The folder must be a prefix of the path; rfind from position 0 can match only at the start.
  EXPECT_EQ(std::string(path).rfind(folder, 0), 0u);
  EXPECT_NE(std::strstr(path, "sdk_utils_test"), nullptr);
  EXPECT_NE(std::strstr(getCommandLine(), "sdk_utils_test"), nullptr);
  char cut[5] = {'#', '#', '#', '#', '#'};
  // Of the 5 bytes, 4 are offered: 3 characters and the terminator fit, and the last marker must
  // survive.
  getProgramPath(cut, 4);
  EXPECT_EQ(std::strlen(cut), 3u);
  EXPECT_EQ(cut[4], '#');

  char version[256];
  EXPECT_EQ(std::strncmp(getOSVersionText(version), "Linux, version ", 15), 0) << version;
  EXPECT_STREQ(getOSVersionText(), version);
  // Compares pointers, not texts: both calls must return the same stored string.
  EXPECT_EQ(getOSVersionText(), getOSVersionText());

  // Either outcome is accepted, as it depends on whether the tests run on a terminal.
  int width = -1, height = -1;
  if (getConsoleSize(width, height) == 1) {
    EXPECT_GT(width, 0);
  } else {
    EXPECT_EQ(width, -1);  // no terminal: nothing is written
  }

  EXPECT_GT(getTotalPhysicalMemoryMB(), 0);
  EXPECT_EQ(getTotalPhysicalMemoryMB() % 16, 0);
  EXPECT_GT(getTotalVirtualMemoryMB(), 0);
  EXPECT_EQ(getTotalVirtualMemoryMB() % 4, 0);

  void* block = hookAllocArray(10, 8);
  ASSERT_NE(block, nullptr);
  // 10 * 8 bytes plus the 4 of slack: the whole block must be writable.
  std::memset(block, 0, 84);
  hookFree(block);
  // SIZE_MAX / 2 times 4 does not fit size_t, so the request must be refused rather than wrap to a
  // small block.
  EXPECT_EQ(hookAllocArray(SIZE_MAX / 2, 4), nullptr);
  hookFree(hookAlloc(0));
}

TEST(Uuid, FreshLowerCaseValuesWithHyphens) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 100; i++) {
    std::wstring id = createUuidString();
    ASSERT_EQ(id.size(), 36u);
    for (size_t k = 0; k < id.size(); k++) {
      // Groups of 8, 4, 4, 4 and 12 put the hyphens at 8, 8 + 5 = 13, 18 and 23.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], L'-');
      } else {
        EXPECT_TRUE((id[k] >= L'0' && id[k] <= L'9') || (id[k] >= L'a' && id[k] <= L'f'));
      }
    }
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 100 means that no value came twice.
  EXPECT_EQ(seen.size(), 100u);
}

// The cgroup quota reader over folders laid out as a system's: /proc/self/cgroup, its mountinfo
// and the cgroup files of the mounts they name.
TEST(Processors, TheCgroupQuotaBoundsTheCount) {
  // "shared:4" is an optional field and shifts the "-", which the cpuset line below lacks; both
  // shapes must be parsed.
  const std::string v2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
  const std::string v1Mount =
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "38 36 0:34 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
  // A tmpfs at the top, v1 mounts below it and v2 under "unified". The tmpfs line must not be
  // taken for a cgroup mount.
  const std::string hybrid = "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n" + v1Mount +
                             "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  using Files = std::vector<std::pair<std::string, std::string>>;
  // One layout: files are given relative to the scratch root, and processors is the expected
  // limit, 0 for none. For "v1 and v2: the lower", 600000 / 100000 is 6 and 350000 / 100000 rounds
  // up to 4, so 4 is expected. In the container case the group shrinks to "/sub", whose 150000
  // rounds up to 2 and beats the 5 at the mount's top.
  struct Case {
    const char* what;
    Files files;
    int processors;
  } cases[] = {
      {"v2: the group's quota, rounded up",
       {{"proc/self/cgroup", "0::/batch/job7\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/batch/job7/cpu.max", "250000 100000\n"}},
       3},
      {"v2: a lower quota above the group",
       {{"proc/self/cgroup", "0::/batch/job7\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/batch/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/batch/job7/cpu.max", "max 100000\n"}},
       2},
      {"v2: less than one processor", {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", v2Mount},
                                       {"sys/fs/cgroup/a/cpu.max", "20000 100000\n"}}, 1},
      {"v2: the period left out", {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", v2Mount},
                                   {"sys/fs/cgroup/a/cpu.max", "300000\n"}}, 3},
      {"v2: no quota", {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", v2Mount},
                        {"sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, 0},
      {"v1 beside v2 (hybrid)",
       {{"proc/self/cgroup", "5:cpuset:/\n4:cpu,cpuacct:/slot\n0::/\n"},
        {"proc/self/mountinfo", hybrid},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_quota_us", "400000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1: no quota",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/slot\n"},
        {"proc/self/mountinfo", v1Mount},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 and v2: the lower",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/slot\n0::/slot\n"},
        {"proc/self/mountinfo", hybrid},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_quota_us", "600000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/slot/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/unified/slot/cpu.max", "350000 100000\n"}},
       4},
      {"a hierarchy without the cpu controller says nothing",
       {{"proc/self/cgroup", "3:cpuset:/slot\n"},
        {"proc/self/mountinfo", v1Mount},
        {"sys/fs/cgroup/cpuset/slot/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/slot/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a container's mount shows the hierarchy from its group",
       {{"proc/self/cgroup", "0::/docker/abc/sub\n"},
        {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/cpu.max", "500000 100000\n"},
        {"sys/fs/cgroup/sub/cpu.max", "150000 100000\n"}},
       2},
      {"a group outside the mount's part: the mount's top",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"a mount point with a blank",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo", "30 25 0:26 / /cg\\040root rw - cgroup2 cgroup2 rw\n"},
        {"cg root/a/cpu.max", "200000 100000\n"}},
       2},
      {"unreadable quotas say nothing",
       {{"proc/self/cgroup", "0::/a/b/c\n4:cpu,cpuacct:/a\n"},
        {"proc/self/mountinfo", "garbage\n30 25 0:26 / /v2 rw - cgroup2 cgroup2 rw\n" + v1Mount},
        {"v2/a/cpu.max", "lots 100000\n"},
        {"v2/a/b/cpu.max", "100000 0\n"},
        {"v2/a/b/c/cpu.max", "100000 -5\n"},
        {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "12abc\n"},
        {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no mount of the hierarchy", {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", ""}}, 0},
      {"no cgroup file", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case, so files of one layout cannot show up in the next.
    testing::ScratchFolder root;
    ASSERT_FALSE(root.path().empty());
    for (const auto& [name, text] : c.files) {
      const std::string path = root.path() + "/" + name;
      // An ofstream creates no folders, so the parents must exist first.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on file before the
      // reader opens it.
      std::ofstream(path) << text;
    }
    EXPECT_EQ(cgroupProcessorLimit(root.path()), c.processors);
  }
  // This system's count: its affinity, within what its quota allows.
  cpu_set_t set;
  // A plain cpu_set_t has a fixed size; on a kernel with a larger mask this call fails and the
  // test stops here.
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  const int quota = cgroupProcessorLimit();
  // Repeats the rule independently: the affinity count, lowered by a quota if one is set. Neither
  // may change between the calls.
  EXPECT_EQ(countUsableProcessors(), quota > 0 ? std::min(quota, CPU_COUNT(&set)) : CPU_COUNT(&set));
}

TEST(SystemErrorText, KnownAndUnknownCodes) {
  EXPECT_EQ(getSystemErrorText(0), L"Success");
  EXPECT_EQ(getSystemErrorText(ENOENT), L"No such file or directory");
  EXPECT_EQ(getSystemErrorText(987654), L"");
  // Above INT_MAX, so it takes the range check, while 987654 fits an int and is refused for having
  // no text.
  EXPECT_EQ(getSystemErrorText(0xFFFFFFFFu), L"");
  // Set directly before the call, because calls in between could overwrite errno.
  errno = EACCES;
  EXPECT_EQ(getLastErrorText(), L"Permission denied");
}

}  // namespace
}  // namespace NUtils
