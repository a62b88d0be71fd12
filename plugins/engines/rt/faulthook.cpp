#include "plugins/engines/rt/faulthook.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <time.h>

namespace NUtils {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackBytes = 64 * 1024;
// How long a faulting thread waits for the dump another one is writing.
constexpr int kDumpWaitMs = 5000;

std::atomic<int> crashDumpWritten{0};
std::atomic<int> crashDumpDone{0};
std::once_flag installed;
char dumpPath[4096] = {};
struct sigaction previous[kSignalCount];

thread_local bool renderThread = false;

// A thread's own stack for the handler, so that a thread whose stack overflowed is still handled.
// The stack that was in place before (the sanitizers give each thread one) is put back when the
// thread ends, before the memory goes: the system must never be left with freed memory as a
// thread's signal stack, nor a sanitizer with one it did not make to unmap.
class AltStack {
public:
  bool installed() const { return m_memory != nullptr; }
  void install() {
    m_memory.reset(new (std::nothrow) char[kAltStackBytes]);
    if (!m_memory) return;
    stack_t stack{};
    stack.ss_sp = m_memory.get();
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, &m_previous) != 0) m_memory.reset();
  }
  ~AltStack() {
    if (!m_memory) return;
    // Put back only while it is still this one (the thread may have set another since).
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_memory.get()) ::sigaltstack(&m_previous, nullptr);
  }

private:
  std::unique_ptr<char[]> m_memory;
  stack_t m_previous{};
};
thread_local AltStack altStack;

// Async-signal-safe output.
void put(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// v in hexadecimal without a prefix, lower case.
void hex(char* out, uint64_t v) {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v && n < 16);
  for (int i = 0; i < n; i++) out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

void decimal(char* out, int64_t v) {
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  uint64_t u = negative ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  int k = 0;
  if (negative) out[k++] = '-';
  for (int i = 0; i < n; i++) out[k++] = digits[n - 1 - i];
  out[k] = '\0';
}

void sleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0) {
  }
}

void writeDump(int signal, const siginfo_t* info) {
  put(1, "Writing crash dump to \"");
  put(1, dumpPath);
  put(1, "\"\n");
  const int fd = ::open(dumpPath, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  char number[32];
  if (fd < 0) {
    decimal(number, errno);
    put(2, "The crash dump could not be written to \"");
    put(2, dumpPath);
    put(2, "\" (error ");
    put(2, number);
    put(2, ")\n");
    return;
  }
  put(fd, "Nyra crash dump\nprocess ");
  decimal(number, ::getpid());
  put(fd, number);
  put(fd, "\nsignal ");
  decimal(number, signal);
  put(fd, number);
  put(fd, "\ncode ");
  decimal(number, info ? info->si_code : 0);
  put(fd, number);
  put(fd, "\naddress 0x");
  hex(number, info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
  put(fd, number);
  put(fd, "\nbacktrace\n");
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
  ::close(fd);
}

void chain(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < kSignalCount; i++) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& old = previous[i];
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
      old.sa_sigaction(signal, info, context);
      return;
    }
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
      old.sa_handler(signal);
      return;
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
  if (!renderThread) {
    chain(signal, info, context);
    return;
  }
  if (crashDumpWritten.exchange(1) == 0) {
    writeDump(signal, info);
    crashDumpDone.store(1);
  } else {
    for (int waited = 0; !crashDumpDone.load() && waited < kDumpWaitMs; waited += 10) sleepMs(10);
  }
  const int errorKept = errno;
  char what[256];
  describeFault(what, sizeof what, signal, info ? info->si_code : 0,
                info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  put(1, what);
  errno = errorKept;
  char code[20];
  hex(code, faultCodeOfSignal(signal, info ? info->si_code : 0));
  put(1, "Unhandled exception ");
  put(1, code);
  put(1, "\n");
  // The process ends by the signal: it is delivered again, with the default action, on return.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installHandlers() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  const size_t length = std::strlen(folder);
  const bool separator = folder[length - 1] == '/';
  std::string path = std::string(folder) + (separator ? "" : "/") + "Nyra.dmp";
  if (path.size() >= sizeof(dumpPath)) path = "/tmp/Nyra.dmp";
  std::memcpy(dumpPath, path.c_str(), path.size() + 1);
  // The first backtrace loads what it needs; in the handler it must not.
  void* frames[2];
  ::backtrace(frames, 2);
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; i++) ::sigaction(kSignals[i], &action, &previous[i]);
}

}  // namespace

uint32_t faultCodeOfSignal(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;
    case SIGFPE:
      return code == FPE_INTDIV ? 0xC0000094u : 0xC000008Eu;
    case SIGILL:
      return 0xC000001Du;
    default:
      return 0;
  }
}

size_t describeFault(char* out, size_t size, int signal, int code, uintptr_t address) {
  if (size == 0) return 0;
  const char* name = nullptr;
  const char* what = nullptr;
  switch (signal) {
    case SIGSEGV:
      name = "SIGSEGV", what = "segmentation fault";
      break;
    case SIGBUS:
      name = "SIGBUS", what = "bus error";
      break;
    case SIGFPE:
      name = "SIGFPE", what = code == FPE_INTDIV ? "integer division by zero" : "arithmetic fault";
      break;
    case SIGILL:
      name = "SIGILL", what = "illegal instruction";
      break;
    default:
      break;
  }
  size_t n = 0;
  const auto add = [&](const char* text) {
    for (; *text && n + 1 < size; text++) out[n++] = *text;
  };
  char number[24];
  decimal(number, signal);
  add("Render thread fault: ");
  if (name) {
    add(name);
    add(" (signal ");
    add(number);
    add(", ");
    add(what);
    add(")");
  } else {
    add("signal ");
    add(number);
  }
  add(" at address 0x");
  hex(number, uint64_t(address));
  add(number);
  add("\n");
  out[n] = '\0';
  return n;
}

std::string faultDumpPath() {
  std::call_once(installed, installHandlers);
  return dumpPath;
}

void installFaultHook() {
  std::call_once(installed, installHandlers);
  if (!altStack.installed()) altStack.install();
  renderThread = true;
}

void removeFaultHook() { renderThread = false; }

}  // namespace NUtils
