/*
 * Runs NRRegionData, its fragments and ChunkedBuffer on rectangles small enough to work out each
 * expected value by hand. Most region tests follow one path: channels are defined from TestChannel
 * callbacks, the rectangle is set, buffers are allocated, fragments from a FragmentList are filled
 * and summed into the total fragment, and writePixel resolves them into the channel buffers. The
 * results are then read back raw through element(), or converted through the pixel-buffer
 * interface. Fragment lists borrow fragments from their region, so the tests clear them while the
 * region is still alive.
 */
#include "sdk/region/region_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/region/image_channels.h"
#include "sdk/region/test_channels.h"
#include "sdk/utils/pixels.h"

namespace {

using NUtils::ChunkedBuffer;
using NUtils::Color;
using NUtils::FragmentList;
using NUtils::NRFragment;
using NUtils::NRRegionData;
using NUtils::PixelRect;
using regiontest::TestChannel;

// A 4 x 2 region at (10, 20) with a colour, a float and an id channel.
struct ThreeChannels : ::testing::Test {
  // The per-fragment values lie in channel order in one slot: the colour takes bytes 0 to 11, the
  // coverage 12 to 15 and the id 16 to 19. The aliases 50 and 60 are not among the built-in cases
  // of setTriple, so values for them go through the region's alias lists.
  TestChannel colour{NUtils::kElementColor, NUtils::kAliasImageColor, "RGB", TestChannel::kTotalColor};
  TestChannel coverage{NUtils::kElementFloat, 50, "Coverage", TestChannel::kOwnValue};
  TestChannel ids{NUtils::kElementInt, 60, "ObjectID", TestChannel::kFrontId};
  NRRegionData region;

  void SetUp() override {
    NUtils::Table<NUtils::RegionChannelCallback*> callbacks;
    callbacks.append(&colour);
    callbacks.append(&coverage);
    callbacks.append(&ids);
    // The order matters: allocateBuffers needs both the channels and the rectangle, and it builds
    // the list of channels that keep fragment data. Before it a fragment's channelData is null,
    // and setTriple(50, ...) would return without storing the coverage.
    region.setChannels(callbacks);
    region.setRegion(10, 20, 14, 22);
    region.allocateBuffers();
  }

  // Pixel (x, y) gets two samples of objects 7 and 9 (weights 0.25 and 0.75) accumulated into
  // the total fragment, and is resolved.
  void samplePixel(int x, int y, const Color& c, float value) {
    FragmentList list(&region);
    const int objects[2] = {7, 9};
    const float weights[2] = {0.25f, 0.75f};
    for (int i = 0; i < 2; i++) {
      NUtils::Fragment* sample = list.getFragment(objects[i]);
      sample->setColor(c);
      // This sets objectId, which is separate from the id the list files the fragment under.
      // setTriple copies four bytes for this alias, so an int is passed by address.
      sample->setTriple(NUtils::kAliasObjectId, &objects[i]);
      sample->setTriple(50, &value);
      NUtils::Fragment* total = list.getFragment(NUtils::kFragmentTotalId);
      // Equal r, g and b with mode 0 take the addUniform path. The total keeps the objectId of the
      // first sample added, 7, while colours and channel values are summed by weight.
      total->add(sample, Color(weights[i], weights[i], weights[i]), 0);
      // The weight is overwritten after the add on purpose. setColor left it at 1, so the total's
      // weight becomes 0.25 + 0.75 = 1; set earlier, it would be 0.25 * 0.25 + 0.75 * 0.75 =
      // 0.625. The new value only serves writePixel's choice of the front fragment.
      static_cast<NRFragment*>(sample)->weight = weights[i];
    }
    // Resolving must come before clear, which hands the fragments back to the region.
    region.writePixel(x, y, list);
    list.clear();
  }

  // Converts image coordinates to the region's pixel index, with origin (10, 20) and width 4: (13,
  // 21) gives 3 + 1 * 4 = 7, the last pixel. T must have the size of the channel's element; the
  // copy avoids reading the bytes through a pointer of another type.
  template <class T>
  T at(int channel, int x, int y) {
    T v;
    std::memcpy(&v, region.element(channel, (x - 10) + (y - 20) * 4), sizeof(T));
    return v;
  }
};

TEST_F(ThreeChannels, ChannelsTakeTheirLayoutFromTheCallbacks) {
  EXPECT_EQ(region.channelCount(), 3);
  EXPECT_EQ(region.channel(1).fragmentOffset, 12);
  EXPECT_EQ(region.channel(2).fragmentOffset, 16);
  EXPECT_EQ(region.fragmentTotal(), 20);
  // The channel was named "ObjectID", so the lookup by name ignores case.
  EXPECT_EQ(region.findChannelByName("objectid"), 2);
  EXPECT_EQ(region.findChannelByAlias(50), 1);
  EXPECT_EQ(region.findChannelByAlias(51), -1);
  NUtils::PixelChannelInfo info;
  ASSERT_EQ(region.getChannelInfo(0, info), 1);
  EXPECT_EQ(info.type, NUtils::kElementColor);
  EXPECT_STREQ(info.name, "RGB");
  EXPECT_EQ(region.getChannelInfo(3, info), 0);
  // Buffers start with each channel's empty value, written by the callback a block at a time.
  EXPECT_EQ(colour.fillCalls, 1);
  EXPECT_EQ(at<int>(2, 13, 21), 0);
}

TEST_F(ThreeChannels, FragmentsResolveIntoEveryChannel) {
  samplePixel(11, 20, Color(1.0f, 0.5f, 0.25f), 0.5f);
  // The total is the weighted sum of the samples; the front is the heaviest sample.
  EXPECT_FLOAT_EQ(at<Color>(0, 11, 20).r, 1.0f);
  // Both samples carry the same colour, so the weights, which add up to 1, give it back: 0.25 *
  // 0.5 + 0.75 * 0.5 = 0.5.
  EXPECT_FLOAT_EQ(at<Color>(0, 11, 20).g, 0.5f);
  EXPECT_FLOAT_EQ(at<Color>(0, 11, 20).b, 0.25f);
  EXPECT_FLOAT_EQ(at<float>(1, 11, 20), 0.5f);
  // The id has to come from the front fragment, the sample of weight 0.75. The total would give 7,
  // the object of its first hit.
  EXPECT_EQ(at<int>(2, 11, 20), 9);
  // Channels are resolved from the last to the first, each with its own index.
  ASSERT_EQ(ids.resolved.size(), 1u);
  EXPECT_EQ(ids.resolved[0].channel, 2);
  EXPECT_FLOAT_EQ(ids.resolved[0].frontWeight, 0.75f);
  EXPECT_EQ(ids.resolved[0].total->getId(), NUtils::kFragmentTotalId);
  // Every fragment went back to the region.
  EXPECT_EQ(region.liveFragments(), 0);
  // Other pixels keep their empty values.
  EXPECT_EQ(at<float>(1, 10, 20), 0.0f);
}

TEST_F(ThreeChannels, APixelWithoutTotalFragmentWritesNothing) {
  FragmentList list(&region);
  // A fragment is present, but none has the total's id, and writePixel then calls no channel.
  list.getFragment(3)->setColor(Color(1, 1, 1));
  region.writePixel(10, 20, list);
  EXPECT_TRUE(colour.resolved.empty());
  list.clear();
}

TEST_F(ThreeChannels, FrontByDepthRatioSkipsFragmentsWithoutWeight) {
  // With this setting the front is chosen by depth / weight: far has 9 / 3 = 3 and beats heavy
  // with 4 / 2 = 2. A fragment of weight 0 has to be left out before the division.
  region.frontByDepthRatio = 1;
  FragmentList list(&region);
  NRFragment* heavy = static_cast<NRFragment*>(list.getFragment(1));
  heavy->depth = 4.0f;
  heavy->weight = 2.0f;
  NRFragment* empty = static_cast<NRFragment*>(list.getFragment(2));
  empty->depth = 1.0f;  // weight 0: no ratio
  NRFragment* far = static_cast<NRFragment*>(list.getFragment(3));
  far->depth = 9.0f;
  far->weight = 3.0f;
  list.getFragment(NUtils::kFragmentTotalId);
  region.writePixel(12, 21, list);
  ASSERT_EQ(ids.resolved.size(), 1u);
  EXPECT_EQ(ids.resolved[0].front, far);
  list.clear();
}

TEST_F(ThreeChannels, DiffersComparesTheTotalsByTheEnabledTests) {
  FragmentList a(&region), b(&region);
  NRFragment* ta = static_cast<NRFragment*>(a.getFragment(NUtils::kFragmentTotalId));
  NRFragment* tb = static_cast<NRFragment*>(b.getFragment(NUtils::kFragmentTotalId));
  ta->objectId = 1;
  tb->objectId = 2;
  tb->depth = 10.0f;
  ta->normal.set(0, 0, 1);
  tb->normal.set(1, 0, 0);
  // Ids, depths and normals all differ here, yet the result is 0 because each comparison has its
  // own switch and all three start switched off.
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 0);
  region.compareDepths = 1;
  // The depths differ by exactly depthThreshold, 10, which still counts as equal; 10.5 is the
  // first value here that exceeds it.
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 0);
  tb->depth = 10.5f;
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 1);
  region.compareDepths = 0;
  region.compareNormals = 1;
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 1);
  EXPECT_EQ(region.differs(a, 1, b, 1, 0.005f), 0);  // 0.005 * 1 < 0.1^2
  region.compareNormals = 0;
  region.compareIds = 1;
  // Both fragments are filed under the same total id, so the difference found is that of objectId,
  // 1 against 2.
  EXPECT_EQ(region.differs(a, 1, b, 1, 1.0f), 1);
  a.clear();
  b.clear();
}

TEST_F(ThreeChannels, FragmentValuesByAlias) {
  FragmentList list(&region);
  NUtils::Fragment* f = list.getFragment(1);
  EXPECT_EQ(f->getByAlias(9), nullptr);
  float v = 0.75f;
  f->setTriple(50, &v);
  EXPECT_EQ(*static_cast<float*>(f->getByAlias(50)), 0.75f);
  EXPECT_EQ(f->getByAlias(51), nullptr);
  // The -1 values are markers: getTriple leaves the output untouched for an alias it has no value
  // for, so a caller has to initialise it.
  float out[3] = {-1, -1, -1};
  f->getTriple(11, out);
  f->getTriple(9, out);
  EXPECT_EQ(out[0], -1.0f);
  // A transparent reset makes the transparency white and also calls initFragmentValue for every
  // data channel, which is why the 0.75 stored under alias 50 is gone below.
  f->reset(1);
  f->getTriple(NUtils::kAliasTransparency, out);
  EXPECT_EQ(out[0], 1.0f);
  NUtils::AColor ac;
  f->getAColor(ac);
  EXPECT_EQ(ac.alpha, 0.0f);  // the float channel contributes its value, now 0
  v = 0.5f;
  f->setTriple(50, &v);
  f->getAColor(ac);
  EXPECT_EQ(ac.alpha, 0.5f);
  list.clear();
}

// Reads the components of pixel 0 of a packed buffer as numbers.
std::vector<double> components(const std::vector<unsigned char>& buf, int format) {
  // The hundreds of a format give the component count (1, 3 or 4), the rest the component type:
  // 301 is four components of 16 bits. Types 3 and 4 are both read as floats.
  const int n = format / 100 == 1 ? 1 : format / 100 == 2 ? 3 : 4;
  const int kind = format % 100;
  std::vector<double> out;
  for (int i = 0; i < n; i++) {
    if (kind == 0) {
      out.push_back(buf[i]);
    } else if (kind == 1) {
      uint16_t v;
      std::memcpy(&v, &buf[2 * i], 2);
      out.push_back(v);
    } else if (kind == 2) {
      int32_t v;
      std::memcpy(&v, &buf[4 * i], 4);
      out.push_back(v);
    } else {
      float v;
      std::memcpy(&v, &buf[4 * i], 4);
      out.push_back(v);
    }
  }
  return out;
}

TEST_F(ThreeChannels, ChannelsConvertToEveryOutputFormat) {
  samplePixel(10, 20, Color(1.0f, 0.5f, 0.25f), 0.5f);
  // One-component formats take the mean of the colour, 0.58333: times 255 it is 148.75, stored as
  // 149, and times 65535 it is 38228.75, stored as 38229.
  const double m = (1.0 + 0.5 + 0.25) / 3.0;
  struct Case {
    int channel;
    int format;
    std::vector<double> expected;  // empty: nothing written
  };
  // Fractions are scaled and rounded to nearest, so 0.5 becomes 127.5 and then 128. The id channel
  // is copied unscaled into one-component formats but spread over colour bits in the others.
  // Without an alpha channel the fourth component is full: 255, 65535 or 1.0.
  const Case cases[] = {
      {0, 100, {149}},
      {0, 101, {38229}},
      {0, 102, {}},
      {0, 104, {float(m)}},
      {0, 200, {255, 128, 64}},
      {0, 201, {65535, 32768, 16384}},
      {0, 203, {1.0, 0.5, 0.25}},
      {0, 300, {255, 128, 64, 255}},
      {0, 301, {65535, 32768, 16384, 65535}},
      {0, 303, {1.0, 0.5, 0.25, 1.0}},
      {1, 100, {128}},
      {1, 101, {32768}},
      {1, 104, {0.5}},
      {1, 200, {128, 128, 128}},
      {1, 203, {0.5, 0.5, 0.5}},
      {1, 301, {32768, 32768, 32768, 65535}},
      {1, 303, {0.5, 0.5, 0.5, 1.0}},
      {2, 100, {9}},
      {2, 101, {9}},
      {2, 102, {9}},
      {2, 104, {9.0}},
      // id 9 = bits 0 and 3: red gets weights 128 and 64
      {2, 200, {192, 0, 0}},
      {2, 203, {0.75, 0, 0}},
      {2, 300, {192, 0, 0, 255}},
      {2, 303, {0.75, 0, 0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " format " << c.format);
    // Sixteen bytes hold the largest pixel, four 32-bit components. The 0xEE filling reveals
    // whether anything was written.
    std::vector<unsigned char> buf(16, 0xEE);
    const PixelRect rect{0, 0, 1, 1, 1, 1};
    ASSERT_EQ(region.getPixelsEx(c.channel, -1, rect, c.format, int(buf.size()), buf.data(), 0, 0, nullptr, 1), 1);
    if (c.expected.empty()) {
      // A colour asked for as a 32-bit integer still returns 1, so success alone does not tell a
      // caller that the buffer was filled.
      EXPECT_EQ(buf, std::vector<unsigned char>(16, 0xEE));
      continue;
    }
    const std::vector<double> got = components(buf, c.format);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << "component " << i;
  }
}

class Doubler : public NUtils::ColorMapper {
 public:
  void map(Color& out, const Color& in, double, double, int) override { out = in * 2.0f; }
  // Records the parameter of each call, so a test can see both how often colours were mapped and
  // that getPixelsEx passed its last argument through.
  void mapInPlace(Color* c, int count, int parameter) override {
    for (int i = 0; i < count; i++) c[i] *= 2.0f;
    parameters.push_back(parameter);
  }
  void begin(int) override { begins++; }
  void end(int) override { ends++; }
  int mapsExtraColor() override { return 0; }
  std::vector<int> parameters;
  int begins = 0, ends = 0;
};

TEST_F(ThreeChannels, RectanglesAlphaAndMappers) {
  samplePixel(11, 21, Color(0.25f, 0.125f, 0.0f), 0.5f);
  samplePixel(12, 21, Color(0.5f, 0.5f, 0.5f), 1.0f);
  // Two pixels of the second row, swapped, with the colour channel as alpha: the mapper doubles
  // the colour, alpha is the mean of the unmapped colour.
  Doubler doubler;
  // The count includes the null entry, which the conversion has to skip.
  NUtils::ColorMapper* mappers[2] = {&doubler, nullptr};
  unsigned char buf[8];
  // The rectangle is relative to the region, not the image: x from 1 up to but excluding 3 in row
  // 1 covers image pixels (11, 21) and (12, 21). The last two numbers are its width and height.
  const PixelRect rect{1, 1, 3, 2, 2, 1};
  ASSERT_EQ(region.getPixelsEx(0, 0, rect, 300, 8, buf, 1, 2, mappers, 7), 1);
  // First pixel: (0.25, 0.125, 0) doubles to (0.5, 0.25, 0), or 128, 64, 0, and is stored with red
  // and blue exchanged. Its alpha is the undoubled mean, 0.125 * 255 = 31.875, stored as 32. The
  // second doubles to white with alpha 128.
  const unsigned char expected[8] = {0, 64, 128, 32, 255, 255, 255, 128};
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), std::vector<unsigned char>(expected, expected + 8));
  EXPECT_EQ(doubler.parameters, (std::vector<int>{7, 7}));
  EXPECT_EQ(doubler.begins, 1);
  EXPECT_EQ(doubler.ends, 1);
  // Mappers never touch the float channel.
  ASSERT_EQ(region.getPixels(1, -1, rect, 100, 8, buf, 0, 2, mappers), 1);
  EXPECT_EQ(buf[0], 128);
  EXPECT_EQ(doubler.parameters.size(), 2u);

  struct Refusal {
    const char* what;
    int channel;
    PixelRect rect;
    int format;
    int size;
  };
  // Each entry breaks one rule for the 4 x 2 region. The short buffer needs 2 * 2 pixels of 3
  // bytes, 12 in all, and is given 11. A refused call must return 0 and leave the output as it
  // was.
  const Refusal refusals[] = {
      {"x1 beyond the width", 0, {2, 0, 5, 1, 3, 1}, 200, 64},
      {"negative origin", 0, {-1, 0, 1, 1, 2, 1}, 200, 64},
      {"buffer one byte short", 0, {0, 0, 2, 2, 2, 2}, 200, 11},
      {"channel out of range", 3, {0, 0, 1, 1, 1, 1}, 200, 64},
      {"unknown format", 0, {0, 0, 1, 1, 1, 1}, 999, 64},
  };
  for (const Refusal& r : refusals) {
    std::vector<unsigned char> out(64, 0xEE);
    EXPECT_EQ(region.getPixelsEx(r.channel, -1, r.rect, r.format, r.size, out.data(), 0, 0, nullptr, 1), 0) << r.what;
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xEE)) << r.what;
  }
}

TEST_F(ThreeChannels, ThePixelBufferInterfaceIsTheRegion) {
  auto* pb = static_cast<NUtils::PixelBufferInterface*>(region.newInterface(NUtils::EXT_PIXEL_BUFFER_INTERFACE));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb, region.newInterface(NUtils::EXT_PIXEL_BUFFER_INTERFACE2));
  // The id is compared in all its 64 bits: with bit 32 set it is a different interface, though the
  // low half still matches.
  EXPECT_EQ(region.newInterface(NUtils::EXT_PIXEL_BUFFER_INTERFACE2 | (uint64_t(1) << 32)), nullptr);
  EXPECT_EQ(pb->getWidth(), 4);
  EXPECT_EQ(pb->getHeight(), 2);
  EXPECT_EQ(pb->getNumChannels(), 3);
  EXPECT_EQ(pb->getPlugin(), static_cast<NUtils::OutputRegion*>(&region));
  EXPECT_STREQ(pb->getInterfaceName(), "EXT_PIXEL_BUFFER_INTERFACE2");
}

TEST_F(ThreeChannels, ResetFragmentsReusesTheSameFragmentsAndSlots) {
  std::vector<NUtils::Fragment*> first;
  std::vector<void*> slots;
  // 1500 is more than the 1000 slots of one block, so the reuse after the reset must also step
  // from the first block to the next in the same order.
  for (int i = 0; i < 1500; i++) {
    first.push_back(region.newFragment());
    slots.push_back(first.back()->getChannelData(0));
  }
  region.resetFragments();
  EXPECT_EQ(region.liveFragments(), 0);
  for (int i = 0; i < 1500; i++) {
    NUtils::Fragment* f = region.newFragment();
    EXPECT_EQ(f, first[i]);
    EXPECT_EQ(f->getChannelData(0), slots[i]);
  }
  // A fragment handed back is the next one handed out.
  region.deleteFragment(first[3]);
  EXPECT_EQ(region.newFragment(), first[3]);
}

TEST(NRRegionData, SmallerRectanglesKeepTheBuffersAndLargerOnesRebuildThem) {
  TestChannel colour(NUtils::kElementColor, 1, "c", TestChannel::kTotalColor);
  // An empty value other than 0 and other than the 1 written below tells a cleared pixel from a
  // kept one.
  colour.emptyFloat = 0.5f;
  NRRegionData region;
  region.addChannel(&colour);
  region.setRegion(0, 0, 8, 8);
  region.allocateBuffers();
  EXPECT_EQ(region.allocatedPixels(), 64);
  const float one[3] = {1, 1, 1};
  std::memcpy(region.element(0, 5), one, 12);
  region.setRegion(0, 0, 4, 4);
  region.allocateBuffers();
  EXPECT_EQ(region.allocatedPixels(), 64);
  // Shrinking to 16 pixels keeps the 64-pixel buffer and its old contents; allocateBuffers does
  // not clear it, so a caller that needs empty pixels calls clearBuffers.
  EXPECT_EQ(static_cast<float*>(region.element(0, 5))[0], 1.0f);
  region.clearBuffers();
  EXPECT_EQ(static_cast<float*>(region.element(0, 5))[0], 0.5f);
  region.setRegion(0, 0, 16, 16);
  region.allocateBuffers();
  EXPECT_EQ(region.allocatedPixels(), 256);
  region.freeBuffers();
  EXPECT_EQ(region.element(0, 0), nullptr);
}

TEST(NRRegionData, ChannelsWithoutBufferResolveWithANullElement) {
  TestChannel sink(NUtils::kElementColor, 70, "sink", TestChannel::kTotalColor, NUtils::kChannelNoBuffer);
  NRRegionData region;
  region.addChannel(&sink);
  region.setRegion(0, 0, 2, 2);
  region.allocateBuffers();
  EXPECT_EQ(region.element(0, 0), nullptr);
  FragmentList list(&region);
  list.getFragment(NUtils::kFragmentTotalId);
  // The callback is still called for a channel without a buffer, with a null element. As the list
  // holds just the total, there is no front either, and its weight is reported as 0.
  region.writePixel(1, 1, list);
  ASSERT_EQ(sink.resolved.size(), 1u);
  EXPECT_FALSE(sink.resolved[0].element);
  EXPECT_EQ(sink.resolved[0].front, nullptr);
  EXPECT_EQ(sink.resolved[0].frontWeight, 0.0f);
  list.clear();
}

// The image's colour and alpha are the pixel's own: what a channel adds to the anti-aliasing
// colour of a fragment (a channel considered for anti-aliasing) is not the image's.
TEST(NRRegionData, TheImageChannelsTakeNoChannelsAntiAliasingColour) {
  NUtils::ImageChannel colour(NUtils::ImageChannel::kColor), alpha(NUtils::ImageChannel::kAlpha);
  TestChannel considered(NUtils::kElementFloat, 50, "Considered", TestChannel::kOwnValue);
  NRRegionData region;
  region.addChannel(&colour);
  region.addChannel(&alpha);
  region.addChannel(&considered);
  region.setRegion(0, 0, 1, 1);
  region.allocateBuffers();
  FragmentList list(&region);
  NUtils::Fragment* total = list.getFragment(NUtils::kFragmentTotalId);
  total->setColor(Color(0.2f, 0.4f, 0.6f));
  const Color half(0.5f, 0.5f, 0.5f);
  // This alias copies 12 bytes, so a whole Color is passed. The fragment's own alpha of 0.5 plus
  // the channel's 0.25 makes the 0.75 expected of getAColor, while the alpha channel must resolve
  // to 0.5.
  total->setTriple(NUtils::kAliasAlpha, &half);
  const float value = 0.25f;
  total->setTriple(50, &value);
  NUtils::AColor aa;
  total->getAColor(aa);
  EXPECT_FLOAT_EQ(aa.alpha, 0.75f);  // the anti-aliasing colour takes the channel's share
  region.writePixel(0, 0, list);
  const Color rgb = *static_cast<const Color*>(region.element(0, 0));
  const Color a = *static_cast<const Color*>(region.element(1, 0));
  EXPECT_FLOAT_EQ(rgb.r, 0.2f);
  EXPECT_FLOAT_EQ(rgb.b, 0.6f);
  EXPECT_FLOAT_EQ(a.r, 0.5f);
  EXPECT_FLOAT_EQ(a.g, 0.5f);
  EXPECT_FLOAT_EQ(a.b, 0.5f);
  list.clear();
}

// A channel that keeps nothing per fragment has no place in the fragment's slot: a value given to
// it leaves the next channel's value and the slot's end alone, and the samples' sums and scales
// reach the channels that keep values.
TEST(NRRegionData, ChannelsWithoutFragmentDataTakeNoValues) {
  TestChannel normals(NUtils::kElementColor, 71, "normals", TestChannel::kNothing, NUtils::kChannelNoFragmentData);
  TestChannel coverage(NUtils::kElementFloat, 50, "coverage", TestChannel::kOwnValue);
  NRRegionData region;
  region.addChannel(&normals);
  region.addChannel(&coverage);
  region.setRegion(0, 0, 1, 1);
  region.allocateBuffers();
  FragmentList list(&region);
  NUtils::Fragment* sample = list.getFragment(1);
  NUtils::Fragment* next = list.getFragment(2);
  const float value = 0.5f, other = 0.25f;
  sample->setTriple(50, &value);
  next->setTriple(50, &other);
  const float big[3] = {9.0f, 9.0f, 9.0f};
  // The normals channel has fragment size 0, so its offset is also that of coverage. Without the
  // size check in setChannel these 12 bytes would overwrite the 4-byte coverage and run on past
  // it.
  sample->setChannel(0, big);
  float out = 0.0f;
  sample->getChannel(1, &out);
  EXPECT_EQ(out, 0.5f);
  next->getChannel(1, &out);
  EXPECT_EQ(out, 0.25f);
  NUtils::Fragment* total = list.getFragment(NUtils::kFragmentTotalId);
  // The coverage sums to 0.5 * 0.5 + 1 * 0.25 = 0.5, and the scale by 2 makes it 1.
  total->add(sample, Color(0.5f, 0.5f, 0.5f), 0);
  total->add(next, Color(1.0f, 1.0f, 1.0f), 0);
  total->scale(Color(2.0f, 2.0f, 2.0f), 0);
  total->getChannel(1, &out);
  EXPECT_EQ(out, 1.0f);
  list.clear();
}

TEST(NRRegionData, CopiesRectanglesClippedToTheRegion) {
  NRRegionData region;
  region.setChannelCount(1);
  region.defineChannel(0, NUtils::kElementInt, 6, "id");
  region.setRegion(10, 10, 13, 12);
  ChunkedBuffer source(4);
  source.resize(4 * 4);
  // Each source element holds its own index, x + y * 4, so a value read back names the place it
  // came from: (1, 1) is 5 and (3, 2) is 11.
  for (int i = 0; i < 16; i++) std::memcpy(source.element(i), &i, 4);
  // The source's element (0, 0) lies at image pixel (9, 9): its (1, 1) is the region's (0, 0).
  region.copyChannelRect(source, 0, 0, 9, 9, 4, 4);
  int v;
  std::memcpy(&v, region.element(0, 0), 4);
  EXPECT_EQ(v, 5);
  std::memcpy(&v, region.element(0, 2 + 3), 4);  // region (2, 1) = source (3, 2)
  EXPECT_EQ(v, 11);

  NRRegionData other;
  other.setChannelCount(1);
  other.defineChannel(0, NUtils::kElementInt, 6, "id");
  other.setRegion(11, 11, 15, 15);
  other.allocateBuffers();
  // The regions overlap in image x 11 to 12 and y 11. Image (11, 11) was filled from source (2,
  // 2), which is 2 + 2 * 4 = 10; pixels outside the overlap keep their empty value.
  other.copyFrom(region);
  std::memcpy(&v, other.element(0, 0), 4);  // image (11, 11) = region (1, 1)
  EXPECT_EQ(v, 10);
  std::memcpy(&v, other.element(0, 2), 4);  // image (13, 11) is outside region
  EXPECT_EQ(v, 0);
}

TEST(ChunkedBuffer, BlocksWithinAFactorOfFourGrowByAppending) {
  ChunkedBuffer buffer(12, 1200);
  // 50 elements of 12 bytes ask for 600, below the limit of 1200, so one block of exactly that
  // size is made.
  buffer.resize(50);
  EXPECT_EQ(buffer.blockBytes(), 600);
  EXPECT_EQ(buffer.perBlock(), 50);
  EXPECT_EQ(buffer.blockCount(), 1);
  char* first = buffer.block(0);
  buffer.resize(120);  // wants 1200 bytes: within 4x of 600, so blocks are appended
  // 120 elements need 1440 bytes, capped at 1200. The kept block size holds 50 elements, so three
  // blocks are needed and the capacity is 150.
  EXPECT_EQ(buffer.blockCount(), 3);
  EXPECT_EQ(buffer.block(0), first);
  EXPECT_EQ(buffer.count(), 120);
  EXPECT_EQ(buffer.capacity(), 150);
  buffer.resize(1);  // 12 bytes, far below a quarter of 600: rebuilt with the 64-byte minimum
  // A block holds whole elements only: 64 / 12 gives 5, and 5 * 12 = 60 bytes.
  EXPECT_EQ(buffer.blockBytes(), 60);
  EXPECT_EQ(buffer.perBlock(), 5);
  EXPECT_EQ(buffer.count(), 1);
  EXPECT_EQ(buffer.element(4) - buffer.element(0), 48);
}

}  // namespace
