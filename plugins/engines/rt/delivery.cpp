#include "plugins/engines/rt/delivery.h"

#include <algorithm>
#include <cmath>

#include "plugins/engines/rt/imagebuffer.h"

namespace NUtils {

namespace {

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
  m_row.assign(colours, colours + std::max(count, 0));
  for (int i = 0; i < count; i++) {
    if (!m_tint.tinted(x + i, y)) continue;
    m_row[i] = tint(m_row[i]);
    m_row[i].alpha += 1.0f;
  }
  m_target.writeLine(x, y, count, m_row.data());
}

void deliverImage(RTImageBuffer& image, IPixelPipe& pipe, RTImageSink& sink) {
  SubSamplesBuffer<RTBufferColor>& acc = image.viewerLink.accumulationImage();
  const SubSamplesHeader* header = acc.header();
  if (!header || !acc.elements()) return;
  const int stride = header->width;
  const int width = std::min(int(image.viewerLink.width()), stride);
  const int rows = std::min(int(image.viewerLink.height()), int(header->height));
  NyraRegionNotifier base;
  NyraRegionNotifier* notifier = image.renderer ? image.renderer->regionNotifier() : nullptr;
  if (!notifier) notifier = &base;
  std::vector<Color> raw(size_t(std::max(width, 0)));
  std::vector<AColor> display(raw.size());
  for (int r = 0; r < rows; r++) {
    const int c = std::clamp(pipe.convertRows(r, acc.elements() + size_t(r) * stride, width, stride, raw.data()), 0,
                             width);
    notifier->notifyRegion2(raw.data(), display.data(), c, 0);
    sink.writeRow(image.originX, image.originY + r, c, display.data());
  }
}

}  // namespace NUtils
