/*
 * Turns drawing calls made of plain integers and byte pointers into QPainter calls. Colours are
 * 0xRRGGBB, and all ones means no colour in setBrush, setPen and setBackground. Pen, brush, font,
 * background and clip live in the painter and stay until changed, so the order of calls matters;
 * drawText, for one, sizes its box through getTextExtent with the current font. grabImage and the
 * free functions at the end convert between raw RGB bytes and QImage.
 */
#include "gui/paint_struct.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui/text.h"

namespace {

// The top byte is dropped and alpha is full: 0xAB00FF00 gives opaque green.
QColor opaque(std::uint32_t colour) { return QColor(QRgb(colour & 0xFFFFFFu)); }

constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

}  // namespace

void QPaintStruct::setBrush(std::uint32_t colour) {
  painter->setBrush(QBrush(colour == kNoColour ? QColor(255, 255, 255, 0) : opaque(colour), Qt::SolidPattern));
}

void QPaintStruct::setPen(std::uint32_t colour, int width) {
  const QColor c = colour == kNoColour ? QColor(255, 255, 255, 0) : opaque(colour);
  // Width 0 is Qt's cosmetic pen, one pixel wide under any transform; negative widths end up there
  // too.
  painter->setPen(QPen(QBrush(c), std::max(width, 0), Qt::SolidLine));
}

void QPaintStruct::setFontRecord(const FontDesc* font) {
  if (!font) return;
  // A name that fills the whole array has no ending zero, so the copy gets one extra byte for it.
  char face[sizeof font->faceName + 1];
  std::memcpy(face, font->faceName, sizeof font->faceName);
  face[sizeof font->faceName] = '\0';
  setFont(font->pointSize, font->family, font->italic, font->weight, face);
}

void QPaintStruct::setFont(int pointSize, int /*family*/, int italic, int weight, const char* faceName) {
  // Only 1 means italic. The -1 keeps Qt's default weight, which stays in force for weight codes
  // outside 0 to 2.
  QFont font(toQString(faceName), pointSize, -1, italic == 1);
  switch (weight) {
    case 0: font.setWeight(QFont::Normal); break;
    case 1: font.setWeight(QFont::Light); break;
    case 2: font.setWeight(QFont::Bold); break;
    default: break;
  }
  painter->setFont(font);
}

void QPaintStruct::setDefaultFont() { painter->setFont(QFont()); }

// Replaces the whole pen, so a width from setPen falls back to 1. All ones is not special here and
// gives opaque white.
void QPaintStruct::setPenColor(std::uint32_t colour) { painter->setPen(QPen(opaque(colour))); }

void QPaintStruct::setBackground(std::uint32_t colour) {
  if (colour == kNoColour) {
    painter->setBackgroundMode(Qt::TransparentMode);
    return;
  }
  painter->setBackgroundMode(Qt::OpaqueMode);
  painter->setBackground(QBrush(opaque(colour), Qt::SolidPattern));
}

void QPaintStruct::drawRectByCorners(int left, int top, int right, int bottom) {
  drawRect(left, top, right - left, bottom - top);
}

void QPaintStruct::drawRect(int x, int y, int width, int height) { painter->drawRect(x, y, width, height); }

void QPaintStruct::drawRoundedRect(int x, int y, int width, int height, int radius) {
  painter->drawRoundedRect(QRectF(x, y, width, height), qreal(radius), qreal(radius), Qt::AbsoluteSize);
}

void QPaintStruct::drawImage(int x, int y, int width, int height, const unsigned char* rgb) {
  if (!rgb || width <= 0 || height <= 0) return;
  // Refers to the caller's bytes without a copy. The stride is given because Qt would otherwise
  // expect rows padded to 4 bytes: 32 instead of 30 for width 10.
  const QImage image(rgb, width, height, width * 3, QImage::Format_RGB888);
  // With x = -10 and width 30 the target shrinks to columns 0 to 19, which are read from column 10
  // of the buffer onwards.
  const QRect target = QRect(x, y, width, height).intersected(painter->window());
  if (target.isEmpty()) return;
  // The source is the part of the buffer that lands in the visible target, also when the target is clipped on the
  // left or at the top.
  const QRect source(target.x() - x, target.y() - y, target.width(), target.height());
  painter->drawImage(target, image, source);
}

// count is the number of corners, so points must hold 2 * count integers, x before y.
void QPaintStruct::drawPolygon(const int* points, int count) {
  if (!points || count <= 0) return;
  std::vector<QPoint> pts(count);
  for (int i = 0; i < count; ++i) pts[i] = QPoint(points[2 * i], points[2 * i + 1]);
  painter->drawPolygon(pts.data(), count, Qt::OddEvenFill);
}

// x is the left edge of the text, its right edge for alignment 2 and its centre for 3: with x =
// 100 and a width of 40 the box starts at 100, 60 or 80. clip holds x, y, width and height, not
// corners as in setClipRect.
void QPaintStruct::drawText(int x, int y, const char* text, int alignment, const int* clip) {
  int flags = Qt::AlignLeft;
  if (alignment == 2) flags = Qt::AlignRight;
  if (alignment == 3) flags = Qt::AlignHCenter | Qt::AlignVCenter;
  int w = 0, h = 0;
  getTextExtent(text, &w, &h);
  QRect rect(x, y, w, h);
  if (alignment == 2) rect.moveLeft(x - w);
  if (alignment == 3) rect.moveLeft(x - w / 2);
  if (clip) rect = rect.intersected(QRect(clip[0], clip[1], clip[2], clip[3]));
  painter->drawText(rect, flags, toQString(text));
}

void QPaintStruct::drawLine(int x1, int y1, int x2, int y2) { painter->drawLine(x1, y1, x2, y2); }

void QPaintStruct::drawEllipse(int x, int y, int diameter) { painter->drawEllipse(x, y, diameter, diameter); }

void QPaintStruct::setClipRect(int left, int top, int right, int bottom) {
  painter->setClipRect(left, top, right - left, bottom - top, Qt::ReplaceClip);
}

void QPaintStruct::drawPixmap(ZK_GUI::PaintStruct* offscreen) {
  auto* other = dynamic_cast<QPaintStruct*>(offscreen);
  if (!other || !other->painter) return;
  QPaintDevice* device = other->painter->device();
  // The static_cast below relies on this check of the device type.
  if (!device || device->devType() != QInternal::Pixmap) return;
  const QPixmap& pixmap = *static_cast<QPixmap*>(device);
  painter->drawPixmap(0, 0, pixmap.width(), pixmap.height(), pixmap);
}

void QPaintStruct::getTextExtent(const char* text, int* width, int* height) {
  const QFontMetrics metrics = painter->fontMetrics();
  if (width) *width = metrics.horizontalAdvance(toQString(text));
  // The line height of the font, so an empty text still has a height while its width is 0.
  if (height) *height = metrics.height();
}

int QPaintStruct::stubOperation(int, int) { return 0; }

int QPaintStruct::grabImage(unsigned char* rgb, int width, int height) {
  if (!rgb || width <= 0 || height <= 0) return 1;
  QImage image;
  QPaintDevice* device = painter->device();
  if (device && device->devType() == QInternal::Widget) {
    // grab() paints the widget once more, so paint code that calls grabImage must not call it
    // again in that nested pass.
    image = static_cast<QWidget*>(device)->grab(QRect(0, 0, width, height)).toImage();
  } else if (device && device->devType() == QInternal::Pixmap) {
    image = static_cast<QPixmap*>(device)->toImage();
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  // Pixels the captured image does not cover are black.
  const std::size_t rowBytes = std::size_t(width) * 3;
  std::memset(rgb, 0, rowBytes * std::size_t(height));
  // A device of another kind leaves a null image of size 0, so no row is copied and the buffer
  // stays black.
  const int rows = std::min(height, image.height());
  const std::size_t copy = std::size_t(std::min(width, image.width())) * 3;
  // Rows go one by one because QImage pads them to 4 bytes and the caller's are packed: 20 against
  // 18 bytes at width 6.
  for (int yy = 0; yy < rows; ++yy) std::memcpy(rgb + std::size_t(yy) * rowBytes, image.constScanLine(yy), copy);
  return 1;
}

QImage imageFromRgbAlpha(int width, int height, const unsigned char* rgb, const unsigned char* alpha) {
  if (!rgb || width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_ARGB32);
  for (int yy = 0; yy < height; ++yy) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
    for (int xx = 0; xx < width; ++xx) {
      const std::size_t i = std::size_t(yy) * width + xx;
      line[xx] = qRgba(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], alpha ? alpha[i] : 255);
    }
  }
  return image;
}

QImage imageFromPaddedRgb(int width, int height, const unsigned char* rgb) {
  if (!rgb || width <= 0 || height <= 0) return QImage();
  // Rounds up to a multiple of 4: width 1 gives 3 + 3 = 6, masked to 4; width 4 stays at 12.
  const qsizetype stride = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
  return QImage(rgb, width, height, stride, QImage::Format_RGB888).copy();
}
