// End to end on a real X server (run under Xvfb): a window made through the handler paints an image through the
// paint struct, and a screenshot of the screen shows exactly that image.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <vector>

#include "gui/gui_test_support.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A picture with detail in both directions, so that a shifted, scaled or swapped image cannot match.
std::vector<unsigned char> testPicture() {
  std::vector<unsigned char> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
      p[2] = ((x / 8 + y / 8) % 2) ? 200 : 30;
    }
  }
  return rgb;
}

using ScreenTest = GuiTest;

TEST_F(ScreenTest, ScreenshotOfAWindowShowsItsImage) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this test under Xvfb";
  const std::vector<unsigned char> picture = testPicture();
  RecordingWnd wnd("ImageView");
  wnd.paintHook = [&](ZK_GUI::PaintStruct* paint) { paint->drawImage(0, 0, kWidth, kHeight, picture.data()); };
  create(wnd, nullptr, "Image", 0x1 | 0x200 | 0x8000, 0, 40, 30, kWidth, kHeight);
  handler.showWindow(&wnd);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.widget));

  const QPoint origin = wnd.widget->mapToGlobal(QPoint(0, 0));
  QImage shot;
  // The server shows the window once it has drawn it; wait until the screen holds the first and last pixels.
  const bool shown = processEventsUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), kWidth, kHeight).toImage();
    return shot.size() == QSize(kWidth, kHeight) && (shot.pixel(0, 0) & 0xFFFFFFu) == 0x00001Eu &&
           (shot.pixel(kWidth - 1, kHeight - 1) & 0xFFFFFFu) == 0xFFFF1Eu;
  });
  ASSERT_TRUE(shown) << "the window never appeared on the screen";
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* p = &picture[(y * kWidth + x) * 3];
      const QRgb c = shot.pixel(x, y);
      if (qRed(c) != p[0] || qGreen(c) != p[1] || qBlue(c) != p[2]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the image";
  handler.destroyWindow(&wnd);
  flushDeletes();
}

}  // namespace
