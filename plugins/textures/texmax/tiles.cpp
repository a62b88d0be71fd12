/*
 * Draws a wall of tiles and mortar over uv space, which repeats with each unit of u and v and is
 * mirrored about zero. Frame begin must run first: it derives the row and column counts and, from
 * the random seed, a table of holes by tile key and a shift for each row. The lookup then turns a
 * point into tile, mortar or void and reads those tables without changing them. Colour evaluation
 * picks an input texture by that answer and varies tiles by noise, while the bump gradient
 * compares the answers at three neighbouring points.
 */
#include "plugins/textures/texmax/tiles.h"

#include <cmath>

#include "core/records.h"
#include "core/renderer.h"
#include "sdk/interfaces/context.h"
#include "sdk/utils/progress.h"

namespace nyra_TexMax {

namespace {

// The layout values of a pattern: the presets' or the parameters'.
struct Layout {
  int rowModify, columnModify, perRow, perColumn;
  // The changes are divisors of a tile's size: a rowChange of 0.5 makes affected rows hold twice
  // the tiles. lineShift is added to the half tile by which odd rows always move.
  float rowChange, columnChange, lineShift;
};

Layout layoutOf(const TexTiles& t) {
  const Layout custom{t.row_modify, t.column_modify, t.per_row, t.per_column, t.row_change, t.column_change,
                      t.line_shift};
  switch (t.pattern_type) {
    case 1: return {0, 0, 1, 1, 1.0f, 1.0f, 0.0f};
    // This preset alone still takes its line shift from the parameter.
    case 2: return {1, 1, 2, 2, 0.5f, 1.0f, t.line_shift};
    case 3: return {1, 1, 2, 1, 0.5f, 1.0f, 0.0f};
    case 4: return {0, 0, 1, 1, 1.0f, 1.0f, 0.25f};
    // Odd rows move by 0.5 + 0.25 = 0.75 of a tile; the 0.5 of the next preset makes that a whole
    // tile, so its rows line up.
    case 5: return {0, 0, 1, 1, 1.0f, 1.0f, 0.5f};
    case 6: return {1, 1, 2, 1, 0.5f, 0.5f, 0.0f};
    case 7: return {1, 1, 2, 1, 0.5f, 0.5f, 0.5f};
    default: return custom;
  }
}

// Whether i + 1 is a multiple of n; a count of 0 (or less) affects nothing.
bool everyNth(int i, int n) { return n > 0 && (int64_t(i) + 1) % n == 0; }

// Saturates, because converting a float outside the int range is undefined in C++. The negated
// comparison also sends NaN to INT32_MIN.
int truncInt(float x) {
  if (!(x > -2147483648.0f)) return INT32_MIN;
  if (!(x < 2147483648.0f)) return INT32_MAX;
  return int(x);
}

// row * columns + column in wrapping 32-bit arithmetic.
int tileKey(int row, int columns, int column) {
  // Unsigned arithmetic, since signed overflow would be undefined.
  return int(uint32_t(row) * uint32_t(columns) + uint32_t(column));
}

float intensity(const AColor& c) { return (c.color.r + c.color.g + c.color.b) / 3.0f; }

// NaN fails the first comparison and becomes 0.
float clampColor(float x) { return x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f; }

}  // namespace

void TexTiles::parameters(ParamTable<TexTiles>& p) {
  using S = TexTiles;
  addMappedTextureParams(p, 0);
  p.addParamTexture("color_mortar", &S::color_mortar, AColor(0.7f, 0.7f, 0.7f, 1.0f), -1, "Mortar color");
  p.addParamTexture("color_tiles", &S::color_tiles, AColor(0.6f, 0.5f, 0.4f, 1.0f), -1, "Tiles color");
  p.addParamFloat("horizontal_count", &S::horizontal_count, 1.0f, -1, "Tiles horizontal count");
  p.addParamFloat("vertical_count", &S::vertical_count, 1.0f, -1, "Tiles vertical count");
  p.addParamFloat("color_variance", &S::color_variance, 0.0f, -1, "Color variance");
  p.addParamFloat("horizontal_gap", &S::horizontal_gap, 0.0f, -1, "Horizontal gap between tiles");
  p.addParamFloat("vertical_gap", &S::vertical_gap, 0.0f, -1, "Vertical gap between tiles");
  p.addParamInt("pattern_type", &S::pattern_type, 0, -1,
                "Tiles pattern: 0-Custom Tiles, 1-Running Bond, 2-Common Flemish Bond, 3-English Bond, 4-1/2 Running "
                "Bond, 5-Stack Bond, 6-Fine Running Bond, 7-Fine Stack Bond");
  // With this default, odd rows of the custom pattern move by a whole tile, which looks like no
  // shift.
  p.addParamFloat("line_shift", &S::line_shift, 0.5f, -1, "Line shift");
  p.addParamFloat("random_shift", &S::random_shift, 0.0f, -1, "Random shift");
  p.addParamFloat("edge_roughness", &S::edge_roughness, 0.0f, -1, "Edge roughness");
  p.addParamInt("holes", &S::holes, 0, -1, "Holes");
  p.addParamInt("random_seed", &S::random_seed, 0, -1, "Random seed");
  p.addParamFloat("fade_variance", &S::fade_variance, 0.0f, -1, "Fade variance");
  p.addParamInt("row_modify", &S::row_modify, 0, -1, "if 1 - custom row parameters");
  p.addParamInt("column_modify", &S::column_modify, 0, -1, "if 1 - custom column parameters");
  p.addParamInt("per_row", &S::per_row, 1, -1, "every per_row row is modified by corresponding change value");
  p.addParamFloat("row_change", &S::row_change, 1.0f, -1,
                  "row change value modifying the number of tiles in affected rows");
  p.addParamInt("per_column", &S::per_column, 1, -1,
                "every per_column column is modified by corresponding change value");
  p.addParamFloat("column_change", &S::column_change, 1.0f, -1,
                  "column change value modifying the number of tiles in affected columns");
}

void TexTiles::frameBegin(NyraRenderer* renderer) {
  MappedTexture::frameBegin(renderer);
  // Seeded anew at each frame begin, so the same parameters give the same holes and shifts.
  TileRandom random(random_seed);
  varianceNoise = NoiseParams();
  edgeNoise.frequency = 2.0f * std::fmin(horizontal_count, vertical_count);
  // The counts from the parameters, whatever the pattern (the presets only change the layout).
  const float rc = row_change > 1e-6f ? row_change : 1.0f;
  const float cc = column_change > 1e-6f ? column_change : 1.0f;
  // A row_change near zero counts as 1, which avoids a division by zero. A horizontal count of 3
  // with the default change and line shift gives int(3.5) = 3.
  numColumns = truncInt(horizontal_count / rc + line_shift);
  numRows = truncInt(vertical_count / cc);
  holeTable.clear();
  rowShifts.clear();
  // With both tables empty the lookup finds no holes and shifts no row.
  if (numRows < 0) return;
  const long long cells = (static_cast<long long>(numRows) + 1) * (numColumns >= 0 ? static_cast<long long>(numColumns) + 1 : 0);
  // The row count is tested too, because a negative numColumns makes cells 0 while the row shifts
  // would still be filled.
  const bool tabled = cells <= kMaxTableTiles && numRows < kMaxTableTiles;
  if (!tabled) {
    ProgressCallback* progress =
        renderer && renderer->getSequenceData() ? renderer->getSequenceData()->progress : nullptr;
    if (progress)
      progress->logWarning("TexTiles: %i x %i tiles are more than %lli; no tile is a hole and no row is shifted\n",
                           numColumns + 1, numRows + 1, kMaxTableTiles);
    return;
  }
  rowShifts.reserve(size_t(numRows) + 1);
  for (int i = 0; i <= numRows; ++i) {
    if (numColumns >= 0)
      for (int j = 0; j <= numColumns; ++j) {
        // Drawn even if the key is already present, so the sequence depends on the counts and seed
        // alone. Column numColumns shares its key with column 0 of the next row (with 3 columns,
        // both are key 3), and emplace keeps the first entry.
        const float r = random.draw();
        // holes is a percentage: a draw of 0.00099 becomes 0.099, so holes = 1 already makes that
        // tile a hole.
        holeTable.emplace(tileKey(i, numColumns, j), float(holes) > r * 100.0f ? 1 : 0);
      }
    rowShifts.push_back(random.draw() * random_shift);
  }
}

float TexTiles::noiseAt(const NoiseParams& params, double x, double y, double z) const {
  const PerlinNoise* noise = getNoise();
  return noise ? float(noise->noise(params, x, y, z)) : 0.0f;
}

// Returns 1 in a tile, 0 in mortar or a hole, and -1 in a void cell, where key and value stay
// unset. A void cell is one whose row or column change is near zero; lenient mode ignores that
// change instead and so never returns -1.
int TexTiles::locateTile(const Vector& uvw, Mode mode, int& key, float& value) const {
  const float au = std::fabs(uvw.x), av = std::fabs(uvw.y);
  float a = au - std::trunc(au), b = av - std::trunc(av);
  if (edge_roughness != 0.0f) {
    const float eu = noiseAt(edgeNoise, 10.0 * a, 10.0 * b, 0.0);
    const float ev = noiseAt(edgeNoise, 10.0 * a, 10.0 * b, 10.0);
    a += eu * edge_roughness / 1000.0f;
    b += ev * edge_roughness / 1000.0f;
  }
  float Wx = horizontal_count + horizontal_gap / 100.0f, Wy = vertical_count + vertical_gap / 100.0f;
  float X = a * Wx, Y = b * Wy;
  const int c0 = truncInt(X), r0 = truncInt(Y);
  int r = r0;
  const Layout l = layoutOf(*this);
  // If rows are modified as well, only cells matching both conditions change. Both tests use c0
  // and r0 from before any rescaling, so this step cannot alter the outcome of the row test below.
  if (l.columnModify && everyNth(c0, l.perColumn) && (!l.rowModify || everyNth(r0, l.perRow))) {
    if (l.columnChange < 1e-6f) {
      if (mode != Mode::lenient) return -1;
    } else {
      Y /= l.columnChange;
      Wy /= l.columnChange;
      r = truncInt(Y);
    }
  }
  if (l.rowModify && everyNth(r0, l.perRow) && (!l.columnModify || everyNth(c0, l.perColumn))) {
    if (l.rowChange < 1e-6f) {
      if (mode != Mode::lenient) return -1;
    } else {
      X /= l.rowChange;
      Wx /= l.rowChange;
    }
  }
  const int n = int(rowShifts.size());
  if (n > 0) {
    int m = r % n;
    // The remainder of a negative row is negative in C++ and would index outside the shifts.
    if (m < 0) m += n;
    X += rowShifts[size_t(m)];
  }
  if (r % 2 != 0) X += 0.5f + l.lineShift;
  const int c = truncInt(X);
  key = tileKey(r, numColumns, c);
  const auto found = holeTable.find(key);
  const int hole = found != holeTable.end() ? found->second : 0;
  // Constant across a tile, so its noise gives the whole tile one variation. Row 1, column 2 with
  // a count of 3, no gap and seed 0 gives 2 * 5 + 0.5 = 10.5.
  value = (float(r) + 1.0f) * (horizontal_count + horizontal_gap * 0.01f + float(c)) + 0.5f + float(random_seed);
  // Truncation rounds negative values up, hence the correction: X = -0.3 has c = 0 and fx = 0.7.
  const float fx = X - (float(c) > X ? float(c) - 1.0f : float(c));
  const float fy = Y - (float(r) > Y ? float(r) - 1.0f : float(r));
  // Margins on each side as fractions of a tile. A count of 2 with a gap of 10 gives Wx = 2.1 and
  // e = 0.21, so mortar lies below 0.21 and above 0.79.
  const float e = Wx * horizontal_gap / 100.0f, f = Wy * vertical_gap / 100.0f;
  const float lowX = e > 0.5f ? 1.0f - e : e, highX = 1.0f - lowX;
  const float lowY = f > 0.5f ? 1.0f - f : f, highY = 1.0f - lowY;
  const bool inside = hole == 0 && lowX <= fx && fx <= highX && lowY <= fy && fy <= highY;
  return inside ? 1 : 0;
}

AColor TexTiles::evalUVW(const NyraContext& rc, const Vector& uvw) {
  int key = 0;
  float value = 0.0f;
  const int where = locateTile(uvw, Mode::color, key, value);
  if (where < 0) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (where == 0) return color_mortar ? color_mortar->getTexColor(rc) : AColor(0.0f, 0.0f, 0.0f, 1.0f);
  AColor tc = color_tiles ? color_tiles->getTexColor(rc) : AColor(1.0f, 1.0f, 1.0f, 1.0f);
  const float n = noiseAt(varianceNoise, double(value), 0.0, 0.0);
  const float cv = 1.0f + n * color_variance, fv = 1.0f + n * fade_variance;
  tc = AColor(tc.color * cv, tc.alpha * cv);
  // The clamp applies even when both variances are 0; alpha is scaled by cv only and is not
  // clamped.
  tc.color = Color(clampColor(tc.color.r * fv), clampColor(tc.color.g * fv), clampColor(tc.color.b * fv));
  return tc;
}

void TexTiles::evalUVWBounds(AColor& low, AColor& high) {
  low = AColor(Color(-1e18f, -1e18f, -1e18f), -1e18f);
  high = AColor(Color(1e18f, 1e18f, 1e18f), 1e18f);
}

Vector TexTiles::evalUVWBumpGradient(const NyraContext& rc, const Vector& uvw, const Vector& step) {
  int key = 0;
  float value = 0.0f;
  const int f0 = locateTile(uvw, Mode::strict, key, value);
  if (f0 < 0) return Vector(0.0f, 0.0f, 0.0f);
  const float du = step.x, dv = step.y;
  // Lenient, so a void neighbour cannot bring -1 into the differences.
  const int fU = locateTile(Vector(uvw.x + du, uvw.y, uvw.z), Mode::lenient, key, value);
  const int fV = locateTile(Vector(uvw.x, uvw.y + dv, uvw.z), Mode::lenient, key, value);
  float gU = float(fU - f0), gV = float(fV - f0);
  if (du != 0.0f) gU /= du;
  if (dv != 0.0f) gV /= dv;
  // Just left of a tile's right edge f0 = 1 and fU = 0; with du = 0.02, gU = -50 and gx = 0.5. An
  // intensity difference of 0.6 then adds 0.3 to the tile texture's own x gradient.
  const float gx = -gU * 0.01f, gy = -gV * 0.01f;
  const float Im = color_mortar ? intensity(color_mortar->getTexColor(rc)) : 0.0f;
  const Vector mg = color_mortar ? color_mortar->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  const float It = color_tiles ? intensity(color_tiles->getTexColor(rc)) : 0.0f;
  const Vector tg = color_tiles ? color_tiles->getColorBumpGradient(rc) : Vector(0.0f, 0.0f, 0.0f);
  const float k = float(f0);
  return Vector(mg.x + k * (tg.x - mg.x) + gx * (It - Im), mg.y + k * (tg.y - mg.y) + gy * (It - Im),
                mg.z + k * (tg.z - mg.z));
}

}  // namespace nyra_TexMax
