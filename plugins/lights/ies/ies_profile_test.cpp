// The IES profile reader and its evaluation, on small profiles the tests write.
#include "plugins/lights/ies/ies_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/lights/base/nyra_light.h"

namespace {

using namespace NUtils;

// Small profile texts are written to temporary files, read back through the loader and checked for
// their parsed fields, lookups, opening points, beam estimate and table words. The text builders
// assemble a file from its parts, and Loaded writes, reads and deletes it, so a test needs only
// the numbers it cares about. Expected values follow from simple formulas for the candela, with
// typeCDirection turning a pair of angles into the direction that should hit them. Tests share no
// profile; the process locale is the one global state touched, and that test puts it back.
constexpr float kPi = 3.1415927f;

// The process id keeps test processes running at the same time apart. Within one process the same
// name gives the same path.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("nyra-ies-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Writes the text to a file of its own and reads it.
struct Loaded {
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before
  // loadFile opens the path. Binary mode keeps the line ends exactly as the test wrote them.
  explicit Loaded(const std::string& text, const std::string& name = "profile.ies") : path(tempPath(name)) {
    std::ofstream(path, std::ios::binary) << text;
    error = profile.loadFile(path.c_str());
  }
  // The profile is read completely in the constructor, so the file is no longer needed by then.
  // Several Loaded objects of one test may share a path; removing a file that is already gone is
  // not an error.
  ~Loaded() { std::filesystem::remove(path); }
  bool ok() const { return error.getCodeAt(0) == 0; }
  // The buffer starts zeroed, so the result is an empty string if nothing is written to it.
  std::string message() const {
    char buffer[1024] = {};
    error.getErrorString(buffer, sizeof(buffer));
    return buffer;
  }
  std::string path;
  IESProfile profile;
  ErrorCode error;
};

// A profile: the header lines, the tilt line, then the numbers.
std::string profileText(const std::string& tilt, const std::string& numbers) {
  // Three lines stand before the tilt line, so the reader has to search for it. The numbers start
  // on the line right after it.
  return "IESNA:LM-63-2002\n[TEST] test\n[MANUFAC] none\n" + tilt + "\n" + numbers;
}

// lamps lumens multiplier nV nH type units width length height / ballast future watts / angles / candela.
std::string numbers(int nV, int nH, int type, const std::string& size, const std::string& vAngles,
                    const std::string& hAngles, const std::string& candela, const std::string& lamps = "1 1000 1",
                    const std::string& units = "2", const std::string& ballast = "1 1 100") {
  // The counts are written as given and not derived from the angle strings, so a caller has to
  // keep them in step, or break them on purpose as the failure cases do. With the defaults,
  // numbers(2, 1, 1, "0 0 0", "0 90", "0", "100 50") starts with the ten header numbers "1 1000 1
  // 2 1 1 2 0 0 0", followed by the three of the ballast line.
  return lamps + " " + std::to_string(nV) + " " + std::to_string(nH) + " " + std::to_string(type) + " " + units + " " +
         size + "\n" + ballast + "\n" + vAngles + "\n" + hAngles + "\n" + candela + "\n";
}

// A type C profile over the given horizontal angles, two vertical angles 0 and 90, candela 100 and 50 everywhere.
std::string typeC(const std::string& hAngles, int nH) {
  // One pair of candela per horizontal angle, so nH must be the number of angles in hAngles.
  std::string candela;
  for (int i = 0; i < nH; ++i) candela += "100 50 ";
  return profileText("TILT=NONE", numbers(2, nH, 1, "0 0 0", "0 90", hAngles, candela));
}

// The vector must not be zero, since it is divided by its length.
Vector unit(float x, float y, float z) { return Vector(x, y, z) / Vector(x, y, z).length(); }

// Each case carries the same body and must give the same profile. The INCLUDE cases put four lines
// of tilt data in between; if these were not skipped, their "1 3 0 45 90" would be taken for the
// start of the header. The name lamp.tlt refers to a file that no test writes, so loading must
// succeed without it.
TEST(IESReader, TheTiltLineIsFoundInAnyCaseAndOnlyIncludeSkipsLines) {
  const std::string body = numbers(2, 1, 1, "0 0 0", "0 90", "0", "100 50");
  struct Case {
    const char* tilt;
    std::string between;  // lines after the tilt line
  } cases[] = {
      {"tilt=none", ""},
      {"TILT= NONE", ""},
      {"TILT=INCLUDE", "1\n3\n0 45 90\n1 1 1\n"},
      {"tilt=INCLUDE", "1\n3\n0 45 90\n1 1 1\n"},
      {"TILT=lamp.tlt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tilt);
    Loaded l(profileText(c.tilt, c.between + body));
    ASSERT_TRUE(l.ok()) << l.message();
    EXPECT_EQ(l.profile.numVerticalAngles, 2);
    EXPECT_EQ(l.profile.numHorizontalAngles, 1);
    ASSERT_EQ(l.profile.candela.size(), 2u);
    EXPECT_FLOAT_EQ(l.profile.candela[1], 50.0f);
    EXPECT_FLOAT_EQ(l.profile.getTotalLumens(), 1000.0f);
  }
}

TEST(IESReader, ReadsIntegersAsTheCConversionAndScalesTheCandela) {
  // 010 lamps are octal 8; multiplier 2 times ballast 0.5 leaves the values; units 0 and 3 are meters.
  Loaded octal(profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "100 50", "010 250 2", "0", "0.5 1 0")));
  ASSERT_TRUE(octal.ok()) << octal.message();
  // Octal 8 lamps times 250 lumens make 2000; read as decimal 10 they would make 2500.
  EXPECT_FLOAT_EQ(octal.profile.getTotalLumens(), 2000.0f);
  EXPECT_FLOAT_EQ(octal.profile.candela[0], 100.0f);
  EXPECT_EQ(octal.profile.unitsType, 2);
  Loaded hex(profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 2", "0x10 1 1", "3")));
  // 0x10 is 16 lamps of 1 lumen each. Dropping the prefix would read 0 lamps and shift the numbers
  // behind it.
  EXPECT_FLOAT_EQ(hex.profile.getTotalLumens(), 16.0f);
  EXPECT_EQ(hex.profile.unitsType, 2);
  Loaded feet(profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 2", "1 1 1", "1")));
  // Units 1 is the one value in this test that stays 1; the shape test shows that its sizes are
  // scaled by 0.3048.
  EXPECT_EQ(feet.profile.unitsType, 1);
}

// The sizes are width, length and height in file order. Signs and zeros both count: "0 1 -0.5" and
// "1 0 -0.5" differ only in which side is zero and give 5 and 6, while a negative length alone
// gives the same type 2 as a negative width alone.
TEST(IESReader, ShapeTypesFollowTheSignsOfTheOpening) {
  struct Case {
    const char* size;
    int shape;
  } cases[] = {
      {"0 0 0", 0},      {"0.5 0.5 0", 1},   {"-0.5 0 0", 2},   {"0 -0.5 0", 2},  // length moves to width
      {"-0.5 0 -0.5", 3}, {"-0.5 0 1", 4},   {"0 1 -0.5", 5},   {"1 0 -0.5", 6},
      {"-0.5 1 0", 7},    {"1 -0.5 0", 8},   {"-0.5 1 -0.5", 9}, {"1 -0.5 -0.5", 10},
      {"-0.5 -0.5 0", 0},  // width and length both negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Loaded l(profileText("TILT=NONE", numbers(2, 1, 1, c.size, "0 90", "0", "1 2")));
    ASSERT_TRUE(l.ok()) << l.message();
    EXPECT_EQ(l.profile.shapeType, c.shape);
  }
}

// The first and last horizontal angles decide the marks, together with the type. For type 1 a
// range of 0..90 folds both ways, 0..180 and 90..270 fold one way each, and a full circle folds
// neither way. Only the range starting at 90 has an offset.
TEST(IESReader, SymmetryMarksFollowTheHorizontalRange) {
  struct Case {
    int type;
    const char* angles;
    int n;
    bool lateral, transverse;
    float offset;
  } cases[] = {
      {1, "0 45 90", 3, true, true, 0.0f},       {1, "0 90 180", 3, true, false, 0.0f},
      {1, "90 180 270", 3, false, true, 90.0f},  {1, "0 90 180 270 360", 5, false, false, 0.0f},
      {2, "0 45 90", 3, true, false, 0.0f},      {2, "-90 0 90", 3, false, false, 0.0f},
      {3, "0 90", 2, true, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + c.angles);
    std::string candela;
    // Two values per horizontal angle, to match the two vertical angles. They are all alike
    // because only the marks are checked here.
    for (int i = 0; i < c.n; ++i) candela += "1 1 ";
    Loaded l(profileText("TILT=NONE", numbers(2, c.n, c.type, "0 0 0", "0 90", c.angles, candela)));
    ASSERT_TRUE(l.ok()) << l.message();
    EXPECT_EQ(l.profile.lateralFold, c.lateral);
    EXPECT_EQ(l.profile.transverseFold, c.transverse);
    // Exact comparison is fine, since 0 and 90 have exact float values.
    EXPECT_EQ(l.profile.horizontalOffset, c.offset);
  }
}

// Each case breaks one thing. Nine header numbers are one short of ten. Two vertical times
// 2000000000 horizontal angles would ask for 4000000000 candela, more than a 32-bit int can hold,
// so that count has to be refused and not multiplied out and allocated. Bad multipliers and types
// have messages of their own that quote the value.
TEST(IESReader, EveryFailureHasItsMessageWithTheFileName) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // %s: the path
  } cases[] = {
      {"no tilt line", "IESNA:LM-63-2002\n1 1000 1 2 1 1 2 0 0 0\n", "File \"%s\" does not contain photometric data"},
      {"a tilt word later on the line", "IESNA\n[X] TILT=NONE\n", "File \"%s\" does not contain photometric data"},
      {"nine header numbers", profileText("TILT=NONE", "1 1000 1 2 1 1 2 0 0\n"), "Error in IES profile format \"%s\""},
      {"two ballast numbers", profileText("TILT=NONE", "1 1000 1 2 1 1 2 0 0 0\n1 1\n"),
       "Error in IES profile format \"%s\""},
      {"no vertical angle", profileText("TILT=NONE", numbers(0, 1, 1, "0 0 0", "", "0", "")),
       "Error in IES profile format \"%s\""},
      {"a negative count", profileText("TILT=NONE", numbers(2, -3, 1, "0 0 0", "0 90", "0", "1 2")),
       "Error in IES profile format \"%s\""},
      {"a count the file cannot hold", profileText("TILT=NONE", numbers(2, 2000000000, 1, "0 0 0", "0 90", "0", "1 2")),
       "Error in IES profile format \"%s\""},
      {"candela cut short", profileText("TILT=NONE", numbers(2, 2, 1, "0 0 0", "0 90", "0 90", "1 2 3")),
       "Error in IES profile format \"%s\""},
      {"candela that is no number", profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 x")),
       "Error in IES profile format \"%s\""},
      {"a multiplier nan", profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 2", "1 1000 nan")),
       "Error in IES profile \"%s\": the candela multiplier nan is not a finite number of 0 or more"},
      {"a multiplier -5", profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 2", "1 1000 -5")),
       "Error in IES profile \"%s\": the candela multiplier -5 is not a finite number of 0 or more"},
      {"a multiplier inf", profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 2", "1 1000 inf")),
       "Error in IES profile \"%s\": the candela multiplier inf is not a finite number of 0 or more"},
      {"type 999999999", profileText("TILT=NONE", numbers(2, 1, 999999999, "0 0 0", "0 90", "0", "1 2")),
       "Error in IES profile \"%s\": the photometric type 999999999 is not 1, 2 or 3"},
      {"type -5", profileText("TILT=NONE", numbers(2, 1, -5, "0 0 0", "0 90", "0", "1 2")),
       "Error in IES profile \"%s\": the photometric type -5 is not 1, 2 or 3"},
      {"type 0", profileText("TILT=NONE", numbers(2, 1, 0, "0 0 0", "0 90", "0", "1 2")),
       "Error in IES profile \"%s\": the photometric type 0 is not 1, 2 or 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l(c.text);
    EXPECT_FALSE(l.ok());
    char expected[1024];
    // The message serves as the format string, so each entry of the table must hold exactly one %s
    // and no other conversion.
    std::snprintf(expected, sizeof(expected), c.message, l.path.c_str());
    // A search and not a comparison, so the reported text may hold more than the expected part.
    EXPECT_NE(l.message().find(expected), std::string::npos) << l.message();
    // No photometric data: every direction answers 1.
    EXPECT_FALSE(l.profile.hasData());
    // The answer is exactly 1, without the division by pi that sampled candela get.
    EXPECT_EQ(l.profile.getIntensity(Vector(0.0f, 0.0f, -1.0f), 2, false), 1.0f);
  }
}

// A file that cannot be read keeps the exact message as its first line; the second says why. A
// pipe and a device are refused at once, as files that cannot be opened.
TEST(IESReader, AFileThatCannotBeOpenedSaysWhy) {
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
  // reader that simply opened it would hang the test. Likewise /dev/zero has no end, and reading
  // it whole would never finish.
  const std::string pipe = tempPath("pipe.ies");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path, why;
  } cases[] = {{tempPath("missing.ies"), tempPath("missing.ies") + ": No such file or directory"},
               {pipe, pipe + ": not a regular file"},
               {"/dev/zero", "/dev/zero: not a regular file"},
               {"", "no file name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    IESProfile profile;
    const ErrorCode error = profile.loadFile(c.path.c_str());
    // The outer error comes first with code -1; the reason is chained behind it and becomes the
    // second line of the text.
    EXPECT_EQ(error.getCodeAt(0), -1);
    char text[1024] = {};
    error.getErrorString(text, sizeof(text));
    EXPECT_EQ(std::string(text), "Cannot open IES profile \"" + c.path + "\"\n" + c.why);
    EXPECT_FALSE(profile.hasData());
  }
  // The loop uses only EXPECT checks, which do not return early, so this removal is reached even
  // after a failed case.
  std::filesystem::remove(pipe);
}

TEST(IESReader, ADecimalCommaLocaleChangesNoNumberAndStaysSet) {
  // A null locale only asks for the current one. The returned string may be overwritten by the
  // next setlocale call, hence the copy in the line after.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restoring.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  {
    // Fractions stand in the size, the lumens and the candela. A conversion that obeyed the comma
    // locale would stop at the '.' and read 0.25 as 0, leaving ".25" for the next number.
    Loaded l(profileText("TILT=NONE", numbers(2, 1, 1, "0.25 0.5 0", "0 90", "0", "12.5 2.5", "1 1000.5 1")));
    ASSERT_TRUE(l.ok()) << l.message();
    EXPECT_FLOAT_EQ(l.profile.width, 0.25f);
    EXPECT_FLOAT_EQ(l.profile.getTotalLumens(), 1000.5f);
    EXPECT_FLOAT_EQ(l.profile.candela[0], 12.5f);
  }
  // The locale has to be the comma one after the load too: the reader may not leave another one
  // behind.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  // The locale belongs to the whole process, so later tests would otherwise run with the comma.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// A type C profile over the full circle: vertical 0..180 by 30 (7), horizontal 0..360 by 90 (5),
// candela 10 h + v / 3 + 1 at horizontal index h and vertical angle v.
std::string fullTypeC() {
  // At horizontal index 1 and 60 degrees the value is 10 + 20 + 1 = 31, and the last one is 40 +
  // 60 + 1 = 101. The 35 values are written one horizontal angle after the other. Those at 360
  // degrees differ from those at 0, so taking the wrong end of the table shows.
  std::string candela;
  for (int h = 0; h < 5; ++h)
    for (int v = 0; v <= 180; v += 30) candela += std::to_string(10 * h + v / 3 + 1) + " ";
  return profileText("TILT=NONE", numbers(7, 5, 1, "0 0 0", "0 30 60 90 120 150 180", "0 90 180 270 360", candela));
}

// The direction of horizontal angle h and vertical angle v (degrees) of a type C profile, both
// a hair past the angle so that float rounding cannot put it in the interval before.
Vector typeCDirection(double h, double v) {
  // The constant is the number of degrees in a radian. Vertical angle 0 points along -Z, the
  // light's axis, 90 lies on the horizon, and the horizontal angle turns from +X towards +Y.
  const double hr = (h + 1e-3) / 57.295776, vr = (v + 1e-3) / 57.295776;
  return Vector(float(std::sin(vr) * std::cos(hr)), float(std::sin(vr) * std::sin(hr)), float(-std::cos(vr)));
}

TEST(IESLookup, ADirectionOnASampleGivesItsCandelaOverPiInEveryMode) {
  Loaded l(fullTypeC());
  ASSERT_TRUE(l.ok()) << l.message();
  // Index 4, at 360 degrees, is left out because it is the same direction as 0. The vertical loop
  // skips 0 and 180, where the horizontal angle has no meaning.
  for (int h = 0; h < 4; ++h)
    for (int v = 30; v <= 150; v += 30) {
      // Horizontal index 2 at 60 degrees gives (20 + 20 + 1) / pi, about 13.05. The offset of
      // 0.001 degree in the direction changes the interpolated value by about 1.4e-4 at most,
      // which the tolerance of 2e-4 allows for.
      const float expected = float(10 * h + v / 3 + 1) / kPi;
      for (int mode = 0; mode < 3; ++mode)
        EXPECT_NEAR(l.profile.getIntensity(typeCDirection(90.0 * h, v), mode, false), expected, 2e-4f)
            << "h " << h << " v " << v << " mode " << mode;
    }
  // Another mode gives 0.
  EXPECT_EQ(l.profile.getIntensity(typeCDirection(0, 30), 7, false), 0.0f);
}

TEST(IESLookup, SmoothModeFollowsLinearDataLinearly) {
  Loaded l(fullTypeC());
  ASSERT_TRUE(l.ok()) << l.message();
  // Between samples on the vertical: the data are linear in v at every horizontal angle.
  for (double v : {40.0, 75.0, 100.0, 140.0}) {
    // v is a double, so v / 3 keeps its fraction: 40 degrees gives 10 + 13.333 + 1 = 24.333 before
    // the division by pi. Smooth mode must not bend such straight data, so it has to agree with
    // the bilinear mode.
    const float expected = float(10 * 1 + v / 3 + 1) / kPi;
    EXPECT_NEAR(l.profile.getIntensity(typeCDirection(90.0, v), 2, false), expected, 2e-4f) << v;
    EXPECT_NEAR(l.profile.getIntensity(typeCDirection(90.0, v), 1, false), expected, 2e-4f) << v;
  }
  // Mode 0 keeps the sample at the start of the interval.
  EXPECT_NEAR(l.profile.getIntensity(typeCDirection(90.0, 50.0), 0, false), 21.0f / kPi, 2e-4f);
}

TEST(IESLookup, ASingleAngleOnAnAxisTakesNoWeightAlongIt) {
  // One horizontal angle: every horizontal direction gives the vertical interpolation alone.
  Loaded one(profileText("TILT=NONE", numbers(3, 1, 1, "0 0 0", "0 45 90", "0", "90 60 30")));
  ASSERT_TRUE(one.ok()) << one.message();
  for (double h : {0.0, 60.0, 200.0})
    EXPECT_NEAR(one.profile.getIntensity(typeCDirection(h, 22.5), 1, false), 75.0f / kPi, 1e-3f) << h;
  // One vertical angle: the vertical direction does not matter.
  Loaded flat(profileText("TILT=NONE", numbers(1, 3, 1, "0 0 0", "0", "0 90 180", "10 20 30")));
  ASSERT_TRUE(flat.ok()) << flat.message();
  // The profile's only vertical angle is 0, yet directions far from it are lit in full: one angle
  // is not a range that ends. Horizontally, 45 degrees is halfway between the samples 10 and 20,
  // hence 15.
  for (double v : {10.0, 80.0, 170.0})
    EXPECT_NEAR(flat.profile.getIntensity(typeCDirection(45.0, v), 1, false), 15.0f / kPi, 1e-3f) << v;
}

TEST(IESLookup, CullUpwardZeroesTypeCAboveTheHorizonOnly) {
  Loaded c(typeC("0 90 180 270 360", 5));
  ASSERT_TRUE(c.ok()) << c.message();
  // Both directions are within 0.06 degrees of the horizon, one on each side, so the sign of z is
  // what tells them apart.
  const Vector up = unit(1.0f, 0.0f, 0.001f), down = unit(1.0f, 0.0f, -0.001f);
  EXPECT_EQ(c.profile.getIntensity(up, 2, true), 0.0f);
  EXPECT_GT(c.profile.getIntensity(down, 2, true), 0.0f);
  // The vertical angles end at 90 and this direction lies just past them, but it is still lit. The
  // 0 above therefore comes from the culling and not from the end of the range.
  EXPECT_GT(c.profile.getIntensity(up, 2, false), 0.0f);
  Loaded b(profileText("TILT=NONE", numbers(2, 3, 2, "0 0 0", "-90 90", "-90 0 90", "1 1 1 1 1 1")));
  ASSERT_TRUE(b.ok()) << b.message();
  // The same upward direction with culling on stays lit in a type B profile.
  EXPECT_GT(b.profile.getIntensity(up, 2, true), 0.0f);
}

TEST(IESLookup, FoldedProfilesAnswerMirroredDirectionsAlike) {
  // Values that differ per horizontal angle, so a wrong fold shows.
  auto profile = [](int type, const std::string& angles, int n) {
    std::string candela;
    // Four angles get the pairs 10 5, 17 8, 24 11 and 31 14, so no two horizontal angles share a
    // value.
    for (int i = 0; i < n; ++i) candela += std::to_string(10 + 7 * i) + " " + std::to_string(5 + 3 * i) + " ";
    // Type C measures its vertical angle from the axis, 0 to 90 here, while the other two types
    // run from -90 to 90.
    return profileText("TILT=NONE", numbers(2, n, type, "0 0 0", type == 1 ? "0 90" : "-90 90", angles, candela));
  };
  struct Case {
    const char* what;
    int type;
    const char* angles;
    int n;
    Vector a, b;  // mirrored directions
  } cases[] = {
      {"C quadrant, both axes", 1, "0 30 60 90", 4, unit(0.3f, 0.5f, -0.8f), unit(-0.3f, -0.5f, -0.8f)},
      {"C quadrant, x", 1, "0 30 60 90", 4, unit(0.3f, 0.5f, -0.8f), unit(-0.3f, 0.5f, -0.8f)},
      {"C half 0..180", 1, "0 60 120 180", 4, unit(0.3f, 0.5f, -0.8f), unit(0.3f, -0.5f, -0.8f)},
      {"C half 90..270", 1, "90 150 210 270", 4, unit(0.3f, 0.5f, -0.8f), unit(-0.3f, 0.5f, -0.8f)},
      {"B lateral", 2, "0 30 60 90", 4, unit(0.2f, 0.5f, -0.8f), unit(0.2f, -0.5f, -0.8f)},
      {"A lateral", 3, "0 30 60 90", 4, unit(0.5f, 0.2f, -0.8f), unit(-0.5f, 0.2f, -0.8f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l(profile(c.type, c.angles, c.n));
    ASSERT_TRUE(l.ok()) << l.message();
    // This shows only that both directions agree, not that they hit the right sample; the checks
    // after the loop do that for one range.
    for (int mode = 0; mode < 3; ++mode)
      EXPECT_FLOAT_EQ(l.profile.getIntensity(c.a, mode, false), l.profile.getIntensity(c.b, mode, false));
  }
  // The half 90..270 maps into its table: 210 degrees, and its mirror -30, give that sample.
  Loaded half(profile(1, "90 150 210 270", 4));
  // 210 degrees is index 2, with 10 + 7 * 2 = 24 at vertical angle 0, the sample below 45 degrees.
  EXPECT_NEAR(half.profile.getIntensity(typeCDirection(210.0, 45.0), 0, false), 24.0f / kPi, 1e-4f);
  // The helper adds 0.001 degree, so the direction is at -30.001 and mirrors to 180 + 30.001 =
  // 210.001, just past the sample. Passing -30 would mirror to 209.999, and mode 0 would then take
  // the interval from 150 with 17.
  EXPECT_NEAR(half.profile.getIntensity(typeCDirection(-30.002, 45.0), 0, false), 24.0f / kPi, 1e-4f);
}

TEST(IESShape, PointsLieOnTheOpeningInSceneUnits) {
  Loaded rect(profileText("TILT=NONE", numbers(2, 1, 1, "0.6 0.4 0", "0 90", "0", "1 1")));
  ASSERT_TRUE(rect.ok());
  const Vector centre = rect.profile.getShapePoint(0.5f, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(centre.length(), 0.0f);
  // u = 0 gives -0.5 * 0.6 / 2 = -0.15 and v = 1 gives 0.5 * 0.4 / 2 = 0.1. The point is divided
  // by the scale, not multiplied by it.
  const Vector corner = rect.profile.getShapePoint(0.0f, 1.0f, 2.0f);  // meters scale 2
  EXPECT_FLOAT_EQ(corner.x, -0.15f);
  EXPECT_FLOAT_EQ(corner.y, 0.1f);
  Loaded feet(profileText("TILT=NONE", numbers(2, 1, 1, "1 1 0", "0 90", "0", "1 1", "1 1000 1", "1")));
  const Vector p = feet.profile.getShapePoint(1.0f, 0.0f, 1.0f);
  // Half of a side of one foot, turned into meters.
  EXPECT_FLOAT_EQ(p.x, 0.5f * 0.3048f);
  EXPECT_FLOAT_EQ(p.y, -0.5f * 0.3048f);
  Loaded sphere(profileText("TILT=NONE", numbers(2, 1, 1, "-2 0 -2", "0 90", "0", "1 1")));
  ASSERT_EQ(sphere.profile.shapeType, 3);
  // The diameter is 2, so each point has to be at distance 1: points lie on the surface of the
  // sphere, not inside it.
  for (float u : {0.1f, 0.5f, 0.9f})
    EXPECT_NEAR(sphere.profile.getShapePoint(u, 0.3f, 1.0f).length(), 1.0f, 1e-5f);
  Loaded point(profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 90", "0", "1 1")));
  // An opening without size gives the centre whatever u and v are.
  EXPECT_FLOAT_EQ(point.profile.getShapePoint(0.3f, 0.7f, 1.0f).length(), 0.0f);
}

TEST(IESBeam, TheEstimateIsRepeatableAndANarrowProfileGivesANarrowCone) {
  // Two generators with the same seed have to run in step, bit for bit. Their values may reach 0
  // but not 1, even after rounding to float.
  LcgRandom a, b;
  a.seed(42);
  b.seed(42);
  for (int i = 0; i < 100; ++i) {
    const float x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_GE(x, 0.0f);
    EXPECT_LT(x, 1.0f);
  }
  // Lit within 30 degrees of the axis, dark from there on.
  std::string candela;
  // Of the 37 values the six from 0 to 25 degrees are lit. Interpolation lets the light fall to
  // zero between 25 and 30, so the edge of the beam is just below 30.
  for (int v = 0; v <= 180; v += 5) candela += v < 30 ? "1000 " : "0 ";
  std::string vAngles;
  for (int v = 0; v <= 180; v += 5) vAngles += std::to_string(v) + " ";
  Loaded l(profileText("TILT=NONE", numbers(37, 1, 1, "0 0 0", vAngles, "0", candela)));
  ASSERT_TRUE(l.ok()) << l.message();
  float ratio1 = 0, min1 = 0, ratio2 = 0, min2 = 0;
  const float cone = l.profile.estimateBeam(0.002f, ratio1, min1);
  // The second call on the same profile must match exactly, which needs the random sequence to
  // start afresh with each estimate.
  EXPECT_EQ(cone, l.profile.estimateBeam(0.002f, ratio2, min2));
  EXPECT_EQ(ratio1, ratio2);
  // The result is a full angle, so the bounds are 61 and 40 degrees. The wide lower bound leaves
  // room for a cone found from random directions.
  EXPECT_LE(cone, 2.0f * 30.5f / 57.295776f);
  EXPECT_GE(cone, 2.0f * 20.0f / 57.295776f);
  EXPECT_TRUE(std::isfinite(ratio1));
  // An isotropic profile: a finite ratio and no narrow beam.
  Loaded iso(profileText("TILT=NONE", numbers(2, 1, 1, "0 0 0", "0 180", "0", "100 100")));
  float ratio = 0, minimum = 0;
  // 2.8 radians, about 160 degrees, is also the limit from which the light no longer offers its
  // spot interface.
  EXPECT_GE(iso.profile.estimateBeam(0.002f, ratio, minimum), 2.8f);
  EXPECT_TRUE(std::isfinite(ratio));
}

TEST(IESTable, TheInteractiveTableHoldsHeaderArraysAndLookups) {
  Loaded l(fullTypeC());
  ASSERT_TRUE(l.ok());
  const int words = l.profile.rtTableWords();
  // 23 header words, 5 horizontal and 7 vertical angles, 5 * 7 candela and two lookup tables of 30
  // entries: 130 words.
  EXPECT_EQ(words, 23 + 5 + 7 + 35 + 30 + 30);
  // The table starts at word 31, as in the light's own record, so offsets that forget the start
  // would show.
  RTLightData* r = newRTLightRecord(rtLightIES, 31 + words);
  l.profile.writeRTTable(*r, 31);
  // The bits of a word are copied into a float, which reads them without breaking the aliasing
  // rules.
  auto word = [&](int i) {
    float f;
    std::memcpy(&f, &r->data[i], sizeof f);
    return f;
  };
  EXPECT_EQ(word(31 + 0), 1.0f);
  EXPECT_EQ(word(31 + 1), 5.0f);
  EXPECT_EQ(word(31 + 2), 7.0f);
  // Offsets are stored as floats and count from the start of the record: 31 + 23 = 54 for the
  // angles, 12 words later the candela, 35 words later the first lookup table.
  EXPECT_EQ(word(31 + 3), 54.0f);
  EXPECT_EQ(word(31 + 5), 54.0f + 12.0f);
  EXPECT_EQ(word(31 + 13), 54.0f + 12.0f + 35.0f);
  EXPECT_EQ(word(31 + 17), 1.0f);
  EXPECT_EQ(word(54 + 4), 360.0f);           // the last horizontal angle
  EXPECT_EQ(word(54 + 5 + 6), 180.0f);       // the last vertical angle
  // Index 34 is 4 * 7 + 6, the last candela.
  EXPECT_EQ(word(66 + 34), 101.0f);          // candela at h 4, v 180: 40 + 60 + 1
  // Lookup entry 10 of the horizontal table: 120 degrees lies in interval 1.
  EXPECT_EQ(word(101 + 10), 1.0f);
  // Entry 29 of the vertical table: 174 degrees lies in interval 5.
  EXPECT_EQ(word(131 + 29), 5.0f);
  deleteRTLightRecord(r);
}

}  // namespace
