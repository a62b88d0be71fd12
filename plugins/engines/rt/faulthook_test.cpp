// The render threads' fault hook, in child processes of their own (the hook is installed once
// per process): two render threads that fault at once write one dump with a backtrace and the
// process dies by the signal; a thread without the hook keeps the handler that was there before.
#include "plugins/engines/rt/faulthook.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace NUtils;

namespace {

struct Child {
  int status = 0;
  std::string out;
};

// Runs this program's test RTFaultHookChild.<name> in a fresh process with TMPDIR set to folder;
// its standard output comes back.
Child runChild(const char* name, const std::string& folder) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("NYRA_RT_FAULT_CHILD", "1", 1);
    const std::string filter = std::string("--gtest_filter=RTFaultHookChild.") + name;
    ::execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  Child child;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) child.out.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  ::waitpid(pid, &child.status, 0);
  return child;
}

bool inChild() { return std::getenv("NYRA_RT_FAULT_CHILD") != nullptr; }

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("nyra-fault-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// A real access violation: the undefined-behaviour sanitizer's null check would stop it first (kept
// out of its callers, whose code is checked, by noinline). The pointer itself is volatile: a store
// through a known null pointer lets the optimiser drop the call as unreachable.
__attribute__((noinline, no_sanitize("null"))) void fault() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

TEST(RTFaultHookChild, TwoThreadsFault) {
  if (!inChild()) GTEST_SKIP() << "runs in a child process of RTFaultHook";
  std::atomic<int> ready{0};
  auto thread = [&] {
    installFaultHook();
    ready++;
    while (ready.load() < 2) {
    }
    fault();
  };
  std::thread a(thread), b(thread);
  a.join();
  b.join();
}

TEST(RTFaultHookChild, UnhookedThreadFaults) {
  if (!inChild()) GTEST_SKIP() << "runs in a child process of RTFaultHook";
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char text[] = "previous handler\n";
    (void)!::write(1, text, sizeof text - 1);
    ::_exit(3);
  };
  ::sigaction(SIGFPE, &action, nullptr);
  std::thread([] { installFaultHook(); }).join();
  ::raise(SIGFPE);
}

TEST(RTFaultHookChild, DumpPath) {
  if (!inChild()) GTEST_SKIP() << "runs in a child process of RTFaultHook";
  const std::string path = "path=" + faultDumpPath() + "\n";
  (void)!::write(1, path.c_str(), path.size());
}

TEST(RTFaultHook, TwoFaultingRenderThreadsWriteOneDumpAndTheProcessDiesByTheSignal) {
  Folder folder;
  const Child child = runChild("TwoThreadsFault", folder.path.string() + "/");
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.out;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  const std::string dump = (folder.path / "Nyra.dmp").string();
  EXPECT_EQ(occurrences(child.out, "Writing crash dump to \""), 1) << child.out;
  EXPECT_EQ(occurrences(child.out, "Writing crash dump to \"" + dump + "\"\n"), 1) << child.out;
  EXPECT_GE(occurrences(child.out, "Unhandled exception c0000005\n"), 1) << child.out;
  // Each faulting thread says what happened, before the fault's code.
  EXPECT_EQ(occurrences(child.out, "Render thread fault: SIGSEGV (signal 11, segmentation fault) at address 0x0\n"),
            occurrences(child.out, "Unhandled exception c0000005\n"))
      << child.out;
  EXPECT_LT(child.out.find("Render thread fault: "), child.out.find("Unhandled exception"));
  std::ifstream file(dump);
  ASSERT_TRUE(file) << dump;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(occurrences(text.str(), "Nyra crash dump\n"), 1);
  EXPECT_NE(text.str().find("signal 11\n"), std::string::npos);
  // The backtrace has frames after its heading.
  const size_t heading = text.str().find("backtrace\n");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_GE(occurrences(text.str().substr(heading), "\n"), 3);
}

TEST(RTFaultHook, AThreadWithoutTheHookKeepsThePreviousHandler) {
  Folder folder;
  const Child child = runChild("UnhookedThreadFaults", folder.path.string());
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 3);
  EXPECT_NE(child.out.find("previous handler\n"), std::string::npos);
  EXPECT_EQ(occurrences(child.out, "Writing crash dump"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "Nyra.dmp"));
}

TEST(RTFaultHook, FaultCodesAndTheDumpPath) {
  EXPECT_EQ(faultCodeOfSignal(SIGSEGV, 0), 0xC0000005u);
  EXPECT_EQ(faultCodeOfSignal(SIGBUS, 0), 0xC0000005u);
  EXPECT_EQ(faultCodeOfSignal(SIGFPE, FPE_INTDIV), 0xC0000094u);
  EXPECT_EQ(faultCodeOfSignal(SIGFPE, FPE_FLTINV), 0xC000008Eu);
  EXPECT_EQ(faultCodeOfSignal(SIGILL, 0), 0xC000001Du);
  EXPECT_EQ(faultCodeOfSignal(SIGTERM, 0), 0u);
  struct {
    int signal, code;
    uintptr_t address;
    const char* text;
  } const faults[] = {
      {SIGSEGV, SEGV_MAPERR, 0xd8, "Render thread fault: SIGSEGV (signal 11, segmentation fault) at address 0xd8\n"},
      {SIGBUS, 0, 0x7f0012345678, "Render thread fault: SIGBUS (signal 7, bus error) at address 0x7f0012345678\n"},
      {SIGFPE, FPE_INTDIV, 0x401000,
       "Render thread fault: SIGFPE (signal 8, integer division by zero) at address 0x401000\n"},
      {SIGFPE, FPE_FLTINV, 0x10, "Render thread fault: SIGFPE (signal 8, arithmetic fault) at address 0x10\n"},
      {SIGILL, 0, 0xabc, "Render thread fault: SIGILL (signal 4, illegal instruction) at address 0xabc\n"},
      {SIGTERM, 0, 0, "Render thread fault: signal 15 at address 0x0\n"},
  };
  for (const auto& f : faults) {
    char text[256];
    EXPECT_EQ(describeFault(text, sizeof text, f.signal, f.code, f.address), std::strlen(f.text));
    EXPECT_STREQ(text, f.text);
  }
  // A short buffer is cut and stays terminated.
  char shortText[8];
  EXPECT_EQ(describeFault(shortText, sizeof shortText, SIGSEGV, 0, 0), 7u);
  EXPECT_STREQ(shortText, "Render ");
  Folder folder;
  const Child child = runChild("DumpPath", folder.path.string());
  EXPECT_NE(child.out.find("path=" + folder.path.string() + "/Nyra.dmp\n"), std::string::npos) << child.out;
}
