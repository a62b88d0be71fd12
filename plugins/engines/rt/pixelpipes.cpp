/*
 * Averages accumulation records into colours or alphas, either pixel by pixel or by stretching a
 * sparse grid of sampled pixels over a band of rows. Colours and alphas share one band
 * interpolation, so both get the same weights. Conversions return the number of values written.
 */
#include "plugins/engines/rt/pixelpipes.h"

#include <algorithm>

namespace NUtils {

Color recordMean(const RTBufferColor& record) {
  // A record without samples gets factor 0 and so comes out black, with no division by zero.
  const float f = record.count ? 1.0f / float(record.count) : 0.0f;
  return Color(float(record.sum[0] * double(f)), float(record.sum[1] * double(f)), float(record.sum[2] * double(f)));
}

int IPixelPipe::convertAlphaRows(int, const RTBufferColor* rowRecords, int count, int, float* out) {
  for (int i = 0; i < count; i++) out[i] = rowRecords[i].alpha();
  return count;
}

int PixelPipeNormal::convertPixels(const RTBufferColor* records, int count, int, Color* out) {
  for (int i = 0; i < count; i++) out[i] = recordMean(records[i]);
  return count;
}

int PixelPipeTovra2::gridStep() const {
  switch (m_tileSpp) {
    case 1: return 8;
    case 4: return 4;
    case 16: return 2;
    default: return 1;
  }
}

namespace {

Color scaled(const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f); }
float scaled(float a, float f) { return a * f; }

}  // namespace

template <class T, class MeanOf>
int PixelPipeTovra2::interpolateBand(int row, const RTBufferColor* rowRecords, int count, int stride, T* out,
                                     MeanOf meanOf) const {
  const int s = gridStep();
  if (s == 1) {
    for (int i = 0; i < count; i++) out[i] = meanOf(rowRecords[i]);
    return count;
  }
  const int height = int(m_height), width = int(m_width);
  if (height < 1 || width < 1) return 0;
  const int g0 = (row / s) * s;
  const int g1 = std::min(g0 + s, height - 1);
  const int b = g1 - g0;
  // A band that reaches the last image row uses its upper grid row for both ends: with height 16
  // and step 8, row 8 gives g1 = 15, b = 7 and lower = 8.
  const int lower = g1 == height - 1 ? g0 : g1;
  // rowRecords points at row, not at the image start, so grid rows are addressed relative to it.
  auto mean = [&](int gridRow, int column) { return meanOf(rowRecords[(gridRow - row) * stride + column]); };
  int c1 = std::min(s, width - 1);
  T A = mean(g0, 0), B = mean(g0, c1), C = mean(lower, 0), D = mean(lower, c1);
  const float step = 1.0f / float(s);
  float fx = 0.0f;
  for (int i = 0; i < count; i++) {
    float fy = float(row % s) / float(s);
    for (int r = 0; r < b; r++) {
      const float gx = 1.0f - fx, gy = 1.0f - fy;
      out[i + r * stride] = scaled(scaled(A, gx) + scaled(B, fx), gy) + scaled(scaled(C, gx) + scaled(D, fx), fy);
      fy += step;
    }
    if (i % s == s - 1) {
      // c1 stays on the last grid column: with width 16 and step 8, columns 8 to 15 all take
      // column 8.
      if (c1 + s < width) c1 += s;
      A = B;
      C = D;
      B = mean(g0, c1);
      D = mean(lower, c1);
      fx = 0.0f;
    } else {
      fx += step;
    }
  }
  return b * count;
}

int PixelPipeTovra2::convertRows(int row, const RTBufferColor* rowRecords, int count, int stride, Color* out) {
  return interpolateBand(row, rowRecords, count, stride, out, recordMean);
}

int PixelPipeTovra2::convertAlphaRows(int row, const RTBufferColor* rowRecords, int count, int stride, float* out) {
  return interpolateBand(row, rowRecords, count, stride, out, [](const RTBufferColor& r) { return r.alpha(); });
}

int PixelPipeTovra2::expandToAColor(const Color* in, AColor* out, int count) {
  for (int i = 0; i < count; i++) out[i] = AColor(in[i], 1.0f);
  // The result is the grid spacing, not the number of colours expanded.
  return gridStep();
}

}  // namespace NUtils
