/*
 * Drives the Qt handler through its public calls and checks the outcome on real widgets. A typical
 * case creates RecordingWnd windows with the fixture's create, calls the handler, and then reads
 * either the QWidget or what the window recorded. Releasing a window and deleting its widget are
 * separate steps, so cases finish with destroyWindow followed by flushDeletes. Children are
 * usually released before their parents, since a deleted parent widget takes its child widgets
 * with it.
 */
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "gui/gui_qt.h"
#include "gui/gui_test_support.h"
#include "gui/windows.h"

namespace {

using HandlerTest = GuiTest;

class RectRecorder : public VisibleRectCallback {
public:
  // The parameter is really a pointer, so the four numbers are copied out and stay valid whatever
  // the handler does with its array afterwards.
  void addRect(const int rect[4]) override { rects.push_back({rect[0], rect[1], rect[2], rect[3]}); }
  std::vector<std::vector<int>> rects;
};

// Goes without the fixture so that the handler can be observed before initialize.
TEST(CreateQtGuiHandlerTest, MakesAHandlerThatTouchesNoQtObjectBeforeInitialize) {
  std::unique_ptr<GUIHandler> handler = createQtGuiHandler();
  auto* qt = dynamic_cast<QtGuiHandler*>(handler.get());
  // Has to be an ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->mainFrame(), nullptr);
  EXPECT_TRUE(handler->initialize(nullptr));
  EXPECT_EQ(qt->guiThread(), QThread::currentThread());
  EXPECT_NE(qt->mainFrame(), nullptr);
}

TEST_F(HandlerTest, EntryPointsForCodeWithoutQt) {
  class CountingLoop : public MessageLoop {
  public:
    void processMessages() override { ++calls; }
    int calls = 0;
  } loop;
  handler.registerMessageLoop(&loop);
  // The count covers loops of the calling thread, which is the GUI thread here.
  EXPECT_EQ(runRegisteredMessageLoops(&handler), 2);  // this loop and the GUI thread's own
  EXPECT_EQ(loop.calls, 1);
  handler.unregisterMessageLoop(&loop);
  // A null handler is accepted and counts as having no loops.
  EXPECT_EQ(runRegisteredMessageLoops(nullptr), 0);

  // The GUI thread's loop delivers what was posted to this thread.
  bool delivered = false;
  QObject receiver;
  // A queued call is posted to the receiver's thread even when that is the current one, so
  // delivered stays false until the loop processes messages.
  QMetaObject::invokeMethod(&receiver, [&] { delivered = true; }, Qt::QueuedConnection);
  qtMessageLoop()->processMessages();
  EXPECT_TRUE(delivered);

  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0x1, 0, 0, 0, 40, 30);
  handler.showWindow(&wnd);
  raiseWindowWidget(wnd.widget);
  // Null must be tolerated and change nothing: the pane is still visible afterwards.
  raiseWindowWidget(nullptr);
  EXPECT_TRUE(wnd.widget->isVisible());
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(HandlerTest, ScrollWindowMovesTheContentsByTheBarsAndTheDelta) {
  RecordingWnd wnd("Pane"), child("Pane");
  create(wnd, nullptr, nullptr, 0x80 | 0x100, 0, 0, 0, 200, 100);
  create(child, &wnd, nullptr, 0x8, 0, 10, 10, 20, 20);
  handler.showWindow(&wnd);
  // The horizontal bar now runs from 0 to 150 - 50 = 100, so the value 5 set below is not clamped.
  handler.setScrollRange(&wnd, 1, 0, 50, 150, 0);
  auto* h = qobject_cast<QScrollBar*>(eventWindowOf(&wnd)->hScrollBar);
  h->setValue(5);
  // Taken after the bar has its value, so only the movement made by scrollWindow is measured. The
  // vertical bar is still at 0, which leaves dy = 4 as the whole vertical shift.
  const QPoint before = child.widget->pos();
  handler.scrollWindow(&wnd, 3, 4);
  // QWidget::scroll moves the children by (h + dx, v + dy) = (8, 4).
  EXPECT_EQ(child.widget->pos(), before + QPoint(8, 4));
  for (RecordingWnd* w : {&child, &wnd}) handler.destroyWindow(w);
  flushDeletes();
}

// Style bit 0x1 alone gives an overlapped popup. Adding 0x8 to the style turns it into a child
// window, while 0x8 in exStyle keeps it overlapped but makes it a tool window. Bit 0x8000 gives a
// dialog window type together with 0x1, and a child window of tool type without it. Class names
// are case-sensitive: "dialog" yields a plain child window, whereas "Dialog" elsewhere yields a
// QDialog.
TEST_F(HandlerTest, WindowKindFollowsClassNameAndStyle) {
  struct Case {
    const char* className;
    std::uint32_t style;
    std::uint32_t exStyle;
    int type;
    const char* qtClass;
    Qt::WindowType windowType;  // of the widget's flags, for windows without a parent
  };
  const Case cases[] = {
      {"dialog", 0, 0, ZK_GUI::kChildWindow, "QChildWindow", Qt::Window},
      {"Pane", 0x1 | 0x8, 0, ZK_GUI::kChildWindow, "QChildWindow", Qt::Window},
      {"Pane", 0x1, 0, ZK_GUI::kOverlappedWindow, "QOverlappedWindow", Qt::Popup},
      {"Pane", 0x1 | 0x8000, 0, ZK_GUI::kOverlappedWindow, "QOverlappedWindow", Qt::Dialog},
      {"Pane", 0x1, 0x8, ZK_GUI::kOverlappedWindow, "QOverlappedWindow", Qt::Tool},
      {"Pane", 0x8000, 0, ZK_GUI::kChildWindow, "QChildWindow", Qt::Tool},
  };
  for (const Case& c : cases) {
    RecordingWnd wnd(c.className);
    // The helper takes exStyle after the size, not next to style as createWindow does.
    create(wnd, nullptr, nullptr, c.style, 0, -1, -1, 50, 40, c.exStyle);
    EXPECT_EQ(wnd.typeCode, c.type) << c.className << " " << c.style;
    EXPECT_STREQ(wnd.widget->metaObject()->className(), c.qtClass);
    EXPECT_EQ(wnd.widget->windowType(), c.windowType) << c.className << " " << c.style;
    handler.destroyWindow(&wnd);
  }
  flushDeletes();
}

TEST_F(HandlerTest, WindowFlagsFromStyleBits) {
  RecordingWnd wnd("Pane");
  // The bits are set together, so this shows that the hints are all present, not which bit
  // produces which hint.
  create(wnd, nullptr, "Title", 0x1 | 0x200 | 0x400 | 0x800 | 0x4 | 0x20000, 0, -1, -1, 50, 40);
  const Qt::WindowFlags flags = wnd.widget->windowFlags();
  for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowMaximizeButtonHint, Qt::WindowMinimizeButtonHint,
                              Qt::WindowSystemMenuHint, Qt::WindowStaysOnTopHint}) {
    EXPECT_TRUE(flags.testFlag(hint)) << std::hex << hint;
  }
  EXPECT_EQ(wnd.widget->windowTitle(), "Title");
  RecordingWnd untitled("Pane");
  // A null title has to end up as an empty one.
  create(untitled, nullptr, nullptr, 0x1, 0, -1, -1, 50, 40);
  EXPECT_EQ(untitled.widget->windowTitle(), "");
  handler.destroyWindow(&wnd);
  handler.destroyWindow(&untitled);
  flushDeletes();
}

TEST_F(HandlerTest, CreationRecordsEverythingBeforeOnCreate) {
  RecordingWnd parent("Dialog");
  create(parent, nullptr, nullptr, 0, 0, -1, -1, 640, 480);
  EXPECT_EQ(parent.widget->size(), QSize(300, 80));  // the requested size is ignored, and no hint resize follows
  RecordingWnd button("Button");
  bool complete = false;
  // Runs from inside create, at the moment the window gets its creation event. The flag starts
  // false, so the case also fails if the hook is not called at all.
  button.createHook = [&] {
    complete = button.widget && button.typeCode == ZK_GUI::kPushButton && button.parentWnd == &parent &&
               button.handler == &handler;
  };
  // Width -1 asks for the size hint's width while the height of 30 is taken as given. The style
  // bit makes the button flat.
  create(button, &parent, "Render", 0x1000000, 3, 5, 5, -1, 30);
  EXPECT_TRUE(complete);
  EXPECT_EQ(button.count("create"), 1);
  auto* b = qobject_cast<QPushButton*>(button.widget);
  EXPECT_TRUE(b->isFlat());
  EXPECT_EQ(b->text(), "Render");
  EXPECT_EQ(b->size(), QSize(b->sizeHint().width(), 30));
  handler.destroyWindow(&button);
  handler.destroyWindow(&parent);
  flushDeletes();
}

TEST_F(HandlerTest, ScrollBarsRaiseTheMinimumSize) {
  RecordingWnd onlyH("Pane");
  create(onlyH, nullptr, nullptr, 0x80, 0, -1, -1, 100, 100);
  EXPECT_EQ(onlyH.widget->minimumSize(), QSize(0, 0));  // minimum height stays unset, so nothing is applied

  RecordingWnd both("Pane");
  // The last two arguments are the requested minimum size, and both bars are present.
  create(both, nullptr, nullptr, 0x80 | 0x100, 0, -1, -1, 100, 100, 0, 200, 150);
  auto* state = eventWindowOf(&both);
  const int hintW = state->hScrollBar->sizeHint().width();
  const int hintH = state->vScrollBar->sizeHint().height();
  // The larger value wins in each direction: a hint width of 60 would leave 200, one of 230 would
  // replace it. The horizontal bar counts for the width and the vertical bar for the height.
  EXPECT_EQ(both.widget->minimumSize(), QSize(std::max(200, hintW), std::max(150, hintH)));

  RecordingWnd margins("Pane");
  // These style bits give the window equal margins on all four sides, taken from the screen metric
  // read below.
  create(margins, nullptr, nullptr, 0x40 | 0x1000, 0, -1, -1, 100, 100);
  const int m = handler.getScreenMetrics(&margins, 3);
  EXPECT_EQ(margins.widget->contentsMargins(), QMargins(m, m, m, m));
  EXPECT_EQ(m, 2 * handler.getScreenMetrics(&margins, 6));
  for (RecordingWnd* w : {&onlyH, &both, &margins}) handler.destroyWindow(w);
  flushDeletes();
}

TEST_F(HandlerTest, TextOperationsApplyToTheirKindsOnly) {
  RecordingWnd dialog("Dialog"), button("Button"), label("Static"), pane("Pane");
  create(dialog, nullptr, nullptr, 0, 0, -1, -1, 0, 0);
  create(button, &dialog, "Keep", 0, 1, -1, -1, 50, 20);
  create(label, &dialog, "Exposure", 0, 2, -1, -1, 50, 20);
  create(pane, nullptr, "Pane title", 0, 0, -1, -1, 50, 20);

  // A push button refuses the change and keeps the text it was created with.
  EXPECT_EQ(handler.setText(&button, "Changed"), -1);
  EXPECT_EQ(qobject_cast<QPushButton*>(button.widget)->text(), "Keep");
  char small[8];
  EXPECT_EQ(handler.getText(&button, small, sizeof small), -1);

  char buffer[16];
  // The filler makes it visible how far getText writes.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(handler.getText(&label, buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  // Puts the filler back over the terminator, so the call with size 0 can be seen to write
  // nothing.
  buffer[0] = 'x';
  EXPECT_EQ(handler.getText(&label, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'x');
  // Room for four characters and the terminator.
  EXPECT_EQ(handler.getText(&label, buffer, 5), 0);
  EXPECT_STREQ(buffer, "Expo");

  EXPECT_EQ(handler.setText(&pane, "New title"), 0);
  EXPECT_EQ(handler.getText(&pane, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "New title");

  handler.destroyWindow(&label);
  // A released window reports failure, although the same label accepted getText a moment ago.
  EXPECT_EQ(handler.setText(&label, "gone"), -1);
  for (RecordingWnd* w : {&button, &pane, &dialog}) handler.destroyWindow(w);
  flushDeletes();
}

TEST_F(HandlerTest, ScrollRangeSetsTheBarFromTotalAndPage) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0x100, 0, -1, -1, 100, 100);
  // isVisible is true only when the ancestors are shown too, so without this the bar would count
  // as hidden whatever its range.
  handler.showWindow(&wnd);
  auto* bar = qobject_cast<QScrollBar*>(eventWindowOf(&wnd)->vScrollBar);
  // Position 10, page 40, total 100: the maximum is 100 - 40 = 60, the position at which the last
  // page is in view.
  handler.setScrollRange(&wnd, 0, 10, 40, 100, 0);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 60);
  EXPECT_EQ(bar->pageStep(), 40);
  EXPECT_EQ(bar->singleStep(), 4);
  EXPECT_TRUE(bar->isVisible());
  int pos = -1, page = -1, range = -1;
  // The range handed back is the bar's maximum, 60, and not the total of 100 that was passed in.
  handler.getScrollRange(&wnd, 0, &pos, &page, &range);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(page, 40);
  EXPECT_EQ(range, 60);

  // The page covers everything, 24 - 24 = 0, so there is nothing to scroll and the bar disappears.
  handler.setScrollRange(&wnd, 0, 0, 24, 24, 0);
  EXPECT_EQ(bar->singleStep(), 0);
  EXPECT_FALSE(bar->isVisible());

  // No horizontal bar: only its page is kept.
  pos = page = range = -1;
  // The outputs start at -1, so position and range still being -1 afterwards shows that they were
  // left untouched.
  handler.setScrollRange(&wnd, 1, 5, 7, 50, 0);
  handler.getScrollRange(&wnd, 1, &pos, &page, &range);
  EXPECT_EQ(page, 7);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(range, -1);
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(HandlerTest, VisibleRectanglesAndBounds) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 100, 50);
  handler.showWindow(&wnd);
  // Showing a window is asynchronous on some platforms, so the case waits until it is really on
  // screen before asking for visible bounds.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.widget));
  int rect[4] = {};
  handler.getVisibleBounds(&wnd, rect);
  EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 0, 100, 50}));

  // Set by hand, so getVisibleRects has a known input that does not depend on an actual paint
  // event. The two rectangles lie apart, so QRegion keeps them separate and the callback is called
  // once for each.
  eventWindowOf(&wnd)->paintRegion = QRegion(2, 3, 10, 5) + QRegion(40, 30, 12, 4);
  RectRecorder recorder;
  handler.getVisibleRects(&wnd, 0, &recorder);
  EXPECT_EQ(recorder.rects, (std::vector<std::vector<int>>{{2, 3, 12, 5}, {40, 30, 12, 4}}));
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(HandlerTest, UpdateRectMapsOnlyAGivenRectangle) {
  RecordingWnd wnd("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 100, 50);
  // Changes one edge, which makes the effect of the mapping easy to recognise.
  wnd.mapRectHook = [](int* r) { r[2] = 7; };
  // Null stands for no rectangle, so there is nothing to map and the window must not be asked.
  handler.updateRect(&wnd, nullptr);
  EXPECT_EQ(wnd.count("maprect"), 0);
  int rect[4] = {1, 2, 30, 40};
  // The window maps the caller's array in place, so rect[2] goes from 30 to 7 here in the test as
  // well.
  handler.invalidateRect(&wnd, rect, 1);
  EXPECT_EQ(wnd.count("maprect"), 1);
  EXPECT_EQ(rect[2], 7);
  handler.destroyWindow(&wnd);
  flushDeletes();
}

TEST_F(HandlerTest, WindowStateOperations) {
  RecordingWnd wnd("Pane"), tool("Pane"), box("CheckBox");
  create(wnd, nullptr, nullptr, 0, 0, 10, 20, 100, 50);
  create(tool, nullptr, nullptr, 0x8000, 0, 10, 20, 100, 50);
  create(box, &wnd, "box", 0, 4, 0, 0, 40, 20);

  // For a tool window the size is fixed by setting minimum and maximum to the same value. The
  // plain window below is merely resized and keeps Qt's default limits.
  handler.setWindowSize(&tool, 120, 60);
  EXPECT_EQ(tool.widget->minimumSize(), QSize(120, 60));
  EXPECT_EQ(tool.widget->maximumSize(), QSize(120, 60));
  handler.setWindowSize(&wnd, 120, 60);
  EXPECT_EQ(wnd.widget->size(), QSize(120, 60));
  EXPECT_EQ(wnd.widget->minimumSize(), QSize(0, 0));
  EXPECT_EQ(wnd.widget->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

  handler.setGeometry(&wnd, 15, 25, 90, 45);
  int x = 0, y = 0, w = 0, h = 0;
  handler.getPosAndSize(&wnd, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({15, 25, 90, 45}));
  handler.getGeometry(&wnd, &w, &h);
  EXPECT_EQ(QSize(w, h), QSize(90, 45));

  handler.setChecked(&box, 3);
  // Reports checked as 1, not the 3 that was stored.
  EXPECT_EQ(handler.isChecked(&box), 1);
  handler.enableWindow(&box, 0);
  EXPECT_EQ(handler.isWindowEnabled(&box), 0);
  // A created window stays hidden until showWindow.
  EXPECT_EQ(handler.isWindowVisible(&wnd), 0);
  handler.showWindow(&wnd);
  EXPECT_EQ(handler.isWindowVisible(&wnd), 1);
  handler.hideWindow(&wnd);
  EXPECT_EQ(handler.isWindowVisible(&wnd), 0);

  // These shapes all fall back to the arrow, while 4 below selects a cursor of its own.
  for (int shape : {0, 6, 1}) {
    handler.setCursor(&wnd, shape);
    EXPECT_EQ(wnd.widget->cursor().shape(), Qt::ArrowCursor) << shape;
  }
  handler.setCursor(&wnd, 4);
  EXPECT_EQ(wnd.widget->cursor().shape(), Qt::OpenHandCursor);

  // The colour is read as 0x00RRGGBB and made opaque, hence FF in the top byte of the expected
  // value.
  handler.setBackgroundBrush(&wnd, 0x00123456);
  EXPECT_EQ(wnd.widget->palette().color(QPalette::Window).rgb(), 0xFF123456u);
  // All bits set is a special value that removes the brush. It does not mean opaque white.
  handler.setBackgroundBrush(&wnd, 0xFFFFFFFFu);
  EXPECT_EQ(wnd.widget->palette().brush(QPalette::Window).style(), Qt::NoBrush);
  handler.setTextColor(&wnd, 0x00ABCDEF);
  EXPECT_EQ(wnd.widget->palette().color(QPalette::WindowText).rgb(), 0xFFABCDEFu);

  int px = 3, py = 4;
  // The coordinates are converted in place, so the next call starts from the global position and
  // must lead back to (3, 4).
  handler.clientToScreen(&box, &px, &py);
  EXPECT_EQ(QPoint(px, py), box.widget->mapToGlobal(QPoint(3, 4)));
  handler.screenToClient(&box, &px, &py);
  EXPECT_EQ(QPoint(px, py), QPoint(3, 4));

  EXPECT_EQ(handler.getControlId(&box), 4);
  EXPECT_EQ(handler.getControlId(&wnd), 0);
  for (RecordingWnd* r : {&box, &tool, &wnd}) handler.destroyWindow(r);
  flushDeletes();
}

TEST_F(HandlerTest, FindWindowAdoptsAKnownNativeHandleOnly) {
  RecordingWnd wnd("Pane"), alias("Pane");
  create(wnd, nullptr, nullptr, 0, 0, 0, 0, 60, 40);
  const std::uintptr_t id = handler.getNativeHandle(&wnd);
  // Zero would mean no native window, and the lookups below would then prove nothing.
  ASSERT_NE(id, 0u);
  handler.findWindow(&alias, id);
  EXPECT_EQ(alias.widget, wnd.widget);
  QWidget* before = alias.widget;
  // A handle that matches no widget must leave the earlier adoption in place.
  handler.findWindow(&alias, id + 12345);
  EXPECT_EQ(alias.widget, before);
  // Releasing a window that only adopted a widget does not delete it.
  handler.destroyWindow(&alias);
  // QPointer turns null when its object is deleted, which the raw pointers could not show. The
  // widget has to survive the alias and go with the window that created it.
  QPointer<QWidget> guard(wnd.widget);
  flushDeletes();
  EXPECT_FALSE(guard.isNull());
  handler.destroyWindow(&wnd);
  flushDeletes();
  EXPECT_TRUE(guard.isNull());
}

TEST_F(HandlerTest, ReleasedWindowGetsNoEventsAndItsWidgetGoes) {
  RecordingWnd dialog("Dialog"), button("Button"), pane("Pane");
  create(dialog, nullptr, nullptr, 0, 0, -1, -1, 0, 0);
  create(button, &dialog, "b", 0, 1, -1, -1, 50, 20);
  create(pane, nullptr, nullptr, 0x100, 0, 0, 0, 50, 50);
  // Captured before the release, because destroyWindow clears the widget field.
  QPointer<QWidget> dialogWidget(dialog.widget), buttonWidget(button.widget);
  handler.destroyWindow(&pane);
  EXPECT_EQ(pane.typeCode, ZK_GUI::kReleased);
  EXPECT_EQ(pane.widget, nullptr);
  // Calls on a released window do nothing and return 0, in contrast to setText with its -1.
  EXPECT_EQ(handler.scrollWindow(&pane, 1, 1), 0);
  EXPECT_EQ(handler.showWindow(&pane), 0);

  handler.destroyWindow(&dialog);
  // Drops what was recorded up to the release, so the check for empty events covers just the
  // deletion itself.
  pane.clear();
  dialog.clear();
  flushDeletes();
  EXPECT_TRUE(dialogWidget.isNull());
  // The button was never released, but Qt deletes child widgets along with their parent.
  EXPECT_TRUE(buttonWidget.isNull());
  EXPECT_TRUE(dialog.events().empty());
  // The button's core window, not yet released, no longer points at its deleted widget.
  EXPECT_EQ(button.widget, nullptr);
  // The id was 1, but without a widget the answer is 0.
  EXPECT_EQ(handler.getControlId(&button), 0);
}

TEST_F(HandlerTest, ModalDialogRunsUntilEndModal) {
  RecordingWnd dialog("Dialog");
  create(dialog, nullptr, "Modal", 0, 0, -1, -1, 0, 0);
  // Has to be set up first, because runModal blocks. The lambda then runs inside its event loop,
  // while the captured locals are still alive.
  whenModalAppears([&](QWidget* w) {
    EXPECT_EQ(w, dialog.widget);
    handler.endModal(&dialog, 3);
  });
  // The return value stays 0 even though the dialog ended with 3, which can be read from the
  // QDialog.
  EXPECT_EQ(handler.runModal(&dialog), 0);
  EXPECT_EQ(qobject_cast<QDialog*>(dialog.widget)->result(), 3);
  // Ending the modal loop hides the dialog but keeps its widget, so it still needs destroyWindow.
  EXPECT_FALSE(dialog.widget->isVisible());
  handler.destroyWindow(&dialog);
  flushDeletes();
}

TEST_F(HandlerTest, CursorPositionRoundTrip) {
  // Both cursor calls accept a null window, and the position must come back unchanged.
  handler.setCursorPos(nullptr, 33, 44);
  int x = 0, y = 0;
  handler.getCursorPos(nullptr, &x, &y);
  EXPECT_EQ(QPoint(x, y), QPoint(33, 44));
}

}  // namespace
