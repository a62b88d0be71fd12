/*
 * Exercises the link from the depositing side and the drawing side, first within one process and
 * then with a separate viewer process. Most cases follow one path: startFrame prepares an image, a
 * helper builds a bundle, addSamples deposits it, nextReadySlot picks a complete slot, accumulate
 * merges it and releaseSlot frees it. A slot code of 128 | s deposits a tile bundle into slot s, a
 * plain s a full bundle. The shared cases put the process id into the suffix of their named
 * objects, so that test processes running side by side do not meet, and search /dev/shm for what
 * is left.
 */
#include "plugins/engines/rt/viewerlink.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "plugins/engines/rt/rt_test_util.h"

namespace NUtils {
namespace {

// A link over a width x height image, ready for a first pass.
void startFrame(RTViewerLink& link, uint16_t w, uint16_t h) {
  // The stamp has to follow resetIndex, which unsets the generation; the final reset empties the
  // slots but keeps the stamp. A frame therefore starts at generation 1, the number the viewer
  // tests expect in the printed line.
  link.resetIndex();
  link.resize(w, h);
  link.bumpGeneration();
  link.reset();
}

// One tile bundle: the sample of each 8 x 8 tile of a w x h image for a slot, with its colour.
std::vector<RTSample> tileBundle(int slot, int w, int h, float value) {
  std::vector<RTSample> samples;
  for (int ty = 0; ty < tileCount(h); ty++) {
    for (int tx = 0; tx < tileCount(w); tx++) {
      // The tile's corner goes in and the slot's offset is added in place: slot 1 has offset (4,
      // 0), so tile (2, 1) yields pixel (20, 8). One bundle of a 24 x 16 image is 3 x 2 = 6
      // samples.
      int x = 8 * tx, y = 8 * ty;
      RTViewerLink::addTileSampleOffset(slot, x, y);
      samples.push_back({uint16_t(x), uint16_t(y), value, value, value});
    }
  }
  return samples;
}

// Pixel (x, y) is at index x + y * w, so tests can deliver parts of a bundle by index. Red grows
// with x and green with y, which exposes swapped axes or misplaced pixels: with value 0.5, pixel
// (1, 1) is (1.5, 1.5, 0.5).
std::vector<RTSample> fullBundle(int w, int h, float value) {
  std::vector<RTSample> samples;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) samples.push_back({uint16_t(x), uint16_t(y), value + x, value + y, value});
  return samples;
}

TEST(SampleBufferTest, TileOffsetsCoverEveryPositionOfATile) {
  const int expected[16][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {2, 0}, {6, 0}, {2, 4}, {6, 4},
                               {0, 2}, {4, 2}, {0, 6}, {4, 6}, {2, 2}, {6, 2}, {2, 6}, {6, 6}};
  for (int s = 0; s < 16; s++) {
    EXPECT_EQ(RTViewerLink::tileSampleOffset(s, 0), expected[s][0]) << s;
    EXPECT_EQ(RTViewerLink::tileSampleOffset(s, 1), expected[s][1]) << s;
  }
  bool seen[64] = {};
  // Each slot marks cell x + 8 * y of its tile. There are as many slots as cells, so a position
  // used twice would leave another cell unmarked.
  for (int s = 0; s < 64; s++) seen[RTViewerLink::tileSampleOffset(s, 0) + 8 * RTViewerLink::tileSampleOffset(s, 1)] = true;
  for (bool b : seen) EXPECT_TRUE(b);
  // Slot numbers wrap at 64: slot 67 has the position of slot 3, whose y is 4.
  EXPECT_EQ(RTViewerLink::tileSampleOffset(64, 0), 0);
  EXPECT_EQ(RTViewerLink::tileSampleOffset(67, 1), 4);
}

TEST(SampleBufferTest, PaddedSizesGenerationsAndRecordExtremes) {
  RTViewerLink link;
  link.resetIndex();
  // Pairs of a width and its padded width: 100 grows to 104, 96 is already a multiple of 8, and 0
  // stays 0.
  const uint16_t sizes[][2] = {{100, 104}, {96, 96}, {1, 8}, {0, 0}};
  for (const auto& s : sizes) {
    link.resize(s[0], 1);
    EXPECT_EQ(link.paddedWidth(), s[1]) << s[0];
    EXPECT_EQ(link.width(), s[0]);
  }
  EXPECT_EQ(link.generation(), kUnsetGeneration);
  // The unset mark is the largest uint32_t, so a plain maximum would not do here: raising to the
  // mark changes nothing, and 7 replaces it although 7 is smaller. Between real stamps the larger
  // one stays, so 5 does not lower 7.
  link.raiseGeneration(kUnsetGeneration);
  EXPECT_EQ(link.generation(), kUnsetGeneration);
  link.raiseGeneration(7);
  EXPECT_EQ(link.generation(), 7u);
  link.raiseGeneration(5);
  EXPECT_EQ(link.generation(), 7u);
  link.resetIndex();
  // The first bump after an unset generation gives 1, not a wrapped 0.
  link.bumpGeneration();
  EXPECT_EQ(link.generation(), 1u);
  link.reset();
  EXPECT_EQ(link.generation(), 1u);

  // A cleared record starts its maximum at 0 and its minimum above the values added here. Red -0.5
  // thus leaves the maximum at 0, while blue 3 becomes the minimum.
  RTBufferColor record;
  record.clear();
  record.add(Color(-0.5f, 2.0f, 3.0f));
  EXPECT_EQ(record.maximum[0], 0.0f);
  EXPECT_EQ(record.maximum[1], 2.0f);
  EXPECT_EQ(record.minimum[0], -0.5f);
  EXPECT_EQ(record.minimum[2], 3.0f);
}

TEST(SampleBufferTest, TileBundlesAreTakenInSlotOrderAndReportTheirLevels) {
  RTViewerLink link;
  startFrame(link, 24, 16);
  // Slot 1 complete before slot 0: nothing may be taken until slot 0 is complete.
  auto s1 = tileBundle(1, 24, 16, 1.0f);
  link.addSamples(s1.data(), uint32_t(s1.size()), 0, 0, 0, 128 | 1);
  auto s0 = tileBundle(0, 24, 16, 1.0f);
  // Only 3 of the 6 samples of slot 0 arrive, so slot 1 has to wait although it is complete.
  link.addSamples(s0.data(), 3, 0, 0, 0, 128 | 0);
  EXPECT_EQ(link.nextReadySlot(), -1);
  link.addSamples(s0.data() + 3, uint32_t(s0.size() - 3), 0, 0, 0, 128 | 0);
  std::vector<int> levels;
  for (int s = 2; s < 64; s++) {
    auto b = tileBundle(s, 24, 16, float(s));
    link.addSamples(b.data(), uint32_t(b.size()), 0, 0, 0, uint8_t(128 | s));
  }
  for (int expected = 0; expected < 64; expected++) {
    const int s = link.nextReadySlot();
    ASSERT_EQ(s, expected);
    if (link.accumulate(uint8_t(s))) levels.push_back(s);
    EXPECT_EQ(link.lastTileSpp(), uint32_t(s + 1));
    link.releaseSlot(uint8_t(s));
  }
  // A level ends when a tile has 1, 4, 16 or 64 samples, which is at slots 0, 3, 15 and 63.
  EXPECT_EQ(levels, (std::vector<int>{0, 3, 15, 63}));
  EXPECT_EQ(link.nextReadySlot(), -1);
  EXPECT_EQ(link.passes(), 1u);
  const auto& image = link.accumulationImage();
  // The 64 slots together visit each pixel once; a count other than 1 would mean a pixel missed or
  // merged twice.
  for (uint32_t i = 0; i < image.count(); i++) ASSERT_EQ(image.elements()[i].count, 1u) << i;
}

// After slot 0 is taken, `partial` slots get 1 of their 8 samples and the slot behind them gets
// all 8. With 7 partly filled slots the complete slot 8 may still be taken; with 8 of them slot 9
// has to wait and the answer is -1.
TEST(SampleBufferTest, FullBundlesPassAtMostSevenPartlyFilledSlots) {
  const int w = 4, h = 2;
  const auto full = fullBundle(w, h, 0.25f);
  struct Case {
    int partial;
    int expected;
  } cases[] = {{0, 1}, {1, 2}, {7, 8}, {8, -1}};
  for (const Case& c : cases) {
    RTViewerLink link;
    startFrame(link, w, h);
    link.addSamples(full.data(), uint32_t(full.size()), 0, 0, 0, 0);
    ASSERT_EQ(link.nextReadySlot(), 0);  // a full bundle ends the reset's strict order
    link.accumulate(0);
    link.releaseSlot(0);
    for (int s = 1; s <= c.partial; s++) link.addSamples(full.data(), 1, 0, 0, 0, uint8_t(s));
    link.addSamples(full.data(), uint32_t(full.size()), 0, 0, 0, uint8_t(c.partial + 1));
    EXPECT_EQ(link.nextReadySlot(), c.expected) << c.partial << " partly filled";
    // Slot 2 or 8 was taken past unfinished ones, so currentSlot stays at 0 and the skipped slots
    // can still be taken in their turn.
    if (c.expected > 1) {
      EXPECT_EQ(link.index()->currentSlot, 0) << "taken out of order: no move";
    }
    if (c.expected == 1) {
      EXPECT_EQ(link.index()->currentSlot, 1);
    }
  }
}

TEST(SampleBufferTest, DroppedSamplesCompleteASlotAndSignalOnlyOnce) {
  RTViewerLink link;
  startFrame(link, 4, 2);
  const auto full = fullBundle(4, 2, 0.5f);
  link.addSamples(full.data(), 3, 0, 0, 0, 9);
  // A timeout of 0 polls the event. It resets itself when a wait succeeds, so each check below
  // sees only signals given since the last successful one.
  EXPECT_FALSE(link.waitReady(0));
  link.addSamples(full.data() + 3, 2, 3, 0, 0, 9);  // 5 received of 8 - 3
  EXPECT_TRUE(link.waitReady(0));
  // A late sample for a slot that is already complete must not signal again.
  link.addSamples(full.data() + 5, 1, 0, 0, 0, 9);
  EXPECT_FALSE(link.waitReady(0));

  // Dropping everything completes the slot without a signal.
  link.addSamples(full.data(), 0, 100, 0, 0, 10);
  EXPECT_FALSE(link.waitReady(0));
  EXPECT_EQ(link.slotBuffer(10)->header()->validCount, 0u);

  // Samples outside the grid are dropped but counted.
  RTSample outside{40, 1, 1, 1, 1};
  link.addSamples(&outside, 1, 0, 0, 0, 11);
  EXPECT_EQ(link.slotBuffer(11)->header()->progress, 1u);
}

TEST(SampleBufferTest, AFullBundleAddsItsSamplesAndSkipsUncomputedPixels) {
  RTViewerLink link;
  startFrame(link, 3, 2);
  const auto full = fullBundle(3, 2, 0.5f);
  // Pixel (2, 1) is not delivered.
  link.addSamples(full.data(), 5, 1, 0, 0, 0);
  ASSERT_EQ(link.nextReadySlot(), 0);
  EXPECT_TRUE(link.accumulate(0));
  const auto& image = link.accumulationImage();
  // Rows of the accumulation image are padded: this image is 3 wide but its stride is 8, so pixel
  // (1, 1) is element 9.
  const int stride = link.paddedWidth();
  EXPECT_EQ(image.elements()[1 + 1 * stride].count, 1u);
  EXPECT_DOUBLE_EQ(image.elements()[1 + 1 * stride].sum[0], 1.5);
  EXPECT_DOUBLE_EQ(image.elements()[1 + 1 * stride].sum[1], 1.5);
  // A pixel that was not delivered keeps count 0, so it is not averaged in as black.
  EXPECT_EQ(image.elements()[2 + 1 * stride].count, 0u);
  EXPECT_EQ(link.passes(), 1u);
}

TEST(SampleBufferTest, AResetDropsTheSlots) {
  RTViewerLink link;
  startFrame(link, 16, 16);
  for (int s = 0; s < 4; s++) {
    auto b = tileBundle(s, 16, 16, 1.0f);
    link.addSamples(b.data(), uint32_t(b.size()), 0, 0, 0, uint8_t(128 | s));
  }
  // The four slots are complete but not yet taken; reset discards them, buffers included, instead
  // of merging them.
  link.reset();
  EXPECT_EQ(link.index()->slotsInUse, 0u);
  EXPECT_EQ(link.nextReadySlot(), -1);
  for (int s = 0; s < 4; s++) EXPECT_EQ(link.slotBuffer(s), nullptr);
}

TEST(SampleBufferTest, AllSlotsInUseDepositNothingMore) {
  RTViewerLink link;
  startFrame(link, 8, 8);
  RTSample one{0, 0, 1, 1, 1};
  for (int s = 0; s < 128; s++) link.addSamples(&one, 1, 0, 0, 0, uint8_t(s));
  EXPECT_EQ(link.index()->slotsInUse, 128u);
  // Freeing slot 5 and depositing into it again brings the count back to 128, so a reused slot is
  // counted once.
  link.releaseSlot(5);
  link.addSamples(&one, 1, 0, 0, 0, 5);
  EXPECT_EQ(link.index()->slotsInUse, 128u);
  link.addSamples(&one, 1, 0, 0, 0, 128 | 5);  // slot 5 is in use again: a second deposit
  // Progress 2 shows that the second deposit went on in the same buffer; a slot opened anew would
  // stand at 1.
  EXPECT_EQ(link.slotBuffer(5)->header()->progress, 2u);
}

TEST(SampleBufferTest, ThreadsDepositWhileTheDrawingSideAccumulates) {
  // 64 tile bundles, then 16 full bundles in slots 64 to 79, each delivered in shares by 4 threads.
  constexpr int kW = 24, kH = 16, kThreads = 4, kFull = 16;
  RTViewerLink link;
  // The link is not shared here, so its own lock would answer at once without excluding anyone.
  // This lock guards the link and `taken`; `levels` belongs to the drawer until the threads are
  // joined.
  SpinCriticalSection lock;
  startFrame(link, kW, kH);
  std::vector<int> taken, levels;
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken.size() < 64 + kFull && std::chrono::steady_clock::now() < deadline) {
      // The wait stays outside the lock, or no worker could deposit meanwhile. Its result is
      // ignored: after 20 ms the slots are checked anyway, so a missed signal only costs time.
      link.waitReady(20);
      SpinCriticalSectionLock hold(lock);
      // Several slots may have completed behind one signal of the auto-reset event, so the loop
      // runs until none is ready.
      for (int s; (s = link.nextReadySlot()) >= 0;) {
        taken.push_back(s);
        // Each full bundle completes a level too, so only tile slots are recorded.
        if (link.accumulate(uint8_t(s)) && s < 64) levels.push_back(s);
        link.releaseSlot(uint8_t(s));
      }
    }
    // Set on success and on timeout alike, so that workers waiting for the tile pass end and the
    // joins return.
    stop = true;
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++) {
    workers.emplace_back([&, t] {
      // Each thread delivers its share of every bundle, the bundles in a thread-dependent order.
      for (int i = 0; i < 64 && !stop; i++) {
        // Odd threads run from slot 63 down and even ones from 0 up, so many slots are partly
        // filled at once and complete out of order.
        const int s = t % 2 ? 63 - i : i;
        const auto b = tileBundle(s, kW, kH, float(s));
        std::vector<RTSample> mine;
        // Thread t takes every fourth sample from index t: of 6 samples, thread 0 delivers 0 and
        // 4, thread 1 delivers 1 and 5.
        for (size_t k = size_t(t); k < b.size(); k += kThreads) mine.push_back(b[k]);
        SpinCriticalSectionLock hold(lock);
        link.addSamples(mine.data(), uint32_t(mine.size()), 0, 0, 0, uint8_t(128 | s));
      }
      // Full bundles once every tile slot has been taken, as a new pass would.
      while (!stop) {
        {
          SpinCriticalSectionLock hold(lock);
          if (taken.size() >= 64) break;
        }
        std::this_thread::yield();
      }
      const auto full = fullBundle(kW, kH, 1.0f);
      for (int i = 0; i < kFull && !stop; i++) {
        const int s = 64 + (t % 2 ? kFull - 1 - i : i);
        std::vector<RTSample> mine;
        for (size_t k = size_t(t); k < full.size(); k += kThreads) mine.push_back(full[k]);
        SpinCriticalSectionLock hold(lock);
        link.addSamples(mine.data(), uint32_t(mine.size()), 0, 0, 0, uint8_t(s));
      }
    });
  }
  for (auto& w : workers) w.join();
  drawer.join();
  ASSERT_EQ(taken.size(), size_t(64 + kFull));
  for (int i = 0; i < 64; i++) EXPECT_EQ(taken[size_t(i)], i);
  // Full bundles may be taken past unfinished ones, so only the set of slots is fixed and it is
  // sorted first. The tile slots above must come in exact order.
  std::vector<int> fullTaken(taken.begin() + 64, taken.end());
  std::sort(fullTaken.begin(), fullTaken.end());
  for (int i = 0; i < kFull; i++) EXPECT_EQ(fullTaken[size_t(i)], 64 + i);
  EXPECT_EQ(levels, (std::vector<int>{0, 3, 15, 63}));
  EXPECT_EQ(link.passes(), uint32_t(1 + kFull));
  const auto& image = link.accumulationImage();
  for (uint32_t i = 0; i < image.count(); i++) ASSERT_EQ(image.elements()[i].count, uint32_t(1 + kFull)) << i;
}

// --- the shared link and a viewer process ---

std::string uniqueSuffix(const char* tag) { return std::string("-") + tag + std::to_string(getpid()); }

// Names under /dev/shm that contain the text.
std::vector<std::string> namedObjects(const std::string& text) {
  // The search is by substring because glibc puts "sem." before the name of a semaphore's file. If
  // the directory cannot be opened, the list is empty.
  std::vector<std::string> found;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* e = readdir(dir)) {
      if (std::string(e->d_name).find(text) != std::string::npos) found.push_back(e->d_name);
    }
    closedir(dir);
  }
  return found;
}

TEST(ViewerLinkTest, AViewerProcessReadsWhatTheLinkWroteAndItsClearDropsTheBuffers) {
  const std::string suffix = uniqueSuffix("view");
  {
    // The inner block ends the link's life before the final check, which thus tests that its
    // destructor removes the names.
    RTViewerLink link(suffix);
    ASSERT_TRUE(link.attach(true));
    ASSERT_TRUE(link.isShared());
    startFrame(link, 4, 2);
    const auto full = fullBundle(4, 2, 0.5f);
    ASSERT_TRUE(link.lock(1000));
    link.addSamples(full.data(), uint32_t(full.size()), 0, 0, 0, 5);
    link.unlock();
    // 16 header bytes and 8 colours of 12 bytes make 112; the slot's grid is the image itself,
    // without padding.
    EXPECT_EQ(SharedMemory::existingSize(slotBufferName(5, suffix)), long(16 + 12 * 8));

    const rt_test::ProcessResult r = rt_test::runViewer({"view", suffix, "4", "2", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::istringstream lines(r.out);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "slot 5 tile 0 generation 1 grid 4x2 valid 8 progress 8");
    for (const RTSample& s : full) {
      float red, green, blue;
      lines >> red >> green >> blue;
      // Exact comparison works because the values, 0.5 to 3.5 in whole steps, survive printing as
      // text unchanged.
      EXPECT_EQ(red, s.r);
      EXPECT_EQ(green, s.g);
      EXPECT_EQ(blue, s.b);
    }
    // The viewer's run has left its clear mark in the shared table. Nothing is dropped until
    // releaseOnClear runs under the table's lock.
    EXPECT_FALSE(link.isNotCleared());
    ASSERT_TRUE(link.lock(1000));
    link.releaseOnClear();
    link.unlock();
    EXPECT_TRUE(link.isNotCleared());
    EXPECT_EQ(link.slotBuffer(5), nullptr);
    EXPECT_EQ(link.index()->slotsInUse, 0u);
    // A size of -1 means that the name is gone, not merely that the link has let go of its
    // mapping.
    EXPECT_EQ(SharedMemory::existingSize(slotBufferName(5, suffix)), -1);
  }
  EXPECT_EQ(namedObjects(suffix), std::vector<std::string>{});
}

TEST(ViewerLinkTest, AViewerRefusesABufferThatDoesNotFitItsImage) {
  const std::string suffix = uniqueSuffix("size");
  {
    RTViewerLink link(suffix);
    ASSERT_TRUE(link.attach(true));
    startFrame(link, 16, 8);
    const auto b = tileBundle(2, 16, 8, 0.5f);
    link.addSamples(b.data(), uint32_t(b.size()), 0, 0, 0, 128 | 2);
    // The tile grid of a 16 x 8 image is 2 x 1; a viewer of a larger image must not read it.
    EXPECT_EQ(rt_test::runViewer({"view", suffix, "40", "8", "0"}).exitCode, 3);
    // The refusing viewer took the ready signal: a completed slot 3 signals again.
    const auto b3 = tileBundle(3, 16, 8, 0.5f);
    link.addSamples(b3.data(), uint32_t(b3.size()), 0, 0, 0, 128 | 3);
    const auto again = rt_test::runViewer({"view", suffix, "16", "8", "0"});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "slot 2 tile 1 generation 1 grid 2x1 valid 2 progress 2");
  }
  EXPECT_EQ(namedObjects(suffix), std::vector<std::string>{});
}

TEST(ViewerLinkTest, NamedObjectsAreTheUsersOwn) {
  const std::string suffix = uniqueSuffix("mode");
  RTViewerLink link(suffix);
  ASSERT_TRUE(link.attach(true));
  for (const std::string& name : namedObjects(suffix)) {
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(st.st_uid, geteuid());
  }
  // The client table, its lock and the ready event make three. Slot buffers are created on
  // deposit, and nothing was deposited.
  EXPECT_EQ(namedObjects(suffix).size(), 3u);
  EXPECT_TRUE(link.attach(false));
  EXPECT_FALSE(link.isShared());
  EXPECT_EQ(namedObjects(suffix), std::vector<std::string>{});
  // Long names are cut to 255 characters including the leading slash, so 254 of the 260 letters
  // remain.
  EXPECT_EQ(posixObjectName(std::string(260, 'a')), "/" + std::string(254, 'a'));
}

}  // namespace
}  // namespace NUtils
