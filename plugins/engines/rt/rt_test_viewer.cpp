// A viewer process for the tests.
//   rt_test_viewer tables
//     prints a hash of the quasi-random tables built in this process;
//   rt_test_viewer view <suffix> <width> <height> <clear>
//     opens the client table, its lock and the ready event of a shared link, waits for the event,
//     reads the first slot in use from its buffer file (whose grid must fit a width x height image)
//     and prints it; with clear 1 it marks the table cleared.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/engines/rt/quasirandom.h"
#include "plugins/engines/rt/viewerlink.h"

using namespace NUtils;

namespace {

uint64_t fnv(const uint16_t* data, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) {
    h = (h ^ (data[i] & 0xFF)) * 1099511628211ull;
    h = (h ^ (data[i] >> 8)) * 1099511628211ull;
  }
  return h;
}

int fail(int code, const char* what) {
  std::fprintf(stderr, "rt_test_viewer: %s\n", what);
  return code;
}

int view(const std::string& suffix, int width, int height, bool clear) {
  SharedMemory table;
  NamedSemaphore lock;
  NamedEvent ready;
  if (!table.open(kClientTableName + suffix, sizeof(RTClientTable))) return fail(2, "cannot open the client table");
  if (!lock.open(kBufferLockName + suffix)) return fail(2, "cannot open the lock");
  if (!ready.open(kReadyEventName + suffix)) return fail(2, "cannot open the ready event");
  if (!ready.wait(10000)) return fail(4, "no ready signal");
  if (!lock.wait(10000)) return fail(4, "cannot take the lock");
  auto* index = static_cast<RTClientTable*>(table.view());
  int code = 0;
  int slot = -1;
  for (int s = 0; s < kBundleSlots && slot < 0; s++) {
    if (index->slotFlags[s] & kSlotInUse) slot = s;
  }
  if (slot < 0) {
    code = fail(5, "no slot in use");
  } else {
    const bool tile = (index->slotFlags[slot] & kSlotTileMode) != 0;
    const int gw = tile ? tileCount(width) : width, gh = tile ? tileCount(height) : height;
    IPCSubSamplesBuffer buffer(slot, nullptr, suffix);
    if (!buffer.attachExisting(gw, gh)) {
      code = fail(3, "the slot buffer does not fit the image");
    } else {
      const SubSamplesHeader& h = *buffer.header();
      std::printf("slot %d tile %d generation %u grid %dx%d valid %u progress %u\n", slot, tile ? 1 : 0,
                  index->generation, h.width, h.height, h.validCount, h.progress);
      for (uint32_t i = 0; i < buffer.count(); i++) {
        const Color& c = buffer.elements()[i];
        std::printf("%g %g %g\n", c.r, c.g, c.b);
      }
    }
  }
  if (clear) index->cleared = 1;
  lock.release();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
    initQuasiRandomTables();
    const uint64_t h = fnv(quasiRandomDigits3(), kDigits3Count, fnv(quasiRandomPerm2(), kPerm2Count, 14695981039346656037ull));
    std::printf("%016llx\n", static_cast<unsigned long long>(h));
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "view") == 0) {
    return view(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]) != 0);
  }
  return fail(1, "usage: rt_test_viewer tables | view <suffix> <width> <height> <clear>");
}
