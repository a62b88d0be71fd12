// The core's painting interface on a QPainter, and the image helpers of the layer.
#pragma once

#include <QImage>

#include "core/gui/zk_gui.h"

class QPainter;

class QPaintStruct : public ZK_GUI::PaintStruct {
public:
  explicit QPaintStruct(QPainter* painter) : painter(painter) {}
  ~QPaintStruct() override = default;

  void setBrush(std::uint32_t colour) override;
  void setPen(std::uint32_t colour, int width) override;
  void setFontRecord(const FontDesc* font) override;
  void setFont(int pointSize, int family, int italic, int weight, const char* faceName) override;
  void setDefaultFont() override;
  void setPenColor(std::uint32_t colour) override;
  void setBackground(std::uint32_t colour) override;
  void drawRectByCorners(int left, int top, int right, int bottom) override;
  void drawRect(int x, int y, int width, int height) override;
  void drawRoundedRect(int x, int y, int width, int height, int radius) override;
  void drawImage(int x, int y, int width, int height, const unsigned char* rgb) override;
  void drawPolygon(const int* points, int count) override;
  void drawText(int x, int y, const char* text, int alignment, const int* clip) override;
  void drawLine(int x1, int y1, int x2, int y2) override;
  void drawEllipse(int x, int y, int diameter) override;
  void setClipRect(int left, int top, int right, int bottom) override;
  void drawPixmap(ZK_GUI::PaintStruct* offscreen) override;
  void getTextExtent(const char* text, int* width, int* height) override;
  int stubOperation(int a, int b) override;
  int grabImage(unsigned char* rgb, int width, int height) override;

  QPainter* painter;  // not owned
};

// An ARGB32 image from tightly packed RGB bytes and alpha bytes (null alpha: opaque).
QImage imageFromRgbAlpha(int width, int height, const unsigned char* rgb, const unsigned char* alpha);

// A deep copy of caller pixels: RGB, 3 bytes a pixel, each row padded to a multiple of 4 bytes. Null for an empty
// size or no data.
QImage imageFromPaddedRgb(int width, int height, const unsigned char* rgb);
