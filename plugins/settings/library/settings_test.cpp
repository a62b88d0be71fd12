// The settings library as the plug-in manager sees it: its descriptors, their parameter tables,
// what they write into the core's records, and a render that obeys them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "core/regions.h"
#include "core/testing/output_sequence.h"
#include "plugins/settings/library/settings_testing.h"
#include "render/renderers.h"
#include "sdk/interfaces/nyra_plugin.h"
#include "sdk/params/params.h"
#include "sdk/utils/testing/quiet_progress.h"

namespace {

using namespace NUtils;
using namespace settings_testing;

// Entry i of the library must match entry i of the table below in both name and ID, so a type
// added to the library needs its row at the matching place here.
TEST(SettingsLibrary, NamesItselfAndListsItsTypesNewestFirst) {
  PluginLibDesc* lib = settingsLibrary();
  // The assertion ends the test on null because the lines below call through lib; dlerror adds the
  // dynamic loader's own message to the failure.
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_STREQ(lib->getName(), "Settings");
  EXPECT_STREQ(lib->getDescription(), "Settings for Nyra");
  struct Expected {
    const char* name;
    PluginID id;
  };
  const std::vector<Expected> expected = {
      {"SettingsUnitsInfo", 2007041202},
      {"SettingsRegionsGenerator", 2006051201},
      {"SettingsRaycaster", 2005052801},
      {"SettingsDMCSampler", 2005041201},
      {"SettingsDMCGI", 2004121302},
      {"SettingsPhotonMap", 2005041200},
      {"SettingsOutput", 2005052502},
      {"SettingsOptions", 2005112301},
      {"SettingsMotionBlur", 2005091901},
      {"SettingsLightCache", 2004121303},
      {"SettingsIrradianceMap", 2004121301},
      {"SettingsImageSampler", 2004121210},
      {"SettingsGI", 2004121221},
      {"SettingsEnvironment", 2005022401},
      {"SettingsDefaultDisplacement", 2006051202},
      {"SettingsColorMapping", 2006031300},
      {"SettingsCaustics", 2005061700},
      {"SettingsCameraDof", 2005092117},
      {"SettingsCamera", 2005092101},
  };
  const std::vector<PluginDesc*> descs = descriptors();
  // An assertion and not an expectation, since the loop below uses the same index for both lists
  // and would run past the end of the shorter one.
  ASSERT_EQ(descs.size(), expected.size());
  // With a null argument enumDescs is used just for its answer, the number of descriptors: 19
  // here. It is asked again after the loop to show that listing and querying the descriptors does
  // not change the count.
  EXPECT_EQ(lib->enumDescs(nullptr), static_cast<int>(expected.size()));
  for (size_t i = 0; i < descs.size(); i++) {
    EXPECT_STREQ(descs[i]->getName(), expected[i].name);
    EXPECT_EQ(descs[i]->getPluginID(), expected[i].id) << expected[i].name;
    // Two interface IDs each descriptor has to accept, followed by one it has to refuse. The
    // refusal matters: without it a descriptor that says yes to everything would pass.
    EXPECT_TRUE(descs[i]->supportsInterface(0x77770010));
    EXPECT_TRUE(descs[i]->supportsInterface(0x7776FFFF));
    EXPECT_FALSE(descs[i]->supportsInterface(0x77B0995E));
    EXPECT_EQ(descs[i]->getUserData(), nullptr);
  }
  EXPECT_EQ(lib->enumDescs(nullptr), static_cast<int>(descs.size()));
  // A listing limited to one entry must give the head of the full list. The pointers are compared,
  // not the names, so both listings have to hand out the same descriptor object.
  const std::vector<PluginDesc*> first = descriptors(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], descs[0]);
}

// A row holds the name, the type, the count argument of the declaration, the default written as
// text, the description and the hint string, with null where the declaration has none. The frames
// row differs from the others in its count of 0 instead of -1: it is the list parameter that
// FramesParam feeds further down.
TEST(SettingsTables, Output) {
  expectTable(
      "SettingsOutput",
      {
          {"img_width", I, -1, "640", "Output image width", "displayName=(Image width)"},
          {"img_height", I, -1, "480", "Output image height", "displayName=(Image height)"},
          {"img_pixelAspect", F, -1, "1", "Output image pixel aspect", "displayName=(Pixel aspect)"},
          {"img_file", S, -1, "\"\"",
           "Output image file - Note, if you are rendering to a tiled file format see img_rawFilePath",
           "displayName=(File name)"},
          {"img_dir", S, -1, "\"\"", "Output image dir", "displayName=(Dir name)"},
          {"img_file_needFrameNumber", B, -1, "0", "If true, the frame number is added to the image file name",
           nullptr},
          {"img_separateAlpha", B, -1, "0", "If true, the alpha channel will be written to a separate file", nullptr},
          {"img_rawFile", B, -1, "0",
           "If true, Nyra will render to a tiled file format (.nrimg or .exr). This is automatically turned on for "
           "file formats that only support tiled writing (like .nrimg)",
           nullptr},
          {"nrimg_file", S, -1, "\"\"", "Output file if you choose to render to a tiled format like nrimg or exr",
           nullptr},
          {"img_rawFileNFB", I, -1, "1",
           "If writing to a tiled file format, specifies whether a memory NFB window should be displayed (0 - no "
           "memory NFB, 1 - full memory NFB, 2 - preview)",
           nullptr},
          {"anim_start", D, -1, "0", "Start of animation range", "displayName=(Start animation)"},
          {"anim_end", D, -1, "1", "End of animation range", "displayName=(End animation)"},
          {"frame_start", I, -1, "0", "The frame number at the start of the animation range",
           "displayName=(Frame start)"},
          {"frames_per_second", F, -1, "1", "Number of frames per unit time", "displayName=(Frames per unit time)"},
          {"frames", I, 0, "0",
           "List of frames to be rendered. May contain intervals in the form of lists with start and end frame",
           nullptr},
          {"rgn_left", F, -1, "0", "Image output region left coord", "displayName=(Image output region left coord)"},
          {"rgn_width", F, -1, "640", "Image output region width", "displayName=(Image output region width)"},
          {"rgn_top", F, -1, "0", "Image output region top coord", "displayName=(Image output region top coord)"},
          {"rgn_height", F, -1, "480", "Image output region height", "displayName=(Image output region height)"},
          {"bmp_width", I, -1, "640", "Output bitmap width", "displayName=(Bitmap width)"},
          {"bmp_height", I, -1, "480", "Output bitmap height", "displayName=(Bitmap height)"},
          {"r_left", I, -1, "0", "Bitmap output region left coord", "displayName=(Bitmap output region left coord)"},
          {"r_width", I, -1, "640", "Bitmap output region width", "displayName=(Bitmap output region width)"},
          {"r_top", I, -1, "0", "Bitmap output region top coord", "displayName=(Bitmap output region top coord)"},
          {"r_height", I, -1, "480", "Bitmap output region height", "displayName=(Bitmap output region height)"},
          {"frame_stamp_enabled", B, -1, "0", "true to enable the NFB frame stamp", nullptr},
          {"frame_stamp_text", S, -1, "\"\"", "Frame stamp text", nullptr},
      });
}

// These rows repeat what SettingsRegionsGenerator::parameters declares, so a change there has to
// be made here too. The false default of reverse is spelled 0, and its two nulls are there because
// it is declared without description and hints.
TEST(SettingsTables, RegionsGenerator) {
  expectTable("SettingsRegionsGenerator",
              {
                  {"xc", I, -1, "48", "Max. width", nullptr},
                  {"yc", I, -1, "48", "Max. height", nullptr},
                  {"xymeans", I, -1, "0", "Size in pixels or number of regions",
                   "displayName=(Size in pixels or number of regions); enum=(0: Size in pixels; 1: Number of regions)"},
                  {"seqtype", I, -1, "4", "Sequence type",
                   "enum=(0: Top-Bottom; 1: Left-Right; 2: Checker; 3: Spiral; 4: Triangulation; 5: Hilbert curve)"},
                  {"reverse", B, -1, "0", nullptr, nullptr},
              });
}

// The hints split the parameters by sampler: the fixed_ row is enabled for type 0, the dmc_ rows
// for type 1 and the subdivision_ rows for type 2. In the subdivision_minRate row the first -1 is
// the count and the second is the default value.
TEST(SettingsTables, ImageSampler) {
  expectTable("SettingsImageSampler",
              {
                  {"type", I, -1, "0", nullptr,
                   "enum=(0:Fixed rate; 1:Adaptive DMC; 2:Adaptive subdivision;), displayName=(Sampler Type)"},
                  {"fixed_subdivs", I, -1, "1", nullptr, "enable=(::type=0), displayName=(Subdivs)"},
                  {"dmc_minSubdivs", I, -1, "1", nullptr, "enable=(::type=1), displayName=(Min subdivs)"},
                  {"dmc_maxSubdivs", I, -1, "4", nullptr, "enable=(::type=1), displayName=(Max subdivs)"},
                  {"dmc_threshold", F, -1, "0.01", nullptr, "enable=(::type=1), displayName=(Threshold)"},
                  {"dmc_show_samples", B, -1, "0", nullptr, "enable=(::type=1), displayName=(Show samples)"},
                  {"subdivision_minRate", I, -1, "-1", nullptr, "enable=(::type=2), displayName=(Min rate)"},
                  {"subdivision_maxRate", I, -1, "2", nullptr, "enable=(::type=2), displayName=(Max rate)"},
                  {"subdivision_jitter", B, -1, "1", nullptr, "enable=(::type=2), displayName=(Jitter)"},
                  {"subdivision_threshold", F, -1, "0.15", nullptr, "enable=(::type=2), displayName=(Threshold)"},
                  {"subdivision_edges", B, -1, "0", nullptr, "enable=(::type=2), displayName=(Edges)"},
                  {"subdivision_normals", B, -1, "0", nullptr, "enable=(::type=2), displayName=(Normals)"},
                  {"subdivision_normals_threshold", F, -1, "0.1", nullptr,
                   "enable=(::type=2), displayName=(Normals threshold)"},
                  {"subdivision_show_samples", B, -1, "0", nullptr, "enable=(::type=2), displayName=(Show samples)"},
              });
}

// A frames list element: a single frame or a [start, end] range.
class FramesParam : public NyraPluginParameter {
public:
  // Each inner vector is one element: one number for a single frame, two for a range. getInt reads
  // the first number without a check, so an inner vector must not be empty.
  explicit FramesParam(std::vector<std::vector<int>> elements) : elements(std::move(elements)) {}
  const char* getName() override { return "frames"; }
  // Counts elements, not frames: {{3}, {5, 7}, {10}} answers 3 although it stands for five frames.
  int getCount(double) override { return static_cast<int>(elements.size()); }
  // Answers 1 just for a two-number element and then redirects getInt into it until closeList.
  // With {{3}, {5, 7}, {10}}, openList(1) succeeds and getInt(0) and getInt(1) give 5 and 7, while
  // openList(0) answers 0 and the reader takes the 3 with a plain getInt(0).
  int openList(int index) override {
    if (elements[static_cast<size_t>(index)].size() != 2) return 0;
    open = index;
    return 1;
  }
  void closeList(int) override { open = -1; }
  // The index has two meanings: inside an open range it picks the start (0) or the end (1),
  // otherwise it picks the element of the outer list.
  int getInt(int index, double) override {
    if (open >= 0) return elements[static_cast<size_t>(open)][static_cast<size_t>(index)];
    return elements[static_cast<size_t>(index)][0];
  }
  int getType(int, double) override { return paramtype_list; }

private:
  std::vector<std::vector<int>> elements;
  // The element opened last, or -1 when none is open. One number is enough because the ranges do
  // not nest.
  int open = -1;
};

using NUtils::testing::OutputSequence;

// Copies the record's pointer and count into a vector, so that lists can be compared by value with
// gtest's equality.
std::vector<int> frameList(const SequenceDataOutputOptions& o) { return {o.frameList, o.frameList + o.frameCount}; }

TEST(SettingsOutput, FillsTheOutputOptions) {
  Instance output("SettingsOutput");
  ASSERT_NE(output.plugin, nullptr);
  DefIntParam width("img_width", 320), height("img_height", 200), needFrame("img_file_needFrameNumber", 1),
      start("frame_start", 12);
  DefRealParam fps("frames_per_second", 24.0);
  DefStringParam file("img_file", "out.png"), dir("img_dir", "/tmp/render");
  for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&width, &height, &needFrame, &start,
                                                                           &fps, &file, &dir})
    ASSERT_EQ(output.nyra()->setParameter(p), 1) << p->getName();
  OutputSequence sequence;
  output.settings()->writeSettings(&sequence);
  // A reference, not a copy: the checks after the second writeSettings below read the same record
  // and see its new contents.
  const SequenceDataOutputOptions& o = sequence.options;
  EXPECT_EQ(o.imgWidth, 320);
  EXPECT_EQ(o.imgHeight, 200);
  EXPECT_EQ(o.firstFrame, 12);
  EXPECT_EQ(o.fps, 24.0f);
  // The scene sets no img_pixelAspect, so this 1.0 is the default from the parameter table. The
  // same holds for option4, which shows the default 1 of img_rawFileNFB.
  EXPECT_EQ(o.pixelAspect, 1.0f);
  EXPECT_STREQ(o.text1, "out.png");
  EXPECT_STREQ(o.text2, "/tmp/render");
  EXPECT_EQ(o.option2 & 4, 4);  // frame number in the file name
  EXPECT_EQ(o.option2 & 2, 2);  // alpha not in a file of its own
  EXPECT_EQ(o.option3, 0);
  EXPECT_EQ(o.option4, 1);
  EXPECT_EQ(frameList(o), std::vector<int>{0});  // no frames given: the record's list stays

  // A raw file takes the tiled file's name; the frame-number flag clears.
  DefIntParam raw("img_rawFile", 1), noFrame("img_file_needFrameNumber", 0), alpha("img_separateAlpha", 1);
  // The new parameters carry names that were set before or left at their defaults. img_file still
  // holds "out.png" at this point, so the check of text1 shows that nrimg_file wins once
  // img_rawFile is on.
  DefStringParam tiled("nrimg_file", "out.nrimg");
  for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&raw, &noFrame, &alpha, &tiled})
    output.nyra()->setParameter(p);
  output.settings()->writeSettings(&sequence);
  EXPECT_STREQ(o.text1, "out.nrimg");
  // The mask 6 joins the bits 4 and 2 checked above. They clear for opposite reasons: bit 4
  // because the frame number is switched off, bit 2 because separate alpha is switched on.
  EXPECT_EQ(o.option2 & 6, 0);
  EXPECT_EQ(o.option3, 1);
}

// The first case traces as 3, then 5 to 7 with both ends included, then 10: five frames from three
// elements. A range such as {4, 4} yields its one frame. The expected {0} is the list an
// OutputSequence starts with, so it marks the cases in which the plug-in leaves the record alone.
TEST(SettingsOutput, ExpandsTheFramesList) {
  struct Case {
    std::vector<std::vector<int>> frames;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{{3}, {5, 7}, {10}}, {3, 5, 6, 7, 10}},
      {{{4, 4}}, {4}},
      {{{9, 7}, {2}}, {2}},        // a descending range adds nothing
      {{}, {0}},                    // empty: the record keeps its list
      {{{6, 5}}, {0}},              // nothing in total: likewise
      {{{-2, 1}}, {-2, -1, 0, 1}},
  };
  for (const Case& c : cases) {
    // A new plug-in and a new sequence for each case, so that no frames of the case before can
    // pass for the result of this one.
    Instance output("SettingsOutput");
    FramesParam frames(c.frames);
    output.nyra()->setParameter(&frames);
    OutputSequence sequence;
    output.settings()->writeSettings(&sequence);
    EXPECT_EQ(frameList(sequence.options), c.expected);
  }
}

TEST(SettingsOutput, KeepsTheFramesWhenTheListIsTooLongForTheRecord) {
  // The range from least to most has 2^32 frames, a count that becomes 0 when cut to 32 bits. The
  // second list has 2^31 frames from its range and one more for the 5, just beyond what an int can
  // count. Both need a wider type for the sum, or the refusal would be missed.
  const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
  for (const std::vector<std::vector<int>>& list :
       {std::vector<std::vector<int>>{{least, most}}, std::vector<std::vector<int>>{{0, most}, {5}}}) {
    Instance output("SettingsOutput");
    FramesParam frames(list);
    output.nyra()->setParameter(&frames);
    LoggedSequence log;
    OutputSequence sequence;
    sequence.progress = &log.log;
    output.settings()->writeSettings(&sequence);
    EXPECT_EQ(frameList(sequence.options), std::vector<int>{0});
    ASSERT_EQ(log.log.lines.size(), 1u);
    // rfind with position 0 tests whether the line starts with this text. The count and the
    // wording after it are left open.
    EXPECT_EQ(log.log.lines[0].rfind("[SettingsOutput] Cannot hold a list of ", 0), 0u) << log.log.lines[0];
  }
}

TEST(SettingsOutput, ReportsAMissingOutputRecord) {
  struct Log : NUtils::testing::QuietProgressCallback {
    std::vector<std::string> lines;
    // Formats the message as the host would see it and keeps it for comparison. vsnprintf cuts a
    // text at 255 characters, so a longer message would be stored shortened and not overrun the
    // buffer.
    int logInfo(const char* format, ...) override {
      va_list args;
      va_start(args, format);
      char buf[256];
      std::vsnprintf(buf, sizeof buf, format, args);
      va_end(args);
      lines.push_back(buf);
      return 1;
    }
  } log;
  // A plain sequence record, in contrast to the OutputSequence of the other tests: it offers no
  // output options, so writeSettings has nothing to fill and must say so in exactly one line.
  NyraSequenceData sequence;
  sequence.progress = &log;
  Instance output("SettingsOutput");
  output.settings()->writeSettings(&sequence);
  EXPECT_EQ(log.lines, std::vector<std::string>{"[SettingsOutput] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface.\n"});
}

TEST(SettingsOutput, FillsOnlyTheFrameFieldsTheHostLeftUnset) {
  Instance output("SettingsOutput");
  DefIntParam width("img_width", 320), height("img_height", 200), rWidth("r_width", 100);
  DefRealParam aspect("img_pixelAspect", 2.0);
  for (NyraPluginParameter* p : std::initializer_list<NyraPluginParameter*>{&width, &height, &rWidth, &aspect})
    output.nyra()->setParameter(p);
  output.settings()->writeSettings(nullptr);  // refreshes the members
  NyraFrameData frame;
  // Marks the width as chosen by the host. It has to survive although img_width is 320, while
  // extraInt2 keeps its initial value here and so receives the 200 of img_height.
  frame.extraInt1 = 800;  // the host's image width
  output.settings()->writeSecondarySettings(&frame);
  EXPECT_EQ(frame.devAspect, 2.0f);
  EXPECT_EQ(frame.extraInt1, 800);
  EXPECT_EQ(frame.extraInt2, 200);
  EXPECT_EQ(frame.rWidth, 100);
  // The parameter table has a default of 480 for r_height, yet the frame stays at 0: a default
  // does not count as a region given by the scene, unlike the 100 set for r_width above.
  EXPECT_EQ(frame.rHeight, 0);  // the scene gave no r_height
}

TEST(SettingsRender, TheRenderTakesItsImageSizeFromSettingsOutput) {
  DefIntParam width("img_width", 70), height("img_height", 20);
  BucketSink sink;
  renderWith(sink, {{"SettingsOutput", {&width, &height}}});
  EXPECT_EQ(sink.width, 70);
  EXPECT_EQ(sink.height, 20);
  // Asserted before the area is added up, so that a render that delivered nothing is reported as
  // such and not as a wrong sum.
  ASSERT_FALSE(sink.buckets.empty());
  // The buckets have to cover the whole image, 70 * 20 = 1400 pixels.
  EXPECT_EQ(coveredArea(sink), 70 * 20);
}

TEST(SettingsRender, TheRenderTakesItsBucketsFromSettingsRegionsGenerator) {
  // The last buckets, fewer than the render threads, are marked in pieces within them.
  struct Case {
    int xc, yc, xymeans, seqtype;
    size_t buckets;
    int width, height;  // of a bucket
  };
  // With xymeans 0 the sizes are pixels and the counts round up: 70 / 30 gives 3 columns and 20 /
  // 30 gives 1 row. With xymeans 1 they are numbers of regions, so 2 x 1 cuts the image into
  // buckets of 70 / 2 = 35 by 20 / 1 = 20 pixels.
  const std::vector<Case> cases = {
      {10, 10, 0, 5, 14, 10, 10},  // 7 x 2 buckets of 10 pixels
      {30, 30, 0, 0, 3, 30, 30},   // 3 x 1, the last 10 pixels wide
      {2, 1, 1, 3, 2, 35, 20},     // two columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.xc) + " x " + std::to_string(c.yc));
    DefIntParam width("img_width", 70), height("img_height", 20);
    DefIntParam xc("xc", c.xc), yc("yc", c.yc), xymeans("xymeans", c.xymeans), seqtype("seqtype", c.seqtype);
    BucketSink sink;
    renderWith(sink, {{"SettingsOutput", {&width, &height}}, {"SettingsRegionsGenerator", {&xc, &yc, &xymeans, &seqtype}}});
    // Keyed by column and row, so that several pieces marked within one bucket count as one.
    // Comparing sink.buckets.size() with the expected number would fail whenever a bucket arrives
    // in pieces.
    std::set<std::pair<int, int>> buckets;
    for (const std::vector<int>& b : sink.buckets) {
      // The right and bottom edges are exclusive, hence the - 1. A piece from 30 to 60 in buckets
      // 30 wide has its first pixel in column 30 / 30 = 1 and its last in 59 / 30 = 1; with 60 /
      // 30 = 2 a correct piece would be taken for one that crosses a border.
      EXPECT_EQ(b[0] / c.width, (b[2] - 1) / c.width);
      EXPECT_EQ(b[1] / c.height, (b[3] - 1) / c.height);
      buckets.insert({b[0] / c.width, b[1] / c.height});
    }
    EXPECT_EQ(buckets.size(), c.buckets);
    EXPECT_EQ(coveredArea(sink), 70 * 20);
  }
}

// The defaults listed here are the values FillsTheSequenceDMCSampler expects for the parameters it
// does not set, so the two tests change together.
TEST(SettingsTables, DMCSampler) {
  expectTable("SettingsDMCSampler",
              {
                  {"time_dependent", B, -1, "0", nullptr, "displayName=(Time dependent)"},
                  {"adaptive_amount", F, -1, "0.85", nullptr, "displayName=(Adaptive amount)"},
                  {"adaptive_threshold", F, -1, "0.005", nullptr, "displayName=(Adaptive threshold)"},
                  {"adaptive_min_samples", I, -1, "8", nullptr, "displayName=(Adaptive min samples)"},
                  {"subdivs_mult", F, -1, "1", nullptr, "displayName=(Subdivs multiplier)"},
                  {"path_sampler_type", I, -1, "2", nullptr,
                   "displayName=(Path sampler type); enum=(0: Legacy; 1: Latin super cube; 2: Schlick)"},
              });
}

TEST(SettingsDMCSampler, FillsTheSequenceDMCSampler) {
  Instance sampler("SettingsDMCSampler");
  DefIntParam minSamples("adaptive_min_samples", 16), type("path_sampler_type", 1);
  sampler.nyra()->setParameter(&minSamples);
  sampler.nyra()->setParameter(&type);
  NyraSequenceData sequence;
  // A mark set before the call: if writeSettings replaced the whole block instead of its own
  // fields, the 7 would be gone at the last check.
  sequence.dmcSampler.extra_float_1 = 7.0f;
  sampler.settings()->writeSettings(&sequence);
  const NyraParams::DMCSampler& s = sequence.dmcSampler;
  EXPECT_EQ(s.time_dependent, 0);
  // Compared exactly and with float literals, because the value is stored as a float; the double
  // 0.85 would not be equal to it.
  EXPECT_EQ(s.adaptive_amount, 0.85f);
  EXPECT_EQ(s.adaptive_threshold, 0.005f);
  EXPECT_EQ(s.adaptive_min_samples, 16);
  EXPECT_EQ(s.subdivs_mult, 1.0f);
  EXPECT_EQ(s.path_sampler_type, 1u);
  EXPECT_EQ(s.extra_float_1, 7.0f);  // the word it does not write
}

TEST(SettingsImageSampler, FillsTheSequenceImageSampler) {
  // The show-samples flag follows the sampler type.
  struct Case {
    int type, dmcShow, subdivShow, expectedShow;
  };
  // One field of the record, subdivision_show_samples, serves both samplers: type 1 fills it from
  // dmc_show_samples and type 2 from subdivision_show_samples. The two inputs differ in the middle
  // cases so that reading the wrong one shows. Types 0 and 3 expect 0 with both inputs on, and the
  // unknown type 3 is itself passed on unchanged.
  for (const Case& c : std::vector<Case>{{0, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 0}, {2, 0, 1, 1}, {2, 1, 0, 0}, {3, 1, 1, 0}}) {
    Instance sampler("SettingsImageSampler");
    DefIntParam type("type", c.type), dmcShow("dmc_show_samples", c.dmcShow),
        subdivShow("subdivision_show_samples", c.subdivShow), maxSubdivs("dmc_maxSubdivs", 9),
        minRate("subdivision_minRate", -3);
    DefRealParam threshold("subdivision_normals_threshold", 0.25);
    for (NyraPluginParameter* p :
         std::initializer_list<NyraPluginParameter*>{&type, &dmcShow, &subdivShow, &maxSubdivs, &minRate, &threshold})
      sampler.nyra()->setParameter(p);
    NyraSequenceData sequence;
    sampler.settings()->writeSettings(&sequence);
    const NyraParams::ImageSampler& s = sequence.imageSampler;
    SCOPED_TRACE(c.type);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.subdivision_show_samples, c.expectedShow);
    EXPECT_EQ(s.fixed_subdivs, 1);
    EXPECT_EQ(s.dmc_maxSubdivs, 9);
    EXPECT_EQ(s.dmc_threshold, 0.01f);
    EXPECT_EQ(s.subdivision_minRate, -3);
    EXPECT_EQ(s.subdivision_jitter, 1);
    EXPECT_EQ(s.subdivision_threshold, 0.15f);
    EXPECT_EQ(s.subdivision_normals_threshold, 0.25f);
  }
}

TEST(SettingsTables, UnitsInfo) {
  NyraPluginDesc* desc = descriptor("SettingsUnitsInfo");
  ASSERT_NE(desc, nullptr);
  // The descriptor's list is read directly here, since scene_upDir is a vector and its default is
  // checked by component.
  const NyraParameterListDesc& list = *desc->paramListDesc;
  ASSERT_EQ(list.getParamCount(), 3);
  EXPECT_EQ(list.getParamDecl(0).name, "meters_scale");
  EXPECT_EQ(list.getParamDecl(0).floatValue, 1.0f);
  EXPECT_EQ(list.getParamDecl(0).description,
            "The number by which a 3d distance must be multiplied to covert it into meters.");
  EXPECT_EQ(list.getParamDecl(1).name, "photometric_scale");
  EXPECT_EQ(list.getParamDecl(1).floatValue, 0.001f);
  EXPECT_EQ(list.getParamDecl(1).description,
            "The number by which the power of photometric lights should be scaled when rendering.");
  const NyraParamDecl& up = list.getParamDecl(2);
  EXPECT_EQ(up.name, "scene_upDir");
  EXPECT_EQ(up.type, paramtype_vector);
  EXPECT_EQ(up.vectorValue.z, 1.0f);
  EXPECT_EQ(up.vectorValue.x, 0.0f);
  EXPECT_EQ(up.description, "The 'up' direction for the scene.");
  for (int i = 0; i < 3; i++) EXPECT_FALSE(list.getParamDecl(i).hasHints);
}

TEST(SettingsUnitsInfo, FillsTheUnitsRecordOrReportsItsAbsence) {
  struct UnitsSequence : LoggedSequence {
    struct Units : SequenceDataUnitsInfo {
      PluginBase* getPlugin() override { return nullptr; }
    } units;
    // Lets the same sequence first offer the units record and then deny it, so both outcomes are
    // tested on one plug-in instance.
    bool hasUnits = true;
    // The plug-in reaches the record by asking for its interface ID, so this override is where the
    // test puts its own Units object in. Other IDs go on to the base class.
    PluginInterface* newInterface(InterfaceID id) override {
      if (id == EXT_SDATA_UNITSINFO && hasUnits) return &units;
      return NyraSequenceData::newInterface(id);
    }
  } sequence;
  Instance info("SettingsUnitsInfo");
  DefRealParam meters("meters_scale", 0.01);
  info.nyra()->setParameter(&meters);
  info.settings()->writeSettings(&sequence);
  // The value passes through a float before it lands in the double field. 0.01f widened to double
  // differs slightly from 0.01, so the expected value takes the same path to allow an exact
  // comparison.
  EXPECT_EQ(sequence.units.metersScale, static_cast<double>(0.01f));
  EXPECT_EQ(sequence.units.photometricScale, static_cast<double>(0.001f));
  EXPECT_EQ(sequence.units.upDirection.z, 1.0f);
  EXPECT_TRUE(sequence.log.lines.empty());
  // The interface is now missing and the log is still empty from the successful call, so the one
  // line expected below must come from the second writeSettings.
  sequence.hasUnits = false;
  info.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.log.lines, std::vector<std::string>{"[SettingsUnitsInfo] Cannot get EXT_SDATA_UNITSINFO interface.\n"});
}

TEST(SettingsRegionsGenerator, HandsTheCoreTheChosenOrder) {
  Instance regions("SettingsRegionsGenerator");
  LoggedSequence sequence;
  DefIntParam hilbert("seqtype", 5), size("xc", 32), reverse("reverse", 1);
  regions.nyra()->setParameter(&hilbert);
  regions.nyra()->setParameter(&size);
  regions.nyra()->setParameter(&reverse);
  regions.settings()->writeSettings(&sequence);
  ASSERT_NE(sequence.regionsGenerator, nullptr);
  // The generator is asked for its own type, because the test has no access to the plug-in's list
  // of generators. The 48 expected for regionsSizeY below is the default of yc, which the scene
  // has not set.
  EXPECT_EQ(sequence.regionsGenerator->getSequenceType(), 5);
  EXPECT_EQ(sequence.regionsSizeX, 32);
  EXPECT_EQ(sequence.regionsSizeY, 48);
  EXPECT_EQ(sequence.regionsReverse, 1);
  // Kept to show later that a refused call leaves this very object in place.
  RegsGen* hilbertOrder = sequence.regionsGenerator;

  // A size below 1 is refused: the sequence keeps its order.
  DefIntParam zero("yc", 0), spiral("seqtype", 3);
  regions.nyra()->setParameter(&zero);
  regions.nyra()->setParameter(&spiral);
  // The new seqtype 3 is valid, but it arrives together with yc 0. The call must be refused as a
  // whole: taking over the spiral order while keeping the old size would fail the pointer check.
  regions.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.regionsGenerator, hilbertOrder);
  EXPECT_EQ(sequence.regionsSizeY, 48);
  ASSERT_EQ(sequence.log.lines.size(), 1u);
  EXPECT_EQ(sequence.log.lines[0], "[SettingsRegionsGenerator] Invalid region size 32 x 0; keeping the previous order.\n");

  // With yc at 16 the size passes again, so the call gets as far as the search for a generator.
  // None has type 7, and the sequence must end with null and not with the Hilbert order it kept
  // until now.
  DefIntParam unknown("seqtype", 7), yc("yc", 16);
  regions.nyra()->setParameter(&unknown);
  regions.nyra()->setParameter(&yc);
  regions.settings()->writeSettings(&sequence);
  EXPECT_EQ(sequence.regionsGenerator, nullptr);
}

}  // namespace

// A main of its own, because the Qt application object has to exist before the tests run. It lives
// on this stack frame until RUN_ALL_TESTS has returned, whose non-zero answer makes the process
// report failed tests.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
