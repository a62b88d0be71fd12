// The render threads' fault hook: a fatal signal (a segmentation fault, a bus error, an arithmetic
// or illegal-instruction fault) in a thread that installed it writes the process's one dump, a
// backtrace, into the temporary folder, prints what happened and ends the process by the signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NUtils {

// Marks the calling thread as a render thread and installs the process's handlers once. The dump
// file's name is taken from the temporary folder (TMPDIR, else /tmp) the first time. A fault in a
// thread that is not marked goes to the handler that was in place before.
void installFaultHook();
// The calling thread is no render thread any more (a pool thread that goes on to other work).
void removeFaultHook();

// The dump file of this process: the temporary folder followed by "Nyra.dmp".
std::string faultDumpPath();

// The fault code printed for a signal, in the system's fault numbering ("Unhandled exception %x"):
// c0000005 for an access violation (SIGSEGV, SIGBUS), c0000094 for an integer division by zero,
// c000008e for another arithmetic fault, c000001d for an illegal instruction; 0 for other signals.
uint32_t faultCodeOfSignal(int signal, int code);

// What the handler prints of a fault before its code, in at most size - 1 characters (always
// terminated; async-signal-safe): "Render thread fault: SIGSEGV (signal 11, segmentation fault) at
// address 0xd8\n". Answers the length written.
size_t describeFault(char* out, size_t size, int signal, int code, uintptr_t address);

}  // namespace NUtils
