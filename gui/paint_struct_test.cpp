/*
 * Draws through QPaintStruct and reads the pixels back to check colours, fonts, text placement,
 * clipping and the byte layouts of the image helpers. The PaintTest cases work on a white image
 * whose painter is ended and restarted by the reading helpers, so painter settings do not survive
 * a look at the pixels. The last cases go through the GUI fixture to reach an offscreen pixmap and
 * a real widget.
 */
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cstring>
#include <vector>

#include "gui/gui_test_support.h"
#include "gui/paint_struct.h"
#include "gui/text.h"

namespace {

// A white RGB32 image with a painter and the paint struct on it.
class PaintTest : public ::testing::Test {
protected:
  PaintTest() : image(120, 40, QImage::Format_RGB32) {
    image.fill(Qt::white);
    painter.begin(&image);
  }
  // begin() resets the painter, so after each call pen, brush, font and clip are back at their
  // defaults and a test has to set them again.
  QRgb at(int x, int y) {
    painter.end();
    const QRgb c = image.pixel(x, y) & 0xFFFFFFu;
    painter.begin(&image);
    return c;
  }
  // Leftmost and rightmost column holding a non-white pixel, or {-1, -1}.
  std::pair<int, int> inkColumns() {
    painter.end();
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if ((image.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) {
          // Columns are scanned from left to right, so the first hit fixes left and the last one
          // remains in right.
          if (left < 0) left = x;
          right = x;
        }
    painter.begin(&image);
    return {left, right};
  }

  // Must be declared before the painter: members are destroyed in reverse order, and the painter
  // is still active on the image at that point.
  QImage image;
  QPainter painter;
  QPaintStruct paint{&painter};
};

TEST_F(PaintTest, BrushAndPenColours) {
  paint.setPen(0x000000, 1);
  paint.setBrush(0xFFFFFFFFu);
  paint.drawRect(2, 2, 20, 20);
  EXPECT_EQ(at(2, 10), 0x000000u);   // outline
  EXPECT_EQ(at(10, 10), 0xFFFFFFu);  // no fill
  // Set again because at() has reset the brush; the pen is now the default black one.
  paint.setBrush(0x00FF0000);
  paint.drawRect(30, 2, 20, 20);
  EXPECT_EQ(at(40, 10), 0xFF0000u);
  paint.setBrush(0xAB00FF00);  // the top byte is ignored: opaque green
  paint.drawRect(60, 2, 20, 20);
  EXPECT_EQ(at(70, 10), 0x00FF00u);
  // A negative width is raised to 0.
  paint.setPen(0x0000FF, -3);
  EXPECT_EQ(painter.pen().width(), 0);
  EXPECT_EQ(painter.pen().color(), QColor(0, 0, 255));
  paint.setPen(0xFFFFFFFFu, 2);
  EXPECT_EQ(painter.pen().color().alpha(), 0);
  // The same value that made setPen transparent is plain white for setPenColor.
  paint.setPenColor(0xFFFFFFFFu);
  EXPECT_EQ(painter.pen().color(), QColor(255, 255, 255));
}

TEST_F(PaintTest, FontFromCodes) {
  paint.setFont(12, 7, 1, 2, "Sans");
  EXPECT_EQ(painter.font().pointSize(), 12);
  EXPECT_TRUE(painter.font().italic());
  EXPECT_EQ(painter.font().weight(), QFont::Bold);
  EXPECT_EQ(painter.font().family(), "Sans");
  // Italic 2 is not 1, and 5 is no known weight code, so the font stays upright with the default
  // weight.
  paint.setFont(10, 0, 2, 5, "Sans");
  EXPECT_FALSE(painter.font().italic());
  EXPECT_EQ(painter.font().weight(), QFont().weight());
  FontDesc record;
  record.pointSize = 9;
  record.weight = 1;
  std::strcpy(record.faceName, "Serif");
  paint.setFontRecord(&record);
  EXPECT_EQ(painter.font().pointSize(), 9);
  EXPECT_EQ(painter.font().weight(), QFont::Light);
  EXPECT_EQ(painter.font().family(), "Serif");
}

TEST_F(PaintTest, TextIsPlacedByItsAlignment) {
  paint.setPenColor(0x000000);
  paint.setFont(14, 0, 0, 0, "Sans");
  int w = 0, h = 0;
  paint.getTextExtent("MMMM", &w, &h);
  ASSERT_GT(w, 10);
  EXPECT_EQ(h, painter.fontMetrics().height());
  paint.drawText(100, 5, "MMMM", 2, nullptr);
  auto [left, right] = inkColumns();
  EXPECT_LE(right, 100);
  EXPECT_GE(left, 100 - w);
  // Ink in the right half of the box rules out a text that merely fits somewhere to the left of
  // 100.
  EXPECT_GT(right, 100 - w / 2);

  image.fill(Qt::white);
  // inkColumns has reset the font, so this text has the default one; the check needs only its
  // centre.
  paint.drawText(60, 5, "MMMM", 3, nullptr);
  std::tie(left, right) = inkColumns();
  EXPECT_NEAR((left + right) / 2.0, 60, 3);

  image.fill(Qt::white);
  // Covers columns 0 to 19, so a text that starts at 10 is cut after ten columns.
  const int clip[4] = {0, 0, 20, 20};
  paint.drawText(10, 5, "MMMMMMMM", 0, clip);
  std::tie(left, right) = inkColumns();
  EXPECT_GE(left, 10);
  EXPECT_LT(right, 20);

  paint.getTextExtent("", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, painter.fontMetrics().height());
  EXPECT_EQ(paint.stubOperation(3, 4), 0);
}

TEST_F(PaintTest, ImageClippedOnTheLeftShowsItsVisiblePart) {
  // 30 x 10, the red channel counts the column.
  std::vector<unsigned char> rgb(30 * 10 * 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      // The largest red value is 29 * 8 = 232, so no column wraps around in a byte.
      rgb[(y * 30 + x) * 3] = static_cast<unsigned char>(x * 8);
      rgb[(y * 30 + x) * 3 + 1] = static_cast<unsigned char>(y * 20);
    }
  paint.drawImage(-10, 5, 30, 10, rgb.data());
  // Ten source columns hang off the left edge, so column 0 shows source column 10 with red 80.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(qRed(at(x, 7)), (x + 10) * 8) << x;
  // Image row 7 is source row 2, as the image starts at row 5: 2 * 20 = 40.
  EXPECT_EQ(qGreen(at(3, 7)), 40);
  EXPECT_EQ(at(20, 7), 0xFFFFFFu);
  paint.drawImage(500, 0, 30, 10, rgb.data());  // outside the window: nothing
}

TEST_F(PaintTest, ShapesAndClip) {
  paint.setPen(0x0000FF, 0);
  paint.setBrush(0x0000FF);
  const int triangle[] = {0, 0, 20, 0, 0, 20};
  paint.drawPolygon(triangle, 3);
  // The long side runs where x + y = 20, so (3, 3) lies inside and (18, 18) outside.
  EXPECT_EQ(at(3, 3), 0x0000FFu);
  EXPECT_EQ(at(18, 18), 0xFFFFFFu);
  paint.setBrush(0x0000FF);
  // These are corners, so the clip covers columns 40 to 49 and rows 0 to 9.
  paint.setClipRect(40, 0, 50, 10);
  paint.drawRectByCorners(30, 0, 60, 20);
  EXPECT_EQ(at(45, 5), 0x0000FFu);
  EXPECT_EQ(at(35, 5), 0xFFFFFFu);
  EXPECT_EQ(at(45, 15), 0xFFFFFFu);
}

TEST(ImageHelpersTest, RgbAlphaAndPaddedRgb) {
  const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
  const unsigned char alpha[2] = {128, 7};
  QImage image = imageFromRgbAlpha(2, 1, rgb, alpha);
  EXPECT_EQ(image.format(), QImage::Format_ARGB32);
  EXPECT_EQ(image.pixel(1, 0), qRgba(40, 50, 60, 7));
  EXPECT_EQ(imageFromRgbAlpha(2, 1, rgb, nullptr).pixel(0, 0), qRgba(10, 20, 30, 255));

  // 1 x 2: rows of 3 bytes padded to 4.
  unsigned char padded[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  const QImage copy = imageFromPaddedRgb(1, 2, padded);
  // Changing the caller's byte after the call shows that the image has its own pixels.
  padded[4] = 0;
  EXPECT_EQ(copy.pixel(0, 1), qRgb(4, 5, 6));
  EXPECT_TRUE(imageFromPaddedRgb(0, 2, padded).isNull());
}

TEST(TextTest, ConversionAndBoundedCopy) {
  EXPECT_TRUE(toQString(nullptr).isEmpty());
  EXPECT_EQ(toQString("gr\xC3\xBC\xC3\x9F"), QString::fromUtf8("gr\xC3\xBC\xC3\x9F"));
  char buffer[4] = {'x', 'x', 'x', 'x'};
  copyStringToBuffer(buffer, 0, "abc");
  EXPECT_EQ(buffer[0], 'x');
  // The size counts the ending zero, so 3 leaves room for two characters.
  copyStringToBuffer(buffer, 3, "abcdef");
  EXPECT_STREQ(buffer, "ab");
  copyStringToBuffer(buffer, 4, nullptr);
  EXPECT_STREQ(buffer, "");
}

using OffscreenTest = GuiTest;

TEST_F(OffscreenTest, OffscreenPaintIsCopiedAndGrabbed) {
  ZK_GUI::PaintStruct* off = handler.createOffscreenPaint(8, 4);
  off->setPen(0x102030, 0);
  off->setBrush(0x102030);
  off->drawRect(0, 0, 8, 4);
  // The filler 0xEE would show up wherever grabImage failed to write.
  std::vector<unsigned char> grabbed(8 * 4 * 3, 0xEE);
  EXPECT_EQ(off->grabImage(grabbed.data(), 8, 4), 1);
  for (size_t i = 0; i < grabbed.size(); i += 3) {
    ASSERT_EQ(grabbed[i], 0x10);
    ASSERT_EQ(grabbed[i + 2], 0x30);
  }
  // Asking for more than the pixmap holds reads nothing beyond it.
  std::vector<unsigned char> larger(10 * 6 * 3, 0xEE);
  off->grabImage(larger.data(), 10, 6);
  EXPECT_EQ(larger[0], 0x10);
  // Column 9 and row 5 lie outside the 8 by 4 pixmap and must come back black instead of 0xEE.
  EXPECT_EQ(larger[(0 * 10 + 9) * 3], 0);
  EXPECT_EQ(larger[(5 * 10 + 0) * 3], 0);

  QImage target(20, 10, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    QPaintStruct onTarget(&painter);
    onTarget.drawPixmap(off);
  }
  EXPECT_EQ(target.pixel(7, 3) & 0xFFFFFFu, 0x102030u);
  EXPECT_EQ(target.pixel(8, 3) & 0xFFFFFFu, 0xFFFFFFu);
  handler.releaseOffscreenPaint(off);
}

TEST_F(OffscreenTest, GrabOfAWidgetGivesTheSameBytesForAnyWidth) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 8, 4);
  handler.showWindow(&wnd);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.widget));
  // Six pixels take 18 bytes, which QImage pads to 20, while eight take 24 and need no padding. A
  // copy that ignored the padding would shift the rows of the narrow grab.
  std::vector<unsigned char> six(6 * 4 * 3), eight(8 * 4 * 3);
  bool grabbing = false, grabbed = false;
  wnd.paintHook = [&](ZK_GUI::PaintStruct* paint) {
    paint->setPen(0x00FF00, 0);
    paint->setBrush(0x00FF00);
    paint->drawRect(0, 0, 8, 4);
    paint->setPen(0xFF0000, 0);
    // The red line gives the rows a mark, without which a sideways shift in the plain green would
    // go unnoticed.
    paint->drawLine(2, 0, 2, 3);
    if (grabbing) return;  // grabbing paints the widget once more
    grabbing = true;
    paint->grabImage(six.data(), 6, 4);
    paint->grabImage(eight.data(), 8, 4);
    grabbing = false;
    grabbed = true;
  };
  // repaint() paints before it returns, so the hook has run by the next line.
  wnd.widget->repaint();
  ASSERT_TRUE(grabbed);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(six[(y * 6 + x) * 3 + c], eight[(y * 8 + x) * 3 + c]);
  // Pixel (2, 1) lies on the red line, and (5, 1) is green fill.
  EXPECT_EQ(eight[(1 * 8 + 2) * 3], 255);
  EXPECT_EQ(eight[(1 * 8 + 2) * 3 + 1], 0);
  EXPECT_EQ(eight[(1 * 8 + 5) * 3 + 1], 255);
  handler.destroyWindow(&wnd);
  flushDeletes();
}

}  // namespace
