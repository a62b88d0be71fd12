/*
 * Checks placement, key translation and event forwarding on live widgets. Most tests create a
 * window through the handler, clear the log of the recording core window, send input, and compare
 * the logged callbacks as strings. Clearing matters because creating and showing a window may log
 * events too. Those tests end by destroying the window and flushing deferred deletes, while the
 * remaining ones call the functions or build the dialog directly.
 */
#include <QDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "gui/gui_test_support.h"
#include "gui/windows.h"

namespace {

TEST(PlacementTest, PositionAndSizeCountOnlyWhenComplete) {
  struct Case {
    QPoint pos;
    QSize size;
    bool keepsDefault;
    QRect expected;  // when not the default
  };
  // An untouched widget supplies Qt's default geometry, so the expectations need not hard-code it.
  QWidget probe;
  const QRect defaults = probe.geometry();
  const Case cases[] = {
      {{-1, -1}, {0, 0}, true, {}},
      {{-1, 5}, {100, 50}, false, QRect(defaults.topLeft(), QSize(100, 50))},
      {{10, 20}, {0, 50}, false, QRect(QPoint(10, 20), defaults.size())},
      {{10, 20}, {30, 40}, false, QRect(10, 20, 30, 40)},
      {{-1, -1}, {80, 0}, true, {}},
  };
  for (const Case& c : cases) {
    QWidget w;
    applyPlacement(&w, c.pos, c.size);
    EXPECT_EQ(w.geometry(), c.keepsDefault ? defaults : c.expected) << c.pos.x() << "," << c.pos.y();
  }
}

TEST(TranslateKeyTest, KeysOfTheTableAndTheirKeypadCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool known;
    int code;
  };
  // Plus appears with and without the keypad modifier to select both code columns; Escape and Alt
  // carry other modifiers, which must not change the result. Enter is absent from the table
  // although Return is present.
  const Case cases[] = {
      {Qt::Key_Plus, Qt::NoModifier, true, 337},     {Qt::Key_Plus, Qt::KeypadModifier, true, 392},
      {Qt::Key_Escape, Qt::ControlModifier, true, 27}, {Qt::Key_Home, Qt::KeypadModifier, true, 378},
      {Qt::Key_PageDown, Qt::NoModifier, true, 313}, {Qt::Key_division, Qt::KeypadModifier, true, 396},
      {Qt::Key_Alt, Qt::AltModifier, true, 307},     {Qt::Key_A, Qt::NoModifier, false, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, false, 0}, {Qt::Key_F1, Qt::NoModifier, false, 0},
      {Qt::Key_Insert, Qt::NoModifier, false, 0},
  };
  for (const Case& c : cases) {
    // The marker -99 shows that an unknown key leaves the output variable alone.
    int code = -99;
    EXPECT_EQ(translateKey(c.key, &code, c.modifiers), c.known) << std::hex << c.key;
    EXPECT_EQ(code, c.known ? c.code : -99) << std::hex << c.key;
  }
}

using WindowsTest = GuiTest;

TEST_F(WindowsTest, KeysReachTheCoreWindowAndEscapeDoesNotCloseADialog) {
  RecordingWnd dialog("Dialog");
  create(dialog, nullptr, "Keys", 0, 0, 10, 10, 300, 80);
  handler.showWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.widget));
  dialog.clear();
  QTest::keyClick(dialog.widget, Qt::Key_A);
  QTest::keyClick(dialog.widget, Qt::Key_Plus, Qt::KeypadModifier);
  QTest::keyClick(dialog.widget, Qt::Key_Plus);
  QTest::keyClick(dialog.widget, Qt::Key_Escape, Qt::ShiftModifier);
  // The A key leaves no trace. QTest presses Shift before Escape and releases it afterwards, so
  // 306 encloses the 27 pair.
  EXPECT_EQ(dialog.events(), (std::vector<std::string>{"keydown 392", "keyup 392", "keydown 337", "keyup 337",
                                                       "keydown 306", "keydown 27", "keyup 27", "keyup 306"}));
  EXPECT_TRUE(dialog.widget->isVisible());
  handler.destroyWindow(&dialog);
  flushDeletes();
}

TEST_F(WindowsTest, MouseEventsCarryModifiersAndLeaveReportsTheLastMove) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 200, 100);
  handler.showWindow(&wnd);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.widget));
  wnd.clear();
  // Built by hand so that the move carries Shift with no button held.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), wnd.widget->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                   Qt::NoButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(wnd.widget, &move);
  // Position and modifier differ from those of the move, so a leave report that used the press
  // would be noticed.
  QTest::mousePress(wnd.widget, Qt::LeftButton, Qt::ControlModifier, QPoint(31, 41));
  QTest::mouseRelease(wnd.widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(31, 41));
  QTest::mousePress(wnd.widget, Qt::MiddleButton, {}, QPoint(5, 6));
  QTest::mousePress(wnd.widget, Qt::RightButton, {}, QPoint(7, 8));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(wnd.widget, &leave);
  std::vector<std::string> seen;
  // Activation and enter events depend on the window system's timing, so they are filtered out
  // before comparing.
  for (const std::string& e : wnd.events())
    if (e.rfind("activate", 0) != 0 && e.rfind("enter", 0) != 0) seen.push_back(e);
  // Leaving reports the position and keys of the last move, not those of the press.
  EXPECT_EQ(seen, (std::vector<std::string>{"move 30 40 shift", "ldown 31 41 ctrl", "lup 31 41 shift", "mdown 5 6",
                                            "rdown 7 8", "leave 30 40 shift"}));
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(WindowsTest, CloseIsReportedOnceAndTheWindowCloses) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 200, 100);
  handler.showWindow(&wnd);
  wnd.clear();
  handler.closeWindow(&wnd, 0);
  EXPECT_EQ(wnd.count("close"), 1);
  // The forwarding code skips the base class for close events, so this checks that Qt still hides
  // the window.
  EXPECT_FALSE(wnd.widget->isVisible());
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(WindowsTest, ResizeLaysOutTheScrollBarsAndScrollingIsReported) {
  RecordingWnd wnd("Pane");
  // 0x80 and 0x100 request the horizontal and vertical bars; the class name matches no control, so
  // a child window is made.
  create(wnd, nullptr, nullptr, 0x80 | 0x100, 0, 0, 0, 200, 100);
  auto* state = eventWindowOf(&wnd);
  ASSERT_NE(state, nullptr);
  auto* h = qobject_cast<QScrollBar*>(state->hScrollBar);
  auto* v = qobject_cast<QScrollBar*>(state->vScrollBar);
  ASSERT_TRUE(h && v);
  handler.showWindow(&wnd);
  const int t = handler.getScreenMetrics(&wnd, 4);
  handler.setScrollRange(&wnd, 2, 0, 100, 100, 0);  // nothing to scroll: the vertical bar hides
  ASSERT_FALSE(v->isVisible());
  handler.resize(&wnd, 240, 120);
  // With the vertical bar hidden, the horizontal one takes the full width of 240.
  EXPECT_EQ(h->geometry(), QRect(0, 120 - t, 240, t));
  EXPECT_EQ(v->geometry(), QRect(240 - t, 0, t, 120));
  // No resize follows, so the narrower horizontal bar expected below proves that showing the
  // vertical bar lays out both again.
  handler.setScrollRange(&wnd, 2, 0, 40, 100, 0);
  ASSERT_TRUE(v->isVisible());
  EXPECT_EQ(h->geometry(), QRect(0, 120 - t, 240 - t, t));
  EXPECT_TRUE(wnd.count("size 240 120") >= 1);

  wnd.clear();
  // setScrollRange takes 1 for the horizontal bar and 2 for the vertical one, whereas the scroll
  // report uses 1 and 0.
  handler.setScrollRange(&wnd, 1, 0, 50, 150, 0);
  h->setValue(30);
  v->setValue(20);
  EXPECT_EQ(wnd.events(), (std::vector<std::string>{"scroll 1 30", "scroll 0 20"}));
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST(DialogWindowTest, ToolFlagsFixThePositiveSizeOnly) {
  struct Case {
    int flags;
    QSize size;
    bool fixed;
  };
  // 0x3 lacks bit 0x8 and is not fixed; 0xF contains all of 0xB and is; a zero size is left free
  // whatever the flags.
  const Case cases[] = {{0x3, {300, 200}, false}, {0xB, {300, 200}, true}, {0xF, {300, 200}, true},
                        {0xB, {0, 0}, false}};
  for (const Case& c : cases) {
    // Declared before the dialog so that it outlives it: the dialog's destructor still reads its
    // core window.
    RecordingWnd wnd("Dialog");
    QDialogWindow dialog(&wnd, nullptr, "t", QPoint(-1, -1), c.size, c.flags);
    // Apart from the window type bits, the flags must equal those of a plain QDialog, which shows
    // that the argument is not passed on to Qt.
    EXPECT_EQ(dialog.windowFlags() & ~Qt::WindowType_Mask, QDialog().windowFlags() & ~Qt::WindowType_Mask);
    if (c.fixed) {
      EXPECT_EQ(dialog.minimumSize(), c.size);
      EXPECT_EQ(dialog.maximumSize(), c.size);
    } else {
      EXPECT_EQ(dialog.minimumSize(), QSize(0, 0)) << c.flags;
      EXPECT_EQ(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) << c.flags;
    }
  }
}

TEST_F(WindowsTest, PaintsOnlyWhenTheCoreWantsTo) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 64, 32);
  handler.showWindow(&wnd);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.widget));
  auto* state = eventWindowOf(&wnd);
  // A marker region: if it survives the repaint, the paint handler returned before storing
  // anything.
  state->paintRegion = QRegion(1, 2, 3, 4);
  wnd.widget->repaint();
  EXPECT_EQ(wnd.count("paint"), 0);
  EXPECT_EQ(state->paintRegion, QRegion(1, 2, 3, 4));

  wnd.paintHook = [](ZK_GUI::PaintStruct* paint) {
    paint->setBrush(0x00FF00);
    paint->setPen(0x00FF00, 0);
    paint->drawRect(0, 0, 64, 32);
  };
  // repaint draws at once, so the count and region can be checked without running the event loop.
  wnd.widget->repaint(QRect(0, 0, 20, 10));
  EXPECT_EQ(wnd.count("paint"), 1);
  EXPECT_EQ(state->paintRegion.boundingRect(), QRect(0, 0, 20, 10));
  // grab renders the whole widget and so paints again, which is why the count and region are
  // checked before it.
  const QImage shot = wnd.widget->grab().toImage();
  EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFFu, 0x00FF00u);
  handler.destroyWindow(&wnd);
  flushDeletes();
}

}  // namespace
