// Pixel pipes: turn accumulation records into displayable colours. PixelPipeNormal gives each
// pixel's mean; PixelPipeTovra2 fills the early tile levels by bilinear interpolation between the
// pixels they have sampled.
#pragma once

#include <cstdint>

#include "plugins/engines/rt/subsamples.h"

namespace NUtils {

// The mean of a record: f = 1 / count as a float (0 for no samples), each channel sum x f.
Color recordMean(const RTBufferColor& record);

class IPixelPipe {
 public:
  virtual ~IPixelPipe() = default;
  virtual int convertPixels(const RTBufferColor* records, int count, int stride, Color* out) = 0;
  virtual int convertRows(int row, const RTBufferColor* rowRecords, int count, int stride, Color* out) {
    (void)row;
    return convertPixels(rowRecords, count, stride, out);
  }
  virtual int expandToAColor(const Color* in, AColor* out, int count) = 0;
  virtual int bandCount() = 0;
  virtual bool isUpsampling() = 0;
  // The alphas of what convertRows writes for the same arguments, one value where it writes a
  // colour; by default each record's mean alpha.
  virtual int convertAlphaRows(int row, const RTBufferColor* rowRecords, int count, int stride, float* out);
};

class PixelPipeNormal : public IPixelPipe {
 public:
  explicit PixelPipeNormal(int bandCount) : m_bandCount(bandCount) {}
  int convertPixels(const RTBufferColor* records, int count, int stride, Color* out) override;
  int expandToAColor(const Color*, AColor*, int) override { return 1; }
  int bandCount() override { return m_bandCount; }
  bool isUpsampling() override { return false; }

 private:
  int m_bandCount;
};

class PixelPipeTovra2 : public IPixelPipe {
 public:
  // The accumulation image's padded size and the tile samples-per-pixel of the level.
  PixelPipeTovra2(uint32_t width, uint32_t height, uint32_t tileSpp)
      : m_width(width), m_height(height), m_tileSpp(tileSpp) {}
  int convertPixels(const RTBufferColor*, int, int, Color*) override { return 0; }
  // Writes the band of rows from `row` to the next grid row (rows x count values).
  int convertRows(int row, const RTBufferColor* rowRecords, int count, int stride, Color* out) override;
  int expandToAColor(const Color* in, AColor* out, int count) override;
  int bandCount() override { return int(m_height / uint32_t(gridStep())); }
  bool isUpsampling() override { return true; }
  int convertAlphaRows(int row, const RTBufferColor* rowRecords, int count, int stride, float* out) override;
  // 8, 4 and 2 after the levels of 1, 4 and 16 tile samples per pixel; 1 otherwise.
  int gridStep() const;

 private:
  // The band of rows from `row` interpolated between the grid's means (meanOf of a record).
  template <class T, class MeanOf>
  int interpolateBand(int row, const RTBufferColor* rowRecords, int count, int stride, T* out, MeanOf meanOf) const;

  uint32_t m_width, m_height, m_tileSpp;
};

}  // namespace NUtils
