/*
 * Supplies tabulated quantities by wavelength and turns spectra into colours. The solar table is
 * spread over wavenumbers from the 4 nm bin targets, and binnedSolarIrradiance sums it back
 * through the same bin rule, so the two directions have to change together. The absorption
 * functions share one piecewise linear lookup over sorted knots, while the aerosol factor is a
 * cubic through eleven values. Both generated tables are function-local statics, built at the
 * first call and constant afterwards.
 */
#include "plugins/volumes/sunsky/spectra.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

namespace nyra_sunsky {

// The wavelength becomes a fractional index whose two neighbours are blended. On a grid of 4
// samples from 400 to 700, 450 gives f = 50 * 3 / 300 = 0.5, the mean of the first two samples.
float RegularSpectrum::sample(float lambda) const {
  if (lambda < minimum || lambda >= maximum) return 0.0f;
  const float f = (lambda - minimum) * float(count - 1) / (maximum - minimum);
  const int i = int(f);
  // Just below the maximum, rounding can lift f to count - 1, where samples[i + 1] would lie past
  // the end. A grid of one sample also ends here, with 0.
  if (i < 0 || i >= count - 1) return 0.0f;
  const float a = f - float(i);
  return (1.0f - a) * samples[i] + a * samples[i + 1];
}

const float cmfX[cmfCount] = {0,    0,    0,    0,    0,    0,    0,    0.01, 0.02, 0.04, 0.08, 0.14, 0.2,  0.26, 0.31,
                              0.36, 0.38, 0.39, 0.37, 0.34, 0.3,  0.25, 0.2,  0.13, 0.08, 0.04, 0.02, 0.01, 0,    0.02,
                              0.04, 0.07, 0.12, 0.17, 0.24, 0.3,  0.38, 0.45, 0.53, 0.62, 0.71, 0.79, 0.88, 0.95, 1.01,
                              1.07, 1.12, 1.13, 1.12, 1.09, 1.03, 0.95, 0.86, 0.75, 0.65, 0.54, 0.43, 0.34, 0.27, 0.2,
                              0.15, 0.11, 0.08, 0.06, 0.04, 0.03, 0.02, 0.01, 0.01, 0.01, 0};
// Entry i belongs to 360 + 5 i nm, so the two values of 1, at indices 39 and 40, stand at 555 and
// 560 nm.
const float cmfY[cmfCount] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0.01, 0.01, 0.02, 0.03, 0.04,
                              0.05, 0.06, 0.07, 0.09, 0.11, 0.13, 0.15, 0.19, 0.22, 0.25, 0.3,  0.34, 0.4,  0.46, 0.53,
                              0.61, 0.69, 0.76, 0.82, 0.88, 0.92, 0.96, 0.98, 0.99, 1,    1,    0.98, 0.96, 0.92, 0.87,
                              0.83, 0.78, 0.72, 0.66, 0.59, 0.53, 0.46, 0.4,  0.34, 0.28, 0.23, 0.18, 0.14, 0.11, 0.08,
                              0.06, 0.04, 0.03, 0.02, 0.02, 0.01, 0.01, 0.01, 0,    0,    0};
// The list gives 38 values, up to 545 nm. The language sets the other 33 to zero.
const float cmfZ[cmfCount] = {0,    0,    0,    0,    0,    0,    0.01, 0.03, 0.09, 0.2,  0.39, 0.66, 0.97, 1.28, 1.55,
                              1.8,  1.97, 2.03, 1.99, 1.9,  1.75, 1.55, 1.32, 1.03, 0.77, 0.57, 0.42, 0.3,  0.22, 0.16,
                              0.11, 0.08, 0.06, 0.04, 0.03, 0.02, 0.01, 0.01};

// This is a plain sum times the 5 nm step, without normalisation: a spectrum of 1 everywhere gives
// a Y of about 116.7, so any scaling is left to the caller.
void spectrumToXYZ(const Spectrum& s, float& X, float& Y, float& Z) {
  X = Y = Z = 0.0f;
  for (int i = 0; i < cmfCount; ++i) {
    const float v = s.sample(cmfFirst + cmfStep * float(i));
    X += cmfX[i] * v;
    Y += cmfY[i] * v;
    Z += cmfZ[i] * v;
  }
  X *= cmfStep;
  Y *= cmfStep;
  Z *= cmfStep;
}

// Each row of the matrix adds up to 1 within rounding, so equal X, Y and Z give an equal grey. The
// result is not clamped: XYZ of (0, 1, 0) gives about (-0.90, 1.43, -0.01).
Color xyzToRGB(float X, float Y, float Z) {
  return Color(2.3706726f * X - 0.9000386f * Y - 0.4706343f * Z, -0.5138831f * X + 1.4253021f * Y + 0.0885812f * Z,
               0.0052981f * X - 0.0146949f * Y + 1.0093969f * Z);
}

// Bin b covers 350 + 4 b to 354 + 4 b nm, so entry 12, 1.776, stands for 398 to 402 nm.
// makeSolarTable reads these values, and changing one also shifts the black body part, since the
// total is fixed.
const float sunBinTargets[sunBinCount] = {
    1.092, 1.056, 0.9453, 1.084, 1.273, 1.119, 1.105, 1.212, 0.783, 0.9648, 1.076, 1.058, 1.776, 1.663, 1.709,
    1.802, 1.692, 1.808, 1.626, 1.498, 1.37,  1.782, 1.647, 1.869, 1.955, 2.097,  2.167, 1.942, 2.203, 2.045,
    2.059, 1.91,  2.168, 2.136, 1.79,  1.913, 2.001, 1.887, 1.953, 2.047, 2.024,  1.647, 1.951, 1.833, 1.789,
    1.878, 1.915, 1.902, 1.974, 1.693, 2.005, 1.74,  2.02,  1.79,  1.777, 1.83,   1.855, 1.861, 1.907, 1.827,
    1.907, 1.611, 1.921, 1.627, 1.955, 1.598, 1.562, 1.966, 1.601, 1.663, 1.636,  1.661, 1.661, 1.674, 1.328,
    1.69,  1.575, 1.363, 1.719, 1.38,  1.724, 1.388, 1.389, 1.735, 1.403, 1.402,  1.407, 1.4,   1.401, 1.407,
    1.408, 1.402, 1.388, 1.418, 1.407, 1.06,  1.433, 1.399, 1.064, 1.433, 1.075,  1.446, 1.083, 1.442, 1.077,
    1.443, 1.084, 1.094, 1.092, 1.46,  1.079, 1.086, 1.095, 1.087};

namespace {

// The bin of the 4 nm grid a wavenumber's entry adds to, or -1.
int sunBinOf(float wavenumber) {
  // 1e7 over a wavenumber in cm^-1 is the wavelength in nm: 20000 gives 500 nm, (500 - 350) * 114
  // / 456 = 37.5, bin 37. The floor matters just below 350 nm, where a plain cast would round -0.5
  // up to bin 0.
  const int b = int(std::floor((1e7f / wavenumber - sunBinFirst) * float(sunBinCount) / (sunBinLast - sunBinFirst)));
  return b >= 0 && b < sunBinCount ? b : -1;
}

float wavenumberAt(int i) { return solarFirstWavenumber + solarWavenumberStep * float(i); }

// The solar table: inside the 350 to 806 nm bins, the entries of a bin share its value (the entry
// at 20000 cm^-1 is pinned to 0.04768 and the others of its bin share the rest); outside them a
// black body of 5778 K scaled so the table integrates to 1366.9 W/m^2, the first entry pinned to
// 1.0195e-5.
std::array<float, solarCount> makeSolarTable() {
  std::array<float, solarCount> e{};
  // The entries are counted first because each one's share depends on how many fall in its bin.
  // Equal wavenumber steps are unequal in nm: about 0.5 nm near 500 nm, so 8 entries to a bin
  // there, and fewer towards the red.
  int inBin[sunBinCount] = {};
  for (int i = 0; i < solarCount; ++i)
    if (const int b = sunBinOf(wavenumberAt(i)); b >= 0) ++inBin[b];
  // (20000 - 60) / 20 gives index 997.
  const int pinned = int((20000.0f - solarFirstWavenumber) / solarWavenumberStep);
  const int pinnedBin = sunBinOf(wavenumberAt(pinned));
  double inside = 0.0, shape = 0.0;
  for (int i = 0; i < solarCount; ++i) {
    const int b = sunBinOf(wavenumberAt(i));
    if (b < 0) continue;
    // A bin of value v holds entries adding up to v x 4 / 20.
    const double total = double(sunBinTargets[b]) * 4.0 / 20.0;
    // The pinned bin, 37, has a target of 1.887 and so a total of 0.3774. Its 8 entries are the
    // pinned one and 7 that share 0.3774 - 0.04768, about 0.0471 each, which keeps the bin's sum.
    if (b == pinnedBin)
      e[size_t(i)] = float(i == pinned ? 0.04768 : (total - 0.04768) / double(inBin[b] - 1));
    else
      e[size_t(i)] = float(total / double(inBin[b]));
    inside += e[size_t(i)];
  }
  const double first = 1.0195e-5;
  // Only the shape of the curve matters here, as the scale is fitted below. expm1 keeps its
  // precision for the small exponents at low wavenumbers, about 0.015 at 60 cm^-1.
  auto planck = [](double nu) { return nu * nu * nu / std::expm1(1.4387769 * nu / 5778.0); };
  for (int i = 1; i < solarCount; ++i)
    if (sunBinOf(wavenumberAt(i)) < 0) shape += planck(wavenumberAt(i));
  // All entries together have to add up to 1366.9 / 20 = 68.345. What the bins and the first entry
  // leave of that is shared out in proportion to the black body, so this step needs both sums
  // complete.
  const double scale = (1366.9 / double(solarWavenumberStep) - inside - first) / shape;
  e[0] = float(first);
  for (int i = 1; i < solarCount; ++i)
    if (sunBinOf(wavenumberAt(i)) < 0) e[size_t(i)] = float(scale * planck(wavenumberAt(i)));
  return e;
}

// lookup needs its knots in strictly rising wavelength: it takes the first segment that ends above
// the wavelength and divides by that segment's width.
struct Knot {
  float lambda, value;
};

// Linear between the knots, 0 below the first and from the last on.
float lookup(const Knot* knots, int n, float lambda) {
  if (lambda < knots[0].lambda || lambda >= knots[n - 1].lambda) return 0.0f;
  for (int i = 0; i + 1 < n; ++i)
    if (lambda < knots[i + 1].lambda) {
      // Water at 715 nm lies halfway between 0.0125 at 710 and 1.0 at 720, which gives 0.50625.
      const float a = (lambda - knots[i].lambda) / (knots[i + 1].lambda - knots[i].lambda);
      return (1.0f - a) * knots[i].value + a * knots[i + 1].value;
    }
  // A NaN wavelength passes the range test, matches no segment and ends here as 0.
  return 0.0f;
}

// The spacing is uneven. Between 355 and 445 nm there is no knot, so the value rises linearly
// there, to 0.0015 at 400 nm.
const Knot ozone[64] = {
    {300, 10.0},  {305, 4.8},   {310, 2.7},   {315, 1.35},  {320, 0.8},   {325, 0.38},  {330, 0.16},  {335, 0.075},
    {340, 0.04},  {345, 0.019}, {350, 0.007}, {355, 0.0},   {445, 0.003}, {450, 0.003}, {455, 0.004}, {460, 0.006},
    {465, 0.008}, {470, 0.009}, {475, 0.012}, {480, 0.014}, {485, 0.017}, {490, 0.021}, {495, 0.025}, {500, 0.03},
    {505, 0.035}, {510, 0.04},  {515, 0.045}, {520, 0.048}, {525, 0.057}, {530, 0.063}, {535, 0.07},  {540, 0.075},
    {545, 0.08},  {550, 0.085}, {555, 0.095}, {560, 0.103}, {565, 0.11},  {570, 0.12},  {575, 0.122}, {580, 0.12},
    {585, 0.118}, {590, 0.115}, {595, 0.12},  {600, 0.12},  {605, 0.13},  {610, 0.12},  {620, 0.105}, {630, 0.09},
    {640, 0.079}, {650, 0.067}, {660, 0.057}, {670, 0.048}, {680, 0.036}, {690, 0.028}, {700, 0.023}, {710, 0.018},
    {720, 0.014}, {730, 0.011}, {740, 0.01},  {750, 0.009}, {760, 0.0},   {770, 0.0},   {780, 0.0},   {790, 0.0}};
const Knot gas[4] = {{759, 0.0}, {760, 3.0}, {770, 0.21}, {771, 0.0}};
const Knot water[13] = {{689, 0.0},   {690, 0.016}, {700, 0.024},  {710, 0.0125}, {720, 1.0},
                        {730, 0.87},  {740, 0.061}, {750, 0.001},  {760, 1e-5},   {770, 1e-5},
                        {780, 6e-4},  {790, 0.0175}, {800, 0.036}};

// K through its listed values, monotone cubic (Fritsch-Carlson) between them.
std::array<float, 501> makeMieFactor() {
  const double x[11] = {300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800};
  const double y[11] = {0.62108, 0.642403, 0.656387, 0.665996, 0.67216, 0.677739,
                        0.681775, 0.68455, 0.687112, 0.688695, 0.690183};
  double d[10], m[11];
  for (int i = 0; i < 10; ++i) d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
  // The end knots have a neighbouring slope on one side only and take it as their tangent.
  m[0] = d[0];
  m[10] = d[9];
  // The harmonic mean of the neighbouring slopes keeps each piece monotone.
  for (int i = 1; i < 10; ++i) m[i] = d[i - 1] * d[i] > 0.0 ? 2.0 * d[i - 1] * d[i] / (d[i - 1] + d[i]) : 0.0;
  std::array<float, 501> k{};
  for (int l = 0; l <= 500; ++l) {
    const double lambda = 300.0 + l;
    // The limit of 9 puts 800 nm at the end of the last piece, with t = 1. Index 10 would read
    // past the knots.
    const int i = std::min(int((lambda - 300.0) / 50.0), 9);
    const double h = x[i + 1] - x[i], t = (lambda - x[i]) / h;
    // These are the cubic Hermite weights. At t = 0 they give y[i] exactly, and at 375 nm, t =
    // 0.5, they are 0.5, 0.125, 0.5 and -0.125. The tangents are slopes per nm, hence the factor h
    // below.
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t), h01 = t * t * (3 - 2 * t),
                 h11 = t * t * (t - 1);
    k[size_t(l)] = float(h00 * y[i] + h10 * h * m[i] + h01 * y[i + 1] + h11 * h * m[i + 1]);
  }
  return k;
}

}  // namespace

const std::array<float, solarCount>& solarIrradiance() {
  static const std::array<float, solarCount> table = makeSolarTable();
  return table;
}

// Multiplying by the 20 cm^-1 step and dividing by the 4 nm bin width undoes the split in
// makeSolarTable, so the bins equal sunBinTargets up to float rounding.
std::array<float, sunBinCount> binnedSolarIrradiance() {
  std::array<float, sunBinCount> bins{};
  const auto& e = solarIrradiance();
  for (int i = 0; i < solarCount; ++i)
    if (const int b = sunBinOf(wavenumberAt(i)); b >= 0) bins[size_t(b)] += e[size_t(i)] * 20.0f / 4.0f;
  return bins;
}

// The knot counts are passed by hand here and below, so they have to follow any change of the
// tables' lengths.
float ozoneAbsorption(float lambda) { return lookup(ozone, 64, lambda); }
float gasAbsorption(float lambda) { return lookup(gas, 4, lambda); }
float waterAbsorption(float lambda) { return lookup(water, 13, lambda); }

const float airRefractivity[51] = {
    3.4012, 3.3702, 3.3425, 3.3177, 3.2955, 3.2754, 3.2572, 3.2406, 3.2255, 3.2116, 3.1989, 3.1873, 3.1765,
    3.1665, 3.1572, 3.1486, 3.1407, 3.1332, 3.1263, 3.1198, 3.1137, 3.108,  3.1026, 3.0976, 3.0928, 3.0884,
    3.0841, 3.0801, 3.0763, 3.0728, 3.0694, 3.0661, 3.0631, 3.0602, 3.0574, 3.0547, 3.0522, 3.0498, 3.0475,
    3.0453, 3.0432, 3.0412, 3.0393, 3.0375, 3.0357, 3.034,  3.0324, 3.0309, 3.0293, 3.0279, 3.0265};

// The index is the wavelength less 300, so 550 nm is entry 250.
const std::array<float, 501>& mieFactor() {
  static const std::array<float, 501> table = makeMieFactor();
  return table;
}

}  // namespace nyra_sunsky
