/*
 * Runs BasicNyraRenderer and AdvancedPluginRenderer against test plug-ins and checks what comes
 * out: pixels, bucket records, hook order, log text, exported scenes and how renders stop. A scene
 * helper creates the settings plug-in and its parameters, the renderer works on its own threads,
 * and test doubles for the region callback, the progress callback and the finished callable record
 * what they are told under a mutex. The test thread meanwhile polls with an event-pumping wait,
 * because the finished callable is delivered through the host thread's events. Objects lent to a
 * renderer by pointer have to outlive the render that uses them. Other tests drive single ray and
 * frame hooks on sequence data made by hand, with no render running.
 */
#include "render/renderers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "core/frame_buffer.h"
#include "core/shading/channels.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/utils/debug.h"
#include "sdk/utils/testing/child_process.h"

using namespace NUtils;
using Clock = std::chrono::steady_clock;

namespace {

// Falls back to the relative folder test_plugins when the variable is unset, so the result then
// depends on the working directory; with the variable set to /tmp/p it is /tmp/p/render.
std::string renderPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return std::string(dir ? dir : "test_plugins") + "/render";
}

std::string testPluginDir() {
  const char* dir = std::getenv("NYRA_TEST_PLUGIN_DIR");
  return dir ? dir : "test_plugins";
}

// One sample's values: colour, transparency and alpha.
class TestFragment : public Fragment {
public:
  int id = -1;
  Color color{0, 0, 0}, transparency{0, 0, 0}, alpha{0, 0, 0}, alphaTransparency{0, 0, 0};
  float weight = 0.0f;
  int getId() override { return id; }
  void setId(int i) override { id = i; }
  // Accumulates colour and weight alone; transparency and the alphas keep their values. The weight
  // is scaled by the red component of the factor, so a grey factor of 0.5 adds half the source's
  // weight. The cast requires the source to be a TestFragment too, which holds for fragments made
  // by TestRegion.
  void add(Fragment* src, const Color& m, int) override {
    auto* s = static_cast<TestFragment*>(src);
    color += s->color * m;
    weight += s->weight * m.r;
  }
  void scale(const Color& c, int) override { color *= c; }
  void setColor(const Color& c) override {
    color = c;
    weight = 1.0f;
  }
  void getChannel(int, void*) override {}
  void setChannel(int, const void*) override {}
  void* getChannelData(int) override { return nullptr; }
  // An alias that slot() does not know leaves the output untouched, so a caller keeps whatever it
  // had put there.
  void getTriple(int alias, void* out) override {
    if (Color* c = slot(alias)) *static_cast<Color*>(out) = *c;
  }
  void setTriple(int alias, const void* value) override {
    if (Color* c = slot(alias)) *c = *static_cast<const Color*>(value);
  }
  void* getByAlias(int alias) override { return slot(alias); }
  // Clears the values but not the list link; newFragment() clears that itself when it hands a
  // fragment out.
  void reset(int) override {
    id = -1;
    color = transparency = alpha = alphaTransparency = Color(0, 0, 0);
    weight = 0.0f;
  }
  void mapColors(ColorMapper*, int, double, double) override {}
  void getAColor(AColor& out) override { out = AColor(color.r, color.g, color.b, alpha.r); }

private:
  // Maps an alias to the member that stores it, or null for an unknown alias. The triple accessors
  // and getByAlias() all go through here, so a new alias needs one more case and nothing else.
  Color* slot(int alias) {
    switch (alias) {
      case kAliasColor: return &color;
      case kAliasTransparency: return &transparency;
      case kAliasAlpha: return &alpha;
      case kAliasAlphaTransparency: return &alphaTransparency;
      default: return nullptr;
    }
  }
};

// Both vectors are row-major with index y * width + x: in a 40 x 20 image the pixel (39, 19) is 19
// * 40 + 39 = 799, the last one. The write counts let a test tell a pixel written twice from one
// written once with the same colour.
struct Image {
  int width = 0, height = 0;
  std::vector<Color> pixels;
  std::vector<int> writes;
};

// A region that writes the total fragment of each pixel into the sink's image.
class TestRegion : public OutputRegion {
public:
  // The image and the lock belong to the sink that creates the region, so the region must be
  // deleted before either goes.
  explicit TestRegion(Image* image, std::mutex* lock) : image(image), lock(lock) {}
  ~TestRegion() override {
    for (TestFragment* f : spare) delete f;
  }
  // Reuses the fragment returned last, if there is one. A reused fragment still carries its old
  // values and list link, so both are cleared before it is handed out.
  Fragment* newFragment() override {
    TestFragment* f;
    if (spare.empty()) {
      f = new TestFragment();
    } else {
      f = spare.back();
      spare.pop_back();
    }
    f->reset(0);
    f->next = nullptr;
    return f;
  }
  // Keeps the fragment for reuse instead of freeing it; the destructor frees whatever is on the
  // spare list at that time.
  void deleteFragment(Fragment* f) override { spare.push_back(static_cast<TestFragment*>(f)); }
  void getRegion(RegionRecord& out) override { out = record; }
  void setRegion(const RegionRecord& in) override { record = in; }
  // Copies the colour of the total fragment and counts the write under the sink's lock, since
  // worker threads share the image. A list without a total fragment, or a position outside the
  // image, is dropped without a count, so it shows up in the tests as a pixel with zero writes.
  void writePixel(int x, int y, FragmentList& list) override {
    Fragment* total = list.getFragment(kFragmentTotalId);
    std::lock_guard<std::mutex> guard(*lock);
    if (!total || x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    total->getTriple(kAliasColor, &image->pixels[y * image->width + x]);
    image->writes[y * image->width + x]++;
  }
  void clearBuffers() override {}
  void resetFragments() override {}
  int differs(FragmentList&, int, FragmentList&, int, float) override { return 0; }
  int getBuffer(void*, int) override { return 0; }
  int setBuffer(const void*, int) override { return 0; }

  RegionRecord record;

private:
  Image* image;
  std::mutex* lock;
  std::vector<TestFragment*> spare;
};

// A region-done callback as the frame buffer installs one: regions per bucket, pixels into an
// image per frame, and a record of where each call came from.
class TestRegionSink : public RegionDoneCallback {
public:
  struct Done {
    int frame;
    RegionRecord rect;
    std::thread::id thread;
  };
  // Guards all the records below and is also lent to the regions for their pixel writes. It is not
  // recursive, so no method may call another locking method while holding it.
  std::mutex lock;
  std::vector<Image> frames;
  std::vector<Done> done;
  std::vector<std::string> calls;
  int marks = 0, regionsLive = 0, started = 0;

  void sequenceBegin(NyraRenderer*) override { call("renderBegin"); }
  void sequenceEnd(NyraRenderer*) override { call("renderEnd"); }
  // The call is logged before the lock is taken, because call() takes the same lock. Adding a
  // frame can move the images already in the vector, so regions of the previous frame, which point
  // into it, must be gone by now.
  void frameBegin(NyraRenderer*) override {
    call("frameBegin");
    std::lock_guard<std::mutex> guard(lock);
    frames.emplace_back();
  }
  void frameEnd(NyraRenderer*) override { call("frameEnd"); }
  // Sizes the image that frameBegin() has just added; without that earlier call there is no last
  // element to use. The colour -1 cannot be confused with a rendered background, so an unwritten
  // pixel is recognisable.
  void imageSize(int width, int height) override {
    std::lock_guard<std::mutex> guard(lock);
    Image& image = frames.back();
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(image.width * image.height), Color(-1, -1, -1));
    image.writes.assign(static_cast<size_t>(image.width * image.height), 0);
  }
  // Ties the region to the current frame's image. The live count goes up here and down in
  // deleteOutputRegion(), so zero after a render means that each region was given back.
  OutputRegion* newOutputRegion(int) override {
    std::lock_guard<std::mutex> guard(lock);
    regionsLive++;
    return new TestRegion(&frames.back(), &lock);
  }
  void deleteOutputRegion(OutputRegion* region, int) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      regionsLive--;
    }
    delete region;
  }
  void regionBegin(OutputRegion*, int) override {
    std::lock_guard<std::mutex> guard(lock);
    started++;
  }
  // Notes the frame by its index, the number of frames begun less one, along with the calling
  // thread, from which a test can prove that buckets came from workers and not from the host
  // thread.
  void regionDone(OutputRegion* region, int) override {
    RegionRecord rect;
    region->getRegion(rect);
    std::lock_guard<std::mutex> guard(lock);
    done.push_back({static_cast<int>(frames.size()) - 1, rect, std::this_thread::get_id()});
  }
  void markRegion(const Color&, int, int, int, int, int) override {
    std::lock_guard<std::mutex> guard(lock);
    marks++;
  }
  // Takes the lock because tests poll this while worker threads are still adding records.
  int doneCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(done.size());
  }

private:
  void call(const char* what) {
    std::lock_guard<std::mutex> guard(lock);
    calls.emplace_back(what);
  }
};

// A sink that holds the render at its start until the test lets it go (30 s at most).
class HeldRegionSink : public TestRegionSink {
public:
  // Waits on the gate with a predicate, so a release that came earlier is noticed and a spurious
  // wake-up is not taken for one. After 30 seconds it goes on regardless, so a failing test ends
  // instead of hanging. The gate is let go before the base class logs the call.
  void sequenceBegin(NyraRenderer* r) override {
    {
      std::unique_lock<std::mutex> guard(gate);
      opened.wait_for(guard, std::chrono::seconds(30), [&] { return open; });
      passed = true;
    }
    TestRegionSink::sequenceBegin(r);
  }
  // The flag is set under the gate so that the waiting thread cannot miss the change between
  // testing the flag and going to sleep.
  void release() {
    {
      std::lock_guard<std::mutex> guard(gate);
      open = true;
    }
    opened.notify_all();
  }
  bool hasPassed() {
    std::lock_guard<std::mutex> guard(gate);
    return passed;
  }

private:
  std::mutex gate;
  std::condition_variable opened;
  bool open = false, passed = false;
};

class LineProgress : public SimplifiedProgressCallback {
public:
  std::mutex lock;
  std::vector<std::string> lines;
  void WriteLine(const char* text) override {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(text);
  }
  // Returns a copy and leaves the lines in place, so a second call sees the earlier lines again.
  // Counts taken over several renders are therefore running totals.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
};

class FlagCallable : public RenderFinishedCallable {
public:
  std::atomic<int> calls{0};
  // Written before the atomic counter goes up. A test that has seen the counter rise can therefore
  // read this plain member without a lock.
  std::thread::id thread;
  void call() override {
    thread = std::this_thread::get_id();
    calls++;
  }
};

// Redirects the debug output into a string for its own lifetime and puts the previous sink back at
// the end. The sink holds a pointer to this object, and the lock is there because text can arrive
// from render threads while the test reads.
class DebugCapture {
public:
  DebugCapture() {
    previous = setDebugSink([this](std::string_view text) {
      std::lock_guard<std::mutex> guard(lock);
      text_ += text;
    });
  }
  ~DebugCapture() { setDebugSink(previous); }
  std::string text() {
    std::lock_guard<std::mutex> guard(lock);
    return text_;
  }

private:
  DebugSink previous;
  std::mutex lock;
  std::string text_;
};

// Counts by visiting: the manager calls the local callback for the plug-ins it enumerates, and
// each call adds one. The tests use the result to see whether a render's end removed the
// instances.
int instanceCount(AdvancedPluginManager& manager) {
  struct Count : EnumPluginCallback {
    int n = 0;
    int enumPlugin(Plugin*) override {
      n++;
      return 1;
    }
  } count;
  manager.getPluginManager()->enumPlugins(&count);
  return count.n;
}

// Waits with the host thread's events moving; false after the time-out.
template <class F>
bool waitFor(F done, int seconds = 30) {
  // The predicate is tested before the clock, so a condition that already holds succeeds even with
  // a time-out of zero. Processing events between tests is essential: the finished callable runs
  // on this thread, and a plain sleep would never let it through.
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A renderer with a scene of one render-settings plug-in.
// The parameters live as long as the scene: the instance only points at them.
struct Scene {
  struct Values {
    // With buckets of 16 pixels the default 40 x 20 frame splits into 3 columns and 2 rows, the
    // last column 8 pixels wide and the last row 4 high, so cut-off buckets are covered as well.
    int width = 40, height = 20, frames = 2, slow = 0;
  } values;
  std::vector<std::unique_ptr<NyraPluginParameter>> params;

  // A render of one large frame, about a minute of work on every processor: it runs until it is
  // stopped.
  void buildLong(BasicNyraRenderer& renderer) {
    values.width = 640;
    values.height = 480;
    values.frames = 1;
    values.slow = 2000;
    build(renderer);
  }

  // The ASSERT macros return from this function only, not from the test that called it. A test
  // therefore goes on after a failed build, with the failure recorded.
  void build(BasicNyraRenderer& renderer) {
    ASSERT_TRUE(renderer.load_library((renderPluginDir() + "/nyra_*.so").c_str()));
    NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
    ASSERT_NE(settings, nullptr);
    // Frees the parameters of an earlier build. Instances hold plain pointers to them, so a scene
    // must not be built again while an instance from its last build can still read its values.
    params.clear();
    params.push_back(std::make_unique<DefIntParam>("width", values.width));
    params.push_back(std::make_unique<DefIntParam>("height", values.height));
    params.push_back(std::make_unique<DefIntParam>("first_frame", 0));
    params.push_back(std::make_unique<DefIntParam>("frames", values.frames));
    params.push_back(std::make_unique<DefIntParam>("slow_us", values.slow));
    params.push_back(std::make_unique<DefRealParam>("fps", 25.0));
    params.push_back(std::make_unique<DefRealParam>("shutter", 0.5));
    params.push_back(std::make_unique<DefColorParam>("background", Color(0.25f, 0.5f, 1.0f)));
    // Passes the raw pointer; ownership stays with the vector.
    for (auto& p : params) settings->setParameter(p.get());
  }
};

// Returns the numbers that follow the prefix, up to the first text that is not a number, or
// nothing when the line does not begin with the prefix. For example "frameBegin 1 0.04 0.05 0.07"
// gives 1, 0.04, 0.05 and 0.07.
std::vector<double> numbersAfter(const std::string& line, const std::string& prefix) {
  std::vector<double> values;
  if (line.rfind(prefix, 0) != 0) return values;
  std::istringstream in(line.substr(prefix.size()));
  // The classic locale keeps the point as the decimal separator whatever the global locale says;
  // otherwise 0.04 could be read as 0.
  in.imbue(std::locale::classic());
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

TEST(BasicNyraRendererTest, RendersTwoFramesOnWorkerThreadsAndNotifiesTheHostThread) {
  BasicNyraRenderer renderer;
  EXPECT_TRUE(renderer.is_render_finished());
  Scene scene;
  scene.values.slow = 200;
  scene.build(renderer);
  HeldRegionSink sink;
  renderer.setMainRegionSink(&sink);
  LineProgress progress;
  renderer.set_progress_callback(&progress);
  auto finished = std::make_shared<FlagCallable>();
  renderer.set_render_finished_callback(finished);

  // render() returns while the render is held at its start: it does not wait for the render.
  renderer.render();
  EXPECT_FALSE(sink.hasPassed());
  EXPECT_FALSE(renderer.is_render_finished());
  sink.release();
  // Waits for the callable rather than for is_render_finished(), because the callable needs this
  // thread's events and may arrive later than the finished state.
  ASSERT_TRUE(waitFor([&] { return finished->calls.load() > 0; }));
  EXPECT_TRUE(renderer.is_render_finished());
  EXPECT_EQ(finished->calls.load(), 1);
  // The callable must run on the host thread, not on the thread that rendered.
  EXPECT_EQ(finished->thread, std::this_thread::get_id());
  EXPECT_EQ(progress.GetDone(), 1);
  EXPECT_EQ(progress.GetAbort(), 0);
  EXPECT_EQ(instanceCount(renderer), 0);

  // The plug-in's hooks, in order, with the frame windows of 25 frames per second from frame 0
  // and a shutter of half a frame centred in the frame.
  std::vector<std::string> hooks;
  std::vector<std::vector<double>> windows;
  for (const std::string& line : progress.take()) {
    if (line == "renderBegin" || line == "frameEnd" || line == "renderEnd") hooks.push_back(line);
    auto values = numbersAfter(line, "frameBegin ");
    if (!values.empty()) {
      hooks.push_back("frameBegin");
      windows.push_back(values);
    }
  }
  EXPECT_EQ(hooks, (std::vector<std::string>{"renderBegin", "frameBegin", "frameEnd", "frameBegin", "frameEnd",
                                             "renderEnd"}));
  ASSERT_EQ(windows.size(), 2u);
  // Each row is frame, frame time, shutter opening and shutter closing. A frame lasts 1 / 25 =
  // 0.04 s and the shutter is open for half of it, 0.02 s, around the middle. Frame 1 starts at
  // 0.04, has its middle at 0.06 and so is open from 0.05 to 0.07.
  const double expected[2][4] = {{0, 0.0, 0.01, 0.03}, {1, 0.04, 0.05, 0.07}};
  for (int f = 0; f < 2; f++) {
    ASSERT_EQ(windows[f].size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(windows[f][i], expected[f][i], 1e-12) << f << " " << i;
  }

  // Every bucket of 16 pixels of both 40 x 20 frames went through the region-done callback from
  // worker threads (the last ones, fewer than the threads, in pieces within them), and every pixel
  // shows the background.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"renderBegin", "frameBegin", "frameEnd", "frameBegin", "frameEnd",
                                                  "renderEnd"}));
  ASSERT_EQ(sink.frames.size(), 2u);
  // Two frames of 6 buckets make 12. The count can be higher, since a bucket rendered in pieces
  // reports each piece.
  ASSERT_GE(sink.done.size(), 12u);
  EXPECT_EQ(sink.marks, int(sink.done.size()));
  EXPECT_EQ(sink.started, int(sink.done.size()));
  EXPECT_EQ(sink.regionsLive, 0);
  for (int f = 0; f < 2; f++) {
    std::set<std::pair<int, int>> corners;
    for (const auto& d : sink.done) {
      EXPECT_NE(d.thread, std::this_thread::get_id());
      if (d.frame != f) continue;
      // Rounds a piece's corner down to its bucket's corner, so pieces of one bucket fall together
      // in the set: a piece starting at x = 24 gives 24 / 16 * 16 = 16.
      corners.insert({d.rect.x0 / 16 * 16, d.rect.y0 / 16 * 16});
      // The end coordinate is exclusive, hence the minus one: a bucket from 16 to 32 has its last
      // pixel at 31, and 31 / 16 equals 16 / 16. A piece that crossed a bucket border would fail
      // here.
      EXPECT_EQ(d.rect.x0 / 16, (d.rect.x1 - 1) / 16);
      EXPECT_EQ(d.rect.y0 / 16, (d.rect.y1 - 1) / 16);
      EXPECT_EQ(d.rect.width, d.rect.x1 - d.rect.x0);
      EXPECT_LE(d.rect.width, 16);
      EXPECT_LE(d.rect.height, 16);
    }
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{0, 0}, {16, 0}, {32, 0}, {0, 16}, {16, 16}, {32, 16}}));
    const Image& image = sink.frames[f];
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 20);
    for (size_t i = 0; i < image.pixels.size(); i++) {
      // Exactly one write per pixel rules out both gaps and overlapping pieces.
      ASSERT_EQ(image.writes[i], 1) << f << " pixel " << i;
      ASSERT_EQ(image.pixels[i].r, 0.25f);
      ASSERT_EQ(image.pixels[i].g, 0.5f);
      ASSERT_EQ(image.pixels[i].b, 1.0f);
    }
  }
}

TEST(BasicNyraRendererTest, TheDefaultFrameBufferReceivesEveryPixel) {
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  // The callback belongs to the frame buffer. The inner scope below destroys the renderer first,
  // then the callback is given back, and the frame buffer goes last.
  RegionDoneCallback* sink = nfb->newRegionDoneCallback(1);
  {
    BasicNyraRenderer renderer;
    Scene scene;
    scene.values.frames = 1;
    scene.build(renderer);
    renderer.setMainRegionSink(sink);
    renderer.render();
    ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
  }
  ASSERT_EQ(nfb->getWidth(), 40);
  ASSERT_EQ(nfb->getHeight(), 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      // Starts at -1 so that a component the frame buffer does not fill in fails the comparison.
      // The expected alpha is 0, since only background is seen.
      float rgba[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(nfb->getColor(x, y, rgba));
      ASSERT_EQ(rgba[0], 0.25f) << x << " " << y;
      ASSERT_EQ(rgba[1], 0.5f);
      ASSERT_EQ(rgba[2], 1.0f);
      ASSERT_EQ(rgba[3], 0.0f);
    }
  nfb->deleteRegionDoneCallback(sink);
  deleteDefaultNyraNFB(nfb);
}

TEST(BasicNyraRendererTest, TheFrameBuffersRenderRegionLimitsTheBuckets) {
  NyraNFB* nfb = newDefaultNyraNFB(nullptr, 0);
  nfb->setRenderRegion(8, 4, 24, 12);
  TestRegionSink sink;
  {
    BasicNyraRenderer renderer;
    Scene scene;
    scene.values.frames = 1;
    scene.build(renderer);
    renderer.setMainRegionSink(&sink);
    renderer.setMainFrameBuffer(nfb);
    renderer.render();
    ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
  }
  ASSERT_EQ(sink.frames.size(), 1u);
  const Image& image = sink.frames[0];
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      // The region's ends are exclusive: columns 8 to 23 and rows 4 to 11, which is 16 * 8 = 128
      // pixels written once, and none outside.
      const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
      ASSERT_EQ(image.writes[y * image.width + x], inside ? 1 : 0) << x << " " << y;
    }
  deleteDefaultNyraNFB(nfb);
}

// Counts occurrences that do not overlap, since the search resumes after the whole match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would never advance.
size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

TEST(BasicNyraRendererTest, WithoutAProgressCallbackTheDefaultLogGoesToTheDebugOutput) {
  DebugCapture capture;
  BasicNyraRenderer renderer;
  Scene scene;
  scene.values.frames = 1;
  // Each render's lines go out once, at its end: a later render does not repeat earlier ones.
  for (size_t render = 1; render <= 3; render++) {
    scene.build(renderer);
    renderer.render();
    ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
    ASSERT_NE(renderer.getActiveProgress(), nullptr);
    EXPECT_EQ(renderer.getActiveProgress()->GetDone(), 1);
    const std::string text = capture.text();
    // The capture spans all the renders, so the expected count equals the number of renders so
    // far. If the second render repeated the first one's lines, the count would be 3 there instead
    // of 2.
    EXPECT_EQ(countOf(text, "renderBegin\n"), render) << text;
    EXPECT_EQ(countOf(text, "frameBegin 0 0 0.01"), render) << text;
  }
}

// A render asked for right after another, before that one's job has set up its sequence, is
// ignored with a warning to the running render's progress callback: the script's own, or the
// default log (whose text goes to the debug output at the render's end).
TEST(BasicNyraRendererTest, ARenderAskedForRightAfterAnotherWarnsTheRunningRendersLog) {
  constexpr const char* kWarning = "A render is running; the new render is ignored";
  LineProgress progress;
  // The casts give both list elements one type, which the loop over a braced list needs. The null
  // entry selects the default log.
  for (SimplifiedProgressCallback* callback : {static_cast<SimplifiedProgressCallback*>(&progress),
                                               static_cast<SimplifiedProgressCallback*>(nullptr)}) {
    SCOPED_TRACE(callback ? "the script's progress callback" : "the default log");
    // Made anew for each pass, so the count of warnings starts from nothing.
    DebugCapture capture;
    BasicNyraRenderer renderer;
    renderer.set_progress_callback(callback);
    Scene scene;
    scene.values.frames = 1;
    scene.values.slow = 2000;  // a render of some 0.1 s: the first still runs at the second call
    // Repeats the pair of calls because the moment at which the second call meets the first
    // render's start-up varies from run to run. Each round must give exactly one warning, six in
    // total.
    for (int render = 0; render < 6; render++) {
      scene.build(renderer);
      renderer.render();
      renderer.render();
      ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
    }
    if (callback) {
      const std::vector<std::string> lines = progress.take();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(kWarning) != std::string::npos; }),
                6);
    } else {
      EXPECT_EQ(countOf(capture.text(), kWarning), 6u) << capture.text();
    }
  }
}

// A long render into a region sink with a progress callback. The renderer goes first: its render
// uses the rest.
struct LongRender {
  Scene scene;
  TestRegionSink sink;
  LineProgress progress;
  BasicNyraRenderer renderer;

  // Starts the render; false when its first bucket does not come in time.
  bool start() {
    scene.buildLong(renderer);
    renderer.setMainRegionSink(&sink);
    renderer.set_progress_callback(&progress);
    renderer.render();
    // Waiting for a finished bucket makes sure that workers are in the middle of the render, so
    // the tests that stop it do not merely stop its start-up.
    return waitFor([&] { return sink.doneCount() > 0; });
  }
};

TEST(BasicNyraRendererTest, CancelEndsALongRenderPromptlyAndASecondRenderIsIgnored) {
  DebugCapture capture;
  LongRender run;
  BasicNyraRenderer& renderer = run.renderer;
  TestRegionSink& sink = run.sink;
  LineProgress& progress = run.progress;
  auto finished = std::make_shared<FlagCallable>();
  renderer.set_render_finished_callback(finished);

  ASSERT_TRUE(run.start());
  renderer.render();
  // The warning reaches the debug output even though this render has a progress callback of its
  // own.
  EXPECT_NE(capture.text().find("[BasicNyraRenderer::render] - a render is running; the new render is ignored"),
            std::string::npos);

  const auto start = Clock::now();
  renderer.cancel_render();
  // The whole frame would take about a minute, so returning within two seconds shows that the
  // render was cut short.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(renderer.is_render_finished());
  EXPECT_EQ(progress.GetAbort(), 1);
  EXPECT_EQ(progress.GetDone(), 1);
  // 640 / 16 = 40 columns and 480 / 16 = 30 rows make 1200 buckets; fewer than that shows that the
  // frame was not completed.
  EXPECT_LT(sink.doneCount(), 40 * 30);
  EXPECT_EQ(sink.regionsLive, 0);
  // Checked with no wait in between: when cancel_render() returns, the regions and the instances
  // are already gone.
  EXPECT_EQ(instanceCount(renderer), 0);
  // The finished callable also comes after a cancelled render, but through the events, so this one
  // needs a wait.
  ASSERT_TRUE(waitFor([&] { return finished->calls.load() == 1; }));

  // Cancelling again, or with no render, returns at once; the renderer renders again.
  renderer.cancel_render();
  Scene small;
  small.values.frames = 1;
  small.build(renderer);
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return finished->calls.load() == 2; }));
  // The same progress object reported an abort before; a new render has to clear that flag, or it
  // would stop at once.
  EXPECT_EQ(progress.GetAbort(), 0);
}

TEST(BasicNyraRendererTest, DestroyingARendererDuringARenderWaitsForIt) {
  TestRegionSink sink;
  auto renderer = std::make_unique<BasicNyraRenderer>();
  Scene scene;
  scene.buildLong(*renderer);
  renderer->setMainRegionSink(&sink);
  renderer->render();
  ASSERT_TRUE(waitFor([&] { return sink.doneCount() > 0; }));
  const auto start = Clock::now();
  // Destroys the renderer in the middle of a render. The sink and the scene are still alive here,
  // and the render must have given back its regions by the time the destructor returns.
  renderer.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(sink.regionsLive, 0);
}

TEST(BasicNyraRendererTest, ClearDuringARenderStopsTheRenderBeforeTheInstancesGo) {
  LongRender run;
  ASSERT_TRUE(run.start());
  // The render reads the instances that clear() removes, so it has to be stopped first. The checks
  // follow without a wait and so require the stop to be complete on return.
  run.renderer.clear();
  EXPECT_FALSE(run.renderer.isRendering());
  EXPECT_TRUE(run.renderer.is_render_finished());
  EXPECT_EQ(run.progress.GetAbort(), 1);
  EXPECT_EQ(run.progress.GetDone(), 1);
  EXPECT_EQ(instanceCount(run.renderer), 0);
  EXPECT_EQ(run.sink.regionsLive, 0);
}

TEST(BasicNyraRendererTest, StoppingEveryRenderAbortsThemAllAndNoRenderStartsAfterwards) {
  DebugCapture capture;
  BasicNyraRenderer first, second;
  Scene scenes[2];
  LineProgress progress[2];
  BasicNyraRenderer* renderers[2] = {&first, &second};
  for (int i = 0; i < 2; i++) {
    scenes[i].buildLong(*renderers[i]);
    renderers[i]->set_progress_callback(&progress[i]);
    renderers[i]->render();
  }
  // A static call that reaches both renderers. No wait follows, so each render must have ended by
  // the time it returns.
  AdvancedPluginRenderer::stopAllRenders();
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(renderers[i]->isRendering());
    EXPECT_TRUE(renderers[i]->is_render_finished());
    EXPECT_EQ(progress[i].GetAbort(), 1);
    EXPECT_EQ(progress[i].GetDone(), 1);
  }
  Scene again;
  again.build(first);
  first.render();
  EXPECT_FALSE(first.isRendering());
  EXPECT_TRUE(first.is_render_finished());
  // The render that was refused leaves its instance in place; after a render that ran, the count
  // is 0.
  EXPECT_EQ(instanceCount(first), 1);
  EXPECT_NE(capture.text().find("[AdvancedPluginRenderer::render] - the process is ending; no render starts"),
            std::string::npos);
}

TEST(BasicNyraRendererTest, CancelBeforeTheRenderThreadHasStartedStillAborts) {
  BasicNyraRenderer renderer;
  Scene scene;
  scene.buildLong(renderer);
  LineProgress progress;
  renderer.set_progress_callback(&progress);
  const auto start = Clock::now();
  renderer.render();
  // Follows render() with no wait, so the request may arrive before the render thread has begun.
  // Were it lost, the minute-long frame would run on and break the limit of three seconds.
  renderer.cancel_render();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(renderer.is_render_finished());
  EXPECT_EQ(progress.GetDone(), 1);
}

// A child forked while the last render's end deletes its instances (here: its deletion waits in
// the deletion observer) has no thread of that render: its renderer renders again without waiting
// for that end, and goes; the parent's deleting goes on.
TEST(BasicNyraRendererTest, AChildForkedWhileARendersEndDeletesRendersAgainAndGoes) {
  struct GatedDeletions : PluginDeletionObserver {
    std::atomic<int> runs{0};
    std::atomic<bool> entered{false}, open{false};
    void pluginDeleting(Plugin*) override {}
    void pluginDeleted(const void*) override {}
    void pluginsDeleting(const std::vector<Plugin*>&) override {
      // Only the first deletion is held, as the counter's old value is 0 just once. A forked child
      // inherits a counter already at 1, so the deletions at the end of its own render pass
      // straight through.
      if (runs.fetch_add(1) != 0) return;
      entered = true;
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } gate;
  auto renderer = std::make_unique<BasicNyraRenderer>();
  Scene scene;
  scene.values.frames = 1;
  scene.build(*renderer);
  setPluginDeletionObserver(&gate);
  renderer->render();
  EXPECT_TRUE(waitFor([&] { return gate.entered.load(); }));
  // The finished state is already reported while the instances are still being deleted, so it does
  // not by itself mean that they are gone.
  EXPECT_TRUE(renderer->is_render_finished());

  // The child gets a copy of the memory but only the calling thread, so the thread held at the
  // gate does not exist there and waiting for it would never end.
  const pid_t child = fork();
  if (child == 0) {
    bool ended = true;
#if !defined(__SANITIZE_THREAD__)  // its runtime lets a child forked with threads start none
    Scene again;
    again.values.frames = 1;
    again.build(*renderer);
    renderer->render();
    ended = waitFor([&] { return renderer->is_render_finished(); }, 20);
#endif
    renderer.reset();
    // Leaves without running exit handlers or the remaining tests, which belong to the parent.
    // Status 3 reports that the child's render did not end within its 20 seconds.
    _exit(ended ? 0 : 3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  const pid_t done = NUtils::testing::reapChild(child, status, 30000);
  EXPECT_EQ(done, child) << "the child waited for the parent's render thread";
  EXPECT_TRUE(done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The gate has to open before the renderer is destroyed, because the destructor waits for the
  // render thread that is held there. The observer is removed after that, before it goes out of
  // scope.
  gate.open = true;
  renderer.reset();
  setPluginDeletionObserver(nullptr);
  // The child counted in its own copy of the memory, so the parent sees just its own single round
  // of deletions.
  EXPECT_EQ(gate.runs.load(), 1);
}

// A render cancelled as its plug-ins begin: the plug-in that began hears the render's end, and
// no frame's end without its begin.
TEST(BasicNyraRendererTest, ARenderCancelledAsItsPluginsBeginEndsNoFrameItDidNotBegin) {
  struct CancelAtBegin : LineProgress {
    // Records the line first and then asks for the abort from inside the plug-in's begin hook,
    // which places the cancel after the render's begin and before its first frame.
    void WriteLine(const char* text) override {
      LineProgress::WriteLine(text);
      if (std::string(text) == "renderBegin") SetAbort(1);
    }
  } progress;
  BasicNyraRenderer renderer;
  Scene scene;
  scene.build(renderer);
  renderer.set_progress_callback(&progress);
  renderer.render();
  ASSERT_TRUE(waitFor([&] { return renderer.is_render_finished(); }));
  std::vector<std::string> hooks;
  for (const std::string& line : progress.take())
    if (line == "renderBegin" || line == "frameEnd" || line == "renderEnd" || line.rfind("frameBegin ", 0) == 0)
      hooks.push_back(line);
  EXPECT_EQ(hooks, (std::vector<std::string>{"renderBegin", "renderEnd"}));
}

// A renderer whose sequence data the test sets up by hand, for the ray hooks.
class HookRenderer : public AdvancedPluginRenderer {
public:
  // Creates the sequence data, makes it the renderer's current one and begins it, without starting
  // a render. The thread count is set before renderBegin(). The caller has to end the sequence
  // with renderEnd() when it is done.
  SequenceData* begin() {
    SequenceData* s = createSequenceData();
    s->numThreads = 1;
    setCurrentSequenceData(s);
    s->renderBegin(this);
    return s;
  }
};

class SkippingEntry : public ObjectExclusionInterface {
public:
  PluginBase* getPlugin() override { return nullptr; }
  bool isExcluded(const NyraContext&, void*) override { return false; }
  void applyExclusion(NyraContext&, void*) override {}
  bool shortCircuit(const NyraContext&) override { return skip; }
  bool skip = true;
};

class GreenOverride : public EnvironmentOverrideInterface {
public:
  PluginBase* getPlugin() override { return nullptr; }
  // Returning 0 leaves the colour alone and declines the override, after which the environment's
  // own colour is expected again.
  int overrideEnvironment(const NyraContext&, Color& c) override {
    if (!gives) return 0;
    c = Color(0, 1, 0);
    return 1;
  }
  bool gives = true;
};

TEST(AdvancedPluginRendererTest, ExcludedRaysAndEnvironmentOverrides) {
  HookRenderer renderer;
  SequenceData* s = renderer.begin();
  s->KavSequenceDataEnvironment::records[0].color = Color(1, 0, 0);
  SkippingEntry entry;
  NyraContext parent;
  parent.rayLevel = 2;
  parent.hitStamp = 7;
  // The entry is stored for the parent context, and a ray meets it through its parent pointer.
  // That is why the case without a parent is traced although the entry would skip it.
  static_cast<ObjectExclusionHostInterface*>(s)->storeEntry(parent, &entry);
  int object = 0;

  // A skipped ray turns red, the environment's colour, only when its flag asks for the
  // environment, and black otherwise. A traced ray finds no geometry and also ends in the red
  // environment. Transparency is 1 and alpha 0 in each case.
  const struct {
    const char* name;
    int flags;
    bool skip;
    bool hasParent;
    Color colour;
    float transparency;
  } cases[] = {
      {"skipped with the environment", rayFlagEnvironmentWhenSkipped, true, true, Color(1, 0, 0), 1.0f},
      {"skipped without", 0, true, true, Color(0, 0, 0), 1.0f},
      {"not skipped: traced, sees the background", 0, false, true, Color(1, 0, 0), 1.0f},
      {"no parent: traced", 0, true, false, Color(1, 0, 0), 1.0f},
  };
  for (const auto& c : cases) {
    entry.skip = c.skip;
    NyraContext rc;
    rc.core = &renderer;
    rc.rayFlags = c.flags;
    rc.hitObject = &object;
    rc.parent = c.hasParent ? &parent : nullptr;
    // An impossible colour as the starting value, so that the black result of a skipped ray proves
    // that traceRay() wrote it.
    rc.result.color = Color(9, 9, 9);
    EXPECT_EQ(renderer.traceRay(rc), 0) << c.name;
    EXPECT_EQ(rc.result.color.r, c.colour.r) << c.name;
    EXPECT_EQ(rc.result.color.g, c.colour.g) << c.name;
    EXPECT_EQ(rc.result.transparency.r, c.transparency) << c.name;
    EXPECT_EQ(rc.result.alpha.r, 0.0f) << c.name;
  }

  GreenOverride green;
  NyraContext rc;
  rc.core = &renderer;
  // Pushed after the ray cases, which would otherwise see green instead of red.
  static_cast<EnvironmentOverridableInterface*>(s)->pushEnvironmentOverride(rc, &green);
  renderer.shadeEnvironment(rc);
  EXPECT_EQ(rc.envResult.color.g, 1.0f);
  // The override stays pushed but now declines, so the red of the environment record must come
  // back and the green of the previous call must be gone.
  green.gives = false;
  renderer.shadeEnvironment(rc);
  EXPECT_EQ(rc.envResult.color.r, 1.0f);
  EXPECT_EQ(rc.envResult.color.g, 0.0f);
  s->renderEnd(&renderer);
}

TEST(AdvancedPluginRendererTest, RenderWaitsAndKeepsTheInstances) {
  AdvancedPluginRenderer renderer;
  ASSERT_TRUE(renderer.load_library((renderPluginDir() + "/nyra_*.so").c_str()));
  ASSERT_NE(renderer.new_plugin("TestRenderSettings", L"/settings"), nullptr);
  // Returns only when the render is over, so no wait is needed here, unlike with
  // BasicNyraRenderer.
  renderer.render();
  ASSERT_NE(renderer.getFrameDataHolder(), nullptr);
  // One frame from frame 0 (the plug-in's defaults): the record moved on past it.
  EXPECT_EQ(renderer.getFrameDataHolder()->currentFrame, 1);
  EXPECT_EQ(NUtils::getOutputOptions(renderer.getSequenceDataHolder())->imgWidth, 64);
  // The instance survives the render, whereas BasicNyraRenderer ends a render with none left.
  EXPECT_EQ(instanceCount(renderer), 1);
}

TEST(BasicNyraRendererTest, XmlSceneFileList) {
  BasicNyraRenderer renderer;
  EXPECT_EQ(renderer.get_xml_scene_count(), 0);
  renderer.append_to_xml_scene("a.xml");
  renderer.append_to_xml_scene("b.xml");
  EXPECT_EQ(renderer.get_xml_scene_count(), 2);
  EXPECT_STREQ(renderer.get_xml_scene_file_at_index(1), "b.xml");
  // One index below the range and one just past it: with two files the valid indices are 0 and 1.
  for (int i : {-1, 2}) EXPECT_EQ(renderer.get_xml_scene_file_at_index(i), nullptr) << i;
  EXPECT_NE(renderer.get_global_light_manager(), nullptr);
  renderer.cancel_render();  // nothing runs: returns at once
  EXPECT_TRUE(renderer.is_render_finished());
}

TEST(AdvancedPluginRendererTest, DepthAndEnvironmentChannels) {
  HookRenderer renderer;
  SequenceData* s = renderer.begin();
  s->KavSequenceDataEnvironment::records[0].color = Color(1, 0, 0);
  s->KavSequenceDataEnvironment::records[1].color = Color(0, 0, 1);
  // Runs the same environment hit as a plain ray and as a GI ray; only the plain one may fill the
  // environment channel.
  for (int flags : {0, int(rayFlagGI)}) {
    RenderChannelFragment channels(std::vector<int>{117, 124});
    NyraContext rc;
    rc.core = &renderer;
    rc.rayFlags = flags;
    rc.dir = Vector(0.0f, 0.0f, -2.0f);
    rc.channels = &channels;
    renderer.shadeEnvironment(rc);
    rc.hitDistance = 3.0;
    renderer.setDefaultRenderChannels(rc);
    // The depth is the hit distance times the z component of the direction, 3 * -2 = -6. The
    // direction has length 2 and is used as it is, without normalising.
    EXPECT_EQ(channels.get(117).r, -6.0f) << flags;
    EXPECT_EQ(channels.has(124), flags == 0) << flags;
    if (flags == 0) {
      EXPECT_EQ(channels.get(124).r, 1.0f);
    }
  }
  s->renderEnd(&renderer);
}

TEST(AdvancedPluginRendererTest, FrameWindowFromRateStartAndShutter) {
  HookRenderer renderer;
  SequenceData* s = renderer.begin();
  s->SequenceDataOutputOptions::fps = 25.0f;
  // The frame time is start + (frame - first) / fps. The window is centred at that time plus
  // centre / fps and is duration / fps long. In the first row 3 * 0.04 = 0.12, the middle is 0.12
  // + 0.02 = 0.14, and half of the 0.02 s opening on each side gives 0.13 to 0.15. The other rows
  // cover a later first frame, a window that begins before its frame, and a closed shutter whose
  // two ends coincide.
  const struct {
    int first, frame;
    double start;
    float duration, centre;
    double t, from, to;
  } cases[] = {
      {0, 3, 0.0, 0.5f, 0.5f, 0.12, 0.13, 0.15},
      {2, 3, 0.0, 0.5f, 0.5f, 0.04, 0.05, 0.07},
      {0, 0, 1.0, 1.0f, 0.0f, 1.0, 0.98, 1.02},
      {0, 1, 0.0, 0.0f, 1.0f, 0.04, 0.08, 0.08},
  };
  for (const auto& c : cases) {
    s->SequenceDataOutputOptions::firstFrame = c.first;
    s->startTime = c.start;
    s->shutterDuration = c.duration;
    s->shutterCenter = c.centre;
    FrameData frame;
    frame.reset();
    frame.currentFrame = c.frame;
    renderer.setupFrameData(&frame, s);
    EXPECT_NEAR(frame.t, c.t, 1e-12) << c.frame;
    EXPECT_NEAR(frame.frameStart, c.from, 1e-12) << c.frame;
    EXPECT_NEAR(frame.frameEnd, c.to, 1e-12) << c.frame;
  }
  s->renderEnd(&renderer);
}

// A file that cannot be opened gives an empty string, which then fails the comparison in the test.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AdvancedPluginRendererTest, ExportWritesEveryInstanceAndValue) {
  BasicNyraRenderer renderer;
  // The process id keeps test processes that run at the same time from writing to one file.
  const std::string path = ::testing::TempDir() + "render_export_test_" + std::to_string(::getpid()) + ".nrscene";
  EXPECT_TRUE(renderer.export_to_nrscene(path.c_str()));
  EXPECT_EQ(readFile(path), "nrscene 1\n");

  ASSERT_TRUE(renderer.load_library((renderPluginDir() + "/nyra_*.so").c_str()));
  ASSERT_TRUE(renderer.load_library((testPluginDir() + "/nyra_TestSingle.so").c_str()));
  NyraPlugin* settings = renderer.new_plugin("TestRenderSettings", L"/settings");
  NyraPlugin* single = renderer.new_plugin("TestPlugin", L"/single");
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(single, nullptr);
  DefIntParam width("width", 320);
  DefRealParam fps("fps", 24.5);
  // 0.1 has no exact float value; the export is expected to print it as 0.1 and not with the
  // digits of its widened double.
  DefColorParam background("background", Color(0.25f, 0.5f, 0.1f));
  settings->setParameter(&width);
  settings->setParameter(&fps);
  settings->setParameter(&background);
  // A parameter that refers to another instance is exported as @ and that instance's ID, so the
  // expected text depends on the IDs read below.
  DefPluginParam target("target", static_cast<Plugin*>(settings));
  // Holds quotes and a line break, both of which must come out escaped to keep the value on one
  // line.
  DefStringParam file("file", "a \"quoted\"\nname");
  single->setParameter(&target);
  single->setParameter(&file);
  const InstanceID a = static_cast<Plugin*>(settings)->getInstanceID();
  const InstanceID b = static_cast<Plugin*>(single)->getInstanceID();
  ASSERT_TRUE(renderer.export_to_nrscene(path.c_str()));
  // An exact comparison: instances appear in the order of their creation and values in the order
  // they were set. It also shows that the second export replaced the file's earlier content
  // instead of adding to it.
  EXPECT_EQ(readFile(path), "nrscene 1\n"
                            "plugin \"TestRenderSettings\" " + std::to_string(a) + " null\n"
                            "  param \"width\" int 320\n"
                            "  param \"fps\" float 24.5\n"
                            "  param \"background\" color (0.25 0.5 0.1)\n"
                            "end\n"
                            "plugin \"TestPlugin\" " + std::to_string(b) + " null\n"
                            "  param \"target\" plugin @" + std::to_string(a) + "\n"
                            "  param \"file\" string \"a \\\"quoted\\\"\\nname\"\n"
                            "end\n");
  EXPECT_FALSE(renderer.export_to_nrscene("/nonexistent-folder/scene.nrscene"));
  EXPECT_FALSE(renderer.export_to_nrscene(""));
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must exist before the tests run, since their waits process this application's events to
  // receive the finished callable.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// Standing after main() makes no difference: the macro registers the test during static
// initialisation, before main() runs.
TEST(AdvancedPluginRendererTest, ItsSceneRecordsEditsIntoTheQueueItAnswers) {
  BasicNyraRenderer renderer;
  auto* access = static_cast<NyraRendererSceneAccess*>(renderer.newInterface(EXT_NYRARENDERER_SCENEACCESS));
  ASSERT_NE(access, nullptr);
  NyraScene* scene = access->getScene();
  ASSERT_EQ(scene, renderer.getScene());
  auto* queueAccess = static_cast<CommandQueueInterface*>(renderer.newInterface(EXT_COMMAND_QUEUE));
  ASSERT_NE(queueAccess, nullptr);
  EXPECT_EQ(scene->getCommandQueue(), queueAccess->getCommandQueue());

  renderer.commandQueue().setRecording(true);
  // While recording, the call is put in the queue and not carried out, so there is no plug-in to
  // return yet.
  EXPECT_EQ(scene->createPlugin(1234, "recorded", 0x300000001ull), nullptr);
  EXPECT_TRUE(scene->commit());
  // The queue has moved on by two positions, after one creation and one commit.
  EXPECT_EQ(renderer.commandQueue().nextPosition(), 2);
  EXPECT_EQ(queueAccess->getCommandQueue()->flushCommit(), 1);
}
