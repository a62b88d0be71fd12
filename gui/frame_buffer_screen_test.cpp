// The core's frame buffer window on a real X server (run under Xvfb): a render written into the
// frame buffer through its region-done callback, shown through the Qt handler, and a screenshot
// that holds exactly the rendered pixels.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <cstring>
#include <vector>

#include "core/frame_buffer.h"
#include "gui/gui_test_support.h"
#include "sdk/region/region_data.h"
#include "sdk/region/test_channels.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// 8-bit components with detail in both directions, so a shifted or swapped image cannot match.
void expected(int x, int y, int rgb[3]) {
  rgb[0] = x * 255 / (kWidth - 1);
  rgb[1] = y * 255 / (kHeight - 1);
  rgb[2] = ((x / 8 + y / 8) % 2) ? 200 : 30;
}

using FrameBufferScreenTest = GuiTest;

TEST_F(FrameBufferScreenTest, TheWindowShowsTheRenderedRegions) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this test under Xvfb";
  NUtils::NyraNFB* nfb = NUtils::newDefaultNyraNFB(nullptr, 0, &handler);
  NUtils::RegionDoneCallback* done = nfb->newRegionDoneCallback(1);
  done->imageSize(kWidth, kHeight);
  regiontest::TestChannel colour(NUtils::kElementColor, NUtils::kAliasImageColor, "RGB",
                                 regiontest::TestChannel::kNothing);
  // Four buckets of 48 x 32.
  for (int by = 0; by < kHeight; by += 32)
    for (int bx = 0; bx < kWidth; bx += 48) {
      NUtils::NRRegionData region;
      region.addChannel(&colour);
      region.setRegion(bx, by, bx + 48, by + 32);
      region.allocateBuffers();
      for (int y = by; y < by + 32; y++)
        for (int x = bx; x < bx + 48; x++) {
          int c[3];
          expected(x, y, c);
          const NUtils::Color value(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
          std::memcpy(region.element(0, (x - bx) + (y - by) * 48), &value, 12);
        }
      done->regionDone(&region, 0);
    }

  nfb->show(1);
  ZK_GUI::GenWnd* wnd = nfb->getWindow();
  ASSERT_NE(wnd, nullptr);
  ASSERT_NE(wnd->widget, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd->widget));
  const QPoint origin = wnd->widget->mapToGlobal(QPoint(0, 0));
  QImage shot;
  const bool shown = processEventsUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), kWidth, kHeight).toImage();
    return shot.size() == QSize(kWidth, kHeight) && (shot.pixel(0, 0) & 0xFFFFFFu) == 0x00001Eu &&
           (shot.pixel(kWidth - 1, kHeight - 1) & 0xFFFFFFu) == 0xFFFF1Eu;
  });
  ASSERT_TRUE(shown) << "the window never showed the render";
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int c[3];
      expected(x, y, c);
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) != c[0] || qGreen(p) != c[1] || qBlue(p) != c[2]) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the render";
  nfb->hide();
  EXPECT_EQ(handler.isWindowVisible(wnd), 0);
  nfb->deleteRegionDoneCallback(done);
  NUtils::deleteDefaultNyraNFB(nfb);
  flushDeletes();
}

}  // namespace
