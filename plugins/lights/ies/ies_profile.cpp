/*
 * Parses IES photometric text into angle and candela tables and answers intensity queries for a
 * direction. The bytes of a file pass through the scanner into the text reader, which stores the
 * candela table last, so an empty table marks a profile without data. A query turns its direction
 * into two angles in degrees, finds their table intervals and interpolates between the neighbours.
 * The fold flags and last horizontal angle set while reading decide how a partial table covers the
 * other directions. The beam estimate samples these queries, and the record writer copies the same
 * tables into a flat block of floats.
 */
#include "plugins/lights/ies/ies_profile.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/lights/base/nyra_light.h"
#include "sdk/utils/input_file.h"

namespace NUtils {

namespace {

constexpr const char* kCannotOpen = "Cannot open IES profile \"%s\"";
constexpr const char* kNoData = "File \"%s\" does not contain photometric data";
constexpr const char* kFormat = "Error in IES profile format \"%s\"";
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The file's bytes read as the C library's line reader and "%i"/"%f" conversions would read them
// in the C locale, without any locale.
class Scanner {
public:
  // Keeps a view and no copy, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text(text) {}

  bool atEnd() const { return pos >= text.size(); }
  size_t remaining() const { return text.size() - pos; }

  // A line of at most 511 characters, its line end included; a longer line comes in pieces.
  std::string_view line() {
    const size_t start = pos;
    // The rest of a longer line comes back from the next call, where readText tests it for "TILT="
    // like a line of its own.
    while (pos < text.size() && pos - start < 511) {
      if (text[pos++] == '\n') break;
    }
    return text.substr(start, pos - start);
  }

  // Line ends count as space, so the numbers after the tilt line may be spread over lines in any
  // way.
  void skipSpace() {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
  }

  // "%i": decimal, 0x hexadecimal, leading-0 octal, with an optional sign.
  bool readInt(int& out) {
    skipSpace();
    // Works on a copy of the position. A failed read moves pos past the spaces but not past the
    // text it could not read, so the next read meets the same text.
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    int base = 10;
    // from_chars takes no 0x prefix, so it is stepped over here, and just when a hex digit
    // follows: "0x1F" gives 31, while "0xg" goes to the octal branch, reads 0 and stops at the x.
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') && p + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
      base = 16;
      p += 2;
    } else if (p < text.size() && text[p] == '0') {
      // The leading zero stays in the text, so a lone "0" still has a digit to read. "010" gives
      // 8, and "08" gives 0 with the 8 left for the next read.
      base = 8;
    }
    unsigned long long value = 0;
    const char* first = text.data() + p;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value, base);
    if (end == first) return false;
    // from_chars leaves value unchanged on overflow, which would otherwise read as 0.
    if (ec == std::errc::result_out_of_range) value = ~0ull;
    // Out-of-range values wrap to the low 32 bits, as the conversion into an int does.
    const uint32_t low = uint32_t(negative ? 0ull - value : value);
    int32_t v;
    std::memcpy(&v, &low, sizeof v);
    out = v;
    pos = size_t(end - text.data());
    return true;
  }

  // "%f": a decimal or special floating-point number with '.' as the decimal point.
  bool readFloat(float& out) {
    skipSpace();
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // The sign is already consumed, but the floating-point from_chars accepts a minus of its own,
    // so "--5" or "+-5" would pass without this test.
    if (p < text.size() && text[p] == '-') return false;
    const char* first = text.data() + p;
    double value = 0.0;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (end == first) return false;
    if (ec == std::errc::result_out_of_range) {
      // Underflow (a negative exponent) gives zero, overflow infinity.
      const std::string_view digits(first, size_t(end - first));
      const size_t exp = digits.find_first_of("eE");
      // "1e-400" becomes 0 and "1e400" infinity; out-of-range digits without an exponent count as
      // overflow.
      value = exp != std::string_view::npos && exp + 1 < digits.size() && digits[exp + 1] == '-' ? 0.0 : HUGE_VAL;
    }
    // Converting a double beyond the float range is undefined, so a value such as 1e39 is made
    // infinite first. NaN fails the comparison and passes through.
    if (value > double(std::numeric_limits<float>::max())) value = HUGE_VAL;
    out = float(negative ? -value : value);
    pos = size_t(end - text.data());
    return true;
  }

private:
  std::string_view text;
  size_t pos = 0;
};

int sign(float x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); }

int shapeTypeOf(float w, float l, float h) {
  const int W = sign(w), L = sign(l), H = sign(h);
  if (W == 0 && L == 0 && H == 0) return 0;
  if (W >= 0 && L >= 0 && H >= 0) return 1;
  if (W < 0 && L == 0 && H == 0) return 2;
  if (W < 0 && L == 0 && H < 0) return 3;
  if (W < 0 && L == 0 && H > 0) return 4;
  if (W == 0 && L > 0 && H < 0) return 5;
  if (W > 0 && L == 0 && H < 0) return 6;
  if (W < 0 && L > 0 && H >= 0) return 7;
  if (W > 0 && L < 0 && H >= 0) return 8;
  if (W < 0 && L > 0 && H < 0) return 9;
  if (W > 0 && L < 0 && H < 0) return 10;
  return 0;
}

// The interval of value among ascending angles.
int searchAngle(const std::vector<float>& angles, double value) {
  // Gives the index of the last angle not above value, held to the ends of the table: for 0, 45,
  // 90 the value 50 gives 1, 90 or more gives 2, and below 0 gives 0. The table must not be empty.
  const int n = int(angles.size());
  if (angles[0] >= value) return 0;
  if (value >= angles[size_t(n - 1)]) return n - 1;
  if (n - 1 < 2) return 0;
  int lo = 0, hi = n - 1;
  // Throughout the loop value lies strictly between angles[lo] and angles[hi]; an exact hit
  // returns at once.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (value > angles[size_t(mid)]) {
      lo = mid;
    } else if (value < angles[size_t(mid)]) {
      hi = mid;
    } else {
      return mid;
    }
  }
  return lo;
}

// Tells whether the neighbour beyond the last angle is a mirror image of the one before it or the
// first angle again at 360. Neighbouring floats of this size lie further apart than 1e-6, so in
// effect the angle must match exactly.
bool closeToFold(float last) {
  for (float a : {360.0f, 180.0f, 90.0f, 270.0f})
    if (std::fabs(last - a) <= 1e-6f) return true;
  return false;
}

// A node of the horizontal neighbour rule: index and angle.
struct Node {
  int index;
  // May lie outside the table while index stays inside: after 60 and a last angle of 90, the
  // mirrored node has the index of 60 but stands at 120.
  double angle;
};

// A float into a word of the record's block; words outside it are not written.
void putWord(RTLightData& record, int word, float value) {
  if (word < 0 || word >= record.size / 4) return;
  std::memcpy(&record.data[word], &value, sizeof value);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// One step of the smooth curve through four nodes at positions p[0..3] with values y[0..3].
double curveStep(const double p[4], const double y[4], double q) {
  // Positions are measured upward from p[0] and wrapped at 360 (0.0027777778 is about 1/360), so
  // nodes on both sides of the 0 degree line keep their order.
  auto reduce = [](double d) { return d - 360.0 * std::floor(d * 0.0027777778); };
  const double X0 = reduce(p[1] - p[0]), X1 = reduce(p[2] - p[0]), X2 = reduce(p[3] - p[0]), Q = reduce(q - p[0]);
  // Current and next node coincide, as at the last vertical angle where the clamped indices
  // repeat; there is no interval to divide by.
  if (X1 - X0 < 1e-5) return y[1];
  // Builds inner control points from the outer neighbours. With nodes 10 apart, X0, X1, X2 are 10,
  // 20, 30, lambda is 0.25, and P1 and P2 both land on 15.
  const double lambda = (X1 - X0) / (X1 + (X2 - X0));
  const double P0 = X0, P1 = X0 + lambda * X1, P2 = X1 - lambda * (X2 - X0), P3 = X1;
  const double V0 = y[1], V1 = y[1] + lambda * (y[2] - y[0]), V2 = y[2] - lambda * (y[3] - y[1]), V3 = y[2];
  // The position along the curve is P0 + 2*m*tau + k*tau*tau; the code below solves this for the
  // tau that reaches Q.
  const double k = P0 + P3 - (P1 + P2), m = (P1 + P2) / 2.0 - P0;
  double tau;
  // Evenly spaced nodes make k zero and the equation linear; the quadratic formula would divide by
  // zero. In the example above m is 5, so Q = 15 gives tau 0.5.
  if (std::fabs(k) <= 1e-5) {
    if (std::fabs(m) <= 1e-5) return y[1];
    tau = (Q - P0) / (2.0 * m);
  } else {
    const double disc = m * m - (P0 - Q) * k;
    if (disc < 0.0) return y[1];
    tau = (std::sqrt(disc) - m) / k;
  }
  return lerp(lerp(V0, V1, tau), lerp(V2, V3, tau), tau);
}

}  // namespace

// Does the same step as next(), with n in place of the state, so equal seeds give equal sequences.
void LcgRandom::seed(int n) {
  uint64_t t = 0x5DEECE66Dull * uint64_t(int64_t(n)) + 11u;
  mix = std::sin(double(int64_t(t) >> 16));
  uint64_t bits;
  std::memcpy(&bits, &mix, sizeof bits);
  t += bits >> 32;
  state = t & ((1ull << 48) - 1);
}

float LcgRandom::next() {
  uint64_t t = 0x5DEECE66Dull * state + 11u;
  mix = std::sin(double(int64_t(t) >> 16));
  uint64_t bits;
  std::memcpy(&bits, &mix, sizeof bits);
  t += bits >> 32;
  // Masked to 48 bits last, because the sine above is taken from the unmasked value.
  state = t & ((1ull << 48) - 1);
  // Dropping 18 of 48 bits leaves 30, scaled by 2 to the power -30: a state of 2 to the power 47
  // gives 0.5.
  return float(double(state >> 18) * (1.0 / 1073741824.0));
}

// Vectors keep their capacity after clear(), hence the shrink requests. Size, shape and fold
// fields keep their old values here; readText sets them before it stores a candela table.
void IESProfile::clear() {
  photometricType = 2;
  numHorizontalAngles = numVerticalAngles = 0;
  horizontalAngles.clear();
  horizontalAngles.shrink_to_fit();
  verticalAngles.clear();
  verticalAngles.shrink_to_fit();
  candela.clear();
  candela.shrink_to_fit();
  totalLumens = 0.0f;
}

ErrorCode IESProfile::loadFile(const char* path) { return readFile(path); }

ErrorCode IESProfile::readFile(const char* path) {
  // Done before the file is opened, so a failed load does not leave the previous profile in use.
  clear();
  // A null pointer must not reach the "%s" of the messages.
  if (!path) path = "";
  std::string text;
  // Pipes and devices count as files that cannot be opened: they would block or never end. The
  // message is followed by a record that says why.
  if (const int failure = NUtils::readInputFile(path, text)) {
    ErrorCode why = *path ? ErrorCode(nullptr, failure, "%s: %s", path, NUtils::inputFileErrorText(failure))
                          : ErrorCode(nullptr, failure, "no file name");
    return ErrorCode(why, nullptr, -1, kCannotOpen, path);
  }
  return readText(text, path);
}

// Reads strictly in file order: tilt line, ten numbers, three more, vertical angles, horizontal
// angles, candela values. A return before the end leaves candela empty, though other members may
// already hold values from the text.
ErrorCode IESProfile::readText(std::string_view text, const char* path) {
  clear();
  if (!path) path = "";
  Scanner s(text);

  // The tilt line: the first line that begins with "TILT=" in any letter case.
  std::string_view tilt;
  bool found = false;
  while (!s.atEnd()) {
    std::string_view l = s.line();
    if (l.size() >= 5 && upper(l[0]) == 'T' && upper(l[1]) == 'I' && upper(l[2]) == 'L' && upper(l[3]) == 'T' &&
        l[4] == '=') {
      tilt = l;
      found = true;
      break;
    }
  }
  if (!found) return ErrorCode(nullptr, -1, kNoData, path);
  // The word after the "TILT=" that found the line, compared ignoring case.
  size_t w = 5;
  while (w < tilt.size() && isSpace(tilt[w])) ++w;
  size_t e = w;
  while (e < tilt.size() && !isSpace(tilt[e])) ++e;
  std::string word;
  for (size_t i = w; i < e; ++i) word += upper(tilt[i]);
  // INCLUDE puts the tilt data in the file itself. Its four lines are stepped over unread so that
  // the next number is the lamp count; any other word skips nothing.
  if (word == "INCLUDE")
    for (int i = 0; i < 4 && !s.atEnd(); ++i) s.line();

  int lamps = 1, units = 1;
  float lumensPerLamp = 0.0f, multiplier = 1.0f;
  width = length = height = 0.0f;
  if (!(s.readInt(lamps) && s.readFloat(lumensPerLamp) && s.readFloat(multiplier) && s.readInt(numVerticalAngles) &&
        s.readInt(numHorizontalAngles) && s.readInt(photometricType) && s.readInt(units) && s.readFloat(width) &&
        s.readFloat(length) && s.readFloat(height)))
    return ErrorCode(nullptr, -1, kFormat, path);
  // A multiplier that is not finite or below 0 would make every candela value NaN or negative,
  // and a type without angles of its own no direction at all: a light without a word.
  if (!(multiplier >= 0.0f && multiplier <= std::numeric_limits<float>::max()))
    return ErrorCode(nullptr, -1, "Error in IES profile \"%s\": the candela multiplier %g is not a finite number of 0 or more",
                     path, double(multiplier));
  if (photometricType < 1 || photometricType > 3)
    return ErrorCode(nullptr, -1, "Error in IES profile \"%s\": the photometric type %d is not 1, 2 or 3", path,
                     photometricType);
  // A lone negative length means the same as a lone negative width: 0, -0.3, 0 becomes -0.3, 0, 0
  // and gets shape 2. This has to precede shapeTypeOf, which has no case for the first form.
  if (width == 0.0f && height == 0.0f && length < 0.0f) {
    width = length;
    length = 0.0f;
  }
  totalLumens = float(lamps) * lumensPerLamp;
  unitsType = units == 1 ? 1 : 2;
  shapeType = shapeTypeOf(width, length, height);

  float ballast = 1.0f, ignored = 0.0f, watts = 0.0f;
  // The second and third numbers are read just to move past them.
  if (!(s.readFloat(ballast) && s.readFloat(ignored) && s.readFloat(watts))) return ErrorCode(nullptr, -1, kFormat, path);

  // Every angle and candela value takes at least one byte of the rest of the file, so counts
  // beyond it cannot be met: refused before anything is allocated.
  const int64_t nV = numVerticalAngles, nH = numHorizontalAngles;
  const int64_t left = int64_t(s.remaining());
  // The counts were widened to 64 bits, so the product of two ints cannot overflow before it is
  // compared.
  if (nV < 1 || nH < 1 || nV > left || nH > left || nV * nH > left) return ErrorCode(nullptr, -1, kFormat, path);
  verticalAngles.assign(size_t(nV), 0.0f);
  // The result can be ignored: an unreadable angle stays 0 and the position stays put, so the
  // candela loop fails on the same text and reports the error.
  for (float& a : verticalAngles) s.readFloat(a);
  horizontalAngles.assign(size_t(nH), 0.0f);
  for (float& a : horizontalAngles) s.readFloat(a);

  lastHorizontalAngle = horizontalAngles.back();
  firstHorizontalAngle = horizontalAngles.front();
  lateralFold = transverseFold = false;
  horizontalOffset = 0.0f;
  horizontalScale = 1.0f;
  // A table up to 90 degrees is mirrored in both axes, one up to 180 in y, and one over 90 to 270
  // in x. A direction at 225 degrees thus reads 45 from the first and 135 from the second. Any
  // other range is used unfolded.
  if (photometricType == 1) {
    if (lastHorizontalAngle < 90.001f) {
      lateralFold = transverseFold = true;
    } else if (lastHorizontalAngle < 180.001f) {
      lateralFold = true;
    } else if (std::fabs(lastHorizontalAngle - 270.0f) < 1e-6f && std::fabs(firstHorizontalAngle - 90.0f) < 0.001f) {
      transverseFold = true;
      horizontalOffset = 90.0f;
    }
  } else if (photometricType == 2 || photometricType == 3) {
    // A table from 0 to at most 90 also serves the negative horizontal angles; one starting at -90
    // has its own values there.
    lateralFold = std::fabs(firstHorizontalAngle) < 1e-5f && lastHorizontalAngle - 90.0001f <= 0.0f;
  }

  std::vector<float> values(size_t(nV * nH), 0.0f);
  // Both factors go into the stored values, so lookups need not apply them.
  const float scale = multiplier * ballast;
  for (float& c : values) {
    float v = 0.0f;
    // A candela block cut short is a damaged file: the profile keeps no photometric data.
    if (!s.readFloat(v)) return ErrorCode(nullptr, -1, kFormat, path);
    c = v * scale;
  }
  candela = std::move(values);
  return ErrorCode();
}

// Expects a unit vector. For type 1 the vertical angle runs from 0 straight down (-z) to 180
// straight up: (1, 0, 0) gives h 0 and v 90. Types 2 and 3 measure it from -90 to 90 along x and y
// respectively.
bool IESProfile::anglesOf(const Vector& d, double& h, double& v) const {
  const double x = d.x, y = d.y, z = d.z;
  switch (photometricType) {
    case 1: {
      const double yy = lateralFold ? std::fabs(y) : y;
      // A profile over 90..270 folds onto x <= 0, where the angles lie in that half.
      double xx = x;
      if (transverseFold) xx = horizontalOffset == 90.0f ? -std::fabs(x) : std::fabs(x);
      h = std::atan2(yy, xx);
      // atan2 gives -180 to 180 degrees, while type 1 tables count from 0 to 360.
      if (h < 0.0) h += 6.2831855;
      // Rounding can push a component slightly beyond 1, where acos would give NaN.
      v = std::acos(std::clamp(-z, -1.0, 1.0));
      break;
    }
    case 2:
      h = std::atan2(y, -z);
      v = std::asin(std::clamp(x, -1.0, 1.0));
      if (lateralFold) h = std::fabs(h);
      break;
    case 3:
      h = std::atan2(x, -z);
      v = std::asin(std::clamp(y, -1.0, 1.0));
      if (lateralFold) h = std::fabs(h);
      break;
    default:
      return false;
  }
  h *= 57.295776;
  v *= 57.295776;
  return true;
}

// Mode 0 takes the table value at the lower end of both intervals, 1 blends linearly, and 2 uses
// the smooth curve if either axis has four angles or more and blends linearly otherwise. Other
// modes give 0. Without data the result is a plain 1, not divided by pi.
float IESProfile::getIntensity(const Vector& d, int mode, bool cullUpward) const {
  if (candela.empty()) return 1.0f;
  if (photometricType == 1 && d.z > 0.0f && cullUpward) return 0.0f;
  double h = 0.0, v = 0.0;
  if (!anglesOf(d, h, v)) return 1.0f;
  const int i = searchAngle(horizontalAngles, h);
  const int j = searchAngle(verticalAngles, v);
  double result;
  if (mode == 0) {
    result = candelaAt(i, j);
  } else if (mode == 1 || mode == 2) {
    if (mode == 2 && (numHorizontalAngles >= 4 || numVerticalAngles >= 4)) {
      result = smoothLookup(h, v, i, j);
    } else {
      // The bilinear neighbours.
      const int nH = numHorizontalAngles, nV = numVerticalAngles;
      int i2 = i;
      double s = 0.0;
      if (nH > 1) {
        double a2;
        if (i < nH - 1) {
          i2 = i + 1;
          a2 = horizontalAngles[size_t(i2)];
        } else if (closeToFold(lastHorizontalAngle)) {
          i2 = nH - 2;
          a2 = 2.0 * horizontalAngles[size_t(nH - 1)] - horizontalAngles[size_t(nH - 2)];
        } else {
          // A table ending at 345 meets its first angle again at 360, so 350 takes a third of the
          // way from the last values to the first.
          i2 = 0;
          a2 = 360.0;
        }
        const double diff = a2 - horizontalAngles[size_t(i)];
        // Repeated angles give a zero width; the weight 0 avoids the division.
        s = diff > 1e-6 ? (h - horizontalAngles[size_t(i)]) / diff : 0.0;
      }
      int j2 = j;
      double t = 0.0;
      if (nV > 1) {
        // At the last vertical angle and beyond, the row is its own neighbour, so diff and t are 0
        // and the last value holds.
        j2 = j < nV - 1 ? j + 1 : j;
        const double diff = double(verticalAngles[size_t(j2)]) - verticalAngles[size_t(j)];
        t = diff > 1e-6 ? (v - verticalAngles[size_t(j)]) / diff : 0.0;
      }
      result = (candelaAt(i, j) * (1.0 - t) + candelaAt(i, j2) * t) * (1.0 - s) +
               (candelaAt(i2, j) * (1.0 - t) + candelaAt(i2, j2) * t) * s;
    }
  } else {
    result = 0.0;
  }
  // The smooth curve can dip below zero: values 100, 0, 0, 0 at even spacing give -6.25 halfway
  // between the middle two.
  return float(std::max(0.0, result) / double(kPi));
}

// Runs the curve along the horizontal angles for each of four rows, then once over the four
// results. An axis with fewer than four angles is blended linearly instead.
float IESProfile::smoothLookup(double h, double v, int i, int j) const {
  const int nH = numHorizontalAngles, nV = numVerticalAngles;
  const std::vector<float>& ha = horizontalAngles;
  const std::vector<float>& va = verticalAngles;
  const bool fold = closeToFold(lastHorizontalAngle);
  // The horizontal node after n by the neighbour rule; a mirrored node is followed by the last.
  auto nextNode = [&](const Node& n, bool& mirrored) -> Node {
    if (mirrored) {
      mirrored = false;
      return {nH - 1, ha[size_t(nH - 1)]};
    }
    if (n.index < nH - 1) return {n.index + 1, ha[size_t(n.index + 1)]};
    if (fold && nH >= 2) {
      mirrored = true;
      return {nH - 2, 2.0 * ha[size_t(nH - 1)] - ha[size_t(nH - 2)]};
    }
    return {0, 360.0};
  };
  // The bilinear horizontal neighbour and weight.
  int i2 = i;
  double s = 0.0;
  if (nH > 1) {
    // Has a flag of its own, so this step does not disturb the walk over the four nodes below.
    bool m = false;
    Node n = nextNode({i, ha[size_t(i)]}, m);
    i2 = n.index;
    const double diff = n.angle - ha[size_t(i)];
    s = diff > 1e-6 ? (h - ha[size_t(i)]) / diff : 0.0;
  }
  int j2 = j;
  double t = 0.0;
  if (nV > 1) {
    j2 = j < nV - 1 ? j + 1 : j;
    const double diff = double(va[size_t(j2)]) - va[size_t(j)];
    t = diff > 1e-6 ? (v - va[size_t(j)]) / diff : 0.0;
  }
  // Horizontal nodes: previous, current, next and the one after.
  Node hn[4];
  // Before the first angle the table is mirrored about 0: with angles 0 and 30, the previous node
  // is index 1 at -30. A single angle serves as its own neighbour.
  hn[0] = i > 0 ? Node{i - 1, ha[size_t(i - 1)]} : Node{nH > 1 ? 1 : 0, nH > 1 ? -double(ha[1]) : double(ha[0])};
  hn[1] = {i, ha[size_t(i)]};
  // Shared by the next two calls, which must run in this order: the node after next depends on
  // whether the next one was mirrored.
  bool mirrored = false;
  hn[2] = nH > 1 ? nextNode(hn[1], mirrored) : hn[1];
  hn[3] = nH > 1 ? nextNode(hn[2], mirrored) : hn[2];
  const double hp[4] = {hn[0].angle, hn[1].angle, hn[2].angle, hn[3].angle};
  // Vertical nodes, clamped to the table.
  const int vj[4] = {j > 0 ? j - 1 : j, j, std::min(j + 1, nV - 1), std::min(j + 2, nV - 1)};
  auto row = [&](int jr) -> double {
    if (nH >= 4) {
      const double y[4] = {candelaAt(hn[0].index, jr), candelaAt(hn[1].index, jr), candelaAt(hn[2].index, jr),
                           candelaAt(hn[3].index, jr)};
      return curveStep(hp, y, h);
    }
    return candelaAt(i, jr) * (1.0 - s) + candelaAt(i2, jr) * s;
  };
  if (nV >= 4) {
    const double vp[4] = {va[size_t(vj[0])], va[size_t(vj[1])], va[size_t(vj[2])], va[size_t(vj[3])]};
    const double y[4] = {row(vj[0]), row(vj[1]), row(vj[2]), row(vj[3])};
    return float(curveStep(vp, y, v));
  }
  return float(row(j) * (1.0 - t) + row(j2) * t);
}

// Maps u and v, taken as 0 to 1, to a point on the light's opening, centred on the origin. A
// negative size marks a round outline and its magnitude is the diameter, so a width of -0.2 gives
// a radius of 0.1 through -W / 2. Shape 0 stays at the origin.
Vector IESProfile::getShapePoint(float u, float v, float scale) const {
  const float W = width, L = length, H = height;
  const float phiU = (u + u) * kPi, phiV = kTwoPi * v;
  Vector p(0.0f, 0.0f, 0.0f);
  switch (shapeType) {
    case 1:
      p = Vector((u - 0.5f) * W, (v - 0.5f) * L, 0.0f);
      break;
    case 2: {
      // The root spreads points evenly over the disc's area; plain u would crowd them at the
      // centre.
      const float r = std::sqrt(u);
      p = Vector(r * std::cos(phiV), r * std::sin(phiV), 0.0f) * (-W / 2.0f);
      break;
    }
    case 3: {
      // An evenly spread height c gives points spread evenly over the sphere.
      const float c = 2.0f * u - 1.0f, sn = std::sqrt(std::max(0.0f, 1.0f - c * c));
      p = Vector(sn * std::cos(phiV), sn * std::sin(phiV), c) * (-W / 2.0f);
      break;
    }
    case 4:
      // The side of a tube without end caps: u goes around it, v along it. The next two cases lay
      // the tube along y and x.
      p = Vector(std::cos(phiU) * (-W / 2.0f), std::sin(phiU) * (-W / 2.0f), (v - 0.5f) * H);
      break;
    case 5:
      p = Vector(std::cos(phiU) * (-H / 2.0f), (v - 0.5f) * L, std::sin(phiU) * (-H / 2.0f));
      break;
    case 6:
      p = Vector((v - 0.5f) * W, std::cos(phiU) * (-H / 2.0f), std::sin(phiU) * (-H / 2.0f));
      break;
    case 7: {
      const float r = std::sqrt(u);
      p = Vector(r * std::cos(phiV) * (-W / 2.0f), r * std::sin(phiV) * (L / 2.0f), 0.0f);
      break;
    }
    case 8: {
      const float r = std::sqrt(u);
      p = Vector(r * std::cos(phiV) * (W / 2.0f), r * std::sin(phiV) * (-L / 2.0f), 0.0f);
      break;
    }
    case 9: {
      const float c = 2.0f * u - 1.0f, sn = std::sqrt(std::max(0.0f, 1.0f - c * c));
      p = Vector(sn * std::cos(phiV) * (-W / 2.0f), sn * std::sin(phiV) * (L / 2.0f), c * (-H / 2.0f));
      break;
    }
    case 10: {
      const float c = 2.0f * u - 1.0f, sn = std::sqrt(std::max(0.0f, 1.0f - c * c));
      p = Vector(sn * std::cos(phiV) * (W / 2.0f), sn * std::sin(phiV) * (-L / 2.0f), c * (-H / 2.0f));
      break;
    }
    default:
      break;
  }
  // Feet to metres.
  if (unitsType == 1) p = p * 0.3048f;
  return scale != 0.0f ? p / scale : p;
}

// Returns the full opening angle in radians of a cone around straight down. ratio compares all
// sampled light with the part inside the cone after the minimum is subtracted.
float IESProfile::estimateBeam(float threshold, float& ratio, float& minimum) const {
  struct Sample {
    Vector d;
    float value;
  };
  constexpr int kSamples = 10000;
  std::vector<Sample> samples(kSamples);
  LcgRandom random;
  // A fixed seed makes repeated calls on the same profile agree.
  random.seed(42);
  // The smallest positive sample replaces this; if none is positive, the start value is what the
  // caller gets.
  minimum = 1e18f;
  for (Sample& sample : samples) {
    const float a = random.next(), b = random.next();
    // An even spread of z gives directions spread evenly over the sphere, so plain sums can stand
    // for the light in each region.
    const float z = 2.0f * a - 1.0f, r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    sample.d = Vector(r * std::cos(kTwoPi * b), r * std::sin(kTwoPi * b), z);
    sample.value = getIntensity(sample.d, 2, true);
    if (sample.value > 0.0f && sample.value < minimum) minimum = sample.value;
  }
  // Sorted from straight down to straight up, so a prefix of the array is a cone around -z.
  std::sort(samples.begin(), samples.end(), [](const Sample& x, const Sample& y) { return x.d.z < y.d.z; });
  std::vector<float> rest(kSamples);
  double below = 0.0, total = 0.0;
  float peak = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    // The minimum is taken off as an even background, and below collects what was removed.
    rest[size_t(i)] = std::max(0.0f, samples[size_t(i)].value - minimum);
    below += double(samples[size_t(i)].value) - rest[size_t(i)];
    peak = std::max(peak, rest[size_t(i)]);
    total += rest[size_t(i)];
  }
  // Drops samples from the top while they are at or under the cut: a threshold of 0.1 and a peak
  // of 50 drop values up to 5.
  int s = kSamples - 1;
  while (s > 0 && rest[size_t(s)] <= threshold * peak) --s;
  double inside = 0.0;
  for (int i = 0; i <= s; ++i) inside += rest[size_t(i)];
  // The beam edge is read at s - 1, which must not be negative.
  if (s == 0) s = 1;
  // Every sample at the minimum (an isotropic profile) leaves nothing inside: ratio 1, and the
  // beam is the whole sphere.
  if (inside <= 0.0) {
    ratio = 1.0f;
    return 2.0f * kPi;
  }
  ratio = float((total + below) / inside);
  // An edge at z = -0.5 is 60 degrees from straight down and gives a beam of 120 degrees.
  return 2.0f * std::acos(std::clamp(-samples[size_t(s - 1)].d.z, -1.0f, 1.0f));
}

// Must agree with the layout in writeRTTable, including the choice of lookup sizes. One horizontal
// and 37 vertical angles need 23 + 1 + 37 + 37 + 30 + 180 = 308 words.
int IESProfile::rtTableWords() const {
  if (candela.empty()) return 23;
  const int nH = numHorizontalAngles, nV = numVerticalAngles;
  const int cH = nH < 30 ? 30 : 360, cV = nV < 30 ? 30 : 180;
  return 23 + nH + nV + nH * nV + cH + cV;
}

void IESProfile::writeRTTable(RTLightData& record, int start) const {
  const int nH = numHorizontalAngles, nV = numVerticalAngles;
  const int cH = nH < 30 ? 30 : 360, cV = nV < 30 ? 30 : 180;
  // Offsets include start, so they count words from the beginning of the record's data, not of
  // this table.
  const int hOffset = start + 23, vOffset = hOffset + nH, cOffset = vOffset + nV;
  const int hLookup = cOffset + nH * nV, vLookup = hLookup + cH;
  const float header[23] = {float(photometricType), float(nH), float(nV), float(hOffset), float(vOffset),
                            float(cOffset), 23.0f, lateralFold ? 1.0f : 0.0f, transverseFold ? 1.0f : 0.0f, 0.0f,
                            horizontalOffset, horizontalScale, lastHorizontalAngle, float(hLookup), float(vLookup),
                            float(cH), float(cV), candela.empty() ? 0.0f : 1.0f, float(shapeType), length, width,
                            height, float(unitsType)};
  for (int k = 0; k < 23; ++k) putWord(record, start + k, header[k]);
  // Without data just the header is written, with 0 in its word 17, matching the 23 words that
  // rtTableWords reports.
  if (candela.empty()) return;
  for (int k = 0; k < nH; ++k) putWord(record, hOffset + k, horizontalAngles[size_t(k)]);
  for (int k = 0; k < nV; ++k) putWord(record, vOffset + k, verticalAngles[size_t(k)]);
  for (int k = 0; k < nH * nV; ++k) putWord(record, cOffset + k, candela[size_t(k)]);
  // Precomputes the interval search at even steps: with 30 entries a step is 12 degrees, and entry
  // 5 holds the interval of 60. The vertical lookup below does the same over 180 degrees.
  for (int k = 0; k < cH; ++k)
    putWord(record, hLookup + k, float(searchAngle(horizontalAngles, double(k) / cH * 360.0)));
  for (int k = 0; k < cV; ++k)
    putWord(record, vLookup + k, float(searchAngle(verticalAngles, double(k) / cV * 180.0)));
}

}  // namespace NUtils
