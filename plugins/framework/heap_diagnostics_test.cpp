/*
 * Checks the failure report of the heap diagnostics twice: once by calling the throwing function
 * directly, and once through a loaded library whose own allocation fails. A debug sink gathers the
 * trace lines in a local vector, while the exception's text is compared by its fixed parts, as the
 * heap figures vary from run to run.
 */
#include "plugins/framework/heap_diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/utils/debug.h"
#include "tests/plugins/heap_plugin.h"

#if defined(__SANITIZE_ADDRESS__)
// Impossible requests must fail with null, as they do without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// 2^62 bytes is more than a process can map, yet leaves room for an allocator to add its header
// without wrapping round.
constexpr std::size_t kImpossible = std::size_t(1) << 62;

TEST(HeapDiagnosticsTest, AFailedAllocationTracesTheHeapAndThrowsItsDescription) {
  std::vector<std::string> lines;
  NUtils::setDebugSink([&](std::string_view text) { lines.emplace_back(text); });
  std::string text;
  try {
    NUtils::throwHeapAllocationFailure(kImpossible);
  } catch (const std::bad_alloc& failure) {
    text = failure.what();
  }
  // The sink refers to the local vector, so it is removed before any ASSERT can leave the test.
  NUtils::setDebugSink(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[operator new] failed (size is " + std::to_string(kImpossible) + ")\n");
  EXPECT_EQ(lines[1], "[getFreeHeapMemory] Getting free heap memory.\n");
  EXPECT_EQ(lines[2], "[getFreeHeapMemory] heapstatus=-5\n");
  EXPECT_EQ(lines[3].rfind("[getFreeHeapMemory] Number of blocks visited: ", 0), 0u);
  std::string prefix = "Memory allocation failure; " + std::to_string(kImpossible) + " bytes requested; ";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find(" bytes already in heap; "), std::string::npos);
  // The closing phrase is 23 characters long, its leading space included.
  EXPECT_EQ(text.substr(text.size() - 23), " bytes free heap space.");
}

TEST(HeapDiagnosticsTest, ALibraryBuiltWithItUsesItsOwnOperatorNew) {
  NyraTest::HeapPlugin library;
  ASSERT_NE(library.test, nullptr) << library.error;
  std::vector<std::string> lines;
  NUtils::setDebugSink([&](std::string_view text) { lines.emplace_back(text); });
  EXPECT_EQ(library.test->tryAllocate(0), "");
  EXPECT_EQ(library.test->tryAllocate(64), "");
  NUtils::setDebugSink(nullptr);
  EXPECT_TRUE(lines.empty()) << "a successful allocation traces nothing";
  std::string text = library.test->tryAllocate(kImpossible);
  EXPECT_EQ(text.rfind("Memory allocation failure; " + std::to_string(kImpossible) + " bytes requested; ", 0), 0u)
      << text;
}

}  // namespace
