/*
 * Turns the accumulated samples of an image into rows of display colours and hands them to a sink,
 * which writes them to a window image or a frame buffer. deliveryPipe picks the conversion from
 * the viewer link, and deliverImage drives it: accumulation records become raw colours in the
 * pipe, the region notifier makes display colours of them, and the pipe's alpha scales theirs.
 * Pipes that do not upsample go row by row, the others in bands of several rows. Sinks get frame
 * coordinates, so each one that needs the region's own takes off the origin or an offset itself.
 */
#include "plugins/engines/rt/delivery.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

namespace {

// With the default rounding 0.5 gives 127.5 and so 128; 1.0 gives 255.5, rounds to 256 and is
// clamped to 255. The clamp comes before the cast, as converting a float outside the byte's range
// is undefined.
uint8_t windowByte(float c) { return uint8_t(std::clamp(std::rint(c * 256.0f - 0.5f), 0.0f, 255.0f)); }

AColor tint(AColor c) {
  c.color.r += kMaskTintRed;
  return c;
}

}  // namespace

void WindowImageSink::writeRow(int x, int y, int count, const AColor* colours) {
  x -= m_originX;
  y -= m_originY;
  if (!m_image || x < 0 || y < 0 || count <= 0) return;
  for (int i = 0; i < count; i++) {
    const size_t at = (size_t(y) * size_t(count) + size_t(x) + size_t(i)) * 3;
    if (at + 3 > m_bytes) return;
    m_image[at] = windowByte(colours[i].color.r);
    m_image[at + 1] = windowByte(colours[i].color.g);
    m_image[at + 2] = windowByte(colours[i].color.b);
  }
}

bool MaskTint::tinted(int x, int y) const {
  if (!mask) return false;
  if (mask->size() == 0 || !mask->hasStorage()) return true;
  // Mask bits run along whole frame rows, starting at the region's origin. With width 100 and
  // origin (5, 2) the offset is 205, and pixel (7, 2) has bit 207 - 205 = 2. The arithmetic is
  // signed, so pixels before the origin come out negative and stay untinted.
  const int64_t i = int64_t(width) * y + x - int64_t(offset);
  return i >= 0 && i < int64_t(mask->size()) && mask->bit(uint32_t(i));
}

void PixelSink::writeRow(int x, int y, int count, const AColor* colours) {
  const Color one(1.0f, 1.0f, 1.0f);
  for (int i = 0; i < count; i++) {
    const AColor c = m_tint.tinted(x + i, y) ? tint(colours[i]) : colours[i];
    m_target.writePixel(c, one, x + i, y, x + i + 1, y + 1);
  }
}

void LineSink::writeRow(int x, int y, int count, const AColor* colours) {
  if (!m_tint.mask) {
    m_target.writeLine(x, y, count, colours);
    return;
  }
  // The caller's row is const, so the tint goes on a copy, in a member that keeps its memory from
  // row to row.
  m_row.assign(colours, colours + std::max(count, 0));
  for (int i = 0; i < count; i++) {
    if (!m_tint.tinted(x + i, y)) continue;
    m_row[i] = tint(m_row[i]);
    m_row[i].alpha += 1.0f;
  }
  m_target.writeLine(x, y, count, m_row.data());
}

std::unique_ptr<IPixelPipe> deliveryPipe(const RTViewerLink& link) {
  const uint32_t spp = link.lastTileSpp();
  if (spp == 1 || spp == 4 || spp == 16)
    return std::make_unique<PixelPipeTovra2>(link.paddedWidth(), link.paddedHeight(), spp);
  return std::make_unique<PixelPipeNormal>(link.height());
}

void deliverImage(RTImageBuffer& image, IPixelPipe& pipe, RTImageSink& sink) {
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  const SubSamplesHeader* header = acc.header();
  if (!header || !acc.elements()) return;
  // Rows of the accumulation lie a stride apart, which may be more than the visible width because
  // the image is padded.
  const int stride = header->width;
  const int width = std::min(int(image.viewerLink.width()), stride);
  const int rows = std::min(int(image.viewerLink.height()), int(header->height));
  if (width <= 0 || rows <= 0) return;
  NyraRegionNotifier base;
  RTPassRenderer* const owner = image.passRenderer();
  NyraRegionNotifier* notifier = owner ? owner->regionNotifier() : nullptr;
  if (!notifier) notifier = &base;
  if (!pipe.isUpsampling()) {
    std::vector<Color> raw(static_cast<size_t>(width));
    std::vector<AColor> display(raw.size());
    std::vector<float> alpha(raw.size());
    for (int r = 0; r < rows; r++) {
      const RTBufferColor* records = acc.elements() + size_t(r) * stride;
      // Clamped because the row buffers hold width entries.
      const int c = std::clamp(pipe.convertRows(r, records, width, stride, raw.data()), 0, width);
      notifier->notifyRegion2(raw.data(), display.data(), c, 0);
      pipe.convertAlphaRows(r, records, c, stride, alpha.data());
      // The notifier makes a display colour of an opaque pixel: the pixel's alpha scales its alpha.
      for (int i = 0; i < c; i++) display[size_t(i)].alpha *= alpha[size_t(i)];
      sink.writeRow(image.originX, image.originY + r, c, display.data());
    }
    return;
  }
  // Bands of rows, each converted at once at the accumulation's row stride. A band yields as many
  // rows as the pipe's step; rows it did not convert (the last band stops a row short of the
  // padded image) repeat its last converted row, which the last band's interpolation keeps.
  const int bands = pipe.bandCount();
  if (bands <= 0) return;
  // One row more than an even share: a height of 64 in 16 bands gives 5.
  const int bandRows = int(header->height) / bands + 1;
  std::vector<Color> raw(size_t(stride) * size_t(bandRows));
  std::vector<AColor> display(raw.size());
  std::vector<float> alpha(raw.size());
  for (int b = 0, row = 0; b < bands && row < rows; b++) {
    const RTBufferColor* records = acc.elements() + size_t(row) * stride;
    const int n = pipe.convertRows(row, records, width, stride, raw.data());
    // The pipe counts width pixels per row, although it writes the rows a stride apart.
    const int converted = std::clamp(n / width, 0, bandRows);
    // Runs to the end of the last row's visible part: 4 rows of width 100 at stride 104 take 3 *
    // 104 + 100 = 412 cells.
    const int cells = converted > 0 ? (converted - 1) * stride + width : 0;
    notifier->notifyRegion(raw.data(), raw.data(), cells, 0);
    const int k = pipe.expandToAColor(raw.data(), display.data(), cells);
    // k is the step to the next band, so a step of zero would never end the loop.
    if (k <= 0) break;
    // Alpha is applied only when it covers exactly the pixels that were converted.
    if (pipe.convertAlphaRows(row, records, width, stride, alpha.data()) == n)
      for (int i = 0; i < cells; i++) display[size_t(i)].alpha *= alpha[size_t(i)];
    for (int j = 0; converted > 0 && j < std::min(k, rows - row); j++) {
      const int from = std::min(j, converted - 1);
      sink.writeRow(image.originX, image.originY + row + j, width, display.data() + size_t(from) * stride);
    }
    row += k;
  }
}

}  // namespace NUtils
