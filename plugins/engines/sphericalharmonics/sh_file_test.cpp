/*
 * Tests the writer and reader against byte sequences built here by hand. Bytes assembles a file
 * word by word, and the result is either compared with what write produced or given to the
 * in-memory read. The tests that go through the disk use a path holding the process id and delete
 * the file at their end. Refusals are covered by a table of inputs, mostly a valid file with one
 * thing changed, so that a failure points at one check.
 */
#include "plugins/engines/sphericalharmonics/sh_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace nyra_SphericalHarmonics {
namespace {

// The bytes of a file: the header words, then per object its index, its function count and its
// floats.
struct Bytes {
  std::vector<uint8_t> b;
  // Returns the object itself so that calls can be chained into one expression.
  Bytes& word(uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
    return *this;
  }
  Bytes& f(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return word(u);
  }
  Bytes& header(float version, int mode, int numObjects, int bands, int channels, int coeffs) {
    f(version);
    // The four fixed words are distribution, space, subdivs and bounces, which the reader stores
    // without a range check.
    for (int w : {mode, 0, 0, numObjects, bands, 50, 0, channels, coeffs}) word(uint32_t(w));
    return *this;
  }
  // An object of n functions of `floats` floats each, the values index + 0.5 k.
  Bytes& object(int index, int n, int floats) {
    word(uint32_t(index)).word(uint32_t(n));
    // A zero or negative n adds no floats, so the object is just its two words. That is how the
    // cases with a bad function count are made.
    for (int k = 0; k < n * floats; ++k) f(float(index) + 0.5f * k);
    return *this;
  }
};

// The process id keeps test runs that share a temporary folder from overwriting each other's
// files.
std::string tempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid()) + ".nrsh";
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ShFile, FreshInstanceHasNoHeader) {
  const ShFileData d;
  EXPECT_EQ(d.version, -1.0f);
  EXPECT_EQ(d.mode, -1);
  EXPECT_EQ(d.numCoeffs, -1);
  EXPECT_TRUE(d.objects.empty());
}

TEST(ShFile, WritesTheLayoutAndReadsItBack) {
  // Two objects of an all-objects interreflected file, 2 bands, 3 channels: 12 floats a function.
  std::vector<float> a(2 * 12), b(1 * 12);
  for (size_t i = 0; i < a.size(); ++i) a[i] = float(i);
  for (size_t i = 0; i < b.size(); ++i) b[i] = -float(i);
  ShFileData out;
  // The indices are given in descending order on purpose: the file must keep 9 before 4, while the
  // read must return 4 before 9.
  out.setAllObjects(1.0f, 3, 1, 2, 7, 2, 3, 4, {{9, 2, a.data()}, {4, 1, b.data()}});
  EXPECT_EQ(out.space, 0);
  EXPECT_EQ(out.numObjects, 2);
  const std::string path = tempPath("layout");
  ASSERT_EQ(out.write(path), 0);
  Bytes want;
  want.f(1.0f);
  for (int w : {3, 1, 0, 2, 2, 7, 2, 3, 4}) want.word(uint32_t(w));
  want.word(9).word(2);
  for (float v : a) want.f(v);
  want.word(4).word(1);
  for (float v : b) want.f(v);
  // Comparing the whole vectors also catches padding or extra bytes at the end.
  EXPECT_EQ(fileBytes(path), want.b);

  ShFileData in;
  ASSERT_EQ(in.read(path), 1);
  EXPECT_EQ(in.version, 1.0f);
  EXPECT_EQ(in.mode, 3);
  EXPECT_EQ(in.distribution, 1);
  EXPECT_EQ(in.bounces, 2);
  ASSERT_EQ(in.objects.size(), 2u);
  EXPECT_EQ(in.objects[0].index, 4);
  EXPECT_EQ(in.objects[1].index, 9);
  EXPECT_EQ(std::vector<float>(in.objects[1].data, in.objects[1].data + 24), a);
  ASSERT_NE(in.find(4), nullptr);
  // The second float of b is -1, so this shows that the floats moved along with their object when
  // the list was sorted.
  EXPECT_EQ(in.find(4)->data[1], -1.0f);
  EXPECT_EQ(in.find(5), nullptr);
  std::remove(path.c_str());
}

TEST(ShFile, OneObjectFileHasIndexMinusOne) {
  // 2 bands and 1 channel make 4 floats for the single function.
  const float data[4] = {1, 2, 3, 4};
  ShFileData out;
  out.setOneObject(1.0f, 0, 0, 1, 2, 10, 0, 1, 4, data, 1);
  const std::string path = tempPath("one");
  ASSERT_EQ(out.write(path), 0);
  ShFileData in;
  ASSERT_EQ(in.read(path), 1);
  EXPECT_EQ(in.numObjects, 1);
  EXPECT_EQ(in.space, 1);
  ASSERT_EQ(in.objects.size(), 1u);
  EXPECT_EQ(in.objects[0].index, -1);
  EXPECT_EQ(in.objects[0].data[3], 4.0f);
  std::remove(path.c_str());
}

TEST(ShFile, WriteReportsAFileThatCannotBeOpened) {
  ShFileData out;
  out.setOneObject(1.0f, 0, 0, 0, 1, 1, 0, 1, 1, nullptr, 0);
  // The folder does not exist, so fopen fails and write returns before it looks at the objects.
  EXPECT_EQ(out.write("/nonexistent-folder/x.nrsh"), -1);
  // A full device takes the header but not the data.
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    // The device is opened only to learn whether this system has it; without it the check is
    // skipped.
    std::fclose(full);
    std::vector<float> big(1 << 16, 1.0f);
    // With 1 band and 1 channel a function is one float, so the function count equals the array's
    // size, 65536 floats or 262144 bytes.
    out.setOneObject(1.0f, 0, 0, 0, 1, 1, 0, 1, 1, big.data(), int(big.size()));
    EXPECT_EQ(out.write("/dev/full"), -2);
  }
}

TEST(ShFile, ReadAcceptsAndRefuses) {
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
  };
  const int one = 4;  // floats of a function: 2 bands, 1 channel
  // Several cases keep the rest of the file consistent so that one check alone can refuse it: "no
  // bands" has 0 coefficients, which does equal 0 squared, and "two channels" carries the 8 floats
  // per function that its header implies. "huge function count" must fail before any allocation,
  // since it asks for 0x7fffffff * 12 floats.
  std::vector<Case> cases = {
      {"version 1.0", Bytes().header(1.0f, 1, 1, 2, 1, 4).object(3, 2, one), 1},
      {"version 100.0", Bytes().header(100.0f, 1, 1, 2, 1, 4).object(3, 2, one), 1},
      {"version 0.5", Bytes().header(0.5f, 1, 1, 2, 1, 4).object(3, 2, one), 0},
      {"version 150.0", Bytes().header(150.0f, 1, 1, 2, 1, 4).object(3, 2, one), 0},
      {"version NaN", Bytes().header(NAN, 1, 1, 2, 1, 4).object(3, 2, one), 0},
      {"mode 4", Bytes().header(1.0f, 4, 1, 2, 1, 4).object(3, 2, one), 0},
      {"mode -1", Bytes().header(1.0f, -1, 1, 2, 1, 4).object(3, 2, one), 0},
      {"numFunctions 0", Bytes().header(1.0f, 1, 2, 2, 1, 4).object(3, 2, one).object(4, 0, one), 0},
      {"numFunctions negative", Bytes().header(1.0f, 1, 1, 2, 1, 4).object(3, -2, one), 0},
      {"numCoeffs not bands squared", Bytes().header(1.0f, 1, 1, 2, 1, 9).object(3, 2, one), 0},
      {"two channels", Bytes().header(1.0f, 1, 1, 2, 2, 4).object(3, 2, 8), 0},
      {"no bands", Bytes().header(1.0f, 1, 1, 0, 1, 0).object(3, 2, 0), 0},
      {"no objects", Bytes().header(1.0f, 1, 0, 2, 1, 4), 0},
      {"more objects than bytes", Bytes().header(1.0f, 1, 0x7fffffff, 2, 1, 4).object(3, 2, one), 0},
      {"huge function count", Bytes().header(1.0f, 1, 1, 2, 3, 4).word(3).word(0x7fffffff), 0},
      {"header cut", Bytes().header(1.0f, 1, 1, 2, 1, 4), 0},
      {"three channels", Bytes().header(1.0f, 3, 1, 2, 3, 4).object(3, 2, 12), 1},
      {"trailing bytes", Bytes().header(1.0f, 1, 1, 2, 1, 4).object(3, 2, one).word(77).word(1), 1},
  };
  // A 2^30-function object of 3 channels and 2^15 bands would be 2^61 floats.
  cases.push_back({"product beyond 64-bit sizes", Bytes().header(1.0f, 1, 1, 32768, 3, 1 << 30), 0});
  // 32768 squared is 2^30, so the header passes and the refusal has to come from the object, which
  // has no bytes left for its floats.
  cases.back().bytes.word(1).word(1u << 30);
  Bytes cut = Bytes().header(1.0f, 1, 2, 2, 1, 4).object(3, 2, one).object(5, 2, one);
  // The last object needs 8 floats, and 29 bytes hold only 7 whole ones.
  cut.b.resize(cut.b.size() - 3);
  cases.push_back({"cut inside the last object", cut, 0});
  Bytes shortHeader = Bytes().header(1.0f, 1, 1, 2, 1, 4);
  // One byte short of the ten header words.
  shortHeader.b.resize(39);
  cases.push_back({"39 header bytes", shortHeader, 0});
  for (const Case& c : cases) {
    // A new instance for each case, so nothing read earlier can influence the result.
    ShFileData d;
    EXPECT_EQ(d.read(c.bytes.b.data(), c.bytes.b.size()), c.result) << c.what;
  }
}

TEST(ShFile, ObjectsAreSortedByIndexAndKeptBeforeAFailure) {
  Bytes bytes = Bytes().header(1.0f, 1, 3, 1, 1, 1).object(7, 1, 1).object(3, 2, 1).object(5, 1, 1);
  ShFileData d;
  ASSERT_EQ(d.read(bytes.b.data(), bytes.b.size()), 1);
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[0].index, 3);
  EXPECT_EQ(d.objects[1].index, 5);
  EXPECT_EQ(d.objects[2].index, 7);
  // Object 3 holds 3.0 and 3.5, so its data pointer still leads to its own floats after sorting.
  EXPECT_EQ(d.objects[0].data[1], 3.5f);
  EXPECT_EQ(d.find(7)->data[0], 7.0f);

  // The header announces three objects, but the second has no functions: the read fails there and
  // keeps object 7.
  Bytes failing = Bytes().header(1.0f, 1, 3, 1, 1, 1).object(7, 1, 1).object(3, 0, 1);
  ShFileData e;
  EXPECT_EQ(e.read(failing.b.data(), failing.b.size()), 0);
  ASSERT_EQ(e.objects.size(), 1u);
  EXPECT_EQ(e.objects[0].index, 7);
}

TEST(ShFile, SortingKeepsEveryObjectOfManyInAnyOrder) {
  std::vector<ShFileObject> objects(2000);
  // 7919 and 500 share no factor, so each value from -250 to 249 turns up exactly four times,
  // which puts many equal indices through the partitioning.
  for (int i = 0; i < 2000; ++i) objects[size_t(i)].index = (i * 7919) % 500 - 250;
  sortShFileObjects(objects);
  for (size_t i = 1; i < objects.size(); ++i) EXPECT_LE(objects[i - 1].index, objects[i].index);
  // Order alone would not reveal an object lost or doubled by a swap; a changed sum can.
  int sum = 0;
  for (const ShFileObject& o : objects) sum += o.index;
  int want = 0;
  for (int i = 0; i < 2000; ++i) want += (i * 7919) % 500 - 250;
  EXPECT_EQ(sum, want);
}

TEST(ShFile, MissingFileFails) {
  ShFileData d;
  EXPECT_EQ(d.read(std::string("/nonexistent-folder/none.nrsh")), 0);
}

}  // namespace
}  // namespace nyra_SphericalHarmonics
